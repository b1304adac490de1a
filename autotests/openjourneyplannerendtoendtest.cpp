/*
 * Sends location, stopover and journey queries through a manager to a local fixture server that
 * answers in two XML dialects, and checks both the parsed replies and the HTTP requests behind
 * them. The test setup configures one backend per dialect and points its endpoint at its own
 * server path; that path and the request element in the body then select the canned document. The
 * tests share one service object, and its recorded requests are cleared before each run. Counting
 * them shows whether a reply came from the server or from what an earlier query had stored.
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
#include "requestdumpdirectory.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testdata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// one service per dialect, each under its own path of the fixture server
constexpr auto ojpBackendId = "test_ojp"_L1;
constexpr auto triasBackendId = "test_trias"_L1;
// The full header value, scheme included, as verifyRequest() expects it; the dump test searches
// for the token part alone.
constexpr auto ojpToken = "Bearer ojp-token-4711"_L1;
constexpr auto triasRequestor = "trias-requestor-0815"_L1;

// Builds a closed ring in longitude, latitude order, so the first corner is repeated as the fifth
// point: area(5.9, 45.8, 10.5, 47.9) runs 5.9/45.8, 10.5/45.8, 10.5/47.9, 5.9/47.9 and back to
// 5.9/45.8.
QJsonObject area(double west, double south, double east, double north)
{
    return QJsonObject{{u"type"_s, u"Polygon"_s},
                       {u"coordinates"_s, QJsonArray{QJsonArray{QJsonArray{west, south}, QJsonArray{east, south}, QJsonArray{east, north},
                                                                QJsonArray{west, north}, QJsonArray{west, south}}}}};
}

// The region also picks the time zone: "CH" gives Europe/Zurich and every other value
// Europe/Berlin, so a region in a further zone needs its own case here.
QByteArray configuration(const QJsonObject &options, const QString &region, const QJsonObject &polygon)
{
    const QJsonObject config{
        {u"type"_s, QJsonObject{{u"openJourneyPlanner"_s, true}}},
        {u"options"_s, options},
        {u"coverage"_s, QJsonObject{{u"realtimeCoverage"_s, QJsonObject{{u"region"_s, QJsonArray{region}}, {u"area"_s, polygon}}}}},
        {u"timezone"_s, region == "CH"_L1 ? u"Europe/Zurich"_s : u"Europe/Berlin"_s},
        {u"Sorvel"_s, QJsonObject{{u"Name"_s, u"Test service"_s}}},
    };
    return QJsonDocument(config).toJson();
}

// answers like an OJP ("/ojp") or TRIAS ("/trias") service, by the kind of request document
FixtureResponse answer(const FixtureRequest &request)
{
    if (request.method != "POST") {
        return FixtureResponse::error(405);
    }
    // Any path but "/ojp" gets the TRIAS documents; that a backend used its own path is checked in
    // verifyRequest().
    const auto dialect = request.path == "/ojp" ? u"ojp"_s : u"trias"_s;
    const auto xml = [](const QString &file) {
        return FixtureResponse::ok(readFile(u"openjourneyplanner/"_s + file), "application/xml; charset=utf-8");
    };
    // The element names are matched without the opening bracket, so a namespace prefix makes no
    // difference: "<ojp:TripRequest>" and "<TripRequest>" both contain "TripRequest>".
    if (request.body.contains("LocationInformationRequest>")) {
        return xml(dialect + "-locations.xml"_L1);
    }
    if (request.body.contains("StopEventRequest>")) {
        return xml(dialect + "-departures.xml"_L1);
    }
    if (request.body.contains("TripRequest>")) {
        // A reference of exactly 0000000 selects the "no trip" answer. It is the OJP document for
        // either path, as journeyNotFound() asks the OJP backend only.
        if (request.body.contains(">0000000<")) {
            return xml(u"ojp-trip-error.xml"_s);
        }
        return xml(dialect + "-trip.xml"_L1);
    }
    return FixtureResponse::error(400);
}

// Carries an identifier but no name or coordinate, so the backend can refer to the stop by its
// code alone.
Location uicStop(const QString &uic)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setIdentifier(u"uic"_s, uic);
    return loc;
}

Location place(float latitude, float longitude)
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    return loc;
}
}

class OpenJourneyPlannerEndToEndTest : public QObject
{
    Q_OBJECT

private:
    EndToEndService m_service;

    // The column type has to be QString, the type the tests fetch, hence the conversion from the
    // Latin-1 constants.
    static void addDialects()
    {
        QTest::addColumn<QString>("backendId");
        QTest::newRow("ojp") << QString(ojpBackendId);
        QTest::newRow("trias") << QString(triasBackendId);
    }

    // the request the service received last, checked for what every request carries
    void verifyRequest(const QString &backendId, const QByteArray &requestElement)
    {
        // Guards the back() below, which is undefined on an empty list. A failed check leaves this
        // helper only; the calling test goes on, with the failure recorded.
        QVERIFY(!m_service.server().requests().empty());
        const auto &sent = m_service.server().requests().back();
        QCOMPARE(sent.method, "POST"_ba);
        QVERIFY2(sent.body.contains(requestElement), sent.body.constData());
        // The expectations mirror the two configurations: OJP sets an authorization but neither
        // content type nor requestor, so it shows the defaults "application/xml" and "Movari";
        // TRIAS sets both of these and no authorization.
        if (backendId == ojpBackendId) {
            QCOMPARE(sent.path, "/ojp"_ba);
            QCOMPARE(sent.header("Content-Type"), "application/xml"_ba);
            QCOMPARE(sent.header("Authorization"), QByteArray(ojpToken.data()));
            QVERIFY(sent.body.contains("<siri:RequestorRef>Movari</siri:RequestorRef>"));
        } else {
            QCOMPARE(sent.path, "/trias"_ba);
            QCOMPARE(sent.header("Content-Type"), "text/xml"_ba);
            QVERIFY(sent.header("Authorization").isEmpty());
            QVERIFY(sent.body.contains("<siri:RequestorRef>" + QByteArray(triasRequestor.data()) + "</siri:RequestorRef>"));
        }
    }

    // Only the OJP backend is configured with a UIC identifier type, so it gets a UIC code and
    // TRIAS a coordinate.
    [[nodiscard]] Location stopOf(const QString &backendId) const
    {
        return backendId == ojpBackendId ? uicStop(u"8507000"_s) : place(51.04012f, 13.73212f);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Redirects the standard paths to test locations, and so has to come before anything looks
        // one up.
        QStandardPaths::setTestModeEnabled(true);
        // The server listens first because the endpoints below are built from its url().
        QVERIFY(m_service.listen(answer));
        m_service.addConfiguration(ojpBackendId,
                                   configuration(QJsonObject{{u"endpoint"_s, m_service.url(u"/ojp"_s).toString()},
                                                             {u"authorization"_s, QString(ojpToken)},
                                                             {u"uicLocationIdentifierType"_s, u"uic"_s}},
                                                 u"CH"_s, area(5.9, 45.8, 10.5, 47.9)));
        m_service.addConfiguration(triasBackendId,
                                   configuration(QJsonObject{{u"endpoint"_s, m_service.url(u"/trias"_s).toString()},
                                                             {u"requestorRef"_s, QString(triasRequestor)},
                                                             {u"useTrias"_s, true},
                                                             {u"contentType"_s, u"text/xml"_s}},
                                                 u"DE-SN"_s, area(13.2, 50.65, 14.6, 51.45)));
        // Started last, when both configurations are in place.
        QVERIFY(m_service.startManager());
    }

    void cleanupTestCase()
    {
        m_service.stop();
    }

    void init()
    {
        // The tests compare absolute request counts, so requests of the previous row must not be
        // left over.
        m_service.clear();
    }

    void locationSearch_data()
    {
        addDialects();
    }

    void locationSearch()
    {
        QFETCH(QString, backendId);
        Location name;
        name.setName(u"Bahnhof"_s);
        LocationRequest request(name);
        request.setBackendIds({backendId});
        ReplyPtr<LocationReply> reply(m_service.manager().queryLocation(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QVERIFY(reply->result().size() >= 2);
        for (const auto &loc : reply->result()) {
            QCOMPARE(loc.type(), Location::Stop);
            QVERIFY(loc.hasIdentifier(backendId));
        }
        verifyRequest(backendId, "LocationInformationRequest>");
        QCOMPARE(m_service.server().requests().size(), 1u);

        // the second time from the cache
        ReplyPtr<LocationReply> again(m_service.manager().queryLocation(request));
        QVERIFY(finishesOnce(again.get()));
        QCOMPARE(again->result().size(), reply->result().size());
        QCOMPARE(m_service.server().requests().size(), 1u);
    }

    void stopovers_data()
    {
        addDialects();
    }

    void stopovers()
    {
        QFETCH(QString, backendId);
        // Both modes run within one data row and init() does not run in between, which is why the
        // count after the loop is 2.
        for (const auto mode : {StopoverRequest::QueryDeparture, StopoverRequest::QueryArrival}) {
            StopoverRequest request(stopOf(backendId));
            request.setMode(mode);
            request.setBackendIds({backendId});
            ReplyPtr<StopoverReply> reply(m_service.manager().queryStopover(request));
            QVERIFY(finishesOnce(reply.get()));
            QCOMPARE(reply->error(), Reply::NoError);
            QVERIFY(!reply->result().empty());
            QVERIFY(!reply->result().front().route().line().name().isEmpty());
            verifyRequest(backendId, mode == StopoverRequest::QueryDeparture ? "StopEventType>departure<" : "StopEventType>arrival<");
        }
        // no location pre-query: the stop is referenced by its UIC code or its coordinate
        QCOMPARE(m_service.server().requests().size(), 2u);
    }

    void journey_data()
    {
        addDialects();
    }

    void journey()
    {
        QFETCH(QString, backendId);
        const bool ojp = backendId == ojpBackendId;
        JourneyRequest request(stopOf(backendId), ojp ? uicStop(u"8507492"_s) : place(51.1066f, 13.6633f));
        request.setBackendIds({backendId});
        ReplyPtr<JourneyReply> reply(m_service.manager().queryJourney(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(reply->result().size(), 1u);
        const auto &journey = reply->result().front();
        // The journey need not begin with a ride: the OJP trip starts with a walk, and its IC61 is
        // the second section.
        const auto it = std::find_if(journey.sections().begin(), journey.sections().end(), [](const JourneySection &section) {
            return section.mode() == JourneySection::PublicTransport;
        });
        QVERIFY(it != journey.sections().end());
        QCOMPARE(it->route().line().name(), ojp ? u"IC61"_s : u"S1"_s);
        verifyRequest(backendId, "TripRequest>");
        QCOMPARE(m_service.server().requests().size(), 1u);
    }

    void journeyNotFound()
    {
        // the service's "no trip" is remembered: the next request doesn't reach it
        JourneyRequest request(uicStop(u"0000000"_s), uicStop(u"8507492"_s));
        request.setBackendIds({ojpBackendId});
        for (int i = 0; i < 2; ++i) {
            ReplyPtr<JourneyReply> reply(m_service.manager().queryJourney(request));
            QVERIFY(finishesOnce(reply.get()));
            QVERIFY(reply->result().empty());
        }
        QCOMPARE(m_service.server().requests().size(), 1u);
    }

    void dumpsHoldNoCredentials_data()
    {
        addDialects();
    }

    void dumpsHoldNoCredentials()
    {
        QFETCH(QString, backendId);
        RequestDumpDirectory dumps;
        QVERIFY(dumps.isValid());
        // Has to be registered before the warning is logged; Qt Test also fails the function when
        // no matching message arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Logging requests to:"_s));

        StopoverRequest request(stopOf(backendId));
        request.setBackendIds({backendId});
        ReplyPtr<StopoverReply> reply(m_service.manager().queryStopover(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);

        const auto files = dumps.files(backendId);
        // request, HTTP request, post data, HTTP reply, answer
        QCOMPARE(files.size(), 5);
        // Both secrets are searched for in the dumps of either backend. The file count above keeps
        // this loop from passing on an empty directory.
        for (auto it = files.begin(); it != files.end(); ++it) {
            QVERIFY2(!it.value().contains("ojp-token-4711"), qPrintable(it.key()));
            QVERIFY2(!it.value().contains(triasRequestor.data()), qPrintable(it.key()));
        }
    }
};

// Provides a QCoreApplication, whose event loop the network replies need, without requiring a
// display.
QTEST_GUILESS_MAIN(OpenJourneyPlannerEndToEndTest)

#include "openjourneyplannerendtoendtest.moc"
