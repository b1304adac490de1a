// movari-query: asks the configured public-transport services from the command line.
//
//   movari-query --list-backends
//   movari-query location "Wien Westbahnhof"
//   movari-query departures 48.1966,16.3377 --json
//   movari-query journey "Linz Hbf" "Salzburg Hbf"
//   movari-query journey "Linz Hbf" "Salzburg Hbf" --arrival --time 2024-03-01T09:00 --pages 2
//   movari-query layout "Wien Hbf" "RJX 60" --backend at_oebb
//
// Exit status: 0 when the results are printed, 1 when the query fails or times out,
// 2 for a usage error. Uses only the library's public interface.

#include "backend.h"
#include "coveragearea.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "journeysection.h"
#include "line.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "manager.h"
#include "route.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "vehicle.h"
#include "vehiclelayoutreply.h"
#include "vehiclelayoutrequest.h"
#include "vehiclesection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {

// These values become the process status. runMain() returns them directly for usage errors, help
// and the backend list, while a query hands them to QCoreApplication::exit().
enum ExitCode {
    Success = 0,
    QueryFailed = 1,
    UsageError = 2,
};

// One shared stream, created at the first call. It buffers, so it has to be flushed before main()
// leaves through _Exit().
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// One line saying what was wrong, then where to read more.
ExitCode usageError(const QString &message)
{
    err() << message << Qt::endl << u"Try '"_s << QCoreApplication::applicationName() << u" --help' for more information."_s << Qt::endl;
    return UsageError;
}

// The data model keeps coordinates and other measures as floats; written as doubles they
// carry digits a float never held (51.51782989501953). Such a number is written as the
// shortest decimal that reads back as the same float (51.51783).
double withoutFloatNoise(double value)
{
    // whole numbers stay: a large one's shortest float form would change it
    const auto single = static_cast<float>(value);
    // A value that was no float to begin with stays too: the double 0.1 differs from the float
    // nearest to it, so the last test returns it untouched.
    if (!std::isfinite(value) || std::trunc(value) == value || static_cast<double>(single) != value) {
        return value;
    }
    // The shortest form of a float, with sign and exponent, fits well within 32 characters.
    // to_chars() writes no terminating zero, which is why a string is built up to its end pointer.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof(buffer), single).ptr;
    return std::strtod(std::string(buffer, end).c_str(), nullptr);
}

// Walks the whole tree by calling itself. Arrays are rebuilt and objects changed in a local copy,
// so the caller's value stays as it was; strings, booleans and null pass through.
QJsonValue withoutFloatNoise(const QJsonValue &value)
{
    if (value.isDouble()) {
        return withoutFloatNoise(value.toDouble());
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const auto &element : value.toArray()) {
            array.push_back(withoutFloatNoise(element));
        }
        return array;
    }
    if (value.isObject()) {
        auto object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            it.value() = withoutFloatNoise(it.value());
        }
        return object;
    }
    return value;
}

void printJson(const QJsonValue &result)
{
    const auto value = withoutFloatNoise(result);
    // A JSON document holds an array or an object at its top. Anything else becomes an empty
    // object here.
    const auto doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    out() << QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
    out().flush();
}

// Works for enums known to Qt's meta-object system. A value without a key gives an empty string,
// as valueToKey() then returns null.
template <typename Enum>
QString enumName(Enum value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(value));
}

// The text run() falls back to when a reply has an error but no message. The switch has no
// default, so that a compiler can point out an error code added later.
QString errorName(Reply::Error error)
{
    switch (error) {
    case Reply::NoError:
        return u"no error"_s;
    case Reply::NetworkError:
        return u"network error"_s;
    case Reply::NotFoundError:
        return u"not found"_s;
    case Reply::InvalidRequestError:
        return u"invalid request"_s;
    case Reply::OtherError:
        break;
    }
    return u"error"_s;
}

// A number as a coordinate is written ("48.2", "-.5", "1e3"), or a spelling of not-a-number
// or infinity ("nan", "-inf").
bool looksNumeric(QStringView word)
{
    // Compiled once and anchored at both ends, so the whole word must match. At least one digit is
    // needed: "48." and ".5" match, a lone "." does not.
    static const QRegularExpression pattern(u"^[+-]?(([0-9]+\\.?[0-9]*|\\.[0-9]+)(e[+-]?[0-9]+)?|nan|inf|infinity)$"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(word).hasMatch();
}

// Text with a comma whose parts are single words, one of them a number, is meant as a
// coordinate: "48.2,16.3" and "48.2, 16.3", but also "48.2,abc", "nan,nan" and "1e3,5", which
// are none and must not be searched as names. "10, Downing Street" is a name.
bool looksLikeCoordinate(QStringView text)
{
    if (!text.contains(u',')) {
        return false;
    }
    // An empty part counts as a single word: "48.2," is taken for a coordinate and later refused
    // by placeFromArgument(), rather than searched as a name. "Wien,Mitte" has no number and stays
    // a name.
    bool number = false;
    for (const auto part : text.split(u',')) {
        const auto word = part.trimmed();
        if (std::any_of(word.begin(), word.end(), [](QChar c) {
                return c.isSpace();
            })) {
            return false;
        }
        number = number || looksNumeric(word);
    }
    return number;
}

// "lat,lon" gives a place at that coordinate, anything else a place of that name; an empty
// name or a coordinate out of range gives nothing.
std::optional<Location> placeFromArgument(const QString &text)
{
    Location place;
    if (looksLikeCoordinate(text)) {
        const auto parts = text.split(u',');
        bool latOk = false;
        bool lonOk = false;
        // "1,2,3" looks like a coordinate but has three parts, so it ends here.
        if (parts.size() != 2) {
            return std::nullopt;
        }
        const auto lat = parts.at(0).trimmed().toDouble(&latOk);
        const auto lon = parts.at(1).trimmed().toDouble(&lonOk);
        // a NaN passes every comparison with the limits
        if (!latOk || !lonOk || !std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90.0 || std::abs(lon) > 180.0) {
            return std::nullopt;
        }
        place.setCoordinate(float(lat), float(lon));
    } else if (text.trimmed().isEmpty()) {
        return std::nullopt;
    } else {
        // The name is passed on as typed; trimming serves only the test for emptiness.
        place.setName(text);
    }
    return place;
}

// Why placeFromArgument() gave nothing.
QString placeArgumentError(const QString &text)
{
    if (looksLikeCoordinate(text)) {
        return u"Not a coordinate: \""_s + text + u"\" (latitude -90 to 90, longitude -180 to 180, as \"48.1966,16.3377\")"_s;
    }
    return u"Empty place name"_s;
}

// A negative latitude ("-34.9285,138.6007") would be read as a cluster of short options;
// a leading space keeps it a positional argument and placeFromArgument() ignores it.
QStringList protectNegativeCoordinates(QStringList arguments)
{
    // Starts at 1 because the first entry is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // The parser takes what follows "--" as positional anyway, so nothing after it needs
        // protecting.
        if (arguments.at(i) == u"--"_s) {
            break;
        }
        if (arguments.at(i).startsWith(u'-') && !arguments.at(i).startsWith(u"--"_s) && looksLikeCoordinate(arguments.at(i))) {
            arguments[i].prepend(u' ');
        }
    }
    return arguments;
}

// "09:15+01:00": a time with its offset from UTC; a time the service gives without zone
// (its local time) has none.
QString clockText(const QDateTime &time)
{
    auto text = time.toString(u"HH:mm"_s);
    // A local time here stands for a service time without a zone, so printing this machine's
    // offset would claim something the service did not say.
    if (time.timeSpec() == Qt::LocalTime) {
        return text;
    }
    const auto offset = time.offsetFromUtc();
    if (offset == 0) {
        return text + u'Z';
    }
    // The sign is taken off before dividing and added back in the text. An offset of -12600
    // seconds gives 210 minutes, printed as "-03:30".
    const auto minutes = std::abs(offset) / 60;
    return text + (offset < 0 ? u'-' : u'+') + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Shows the scheduled time followed by the delay: 09:15 UTC with a delay of 5 gives "09:15Z +5".
// Without a scheduled time the result is "--:--", even if an expected one is known.
QString timeText(const QDateTime &scheduled, const QDateTime &expected, int delay)
{
    if (!scheduled.isValid()) {
        return u"--:--"_s;
    }
    auto text = clockText(scheduled);
    if (expected.isValid() && delay != 0) {
        // A negative number brings its own minus sign, so only a positive one gets a plus.
        text += (delay > 0 ? u" +"_s : u" "_s) + QString::number(delay);
    }
    return text;
}

QString placeText(const Location &loc)
{
    QStringList parts;
    parts.push_back(loc.name().isEmpty() ? u"(unnamed)"_s : loc.name());
    // Left out when it repeats the name, so a place called like its town is not printed as "Linz,
    // Linz".
    if (!loc.locality().isEmpty() && loc.locality() != loc.name()) {
        parts.push_back(loc.locality());
    }
    if (!loc.country().isEmpty()) {
        parts.push_back(loc.country());
    }
    return parts.join(u", "_s);
}

void printLocations(const std::vector<Location> &locations)
{
    for (const auto &loc : locations) {
        out() << placeText(loc) << u"  ["_s << enumName(loc.type()) << u']';
        if (loc.hasCoordinate()) {
            out() << u"  "_s << QString::number(loc.latitude(), 'f', 5) << u", "_s << QString::number(loc.longitude(), 'f', 5);
        }
        // sorted: a hash has no repeatable order
        const auto ids = loc.identifiers();
        auto types = ids.keys();
        types.sort();
        for (const auto &type : types) {
            out() << u"  "_s << type << u'=' << ids.value(type);
        }
        out() << Qt::endl;
    }
}

void printStopovers(const std::vector<Stopover> &stopovers, bool arrivals)
{
    for (const auto &s : stopovers) {
        const auto time = arrivals ? timeText(s.scheduledArrivalTime(), s.expectedArrivalTime(), s.arrivalDelay())
                                   : timeText(s.scheduledDepartureTime(), s.expectedDepartureTime(), s.departureDelay());
        // leftJustified() pads but does not cut. "09:15+01:00 +5" has 14 characters and fits the
        // 16; a longer line name just pushes the rest of its row to the right.
        out() << time.leftJustified(16) << s.route().line().name().leftJustified(10) << u' ';
        const auto direction = s.route().direction().isEmpty() ? s.route().destination().name() : s.route().direction();
        if (!direction.isEmpty()) {
            out() << (arrivals ? u"from "_s : u"to "_s) << direction;
        }
        // The expected platform wins over the scheduled one, so a platform change shows up in the
        // list.
        const auto platform = s.hasExpectedPlatform() ? s.expectedPlatform() : s.scheduledPlatform();
        if (!platform.isEmpty()) {
            out() << u"  platform "_s << platform;
        }
        out() << Qt::endl;
    }
}

void printJourneys(const std::vector<Journey> &journeys)
{
    for (const auto &journey : journeys) {
        // The duration is turned from seconds into whole minutes, rounding down: 3599 gives 59
        // min.
        out() << timeText(journey.scheduledDepartureTime(), journey.expectedDepartureTime(), journey.departureDelay()) << u" → "_s
              << timeText(journey.scheduledArrivalTime(), journey.expectedArrivalTime(), journey.arrivalDelay()) << u"  ("_s
              << journey.duration() / 60 << u" min, "_s << journey.numberOfChanges()
              << (journey.numberOfChanges() == 1 ? u" change)"_s : u" changes)"_s) << Qt::endl;
        for (const auto &section : journey.sections()) {
            QString what;
            // Only a public transport section is described by its line; a walk or another mode
            // shows the name of its enum value.
            if (section.mode() == JourneySection::PublicTransport) {
                what = section.route().line().name();
                if (!section.route().direction().isEmpty()) {
                    what += u" to "_s + section.route().direction();
                }
            } else {
                what = enumName(section.mode());
            }
            out() << u"    "_s << timeText(section.scheduledDepartureTime(), section.expectedDepartureTime(), section.departureDelay())
                  << u"  "_s << placeText(section.from()) << u" → "_s
                  << timeText(section.scheduledArrivalTime(), section.expectedArrivalTime(), section.arrivalDelay()) << u"  "_s
                  << placeText(section.to()) << u"  ["_s << what << u']' << Qt::endl;
        }
    }
}

// The loop fixes the order, so first and second class together give "1/2" whatever order the flags
// were set in. No known class gives "-".
QString classesText(VehicleSection::Classes classes)
{
    QStringList parts;
    for (const auto cls : {VehicleSection::FirstClass, VehicleSection::SecondClass, VehicleSection::ThirdClass}) {
        if (classes.testFlag(cls)) {
            parts.push_back(QString::number(cls == VehicleSection::FirstClass ? 1 : cls == VehicleSection::SecondClass ? 2 : 3));
        }
    }
    return parts.isEmpty() ? u"-"_s : parts.join(u'/');
}

// The platform drawn as a row of text: sectors above, coaches below, both where they stand.
void printLayout(const Stopover &stopover)
{
    // Positions from 0 to 1 are spread over columns 0 to 72, which is why the rows below have
    // width + 1 characters: column 72 must be a valid index.
    static constexpr int width = 72;
    const auto column = [](float position) {
        // Position 0.5 gives column 36. One beyond the platform, such as 1.2, is held at 72 so
        // that it cannot index past the row.
        return std::clamp(int(std::lround(position * width)), 0, width);
    };
    const auto vehicle = stopover.vehicleLayout();
    const auto platform = stopover.platformLayout();
    const auto platformName = stopover.hasExpectedPlatform() ? stopover.expectedPlatform() : stopover.scheduledPlatform();

    out() << stopover.route().line().name() << u"  "_s
          << timeText(stopover.scheduledDepartureTime(), stopover.expectedDepartureTime(), stopover.departureDelay());
    if (!stopover.route().direction().isEmpty()) {
        out() << u"  to "_s << stopover.route().direction();
    }
    if (!platformName.isEmpty()) {
        out() << u"  platform "_s << platformName;
    }
    out() << Qt::endl;

    const auto sectors = platform.sections();
    if (!sectors.empty()) {
        QString row(width + 1, u' ');
        for (const auto &sector : sectors) {
            // A negative position means unknown, and clamping would wrongly draw such a sector at
            // the left edge.
            if (sector.begin() < 0.0f || sector.end() < 0.0f) {
                continue;
            }
            const auto begin = column(sector.begin());
            const auto end = column(sector.end());
            row[begin] = u'|';
            row[end] = u'|';
            // The name is cut to the cells between the two bars, and to nothing when there are
            // none, so it does not overwrite a bar.
            const auto label = sector.name().left(std::max(0, end - begin - 1));
            // Centres the name. With bars at 0 and 18 there are 17 cells between them, and a
            // one-letter name lands at 0 + 1 + 16 / 2 = 9.
            row.replace(begin + 1 + (end - begin - 1 - int(label.size())) / 2, label.size(), label);
        }
        while (row.endsWith(u' ')) {
            row.chop(1);
        }
        out() << u"sectors  "_s << row << Qt::endl;
    }
    const auto coaches = vehicle.sections();
    if (vehicle.hasPlatformPositions()) {
        QString row(width + 1, u' ');
        for (const auto &coach : coaches) {
            if (!coach.hasPlatformPosition()) {
                continue;
            }
            const auto begin = column(coach.platformPositionBegin());
            // The end is exclusive: a coach ending at column 36 puts its bracket at 35 and leaves
            // 36 to the next coach. At least one column is kept, so end - 1 never falls before
            // begin; with begin at 72 the end is 73 and the bracket still lands inside the row.
            const auto end = std::max(begin + 1, column(coach.platformPositionEnd()));
            row[begin] = u'[';
            row[end - 1] = u']';
            // A coach without a name is labelled with its classes. Two columns go to the brackets,
            // so a coach 5 columns wide shows 3 characters.
            const auto label = (coach.name().isEmpty() ? classesText(coach.classes()) : coach.name()).left(std::max(0, end - begin - 2));
            row.replace(begin + 1, label.size(), label);
        }
        while (row.endsWith(u' ')) {
            row.chop(1);
        }
        out() << u"coaches  "_s << row << Qt::endl;
    }

    // The rows below pad to 6, 6, 16 and 7 characters plus a space each, which matches this
    // heading. Change both together.
    out() << u"coach  class  type             sector  position"_s << Qt::endl;
    for (const auto &coach : coaches) {
        out() << coach.name().leftJustified(6) << u' ' << classesText(coach.classes()).leftJustified(6) << u' '
              << enumName(coach.type()).leftJustified(16) << u' ' << coach.platformSectionName().leftJustified(7) << u' ';
        if (coach.hasPlatformPosition()) {
            out() << QString::number(coach.platformPositionBegin(), 'f', 2) << u"–"_s << QString::number(coach.platformPositionEnd(), 'f', 2);
        }
        out() << Qt::endl;
    }
}

// "ICE 579", "ice579" and "ICE579" name the same line.
bool sameLineName(const QString &lhs, const QString &rhs)
{
    // Only the plain space is removed, not other white space. "RJX 60" and "rjx60" both become
    // "rjx60".
    const auto squeeze = [](QString text) {
        return text.remove(u' ').toCaseFolded();
    };
    return squeeze(lhs) == squeeze(rhs);
}

void listBackends(const Manager &manager, const QStringList &ids, bool json)
{
    // Sets the order of the areas in the text form; the names serve as keys in the JSON form as
    // well.
    static constexpr struct {
        CoverageArea::Type type;
        const char *name;
    } areaTypes[] = {{CoverageArea::Realtime, "realtime"}, {CoverageArea::Regular, "regular"}, {CoverageArea::Any, "any"}};

    std::vector<Backend> backends;
    // An empty list of ids means that none was named, and every backend is listed.
    std::copy_if(manager.backends().begin(), manager.backends().end(), std::back_inserter(backends), [&ids](const Backend &backend) {
        return ids.isEmpty() || ids.contains(backend.identifier());
    });
    std::sort(backends.begin(), backends.end(), [](const Backend &lhs, const Backend &rhs) {
        return lhs.identifier() < rhs.identifier();
    });
    // columns as wide as their longest entry
    qsizetype idWidth = 0;
    qsizetype nameWidth = 0;
    for (const auto &backend : backends) {
        idWidth = std::max(idWidth, backend.identifier().size());
        nameWidth = std::max(nameWidth, backend.name().size());
    }

    QJsonArray list;
    for (const auto &backend : backends) {
        QJsonObject coverage;
        QStringList coverageText;
        for (const auto &areaType : areaTypes) {
            const auto area = backend.coverageArea(areaType.type);
            // An area without regions is left out altogether, so its key is missing from the JSON
            // object.
            if (area.isEmpty()) {
                continue;
            }
            auto regions = area.regions();
            regions.sort();
            coverage.insert(QLatin1String(areaType.name), QJsonArray::fromStringList(regions));
            coverageText.push_back(QLatin1String(areaType.name) + u": "_s + regions.join(u' '));
        }
        if (json) {
            list.push_back(QJsonObject{
                {u"identifier"_s, backend.identifier()},
                {u"name"_s, backend.name()},
                {u"description"_s, backend.description()},
                {u"secure"_s, backend.isSecure()},
                {u"coverage"_s, coverage},
            });
        } else {
            // "secure" is padded to the eight characters of "insecure", so that the coverage
            // column lines up.
            out() << backend.identifier().leftJustified(idWidth) << u"  "_s << backend.name().leftJustified(nameWidth) << u"  "_s
                  << (backend.isSecure() ? u"secure  "_s : u"insecure"_s) << u"  "_s << coverageText.join(u"; "_s) << Qt::endl;
        }
    }
    // The JSON entries are collected and written at the end as one array, which is "[]" when there
    // are no backends.
    if (json) {
        printJson(list);
    }
}

/** Runs the queries of one invocation, one after the other, and ends the event loop. */
class Query
{
public:
    // The manager is kept by reference and must outlive the query. The parser is read only here.
    Query(Manager &manager, const QCommandLineParser &parser, const QStringList &backends)
        : m_manager(manager)
        , m_json(parser.isSet(u"json"_s))
        , m_arrival(parser.isSet(u"arrival"_s))
        , m_backends(backends)
    {
    }

    void setTime(const QDateTime &time)
    {
        m_time = time;
    }
    void setMaximumResults(int count)
    {
        m_maximumResults = count;
    }
    void setPages(int pages)
    {
        m_pages = pages;
    }

    // Any kind of place may be found, unlike in resolve(), which asks for stops. An empty result
    // without an error prints an empty list and still counts as success.
    void locations(const Location &place)
    {
        LocationRequest request(place);
        request.setBackendIds(m_backends);
        if (m_maximumResults > 0) {
            request.setMaximumResults(m_maximumResults);
        }
        run(m_manager.queryLocation(request), [this](LocationReply *reply) {
            if (m_json) {
                printResult(Location::toJson(reply->result()));
            } else {
                printLocations(reply->result());
            }
            return true;
        });
    }

    // Starts the chain: resolve() finds the stop, then stopoverPage() prints page 1 and asks for
    // the next ones itself.
    void stopovers(const Location &stop, bool arrivals)
    {
        resolve(stop, [this, arrivals](const Location &stop) {
            stopoverPage(stopoverRequest(stop, arrivals), 1);
        });
    }

    void journeys(const Location &fromPlace, const Location &toPlace)
    {
        // The two lookups run one after the other, the second started by the first's answer. The
        // places are captured by value, because this function has usually returned by the time an
        // answer arrives.
        resolve(fromPlace, [this, toPlace](const Location &from) {
            resolve(toPlace, [this, from](const Location &to) {
                JourneyRequest request(from, to);
                request.setBackendIds(m_backends);
                // --arrival alone means arriving by now, so the current time is set explicitly.
                // Without --arrival and --time no time is set in the request.
                if (m_arrival) {
                    request.setArrivalTime(m_time.value_or(QDateTime::currentDateTime()));
                } else if (m_time) {
                    request.setDepartureTime(*m_time);
                }
                if (m_maximumResults > 0) {
                    request.setMaximumResults(m_maximumResults);
                }
                journeyPage(request, 1);
            });
        });
    }

    // The coach layout of the first departure of @p lineName at the stop.
    void layout(const Location &stopPlace, const QString &lineName)
    {
        // Set before the first query, so that a failed stop lookup or a timeout already prints an
        // empty object rather than an empty list.
        m_singleResult = true;
        resolve(stopPlace, [this, lineName](const Location &stop) {
            run(m_manager.queryStopover(stopoverRequest(stop, false)), [this, lineName](StopoverReply *reply) {
                const auto &departures = reply->result();
                const auto departure = std::find_if(departures.begin(), departures.end(), [&lineName](const Stopover &s) {
                    return sameLineName(s.route().line().name(), lineName);
                });
                // Only this one reply is searched and no further page is asked for. A line that
                // leaves later than its departures reach is reported as not found; --time moves
                // the start.
                if (departure == departures.end()) {
                    fail(u"No departure of "_s + lineName + u" found"_s);
                    return false;
                }
                VehicleLayoutRequest request(*departure);
                request.setBackendIds(m_backends);
                run(m_manager.queryVehicleLayout(request), [this](VehicleLayoutReply *reply) {
                    const auto stopover = reply->stopover();
                    // The JSON form prints the stopover even when its layout is empty, and leaves
                    // it to the reader to check. Text mode would have nothing to draw and fails
                    // instead.
                    if (m_json) {
                        printResult(Stopover::toJson(stopover));
                        return true;
                    }
                    if (stopover.vehicleLayout().isEmpty()) {
                        fail(u"No coach layout known for this departure"_s);
                        return false;
                    }
                    printLayout(stopover);
                    return true;
                });
                return false; // the layout query ends the program
            });
        });
    }

    /** Ends the program as failed with @p message. With --json it prints what arrived first:
     *  the pages of journeys, departures or arrivals so far, else an empty list (an empty
     *  object for a layout), so that the output is always one JSON document. Text mode
     *  printed each page when it came. */
    void fail(const QString &message)
    {
        // If page 3 of 3 fails, pages 1 and 2 are still printed as one list, though the exit
        // status is 1. The m_printed test keeps a second document from following a finished one.
        if (m_json && !m_printed) {
            printResult(m_singleResult ? QJsonValue(QJsonObject()) : QJsonValue(m_jsonResults));
        }
        err() << message << Qt::endl;
        // exit() acts on a running event loop, the one runMain() enters after starting the query.
        QCoreApplication::exit(QueryFailed);
    }

private:
    // Shared by the departure and arrival lists and by layout(), so that all of them treat time,
    // backends and maximum alike.
    StopoverRequest stopoverRequest(const Location &stop, bool arrivals) const
    {
        StopoverRequest request(stop);
        request.setMode(arrivals ? StopoverRequest::QueryArrival : StopoverRequest::QueryDeparture);
        request.setBackendIds(m_backends);
        if (m_time) {
            request.setDateTime(*m_time);
        }
        if (m_maximumResults > 0) {
            request.setMaximumResults(m_maximumResults);
        }
        return request;
    }

    // Prints one page of departures or arrivals and asks for the next while pages are left.
    void stopoverPage(const StopoverRequest &request, int page)
    {
        const bool arrivals = request.mode() == StopoverRequest::QueryArrival;
        run(m_manager.queryStopover(request), [this, page, arrivals](StopoverReply *reply) {
            if (m_json) {
                appendJson(Stopover::toJson(reply->result()));
            } else {
                printPageBreak(page);
                printStopovers(reply->result(), arrivals);
            }
            const auto next = reply->nextRequest();
            // With --pages 3 pages 1 and 2 each start another query and page 3 finishes. Running
            // out of next requests sooner is no failure: what came so far is the result.
            if (page < m_pages && next.isValid()) {
                stopoverPage(next, page + 1);
                // Returning false keeps run() from ending the program while the next page is under
                // way.
                return false;
            }
            return finishPages();
        });
    }

    // Pages through journeys as stopoverPage() does through departures: print or collect this
    // page, then either start the next one or finish.
    void journeyPage(const JourneyRequest &request, int page)
    {
        run(m_manager.queryJourney(request), [this, page](JourneyReply *reply) {
            if (m_json) {
                appendJson(Journey::toJson(reply->result()));
            } else {
                printPageBreak(page);
                printJourneys(reply->result());
            }
            const auto next = reply->nextRequest();
            if (page < m_pages && next.isValid()) {
                journeyPage(next, page + 1);
                return false;
            }
            return finishPages();
        });
    }

    void appendJson(const QJsonArray &results)
    {
        // The entries are added one by one, so that the pages form one flat list and not a list of
        // lists.
        for (const auto &value : results) {
            m_jsonResults.push_back(value);
        }
    }

    void printPageBreak(int page) const
    {
        // Headings appear only when more than one page was asked for. Each after the first is set
        // off by a blank line.
        if (m_pages > 1) {
            out() << (page > 1 ? u"\n"_s : QString()) << u"-- page "_s << page << u" --"_s << Qt::endl;
        }
    }

    // the one JSON document of the output
    void printResult(const QJsonValue &result)
    {
        printJson(result);
        // Tells fail() that the output already has its document.
        m_printed = true;
    }

    // the pages of results, in the JSON form as one list
    bool finishPages()
    {
        // In text mode the pages were printed as they arrived, so there is nothing left to write.
        if (m_json) {
            printResult(m_jsonResults);
        }
        return true;
    }

    // A name is looked up first, so that the query gets a stop the services know;
    // a coordinate is taken as it is.
    void resolve(const Location &place, std::function<void(const Location &)> next)
    {
        // Here the next step runs at once, before resolve() returns; for a name it runs later,
        // from the event loop.
        if (place.hasCoordinate()) {
            next(place);
            return;
        }
        LocationRequest request(place);
        request.setTypes(Location::Stop);
        request.setBackendIds(m_backends);
        // The name is copied and the next step moved into the callback, because both parameters
        // are gone when the answer arrives.
        run(m_manager.queryLocation(request), [this, name = place.name(), next = std::move(next)](LocationReply *reply) {
            if (reply->result().empty()) {
                fail(u"No place found for \""_s + name + u'"');
                return false;
            }
            // The first match is taken without asking, so an ambiguous name depends on the order
            // of the results.
            next(reply->result().front());
            return false; // the next step ends the program
        });
    }

    /** Waits for @p reply; @p done prints the result and returns whether the program is finished. */
    template <typename ReplyT, typename Done>
    void run(ReplyT *reply, Done done)
    {
        // The callback belongs to the connection and goes away with the reply. It uses this
        // object, so the query must live until the event loop has ended.
        QObject::connect(reply, &Reply::finished, reply, [this, reply, done = std::move(done)]() {
            // Not deleted directly, as the reply is still emitting its signal. It stays readable
            // for the rest of this callback, including the call of done below.
            reply->deleteLater();
            if (reply->error() != Reply::NoError) {
                fail(u"Error: "_s + (reply->errorString().isEmpty() ? errorName(reply->error()) : reply->errorString()));
                return;
            }
            // False means that the program goes on, because done has started another query, or
            // that it has already ended through fail().
            if (done(reply)) {
                out().flush();
                QCoreApplication::exit(Success);
            }
        });
    }
    Manager &m_manager;
    bool m_json = false;
    bool m_arrival = false;
    bool m_printed = false; // the JSON output
    QStringList m_backends;
    // Empty when --time is not given; the requests then get no departure time.
    std::optional<QDateTime> m_time;
    // 0 stands for not given and leaves the request's own default in place.
    int m_maximumResults = 0;
    int m_pages = 1;
    bool m_singleResult = false; // one object rather than a list (layout)
    QJsonArray m_jsonResults; // the pages so far
};

// A whole number within [minimum, maximum] given to @p option, or why not.
std::optional<int> countOption(const QCommandLineParser &parser, const QString &option, int minimum, int maximum, QString &error)
{
    bool ok = false;
    const auto text = parser.value(option);
    const auto value = text.toInt(&ok);
    // Both limits are allowed values. toInt() refuses empty text, "2.5" and numbers too large for
    // an int, so these end here as well. The error text is written only in this case.
    if (!ok || value < minimum || value > maximum) {
        error = u"--"_s + option + u" takes a whole number from "_s + QString::number(minimum) + u" to "_s + QString::number(maximum) + u", not \""_s
            + text + u'"';
        return std::nullopt;
    }
    return value;
}

// The backends named with --backend: each must exist; an insecure one is skipped unless
// insecure backends are allowed, and says so. Empty when none is named.
std::optional<QStringList> backendOption(const Manager &manager, const QCommandLineParser &parser, bool listing, QString &error)
{
    QStringList ids = parser.values(u"backend"_s);
    // A backend named twice is asked once, and a skipped one is reported once.
    ids.removeDuplicates();
    QStringList usable;
    for (const auto &id : ids) {
        const auto &backends = manager.backends();
        const auto backend = std::find_if(backends.begin(), backends.end(), [&id](const Backend &b) {
            return b.identifier() == id;
        });
        if (backend == backends.end()) {
            error = u"Unknown backend: \""_s + id + u"\" (--list-backends lists them)"_s;
            return std::nullopt;
        }
        // The list shows insecure backends too, since listing does not contact them through a
        // query. The manager must already know about --insecure when this runs.
        if (!listing && !backend->isSecure() && !manager.allowInsecureBackends()) {
            // Goes to the error stream, so that the JSON document on standard output is not
            // disturbed.
            err() << "Skipping backend " << id << ": it is reached without encryption (--insecure asks it too)" << Qt::endl;
            continue;
        }
        usable.push_back(id);
    }
    // An empty list means that no backend was named. If all the named ones were skipped, returning
    // it would lift the restriction the user asked for, so this is an error.
    if (!ids.isEmpty() && usable.isEmpty()) {
        error = u"No backend left to ask"_s;
        return std::nullopt;
    }
    return usable;
}

// Checks everything that needs no manager first: options, command, number of arguments and places.
// Then it sets up the manager, checks the backends and either lists them or starts a query and
// enters the event loop. A usage error therefore ends the program before a query is sent.
int runMain(QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Asks public-transport services for places, departures, arrivals, journeys and coach layouts.\n"
        "Times are printed with their offset from UTC; one without offset is the service's local time.\n"
        "Exit status: 0 when the results are printed, 1 when the query fails or times out, 2 for a usage error."_s);
    const auto helpOption = parser.addHelpOption();
    parser.addOptions({
        {u"list-backends"_s, u"List the configured backends and their coverage."_s},
        {u"json"_s, u"Print results in the data model's JSON form."_s},
        {u"backend"_s, u"Ask only this backend (may be given more than once)."_s, u"identifier"_s},
        {u"time"_s,
         u"Time to leave from, or with --arrival to arrive by, in ISO 8601 (2024-03-01T09:00, 2024-03-01T09:00+01:00); "
         "without an offset it is this machine's local time. Now when not given. Not for location."_s,
         u"time"_s},
        {u"arrival"_s, u"Journeys that arrive by the time given, rather than leave from it. Only for journey."_s},
        {u"pages"_s, u"Follow the next pages of journeys, departures or arrivals (1 to 100, default 1)."_s, u"count"_s, u"1"_s},
        {u"max"_s, u"Maximum number of places, journeys, departures or arrivals (1 to 1000)."_s, u"count"_s},
        {u"timeout"_s, u"Give up after this many seconds (1 to 3600, default 30)."_s, u"seconds"_s, u"30"_s},
        {u"insecure"_s, u"Also ask backends reached without encryption."_s},
    });
    parser.addPositionalArgument(u"command"_s, u"location <place> | departures <stop> | arrivals <stop> | journey <from> <to> | layout <stop> <line>"_s);
    parser.addPositionalArgument(u"places"_s,
                                 u"A name, or a coordinate as \"latitude,longitude\" (\"-34.9285,138.6007\" too); for layout a stop and a line name."_s,
                                 u"[places...]"_s);
    // parse() only reports errors, whereas process() would end the program itself with its own
    // exit status. That is why --help is handled by hand below.
    if (!parser.parse(protectNegativeCoordinates(QCoreApplication::arguments()))) {
        return usageError(parser.errorText());
    }
    if (parser.isSet(helpOption) || parser.isSet(u"help-all"_s)) {
        out() << parser.helpText();
        return Success;
    }

    // each command's number of arguments and the options it takes besides --json and --backend
    struct Command {
        // Does not count the command word itself.
        qsizetype arguments = 0;
        QStringList options;
    };
    // A new command needs an entry here and a branch where the query is started below.
    static const QHash<QString, Command> commands = {
        {u"location"_s, {1, {u"max"_s, u"timeout"_s, u"insecure"_s}}},
        {u"departures"_s, {1, {u"time"_s, u"pages"_s, u"max"_s, u"timeout"_s, u"insecure"_s}}},
        {u"arrivals"_s, {1, {u"time"_s, u"pages"_s, u"max"_s, u"timeout"_s, u"insecure"_s}}},
        {u"journey"_s, {2, {u"time"_s, u"arrival"_s, u"pages"_s, u"max"_s, u"timeout"_s, u"insecure"_s}}},
        {u"layout"_s, {2, {u"time"_s, u"timeout"_s, u"insecure"_s}}},
        {u"--list-backends"_s, {0, {}}},
    };
    // The options that some command may refuse. One missing here would be accepted by every
    // command without a word, as --json and --backend are.
    static const QStringList commandOptions = {u"time"_s, u"arrival"_s, u"pages"_s, u"max"_s, u"timeout"_s, u"insecure"_s};

    const auto args = parser.positionalArguments();
    const bool listing = parser.isSet(u"list-backends"_s);
    // value(0) gives an empty string when there are no arguments, which the check for a missing
    // command below relies on.
    const auto command = listing ? u"--list-backends"_s : args.value(0);
    if (listing && !args.isEmpty()) {
        return usageError(u"--list-backends takes no command"_s);
    }
    if (command.isEmpty()) {
        return usageError(u"No command given"_s);
    }
    if (!commands.contains(command)) {
        return usageError(u"Unknown command: \""_s + command + u'"');
    }
    const auto commandInfo = commands.value(command);
    for (const auto &option : commandOptions) {
        // isSet() is false for an option that merely has its default, so the defaults of --timeout
        // and --pages do not count as given.
        if (parser.isSet(option) && !commandInfo.options.contains(option)) {
            return usageError(command + u" does not take --"_s + option);
        }
    }
    // The arguments include the command, hence the - 1: "journey A B" has three entries and two
    // places.
    if (!listing && args.size() - 1 != commandInfo.arguments) {
        return usageError(command + u" takes "_s + QString::number(commandInfo.arguments) + u" argument(s), not "_s + QString::number(args.size() - 1));
    }

    QString error;
    const auto timeout = countOption(parser, u"timeout"_s, 1, 3600, error);
    const auto pages = countOption(parser, u"pages"_s, 1, 100, error);
    // 0 lies outside the allowed 1 to 1000 and so can mark an option that was not given. The three
    // checks share one error text, and if several fail the last one is reported.
    const auto maximum = parser.isSet(u"max"_s) ? countOption(parser, u"max"_s, 1, 1000, error) : std::optional<int>(0);
    if (!timeout || !pages || !maximum) {
        return usageError(error);
    }
    std::optional<QDateTime> time;
    if (parser.isSet(u"time"_s)) {
        time = QDateTime::fromString(parser.value(u"time"_s), Qt::ISODate);
        if (!time->isValid()) {
            return usageError(u"Not a date and time: \""_s + parser.value(u"time"_s) + u"\" (ISO 8601, as 2024-03-01T09:00)"_s);
        }
    }

    // the places (a layout's second argument is a line name)
    std::vector<Location> places;
    // Index 0 is the command. A journey gives two places, while a layout gives one and skips index
    // 2. The number of arguments was checked before, so the at() calls further down find their
    // places.
    for (qsizetype i = 1; i < args.size() && !(command == "layout"_L1 && i == 2); ++i) {
        const auto place = placeFromArgument(args.at(i));
        if (!place) {
            return usageError(placeArgumentError(args.at(i)));
        }
        places.push_back(*place);
    }
    if (command == "layout"_L1 && args.at(2).trimmed().isEmpty()) {
        return usageError(u"Empty line name"_s);
    }

    Manager manager;
    // Has to come before backendOption(), which asks the manager whether insecure backends are
    // allowed.
    manager.setAllowInsecureBackends(parser.isSet(u"insecure"_s));
    const auto backends = backendOption(manager, parser, listing, error);
    if (!backends) {
        return usageError(error);
    }
    // Listing starts no query and so needs no event loop.
    if (listing) {
        listBackends(manager, *backends, parser.isSet(u"json"_s));
        return Success;
    }

    // Lives on this stack frame until exec() returns, which covers the callbacks and the timer
    // that refer to it.
    Query query(manager, parser, *backends);
    if (time) {
        query.setTime(*time);
    }
    // Set before the command is started: with a coordinate the request is built at once, and a
    // later value would be missed.
    query.setMaximumResults(*maximum);
    query.setPages(*pages);
    if (command == "location"_L1) {
        query.locations(places.at(0));
    } else if (command == "departures"_L1 || command == "arrivals"_L1) {
        query.stopovers(places.at(0), command == "arrivals"_L1);
    } else if (command == "journey"_L1) {
        query.journeys(places.at(0), places.at(1));
    } else {
        query.layout(places.at(0), args.at(2));
    }

    // One limit for the whole run, with name lookups and further pages included, and not for each
    // query. The number is captured by value for the message.
    QTimer::singleShot(std::chrono::seconds(*timeout), &app, [&query, timeout]() {
        query.fail(u"Error: no answer within "_s + QString::number(*timeout) + u" s"_s);
    });
    // Returns the status given to QCoreApplication::exit(), from run() on success or from fail().
    return app.exec();
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // usageError() prints this name in its hint.
    QCoreApplication::setApplicationName(u"movari-query"_s);
    QCoreApplication::setApplicationVersion(u"0.1"_s);

    const auto status = runMain(app);
    // Once the result is printed the program is done: leaving through the destructors would
    // wait for host lookups still running in the network stack, long after a timeout.
    out().flush();
    err().flush();
    // _Exit() need not write out what C streams still hold, so they are flushed here after the
    // text streams.
    std::fflush(stdout);
    std::fflush(stderr);
    // Skips the destructors of the application object and of static objects such as the two
    // streams. Whatever has to happen at the end must come before this line.
    std::_Exit(status);
}
