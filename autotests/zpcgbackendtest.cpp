/*
 * Runs location and journey queries through a Manager against a local fixture server that plays
 * the operator's service. The server's handler picks an answer by the request's r item and reads
 * the response members when a request arrives, so a test changes the operator's behaviour by
 * assigning them before it queries. init gives each test the default answers, an empty cache and a
 * new Manager, while the server and the registered configuration stay for the whole run. The
 * recorded requests then show how often the backend asked.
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
#include "openstreetmapcredit.h"
#include "replyptr.h"
#include "runtimeresource.h"
#include "stopover.h"
#include "testdata.h"
#include "zpcg/zpcgbackend.h"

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
// Names the configuration in the resource and selects it in the requests; the two have to agree
// for the backend to answer.
constexpr auto backendId = "test_zpcg"_L1;

// The endpoint is put between the quotes as it is, so it must not contain characters that JSON
// would need escaped.
QByteArray configuration(const QUrl &endpoint)
{
    return R"({"type":{"zpcg":true},"options":{"endpoint":")" + endpoint.toString().toUtf8()
        + R"("},"coverage":{"anyCoverage":{"region":["ME"]}},"timezone":"Europe/Podgorica","supportedLanguages":["en"]})";
}

// Has a name and an identifier but no coordinate, so a coordinate on a result's stop was added by
// the backend.
Location station(const QString &name)
{
    Location loc;
    loc.setName(name);
    loc.setIdentifier(u"zpcgname"_s, name);
    return loc;
}

ReplyPtr<LocationReply> locationQuery(Manager &manager, const QString &name)
{
    Location place;
    place.setName(name);
    LocationRequest request(place);
    request.setBackendIds({backendId});
    return ReplyPtr<LocationReply>(manager.queryLocation(request));
}

// A time in March 2026 in the configuration's time zone: podgorica(4, 1, 5) is 01:05 on the 4th.
QDateTime podgorica(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), QTimeZone("Europe/Podgorica"));
}
}

class ZPCGBackendTest : public QObject
{
    Q_OBJECT

private:
    FixtureServer m_server;
    std::unique_ptr<RuntimeResource> m_resource;
    std::unique_ptr<Manager> m_manager;
    FixtureResponse m_listResponse;
    FixtureResponse m_searchResponse;
    bool m_failDetails102 = false;

    // Counts only what came in since init cleared the list, so the numbers belong to the running
    // test.
    int requestCount(QLatin1StringView operation) const
    {
        return static_cast<int>(std::count_if(m_server.requests().begin(), m_server.requests().end(), [operation](const auto &r) {
            return QUrlQuery(QString::fromLatin1(r.query)).queryItemValue(u"r"_s) == operation;
        }));
    }

    ReplyPtr<JourneyReply> journeyQuery(const QDateTime &time)
    {
        JourneyRequest request(station(u"Podgorica"_s), station(u"Bar"_s));
        request.setDepartureTime(time);
        request.setBackendIds({backendId});
        return ReplyPtr<JourneyReply>(m_manager->queryJourney(request));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the cache path is used: init deletes a directory below it, which
        // without test mode would be in the user's own cache.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_server.listen());
        m_server.setHandler([this](const FixtureRequest &request) {
            const QUrlQuery query(QString::fromLatin1(request.query));
            const auto operation = query.queryItemValue(u"r"_s);
            if (operation == "api/stations"_L1) {
                return m_listResponse;
            }
            if (operation == "api/search"_L1) {
                return m_searchResponse;
            }
            // The timetable item picks the fixture: 102 reads zpcg/details-102.json, unless the
            // flag turns it into an error. Other runs keep their details then.
            if (operation == "api/details"_L1) {
                const auto id = query.queryItemValue(u"timetable"_s);
                if (id == "102"_L1 && m_failDetails102) {
                    return FixtureResponse::error(500);
                }
                return FixtureResponse::json(readFile(u"zpcg/details-%1.json"_s.arg(id)));
            }
            return FixtureResponse::error(404);
        });
        m_resource = std::make_unique<RuntimeResource>();
        // The server listens already, since its URL becomes the endpoint, and the resource is
        // registered before init makes the first Manager, so that the network can be found.
        m_resource->addData(u"/org.halvo.movari/networks/%1.json"_s.arg(backendId), configuration(m_server.url(u"/"_s)));
        QVERIFY2(m_resource->registerResource(), qPrintable(m_resource->errorString()));
    }

    void cleanupTestCase()
    {
        m_manager.reset();
        m_resource.reset();
    }

    void init()
    {
        // A station list kept on disk by an earlier test could spare a request and upset the
        // request counts.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/backends"_L1).removeRecursively();
        m_server.clearRequests();
        m_listResponse = FixtureResponse::json(readFile(u"zpcg/stations.json"_s));
        m_searchResponse = FixtureResponse::json(readFile(u"zpcg/search.json"_s));
        m_failDetails102 = false;
        m_manager = std::make_unique<Manager>();
        m_manager->setAllowInsecureBackends(true);
    }

    void testParseTime()
    {
        const QDate day(2026, 3, 3);
        QCOMPARE(ZPCGBackend::parseTime(u"22:10"_s, day, {}), podgorica(3, 22, 10));
        // The last argument is the time before this one. 01:05 on the 3rd would lie before 22:10,
        // so the day goes up by one, to the 4th.
        QCOMPARE(ZPCGBackend::parseTime(u"01:05"_s, day, podgorica(3, 22, 10)), podgorica(4, 1, 5));
        QVERIFY(!ZPCGBackend::parseTime(u"xx"_s, day, {}).isValid());
        QVERIFY(!ZPCGBackend::parseTime(QString(), day, {}).isValid());
    }

    void testLocationSearch()
    {
        // Holds the list back, so that both queries are made while it is on its way. They have to
        // share that one answer, as the request count of 1 at the end confirms.
        m_listResponse.delay = std::chrono::milliseconds(200);
        auto first = locationQuery(*m_manager, u"Sutomore"_s);
        auto all = locationQuery(*m_manager, u"r"_s);
        QSignalSpy allFinished(all.get(), &Reply::finished);
        QVERIFY(finishesOnce(first.get()));
        QCOMPARE(first->error(), Reply::NoError);
        QCOMPARE(first->result().size(), 1u);
        const auto &loc = first->result().front();
        QCOMPARE(loc.identifier(u"zpcgname"_s), u"Sutomore"_s);
        QVERIFY(loc.latitude() > 42.0f && loc.latitude() < 42.3f);
        // a part of a name finds every station the operator named that contains it
        QCOMPARE(allFinished.size(), 1);
        QCOMPARE(all->result().size(), 4u); // Podgorica, Bar, Sutomore, Virpazar
        for (const auto &l : all->result()) {
            QVERIFY(l.hasIdentifier(u"zpcgname"_s));
        }
        QCOMPARE(requestCount("api/stations"_L1), 1);
    }

    void testFailedStationList()
    {
        m_listResponse = FixtureResponse::error(503);
        auto first = locationQuery(*m_manager, u"Bar"_s);
        // A journey needs the station list too, so the one failed request ends both waiting
        // queries with the same error.
        auto journey = journeyQuery(podgorica(3, 21, 0));
        QSignalSpy journeyFinished(journey.get(), &Reply::finished);
        QVERIFY(finishesOnce(first.get()));
        QCOMPARE(first->error(), Reply::NetworkError);
        QCOMPARE(journeyFinished.size(), 1);
        QCOMPARE(journey->error(), Reply::NetworkError);

        // The failure isn't remembered: the next query asks again. That makes 2 list requests, one
        // shared by the first two queries and one for the retry.
        m_listResponse = FixtureResponse::json(readFile(u"zpcg/stations.json"_s));
        auto retry = locationQuery(*m_manager, u"Bar"_s);
        QVERIFY(finishesOnce(retry.get()));
        QCOMPARE(retry->error(), Reply::NoError);
        QCOMPARE(requestCount("api/stations"_L1), 2);
    }

    void testJourney()
    {
        auto reply = journeyQuery(podgorica(3, 21, 0));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);

        // 6105 leaves before the time asked for, 6107 and 6109 have no usable times, 6111 no origin
        QCOMPARE(requestCount("api/details"_L1), 2);
        QCOMPARE(reply->result().size(), 2u);
        // Found by its line's name, so the test doesn't depend on the order of the results.
        const auto fast = std::find_if(reply->result().begin(), reply->result().end(), [](const auto &j) {
            return j.sections().front().route().line().name() == "6101"_L1;
        });
        QVERIFY(fast != reply->result().end());
        const auto section = fast->sections().front();
        QCOMPARE(section.route().line().mode(), Line::LongDistanceTrain);
        // the details' times replace the search's, past midnight on the next day
        QCOMPARE(section.scheduledDepartureTime(), podgorica(3, 22, 12));
        QCOMPARE(section.scheduledArrivalTime(), podgorica(4, 1, 7));
        QCOMPARE(section.intermediateStops().size(), 2u);
        QCOMPARE(section.intermediateStops()[0].scheduledArrivalTime(), podgorica(3, 23, 58));
        QCOMPARE(section.intermediateStops()[1].scheduledArrivalTime(), podgorica(4, 0, 20));
        // a name the bundled list lacks still makes a location
        QCOMPARE(section.intermediateStops()[1].stopPoint().identifier(u"zpcgname"_s), u"Nepoznato Stajalište"_s);
        QVERIFY(!section.intermediateStops()[1].stopPoint().hasCoordinate());
        QVERIFY(section.from().hasCoordinate());

        // Relies on there being exactly two results, as checked above: the second if fast is the
        // first, otherwise the first.
        const auto other = fast == reply->result().begin() ? reply->result().begin() + 1 : reply->result().begin();
        const auto otherSection = other->sections().front();
        // a type that only differs in case is no long-distance train
        QCOMPARE(otherSection.route().line().mode(), Line::Train);
        // details spelling the origin otherwise: the search's times stay, no intermediate stops
        QCOMPARE(otherSection.scheduledDepartureTime(), podgorica(3, 22, 40));
        QCOMPARE(otherSection.scheduledArrivalTime(), podgorica(3, 23, 40));
        QVERIFY(otherSection.intermediateStops().empty());

        QVERIFY(hasOpenStreetMapCredit(reply->attributions()));
    }

    void testFailedDetails()
    {
        m_failDetails102 = true;
        auto reply = journeyQuery(podgorica(3, 21, 0));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        // Failed details drop only their own run: of the two journeys one remains, and no error is
        // reported.
        QCOMPARE(reply->result().size(), 1u);

        // only the failing run left: the error is reported
        m_searchResponse = FixtureResponse::json(R"([{"f":"Podgorica","t":"Bar","s":[{"i":"102","n":"6103","t":"fast","d":"22:40","a":"23:40"}]}])");
        // Asks for a time one minute later, so this isn't the first request over again.
        auto failing = journeyQuery(podgorica(3, 21, 1));
        QVERIFY(finishesOnce(failing.get()));
        QCOMPARE(failing->error(), Reply::NetworkError);
    }

    void testSearchAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Reply::Error>("error");
        QTest::newRow("not json") << "<html/>"_ba << Reply::OtherError;
        // Valid JSON, but not the array that is expected, so it is as much an error as the row
        // above.
        QTest::newRow("object") << "{}"_ba << Reply::OtherError;
        QTest::newRow("empty") << "[]"_ba << Reply::NoError;
        // 06:00 lies before the 21:00 asked for, so the run is dropped without a request for its
        // details. Finding nothing is no error.
        QTest::newRow("every run too early") << R"([{"f":"Podgorica","t":"Bar","s":[{"i":"103","n":"1","t":"local","d":"06:00","a":"07:00"}]}])"_ba
                                             << Reply::NoError;
    }

    void testSearchAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(Reply::Error, error);
        m_searchResponse = FixtureResponse::json(body);
        auto reply = journeyQuery(podgorica(3, 21, 0));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), error);
        QVERIFY(reply->result().empty());
        QCOMPARE(requestCount("api/details"_L1), 0);
    }

    void testNotServedWithoutEndpoint()
    {
        // Made without a configuration, so it has no endpoint. The query has to return false
        // before it uses the null pointers passed to it.
        ZPCGBackend backend;
        JourneyRequest request(station(u"Podgorica"_s), station(u"Bar"_s));
        QVERIFY(!backend.queryJourney(request, nullptr, nullptr));
        QVERIFY(backend.needsLocationQuery(Location(), AbstractBackend::JourneyQuery));
    }
};

QTEST_GUILESS_MAIN(ZPCGBackendTest)

#include "zpcgbackendtest.moc"
