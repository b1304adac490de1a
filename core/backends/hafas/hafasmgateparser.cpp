/*
 * Parses the JSON answers of the mgate protocol into locations, stopovers and journeys. The public
 * parse methods clear the error state and let serviceResult() check the envelope and pick the
 * result of the expected method. For boards and trips parseCommon() then fills the shared lists,
 * which the results refer to by position; this is why list parsers keep an entry even for useless
 * input. A missing list reads as empty, while one of a wrong type fails the answer through
 * setMalformedAnswer(). Trip parsing also stores the paging contexts, which stay until the next
 * parseJourneys() call.
 */
#include "hafasmgateparser.h"
#include "ifopt_p.h"
#include "journey.h"
#include "jsonpointer_p.h"
#include "logging_p.h"
#include "mergeutil_p.h"
#include "notesutil_p.h"
#include "path.h"
#include "platform.h"
#include "polylinedecoder_p.h"
#include "rentalvehiclestation.h"
#include "stopover.h"
#include "uic_p.h"
#include "vehicle.h"

#include <QDebug>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

using namespace Movari;

// The shared lists of one answer, kept while its results are parsed. Positions are those of the
// JSON arrays, so an index from the answer can be used with at() directly. Results copy what they
// need, as the lists go away with the parse call.
struct HafasMgateParser::Common {
    // Used just while the products are built; sections and stopovers get their colours through the
    // product's line.
    std::vector<Ico> icos;
    std::vector<Location> locations;
    std::vector<QString> operators;
    std::vector<Route> products;
    std::vector<HafasMgateMessage> remarks;
    std::vector<HafasMgateMessage> warnings;
    // trip searches only
    std::vector<std::optional<LoadInfo>> loads;
    std::vector<Path> paths;
    std::vector<Platform> platforms;
    std::vector<Vehicle> vehicles;
};

// a "REM" or "HIM" entry of a journey's "msgL" with the stop range it applies to
struct HafasMgateParser::SectionMessage {
    // Points into the remarks or warnings of Common and doesn't own the message, so those lists
    // mustn't change while section messages are in use.
    const HafasMgateMessage *msg = nullptr;
    // Both ends are location indexes, comparable with a stop's "locX", and not positions in the
    // stop list. -1 means that the answer named no usable index.
    int from = -1;
    int to = -1;
};

namespace {

// The one place where indexes from an answer are checked: negative or too large gives nullptr, so
// callers test the pointer instead of the range. The pointer lasts until the vector is changed or
// destroyed.
template<typename T>
[[nodiscard]] const T *at(const std::vector<T> &list, qsizetype idx)
{
    return idx >= 0 && idx < qsizetype(list.size()) ? &list[idx] : nullptr;
}

// A list the answer must carry as an array: absent or null it is empty, anything else makes the
// answer malformed (nullopt).
[[nodiscard]] std::optional<QJsonArray> expectedList(const QJsonObject &obj, QLatin1StringView key)
{
    // Telling "absent" from "wrong type" is the point here, as toArray() alone would turn both
    // into an empty list and hide a broken answer.
    const auto value = obj.value(key);
    if (value.isArray()) {
        return value.toArray();
    }
    if (value.isUndefined() || value.isNull()) {
        return QJsonArray();
    }
    return std::nullopt;
}

// Some services give one end of a walk the offset 0 while all other times of the journey carry
// the local one; such a 0 means "no offset" rather than UTC.
[[nodiscard]] bool hasNonZeroEndOffset(const QJsonArray &secL)
{
    // One non-zero offset at either end of any section is enough to prove that the service uses
    // local offsets in this journey. Where all are 0 or absent the result is false, and a 0 keeps
    // its meaning of UTC.
    return std::any_of(secL.begin(), secL.end(), [](const QJsonValue &secValue) {
        const auto sec = secValue.toObject();
        const auto dep = sec.value(QLatin1String("dep")).toObject().value(QLatin1String("dTZOffset"));
        const auto arr = sec.value(QLatin1String("arr")).toObject().value(QLatin1String("aTZOffset"));
        return (dep.isDouble() && dep.toDouble() != 0) || (arr.isDouble() && arr.toDouble() != 0);
    });
}

// Returns Undefined for a 0 that is to be ignored, which parseDateTime() treats like a missing
// offset: the time stays without a zone instead of being shifted to UTC.
[[nodiscard]] QJsonValue endOffset(const QJsonObject &end, QLatin1StringView key, bool zeroOffsetIsAbsent)
{
    const auto value = end.value(key);
    if (zeroOffsetIsAbsent && value.isDouble() && value.toDouble() == 0) {
        return QJsonValue(QJsonValue::Undefined);
    }
    return value;
}

// Times carry a day prefix only where the service thinks of it: a section after one that ends
// past midnight may come without one, a day early. No section starts 12 hours or more before
// the previous one ends, so such times are moved on by whole days.
constexpr qint64 maximumBackwardSeconds = 12 * 3600;

[[nodiscard]] QDateTime carriedForward(const QDateTime &time, const QDateTime &previousEnd)
{
    if (!time.isValid()) {
        return time;
    }
    // Seconds by which time lies before the previous end, negative when it lies after it. Both
    // sides are aligned with each other first, because one may have an offset while the other
    // doesn't.
    const auto behind = alignFloatingTime(time, previousEnd).secsTo(alignFloatingTime(previousEnd, time));
    if (behind < maximumBackwardSeconds) {
        return time;
    }
    // Moves by as few days as bring the gap below 12 hours. With a previous end at 00:20 and a
    // time of 00:30 dated a day early, behind is 85800; (85800 - 43200) / 86400 is 0, plus 1 gives
    // one day. A gap of 36 hours gives two days.
    return time.addDays((behind - maximumBackwardSeconds) / 86400 + 1);
}

// The four times are judged separately, since the prefix may be missing from one and present in
// another. It works for sections and stopovers alike, which share these accessors.
template<typename T>
void carryTimesForward(T &value, const QDateTime &previousEnd)
{
    value.setScheduledDepartureTime(carriedForward(value.scheduledDepartureTime(), previousEnd));
    value.setExpectedDepartureTime(carriedForward(value.expectedDepartureTime(), previousEnd));
    value.setScheduledArrivalTime(carriedForward(value.scheduledArrivalTime(), previousEnd));
    value.setExpectedArrivalTime(carriedForward(value.expectedArrivalTime(), previousEnd));
}

// Walks the sections in travel order and moves times that lack their day prefix. It needs the
// complete list, and the first section with a scheduled arrival sets the reference that later ones
// are compared with.
void carryDaysForward(std::vector<JourneySection> &sections)
{
    QDateTime previousEnd;
    for (auto &section : sections) {
        if (previousEnd.isValid()) {
            carryTimesForward(section, previousEnd);
            if (!section.intermediateStops().empty()) {
                // The stops are taken out, changed and put back. They are compared with the end of
                // the previous section, like the section itself, and not with one another.
                auto stops = section.takeIntermediateStops();
                for (auto &stop : stops) {
                    carryTimesForward(stop, previousEnd);
                }
                section.setIntermediateStops(std::move(stops));
            }
        }
        if (section.scheduledArrivalTime().isValid()) {
            // Read after the section was moved, so a correction carries on to the sections behind
            // it. A section without a scheduled arrival leaves the earlier reference in force.
            previousEnd = section.scheduledArrivalTime();
        }
    }
}

// the value under @p key read as an index; anything but an integer is no index
[[nodiscard]] int indexValue(const QJsonObject &obj, QLatin1StringView key)
{
    return obj.value(key).toInt(-1);
}

// What parseRemarks() does with a remark. Note is also the kind for remarks that have no row in
// the table.
enum class RemarkKind : uint8_t {
    Note = 0,
    Ignored = 1,
    Feature = 2,
    OperatorName = 3,
    Formation = 4,
    PlatformSectors = 5,
};

// One row of the table below, keyed by type and code together. The two feature columns are read
// for the Feature kind and are fillers in the other rows.
struct RemarkRule {
    std::string_view type;
    std::string_view code;
    RemarkKind kind;
    Feature::Type featureType;
    Feature::Availability availability;
};

// sorted by type, then code
constexpr std::array remarkRules{
    RemarkRule{"A", "1", RemarkKind::Ignored, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"A", "2", RemarkKind::Ignored, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"A", "3", RemarkKind::Ignored, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"A", "4", RemarkKind::Ignored, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"A", "BO", RemarkKind::Feature, Feature::Restaurant, Feature::Available},
    RemarkRule{"A", "BR", RemarkKind::Feature, Feature::Restaurant, Feature::Available},
    RemarkRule{"A", "BT", RemarkKind::Feature, Feature::Restaurant, Feature::Available},
    RemarkRule{"A", "BW", RemarkKind::Feature, Feature::Restaurant, Feature::Available},
    RemarkRule{"A", "CK", RemarkKind::Ignored, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"A", "EA", RemarkKind::Feature, Feature::WheelchairAccessible, Feature::Available},
    RemarkRule{"A", "EF", RemarkKind::Feature, Feature::WheelchairAccessible, Feature::Available},
    RemarkRule{"A", "EH", RemarkKind::Feature, Feature::WheelchairAccessible, Feature::Available},
    RemarkRule{"A", "ER", RemarkKind::Feature, Feature::WheelchairAccessible, Feature::Available},
    RemarkRule{"A", "FB", RemarkKind::Feature, Feature::BikeStorage, Feature::Limited},
    RemarkRule{"A", "FK", RemarkKind::Feature, Feature::BikeStorage, Feature::Limited},
    RemarkRule{"A", "FR", RemarkKind::Feature, Feature::BikeStorage, Feature::Conditional},
    RemarkRule{"A", "FS", RemarkKind::Feature, Feature::BikeStorage, Feature::Conditional},
    RemarkRule{"A", "G ", RemarkKind::Feature, Feature::BikeStorage, Feature::Limited},
    RemarkRule{"A", "HD", RemarkKind::Feature, Feature::SilentArea, Feature::Available},
    RemarkRule{"A", "HK", RemarkKind::Feature, Feature::ToddlerArea, Feature::Available},
    RemarkRule{"A", "KG", RemarkKind::Feature, Feature::Restaurant, Feature::Unavailable},
    RemarkRule{"A", "KK", RemarkKind::Feature, Feature::ToddlerArea, Feature::Available},
    RemarkRule{"A", "KL", RemarkKind::Feature, Feature::AirConditioning, Feature::Available},
    RemarkRule{"A", "KN", RemarkKind::Feature, Feature::FamilyArea, Feature::Available},
    RemarkRule{"A", "LS", RemarkKind::Feature, Feature::PowerSockets, Feature::Available},
    RemarkRule{"A", "MN", RemarkKind::Feature, Feature::Restaurant, Feature::Available},
    RemarkRule{"A", "MP", RemarkKind::Feature, Feature::Restaurant, Feature::Available},
    RemarkRule{"A", "NF", RemarkKind::Feature, Feature::BikeStorage, Feature::Unavailable},
    RemarkRule{"A", "OA", RemarkKind::Feature, Feature::WheelchairAccessible, Feature::Conditional},
    RemarkRule{"A", "OC", RemarkKind::Feature, Feature::WheelchairAccessibleToilet, Feature::Available},
    RemarkRule{"A", "OG", RemarkKind::Feature, Feature::WheelchairAccessibleToilet, Feature::Limited},
    RemarkRule{"A", "OPERATOR", RemarkKind::OperatorName, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"A", "QP", RemarkKind::Feature, Feature::Restaurant, Feature::Available},
    RemarkRule{"A", "RG", RemarkKind::Feature, Feature::WheelchairAccessible, Feature::Available},
    RemarkRule{"A", "RO", RemarkKind::Feature, Feature::WheelchairAccessible, Feature::Available},
    RemarkRule{"A", "SA", RemarkKind::Feature, Feature::ToddlerArea, Feature::Limited},
    RemarkRule{"A", "SI", RemarkKind::Feature, Feature::WheelchairAccessible, Feature::Limited},
    RemarkRule{"A", "SN", RemarkKind::Feature, Feature::Restaurant, Feature::Available},
    RemarkRule{"A", "TM", RemarkKind::Feature, Feature::Restaurant, Feature::Limited},
    RemarkRule{"A", "TO", RemarkKind::Feature, Feature::Toilet, Feature::Available},
    RemarkRule{"A", "UA", RemarkKind::Feature, Feature::BusinessArea, Feature::Available},
    RemarkRule{"A", "WI", RemarkKind::Feature, Feature::WiFi, Feature::Available},
    RemarkRule{"A", "WV", RemarkKind::Feature, Feature::WiFi, Feature::Available},
    RemarkRule{"A", "bf", RemarkKind::Feature, Feature::WheelchairAccessible, Feature::Available},
    RemarkRule{"A", "bg", RemarkKind::Feature, Feature::WheelchairAccessible, Feature::Available},
    RemarkRule{"A", "hz", RemarkKind::Feature, Feature::WheelchairAccessible, Feature::Available},
    RemarkRule{"A", "ia", RemarkKind::Feature, Feature::WheelchairAccessible, Feature::Available},
    RemarkRule{"A", "ic", RemarkKind::Feature, Feature::Restaurant, Feature::Available},
    RemarkRule{"A", "moreAttr", RemarkKind::Ignored, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"A", "zd", RemarkKind::OperatorName, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"A", "zn", RemarkKind::OperatorName, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"H", "wagenstand_v2", RemarkKind::Ignored, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"I", "FD", RemarkKind::Ignored, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"I", "JF", RemarkKind::Formation, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"I", "RN", RemarkKind::Ignored, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"I", "TC", RemarkKind::Ignored, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"I", "XC", RemarkKind::Ignored, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"I", "XG", RemarkKind::Ignored, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"I", "XP", RemarkKind::PlatformSectors, Feature::NoFeature, Feature::Unknown},
    RemarkRule{"I", "XT", RemarkKind::Ignored, Feature::NoFeature, Feature::Unknown},
};
// A guard on the number of rows: adding or removing one means changing this count as well.
static_assert(remarkRules.size() == 60);
// findRemarkRule() searches by halves and depends on this order. Comparison is by character value,
// so "bf" comes after "WV", and the trailing space in "G " is part of that code.
static_assert(std::is_sorted(remarkRules.begin(), remarkRules.end(), [](const auto &lhs, const auto &rhs) {
    return lhs.type < rhs.type || (lhs.type == rhs.type && lhs.code < rhs.code);
}));

// A view without a copy, fit for the table's string literals, which outlive any lookup.
[[nodiscard]] QLatin1StringView latin1(std::string_view s)
{
    return QLatin1StringView(s.data(), qsizetype(s.size()));
}

[[nodiscard]] const RemarkRule *findRemarkRule(const QString &type, const QString &code)
{
    // The key is a pair, compared by type first and by code just when the types are equal, in the
    // same order as the table. Views are used so that a lookup copies no strings.
    const auto it = std::lower_bound(remarkRules.begin(), remarkRules.end(), std::make_pair(QStringView(type), QStringView(code)),
                                     [](const RemarkRule &rule, const auto &key) {
                                         const auto typeCmp = key.first.compare(latin1(rule.type));
                                         return typeCmp > 0 || (typeCmp == 0 && key.second.compare(latin1(rule.code)) > 0);
                                     });
    // The search yields the first row not before the key, which may be a different one or the end.
    // The result points into the constant table and stays valid for the whole run.
    if (it != remarkRules.end() && type == latin1((*it).type) && code == latin1((*it).code)) {
        return &(*it);
    }
    return nullptr;
}

// Returns an invalid colour when there is no object, or when a component lies outside 0 to 255. A
// missing component reads as 0, so an object with just "r" at 255 is pure red.
[[nodiscard]] QColor parseColor(const QJsonValue &value)
{
    const auto obj = value.toObject();
    if (obj.isEmpty()) {
        return {};
    }
    const auto r = obj.value(QLatin1String("r")).toInt();
    const auto g = obj.value(QLatin1String("g")).toInt();
    const auto b = obj.value(QLatin1String("b")).toInt();
    const auto inRange = [](int c) {
        return c >= 0 && c <= 255;
    };
    if (!inRange(r) || !inRange(g) || !inRange(b)) {
        return {};
    }
    return QColor(r, g, b);
}

// the decimal digits of @p text, or -1
[[nodiscard]] int readDigits(QStringView text)
{
    int value = 0;
    // Stricter than toInt(), which would take a sign as well: "+5" gives -1 here. An empty text
    // gives 0, and nothing guards against overflow, so callers pass pieces of two or four
    // characters.
    for (const auto c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return -1;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// the message a "msgL" entry refers to, nullptr for other types and invalid indexes
[[nodiscard]] const HafasMgateMessage *
resolveMessage(const QJsonObject &entry, const std::vector<HafasMgateMessage> &remarks, const std::vector<HafasMgateMessage> &warnings)
{
    const auto type = entry.value(QLatin1String("type")).toString();
    int idx = -1;
    const std::vector<HafasMgateMessage> *list = nullptr;
    if (type == QLatin1String("REM")) {
        list = &remarks;
        // an entry without index names the first remark, one with something else than an integer none
        const auto remX = entry.value(QLatin1String("remX"));
        idx = remX.isUndefined() ? 0 : remX.toInt(-1);
    } else if (type == QLatin1String("HIM")) {
        // warnings are referenced by "himX"; without one the entry names no warning
        list = &warnings;
        idx = entry.value(QLatin1String("himX")).toInt(-1);
    } else {
        qCDebug(coreLog) << "unsupported message type:" << type;
        return nullptr;
    }
    // An entry that points nowhere is logged and dropped by the callers, which keeps the stop or
    // journey it belongs to.
    const auto msg = at(*list, idx);
    if (!msg) {
        qCDebug(coreLog) << "Invalid message index:" << idx;
    }
    return msg;
}

// what a message does to a stopover and to a journey section alike
template<typename T>
void applyMessageContent(T &target, const HafasMgateMessage &msg)
{
    // The content is a variant, and its exact type decides what happens. Platform and Vehicle
    // contents aren't handled here, because stops and sections keep their layouts in different
    // places; the callers do that.
    if (msg.content.metaType() == QMetaType::fromType<QString>()) {
        addNormalizedNote(target, msg.content.toString());
    }
    // Just the cancelling effect is passed on. A message with normal service mustn't undo a
    // cancellation set earlier from the stop or another message.
    if (msg.effect == Disruption::NoService) {
        target.setDisruptionEffect(Disruption::NoService);
    }
    if (msg.load.load() != Load::Unknown) {
        target.setLoadInformation(LoadInfo::mergeLists(target.loadInformation(), {msg.load}));
    }
    if (msg.content.metaType() == QMetaType::fromType<Feature>()) {
        auto features = target.features();
        Feature::addToList(features, msg.content.value<Feature>());
        target.setFeatures(std::move(features));
    }
    if (!msg.operatorName.isEmpty()) {
        // Fills the operator when the line has none, so the name from the product list or from an
        // earlier message wins. Route and line are copies here and have to be written back, and
        // the target's route must be set before messages are applied.
        auto route = target.route();
        auto line = route.line();
        if (line.operatorName().isEmpty()) {
            line.setOperatorName(msg.operatorName);
            route.setLine(line);
            target.setRoute(route);
        }
    }
}

// The train's features live in the vehicle layout: one that replaces the layout keeps those
// the remarks have already set.
[[nodiscard]] Vehicle withFeatures(Vehicle vehicle, const std::vector<Feature> &features)
{
    if (!features.empty()) {
        vehicle.setFeatures(Feature::mergeLists(vehicle.features(), features));
    }
    return vehicle;
}

// What a stop's or section's composition reference resolves to. The two pointers lead into the
// shared lists and are null when the answer names no valid entry.
struct TrainComposition {
    std::vector<LoadInfo> loads;
    const Platform *platform = nullptr;
    const Vehicle *vehicle = nullptr;
};
}

HafasMgateParser::HafasMgateParser() = default;
HafasMgateParser::~HafasMgateParser() = default;

// Replaces the whole list. parseProducts() reads it for each product, so it has to be set before
// answers are parsed.
void HafasMgateParser::setProductNameMappings(std::vector<HafasMgateProductNameMapping> &&mappings)
{
    m_productNameMappings = std::move(mappings);
}

// Empty before the first trip search, after a failed one, and when the answer offered no earlier
// page.
QString HafasMgateParser::previousPageContext() const
{
    return m_previousPageContext;
}

QString HafasMgateParser::nextPageContext() const
{
    return m_nextPageContext;
}

// Unwraps an answer in layers: valid JSON, a top-level object, no error at the top, then the
// result list and the entry of the wanted method. A failure in any layer sets an error and returns
// nullopt, so callers can just return an empty list.
std::optional<QJsonObject>
HafasMgateParser::serviceResult(const QByteArray &data, std::initializer_list<QLatin1StringView> methods, QJsonObject *svcRes) const
{
    QJsonParseError jsonError;
    const auto doc = QJsonDocument::fromJson(data, &jsonError);
    if (jsonError.error != QJsonParseError::NoError) {
        setError(Reply::OtherError, QLatin1String("Invalid JSON: ") + jsonError.errorString());
        return {};
    }
    if (!doc.isObject()) {
        setMalformedAnswer();
        return {};
    }
    const auto top = doc.object();
    // Errors may be reported for the answer as a whole or for one service result. The top level is
    // checked first, as a failed answer need not have a result list.
    if (!parseError(top)) {
        return {};
    }
    const auto svcResL = top.value(QLatin1String("svcResL"));
    if (!svcResL.isArray()) {
        setMalformedAnswer();
        return {};
    }

    // Takes the first entry whose method is among those wanted and skips the others, including
    // their errors.
    for (const auto &resultValue : svcResL.toArray()) {
        const auto result = resultValue.toObject();
        const auto meth = result.value(QLatin1String("meth")).toString();
        if (std::none_of(methods.begin(), methods.end(), [&meth](auto m) {
                return meth == m;
            })) {
            continue;
        }
        if (!parseError(result)) {
            return {};
        }
        const auto res = result.value(QLatin1String("res"));
        if (!res.isObject()) {
            setMalformedAnswer();
            return {};
        }
        // The optional out parameter receives the entire entry, including its "meth", which
        // parseLocations() uses for its log message.
        if (svcRes) {
            *svcRes = result;
        }
        return res.toObject();
    }
    // an answer to another request, not an empty one to this
    setMalformedAnswer();
    return {};
}

void HafasMgateParser::setMalformedAnswer() const
{
    setError(Reply::OtherError, QStringLiteral("Unexpected answer format"));
}

// Returns true when obj reports no error, and then also clears the error state. It must therefore
// run before the content is parsed; afterwards it would wipe an error found there.
bool HafasMgateParser::parseError(const QJsonObject &obj) const
{
    const auto err = obj.value(QLatin1String("err")).toString();
    if (err.isEmpty() || err == QLatin1String("OK")) {
        clearErrorState();
        return true;
    }
    const auto errTxt = obj.value(QLatin1String("errTxt")).toString();
    // "LOCATION" is kept apart from other failures as "not found". The readable text is preferred,
    // and the code itself serves as message when there is none.
    setError(err == QLatin1String("LOCATION") ? Reply::NotFoundError : Reply::OtherError, errTxt.isEmpty() ? err : errTxt);
    return false;
}

std::vector<Location> HafasMgateParser::parseLocations(const QByteArray &data) const
{
    clearErrorState();
    QJsonObject svcRes;
    // Both kinds of location query come through here. Their results differ in nesting, which is
    // told apart below by the keys present and not by the method name.
    const auto res = serviceResult(data, {QLatin1StringView("LocGeoPos"), QLatin1StringView("LocMatch")}, &svcRes);
    if (!res) {
        return {};
    }
    const auto locations = [this](const QJsonObject &obj) -> std::vector<Location> {
        const auto locL = expectedList(obj, QLatin1StringView("locL"));
        if (!locL) {
            setMalformedAnswer();
            return {};
        }
        return parseLocations(*locL);
    };
    // Coordinate searches have "locL" directly in the result, name searches inside "match". The
    // test is for the key, so a "locL" of the wrong type is reported as malformed rather than
    // passed over.
    if (res->contains(QLatin1String("locL"))) {
        return locations(*res);
    }
    if (res->contains(QLatin1String("match"))) {
        return locations(res->value(QLatin1String("match")).toObject());
    }
    // An answer with neither key gives an empty list without setting an error; the log is the one
    // trace of it.
    qCDebug(coreLog).noquote() << "Failed to parse location query response:" << QJsonDocument(svcRes).toJson(QJsonDocument::Indented);
    return {};
}

std::vector<Stopover> HafasMgateParser::parseDepartures(const QByteArray &data) const
{
    clearErrorState();
    const auto res = serviceResult(data, {QLatin1StringView("StationBoard")});
    if (!res) {
        return {};
    }
    return parseStationBoardResponse(*res);
}

std::vector<Journey> HafasMgateParser::parseJourneys(const QByteArray &data)
{
    // Cleared before anything can fail, so after an error the getters don't return the paging
    // contexts of an earlier search.
    m_previousPageContext.clear();
    m_nextPageContext.clear();
    clearErrorState();
    const auto res = serviceResult(data, {QLatin1StringView("TripSearch")});
    if (!res) {
        return {};
    }
    return parseTripSearch(*res);
}

// Gives exactly one location per entry, as "locX" and "mMastLocX" refer to them by position.
std::vector<Location> HafasMgateParser::parseLocations(const QJsonArray &locL) const
{
    static const QString ifoptPrefix = QStringLiteral("A\u00D7");
    static const QString uicPrefix = QStringLiteral("U\u00D700");

    std::vector<Location> locations;
    locations.reserve(locL.size());
    for (const auto &locValue : locL) {
        const auto locObj = locValue.toObject();
        const auto mastIdx = indexValue(locObj, QLatin1String("mMastLocX"));
        // An entry that names a main location becomes a copy of it, and its own name and
        // identifiers aren't read. The lookup sees just the entries parsed so far, so a reference
        // to itself or to a later entry finds nothing and the entry is parsed normally.
        if (const auto mast = at(locations, mastIdx)) {
            locations.push_back(*mast);
            continue;
        }

        Location loc;
        loc.setName(locObj.value(QLatin1String("name")).toString());
        loc.setType(locObj.value(QLatin1String("type")).toString() == QLatin1String("S") ? Location::Stop : Location::Place);
        // Sets the backend's own identifier; the identifiers from "gidL" below are added next to
        // it under their own types.
        setLocationIdentifier(loc, locObj.value(QLatin1String("extId")).toString());
        // without a coordinate the location has none, rather than one at 0°, 0°
        const auto crd = locObj.value(QLatin1String("crd")).toObject();
        if (crd.contains(QLatin1String("x")) && crd.contains(QLatin1String("y"))) {
            // The values are in micro-degrees: a "y" of 52500000 is a latitude of 52.5. The
            // division is done in double precision and narrowed afterwards.
            loc.setCoordinate(float(crd.value(QLatin1String("y")).toDouble() / 1000000.0),
                              float(crd.value(QLatin1String("x")).toDouble() / 1000000.0));
        }

        for (const auto &gidValue : locObj.value(QLatin1String("gidL")).toArray()) {
            const auto gid = gidValue.toString();
            if (gid.startsWith(ifoptPrefix)) {
                // Skips the two characters of the prefix. Text that isn't a valid IFOPT is
                // dropped, and the location keeps its other identifiers.
                const auto ifopt = QStringView(gid).mid(2);
                if (isValidIfopt(ifopt)) {
                    loc.setIdentifier(ifoptIdentifierType(), ifopt.toString());
                }
            } else if (gid.startsWith(uicPrefix)) {
                // The prefix has four characters, including two zeros that pad the number: from
                // "U×008503000" the part "8503000" is checked and stored.
                const auto uic = QStringView(gid).mid(4);
                if (isUicStationCode(uic)) {
                    loc.setIdentifier(uicIdentifierType(), uic.toString());
                }
            }
        }
        locations.push_back(std::move(loc));
    }
    return locations;
}

// An entry without usable colours still yields an Ico with invalid ones, since "icoX" counts
// positions in this list.
std::vector<HafasMgateParser::Ico> HafasMgateParser::parseIcos(const QJsonArray &icoL)
{
    std::vector<Ico> icos;
    icos.reserve(icoL.size());
    for (const auto &icoValue : icoL) {
        const auto ico = icoValue.toObject();
        icos.push_back({parseColor(ico.value(QLatin1String("bg"))), parseColor(ico.value(QLatin1String("fg")))});
    }
    return icos;
}

// Missing names are kept as empty strings for the same reason: "oprX" is a position.
std::vector<QString> HafasMgateParser::parseOperators(const QJsonArray &opL)
{
    std::vector<QString> operators;
    operators.reserve(opL.size());
    for (const auto &op : opL) {
        operators.push_back(op.toObject().value(QLatin1String("name")).toString());
    }
    return operators;
}

// Builds one route with its line per product. Boards and sections copy these and add the direction
// of the single journey. Icons and operators have to be parsed already, as they are looked up
// here.
std::vector<Route> HafasMgateParser::parseProducts(const QJsonArray &prodL, const std::vector<Ico> &icos, const std::vector<QString> &operators) const
{
    // Tries the pointers in their configured order and takes the first that leads to a non-empty
    // string. If "/a" is missing and "/b" holds "S1", the result is "S1".
    const auto firstText = [](const QJsonObject &obj, const QStringList &pointers) {
        for (const auto &pointer : pointers) {
            const auto text = evaluateJsonPointer(obj, pointer).toString();
            if (!text.isEmpty()) {
                return text;
            }
        }
        return QString();
    };

    std::vector<Route> routes;
    routes.reserve(prodL.size());
    for (const auto &prodValue : prodL) {
        const auto prod = prodValue.toObject();
        const auto cls = prod.value(QLatin1String("cls")).toInt(0);

        Route route;
        Line line;
        line.setMode(parseLineMode(cls));
        // The first mapping with the same product class is used. Once one matches it decides
        // alone: if its pointers find nothing the line name stays empty, without falling back to
        // "name".
        const auto mapping = std::find_if(m_productNameMappings.begin(), m_productNameMappings.end(), [cls](const auto &m) {
            return m.cls == cls;
        });
        if (mapping != m_productNameMappings.end()) {
            line.setName(firstText(prod, (*mapping).lineName));
            route.setName(firstText(prod, (*mapping).routeName));
        } else {
            line.setName(prod.value(QLatin1String("name")).toString());
        }
        // a product without an icon has no colours, rather than the first icon's
        if (const auto ico = at(icos, indexValue(prod, QLatin1String("icoX")))) {
            line.setColor(ico->bg);
            line.setTextColor(ico->fg);
        }
        if (const auto op = at(operators, indexValue(prod, QLatin1String("oprX")))) {
            line.setOperatorName(*op);
        }
        route.setLine(line);
        routes.push_back(std::move(route));
    }
    return routes;
}

std::vector<HafasMgateMessage> HafasMgateParser::parseRemarks(const QJsonArray &remL)
{
    // Picks the class and the load from the end of an occupancy code. For "text.occup.jny.2nd.13"
    // the captures are "2nd" and "3"; a last digit outside 1 to 4 doesn't match.
    static const QRegularExpression occupancyRx(QStringLiteral("\\.(max|1st|2nd)\\.1([1-4])$"));

    std::vector<HafasMgateMessage> messages;
    messages.reserve(remL.size());
    // Each remark adds one message, even an ignored one, because "remX" is a position in this
    // list. An empty message has no effect where it is applied.
    for (const auto &remValue : remL) {
        const auto rem = remValue.toObject();
        const auto type = rem.value(QLatin1String("type")).toString();
        const auto code = rem.value(QLatin1String("code")).toString();
        const auto rule = findRemarkRule(type, code);
        const auto kind = rule ? rule->kind : RemarkKind::Note;
        qCDebug(coreLog) << type << code << int(kind) << rem;

        HafasMgateMessage msg;
        switch (kind) {
        case RemarkKind::Note: {
            // Occupancy codes vary in their ending, so they can't be rows of the table and are
            // recognised here by prefix.
            if (type == QLatin1String("A")
                && (code.startsWith(QLatin1String("text.occup.loc.")) || code.startsWith(QLatin1String("text.occup.jny.")))) {
                const auto match = occupancyRx.match(code);
                if (match.hasMatch()) {
                    // The pattern admits just the digits 1 to 4, which keeps the cast within that
                    // range. For the example above this is category 3.
                    msg.load.setLoad(static_cast<Load::Category>(match.capturedView(2).toInt()));
                    const auto seatingClass = match.capturedView(1);
                    if (seatingClass != QLatin1String("max")) {
                        // The first character of "1st" or "2nd" is the class. "max" stands for no
                        // particular class, so the load is left without one.
                        msg.load.setSeatingClass(seatingClass.left(1).toString());
                    }
                } else {
                    // An occupancy code with an unexpected ending is shown as an ordinary note
                    // instead of being lost.
                    msg.content = normalizeNote(rem.value(QLatin1String("txtN")).toString());
                }
                break;
            }
            msg.content = normalizeNote(rem.value(QLatin1String("txtN")).toString());
            // These codes cancel the stop or journey they are attached to. Their text is kept as a
            // note too, so the reason stays visible.
            if (code == QLatin1String("text.realtime.stop.entry.exit.disabled") || code == QLatin1String("text.realtime.journey.cancelled")
                || code == QLatin1String("text.realtime.stop.cancelled")) {
                msg.effect = Disruption::NoService;
            }
            break;
        }
        case RemarkKind::Ignored:
            break;
        case RemarkKind::Feature: {
            Feature feature(rule->featureType, rule->availability);
            // The service's wording becomes the feature's name, while type and availability come
            // from the table row.
            feature.setName(rem.value(QLatin1String("txtN")).toString());
            msg.content = QVariant::fromValue(feature);
            break;
        }
        case RemarkKind::OperatorName:
            msg.operatorName = rem.value(QLatin1String("txtN")).toString();
            break;
        case RemarkKind::Formation:
            // The remark's text is itself a JSON document here, and XML for the platform sectors
            // below. Either may come out empty when unreadable, and the message then carries an
            // empty vehicle or platform.
            msg.content = QVariant::fromValue(parseFormationRemark(rem.value(QLatin1String("txtN")).toString().toUtf8()));
            break;
        case RemarkKind::PlatformSectors:
            msg.content = QVariant::fromValue(parsePlatformSectorRemark(rem.value(QLatin1String("txtN")).toString().toUtf8()));
            break;
        }
        messages.push_back(std::move(msg));
    }
    return messages;
}

// One note per warning, in list order, as "himX" refers to positions. Title, lead and body are
// joined by line breaks; missing parts leave empty lines to normalizeNote().
std::vector<HafasMgateMessage> HafasMgateParser::parseWarnings(const QJsonArray &himL)
{
    std::vector<HafasMgateMessage> messages;
    messages.reserve(himL.size());
    for (const auto &himValue : himL) {
        const auto him = himValue.toObject();
        HafasMgateMessage msg;
        msg.content = normalizeNote(him.value(QLatin1String("head")).toString() + QLatin1Char('\n') + him.value(QLatin1String("lead")).toString()
                                    + QLatin1Char('\n') + him.value(QLatin1String("text")).toString());
        messages.push_back(std::move(msg));
    }
    return messages;
}

// Combines the journey's date with a time that may carry a day count in front. Anything that can't
// be read exactly gives an invalid QDateTime, which callers store as "no time".
QDateTime HafasMgateParser::parseDateTime(const QString &date, const QJsonValue &timeValue, const QJsonValue &tzOffset)
{
    const auto timeText = timeValue.toString();
    if (date.isEmpty() || timeText.isEmpty()) {
        return {};
    }

    // [day offset] hhmmss
    QStringView time(timeText);
    int dayOffset = 0;
    // Everything before the last six characters is the number of days: "01003000" is one day and
    // 00:30:00, so the result lies on the day after date. A prefix that isn't a number counts as
    // 0.
    if (time.size() >= 7) {
        bool ok = false;
        dayOffset = time.left(time.size() - 6).toInt(&ok);
        if (!ok) {
            dayOffset = 0;
        }
        time = time.right(6);
    }
    if (date.size() != 8 || time.size() != 6) {
        return {};
    }
    const auto year = readDigits(QStringView(date).left(4));
    const auto month = readDigits(QStringView(date).mid(4, 2));
    const auto day = readDigits(QStringView(date).mid(6, 2));
    const auto hour = readDigits(time.left(2));
    const auto minute = readDigits(time.mid(2, 2));
    const auto second = readDigits(time.mid(4, 2));
    // readDigits() reports a bad piece as -1, which has to be caught before QDate and QTime see
    // it. Times such as 25:00:00 are refused, since late hours are expressed by the day prefix.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || !QTime::isValid(hour, minute, second)) {
        return {};
    }
    auto qdate = QDate(year, month, day);
    if (!qdate.isValid()) {
        return {};
    }
    // Added after the date was checked, so month and year ends are handled by the calendar: one
    // day after the 31st is the 1st of the next month.
    qdate = qdate.addDays(dayOffset);
    const QTime qtime(hour, minute, second);

    // Without an offset the time carries no zone of its own, which is different from the explicit
    // 0 below, meaning UTC.
    if (tzOffset.isUndefined() || tzOffset.isNull()) {
        return QDateTime(qdate, qtime);
    }
    const auto minutes = tzOffset.toInt();
    if (minutes == 0) {
        return QDateTime(qdate, qtime, Qt::UTC);
    }
    constexpr int MaxOffsetMinutes = 16 * 60;
    if (minutes < -MaxOffsetMinutes || minutes > MaxOffsetMinutes) {
        // no such zone: leave the time to the stop's or the backend's zone
        return QDateTime(qdate, qtime);
    }
    // The offset is in minutes while Qt expects seconds: 120 becomes 7200, two hours ahead of UTC.
    return QDateTime(qdate, qtime, Qt::OffsetFromUTC, minutes * 60);
}

// Side 'a' means arrival and kind 'R' real-time; other characters select departure and scheduled.
// The result is empty when neither form of the platform is present.
QString HafasMgateParser::parsePlatform(const QJsonObject &obj, char side, char kind)
{
    // [arrival][real-time]: the text member, and the object with a "txt"
    static constexpr QLatin1StringView textKeys[2][2] = {
        {QLatin1StringView("dPlatfS"), QLatin1StringView("dPlatfR")},
        {QLatin1StringView("aPlatfS"), QLatin1StringView("aPlatfR")},
    };
    static constexpr QLatin1StringView objectKeys[2][2] = {
        {QLatin1StringView("dPltfS"), QLatin1StringView("dPltfR")},
        {QLatin1StringView("aPltfS"), QLatin1StringView("aPltfR")},
    };
    const auto s = side == 'a' ? 1 : 0;
    const auto k = kind == 'R' ? 1 : 0;
    // The plain text member is preferred, and the object form is read just when it is missing or
    // empty.
    const auto text = obj.value(textKeys[s][k]).toString();
    if (!text.isEmpty()) {
        return text;
    }
    return obj.value(objectKeys[s][k]).toObject().value(QLatin1String("txt")).toString();
}

// Applies the messages in the order of the list. That order can matter, as the first operator name
// wins.
void HafasMgateParser::parseMessageList(Stopover &stopover, const QJsonObject &obj, const std::vector<HafasMgateMessage> &remarks,
                                        const std::vector<HafasMgateMessage> &warnings)
{
    for (const auto &entry : obj.value(QLatin1String("msgL")).toArray()) {
        if (const auto msg = resolveMessage(entry.toObject(), remarks, warnings)) {
            applyMessage(stopover, *msg);
        }
    }
}

void HafasMgateParser::applyMessage(Stopover &stopover, const HafasMgateMessage &msg)
{
    applyMessageContent(stopover, msg);
}

// Fills the lists shared by boards and trips; the members for trips alone are left to
// parseTripSearch(). On false the error is set and result mustn't be used.
bool HafasMgateParser::parseCommon(const QJsonObject &res, Common &result, QJsonObject *commonObj) const
{
    const auto commonValue = res.value(QLatin1String("common"));
    if (!commonValue.isObject() && !commonValue.isUndefined() && !commonValue.isNull()) {
        setMalformedAnswer();
        return false;
    }
    const auto common = commonValue.toObject();
    // the results name their places, lines and remarks by index into these: read as empty,
    // every place would be unnamed
    const auto locL = expectedList(common, QLatin1StringView("locL"));
    // Just these three lists are checked for their type. Icons, operators and warnings are less
    // essential: if they aren't arrays they read as empty and the answer is still accepted.
    const auto prodL = expectedList(common, QLatin1StringView("prodL"));
    const auto remL = expectedList(common, QLatin1StringView("remL"));
    if (!locL || !prodL || !remL) {
        setMalformedAnswer();
        return false;
    }
    // icons and operators first: the products refer to them
    result.icos = parseIcos(common.value(QLatin1String("icoL")).toArray());
    result.locations = parseLocations(*locL);
    result.operators = parseOperators(common.value(QLatin1String("opL")).toArray());
    result.products = parseProducts(*prodL, result.icos, result.operators);
    result.remarks = parseRemarks(*remL);
    result.warnings = parseWarnings(common.value(QLatin1String("himL")).toArray());
    if (commonObj) {
        *commonObj = common;
    }
    return true;
}

// Turns each journey of the board into one stopover at the requested station. The order of the
// answer is kept, and a bad index costs just the detail it refers to, not the entry.
std::vector<Stopover> HafasMgateParser::parseStationBoardResponse(const QJsonObject &res) const
{
    Common common;
    if (!parseCommon(res, common)) {
        return {};
    }

    const auto jnyL = expectedList(res, QLatin1StringView("jnyL"));
    if (!jnyL) {
        setMalformedAnswer();
        return {};
    }
    std::vector<Stopover> stopovers;
    stopovers.reserve(jnyL->size());
    for (const auto &jnyValue : *jnyL) {
        const auto jny = jnyValue.toObject();
        const auto stop = jny.value(QLatin1String("stbStop")).toObject();

        Route route;
        if (const auto product = at(common.products, indexValue(jny, QLatin1String("prodX")))) {
            // Copied, because direction and destination set below belong to this journey, while
            // the product may be shared by many.
            route = *product;
        }
        route.setDirection(jny.value(QLatin1String("dirTxt")).toString());

        Stopover stopover;
        // The date is given once for the journey. Times past midnight rely on their day prefix, as
        // boards have no correction like carryDaysForward().
        const auto date = jny.value(QLatin1String("date")).toString();
        const auto depOffset = stop.value(QLatin1String("dTZOffset"));
        const auto arrOffset = stop.value(QLatin1String("aTZOffset"));
        stopover.setScheduledDepartureTime(parseDateTime(date, stop.value(QLatin1String("dTimeS")), depOffset));
        stopover.setExpectedDepartureTime(parseDateTime(date, stop.value(QLatin1String("dTimeR")), depOffset));
        stopover.setScheduledArrivalTime(parseDateTime(date, stop.value(QLatin1String("aTimeS")), arrOffset));
        stopover.setExpectedArrivalTime(parseDateTime(date, stop.value(QLatin1String("aTimeR")), arrOffset));

        // Departure data is preferred, and the arrival side fills in where it is missing, as on an
        // arrival board. Scheduled and real-time platforms are decided independently.
        auto scheduledPlatform = parsePlatform(stop, 'd', 'S');
        if (scheduledPlatform.isEmpty()) {
            scheduledPlatform = parsePlatform(stop, 'a', 'S');
        }
        auto expectedPlatform = parsePlatform(stop, 'd', 'R');
        if (expectedPlatform.isEmpty()) {
            expectedPlatform = parsePlatform(stop, 'a', 'R');
        }
        stopover.setScheduledPlatform(scheduledPlatform);
        stopover.setExpectedPlatform(expectedPlatform);

        // Any of the three flags is enough: the stop may be dropped for departure or arrival
        // alone, or the whole journey may be cancelled.
        if (stop.value(QLatin1String("dCncl")).toBool() || stop.value(QLatin1String("aCncl")).toBool()
            || jny.value(QLatin1String("isCncl")).toBool()) {
            stopover.setDisruptionEffect(Disruption::NoService);
        }

        const auto stopIdx = indexValue(stop, QLatin1String("locX"));
        if (const auto loc = at(common.locations, stopIdx)) {
            stopover.setStopPoint(*loc);
        }

        // a journey that reaches the board's stop again later leads to it, not away from it
        const auto stopL = jny.value(QLatin1String("stopL")).toArray();
        if (!stopL.isEmpty()) {
            const auto destIdx = indexValue(stopL.last().toObject(), QLatin1String("locX"));
            const auto dest = at(common.locations, destIdx);
            // The search starts behind the first stop, which is expected to be the board's own.
            // For stops 4, 7, 9, 4 on a board of stop 4, or 4, 7, 4, 9, no destination is set. The
            // list isn't empty here, so begin() + 1 is valid.
            if (dest && destIdx != stopIdx
                && std::none_of(stopL.begin() + 1, stopL.end(), [stopIdx](const auto &s) {
                       return indexValue(s.toObject(), QLatin1String("locX")) == stopIdx;
                   })) {
                route.setDestination(*dest);
            }
        }

        // Has to come before the messages: they may add an operator name to the stopover's route,
        // and setting the route afterwards would discard it.
        stopover.setRoute(route);
        parseMessageList(stopover, jny, common.remarks, common.warnings);
        parseMessageList(stopover, stop, common.remarks, common.warnings);
        stopovers.push_back(std::move(stopover));
    }
    return stopovers;
}

// Unusable entries stay in the list as nullopt, so that "tcocX" positions remain right while
// parseTrainCompositionRef() can skip them.
std::vector<std::optional<LoadInfo>> HafasMgateParser::parseLoads(const QJsonArray &tcocL)
{
    std::vector<std::optional<LoadInfo>> loads;
    loads.reserve(tcocL.size());
    for (const auto &tcocValue : tcocL) {
        const auto tcoc = tcocValue.toObject();
        const auto r = tcoc.value(QLatin1String("r")).toInt(-1);
        // Checked before the cast below, since a number outside the enumeration's range would be
        // no valid category.
        if (r < Load::Unknown || r > Load::Full) {
            loads.emplace_back();
            continue;
        }
        LoadInfo load;
        load.setLoad(static_cast<Load::Category>(r));
        // Just "FIRST" means first class; another value, or none, is taken as second.
        load.setSeatingClass(tcoc.value(QLatin1String("c")).toString() == QLatin1String("FIRST") ? QStringLiteral("1") : QStringLiteral("2"));
        loads.emplace_back(std::move(load));
    }
    return loads;
}

// Decodes each polyline into a path with one section per hop between referenced points. A polyline
// without usable references gives an empty path, which keeps the positions for "polyXL".
std::vector<Path> HafasMgateParser::parsePolylines(const QJsonArray &polyL, const std::vector<Location> &locations)
{
    std::vector<Path> paths;
    paths.reserve(polyL.size());
    for (const auto &polyValue : polyL) {
        const auto poly = polyValue.toObject();
        const auto refs = poly.value(QLatin1String("ppLocRefL")).toArray();
        // the decoder only holds a view of this
        const auto encoded = poly.value(QLatin1String("crdEncYX")).toString().toUtf8();
        PolylineDecoder decoder(encoded);

        std::vector<PathSection> sections;
        sections.reserve(refs.size());
        // Index of the last point already consumed. The decoder reads forward, so the references
        // have to be worked through in rising order.
        int prev = 0;
        bool firstHop = true;
        std::optional<QPointF> carry;
        for (const auto &refValue : refs) {
            const auto ref = refValue.toObject();
            const auto idx = ref.value(QLatin1String("ppIdx")).toInt(0);
            // A reference to point 0 is the start and ends no hop, and one that points backwards
            // can't be read any more. Both are skipped without consuming points.
            if (idx == 0 || idx < prev) {
                continue;
            }
            // The first hop holds the points 0 to idx; every later one starts with the
            // point the previous one ended with and continues with the points prev + 1 to idx.
            QPolygonF polygon;
            if (carry) {
                polygon.push_back(*carry);
            }
            // For the indexes 0, 3 and 5 the first is skipped, the hop to 3 reads 3 - 0 + 1 = 4
            // points, and the hop to 5 reads 2 more behind the carried point 3. The sum is made in
            // 64 bits because the extra 1 could overflow an int.
            const auto count = qint64(idx) - qint64(prev) + (firstHop ? 1 : 0);
            firstHop = false;
            decoder.readPolygon(polygon, int(std::min<qint64>(count, std::numeric_limits<int>::max())));
            if (!polygon.isEmpty()) {
                // Neighbouring hops share this point, without which the drawn line would have a
                // gap between them. If nothing was read the earlier point is kept.
                carry = polygon.back();
            }

            PathSection section;
            section.setPath(polygon);
            if (const auto loc = at(locations, indexValue(ref, QLatin1String("locX")))) {
                section.setDescription(loc->name());
            }
            sections.push_back(std::move(section));
            prev = idx;
        }
        Path path;
        path.setSections(std::move(sections));
        paths.push_back(std::move(path));
    }
    return paths;
}

// Used for rides, with the "jny" object, and for other sections, with "gis". The result is a copy,
// so splitting it leaves the shared path as it is.
Path HafasMgateParser::parsePolylineGroups(const QJsonObject &obj, const std::vector<Path> &paths)
{
    const auto polyXL = obj.value(QLatin1String("polyG")).toObject().value(QLatin1String("polyXL")).toArray();
    Path path;
    // A path is taken just when exactly one polyline is named; with none or several it stays
    // empty.
    if (polyXL.size() == 1) {
        if (const auto p = at(paths, polyXL.at(0).toInt(-1))) {
            path = *p;
        }
    }

    const auto segL = obj.value(QLatin1String("segL")).toArray();
    // The segment positions count points of one continuous line, so they fit just a path with a
    // single section. Otherwise the path is returned as decoded.
    if (segL.isEmpty() || path.sectionCount() != 1) {
        return path;
    }
    // Kept as a separate copy, since the path's sections are replaced below while the segments are
    // cut from this.
    const auto polygon = path.sections().front().path();
    std::vector<PathSection> sections;
    sections.reserve(segL.size());
    for (const auto &segValue : segL) {
        const auto seg = segValue.toObject();
        PathSection section;
        section.setDescription(seg.value(QLatin1String("manTx")).toString());
        const auto s = seg.value(QLatin1String("polyS")).toInt(0);
        const auto e = seg.value(QLatin1String("polyE")).toInt(0);
        // Both ends are inclusive: 2 to 5 takes 5 - 2 + 1 = 4 points. A range outside the line
        // leaves the section without a path but keeps its instruction text.
        if (s >= 0 && s <= e && e < polygon.size()) {
            section.setPath(polygon.mid(s, e - s + 1));
        }
        sections.push_back(std::move(section));
    }
    path.setSections(std::move(sections));
    return path;
}

// Changes the location just when a provider name is present. parseSection() passes its own copy,
// as the same place in the shared list may serve as an ordinary stop elsewhere.
void HafasMgateParser::parseRentalProvider(const QJsonObject &stop, Location &location)
{
    const auto mcp = stop.value(QLatin1String("mcp")).toObject();
    if (mcp.isEmpty()) {
        return;
    }
    const auto mcpData = mcp.value(QLatin1String("mcpData")).toObject();
    const auto providerName = mcpData.value(QLatin1String("providerName")).toString();
    qCDebug(coreLog) << providerName << mcpData;
    if (providerName.isEmpty()) {
        return;
    }
    RentalVehicleNetwork network;
    network.setName(providerName);
    RentalVehicleStation station;
    station.setNetwork(network);
    location.setRentalVehicleStation(station);
    // The type is what parseSection() checks later to tell a rented bike from an own one.
    location.setType(Location::RentedVehicleStation);
}

// Resolves the references of one stop against the shared lists. Invalid ones are passed over, so
// the loads can be fewer than the indexes given.
static TrainComposition parseTrainCompositionRef(const QJsonObject &obj, const std::vector<std::optional<LoadInfo>> &loads,
                                                 const std::vector<Platform> &platforms, const std::vector<Vehicle> &vehicles)
{
    TrainComposition result;
    const auto tcocX = obj.value(QLatin1String("tcocX")).toArray();
    result.loads.reserve(tcocX.size());
    for (const auto &idx : tcocX) {
        // Two checks are needed: the index may be out of range, and a valid one may lead to an
        // entry that parseLoads() couldn't read.
        if (const auto load = at(loads, idx.toInt(-1)); load && load->has_value()) {
            result.loads.push_back(**load);
        }
    }
    result.platform = at(platforms, indexValue(obj, QLatin1String("tcpdX")));
    const auto stcGX = obj.value(QLatin1String("stcGX")).toArray();
    // Just the first group is used when several are listed.
    if (!stcGX.isEmpty()) {
        result.vehicle = at(vehicles, stcGX.at(0).toInt(-1));
    }
    return result;
}

// Pairs each resolved message with the locations it applies to, in the answer's order. Entries
// without a message are dropped here, so later code can use the pointer unchecked.
std::vector<HafasMgateParser::SectionMessage> HafasMgateParser::parseSectionMessages(const QJsonObject &jny, const Common &common)
{
    const auto msgL = jny.value(QLatin1String("msgL")).toArray();
    std::vector<SectionMessage> messages;
    messages.reserve(msgL.size());
    for (const auto &entryValue : msgL) {
        const auto entry = entryValue.toObject();
        if (const auto msg = resolveMessage(entry, common.remarks, common.warnings)) {
            messages.push_back({msg, indexValue(entry, QLatin1String("fLocX")), indexValue(entry, QLatin1String("tLocX"))});
        }
    }
    return messages;
}

// Fills in what only a ride has. parseSection() has set ends, times and platforms before. The
// order inside matters: route, then messages, then the train composition, as each step reads or
// replaces what the one before has set.
void HafasMgateParser::parsePublicTransportSection(JourneySection &section, const QJsonObject &sec, const QString &date, const Common &common) const
{
    const auto jny = sec.value(QLatin1String("jny")).toObject();
    const auto dep = sec.value(QLatin1String("dep")).toObject();
    const auto depIdx = indexValue(dep, QLatin1String("locX"));
    const auto arrIdx = indexValue(sec.value(QLatin1String("arr")).toObject(), QLatin1String("locX"));

    Route route;
    if (const auto product = at(common.products, indexValue(jny, QLatin1String("prodX")))) {
        route = *product;
    }
    route.setDirection(jny.value(QLatin1String("dirTxt")).toString());
    // Set before the messages are applied, as these may complete the line's operator in the
    // section's route.
    section.setRoute(route);
    if (jny.value(QLatin1String("isCncl")).toBool()) {
        section.setDisruptionEffect(Disruption::NoService);
    }

    const auto messages = parseSectionMessages(jny, common);

    const auto stopL = jny.value(QLatin1String("stopL")).toArray();
    // The first and last entries are the section's own ends, so there are intermediate stops just
    // from three entries on.
    if (stopL.size() > 2) {
        // messages that name exactly one stop, by that stop
        std::vector<std::pair<int, const SectionMessage *>> stopMessages;
        for (const auto &m : messages) {
            // A range of one location is meant for that stop. Ranges over several stops are
            // handled for the section as a whole further down.
            if (m.from >= 0 && m.from == m.to) {
                stopMessages.emplace_back(m.from, &m);
            }
        }
        // Sorted once so that each stop can find its messages by binary search. The stable sort
        // keeps messages for the same stop in the answer's order.
        std::stable_sort(stopMessages.begin(), stopMessages.end(), [](const auto &lhs, const auto &rhs) {
            return lhs.first < rhs.first;
        });

        std::vector<Stopover> stops;
        stops.reserve(stopL.size() - 2);
        // Runs from the second to the second last entry: with five stops, the indexes 1 to 3.
        for (qsizetype i = 1; i < stopL.size() - 1; ++i) {
            const auto stopObj = stopL.at(i).toObject();
            Stopover stop;
            // without a "locX" the stop has no stop point, rather than the first location
            const auto locIdx = indexValue(stopObj, QLatin1String("locX"));
            if (const auto loc = at(common.locations, locIdx)) {
                stop.setStopPoint(*loc);
            }
            const auto depOffset = stopObj.value(QLatin1String("dTZOffset"));
            const auto arrOffset = stopObj.value(QLatin1String("aTZOffset"));
            stop.setScheduledDepartureTime(parseDateTime(date, stopObj.value(QLatin1String("dTimeS")), depOffset));
            stop.setExpectedDepartureTime(parseDateTime(date, stopObj.value(QLatin1String("dTimeR")), depOffset));
            stop.setScheduledArrivalTime(parseDateTime(date, stopObj.value(QLatin1String("aTimeS")), arrOffset));
            stop.setExpectedArrivalTime(parseDateTime(date, stopObj.value(QLatin1String("aTimeR")), arrOffset));
            stop.setScheduledPlatform(parsePlatform(stopObj, 'd', 'S'));
            stop.setExpectedPlatform(parsePlatform(stopObj, 'd', 'R'));
            if (stopObj.value(QLatin1String("aCncl")).toBool() || stopObj.value(QLatin1String("dCncl")).toBool()) {
                stop.setDisruptionEffect(Disruption::NoService);
            }
            // Messages listed at the stop itself come first, then those of the journey that name
            // it.
            parseMessageList(stop, stopObj, common.remarks, common.warnings);

            // A stop without a valid index must not take part in the search, where -1 is no
            // location.
            if (locIdx >= 0) {
                // The comparison looks at the location alone, so the null pointer in the key is
                // never used. If the journey calls twice at one location, both stops get the
                // messages.
                const auto range = std::equal_range(stopMessages.begin(), stopMessages.end(), std::make_pair(locIdx, nullptr),
                                                    [](const auto &lhs, const auto &rhs) {
                                                        return lhs.first < rhs.first;
                                                    });
                for (auto it = range.first; it != range.second; ++it) {
                    const auto &msg = *(*it).second->msg;
                    // Layouts are merged here because applyMessage() leaves them alone. Several
                    // remarks can add to the same platform or train.
                    if (msg.content.metaType() == QMetaType::fromType<Platform>()) {
                        stop.setPlatformLayout(Platform::merge(stop.platformLayout(), msg.content.value<Platform>()));
                    } else if (msg.content.metaType() == QMetaType::fromType<Vehicle>()) {
                        stop.setVehicleLayout(Vehicle::merge(stop.vehicleLayout(), msg.content.value<Vehicle>()));
                    }
                    applyMessage(stop, msg);
                }
            }

            const auto composition =
                parseTrainCompositionRef(stopObj.value(QLatin1String("dTrnCmpSX")).toObject(), common.loads, common.platforms, common.vehicles);
            if (!composition.loads.empty()) {
                // The loads of the composition are passed first and those read from remarks
                // second, unlike in applyMessageContent(), where the newer one goes last.
                stop.setLoadInformation(LoadInfo::mergeLists(composition.loads, stop.loadInformation()));
            }
            if (composition.platform) {
                stop.setPlatformLayout(*composition.platform);
            }
            if (composition.vehicle) {
                // Replaces a layout built from remarks instead of merging with it. The features
                // read from the stop at this point include those of the messages, so this has to
                // stay behind them.
                stop.setVehicleLayout(withFeatures(*composition.vehicle, stop.features()));
            }
            stops.push_back(std::move(stop));
        }
        section.setIntermediateStops(std::move(stops));
    }

    for (const auto &m : messages) {
        const auto f = m.from;
        const auto t = m.to;
        // With departure 0 and arrival 5, a message for 2 to 2 is skipped here, while 0 to 0, 5 to
        // 5 and 0 to 5 go on to the section. So does one without locations, whose indexes are both
        // -1.
        if (f == t && t != arrIdx && f != depIdx && f >= 0) {
            continue; // applied to that intermediate stop above
        }
        const auto &msg = *m.msg;
        // Just a message limited to the arrival location describes the arrival. In the example
        // above 5 to 5 goes there, and 0 to 5 is assigned to the departure.
        const bool toDeparture = f != t || t != arrIdx;
        if (msg.content.metaType() == QMetaType::fromType<Platform>()) {
            const auto platform = msg.content.value<Platform>();
            if (toDeparture) {
                section.setDeparturePlatformLayout(Platform::merge(section.departurePlatformLayout(), platform));
            } else {
                section.setArrivalPlatformLayout(Platform::merge(section.arrivalPlatformLayout(), platform));
            }
        } else if (msg.content.metaType() == QMetaType::fromType<Vehicle>()) {
            const auto vehicle = msg.content.value<Vehicle>();
            if (toDeparture) {
                section.setDepartureVehicleLayout(Vehicle::merge(section.departureVehicleLayout(), vehicle));
            } else {
                section.setArrivalVehicleLayout(Vehicle::merge(section.arrivalVehicleLayout(), vehicle));
            }
        }
        // Notes, loads, features and cancellations hold for the section as a whole, whichever end
        // the message named.
        applyMessageContent(section, msg);
    }

    // The composition at the departure describes the train as boarded. It is applied after the
    // messages, so that its layouts replace those read from remarks and the features already found
    // can be kept.
    const auto composition =
        parseTrainCompositionRef(dep.value(QLatin1String("dTrnCmpSX")).toObject(), common.loads, common.platforms, common.vehicles);
    if (!composition.loads.empty()) {
        section.setLoadInformation(LoadInfo::mergeLists(composition.loads, section.loadInformation()));
    }
    if (composition.platform) {
        section.setDeparturePlatformLayout(*composition.platform);
    }
    if (composition.vehicle) {
        section.setDepartureVehicleLayout(withFeatures(*composition.vehicle, section.features()));
    }

    section.setPath(parsePolylineGroups(jny, common.paths));
}

// Reads both ends first, as they have the same form for all section types, and then branches on
// the type. zeroOffsetIsAbsent is decided for the whole journey by the caller, because a single
// section can't tell what its 0 means.
JourneySection HafasMgateParser::parseSection(const QJsonObject &sec, const QString &date, const Common &common, bool zeroOffsetIsAbsent) const
{
    JourneySection section;

    const auto dep = sec.value(QLatin1String("dep")).toObject();
    const auto depOffset = endOffset(dep, QLatin1StringView("dTZOffset"), zeroOffsetIsAbsent);
    section.setScheduledDepartureTime(parseDateTime(date, dep.value(QLatin1String("dTimeS")), depOffset));
    section.setExpectedDepartureTime(parseDateTime(date, dep.value(QLatin1String("dTimeR")), depOffset));
    if (const auto loc = at(common.locations, indexValue(dep, QLatin1String("locX")))) {
        // A copy, since parseRentalProvider() may turn it into a rental station. When the index is
        // invalid the section has no start rather than a wrong one.
        auto from = *loc;
        parseRentalProvider(dep, from);
        section.setFrom(from);
    }
    section.setScheduledDeparturePlatform(parsePlatform(dep, 'd', 'S'));
    section.setExpectedDeparturePlatform(parsePlatform(dep, 'd', 'R'));
    // Cancelling either end marks the section; the arrival below can set the effect but doesn't
    // reset it.
    if (dep.value(QLatin1String("dCncl")).toBool()) {
        section.setDisruptionEffect(Disruption::NoService);
    }

    const auto arr = sec.value(QLatin1String("arr")).toObject();
    const auto arrOffset = endOffset(arr, QLatin1StringView("aTZOffset"), zeroOffsetIsAbsent);
    section.setScheduledArrivalTime(parseDateTime(date, arr.value(QLatin1String("aTimeS")), arrOffset));
    section.setExpectedArrivalTime(parseDateTime(date, arr.value(QLatin1String("aTimeR")), arrOffset));
    if (const auto loc = at(common.locations, indexValue(arr, QLatin1String("locX")))) {
        auto to = *loc;
        parseRentalProvider(arr, to);
        section.setTo(to);
    }
    section.setScheduledArrivalPlatform(parsePlatform(arr, 'a', 'S'));
    section.setExpectedArrivalPlatform(parsePlatform(arr, 'a', 'R'));
    if (arr.value(QLatin1String("aCncl")).toBool()) {
        section.setDisruptionEffect(Disruption::NoService);
    }

    const auto type = sec.value(QLatin1String("type")).toString();
    if (type == QLatin1String("JNY")) {
        section.setMode(JourneySection::PublicTransport);
        parsePublicTransportSection(section, sec, date, common);
        // Rides take their path from "jny" and have no "gis" data to read, so they leave here.
        return section;
    }

    const auto gis = sec.value(QLatin1String("gis")).toObject();
    section.setDistance(gis.value(QLatin1String("dist")).toInt(0));
    section.setPath(parsePolylineGroups(gis, common.paths));
    // "DEVI" is a walk between two stops in some services' words, "CHKI" the twin of "CHKO"
    if (type == QLatin1String("WALK") || type == QLatin1String("DEVI")) {
        section.setMode(JourneySection::Walking);
    } else if (type == QLatin1String("TRSF") || type == QLatin1String("CHKO") || type == QLatin1String("CHKI")) {
        section.setMode(JourneySection::Transfer);
    } else if (type == QLatin1String("BIKE")) {
        const auto from = section.from();
        // Relies on parseRentalProvider() having changed the start's type. The network found there
        // is passed on to the vehicle, while a start without a provider means the traveller's own
        // bike.
        if (from.type() == Location::RentedVehicleStation) {
            section.setMode(JourneySection::RentedVehicle);
            RentalVehicle vehicle;
            vehicle.setType(RentalVehicle::Bicycle);
            vehicle.setNetwork(from.rentalVehicleStation().network());
            section.setRentalVehicle(vehicle);
        } else {
            section.setMode(JourneySection::IndividualTransport);
            section.setIndividualTransport(IndividualTransport(IndividualTransport::Bike, IndividualTransport::None));
        }
    } else if (type == QLatin1String("PARK")) {
        section.setMode(JourneySection::IndividualTransport);
        section.setIndividualTransport(IndividualTransport(IndividualTransport::Car, IndividualTransport::Park));
    } else if (type == QLatin1String("KISS")) {
        section.setMode(JourneySection::RentedVehicle);
        RentalVehicle vehicle;
        vehicle.setType(RentalVehicle::Car);
        section.setRentalVehicle(vehicle);
    } else {
        // The section stays in the journey with its ends, times, distance and path, and just its
        // mode keeps the default. Dropping it would leave a hole between its neighbours.
        qCWarning(coreLog) << "Unhandled section mode:" << type;
    }
    return section;
}

// Builds the shared lists, then the journeys, and stores the paging contexts last. A malformed
// list anywhere fails the whole answer, and journeys parsed before it aren't returned.
std::vector<Journey> HafasMgateParser::parseTripSearch(const QJsonObject &res)
{
    QJsonObject commonObj;
    Common common;
    if (!parseCommon(res, common, &commonObj)) {
        return {};
    }
    // These lists occur in trip searches alone and are added to what parseCommon() filled. The
    // polylines need the locations, which give the hops their descriptions.
    common.loads = parseLoads(commonObj.value(QLatin1String("tcocL")).toArray());
    common.paths = parsePolylines(commonObj.value(QLatin1String("polyL")).toArray(), common.locations);
    common.platforms = parsePlatformSectors(commonObj);
    common.vehicles = parseTrainComposition(commonObj);

    const auto outConL = expectedList(res, QLatin1StringView("outConL"));
    if (!outConL) {
        setMalformedAnswer();
        return {};
    }
    std::vector<Journey> journeys;
    journeys.reserve(outConL->size());
    for (const auto &conValue : *outConL) {
        const auto con = conValue.toObject();
        const auto date = con.value(QLatin1String("date")).toString();
        const auto secL = expectedList(con, QLatin1StringView("secL"));
        if (!secL) {
            setMalformedAnswer();
            return {};
        }
        // Looks at all sections before the first is parsed, as a walk at the start may have the 0
        // while the ride behind it reveals the local offset.
        const bool zeroOffsetIsAbsent = hasNonZeroEndOffset(*secL);
        std::vector<JourneySection> sections;
        sections.reserve(secL->size());
        for (const auto &secValue : *secL) {
            sections.push_back(parseSection(secValue.toObject(), date, common, zeroOffsetIsAbsent));
        }
        // Needs the finished sections in order, and has to run before the journey takes them over.
        carryDaysForward(sections);
        Journey journey;
        journey.setSections(std::move(sections));
        journeys.push_back(std::move(journey));
    }

    // Reached just when the whole answer was read. On the early returns above, the contexts stay
    // empty as parseJourneys() left them.
    m_previousPageContext = res.value(QLatin1String("outCtxScrB")).toString();
    m_nextPageContext = res.value(QLatin1String("outCtxScrF")).toString();
    return journeys;
}
