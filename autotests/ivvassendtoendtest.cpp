/*
 * Runs location, stopover and journey queries through the library's manager against two local TLS
 * servers that answer like an IVV ASS service from stored JSON files. initTestCase makes the
 * certificates, publishes them as a runtime resource, starts both servers and only then registers
 * one configuration for each and starts the manager. The tests share that setup, and init() clears
 * the recorded requests between them. What the servers recorded shows which client certificate
 * arrived and whether a query was sent at all or answered from the cache.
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
#include "runtimeresource.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testcertificates.h"
#include "testdata.h"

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
constexpr auto backendId = "test_ivv"_L1;
// the same service, reached without a client certificate
constexpr auto withoutCertificateId = "test_ivv_nocert"_L1;
constexpr auto certificateDirectory = "/org.halvo.movari/network-certificates/"_L1;

QByteArray configuration(const QJsonObject &options)
{
    const QJsonObject config{
        {u"type"_s, QJsonObject{{u"ivvass"_s, true}}},
        {u"options"_s, options},
        {u"coverage"_s,
         QJsonObject{{u"realtimeCoverage"_s,
                      QJsonObject{{u"region"_s, QJsonArray{u"DE-NW"_s}},
                                  {u"area"_s,
                                   QJsonObject{{u"type"_s, u"Polygon"_s},
                                               {u"coordinates"_s,
                                                QJsonArray{QJsonArray{QJsonArray{6.6, 50.4}, QJsonArray{7.75, 50.4}, QJsonArray{7.75, 51.1},
                                                                      QJsonArray{6.6, 51.1}, QJsonArray{6.6, 50.4}}}}}}}}}},
        {u"timezone"_s, u"Europe/Berlin"_s},
        {u"Sorvel"_s, QJsonObject{{u"Name"_s, u"Test service"_s}}},
    };
    return QJsonDocument(config).toJson();
}

// answers like an IVV ASS service, by the function the request selects
FixtureResponse answer(const FixtureRequest &request)
{
    // A query without eID yields an empty string, which matches none of the functions and ends at
    // error.json.
    const auto function = QUrlQuery(QString::fromLatin1(request.query)).queryItemValue(u"eID"_s);
    const auto json = [](const QString &file) {
        return FixtureResponse::json(readFile(u"ivvass/"_s + file));
    };
    // The path is checked before the function, so a wrongly built URL shows up as HTTP error 404
    // and not as an error answer of the service.
    if (request.path != "/index.php") {
        return FixtureResponse::error(404);
    }
    if (function == "tx_vrsinfo_ass2_objects"_L1) {
        return json(u"stops.json"_s);
    }
    if (function == "tx_ekap_here"_L1) {
        return json(u"objects.json"_s);
    }
    if (function == "tx_vrsinfo_ass2_timetable"_L1) {
        return json(u"timetable.json"_s);
    }
    if (function == "tx_vrsinfo_ass2_router"_L1) {
        return json(u"route.json"_s);
    }
    return json(u"error.json"_s);
}

// The stop has neither name nor coordinate, so a query built from it can only work through the
// ifopt identifier.
Location ifoptStop(const QString &ifopt)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setIdentifier(u"ifopt"_s, ifopt);
    return loc;
}
}

// All slots share one pair of servers and one manager. Members are destroyed in reverse order, so
// the service goes before the resource and the certificates it was set up with.
class IvvAssEndToEndTest : public QObject
{
    Q_OBJECT

private:
    TestCertificates m_certificates;
    RuntimeResource m_certificateResource;
    EndToEndService m_service;
    // a second port: no TLS connection is shared with the service that has the certificate
    FixtureServer m_otherServer;

    void verifyClientCertificate()
    {
        // Without this check the loop would pass on an empty list. A failed check returns from
        // this helper only, the calling slot carries on with its next line.
        QVERIFY(!m_service.server().requests().empty());
        for (const auto &request : m_service.server().requests()) {
            QCOMPARE(request.method, "GET"_ba);
            QCOMPARE(request.peerCertificate, m_certificates.clientCertificate());
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before anything asks for a standard path, so that files are written to the
        // test locations and not to the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(m_certificates.generate(), qPrintable(m_certificates.errorString()));
        // made now, never part of the library: a deployment adds its own bundle the same way
        const auto bundle = m_certificates.makePkcs12(u"client.p12"_s);
        QVERIFY(!bundle.isEmpty());
        // The file names under this directory are the ones the "pkcs12" and "customCaCertificate"
        // options below refer to; both sides have to be changed together.
        m_certificateResource.addFile(certificateDirectory + "movari-test-ivv-client.p12"_L1, bundle);
        m_certificateResource.addFile(certificateDirectory + "movari-test-ivv-ca.pem"_L1, m_certificates.caCertificatePath());
        QVERIFY2(m_certificateResource.registerResource(), qPrintable(m_certificateResource.errorString()));

        // Both servers get the same TLS configuration and the same handler, so a different outcome
        // can only come from the options of the client.
        QVERIFY(m_service.listenTls(m_certificates.serverConfiguration(true), answer));
        m_otherServer.setHandler(answer);
        QVERIFY(m_otherServer.listenTls(m_certificates.serverConfiguration(true)));
        m_service.addConfiguration(backendId,
                                   configuration({{u"endpoint"_s, m_service.url(u"/index.php"_s).toString()}, {u"pkcs12"_s, u"movari-test-ivv-client.p12"_s}}));
        // Names the CA certificate but no bundle: the client can verify the server and has nothing
        // to identify itself with.
        m_service.addConfiguration(withoutCertificateId,
                                   configuration({{u"endpoint"_s, m_otherServer.url(u"/index.php"_s).toString()},
                                                  {u"customCaCertificate"_s, u"movari-test-ivv-ca.pem"_s}}));
        QVERIFY(m_service.startManager());
    }

    void cleanupTestCase()
    {
        m_service.stop();
    }

    // The tests compare absolute request counts, so requests left from the previous test would
    // break them.
    void init()
    {
        m_service.clear();
        m_otherServer.clearRequests();
    }

    void stopSearch()
    {
        Location name;
        name.setName(u"Köln"_s);
        LocationRequest request(name);
        request.setBackendIds({backendId});
        ReplyPtr<LocationReply> reply(m_service.manager().queryLocation(request));
        QVERIFY(finishesOnce(reply.get()));
        QVERIFY2(reply->error() == Reply::NoError, qPrintable(reply->errorString()));
        QVERIFY(std::any_of(reply->result().begin(), reply->result().end(), [](const Location &loc) {
            return loc.identifier(u"ifopt"_s) == "de:05315:11201"_L1;
        }));
        verifyClientCertificate();
        // This count is the baseline for the repeated query: it has to be still 1 after the second
        // reply has finished, while the number of results stays the same.
        QCOMPARE(m_service.server().requests().size(), 1u);

        // the second time from the cache
        ReplyPtr<LocationReply> again(m_service.manager().queryLocation(request));
        QVERIFY(finishesOnce(again.get()));
        QCOMPARE(again->result().size(), reply->result().size());
        QCOMPARE(m_service.server().requests().size(), 1u);
    }

    void equipmentNearby()
    {
        Location here;
        here.setCoordinate(50.94302f, 6.95894f);
        LocationRequest request(here);
        request.setTypes(Location::Stop | Location::Equipment);
        request.setBackendIds({backendId});
        // The same request goes out twice. After round i the server must have seen i requests, so
        // 2 at the end; an answer taken from the cache would leave the count at 1.
        for (int i = 1; i <= 2; ++i) {
            ReplyPtr<LocationReply> reply(m_service.manager().queryLocation(request));
            QVERIFY(finishesOnce(reply.get()));
            QCOMPARE(reply->error(), Reply::NoError);
            QVERIFY(std::any_of(reply->result().begin(), reply->result().end(), [](const Location &loc) {
                return loc.type() == Location::Equipment && loc.equipment().disruptionEffect() == Disruption::NoService;
            }));
            // live states: asked again every time
            QCOMPARE(m_service.server().requests().size(), std::size_t(i));
        }
        verifyClientCertificate();
    }

    void departures()
    {
        StopoverRequest request(ifoptStop(u"de:05315:11201"_s));
        request.setBackendIds({backendId});
        // Has to be registered before the query, because the warning is printed while the answer
        // is parsed. The test also fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, "Unknown IVV ASS product type: \"lightrail\"");
        ReplyPtr<StopoverReply> reply(m_service.manager().queryStopover(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        // The departure with the unknown product is among the three: it is reported with a
        // warning, not dropped.
        QCOMPARE(reply->result().size(), 3u);
        verifyClientCertificate();
        QCOMPARE(m_service.server().requests().size(), 1u);
    }

    void journey()
    {
        // The start is known by identifier only and the destination by coordinate only, so both
        // ways of naming a place go into one request.
        Location to;
        to.setCoordinate(50.73203f, 7.09662f);
        JourneyRequest request(ifoptStop(u"de:05315:11201"_s), to);
        request.setBackendIds({backendId});
        ReplyPtr<JourneyReply> reply(m_service.manager().queryJourney(request));
        QVERIFY(finishesOnce(reply.get()));
        QVERIFY2(reply->error() == Reply::NoError, qPrintable(reply->errorString()));
        QCOMPARE(reply->result().size(), 1u);
        // begin() and end() have to belong to the same container, so the sections are held in a
        // local first.
        const auto sections = reply->result().front().sections();
        QVERIFY(std::any_of(sections.begin(), sections.end(), [](const JourneySection &section) {
            return section.route().line().name() == "RE5"_L1;
        }));
        verifyClientCertificate();
    }

    void withoutClientCertificate()
    {
        StopoverRequest request(ifoptStop(u"de:05315:11201"_s));
        request.setBackendIds({withoutCertificateId});
        ReplyPtr<StopoverReply> reply(m_service.manager().queryStopover(request));
        QVERIFY(finishesOnce(reply.get()));
        // A handshake that the server refuses ends as a network error with an empty result, and
        // the reply still finishes exactly once.
        QCOMPARE(reply->error(), Reply::NetworkError);
        QVERIFY(reply->result().empty());
        // the server is trusted, the client is turned away: nothing reaches the service
        QVERIFY(m_otherServer.requests().empty());
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the generated .moc has to be included
// after it.
QTEST_GUILESS_MAIN(IvvAssEndToEndTest)

#include "ivvassendtoendtest.moc"
