/*
 * Runs a Motis backend through the manager against a test server, then checks both the replies and
 * the requests sent for them. answer() picks a fixture file by the module named in the request
 * body, and the tests read the same bodies back through target() and content(). The server has to
 * listen before the configuration is made, since that carries its URL, and the configuration has
 * to be added before the manager starts. One service object is shared by the test functions and
 * cleared before each, so request indexes start at 0.
 */
#include "endtoendservice.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "manager.h"
#include "path.h"
#include "replyptr.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testdata.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr auto backendId = "test_motis_e2e"_L1;
// Has to equal locationIdentifierType in configuration(), or identifier(idType) would find nothing
// in the results.
constexpr auto idType = "motis_e2e"_L1;

QByteArray configuration(const QUrl &endpoint)
{
    auto config = QJsonDocument::fromJson(
                      "{\"type\":{\"motis\":true},"
                      "\"options\":{\"locationIdentifierType\":\"motis_e2e\",\"supportedModes\":[\"FootPPR\",\"Bike\",\"Car\"]},"
                      "\"coverage\":{\"regularCoverage\":{\"region\":[\"DE\"],\"area\":{\"type\":\"Polygon\",\"coordinates\":"
                      "[[[8.0,49.8],[9.0,49.8],[9.0,50.3],[8.0,50.3],[8.0,49.8]]]}}},"
                      "\"timezone\":\"Europe/Berlin\",\"Sorvel\":{\"Name\":\"Test routing server\"}}")
                      .object();
    auto options = config.value("options"_L1).toObject();
    options.insert(u"endpoint"_s, endpoint.toString());
    // options is a copy, so without this the endpoint would not reach the result.
    config.insert(u"options"_s, options);
    return QJsonDocument(config).toJson();
}

// A body that is not a JSON object gives an empty object; target() is then an empty string and
// answer() falls through to 503.
QJsonObject envelope(const FixtureRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QString target(const FixtureRequest &request)
{
    return envelope(request).value("destination"_L1).toObject().value("target"_L1).toString();
}

QJsonObject content(const FixtureRequest &request)
{
    return envelope(request).value("content"_L1).toObject();
}

// answers like a routing server; the bike path module is down
FixtureResponse answer(const FixtureRequest &request)
{
    const auto module = target(request);
    if (module == "/guesser"_L1) {
        return FixtureResponse::json(readFile(u"motis/guesser-answer.json"_s));
    }
    if (module == "/railviz/get_station"_L1) {
        return FixtureResponse::json(readFile(u"motis/station-board-answer.json"_s));
    }
    if (module == "/intermodal"_L1) {
        return FixtureResponse::json(readFile(u"motis/routing-answer.json"_s));
    }
    if (module == "/ppr/route"_L1) {
        return FixtureResponse::json(readFile(u"motis/foot-routing-answer.json"_s));
    }
    // The profile counts as well: a bike request goes to the same module and has to fall through
    // to the 503 below.
    if (module == "/osrm/via"_L1 && content(request).value("profile"_L1).toString() == "car"_L1) {
        return FixtureResponse::json(readFile(u"motis/osrm-odd-answer.json"_s));
    }
    return FixtureResponse::error(503);
}

Location place(float latitude, float longitude)
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    return loc;
}
}

class MotisEndToEndTest : public QObject
{
    Q_OBJECT

private:
    EndToEndService m_service;

    // Keeps the order in which the server lists the requests, so one comparison checks their
    // number and order.
    QStringList targets()
    {
        QStringList result;
        for (const auto &request : m_service.server().requests()) {
            result.push_back(target(request));
        }
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, since QStandardPaths gives its test locations just for lookups made after
        // this call.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_service.listen(answer));
        m_service.addConfiguration(backendId, configuration(m_service.url(u"/api/"_s)));
        QVERIFY(m_service.startManager());
        const auto &backends = m_service.manager().backends();
        QVERIFY(std::any_of(backends.begin(), backends.end(), [](const auto &b) {
            return b.identifier() == backendId;
        }));
    }

    void cleanupTestCase()
    {
        m_service.stop();
    }

    void init()
    {
        // Qt Test calls this before each test function; the exact request lists and fixed indexes
        // in the tests depend on it.
        m_service.clear();
    }

    void placeSearch()
    {
        Location named;
        named.setName(u"München"_s);
        named.setCountry(u"DE"_s);
        LocationRequest request(named);
        request.setBackendIds({backendId});
        // Both runs have to give the same two guesses, while the server may see just one request.
        for (int run = 0; run < 2; ++run) {
            ReplyPtr<LocationReply> reply(m_service.manager().queryLocation(request));
            QVERIFY(finishesOnce(reply.get()));
            QCOMPARE(reply->error(), Reply::NoError);
            QCOMPARE(reply->result().size(), 2u);
            QCOMPARE(reply->result().front().identifier(idType), u"de-8000261"_s);
        }
        // the second answer came from the cache
        QCOMPARE(targets(), QStringList{u"/guesser"_s});
        const auto &sent = m_service.server().requests().front();
        QCOMPARE(sent.path, "/api/"_ba);
        QCOMPARE(content(sent).value("input"_L1).toString(), u"München"_s);
    }

    void boardWithPages()
    {
        Location stop;
        stop.setType(Location::Stop);
        stop.setName(u"Frankfurt (Main) Hbf"_s);
        stop.setIdentifier(idType, u"de-8000105"_s);
        stop.setCoordinate(50.107145f, 8.663789f);
        StopoverRequest request(stop);
        request.setDateTime(QDateTime::fromSecsSinceEpoch(1709279000, Qt::UTC));
        request.setBackendIds({backendId});
        ReplyPtr<StopoverReply> reply(m_service.manager().queryStopover(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        // departures only: the arrival-only events are not listed
        QCOMPARE(reply->result().size(), 2u);
        // The parser gives four stopovers for this board, the ICE first. Here it comes last, as
        // the S-Bahn leaves at 1709280180 and the ICE at 1709280300; the bus and the tram have no
        // scheduled departure.
        QCOMPARE(reply->result().back().route().line().name(), u"ICE 123"_s);
        QCOMPARE(reply->result().back().scheduledArrivalTime(), QDateTime::fromSecsSinceEpoch(1709280000, Qt::UTC));

        // Both pages are asked from the first reply, so neither depends on the other. The server
        // sends the same board whatever time is asked, so the paging shows in the requests
        // compared below.
        ReplyPtr<StopoverReply> later(m_service.manager().queryStopover(reply->nextRequest()));
        QVERIFY(finishesOnce(later.get()));
        ReplyPtr<StopoverReply> earlier(m_service.manager().queryStopover(reply->previousRequest()));
        QVERIFY(finishesOnce(earlier.get()));
        QCOMPARE(earlier->error(), Reply::NoError);

        QCOMPARE(m_service.server().requests().size(), 3u);
        QCOMPARE(content(m_service.server().requests()[0]).value("time"_L1).toInteger(), 1709279000);
        QCOMPARE(content(m_service.server().requests()[0]).value("direction"_L1).toString(), u"LATER"_s);
        // from the latest departure on, and back from the earliest
        QCOMPARE(content(m_service.server().requests()[1]).value("time"_L1).toInteger(), 1709280300);
        QCOMPARE(content(m_service.server().requests()[1]).value("direction"_L1).toString(), u"LATER"_s);
        QCOMPARE(content(m_service.server().requests()[2]).value("time"_L1).toInteger(), 1709280180);
        QCOMPARE(content(m_service.server().requests()[2]).value("direction"_L1).toString(), u"EARLIER"_s);
    }

    void journeyWithPaths()
    {
        QTemporaryDir logDir;
        qputenv("MOVARI_LOG_DIR", logDir.path().toUtf8());

        // between two bare coordinates: the server routes the walks itself, no pre-query
        JourneyRequest request(place(50.11f, 8.67f), place(49.999f, 8.27f));
        request.setDepartureTime(QDateTime::fromSecsSinceEpoch(1709279000, Qt::UTC));
        request.setIncludePaths(true);
        request.setBackendIds({backendId});
        ReplyPtr<JourneyReply> reply(m_service.manager().queryJourney(request));
        QVERIFY(finishesOnce(reply.get()));
        qunsetenv("MOVARI_LOG_DIR");
        // The 503 for the bike path does not fail the query: the journeys still arrive without an
        // error.
        QCOMPARE(reply->error(), Reply::NoError);

        // two journeys begin with the same walk: one foot request serves both; the failed bike
        // path ends the fetching, so the car path is never asked for
        QCOMPARE(targets(), (QStringList{u"/intermodal"_s, u"/ppr/route"_s, u"/osrm/via"_s}));
        QCOMPARE(content(m_service.server().requests()[2]).value("profile"_L1).toString(), u"bike"_s);
        const auto start = content(m_service.server().requests()[0]).value("start"_L1).toObject();
        QVERIFY(start.contains("position"_L1));

        // Counts the matches, because the checks inside the loop would also pass if no section
        // were a walk from START.
        int walksWithPath = 0;
        for (const auto &journey : reply->result()) {
            for (const auto &section : journey.sections()) {
                if (section.mode() == JourneySection::Walking && section.from().identifier(idType) == "START"_L1) {
                    QCOMPARE(section.path().sections().size(), 1u);
                    QCOMPARE(section.path().sections()[0].path().size(), 4);
                    ++walksWithPath;
                }
                // The bike path failed and the car path was not asked for, so neither section has
                // one.
                if (section.mode() == JourneySection::IndividualTransport) {
                    QVERIFY(section.path().isEmpty());
                }
            }
        }
        QCOMPARE(walksWithPath, 2);

        // the path answers are filed under the task's class
        bool taskDump = false;
        // Searches subfolders and compares the end of the name, so the folder layout and the
        // leading part of the name do not matter.
        for (QDirIterator it(logDir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            taskDump |= it.next().endsWith("-AbstractAsyncTask-4-http-reply.txt"_L1);
        }
        QVERIFY(taskDump);

        // the next page starts at the end of the server's interval
        ReplyPtr<JourneyReply> later(m_service.manager().queryJourney(reply->nextRequest()));
        QVERIFY(finishesOnce(later.get()));
        // Requests 0 to 2 belong to the first query, so 3 is the routing request of the next page.
        const auto interval = content(m_service.server().requests()[3]).value("start"_L1).toObject().value("interval"_L1).toObject();
        // The parser test reads this same value as the interval end of routing-answer.json. The
        // new page covers the 1800 seconds after it, up to 1709285400.
        QCOMPARE(interval.value("begin"_L1).toInteger(), 1709283600);
        QCOMPARE(interval.value("end"_L1).toInteger(), 1709283600 + 1800);
        QCOMPARE(content(m_service.server().requests()[3]).value("start"_L1).toObject().value("extend_interval_earlier"_L1).toBool(), false);
    }
};

QTEST_GUILESS_MAIN(MotisEndToEndTest)

#include "motisendtoendtest.moc"
