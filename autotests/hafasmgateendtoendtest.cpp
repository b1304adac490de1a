/*
 * Runs location, stopover and journey queries through a real manager against a local fixture
 * service speaking the HAFAS mgate JSON format, then checks the parsed results as well as the
 * requests that were sent. The service hands each request to answer(), which verifies the checksum
 * before choosing a canned reply by method and parameters. Two configurations point at the same
 * endpoint and differ only in their salt, so one is accepted and the other rejected. The service
 * and manager are set up once and shared by the tests, and the request counts rely on the log
 * being cleared before each test.
 */
#include "endtoendservice.h"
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

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr auto backendId = "test_mgate"_L1;
constexpr auto badSaltBackendId = "test_mgate_badsalt"_L1;
// the salt the fixture service checks against, and a wrong one
constexpr auto serviceSalt = "0a1b2c3d4e5f60718293a4b5c6d7e8f9"_L1;
// Differs from serviceSalt only in the last hex digit, so both decode to 16 bytes and only the
// final byte fed into the digest changes.
constexpr auto wrongSalt = "0a1b2c3d4e5f60718293a4b5c6d7e8f0"_L1;
// Sent by serviceError() as the stop identifier and matched in answer() against extId, so both
// sides have to use this constant.
constexpr auto unknownStop = "9999999"_L1;

// MD5 over the body followed by the decoded salt bytes, not the salt's hex text, returned as 32
// lower-case hex digits. The body must be the exact bytes sent: parsing and writing the JSON again
// could change spacing or key order and with it the digest.
QByteArray checksum(const QByteArray &body, QLatin1StringView salt)
{
    return QCryptographicHash::hash(body + QByteArray::fromHex(QByteArray(salt.data(), salt.size())), QCryptographicHash::Md5).toHex();
}

// Builds a backend configuration from a fixed template plus the two values that vary, the endpoint
// being known only at run time. Bitmasks 4 and 8 map to LocalTrain and RapidTransit, the modes the
// journey and departure tests expect. The coverage polygon lists longitude before latitude, the
// reverse of station(), and 52.525/13.369 lies inside it.
QByteArray configuration(const QUrl &endpoint, QLatin1StringView salt)
{
    auto config = QJsonDocument::fromJson(
                      "{\"type\":{\"hafasMgate\":true},"
                      "\"options\":{\"auth\":{\"type\":\"AID\",\"aid\":\"e2e-aid\"},\"client\":{\"type\":\"AND\",\"id\":\"TESTCLIENT\"},\"ver\":\"1.45\","
                      "\"products\":[{\"bitmasks\":[4],\"mode\":\"LocalTrain\"},{\"bitmasks\":[8],\"mode\":\"RapidTransit\"}],"
                      "\"standardLocationIdentifierType\":\"ibnr\",\"standardLocationIdentifierCountries\":[80]},"
                      "\"coverage\":{\"regularCoverage\":{\"region\":[\"DE\"],\"area\":{\"type\":\"Polygon\",\"coordinates\":"
                      "[[[13.0,52.3],[13.8,52.3],[13.8,52.7],[13.0,52.7],[13.0,52.3]]]}}},"
                      "\"timezone\":\"Europe/Berlin\",\"supportedLanguages\":[\"de\"],"
                      "\"Sorvel\":{\"Name\":\"Test service\"}}")
                      .object();
    // toObject() yields a copy, so the changed options have to be inserted into config again below
    // or the endpoint and salt would be lost.
    auto options = config.value("options"_L1).toObject();
    options.insert(u"endpoint"_s, endpoint.toString());
    options.insert(u"checksumSalt"_s, QString(salt));
    config.insert(u"options"_s, options);
    return QJsonDocument(config).toJson();
}

// The identifier type has to match standardLocationIdentifierType in configuration().
Location station(const QString &name, const QString &ibnr, float latitude, float longitude)
{
    Location loc;
    loc.setName(name);
    loc.setType(Location::Stop);
    loc.setIdentifier(u"ibnr"_s, ibnr);
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// The explicit zone keeps expected times independent of the machine's own. On this date Berlin is
// at UTC+1, so berlinTime(8, 45) is 07:45 UTC.
QDateTime berlinTime(int hour, int minute)
{
    return QDateTime(QDate(2024, 3, 1), QTime(hour, minute), QTimeZone("Europe/Berlin"));
}

// Looks at the first entry of svcReqL only. A malformed body or an empty list gives an empty
// object instead of failing, and answer() then finds no method and returns error 400.
QJsonObject serviceRequest(const FixtureRequest &request)
{
    return QJsonDocument::fromJson(request.body).object().value("svcReqL"_L1).toArray().at(0).toObject();
}

// answers like a service that checks its request signature
FixtureResponse answer(const FixtureRequest &request)
{
    const QUrlQuery query(QString::fromLatin1(request.query));
    // Computed over the body as received, before any parsing, so a wrong signature is rejected
    // whatever the method.
    if (query.queryItemValue(u"checksum"_s).toLatin1() != checksum(request.body, serviceSalt)) {
        return FixtureResponse::json("{\"ver\":\"1.45\",\"err\":\"AUTH\",\"errTxt\":\"Invalid checksum\",\"svcResL\":[]}");
    }
    const auto svcReq = serviceRequest(request);
    const auto meth = svcReq.value("meth"_L1).toString();
    const auto req = svcReq.value("req"_L1).toObject();
    // The search term isn't looked at: both location methods get the same answer.
    if (meth == "LocMatch"_L1 || meth == "LocGeoPos"_L1) {
        return FixtureResponse::json(readFile(u"hafasmgate/locmatch-answer.json"_s));
    }
    if (meth == "StationBoard"_L1) {
        if (req.value("stbLoc"_L1).toObject().value("extId"_L1).toString() == unknownStop) {
            // Here the outer err is OK and the failure sits in the service result, unlike the
            // checksum failure above, which is reported at the top level with no results. The
            // tests thereby cover both places an error can appear.
            return FixtureResponse::json(
                "{\"ver\":\"1.45\",\"err\":\"OK\",\"svcResL\":[{\"meth\":\"StationBoard\",\"err\":\"LOCATION\",\"errTxt\":\"Unknown stop\"}]}");
        }
        return FixtureResponse::json(readFile(u"hafasmgate/stationboard-answer.json"_s));
    }
    if (meth == "TripSearch"_L1) {
        // A missing context reads as an empty string and gets the first page. So does an unlisted
        // one: 3|OF|test-later-2 would be answered with the first page again.
        const auto ctxScr = req.value("ctxScr"_L1).toString();
        if (ctxScr == "3|OF|test-later"_L1) {
            return FixtureResponse::json(readFile(u"hafasmgate/tripsearch-later-answer.json"_s));
        }
        if (ctxScr == "3|OB|test-earlier"_L1) {
            return FixtureResponse::json(readFile(u"hafasmgate/tripsearch-earlier-answer.json"_s));
        }
        return FixtureResponse::json(readFile(u"hafasmgate/tripsearch-answer.json"_s));
    }
    return FixtureResponse::error(400);
}

}

class HafasMgateEndToEndTest : public QObject
{
    Q_OBJECT

private:
    EndToEndService m_service;

    // The 8:45 departure lies between the canned journeys at 8:00 and 9:00, so the first page
    // starts at 9:00 and the earlier page at 8:00.
    JourneyRequest journeyRequest(const QString &backend = backendId) const
    {
        JourneyRequest request(station(u"Marktplatz"_s, u"8000001"_s, 52.5f, 13.4f), station(u"Hauptbahnhof"_s, u"8000105"_s, 52.525f, 13.369f));
        request.setDepartureTime(berlinTime(8, 45));
        request.setBackendIds({backend});
        return request;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before anything looks up standard paths, so that the test doesn't touch the
        // user's real configuration and cache.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_service.listen(answer));
        const auto endpoint = m_service.url(u"/bin/mgate.exe"_s);
        m_service.addConfiguration(backendId, configuration(endpoint, serviceSalt));
        m_service.addConfiguration(badSaltBackendId, configuration(endpoint, wrongSalt));
        QVERIFY(m_service.startManager());
        // Confirms that the configuration was actually loaded. A failure in initTestCase() keeps
        // Qt Test from running the test functions, which would otherwise fail with less telling
        // errors.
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
        m_service.clear();
    }

    void locationSearch()
    {
        Location place;
        place.setName(u"Hauptbahnhof"_s);
        LocationRequest request(place);
        request.setBackendIds({backendId});
        ReplyPtr<LocationReply> reply(m_service.manager().queryLocation(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(reply->result().size(), 2u);
        QCOMPARE(reply->result().front().name(), u"Hauptbahnhof"_s);
        QCOMPARE(reply->result().front().identifier(u"ibnr"_s), u"8000105"_s);

        // One request also shows that the first query wasn't answered from a cache left by an
        // earlier run.
        QCOMPARE(m_service.server().requests().size(), 1u);
        const auto &sent = m_service.server().requests().front();
        QCOMPARE(sent.method, "POST"_ba);
        QCOMPARE(sent.path, "/bin/mgate.exe"_ba);
        QVERIFY(sent.header("Content-Type").startsWith("application/json"));
        // The place has a name but no coordinate, hence LocMatch rather than LocGeoPos.
        QCOMPARE(serviceRequest(sent).value("meth"_L1).toString(), u"LocMatch"_s);

        // the second time from the cache
        ReplyPtr<LocationReply> again(m_service.manager().queryLocation(request));
        QVERIFY(finishesOnce(again.get()));
        QCOMPARE(again->result().size(), 2u);
        QCOMPARE(m_service.server().requests().size(), 1u);
    }

    void departureBoard()
    {
        StopoverRequest request(station(u"Hauptbahnhof"_s, u"8000105"_s, 52.525f, 13.369f));
        request.setDateTime(berlinTime(10, 5));
        request.setBackendIds({backendId});
        ReplyPtr<StopoverReply> reply(m_service.manager().queryStopover(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(reply->result().size(), 1u);
        const auto &departure = reply->result().front();
        QCOMPARE(departure.route().line().mode(), Line::RapidTransit);
        QCOMPARE(departure.scheduledDepartureTime(), berlinTime(10, 15));
        QCOMPARE(departure.route().direction(), u"Flughafen"_s);

        // earlier departures: the hour before, asked natively
        ReplyPtr<StopoverReply> previous(m_service.manager().queryStopover(reply->previousRequest()));
        // Only the request is examined from here on, as the fixture returns the same board
        // whatever time is asked for.
        QVERIFY(finishesOnce(previous.get()));
        QCOMPARE(m_service.server().requests().size(), 2u);
        const auto req = serviceRequest(m_service.server().requests().back()).value("req"_L1).toObject();
        // 10:05 minus 60 minutes is 09:05, sent as hours, minutes and seconds. Comparing through
        // toString() also pins the JSON type: a numeric dur would read as an empty string and
        // fail.
        QCOMPARE(req.value("time"_L1).toString(), u"090500"_s);
        QCOMPARE(req.value("dur"_L1).toString(), u"60"_s);
    }

    void journeySearchWithPaging()
    {
        ReplyPtr<JourneyReply> reply(m_service.manager().queryJourney(journeyRequest()));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(reply->result().size(), 1u);
        QCOMPARE(reply->result().front().scheduledDepartureTime(), berlinTime(9, 0));
        QCOMPARE(reply->result().front().sections().front().route().line().mode(), Line::LocalTrain);

        ReplyPtr<JourneyReply> later(m_service.manager().queryJourney(reply->nextRequest()));
        QVERIFY(finishesOnce(later.get()));
        QCOMPARE(later->error(), Reply::NoError);
        QCOMPARE(later->result().size(), 1u);
        QCOMPARE(later->result().front().scheduledDepartureTime(), berlinTime(10, 0));

        // Starts from the first reply again, not from later, so both pages are neighbours of the
        // 9:00 journey.
        ReplyPtr<JourneyReply> earlier(m_service.manager().queryJourney(reply->previousRequest()));
        QVERIFY(finishesOnce(earlier.get()));
        QCOMPARE(earlier->error(), Reply::NoError);
        QCOMPARE(earlier->result().size(), 1u);
        QCOMPARE(earlier->result().front().scheduledDepartureTime(), berlinTime(8, 0));

        // the pages went out with the contexts of the first answer
        QCOMPARE(m_service.server().requests().size(), 3u);
        QStringList contexts;
        for (const auto &request : m_service.server().requests()) {
            contexts.push_back(serviceRequest(request).value("req"_L1).toObject().value("ctxScr"_L1).toString());
        }
        // In the order of the queries: the initial search carries no context, then come later and
        // earlier.
        QCOMPARE(contexts, (QStringList{QString(), u"3|OF|test-later"_s, u"3|OB|test-earlier"_s}));

        // and go on from their own answers
        bool found = false;
        for (const auto &context : later->nextRequest().contexts()) {
            found |= context.backendContext.toString() == "3|OF|test-later-2"_L1;
        }
        QVERIFY(found);
    }

    void wrongChecksumSalt()
    {
        ReplyPtr<JourneyReply> reply(m_service.manager().queryJourney(journeyRequest(badSaltBackendId)));
        QVERIFY(finishesOnce(reply.get()));
        // The AUTH code maps to the generic error, while its errTxt is passed through as the error
        // string.
        QCOMPARE(reply->error(), Reply::OtherError);
        QCOMPARE(reply->errorString(), u"Invalid checksum"_s);
        QVERIFY(reply->result().empty());

        QCOMPARE(m_service.server().requests().size(), 1u);
        const auto &sent = m_service.server().requests().front();
        const QUrlQuery query(QString::fromLatin1(sent.query));
        QCOMPARE(query.queryItems().size(), 1);
        const auto sentChecksum = query.queryItemValue(u"checksum"_s).toLatin1();
        // Recomputing from the recorded body proves that the configured salt was used, and the
        // next check that the two salts really give different digests.
        QCOMPARE(sentChecksum, checksum(sent.body, wrongSalt));
        QVERIFY(sentChecksum != checksum(sent.body, serviceSalt));
    }

    void serviceError()
    {
        StopoverRequest request(station(u"Nirgendwo"_s, unknownStop, 52.5f, 13.4f));
        request.setBackendIds({backendId});
        ReplyPtr<StopoverReply> reply(m_service.manager().queryStopover(request));
        QVERIFY(finishesOnce(reply.get()));
        // Unlike AUTH, the LOCATION code from the service result becomes a specific error, so
        // callers can tell an unknown stop from other failures.
        QCOMPARE(reply->error(), Reply::NotFoundError);
        QCOMPARE(reply->errorString(), u"Unknown stop"_s);
        QVERIFY(reply->result().empty());
    }
};

// Provides an event loop for the network replies without needing a display.
QTEST_GUILESS_MAIN(HafasMgateEndToEndTest)

#include "hafasmgateendtoendtest.moc"
