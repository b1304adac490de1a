// movari-query: asks the configured public-transport services from the command line.
//
//   movari-query --list-backends
//   movari-query location "Hauptbahnhof"
//   movari-query departures "52.5251,13.3694"
//   movari-query journey "Alexanderplatz" "Zoologischer Garten" --json
//   movari-query journey "Alexanderplatz" "Zoologischer Garten" --arrival --time 2024-03-01T09:00 --pages 2
//   movari-query layout "Hannover Hbf" "ICE 579" --time 2024-03-01T10:00
//
// Uses only the library's public interface.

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
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {

enum ExitCode {
    Success = 0,
    QueryFailed = 1,
    UsageError = 2,
    TimedOut = 3,
};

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

void printJson(const QJsonValue &value)
{
    const auto doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    out() << QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
    out().flush();
}

template <typename Enum>
QString enumName(Enum value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(value));
}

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

// "lat,lon" gives a place at that coordinate, anything else a place of that name.
Location placeFromArgument(const QString &text)
{
    static const QRegularExpression coordinate(u"^\\s*(-?\\d+(?:\\.\\d+)?)\\s*,\\s*(-?\\d+(?:\\.\\d+)?)\\s*$"_s);
    Location place;
    if (const auto match = coordinate.match(text); match.hasMatch()) {
        place.setCoordinate(match.captured(1).toFloat(), match.captured(2).toFloat());
    } else {
        place.setName(text);
    }
    return place;
}

QString timeText(const QDateTime &scheduled, const QDateTime &expected, int delay)
{
    if (!scheduled.isValid()) {
        return u"--:--"_s;
    }
    auto text = scheduled.toString(u"HH:mm"_s);
    if (expected.isValid() && delay != 0) {
        text += (delay > 0 ? u" +"_s : u" "_s) + QString::number(delay);
    }
    return text;
}

QString placeText(const Location &loc)
{
    QStringList parts;
    parts.push_back(loc.name().isEmpty() ? u"(unnamed)"_s : loc.name());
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
        const auto ids = loc.identifiers();
        for (auto it = ids.begin(); it != ids.end(); ++it) {
            out() << u"  "_s << it.key() << u'=' << it.value();
        }
        out() << Qt::endl;
    }
}

void printStopovers(const std::vector<Stopover> &stopovers, bool arrivals)
{
    for (const auto &s : stopovers) {
        const auto time = arrivals ? timeText(s.scheduledArrivalTime(), s.expectedArrivalTime(), s.arrivalDelay())
                                   : timeText(s.scheduledDepartureTime(), s.expectedDepartureTime(), s.departureDelay());
        out() << time.leftJustified(10) << s.route().line().name().leftJustified(10) << u' ';
        const auto direction = s.route().direction().isEmpty() ? s.route().destination().name() : s.route().direction();
        if (!direction.isEmpty()) {
            out() << (arrivals ? u"from "_s : u"to "_s) << direction;
        }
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
        out() << timeText(journey.scheduledDepartureTime(), journey.expectedDepartureTime(), journey.departureDelay()) << u" → "_s
              << timeText(journey.scheduledArrivalTime(), journey.expectedArrivalTime(), journey.arrivalDelay()) << u"  ("_s
              << journey.duration() / 60 << u" min, "_s << journey.numberOfChanges() << u" changes)"_s << Qt::endl;
        for (const auto &section : journey.sections()) {
            QString what;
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
    static constexpr int width = 72;
    const auto column = [](float position) {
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
            if (sector.begin() < 0.0f || sector.end() < 0.0f) {
                continue;
            }
            const auto begin = column(sector.begin());
            const auto end = column(sector.end());
            row[begin] = u'|';
            row[end] = u'|';
            const auto label = sector.name().left(std::max(0, end - begin - 1));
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
            const auto end = std::max(begin + 1, column(coach.platformPositionEnd()));
            row[begin] = u'[';
            row[end - 1] = u']';
            const auto label = (coach.name().isEmpty() ? classesText(coach.classes()) : coach.name()).left(std::max(0, end - begin - 2));
            row.replace(begin + 1, label.size(), label);
        }
        while (row.endsWith(u' ')) {
            row.chop(1);
        }
        out() << u"coaches  "_s << row << Qt::endl;
    }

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
    const auto squeeze = [](QString text) {
        return text.remove(u' ').toCaseFolded();
    };
    return squeeze(lhs) == squeeze(rhs);
}

void listBackends(const Manager &manager, const QStringList &ids, bool json)
{
    static constexpr struct {
        CoverageArea::Type type;
        const char *name;
    } areaTypes[] = {{CoverageArea::Realtime, "realtime"}, {CoverageArea::Regular, "regular"}, {CoverageArea::Any, "any"}};

    QJsonArray list;
    for (const auto &backend : manager.backends()) {
        if (!ids.isEmpty() && !ids.contains(backend.identifier())) {
            continue;
        }
        QJsonObject coverage;
        QStringList coverageText;
        for (const auto &areaType : areaTypes) {
            const auto area = backend.coverageArea(areaType.type);
            if (area.isEmpty()) {
                continue;
            }
            coverage.insert(QLatin1String(areaType.name), QJsonArray::fromStringList(area.regions()));
            coverageText.push_back(QLatin1String(areaType.name) + u": "_s + area.regions().join(u' '));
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
            out() << backend.identifier().leftJustified(22) << u' ' << backend.name().leftJustified(36) << u' '
                  << (backend.isSecure() ? u"secure  "_s : u"insecure"_s) << u"  "_s << coverageText.join(u"; "_s) << Qt::endl;
        }
    }
    if (json) {
        printJson(list);
    }
}

/** Runs the queries of one invocation, one after the other, and ends the event loop. */
class Query
{
public:
    Query(Manager &manager, QCommandLineParser &parser)
        : m_manager(manager)
        , m_json(parser.isSet(u"json"_s))
        , m_arrival(parser.isSet(u"arrival"_s))
        , m_backends(parser.values(u"backend"_s))
    {
        if (parser.isSet(u"time"_s)) {
            m_time = QDateTime::fromString(parser.value(u"time"_s), Qt::ISODate);
        }
        if (parser.isSet(u"max"_s)) {
            m_maximumResults = parser.value(u"max"_s).toInt();
        }
        if (parser.isSet(u"pages"_s)) {
            m_pages = parser.value(u"pages"_s).toInt();
        }
    }

    [[nodiscard]] bool hasValidTime() const
    {
        return !m_time || m_time->isValid();
    }

    [[nodiscard]] bool hasValidPages() const
    {
        return m_pages >= 1;
    }

    void locations(const QString &placeArg)
    {
        LocationRequest request(placeFromArgument(placeArg));
        request.setBackendIds(m_backends);
        if (m_maximumResults > 0) {
            request.setMaximumResults(m_maximumResults);
        }
        run(m_manager.queryLocation(request), [this](LocationReply *reply) {
            if (m_json) {
                printJson(Location::toJson(reply->result()));
            } else {
                printLocations(reply->result());
            }
            return true;
        });
    }

    void stopovers(const QString &stopArg, bool arrivals)
    {
        resolve(stopArg, [this, arrivals](const Location &stop) {
            stopoverPage(stopoverRequest(stop, arrivals), 1);
        });
    }

    void journeys(const QString &fromArg, const QString &toArg)
    {
        resolve(fromArg, [this, toArg](const Location &from) {
            resolve(toArg, [this, from](const Location &to) {
                JourneyRequest request(from, to);
                request.setBackendIds(m_backends);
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
    void layout(const QString &stopArg, const QString &lineName)
    {
        resolve(stopArg, [this, lineName](const Location &stop) {
            run(m_manager.queryStopover(stopoverRequest(stop, false)), [this, lineName](StopoverReply *reply) {
                const auto &departures = reply->result();
                const auto departure = std::find_if(departures.begin(), departures.end(), [&lineName](const Stopover &s) {
                    return sameLineName(s.route().line().name(), lineName);
                });
                if (departure == departures.end()) {
                    err() << "No departure of " << lineName << " found" << Qt::endl;
                    QCoreApplication::exit(QueryFailed);
                    return false;
                }
                VehicleLayoutRequest request(*departure);
                request.setBackendIds(m_backends);
                run(m_manager.queryVehicleLayout(request), [this](VehicleLayoutReply *reply) {
                    const auto stopover = reply->stopover();
                    if (m_json) {
                        printJson(Stopover::toJson(stopover));
                        return true;
                    }
                    if (stopover.vehicleLayout().isEmpty()) {
                        err() << "No coach layout known for this departure" << Qt::endl;
                        QCoreApplication::exit(QueryFailed);
                        return false;
                    }
                    printLayout(stopover);
                    return true;
                });
                return false; // the layout query ends the program
            });
        });
    }

private:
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
            if (page < m_pages && next.isValid()) {
                stopoverPage(next, page + 1);
                return false;
            }
            return finishPages();
        });
    }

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
        for (const auto &value : results) {
            m_jsonResults.push_back(value);
        }
    }

    void printPageBreak(int page) const
    {
        if (m_pages > 1) {
            out() << (page > 1 ? u"\n"_s : QString()) << u"-- page "_s << page << u" --"_s << Qt::endl;
        }
    }

    // the pages of results, in the JSON form as one list
    bool finishPages()
    {
        if (m_json) {
            printJson(m_jsonResults);
        }
        return true;
    }

    // A name is looked up first, so that the query gets a stop the services know;
    // a coordinate is taken as it is.
    void resolve(const QString &placeArg, std::function<void(const Location &)> next)
    {
        const auto place = placeFromArgument(placeArg);
        if (place.hasCoordinate()) {
            next(place);
            return;
        }
        LocationRequest request(place);
        request.setTypes(Location::Stop);
        request.setBackendIds(m_backends);
        run(m_manager.queryLocation(request), [placeArg, next = std::move(next)](LocationReply *reply) {
            if (reply->result().empty()) {
                err() << "No place found for \"" << placeArg << "\"" << Qt::endl;
                QCoreApplication::exit(QueryFailed);
                return false;
            }
            next(reply->result().front());
            return false; // the next step ends the program
        });
    }

    /** Waits for @p reply; @p done prints the result and returns whether the program is finished. */
    template <typename ReplyT, typename Done>
    void run(ReplyT *reply, Done done)
    {
        QObject::connect(reply, &Reply::finished, reply, [reply, done = std::move(done)]() {
            reply->deleteLater();
            if (reply->error() != Reply::NoError) {
                const auto message = reply->errorString().isEmpty() ? errorName(reply->error()) : reply->errorString();
                err() << "Error: " << message << Qt::endl;
                QCoreApplication::exit(QueryFailed);
                return;
            }
            if (done(reply)) {
                out().flush();
                QCoreApplication::exit(Success);
            }
        });
    }
    Manager &m_manager;
    bool m_json = false;
    bool m_arrival = false;
    QStringList m_backends;
    std::optional<QDateTime> m_time;
    int m_maximumResults = 0;
    int m_pages = 1;
    QJsonArray m_jsonResults;
};

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"movari-query"_s);
    QCoreApplication::setApplicationVersion(u"0.1"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Asks public-transport services for places, departures, arrivals, journeys and coach layouts."_s);
    parser.addHelpOption();
    parser.addOptions({
        {u"list-backends"_s, u"List the configured backends and their coverage."_s},
        {u"json"_s, u"Print results in the data model's JSON form."_s},
        {u"backend"_s, u"Ask only this backend (may be given more than once)."_s, u"identifier"_s},
        {u"time"_s, u"Time to leave from, or with --arrival to arrive by (ISO 8601); now when not given."_s, u"time"_s},
        {u"arrival"_s, u"Journeys that arrive by the time given, rather than leave from it."_s},
        {u"pages"_s, u"Follow the next pages of journeys, departures or arrivals (default 1)."_s, u"count"_s, u"1"_s},
        {u"max"_s, u"Maximum number of results."_s, u"count"_s},
        {u"timeout"_s, u"Give up after this many seconds (default 30)."_s, u"seconds"_s, u"30"_s},
        {u"insecure"_s, u"Also ask backends reached without encryption."_s},
    });
    parser.addPositionalArgument(u"command"_s, u"location <place> | departures <stop> | arrivals <stop> | journey <from> <to> | layout <stop> <line>"_s);
    parser.addPositionalArgument(u"places"_s, u"A name, or a coordinate as \"latitude,longitude\"; for layout a stop and a line name."_s, u"[places...]"_s);
    parser.process(app);

    Manager manager;
    manager.setAllowInsecureBackends(parser.isSet(u"insecure"_s));

    if (parser.isSet(u"list-backends"_s)) {
        listBackends(manager, parser.values(u"backend"_s), parser.isSet(u"json"_s));
        return Success;
    }

    const auto args = parser.positionalArguments();
    const auto command = args.value(0);
    const auto usage = [&parser]() {
        err() << parser.helpText();
        return UsageError;
    };

    bool ok = false;
    const auto timeout = parser.value(u"timeout"_s).toInt(&ok);
    if (!ok || timeout <= 0) {
        err() << "Not a number of seconds: " << parser.value(u"timeout"_s) << Qt::endl;
        return UsageError;
    }

    Query query(manager, parser);
    if (!query.hasValidTime()) {
        err() << "Not a date and time: " << parser.value(u"time"_s) << Qt::endl;
        return UsageError;
    }
    if (!query.hasValidPages()) {
        err() << "Not a number of pages: " << parser.value(u"pages"_s) << Qt::endl;
        return UsageError;
    }
    if (command == "location"_L1 && args.size() == 2) {
        query.locations(args.at(1));
    } else if ((command == "departures"_L1 || command == "arrivals"_L1) && args.size() == 2) {
        query.stopovers(args.at(1), command == "arrivals"_L1);
    } else if (command == "journey"_L1 && args.size() == 3) {
        query.journeys(args.at(1), args.at(2));
    } else if (command == "layout"_L1 && args.size() == 3) {
        query.layout(args.at(1), args.at(2));
    } else {
        return usage();
    }

    QTimer::singleShot(std::chrono::seconds(timeout), &app, [timeout]() {
        err() << "Error: no answer within " << timeout << " s" << Qt::endl;
        QCoreApplication::exit(TimedOut);
    });

    return app.exec();
}
