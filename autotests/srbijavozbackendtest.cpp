/*
 * Runs the backend through a real Manager against a local fixture server, and calls its static
 * text helpers directly. A network configuration pointing at the server is registered as a
 * resource once, so the server has to listen before that is built. Before each test the cache is
 * emptied, the recorded requests are cleared, both canned responses are reset and a new Manager is
 * made. A test may then replace a response, sends its query, waits for the reply and checks the
 * result along with the requests the server recorded.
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
#include "srbijavoz/srbijavozbackend.h"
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
constexpr auto backendId = "test_srbvoz"_L1;
constexpr auto stationListPath = "/ekarta/api/stanica"_L1;
constexpr auto trainSearchPath = "/ekarta/api/listavozova/ListaVozova_Web"_L1;

QByteArray configuration(const QUrl &endpoint)
{
    // The first literal ends with the quote that opens the endpoint string and the second starts
    // with the one that closes it. The URL goes in between without JSON escaping, so it must not
    // contain a quote or a backslash.
    return R"({"type":{"srbijavoz":true},"options":{"endpoint":")" + endpoint.toString().toUtf8()
        + R"("},"coverage":{"anyCoverage":{"region":["RS"]}},"timezone":"Europe/Belgrade","supportedLanguages":["en"]})";
}

// Carries an id and no name or coordinate. That is enough for a journey query, and a name found in
// the result cannot have come from the request.
Location station(const QString &id)
{
    Location loc;
    loc.setIdentifier(u"srbvozid"_s, id);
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
}

class SrbijavozBackendTest : public QObject
{
    Q_OBJECT

private:
    FixtureServer m_server;
    std::unique_ptr<RuntimeResource> m_resource;
    std::unique_ptr<Manager> m_manager;
    int m_listDownloads = 0;
    FixtureResponse m_listResponse;
    FixtureResponse m_trainResponse;

    int listRequests() const
    {
        return static_cast<int>(std::count_if(m_server.requests().begin(), m_server.requests().end(), [](const auto &r) {
            return r.path == QByteArrayView(stationListPath);
        }));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come first: init() deletes a directory below the cache location recursively, and
        // test mode is what makes that location a separate one instead of the user's own cache.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_server.listen());
        // The handler reads the response members when a request arrives, not when it is installed.
        // A test can therefore swap a response between two queries without touching the server.
        m_server.setHandler([this](const FixtureRequest &request) {
            if (request.path == QByteArrayView(stationListPath)) {
                return m_listResponse;
            }
            if (request.path == QByteArrayView(trainSearchPath)) {
                return m_trainResponse;
            }
            return FixtureResponse::error(404);
        });
        m_resource = std::make_unique<RuntimeResource>();
        // The file name carries the same id that the requests pass to setBackendIds().
        // Registration happens before init() creates the first Manager.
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
        // Results cached by an earlier test could answer a query without a request and upset the
        // request counts.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/backends"_L1).removeRecursively();
        m_server.clearRequests();
        m_listResponse = FixtureResponse::json(readFile(u"srbijavoz/stations.json"_s));
        m_trainResponse = FixtureResponse::json(readFile(u"srbijavoz/trains.json"_s));
        // a new Manager has new backends, with no station list loaded yet
        m_manager = std::make_unique<Manager>();
        m_manager->setAllowInsecureBackends(true);
    }

    void testNormalizeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        // A final e after c or j becomes a, so that Lipnice and Lipnica share one key.
        QTest::newRow("ce") << u"Lipnice"_s << u"lipnica"_s;
        QTest::newRow("ca unchanged") << u"Lipnica"_s << u"lipnica"_s;
        QTest::newRow("je") << u"Brezje"_s << u"brezja"_s;
        // A final i is dropped with nothing put in its place, so this key is not the one of
        // Subotica in the next row.
        QTest::newRow("ci") << u"Subotici"_s << u"subotic"_s;
        QTest::newRow("a") << u"Subotica"_s << u"subotica"_s;
        QTest::newRow("station word") << u"Beograd Centar station"_s << u"beogradcentar"_s;
        // The word is cut out wherever it occurs, not just between spaces: taking "halt" from
        // "whalter" leaves "w" and "er".
        QTest::newRow("inside words too") << u"Whalter"_s << u"wer"_s;
    }

    void testNormalizeName()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(SrbijavozBackend::normalizeName(name), key);
    }

    void testParseTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("previous");
        QTest::addColumn<QDateTime>("expected");
        const QTimeZone tz("Europe/Belgrade");
        const QDate day(2026, 3, 3);
        QTest::newRow("plain") << u"23:50"_s << QDateTime() << QDateTime(day, QTime(23, 50), tz);
        QTest::newRow("padded, seconds") << u" 07:05:30 "_s << QDateTime() << QDateTime(day, QTime(7, 5, 30), tz);
        // A time earlier than the previous one is taken as the next day: 00:05 after 23:58 on 3
        // March is 00:05 on 4 March.
        QTest::newRow("past midnight") << u"00:05"_s << QDateTime(day, QTime(23, 58), tz) << QDateTime(day.addDays(1), QTime(0, 5), tz);
        // An equal time does not count as earlier. Otherwise a train arriving and leaving in the
        // same minute would jump a day.
        QTest::newRow("same time stays") << u"23:58"_s << QDateTime(day, QTime(23, 58), tz) << QDateTime(day, QTime(23, 58), tz);
        QTest::newRow("unreadable") << u"--:--"_s << QDateTime() << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime(day, QTime(23, 58), tz) << QDateTime();
    }

    void testParseTime()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, previous);
        QFETCH(QDateTime, expected);
        const auto result = SrbijavozBackend::parseTime(text, QDate(2026, 3, 3), previous);
        QCOMPARE(result, expected);
        QCOMPARE(result.isValid(), expected.isValid());
    }

    void testLocationSearch()
    {
        auto reply = locationQuery(*m_manager, u"Beograd centar"_s);
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(reply->result().size(), 1u);
        const auto &loc = reply->result().front();
        QCOMPARE(loc.identifier(u"srbvozid"_s), u"16052"_s);
        // coordinates from the bundled list, read back from its swapped keys
        QVERIFY(loc.latitude() > 44.7f && loc.latitude() < 44.9f);
        QVERIFY(loc.longitude() > 20.3f && loc.longitude() < 20.6f);

        // loaded: the manual mapping and the operator's unknown station, the latter without coordinate
        auto mapped = locationQuery(*m_manager, u"Subotica predgrađe"_s);
        QVERIFY(finishesOnce(mapped.get()));
        QCOMPARE(mapped->result().size(), 1u);
        QCOMPARE(mapped->result().front().identifier(u"srbvozid"_s), u"23451"_s);
        QVERIFY(mapped->result().front().hasCoordinate());
        auto unknown = locationQuery(*m_manager, u"Nepoznata"_s);
        QVERIFY(finishesOnce(unknown.get()));
        QCOMPARE(unknown->result().size(), 1u);
        QVERIFY(!unknown->result().front().hasCoordinate());
        // Three queries, one download: the first loads the list and the other two are answered
        // from it.
        QCOMPARE(listRequests(), 1);
    }

    void testWaitersDuringLoad()
    {
        // Holds the answer back long enough for the three queries and the reset below to happen
        // while the load is still running.
        m_listResponse.delay = std::chrono::milliseconds(300);
        auto first = locationQuery(*m_manager, u"Zemun"_s);
        auto second = locationQuery(*m_manager, u"Novi Sad"_s);
        auto third = locationQuery(*m_manager, u"Zemun"_s);
        // Connected before the wait for the second reply, because the third one can finish during
        // that same wait and its signal would be missed afterwards.
        QSignalSpy thirdFinished(third.get(), &Reply::finished);
        // the reply that started the load goes away; the others still get their answer
        first.reset();
        QVERIFY(finishesOnce(second.get()));
        QCOMPARE(second->error(), Reply::NoError);
        QCOMPARE(second->result().size(), 1u);
        // No wait of its own: when the second reply is done, the same load has finished the third
        // as well.
        QCOMPARE(thirdFinished.size(), 1);
        QCOMPARE(third->result().size(), 1u);
        QCOMPARE(listRequests(), 1);
    }

    void testFailedLoad()
    {
        m_listResponse = FixtureResponse::error(500);
        auto first = locationQuery(*m_manager, u"Zemun"_s);
        auto second = locationQuery(*m_manager, u"Novi Sad"_s);
        QSignalSpy secondFinished(second.get(), &Reply::finished);
        QVERIFY(finishesOnce(first.get()));
        QCOMPARE(first->error(), Reply::NetworkError);
        // Both replies waiting for the load fail with it; neither is left unfinished and neither
        // starts a download of its own.
        QCOMPARE(secondFinished.size(), 1);
        QCOMPARE(second->error(), Reply::NetworkError);

        // the next query loads again
        m_listResponse = FixtureResponse::json(readFile(u"srbijavoz/stations.json"_s));
        auto retry = locationQuery(*m_manager, u"Zemun"_s);
        QVERIFY(finishesOnce(retry.get()));
        QCOMPARE(retry->error(), Reply::NoError);
        QCOMPARE(retry->result().size(), 1u);
        // One request shared by the two failed queries and one for the retry, so a failed load is
        // not remembered as an empty list.
        QCOMPARE(listRequests(), 2);
    }

    void testJourney()
    {
        JourneyRequest request(station(u"16052"_s), station(u"16517"_s));
        // 00:30 in Belgrade: the date asked for is the next day there
        request.setDepartureTime(QDateTime(QDate(2026, 3, 2), QTime(23, 30), QTimeZone::utc()));
        request.setBackendIds({backendId});
        ReplyPtr<JourneyReply> reply(m_manager->queryJourney(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);

        // Picked by path, since the station list request is recorded in the same place.
        const auto sent = std::find_if(m_server.requests().begin(), m_server.requests().end(), [](const auto &r) {
            return r.path == QByteArrayView(trainSearchPath);
        });
        QVERIFY(sent != m_server.requests().end());
        // Compared as a whole, so the order of the parameters counts too. The date is the 3rd
        // although the request was made with 23:30 UTC on the 2nd.
        QCOMPARE(sent->query, "stanicaod=16052&stanicado=16517&datum=03-03-2026&brojputnika=1&razred=2"_ba);

        // 741 runs past midnight; 743 leaves before the time asked for; 745 has no readable time
        QCOMPARE(reply->result().size(), 1u);
        const auto section = reply->result().front().sections().front();
        const QTimeZone tz("Europe/Belgrade");
        QCOMPARE(section.route().line().name(), u"741"_s);
        QCOMPARE(section.scheduledDepartureTime(), QDateTime(QDate(2026, 3, 3), QTime(23, 50), tz));
        QCOMPARE(section.scheduledArrivalTime(), QDateTime(QDate(2026, 3, 4), QTime(0, 40), tz));
        // The request named its start by id alone, so this name was filled in on the way.
        QCOMPARE(section.from().name(), u"Belgrade Center"_s);
        QCOMPARE(section.to().identifier(u"srbvozid"_s), u"16517"_s);
        // a blank English note is no note
        QVERIFY(section.notes().isEmpty());
        // the last stop's id is not in the operator's list
        QVERIFY(section.route().destination().isEmpty());

        const auto &stops = section.intermediateStops();
        QCOMPARE(stops.size(), 2u);
        QCOMPARE(stops[0].stopPoint().identifier(u"srbvozid"_s), u"99999"_s);
        QCOMPARE(stops[0].scheduledArrivalTime(), QDateTime(QDate(2026, 3, 3), QTime(23, 58), tz));
        QCOMPARE(stops[1].stopPoint().identifier(u"srbvozid"_s), u"23451"_s);
        // The day changes once along the run: 23:50 and 23:58 are on 3 March, then 00:05 is
        // earlier than 23:58 and moves to 4 March. 00:06 and the arrival at 00:40 follow in order
        // and stay there.
        QCOMPARE(stops[1].scheduledArrivalTime(), QDateTime(QDate(2026, 3, 4), QTime(0, 5), tz));
        QCOMPARE(stops[1].scheduledDepartureTime(), QDateTime(QDate(2026, 3, 4), QTime(0, 6), tz));

        const auto attributions = reply->attributions();
        QVERIFY(std::any_of(attributions.begin(), attributions.end(), [](const auto &a) { return a.license() == "ODbL"_L1; }));
        QVERIFY(hasOpenStreetMapCredit(attributions));
    }

    void testJourneyErrors_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<Reply::Error>("error");
        QTest::newRow("not json") << "<html>busy</html>"_ba << 200 << Reply::OtherError;
        // Valid JSON is not enough: an object where the list of trains belongs is an error like
        // unreadable text, both with status 200. An empty list, in the last row, is a normal
        // answer without journeys.
        QTest::newRow("object") << "{\"error\":1}"_ba << 200 << Reply::OtherError;
        QTest::newRow("http error") << QByteArray() << 503 << Reply::NetworkError;
        QTest::newRow("no trains") << "[]"_ba << 200 << Reply::NoError;
    }

    void testJourneyErrors()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(Reply::Error, error);
        m_trainResponse = status == 200 ? FixtureResponse::json(body) : FixtureResponse::error(status);
        JourneyRequest request(station(u"16052"_s), station(u"16517"_s));
        request.setDepartureTime(QDateTime(QDate(2026, 3, 3), QTime(8, 0), QTimeZone("Europe/Belgrade")));
        request.setBackendIds({backendId});
        ReplyPtr<JourneyReply> reply(m_manager->queryJourney(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), error);
        QVERIFY(reply->result().empty());
    }

    void testJourneyWithoutIdentifier()
    {
        auto backend = std::make_unique<SrbijavozBackend>();
        Location somewhere;
        somewhere.setName(u"Zemun"_s);
        JourneyRequest request(station(u"16052"_s), somewhere);
        QVERIFY(backend->needsLocationQuery(somewhere, AbstractBackend::JourneyQuery));
        // Both pointers are null, so the backend has to turn the request down before it uses
        // either. The location has a name but no id, which is also why a location query is needed
        // first.
        QVERIFY(!backend->queryJourney(request, nullptr, nullptr));
    }
};

QTEST_GUILESS_MAIN(SrbijavozBackendTest)

#include "srbijavozbackendtest.moc"
