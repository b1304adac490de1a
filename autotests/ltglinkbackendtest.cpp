/*
 * Drives the "ltglink" backend type through Manager against a local HTTP server that serves
 * recorded answers. The configuration is added as a runtime resource before a Manager exists, so
 * the backend is loaded like any other network. A query then passes from Manager to the server's
 * handler, which picks an answer by path, and the tests check both the reply and the requests the
 * server recorded. The three response members are shared between tests and handler: init() sets
 * them to good answers, and a test replaces one before it sends its query.
 */
#include "endtoendservice.h"
#include "fixtureserver.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "manager.h"
#include "replyptr.h"
#include "runtimeresource.h"
#include "stopover.h"
#include "testdata.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

#include <memory>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::Literals::StringLiterals;

namespace {
constexpr auto backendId = "test_ltglink"_L1;

// Both endpoint options get the same URL, so one server receives the station list and the journey
// requests and tells them apart by path. The URL is spliced into the JSON without escaping and
// must not contain quotes or backslashes.
QByteArray configuration(const QUrl &endpoint)
{
    const auto url = endpoint.toString().toUtf8();
    return R"({"type":{"ltglink":true},"options":{"endpoint":")" + url + R"(","stationListEndpoint":")" + url
        + R"("},"coverage":{"anyCoverage":{"region":["LT"]}},"timezone":"Europe/Vilnius","supportedLanguages":["lt","en"]})";
}

// Carries an identifier and no name or coordinate, so a name that shows up in a result must come
// from the station list or from the answer.
Location station(const QString &id)
{
    Location loc;
    loc.setIdentifier(u"ltglinkint"_s, id);
    return loc;
}

// Lithuania is on winter time at this date, two hours ahead of UTC: vilnius(7, 30) is 05:30 UTC.
QDateTime vilnius(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 3), QTime(hour, minute), QTimeZone("Europe/Vilnius"));
}
}

class LTGLinkBackendTest : public QObject
{
    Q_OBJECT

private:
    FixtureServer m_server;
    std::unique_ptr<RuntimeResource> m_resource;
    std::unique_ptr<Manager> m_manager;
    // The handler reads these members when a request arrives, so an assignment takes effect from
    // the next request on, even within one test.
    FixtureResponse m_listResponse;
    FixtureResponse m_searchResponse;
    FixtureResponse m_routeResponse;

    // Compares the path alone; the query string is a separate field of the request. A prefix can
    // therefore cover several journeys at once, as "journeys/j-" does.
    std::vector<FixtureRequest> requestsTo(QByteArrayView pathPrefix) const
    {
        std::vector<FixtureRequest> result;
        std::copy_if(m_server.requests().begin(), m_server.requests().end(), std::back_inserter(result), [pathPrefix](const auto &r) {
            return r.path.startsWith(pathPrefix);
        });
        return result;
    }

    ReplyPtr<JourneyReply> journeyQuery()
    {
        JourneyRequest request(station(u"17"_s), station(u"18"_s));
        // 07:30 in Vilnius, given in UTC
        request.setDepartureTime(vilnius(7, 30).toUTC());
        request.setBackendIds({backendId});
        return ReplyPtr<JourneyReply>(m_manager->queryJourney(request));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_server.listen());
        m_server.setHandler([this](const FixtureRequest &request) {
            if (request.path == "/api/turnit/search") {
                return m_listResponse;
            }
            if (request.path == "/api/v2021/en-gb/journeys/search") {
                return m_searchResponse;
            }
            if (request.path == "/api/v2021/en-gb/journeys/j-two-legs/route") {
                return m_routeResponse;
            }
            // This journey has a route of one leg without stops on the way, whatever a test puts
            // into the response members.
            if (request.path == "/api/v2021/en-gb/journeys/j-direct/route") {
                return FixtureResponse::json("{\"Legs\":[{\"IntermediateStops\":[]}]}");
            }
            return FixtureResponse::error(404);
        });
        m_resource = std::make_unique<RuntimeResource>();
        m_resource->addData(u"/org.halvo.movari/networks/%1.json"_s.arg(backendId), configuration(m_server.url()));
        QVERIFY2(m_resource->registerResource(), qPrintable(m_resource->errorString()));
    }

    void cleanupTestCase()
    {
        m_manager.reset();
        m_resource.reset();
    }

    void init()
    {
        // A result left on disk by an earlier test could answer a query without any request and
        // upset the request counts. The cache is emptied before the new Manager is created.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/backends"_L1).removeRecursively();
        m_server.clearRequests();
        m_listResponse = FixtureResponse::json(readFile(u"ltglink/stations.json"_s));
        m_searchResponse = FixtureResponse::json(readFile(u"ltglink/search.json"_s));
        m_routeResponse = FixtureResponse::json(readFile(u"ltglink/route-two-legs.json"_s));
        m_manager = std::make_unique<Manager>();
        // The fixture server speaks plain HTTP, and the Manager does not ask such a backend
        // without this permission.
        m_manager->setAllowInsecureBackends(true);
    }

    // The search text "kaun" has to find "Kaunas", so the match ignores case and accepts part of a
    // name. One station list request is all the search may cost.
    void testLocationSearch()
    {
        Location place;
        place.setName(u"kaun"_s);
        LocationRequest request(place);
        request.setBackendIds({backendId});
        ReplyPtr<LocationReply> reply(m_manager->queryLocation(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(reply->result().size(), 1u);
        const auto &loc = reply->result().front();
        // the first entry of an id wins
        QCOMPARE(loc.name(), u"Kaunas"_s);
        QCOMPARE(loc.identifier(u"ltglinkint"_s), u"16"_s);
        QCOMPARE(loc.latitude(), 54.8856f);

        const auto lists = requestsTo("/api/turnit/search");
        QCOMPARE(lists.size(), 1u);
        const auto locale = QUrlQuery(QString::fromLatin1(lists.front().query)).queryItemValue(u"locale"_s);
        // Which of the two configured languages is sent depends on the locale of the machine
        // running the test, so both are accepted.
        QVERIFY(locale == "en"_L1 || locale == "lt"_L1);
    }

    // A failed station list fails the journey query but must not be remembered: the second query
    // on the same Manager fetches the list again, which makes two requests.
    void testFailedStationList()
    {
        m_listResponse = FixtureResponse::error(502);
        auto reply = journeyQuery();
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NetworkError);
        m_listResponse = FixtureResponse::json(readFile(u"ltglink/stations.json"_s));
        auto retry = journeyQuery();
        QVERIFY(finishesOnce(retry.get()));
        QCOMPARE(retry->error(), Reply::NoError);
        QCOMPARE(requestsTo("/api/turnit/search").size(), 2u);
    }

    void testJourney()
    {
        auto reply = journeyQuery();
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);

        const auto searches = requestsTo("/api/v2021/en-gb/journeys/search");
        QCOMPARE(searches.size(), 1u);
        QCOMPARE(searches.front().query,
                 "departureDate=2026-03-03&currencyId=CURRENCY.EUR&Passengers=BONUS_SCHEME_GROUP.ADULT%2C1&OriginStopId=17&DestinationStopId=18"_ba);
        // the journey leaving before the time asked for gets no route request
        QCOMPARE(requestsTo("/api/v2021/en-gb/journeys/j-").size(), 2u);

        QCOMPARE(reply->result().size(), 2u);
        // The journeys are told apart by their number of sections, so the test does not depend on
        // the order of the result.
        const auto twoLegs = std::find_if(reply->result().begin(), reply->result().end(), [](const auto &j) {
            return j.sections().size() == 2;
        });
        QVERIFY(twoLegs != reply->result().end());
        const auto &first = twoLegs->sections()[0];
        // the wall-clock time in the stop's zone, whatever offset the answer gives
        QCOMPARE(first.scheduledDepartureTime(), vilnius(8, 0));
        QCOMPARE(first.expectedDepartureTime(), vilnius(8, 5));
        QCOMPARE(first.expectedArrivalTime(), vilnius(9, 12));
        QCOMPARE(first.from().name(), u"Vilnius"_s);
        QCOMPARE(first.notes(), QStringList{u"Vilnius - Kaunas"_s});
        QCOMPARE(first.route().line().mode(), Line::Train);
        // route leg i goes with search leg i
        QCOMPARE(first.intermediateStops().size(), 1u);
        const auto &stop = first.intermediateStops().front();
        QCOMPARE(stop.stopPoint().name(), u"Lentvaris"_s);
        QCOMPARE(stop.stopPoint().country(), u"LT"_s);
        QCOMPARE(stop.scheduledArrivalTime(), vilnius(8, 20));
        const auto &second = twoLegs->sections()[1];
        QVERIFY(!second.hasExpectedDepartureTime());
        QCOMPARE(second.intermediateStops().size(), 2u);
        QCOMPARE(second.to().identifier(u"ltglinkint"_s), u"18"_s);

        // an id missing from the station list: the id and the answer's name
        const auto direct = twoLegs == reply->result().begin() ? reply->result().begin() + 1 : reply->result().begin();
        QCOMPARE(direct->sections().front().to().identifier(u"ltglinkint"_s), u"99"_s);
        QCOMPARE(direct->sections().front().to().name(), u"Somewhere"_s);
    }

    // Route details are an extra: when their request fails, both journeys are still delivered
    // without an error. The direct one has no intermediate stops anyway, so the check can run over
    // all sections.
    void testFailedRoute()
    {
        m_routeResponse = FixtureResponse::error(400);
        auto reply = journeyQuery();
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(reply->result().size(), 2u);
        for (const auto &journey : reply->result()) {
            for (const auto &section : journey.sections()) {
                QVERIFY(section.intermediateStops().empty());
            }
        }
    }

    // An answer that is not a JSON object is an error. An object without "Journeys", or with an
    // empty list, is a valid answer that found nothing.
    void testSearchAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Reply::Error>("error");
        QTest::newRow("not json") << "<html/>"_ba << Reply::OtherError;
        QTest::newRow("array") << "[]"_ba << Reply::OtherError;
        QTest::newRow("no journeys") << "{}"_ba << Reply::NoError;
        QTest::newRow("empty journeys") << "{\"Journeys\":[]}"_ba << Reply::NoError;
    }

    void testSearchAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(Reply::Error, error);
        m_searchResponse = FixtureResponse::json(body);
        auto reply = journeyQuery();
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), error);
        QVERIFY(reply->result().empty());
    }
};

QTEST_GUILESS_MAIN(LTGLinkBackendTest)

#include "ltglinkbackendtest.moc"
