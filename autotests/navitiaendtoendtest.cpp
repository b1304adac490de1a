/*
 * Runs place, departure, arrival and journey queries through a real Manager and checks both the
 * replies and the HTTP requests behind them. The manager sends its requests through a forwarding
 * access manager to a local service, where one function picks a fixture by path; the URLs asked
 * for and the requests received are both recorded. All tests share one service, one manager and
 * one log directory, and the records are emptied before each test, so counts and indexes refer to
 * one test alone. The last test reads the files that the earlier ones left in the log directory,
 * so it has to run after them.
 */
#include "endtoendservice.h"
#include "forwardingnetworkaccessmanager.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "manager.h"
#include "replyptr.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testdata.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

#include <memory>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr auto backendId = "test_navitia_e2e"_L1;
// Has to arrive in the Authorization header of the requests and must not turn up in a dump file.
constexpr auto apiKey = "6f1e2d3c-4b5a-4000-8000-5ec2e7000002"_L1;

QByteArray configuration()
{
    auto config = QJsonDocument::fromJson(
                      "{\"type\":{\"navitia\":true},"
                      "\"options\":{\"endpoint\":\"api.navitia.test\",\"coverage\":\"test\"},"
                      "\"coverage\":{\"regularCoverage\":{\"region\":[\"FR-IDF\"],\"area\":{\"type\":\"Polygon\",\"coordinates\":"
                      "[[[2.2,48.8],[2.5,48.8],[2.5,48.9],[2.2,48.9],[2.2,48.8]]]}}},"
                      "\"timezone\":\"Europe/Paris\",\"Sorvel\":{\"Name\":\"Test Navitia\"}}")
                      .object();
    // value() returns a copy, so the changed options have to be inserted into the configuration
    // again; without that second insert the key would be lost.
    auto options = config.value("options"_L1).toObject();
    options.insert(u"authorization"_s, apiKey);
    config.insert(u"options"_s, options);
    return QJsonDocument(config).toJson();
}

// Chooses the fixture from path and query alone. Nothing is remembered between requests, so the
// three journey requests of journeyPages all get the same answer.
FixtureResponse answer(const FixtureRequest &request)
{
    const QUrlQuery query(QString::fromUtf8(request.query));
    if (request.path == "/v1/coverage/test/places") {
        if (query.queryItemValue(u"q"_s, QUrl::FullyDecoded) == "Nowhere"_L1) {
            return FixtureResponse::error(404, readFile(u"navitia/error-404.json"_s));
        }
        return FixtureResponse::json(readFile(u"navitia/places.json"_s));
    }
    // The coordinate is part of the path, so only the start and the end are compared and its exact
    // formatting does not matter here.
    if (request.path.startsWith("/v1/coverage/test/coord/") && request.path.endsWith("/departures")) {
        return FixtureResponse::json(readFile(u"navitia/departures.json"_s));
    }
    if (request.path.startsWith("/v1/coverage/test/coord/") && request.path.endsWith("/arrivals")) {
        return FixtureResponse::json(readFile(u"navitia/arrivals.json"_s));
    }
    if (request.path == "/v1/coverage/test/journeys") {
        return FixtureResponse::json(readFile(u"navitia/journeys.json"_s));
    }
    // A path that matches none of the above gets an error status, so a wrongly built URL makes the
    // test fail instead of looking like an empty result.
    return FixtureResponse::error(400);
}

Location place(float latitude, float longitude)
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// Decodes fully so that expectations can be plain text: a value sent as Gare%20de%20Lyon compares
// equal to "Gare de Lyon". A key that occurs several times gives its first value, an absent one an
// empty string.
QString queryValue(const FixtureRequest &request, const QString &key)
{
    return QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(key, QUrl::FullyDecoded);
}
}

class NavitiaEndToEndTest : public QObject
{
    Q_OBJECT

private:
    EndToEndService m_service;
    std::unique_ptr<ForwardingNetworkAccessManager> m_nam;
    QTemporaryDir m_logDir;

private Q_SLOTS:
    void initTestCase()
    {
        // Moves the standard paths to test locations, which keeps the user's own settings and
        // caches out of the test. It has to come before the manager looks such a path up.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_service.listen(answer));
        m_service.addConfiguration(backendId, configuration());
        QVERIFY(m_service.startManager());
        // the backend builds https URLs on its configured host
        m_nam = std::make_unique<ForwardingNetworkAccessManager>(m_service.url(QString()));
        // The manager gets a bare pointer and m_nam remains the owner, so the object has to live
        // until the last request is done.
        m_service.manager().setNetworkAccessManager(m_nam.get());
        // Set before the first query, so that the dumps of the tests below land where noKeyInDumps
        // looks for them.
        qputenv("MOVARI_LOG_DIR", m_logDir.path().toUtf8());
    }

    void cleanupTestCase()
    {
        qunsetenv("MOVARI_LOG_DIR");
        m_service.stop();
    }

    void init()
    {
        m_service.clear();
        m_nam->clearRequestedUrls();
    }

    void placeSearch()
    {
        Location named;
        named.setName(u"Gare de Lyon"_s);
        LocationRequest request(named);
        request.setBackendIds({backendId});
        ReplyPtr<LocationReply> reply(m_service.manager().queryLocation(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QVERIFY(!reply->result().empty());
        QVERIFY(std::any_of(reply->attributions().begin(), reply->attributions().end(), [](const Attribution &attr) {
            return attr.name() == "RATP"_L1 && attr.url() == QUrl(u"https://data.ratp.fr"_s);
        }));

        // The recorded URL is the one the backend built, with the configured host, although the
        // request itself was answered by the local service.
        QCOMPARE(m_nam->requestedUrls().size(), 1u);
        QCOMPARE(m_nam->requestedUrls().front().scheme(), u"https"_s);
        QCOMPARE(m_nam->requestedUrls().front().host(), u"api.navitia.test"_s);
        const auto &sent = m_service.server().requests().front();
        // The header holds the bare key, with no scheme word in front of it.
        QCOMPARE(sent.header("Authorization"), QByteArray(apiKey.data(), apiKey.size()));
        QCOMPARE(queryValue(sent, u"q"_s), u"Gare de Lyon"_s);
    }

    // The place name makes the service answer 404 with a JSON body. Both have to get through: the
    // status as the error code, the message in the body as the error string.
    void notFound()
    {
        Location named;
        named.setName(u"Nowhere"_s);
        LocationRequest request(named);
        request.setBackendIds({backendId});
        ReplyPtr<LocationReply> reply(m_service.manager().queryLocation(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NotFoundError);
        QCOMPARE(reply->errorString(), u"Invalid id : stop_area:UNKNOWN"_s);
    }

    void boards()
    {
        StopoverRequest request(place(48.84517f, 2.37312f));
        request.setDateTime(QDateTime(QDate(2024, 3, 1), QTime(8, 25), QTimeZone("Europe/Paris")));
        request.setBackendIds({backendId});
        ReplyPtr<StopoverReply> departures(m_service.manager().queryStopover(request));
        QVERIFY(finishesOnce(departures.get()));
        QCOMPARE(departures->error(), Reply::NoError);
        QCOMPARE(departures->result().size(), 2u);

        // The request is reused with only its mode changed; place, time and backend stay the same,
        // so the mode alone must switch the path from departures to arrivals.
        request.setMode(StopoverRequest::QueryArrival);
        ReplyPtr<StopoverReply> arrivals(m_service.manager().queryStopover(request));
        QVERIFY(finishesOnce(arrivals.get()));
        QCOMPARE(arrivals->error(), Reply::NoError);
        QCOMPARE(arrivals->result().size(), 1u);
        QCOMPARE(arrivals->result().front().route().line().name(), u"RER A"_s);

        QCOMPARE(m_service.server().requests().size(), 2u);
        QVERIFY(m_service.server().requests()[0].path.endsWith("/departures"));
        QVERIFY(m_service.server().requests()[1].path.endsWith("/arrivals"));
        // The time goes out as Paris wall-clock time without an offset: 8:25 becomes T082500, not
        // the 7:25 of UTC.
        QCOMPARE(queryValue(m_service.server().requests()[1], u"from_datetime"_s), u"20240301T082500"_s);
    }

    void journeyPages()
    {
        JourneyRequest request(place(48.84512f, 2.37351f), place(48.85826f, 2.34798f));
        request.setDepartureTime(QDateTime(QDate(2024, 3, 1), QTime(8, 20), QTimeZone("Europe/Paris")));
        request.setBackendIds({backendId});
        ReplyPtr<JourneyReply> reply(m_service.manager().queryJourney(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QVERIFY(!reply->result().empty());

        // Both further requests are made from the first reply, not from each other, so request 1
        // holds its next link and request 2 its previous link.
        ReplyPtr<JourneyReply> later(m_service.manager().queryJourney(reply->nextRequest()));
        QVERIFY(finishesOnce(later.get()));
        QCOMPARE(later->error(), Reply::NoError);
        ReplyPtr<JourneyReply> earlier(m_service.manager().queryJourney(reply->previousRequest()));
        QVERIFY(finishesOnce(earlier.get()));
        QCOMPARE(earlier->error(), Reply::NoError);

        // the pages follow the answer's links, on https
        QCOMPARE(m_service.server().requests().size(), 3u);
        QCOMPARE(queryValue(m_service.server().requests()[0], u"datetime"_s), u"20240301T082000"_s);
        QCOMPARE(queryValue(m_service.server().requests()[0], u"first_section_mode[]"_s), u"walking"_s);
        QCOMPARE(queryValue(m_service.server().requests()[1], u"datetime"_s), u"20240301T083100"_s);
        QCOMPARE(queryValue(m_service.server().requests()[2], u"datetime"_s), u"20240301T084000"_s);
        QCOMPARE(queryValue(m_service.server().requests()[2], u"datetime_represents"_s), u"arrival"_s);
        // The parser hands out the previous link of this fixture with the scheme http, so https
        // here shows that the scheme is changed before the request is sent.
        QCOMPARE(m_nam->requestedUrls()[2].scheme(), u"https"_s);
        for (const auto &sent : m_service.server().requests()) {
            QCOMPARE(sent.header("Authorization"), QByteArray(apiKey.data(), apiKey.size()));
        }
    }

    // Qt Test runs the slots in the order of their declaration, so this one has to stay last: it
    // sends no query itself and only reads what the earlier tests dumped.
    void noKeyInDumps()
    {
        int dumps = 0;
        for (QDirIterator it(m_logDir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile f(it.next());
            QVERIFY(f.open(QFile::ReadOnly));
            QVERIFY2(!f.readAll().contains(QByteArray(apiKey.data(), apiKey.size())), qPrintable(f.fileName()));
            ++dumps;
        }
        // Without a lower bound the loop would also pass on an empty directory, for instance when
        // dumping is off or writes elsewhere.
        QVERIFY(dumps >= 10);
    }
};

// Sets up a QCoreApplication, which gives the event loop that network replies need but no GUI.
QTEST_GUILESS_MAIN(NavitiaEndToEndTest)

#include "navitiaendtoendtest.moc"
