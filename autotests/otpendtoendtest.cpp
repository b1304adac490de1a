/*
 * Runs location, departure and journey queries through a real Manager against a local HTTP server
 * that serves fixture answers for a GraphQL and a REST backend. Two network configurations are
 * written into a runtime resource and point at that server, under /graphql/ and /rest/, so the
 * path prefix of a request decides which answer function handles it. Each test picks a backend by
 * id, waits for the reply and checks the parsed result or error, often also what the server
 * recorded. Server, resource and manager are shared and set up in that order; cache and recorded
 * requests are emptied before each test.
 */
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
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testdata.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr auto graphQLBackendId = "test_otp2"_L1;
constexpr auto restBackendId = "test_otprest"_L1;

// Starts from a fixed JSON skeleton and adds what differs between the backends: type, endpoint and
// API version. An empty version leaves the apiVersion key out altogether instead of writing an
// empty string, as for the REST backend.
QByteArray configuration(const QByteArray &type, const QUrl &endpoint, const QByteArray &apiVersion)
{
    auto config = QJsonDocument::fromJson(
                      "{\"coverage\":{\"regularCoverage\":{\"region\":[\"FI\"],\"area\":{\"type\":\"Polygon\",\"coordinates\":"
                      "[[[24.5,60.0],[25.3,60.0],[25.3,60.4],[24.5,60.4],[24.5,60.0]]]}}},"
                      "\"timezone\":\"Europe/Helsinki\",\"supportedLanguages\":[\"fi\"],\"Sorvel\":{\"Name\":\"Test service\"}}")
                      .object();
    // The type is an object with a single key set to true, for example {"otpGraphQl": true}: the
    // key's name selects the backend, not a string value.
    config.insert(u"type"_s, QJsonObject{{QString::fromLatin1(type), true}});
    QJsonObject options{{u"endpoint"_s, endpoint.toString()}};
    if (!apiVersion.isEmpty()) {
        options.insert(u"apiVersion"_s, QString::fromLatin1(apiVersion));
    }
    config.insert(u"options"_s, options);
    return QJsonDocument(config).toJson();
}

QJsonObject graphQLBody(const FixtureRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// answers like a GraphQL service, by the operation the document names
FixtureResponse graphQLAnswer(const FixtureRequest &request)
{
    const auto body = graphQLBody(request);
    const auto query = body.value("query"_L1).toString();
    const auto variables = body.value("variables"_L1).toObject();
    // The operation has to stand at the very start of the text, so this relies on documents being
    // sent without their leading comment lines. None of the operation names is a prefix of
    // another, so the order of the checks is free.
    if (query.startsWith("query stationByName"_L1)) {
        // The hook for graphQLErrors(): a search for this name gets a JSON error body together
        // with status 500, so the client has to read the body although the HTTP request failed.
        if (variables.value("name"_L1).toString() == "broken"_L1) {
            auto response = FixtureResponse::json(readFile(u"graphql/errors-two.json"_s));
            response.statusCode = 500;
            return response;
        }
        return FixtureResponse::json(readFile(u"otp/stationByName.json"_s));
    }
    if (query.startsWith("query stationByCoordinate"_L1)) {
        return FixtureResponse::json(readFile(u"otp/stationByCoordinate.json"_s));
    }
    if (query.startsWith("query departure"_L1)) {
        return FixtureResponse::json(readFile(u"otp/departure.json"_s));
    }
    if (query.startsWith("query journey"_L1)) {
        return FixtureResponse::json(readFile(u"otp/plan.json"_s));
    }
    // An operation that is not known here turns into a failed reply, so a renamed query shows up
    // as an error and not as a wrong answer.
    return FixtureResponse::error(400);
}

FixtureResponse restAnswer(const FixtureRequest &request)
{
    // Matched by suffix, because the paths start with the endpoint's own prefix and the one for
    // stop times has the stop identifier in the middle.
    if (request.path.endsWith("/geocode")) {
        return FixtureResponse::json(readFile(u"otp/rest-geocode.json"_s));
    }
    if (request.path.endsWith("/stoptimes")) {
        return FixtureResponse::json(readFile(u"otp/rest-stoptimes.json"_s));
    }
    if (request.path.endsWith("/plan")) {
        return FixtureResponse::json(readFile(u"otp/rest-plan.json"_s));
    }
    return FixtureResponse::error(404);
}

Location place(float latitude, float longitude)
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// Helsinki is two hours ahead of UTC on this date, so 10:05 here is 08:05 UTC.
QDateTime helsinkiTime(int hour, int minute)
{
    return QDateTime(QDate(2024, 3, 1), QTime(hour, minute), QTimeZone("Europe/Helsinki"));
}

bool waitFinished(Reply *reply)
{
    // The spy only sees signals emitted from here on, so a reply that had already finished would
    // run into the timeout. The short wait after the first signal gives a second one the chance to
    // arrive, and then the size check fails.
    QSignalSpy finished(reply, &Reply::finished);
    if (!finished.wait(5000)) {
        return false;
    }
    QTest::qWait(10);
    return finished.size() == 1;
}
}

class OtpEndToEndTest : public QObject
{
    Q_OBJECT

private:
    FixtureServer m_server;
    std::unique_ptr<RuntimeResource> m_resource;
    std::unique_ptr<Manager> m_manager;

    // Copies the matching requests in the order the server recorded them;
    // graphQLJourneyWithPaging() needs that order to tell its pages apart.
    std::vector<FixtureRequest> requestsTo(const QByteArray &prefix) const
    {
        std::vector<FixtureRequest> result;
        for (const auto &request : m_server.requests()) {
            if (request.path.startsWith(prefix)) {
                result.push_back(request);
            }
        }
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before anything touches the cache: it moves the standard paths to a test
        // location, and init() deletes a directory below the cache path.
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(u"en_GB"_s));
        QVERIFY(m_server.listen());
        m_server.setHandler([](const FixtureRequest &request) {
            return request.path.startsWith("/graphql/") ? graphQLAnswer(request) : restAnswer(request);
        });

        // The server is already listening at this point, as its URL goes into the configurations.
        // The resource in turn is registered before the manager is created, and the count below
        // proves that both configurations were picked up.
        m_resource = std::make_unique<RuntimeResource>();
        m_resource->addData(u"/org.halvo.movari/networks/%1.json"_s.arg(graphQLBackendId),
                            configuration("otpGraphQl", m_server.url(u"/graphql/"_s), "otp2"));
        m_resource->addData(u"/org.halvo.movari/networks/%1.json"_s.arg(restBackendId), configuration("otpRest", m_server.url(u"/rest/"_s), {}));
        QVERIFY2(m_resource->registerResource(), qPrintable(m_resource->errorString()));

        m_manager = std::make_unique<Manager>();
        m_manager->setAllowInsecureBackends(true);
        QCOMPARE(std::count_if(m_manager->backends().begin(), m_manager->backends().end(),
                               [](const auto &b) {
                                   return b.identifier() == graphQLBackendId || b.identifier() == restBackendId;
                               }),
                 2);
    }

    void cleanupTestCase()
    {
        // Taken down in reverse order of creation, so the resource outlives the manager that was
        // set up from it.
        m_manager.reset();
        m_resource.reset();
    }

    void init()
    {
        // Without this a location answer cached by an earlier test or run could be used again, and
        // the checks for exactly one request would fail.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari"_L1).removeRecursively();
        m_server.clearRequests();
    }

    void locationSearch_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("results");
        QTest::newRow("GraphQL") << QString(graphQLBackendId) << 5;
        QTest::newRow("REST") << QString(restBackendId) << 3;
    }

    void locationSearch()
    {
        QFETCH(QString, backend);
        QFETCH(int, results);
        Location loc;
        loc.setName(u"Domsheide"_s);
        LocationRequest request(loc);
        request.setTypes(Location::Stop);
        request.setBackendIds({backend});
        ReplyPtr<LocationReply> reply(m_manager->queryLocation(request));
        QVERIFY(waitFinished(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(int(reply->result().size()), results);
        // One request means that the answer came over the network, and that no second lookup was
        // needed to get it.
        QCOMPARE(m_server.requests().size(), 1u);
    }

    void departures_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("results");
        QTest::newRow("GraphQL") << QString(graphQLBackendId) << 3;
        QTest::newRow("REST") << QString(restBackendId) << 3;
    }

    void departures()
    {
        QFETCH(QString, backend);
        QFETCH(int, results);
        auto stop = place(60.1716f, 24.9412f);
        stop.setName(u"Rautatientori"_s);
        // The identifier is stored under the REST backend's id only. The GraphQL row therefore has
        // the coordinate to go by, while the REST row puts 1:4711 into the request path.
        stop.setIdentifier(QString(restBackendId), u"1:4711"_s);
        StopoverRequest request(stop);
        request.setDateTime(helsinkiTime(10, 0));
        request.setBackendIds({backend});
        ReplyPtr<StopoverReply> reply(m_manager->queryStopover(request));
        QVERIFY(waitFinished(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(int(reply->result().size()), results);
        QCOMPARE(m_server.requests().size(), 1u);
        if (backend == restBackendId) {
            const auto &sent = m_server.requests().front();
            QCOMPARE(sent.path, QByteArray("/rest/index/stops/1:4711/stoptimes"));
            // The REST service gets the time as seconds since the epoch: 10:00 in Helsinki is
            // 08:00 UTC, so the value is 1709280000.
            QCOMPARE(QUrlQuery(QString::fromLatin1(sent.query)).queryItemValue(u"startTime"_s), QString::number(helsinkiTime(10, 0).toSecsSinceEpoch()));
        }
    }

    void graphQLJourneyWithPaging()
    {
        JourneyRequest request(place(60.17f, 24.938f), place(60.16f, 24.92f));
        request.setDepartureTime(helsinkiTime(10, 5));
        request.setBackendIds({graphQLBackendId});
        // Each call covers one warning and has to precede the query that causes it; the test also
        // fails if the warning never comes. Every page gets the same fixture answer, hence one
        // call per query.
        QTest::ignoreMessage(QtWarningMsg, "Unhandled OTP mode: \"SUBWAY\"");
        ReplyPtr<JourneyReply> reply(m_manager->queryJourney(request));
        QVERIFY(waitFinished(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QVERIFY(!reply->result().empty());

        QTest::ignoreMessage(QtWarningMsg, "Unhandled OTP mode: \"SUBWAY\"");
        ReplyPtr<JourneyReply> later(m_manager->queryJourney(reply->nextRequest()));
        QVERIFY(waitFinished(later.get()));
        QCOMPARE(later->error(), Reply::NoError);
        QTest::ignoreMessage(QtWarningMsg, "Unhandled OTP mode: \"SUBWAY\"");
        ReplyPtr<JourneyReply> earlier(m_manager->queryJourney(reply->previousRequest()));
        QVERIFY(waitFinished(earlier.get()));
        QCOMPARE(earlier->error(), Reply::NoError);

        // the pages ask for the times the service named, in its zone
        const auto sent = requestsTo("/graphql/");
        QCOMPARE(sent.size(), 3u);
        QStringList times;
        for (const auto &r : sent) {
            times.push_back(graphQLBody(r).value("variables"_L1).toObject().value("time"_L1).toString());
        }
        // The first time is the one asked for. The fixture names 09:00 UTC for the next page and
        // 07:00 UTC for the previous one, which are 11:00 and 09:00 in Helsinki. Both pages start
        // from the first reply, so the last entry is not relative to the second.
        QCOMPARE(times, (QStringList{u"10:05:00"_s, u"11:00:00"_s, u"09:00:00"_s}));
    }

    void restJourney()
    {
        JourneyRequest request(place(60.17f, 24.938f), place(60.16f, 24.92f));
        request.setDepartureTime(helsinkiTime(10, 5));
        request.setBackendIds({restBackendId});
        ReplyPtr<JourneyReply> reply(m_manager->queryJourney(request));
        QVERIFY(waitFinished(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(reply->result().size(), 1u);
        const auto sent = requestsTo("/rest/plan");
        QCOMPARE(sent.size(), 1u);
        const QUrlQuery query(QString::fromLatin1(sent.front().query));
        QCOMPARE(query.queryItemValue(u"time"_s), u"10:05:00"_s);
        // Latitude comes first. The coordinates are floats, and 60.17f widened to double is about
        // 60.169998, so this also pins that they are written in short form.
        QCOMPARE(query.queryItemValue(u"fromPlace"_s), u"60.17,24.938"_s);
    }

    void graphQLErrors()
    {
        Location loc;
        loc.setName(u"broken"_s);
        LocationRequest request(loc);
        request.setTypes(Location::Stop);
        request.setBackendIds({graphQLBackendId});
        ReplyPtr<LocationReply> reply(m_manager->queryLocation(request));
        QVERIFY(waitFinished(reply.get()));
        QCOMPARE(reply->error(), Reply::NetworkError);
        // The text comes from the error list in the body, one line per error, and not from the
        // HTTP status.
        QCOMPARE(reply->errorString(), u"Variable 'lat' has an invalid value (line: 1, column: 21)\nSomething went wrong (line: 0, column: 0)"_s);
    }

    // last: it leaves a slow answer behind for the journey path
    void replyDeletedMidFlight()
    {
        auto slow = FixtureResponse::json(readFile(u"otp/plan.json"_s));
        // Has to stay below the 400 ms waited at the end, or the test would be over before the
        // late answer arrives.
        slow.delay = std::chrono::milliseconds(200);
        m_server.setResponse("/graphql/index/graphql", slow);
        JourneyRequest request(place(60.17f, 24.938f), place(60.16f, 24.92f));
        request.setBackendIds({graphQLBackendId});
        ReplyPtr<JourneyReply> reply(m_manager->queryJourney(request));
        // Waits until the server has the request, so that the reply is deleted while the answer is
        // outstanding and not before anything was sent.
        QTRY_COMPARE(m_server.requests().size(), 1u);
        reply.reset();
        // the answer arrives after the reply is gone: nothing may touch it
        QTest::qWait(400);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(OtpEndToEndTest)

#include "otpendtoendtest.moc"
