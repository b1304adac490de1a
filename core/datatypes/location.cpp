/*
 * Describes a place, stop, rental vehicle or station, or piece of equipment, and decides when two
 * services mean the same one. isSame() goes from type and distance over identifiers to names, and
 * merge() combines two locations that passed it. Names are compared by splitting them into folded,
 * normalised fragments; locationNameKeys() precomputes the same forms for repeated comparisons and
 * has to follow isSameName() in every change. The type selects which payload the data field holds,
 * and the JSON functions and merge() go by it. locationCacheKey() derives a stable text key from
 * position, name, address and identifiers.
 */
#include "location.h"
#include "location_p.h"
#include "datatypes_p.h"
#include "ifopt_p.h"
#include "mergeutil_p.h"
#include "timezonetable_p.h"

#include <pelmora.h>

#include <QCryptographicHash>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

using namespace Movari;

namespace Movari {
class LocationPrivate : public QSharedData
{
public:
    Location::Type type = Location::Place;
    QString name;
    // NaN means that no coordinate is set. The range checks fail on it, so hasCoordinate() needs
    // no separate flag.
    float latitude = std::numeric_limits<float>::quiet_NaN();
    float longitude = std::numeric_limits<float>::quiet_NaN();
    QTimeZone timeZone;
    QHash<QString, QString> identifiers;
    QString streetAddress;
    QString postalCode;
    QString locality;
    QString region;
    QString country;
    // Holds a RentalVehicleStation, RentalVehicle or Equipment to go with the type. Nothing ties
    // the two together: reading a payload of another kind gives a default-constructed object.
    QVariant data;
};
}

MOVARI_MAKE_GADGET(Location)
MOVARI_MAKE_PROPERTY(Location, Location::Type, type, setType)
MOVARI_MAKE_PROPERTY(Location, QString, name, setName)
MOVARI_MAKE_PROPERTY(Location, float, latitude, setLatitude)
MOVARI_MAKE_PROPERTY(Location, float, longitude, setLongitude)
MOVARI_MAKE_PROPERTY(Location, QString, streetAddress, setStreetAddress)
MOVARI_MAKE_PROPERTY(Location, QString, postalCode, setPostalCode)
MOVARI_MAKE_PROPERTY(Location, QString, locality, setLocality)
MOVARI_MAKE_PROPERTY(Location, QString, region, setRegion)
MOVARI_MAKE_PROPERTY(Location, QString, country, setCountry)
MOVARI_MAKE_PROPERTY(Location, QVariant, data, setData)
MOVARI_MAKE_JSON_LIST(Location)

namespace {
// Written so that NaN fails as well.
constexpr bool isValidLatitude(float lat)
{
    return lat >= -90.0f && lat <= 90.0f;
}

constexpr bool isValidLongitude(float lon)
{
    return lon >= -180.0f && lon <= 180.0f;
}

// Hands the UTF-16 units of the case-folded @p c to @p append one by one. Written by hand:
// iterating a view of QChar::fromUcs4()'s result reads garbage in gcc's optimised builds.
template<typename Append>
void appendCaseFolded(char32_t c, Append &&append)
{
    const char32_t folded = QChar::toCaseFolded(c);
    if (QChar::requiresSurrogates(folded)) {
        append(QChar::highSurrogate(folded));
        append(QChar::lowSurrogate(folded));
    } else {
        append(char16_t(folded));
    }
}
}

void Location::setCoordinate(float latitude, float longitude)
{
    d->latitude = latitude;
    d->longitude = longitude;
}

bool Location::hasCoordinate() const
{
    // Both components must be in range. Latitude 0 with longitude 0 counts as a coordinate.
    return isValidLatitude(d->latitude) && isValidLongitude(d->longitude);
}

bool Location::isEmpty() const
{
    // Postal code, locality, region and country don't count: a location with nothing but a
    // locality is still empty.
    return !hasCoordinate() && d->name.isEmpty() && d->identifiers.isEmpty() && d->streetAddress.isEmpty();
}

QTimeZone Location::timeZone() const
{
    // A zone set explicitly goes before the one derived from the coordinate.
    if (d->timeZone.isValid()) {
        return d->timeZone;
    }
    if (!hasCoordinate()) {
        return {};
    }
    // The coordinate lookup is cheap and the zone table builds every zone only once,
    // so nothing is cached here: a cache in the shared record would be written from
    // const calls on values that other threads may read at the same time.
    const char *tzId = Pelmora::fromLocation(d->latitude, d->longitude);
    return tzId ? timeZoneForId(QByteArrayView(tzId)) : QTimeZone();
}

void Location::setTimeZone(const QTimeZone &tz)
{
    d->timeZone = tz;
}

QString Location::identifier(const QString &identifierType) const
{
    return d->identifiers.value(identifierType);
}

void Location::setIdentifier(const QString &identifierType, const QString &id)
{
    d->identifiers.insert(identifierType, id);
}

bool Location::hasIdentifier(const QString &identifierType) const
{
    const auto it = d->identifiers.constFind(identifierType);
    // An identifier stored with an empty value counts as missing, as it does in isSame(), and
    // merge() may replace it.
    return it != d->identifiers.constEnd() && !it.value().isEmpty();
}

QHash<QString, QString> Location::identifiers() const
{
    return d->identifiers;
}

RentalVehicleStation Location::rentalVehicleStation() const
{
    return d->data.value<RentalVehicleStation>();
}

void Location::setRentalVehicleStation(const RentalVehicleStation &station)
{
    // The type is left alone. It has to be set to RentedVehicleStation as well, or toJson() and
    // merge() won't treat the payload as a station.
    d->data = QVariant::fromValue(station);
}

RentalVehicle Location::rentalVehicle() const
{
    return d->data.value<RentalVehicle>();
}

Equipment Location::equipment() const
{
    return d->data.value<Movari::Equipment>();
}

float Location::distance(float lat1, float lon1, float lat2, float lon2)
{
    constexpr double earthDiameter = 12742000.0;
    constexpr double toRadians = std::numbers::pi / 180.0;
    // Haversine formula on a sphere, with the result in metres. It is computed in double because
    // the differences between nearby points are tiny. One degree of latitude gives about 111195 m.
    const double sinDLat = std::sin((double(lat1) - double(lat2)) * toRadians / 2.0);
    const double sinDLon = std::sin((double(lon1) - double(lon2)) * toRadians / 2.0);
    const double a = sinDLat * sinDLat + std::cos(double(lat1) * toRadians) * std::cos(double(lat2) * toRadians) * sinDLon * sinDLon;
    // rounding can push a just above 1 for antipodal points
    return float(earthDiameter * std::atan2(std::sqrt(a), std::sqrt(std::max(0.0, 1.0 - a))));
}

float Location::distance(const Location &lhs, const Location &rhs)
{
    if (!lhs.hasCoordinate() || !rhs.hasCoordinate()) {
        // The largest float keeps an unknown distance above any threshold, so callers that test
        // for "near" need no extra check.
        return std::numeric_limits<float>::max();
    }
    return distance(lhs.d->latitude, lhs.d->longitude, rhs.d->latitude, rhs.d->longitude);
}

float Location::sameDistanceThreshold(Type type)
{
    // The limits are in metres. Stops are large and services place their point differently, while
    // rental vehicles can stand side by side and need a tight limit.
    switch (type) {
    case Place:
    case Stop:
        return 25.0f;
    case RentedVehicleStation:
        return 5.0f;
    case RentedVehicle:
    case Equipment:
        return 3.0f;
    case CarpoolPickupDropoff:
        break;
    }
    return 10.0f;
}

namespace {
bool isCompatibleType(Location::Type lhs, Location::Type rhs)
{
    if (lhs == rhs) {
        return true;
    }
    const auto isPlaceOrStop = [](Location::Type t) {
        return t == Location::Place || t == Location::Stop;
    };
    // One service may report as a plain place what another knows as a stop. Other types have to
    // match exactly.
    return isPlaceOrStop(lhs) && isPlaceOrStop(rhs);
}

bool isValidStationPayload(const QVariant &data)
{
    // The type is compared first because value() would otherwise convert or return a default
    // station without notice.
    return data.metaType() == QMetaType::fromType<RentalVehicleStation>() && data.value<RentalVehicleStation>().isValid();
}
}

bool Location::isSame(const Location &lhs, const Location &rhs)
{
    // cheapest tests first: this runs for every pair of results of a multi-backend query
    if (!isCompatibleType(lhs.d->type, rhs.d->type)) {
        return false;
    }
    const bool bothHaveCoordinates = lhs.hasCoordinate() && rhs.hasCoordinate();
    const float dist = bothHaveCoordinates ? distance(lhs.d->latitude, lhs.d->longitude, rhs.d->latitude, rhs.d->longitude)
                                           : std::numeric_limits<float>::max();
    // More than 1 km apart is never the same, not even with equal identifiers.
    if (bothHaveCoordinates && dist > 1000.0f) {
        return false;
    }

    const auto ifoptType = ifoptIdentifierType();
    const auto lhsIfopt = lhs.d->identifiers.value(ifoptType);
    const auto rhsIfopt = rhs.d->identifiers.value(ifoptType);
    // When a stop is involved and both sides have this identifier, it decides alone in both
    // directions; names and distance are no longer asked.
    if (!lhsIfopt.isEmpty() && !rhsIfopt.isEmpty() && (lhs.d->type == Stop || rhs.d->type == Stop)) {
        return isSameIfoptStopPlace(lhsIfopt, rhsIfopt);
    }

    // The loop goes on after a match because a single contradiction outweighs it: {a: 1, b: 2} and
    // {a: 1, b: 3} agree on a but are different. Kinds that only one side has say nothing.
    bool sameIdentifier = false;
    for (auto it = lhs.d->identifiers.constBegin(); it != lhs.d->identifiers.constEnd(); ++it) {
        if (it.value().isEmpty()) {
            continue;
        }
        const auto rhsIt = rhs.d->identifiers.constFind(it.key());
        if (rhsIt == rhs.d->identifiers.constEnd() || rhsIt.value().isEmpty()) {
            continue;
        }
        if (rhsIt.value() != it.value()) {
            return false;
        }
        sameIdentifier = true;
    }
    if (sameIdentifier) {
        return true;
    }

    // Station data can only rule a match out. Stations that agree still have to pass the name or
    // distance test below.
    if (isValidStationPayload(lhs.d->data) && isValidStationPayload(rhs.d->data)
        && !RentalVehicleStation::isSame(lhs.rentalVehicleStation(), rhs.rentalVehicleStation())) {
        return false;
    }
    // Different kinds of equipment can stand close together and carry the same name, so the kind
    // has to match before either is asked.
    if (lhs.d->type == Equipment && lhs.equipment().type() != rhs.equipment().type()) {
        return false;
    }

    const float threshold = std::min(sameDistanceThreshold(lhs.d->type), sameDistanceThreshold(rhs.d->type));
    // An empty name is a prefix of every name; with coordinates on both sides the
    // distance decides instead, otherwise unrelated unnamed places up to 1 km apart
    // would be merged and their coordinates averaged.
    if (bothHaveCoordinates && (lhs.d->name.isEmpty() || rhs.d->name.isEmpty())) {
        return dist < threshold;
    }
    // Equal names are enough within the 1 km checked above. If a side has no coordinate, there is
    // no distance limit at all.
    if (isSameName(lhs.d->name, rhs.d->name)) {
        return true;
    }
    // Names that differ still mean the same place at close range: two stops 20 m apart match, two
    // rental stations 20 m apart don't.
    return bothHaveCoordinates && dist < threshold;
}

namespace {
// Maps a whole name part to its common form. Fragments are compared with the folded name, so both
// columns have to be in lower case, and a replacement is not looked up again. "Gare de Lyon" is
// reduced to "lyon", and "Berlin Hbf" gives the same parts as "Berlin Hauptbahnhof".
struct FragmentReplacement {
    QLatin1StringView fragment;
    QStringView replacement; // empty: the fragment is dropped
};

using namespace Qt::Literals::StringLiterals;

// sorted by fragment
constexpr std::array fragmentTable{
    FragmentReplacement{"bahnhof"_L1, {}},
    FragmentReplacement{"bhf"_L1, {}},
    FragmentReplacement{"centraal"_L1, u"central"},
    FragmentReplacement{"cs"_L1, u"central"},
    FragmentReplacement{"de"_L1, {}},
    FragmentReplacement{"flughafen"_L1, u"airport"},
    FragmentReplacement{"gare"_L1, {}},
    FragmentReplacement{"hbf"_L1, u"hauptbahnhof"},
    FragmentReplacement{"rer"_L1, {}},
    FragmentReplacement{"st"_L1, u"saint"},
    FragmentReplacement{"str"_L1, u"strasse"},
};

// Applied after case folding, so lower-case letters are enough. The entries for U+00DF and U+00F8
// have no canonical decomposition, so stripping diacritics leaves them as they are and only this
// table rewrites them.
struct Transliteration {
    char16_t c;
    QStringView replacement;
};

// sorted by code unit
constexpr std::array transliterationTable{
    Transliteration{u'\u00DF', u"ss"},
    Transliteration{u'\u00E4', u"ae"},
    Transliteration{u'\u00F6', u"oe"},
    Transliteration{u'\u00F8', u"oe"},
    Transliteration{u'\u00FC', u"ue"},
};

// The separators of "[, \(\)-/\.\[\]]" (")-/" being a range there); a plain
// character test splits without building a regular expression match per part.
constexpr bool isNameSeparator(char16_t c)
{
    // The range covers ( ) * + , - . and /. An apostrophe comes just before it and stays part of
    // the name.
    return c == u' ' || (c >= u'(' && c <= u'/') || c == u'[' || c == u']';
}

// Canonical decompositions start at U+00C0; the Latin ranges that names use most
// are tabulated once, anything beyond asks Qt (which allocates).
constexpr char16_t firstDecomposable = 0x00C0;
// Exclusive end: the table in strippedCodeUnit() has 0x250 - 0xC0 = 400 entries, indexed by the
// distance from firstDecomposable.
constexpr char16_t tabulatedEnd = 0x0250;

char16_t strippedCodeUnit(char16_t c)
{
    if (c < firstDecomposable) {
        return c;
    }
    if (c < tabulatedEnd) {
        // Built on the first call. C++ guarantees that this happens once even if several threads
        // arrive together, and afterwards the table is only read.
        static const auto table = [] {
            std::array<char16_t, tabulatedEnd - firstDecomposable> t{};
            for (char16_t u = firstDecomposable; u < tabulatedEnd; ++u) {
                const QChar qc(u);
                // The first unit of a canonical decomposition is the base letter, so U+00E9
                // becomes "e". Other letters map to themselves.
                t[u - firstDecomposable] = qc.decompositionTag() == QChar::Canonical ? qc.decomposition().at(0).unicode() : u;
            }
            return t;
        }();
        return table[c - firstDecomposable];
    }
    const QChar qc(c);
    return qc.decompositionTag() == QChar::Canonical ? qc.decomposition().at(0).unicode() : c;
}

bool needsStripping(QStringView s)
{
    // Lets fragments with nothing to strip be used as views, without copying them into a string.
    return std::any_of(s.begin(), s.end(), [](QChar c) {
        return c.unicode() >= firstDecomposable;
    });
}

const Transliteration *findTransliteration(char16_t c)
{
    const auto it = std::lower_bound(transliterationTable.begin(), transliterationTable.end(), c, [](const Transliteration &t, char16_t u) {
        return t.c < u;
    });
    return it != transliterationTable.end() && it->c == c ? &*it : nullptr;
}

// Fragments point into the folded name, into the static tables, or into the
// strings of one pass, so a NameFragments object must stay where it is.
using FragmentList = QVarLengthArray<QStringView, 12>;

// Splits a name once and delivers its comparable parts in two variants. The constructor folds the
// case, splits at separators and applies fragmentTable; pass() then normalises the letters. The
// list returned by pass() may point into m_passStorage, which the next call clears, so a list must
// not be used after pass() is called again on the same object.
class NameFragments
{
public:
    explicit NameFragments(QStringView name)
    {
        // Case folding maps code points one to one and never produces a separator,
        // so splitting the folded name gives the folded parts of the name.
        m_folded.reserve(name.size());
        for (qsizetype i = 0; i < name.size(); ++i) {
            const char16_t c = name[i].unicode();
            if (c < 0x80) {
                m_folded.push_back(c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c);
                continue;
            }
            char32_t ucs4 = c;
            // A valid pair is folded as one code point, and the index moves past its second half.
            // A surrogate on its own is passed on as it is.
            if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
                ucs4 = QChar::surrogateToUcs4(c, name[++i].unicode());
            }
            appendCaseFolded(ucs4, [this](char16_t u) {
                // Noted on the folded letter, so an upper-case umlaut counts as well.
                m_hasTransliterable = m_hasTransliterable || findTransliteration(u);
                m_folded.push_back(u);
            });
        }

        // The view may be taken only now that m_folded has its final size, since appending can
        // move its storage.
        const QStringView folded(m_folded.constData(), m_folded.size());
        qsizetype begin = 0;
        // Runs one step past the end, which acts as a last separator and closes the final part.
        for (qsizetype i = 0; i <= folded.size(); ++i) {
            if (i < folded.size() && !isNameSeparator(folded[i].unicode())) {
                continue;
            }
            // Drops the empty parts between neighbouring separators, and single characters too:
            // "Frankfurt (M) Hbf" leaves "frankfurt" and "hauptbahnhof".
            if (i - begin > 1) {
                addFragment(folded.sliced(begin, i - begin));
            }
            begin = i + 1;
        }
    }
    NameFragments(const NameFragments &) = delete;
    NameFragments &operator=(const NameFragments &) = delete;

    // Whether the second pass can differ from the first.
    bool hasTransliterable() const
    {
        return m_hasTransliterable;
    }

    // Fragments with diacritics stripped (pass 1) or transliterated (pass 2), sorted, without duplicates.
    FragmentList pass(bool transliterate)
    {
        FragmentList result;
        m_passStorage.clear();
        for (const auto f : m_fragments) {
            if (!needsStripping(f)) {
                result.push_back(f);
                continue;
            }
            QString s;
            s.reserve(f.size() + 4);
            for (const QChar c : f) {
                // A letter without an entry in the transliteration table is stripped in both
                // passes. "Köln" gives "koln" in the first pass and "koeln" in the second.
                if (transliterate) {
                    if (const auto t = findTransliteration(c.unicode())) {
                        s += t->replacement;
                        continue;
                    }
                }
                s += QChar(strippedCodeUnit(c.unicode()));
            }
            // The string has to be in the storage before a view of it is taken; a view of the
            // local s would dangle after this round.
            m_passStorage.push_back(std::move(s));
            result.push_back(m_passStorage.back());
        }
        // Sorting makes the order of words irrelevant and is what lets unique() find repeated
        // ones: "Hbf Berlin" and "Berlin, Berlin Hbf" give the same list.
        std::sort(result.begin(), result.end(), [](QStringView lhs, QStringView rhs) {
            return lhs.compare(rhs) < 0;
        });
        result.erase(std::unique(result.begin(), result.end()), result.end());
        return result;
    }

private:
    void addFragment(QStringView part)
    {
        // Binary search, written as "part is greater than entry" because the comparison is called
        // on the view. It depends on the order of fragmentTable.
        const auto it = std::lower_bound(fragmentTable.begin(), fragmentTable.end(), part, [](const FragmentReplacement &entry, QStringView p) {
            return p.compare(entry.fragment) > 0;
        });
        // Only a complete part is replaced: "str" becomes "strasse", while "strand" stays as it
        // is.
        if (it != fragmentTable.end() && part.compare(it->fragment) == 0) {
            if (!it->replacement.isEmpty()) {
                m_fragments.push_back(it->replacement);
            }
            return;
        }
        m_fragments.push_back(part);
    }

    QVarLengthArray<char16_t, 64> m_folded;
    FragmentList m_fragments;
    // moving a QString on growth leaves its characters where they are
    std::vector<QString> m_passStorage;
    bool m_hasTransliterable = false;
};
}

bool Location::isSameName(const QString &lhs, const QString &rhs)
{
    // A shorter form matches the longer one, as "Berlin" does "Berlin Hbf". This also settles
    // equal names without splitting them.
    if (lhs.startsWith(rhs, Qt::CaseInsensitive) || rhs.startsWith(lhs, Qt::CaseInsensitive)) {
        return true;
    }

    NameFragments lhsFragments(lhs);
    NameFragments rhsFragments(rhs);
    const auto equal = [](const FragmentList &l, const FragmentList &r) {
        return std::equal(l.begin(), l.end(), r.begin(), r.end());
    };
    // The first pass finds "Köln" equal to "Koln", the second finds it equal to "Koeln". Both
    // sides always go through the same kind of pass.
    if (equal(lhsFragments.pass(false), rhsFragments.pass(false))) {
        return true;
    }
    // without anything to transliterate the second pass repeats the first
    if (!lhsFragments.hasTransliterable() && !rhsFragments.hasTransliterable()) {
        return false;
    }
    // "Berliner Str." and "Berliner Straße" meet here: the first already gives "strasse" from the
    // fragment table, the second only once its U+00DF is replaced.
    return equal(lhsFragments.pass(true), rhsFragments.pass(true));
}

namespace {
// each fragment with its length, so that no two lists give the same string
QString joinFragments(const FragmentList &fragments)
{
    QString joined;
    for (const auto f : fragments) {
        // The length takes two units, low half first. "ab" and "cd" give 2, 0, a, b, 2, 0, c, d,
        // while "abcd" gives 4, 0, a, b, c, d.
        joined += QChar(char16_t(f.size() & 0xffff));
        joined += QChar(char16_t(quint64(f.size()) >> 16));
        joined += f;
    }
    return joined;
}
}

LocationNameKeys Movari::locationNameKeys(const QString &name)
{
    // Two names are the same in the sense of isSameName() if one prefixForm starts with the other,
    // or if either of the two fragment keys is equal.
    LocationNameKeys keys;
    // as QString's case-insensitive comparison folds: a low surrogate as part of its pair,
    // everything else on its own (surrogates unchanged)
    keys.prefixForm.reserve(name.size());
    char16_t last = 0;
    for (const QChar qc : name) {
        const char16_t c = qc.unicode();
        char32_t ucs4 = c;
        if (QChar::isLowSurrogate(c) && QChar::isHighSurrogate(last)) {
            ucs4 = QChar::surrogateToUcs4(last, c);
        }
        // Keeps the original unit, not the folded one, since the next round needs it to recognise
        // a pair.
        last = c;
        const char32_t folded = QChar::toCaseFolded(ucs4);
        // Exactly one unit is written for each unit read, so a prefix of the name stays a prefix
        // of the key and a plain comparison will do.
        keys.prefixForm += QChar(QChar::requiresSurrogates(folded) ? QChar::lowSurrogate(folded) : char16_t(folded));
    }

    NameFragments fragments(name);
    // Joined into a string of its own at once, because the second pass() below invalidates the
    // views of the first.
    keys.fragments = joinFragments(fragments.pass(false));
    keys.transliteratedFragments = joinFragments(fragments.pass(true));
    return keys;
}

namespace {
float mergeCoordinateComponent(float lhs, float rhs, bool (*isValid)(float))
{
    const bool lhsValid = isValid(lhs);
    const bool rhsValid = isValid(rhs);
    if (lhsValid && rhsValid) {
        return (lhs + rhs) / 2.0f;
    }
    if (lhsValid) {
        return lhs;
    }
    if (rhsValid) {
        return rhs;
    }
    // With neither side valid the component stays unset, so the merged location has no coordinate
    // either.
    return std::numeric_limits<float>::quiet_NaN();
}
}

Location Location::merge(const Location &lhs, const Location &rhs)
{
    Location result(lhs);
    // The larger enumerator wins, so the result depends on the order in which Location::Type
    // declares its values.
    result.setType(std::max(lhs.d->type, rhs.d->type));

    const auto ifoptType = ifoptIdentifierType();
    // The result starts as a copy of the left side, so only identifiers from the right need
    // handling. Both stop identifiers are combined, while for other kinds the right value is taken
    // only where the left has none or an empty one.
    for (auto it = rhs.d->identifiers.constBegin(); it != rhs.d->identifiers.constEnd(); ++it) {
        if (it.key() == ifoptType) {
            result.setIdentifier(ifoptType, mergeIfopt(lhs.d->identifiers.value(ifoptType), it.value()));
        } else if (!lhs.hasIdentifier(it.key())) {
            result.setIdentifier(it.key(), it.value());
        }
    }

    // an out-of-range component counts as missing, so it cannot pull a valid one off
    result.setLatitude(mergeCoordinateComponent(lhs.d->latitude, rhs.d->latitude, &isValidLatitude));
    result.setLongitude(mergeCoordinateComponent(lhs.d->longitude, rhs.d->longitude, &isValidLongitude));

    result.setName(mergeString(lhs.d->name, rhs.d->name));
    // Only zones that were set explicitly are merged. One derived from a coordinate is left to
    // timeZone(), which then uses the merged coordinate.
    if (!lhs.d->timeZone.isValid() && rhs.d->timeZone.isValid()) {
        result.setTimeZone(rhs.d->timeZone);
    }
    result.setStreetAddress(mergeString(lhs.d->streetAddress, rhs.d->streetAddress));
    result.setPostalCode(mergeString(lhs.d->postalCode, rhs.d->postalCode));
    result.setLocality(mergeString(lhs.d->locality, rhs.d->locality));
    result.setRegion(mergeString(lhs.d->region, rhs.d->region));
    result.setCountry(mergeString(lhs.d->country, rhs.d->country));

    // Goes by the merged type set above. A side without such a payload contributes a
    // default-constructed one; types without a payload keep the left side's data.
    switch (result.d->type) {
    case Equipment:
        result.setData(Movari::Equipment::merge(lhs.equipment(), rhs.equipment()));
        break;
    case RentedVehicle:
        result.setData(RentalVehicle::merge(lhs.rentalVehicle(), rhs.rentalVehicle()));
        break;
    case RentedVehicleStation:
        result.setData(RentalVehicleStation::merge(lhs.rentalVehicleStation(), rhs.rentalVehicleStation()));
        break;
    default:
        break;
    }
    return result;
}

QJsonObject Location::toJson(const Location &loc)
{
    auto obj = gadgetToJson(staticMetaObject, &loc);
    // Reads the field and not timeZone(), so a zone that merely follows from the coordinate isn't
    // written and is derived again after loading.
    if (loc.d->timeZone.isValid()) {
        obj.insert(QLatin1String("timezone"), QString::fromUtf8(loc.d->timeZone.id()));
    }
    if (!loc.d->identifiers.isEmpty()) {
        QJsonObject ids;
        for (auto it = loc.d->identifiers.constBegin(); it != loc.d->identifiers.constEnd(); ++it) {
            ids.insert(it.key(), it.value());
        }
        obj.insert(QLatin1String("identifier"), ids);
    }
    switch (loc.d->type) {
    case Place:
        // Place is the default type, and gadgetToJson() writes enumerations even at their default.
        // fromJson() gets Place back from the missing key.
        obj.remove(QLatin1String("type"));
        break;
    case RentedVehicleStation:
        obj.insert(QLatin1String("rentalVehicleStation"), RentalVehicleStation::toJson(loc.rentalVehicleStation()));
        break;
    case RentedVehicle:
        obj.insert(QLatin1String("rentalVehicle"), RentalVehicle::toJson(loc.rentalVehicle()));
        break;
    case Equipment:
        obj.insert(QLatin1String("equipment"), Movari::Equipment::toJson(loc.equipment()));
        break;
    default:
        break;
    }
    return obj;
}

Location Location::fromJson(const QJsonObject &obj)
{
    Location loc;
    // Has to come first: it sets the type that selects the payload further down.
    gadgetFromJson(staticMetaObject, obj, &loc);

    const auto tzId = obj.value(QLatin1String("timezone")).toString();
    if (!tzId.isEmpty()) {
        // If the id gives no valid zone, timeZone() falls back to the coordinate.
        loc.setTimeZone(timeZoneForId(tzId.toUtf8()));
    }
    const auto ids = obj.value(QLatin1String("identifier")).toObject();
    for (auto it = ids.constBegin(); it != ids.constEnd(); ++it) {
        loc.setIdentifier(it.key(), it.value().toString());
    }

    // Clears whatever the generic reader may have put there, so a type without a payload ends up
    // with none.
    loc.d->data = QVariant();
    switch (loc.d->type) {
    case RentedVehicleStation:
        loc.setData(RentalVehicleStation::fromJson(obj.value(QLatin1String("rentalVehicleStation")).toObject()));
        break;
    case RentedVehicle:
        loc.setData(RentalVehicle::fromJson(obj.value(QLatin1String("rentalVehicle")).toObject()));
        break;
    case Equipment:
        loc.setData(Movari::Equipment::fromJson(obj.value(QLatin1String("equipment")).toObject()));
        break;
    default:
        break;
    }
    return loc;
}

namespace {
QString coordinateKeyPart(float value)
{
    // single precision on purpose: 48.1 gives 48100000, not 48099998
    const float scaled = value * 1000000.0f;
    // The cast cuts off towards zero. It can't overflow, because the caller has checked the
    // coordinate and 180 degrees gives 180000000.
    return QString::number(static_cast<qint32>(scaled));
}

// Letters and decimal digits only, case-folded.
QByteArray foldAlphanumeric(const QString &s)
{
    QString folded;
    folded.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s.at(i).unicode(), s.at(i + 1).unicode());
            ++i;
        }
        // Leaving out blanks and punctuation gives different spellings one key: "St. Pölten" and
        // "st pölten" both become "stpölten".
        if (QChar::isLetter(c) || QChar::isDigit(c)) {
            appendCaseFolded(c, [&folded](char16_t u) {
                folded.append(QChar(u));
            });
        }
    }
    return folded.toUtf8();
}
}

QString Movari::locationCacheKey(const Location &loc)
{
    if (loc.hasCoordinate()) {
        // Latitude 48.1 and longitude 11.5 give "48100000x11500000", followed by "_" and the hash
        // of the name if there is one. Address and identifiers play no part once there is a
        // coordinate.
        QString key = coordinateKeyPart(loc.latitude()) + QLatin1Char('x') + coordinateKeyPart(loc.longitude());
        // A name search near a position hint is a different search for every name.
        const auto name = foldAlphanumeric(loc.name());
        if (!name.isEmpty()) {
            key += QLatin1Char('_')
                + QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex());
        }
        return key;
    }

    // Without a coordinate the key is a hash of everything that tells locations apart. The order
    // of the fields is part of it, so changing the order changes the keys.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(foldAlphanumeric(loc.name()));
    hash.addData(loc.streetAddress().toUtf8());
    hash.addData(loc.postalCode().toUtf8());
    hash.addData(loc.locality().toUtf8());
    hash.addData(loc.region().toUtf8());
    hash.addData(loc.country().toUtf8());
    // Stops known only by an identifier would all share the key of an empty name.
    const auto ids = loc.identifiers();
    if (!ids.isEmpty()) {
        auto types = ids.keys();
        // QHash has no fixed order and may differ between runs, so the types are sorted to give
        // equal locations the same key each time.
        std::sort(types.begin(), types.end());
        for (const auto &type : std::as_const(types)) {
            const auto &id = ids.value(type);
            // An empty identifier gives the same key as a missing one, in line with
            // hasIdentifier().
            if (id.isEmpty()) {
                continue;
            }
            hash.addData("\n");
            hash.addData(type.toUtf8());
            hash.addData("=");
            hash.addData(id.toUtf8());
        }
    }
    // These are 40 hexadecimal digits without an "x", so they can't be mistaken for a key made
    // from a coordinate.
    return QString::fromLatin1(hash.result().toHex());
}
