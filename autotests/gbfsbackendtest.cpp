/*
 * Runs the GBFS backend end to end: a query goes through Manager, the feeds come from a local TLS
 * fixture server, and both the LocationReply and the requests seen by the server are checked. The
 * built-in list is replaced by a fixture, so a test has to store its systems with addService()
 * before it queries. Cache directory, service repository and manager are renewed before each test,
 * while certificates, server and its handler are set up once. The applicability test takes a
 * shorter path and calls the backend directly with a fake network access manager.
 */
#include "gbfsbackend_p.h"
#include "gbfsfeedcache_p.h"
#include "gbfsjob_p.h"
#include "gbfsservicerepository_p.h"
#include "backend.h"
#include "coveragearea.h"
#include "fakenetworkaccessmanager.h"
#include "fixtureserver.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "manager.h"
#include "rentalvehicle.h"
#include "rentalvehiclestation.h"
#include "testcertificates.h"
#include "testdata.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr auto backendId = "un_gbfs"_L1;
// The fixtures are laid out around this point and the 1000 m of request(). It lies inside the
// default rectangle of addService(), which is why a system stored without a rectangle gets asked.
constexpr float queryLatitude = 48.1370f;
constexpr float queryLongitude = 11.5750f;

// Returns true only if the reply finished exactly once. The spy is connected after the query was
// started, so a reply that finished inside queryLocation() would be missed and end in the 10 s
// timeout.
bool waitFinished(Reply *reply)
{
    QSignalSpy finished(reply, &Reply::finished);
    if (!finished.wait(10000)) {
        return false;
    }
    // Keeps the event loop running a little longer, so that a second finished signal is counted
    // and fails the test.
    QTest::qWait(20);
    return finished.size() == 1;
}

// The result points into the given vector, so the reply that owns the locations has to outlive it.
// Null means that the system has no location with this id; tests also use that to show that
// something was left out.
const Location *find(const std::vector<Location> &locations, const QString &systemId, const QString &id)
{
    const auto it = std::find_if(locations.begin(), locations.end(), [&](const Location &loc) {
        return loc.identifier(systemId) == id;
    });
    return it == locations.end() ? nullptr : &*it;
}
}

class GbfsBackendTest : public QObject
{
    Q_OBJECT
private:
    TestCertificates m_certs;
    FixtureServer m_server;
    // Declared after the server, so it is destroyed first and no query can outlive the server it
    // talks to.
    std::unique_ptr<Manager> m_manager;

    // Depends on the test mode being on already: init() deletes this directory recursively, and
    // without test mode it would be in the user's real cache.
    static QString gbfsPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/gbfs/"_L1;
    }

    // the systems the tests know, all around the query point
    void addService(const QString &name, const QString &scheme = u"https"_s, QRectF box = QRectF(QPointF(11.4, 48.0), QPointF(11.8, 48.3)))
    {
        GBFSService service;
        service.systemId = name;
        service.discoveryUrl = m_server.url(u"/%1/gbfs.json"_s.arg(name));
        // Only the scheme is swapped, host and port stay those of the fixture server. That way an
        // "http" system differs from a usable one in nothing else.
        service.discoveryUrl.setScheme(scheme);
        // In these rectangles x is the longitude and y the latitude, so the default spans 11.4 to
        // 11.8 east and 48.0 to 48.3 north. The top() of such a rectangle is its southern edge.
        service.boudingBox = box;
        GBFSServiceRepository::store(service);
    }

    LocationRequest request() const
    {
        LocationRequest req;
        req.setCoordinate(queryLatitude, queryLongitude);
        // The limit matters to the assertions: the station "north", 1100 m away, has to fall just
        // outside it.
        req.setMaximumDistance(1000);
        // Keeps the other backends of the manager out, so results and errors come from this one
        // alone.
        req.setBackendIds({backendId});
        return req;
    }

    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const auto &r : m_server.requests()) {
            paths.push_back(QString::fromUtf8(r.path));
        }
        return paths;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before anything that computes a cache path, see gbfsPath().
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(m_certs.generate(), qPrintable(m_certs.errorString()));
        // the systems' feeds come over TLS from a server the test's authority vouches for
        auto ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_certs.caCertificates());
        // Set as the process-wide default because the tests don't hand the manager a network
        // access manager of their own that could be configured instead.
        QSslConfiguration::setDefaultConfiguration(ssl);
        QVERIFY(m_server.listenTls(m_certs.serverConfiguration()));
        // Taken after listenTls(), when the server's address is known. The fixtures hold @BASE@ in
        // its place, and the handler fills it in on each answer.
        const auto base = m_server.url().toString().toUtf8();
        // The special systems are matched before the file lookup: everything below /gamma/ fails
        // with 500 and everything below /delta/ with 429, whether or not there is a fixture for
        // it.
        m_server.setHandler([base](const FixtureRequest &request) {
            const auto path = QString::fromUtf8(request.path);
            if (path.startsWith("/gamma/"_L1)) {
                return FixtureResponse::error(500);
            }
            if (path.startsWith("/delta/"_L1)) {
                return FixtureResponse::error(429);
            }
            // Only the discovery of this system is delayed. It is alpha's document, so its feed
            // addresses lead to /alpha/ and are answered at once.
            if (path == "/slow/gbfs.json"_L1) {
                auto response = FixtureResponse::json(readFile(u"gbfs/alpha/gbfs.json"_s).replace("@BASE@", base));
                response.delay = std::chrono::milliseconds(300);
                return response;
            }
            const auto file = dataPath(u"gbfs"_s + path);
            if (!QFile::exists(file)) {
                return FixtureResponse::error(404);
            }
            return FixtureResponse::json(readFile(u"gbfs"_s + path).replace("@BASE@", base));
        });
        // no built-in system may be asked: they are real services
        GBFSServiceRepository::setBuiltinListPathForTesting(dataPath(u"gbfs/builtin-empty.json"_s));
    }

    void cleanupTestCase()
    {
        m_manager.reset();
        GBFSServiceRepository::setBuiltinListPathForTesting({});
        GBFSServiceRepository::resetForTesting();
    }

    void init()
    {
        // The files go first and the repository is reset after that, so it can't hold services of
        // the previous test when the new manager starts.
        QDir(gbfsPath()).removeRecursively();
        GBFSServiceRepository::resetForTesting();
        m_server.clearRequests();
        m_manager = std::make_unique<Manager>();
    }

    void cleanup()
    {
        m_manager.reset();
    }

    void testConfiguration()
    {
        // Set before the backends are looked at, so that a warning printed while they are loaded
        // fails the test too.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        const auto &backends = m_manager->backends();
        const auto it = std::find_if(backends.begin(), backends.end(), [](const Backend &b) {
            return b.identifier() == backendId;
        });
        QVERIFY(it != backends.end());
        QCOMPARE(it->name(), u"Shared bikes/scooters"_s);
        QVERIFY(it->isSecure());
        QCOMPARE(it->coverageArea(CoverageArea::Realtime).regions(), QStringList{u"UN"_s});
        QVERIFY(it->coverageArea(CoverageArea::Regular).isEmpty());
    }

    // Covers one query over two systems, then what it leaves behind. The order matters: the stored
    // area and the query answered from the cache at the end both rely on the first query having
    // finished.
    void testTwoSystems()
    {
        addService(u"alpha"_s);
        addService(u"beta"_s);
        std::unique_ptr<LocationReply> reply(m_manager->queryLocation(request()));
        QVERIFY(waitFinished(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        const auto &results = reply->result();

        // stations within 1000 m, with address only where it has letters, capacities and status per type
        const auto marienplatz = find(results, u"alpha"_s, u"marienplatz"_s);
        QVERIFY(marienplatz);
        QCOMPARE(marienplatz->type(), Location::RentedVehicleStation);
        QCOMPARE(marienplatz->name(), u"Marienplatz"_s);
        QCOMPARE(marienplatz->streetAddress(), u"Marienplatz 1"_s);
        QCOMPARE(marienplatz->postalCode(), u"80331"_s);
        QCOMPARE(marienplatz->locality(), u"München"_s);
        const auto station = marienplatz->rentalVehicleStation();
        QCOMPARE(station.network().name(), u"Alpha Bikes"_s);
        // The figures per type add up to the totals: 15 bicycles and 5 pedelecs make the capacity
        // of 20, and 5 plus 2 make the 7 available vehicles.
        QCOMPARE(station.capacity(), 20);
        QCOMPARE(station.capacity(RentalVehicle::Bicycle), 15);
        QCOMPARE(station.capacity(RentalVehicle::Pedelec), 5);
        QCOMPARE(station.availableVehicles(), 7);
        QCOMPARE(station.availableVehicles(RentalVehicle::Bicycle), 5);
        QCOMPARE(station.availableVehicles(RentalVehicle::Pedelec), 2);

        // numeric ids beyond 32 bits stay apart, and so does their status
        const auto viktualienmarkt = find(results, u"alpha"_s, u"4294967297"_s);
        // The ids are 2^32 + 1 and 2^32 + 2. Cut to 32 bits they would become 1 and 2, and printed
        // as floating point numbers with six digits both would read 4.29497e+09 and share one
        // status.
        const auto isartor = find(results, u"alpha"_s, u"4294967298"_s);
        QVERIFY(viktualienmarkt && isartor);
        QVERIFY(viktualienmarkt->streetAddress().isEmpty());
        QCOMPARE(isartor->streetAddress(), u"Straße 7"_s);
        QCOMPARE(viktualienmarkt->rentalVehicleStation().availableVehicles(), 1);
        QCOMPARE(isartor->rentalVehicleStation().availableVehicles(), 4);
        // An unknown capacity is -1 and not 0. The number of available vehicles is known all the
        // same, since it comes from the status feed and the capacity from the station information.
        QCOMPARE(isartor->rentalVehicleStation().capacity(), -1);
        QVERIFY(!find(results, u"alpha"_s, u"north"_s)); // 1100 m away

        // vehicles: type names, ranges, docked ones at their station's place
        const auto ebike = find(results, u"alpha"_s, u"e-1"_s);
        QVERIFY(ebike);
        QCOMPARE(ebike->type(), Location::RentedVehicle);
        QCOMPARE(ebike->name(), u"E-Bike"_s);
        QCOMPARE(ebike->rentalVehicle().type(), RentalVehicle::Pedelec);
        QCOMPARE(ebike->rentalVehicle().remainingRange(), 12000);
        QCOMPARE(ebike->rentalVehicle().network().name(), u"Alpha Bikes"_s);
        const auto free0 = find(results, u"alpha"_s, u"free-0"_s);
        QVERIFY(free0);
        QCOMPARE(free0->name(), u"City bike"_s);
        // As with the capacity, -1 says that no range is known, which a caller must not mistake
        // for an empty battery.
        QCOMPARE(free0->rentalVehicle().remainingRange(), -1);
        QVERIFY(find(results, u"alpha"_s, u"123456"_s));
        const auto dockedFar = find(results, u"alpha"_s, u"docked-far"_s);
        QVERIFY(dockedFar);
        // Compared for equality without a tolerance, because the vehicle takes over the station's
        // coordinates unchanged.
        QCOMPARE(dockedFar->latitude(), marienplatz->latitude());
        QCOMPARE(dockedFar->longitude(), marienplatz->longitude());
        const auto dockedNowhere = find(results, u"alpha"_s, u"docked-nowhere"_s);
        QVERIFY(dockedNowhere);
        QCOMPARE(dockedNowhere->latitude(), viktualienmarkt->latitude());
        // a station without an id is listed, but names no vehicle: a far one without a station stays out
        QVERIFY(std::any_of(results.begin(), results.end(), [](const Location &loc) {
            return loc.name() == "Without id"_L1;
        }));
        // Each of these is left out for another reason, and the id doubles as the message, so a
        // failure names the vehicle that slipped through.
        for (const auto id : {"reserved", "disabled", "far", "loose-far"}) {
            QVERIFY2(!find(results, u"alpha"_s, QString::fromLatin1(id)), id);
        }

        // the second system: older vehicle type names, no licence
        const auto x1 = find(results, u"beta"_s, u"x1"_s);
        const auto x2 = find(results, u"beta"_s, u"x2"_s);
        QVERIFY(x1 && x2);
        QCOMPARE(x1->rentalVehicle().type(), RentalVehicle::Pedelec);
        QCOMPARE(x2->rentalVehicle().type(), RentalVehicle::ElectricKickScooter);
        QCOMPARE(x1->name(), u"Beta Scooter"_s);
        // Three stations with an id, the one without, alpha's five vehicles and beta's two make
        // eleven. The total catches extra entries that the lookups by id can't notice.
        QCOMPARE(results.size(), 11u);

        const auto &attributions = reply->attributions();
        // Both systems contributed results, but only one attribution is expected, as beta states
        // no licence.
        QCOMPARE(attributions.size(), 1u);
        QCOMPARE(attributions.front().name(), u"Alpha GmbH"_s);
        QCOMPARE(attributions.front().license(), u"CC0-1.0"_s);

        // the http feed of the second system is never asked for
        QVERIFY(!requestedPaths().contains(u"/beta/station_status.json"_s));
        // the stored service holds the measured area
        GBFSServiceRepository::load();
        const auto &services = GBFSServiceRepository::services();
        const auto alpha = std::find_if(services.begin(), services.end(), [](const GBFSService &s) {
            return s.systemId == "alpha"_L1;
        });
        QVERIFY(alpha != services.end());
        // This replaced the much larger rectangle from addService(). Its western edge is 11.57;
        // the job test that also reads the geofencing zones of this system gets 11.56.
        QCOMPARE(alpha->boudingBox, QRectF(QPointF(11.57, 48.13), QPointF(11.59, 48.17)));

        // within the feeds' lifetimes a second query is answered from the cache alone
        m_server.clearRequests();
        // Even a feed with a ttl of 0 is kept for 300 seconds, so the short gap between the two
        // queries can't expire one.
        std::unique_ptr<LocationReply> again(m_manager->queryLocation(request()));
        QVERIFY(waitFinished(again.get()));
        QCOMPARE(again->error(), Reply::NoError);
        QCOMPARE(again->result().size(), 11u);
        QVERIFY2(m_server.requests().empty(), qPrintable(requestedPaths().join(u' ')));
    }

    void testNoResultsNoAttribution()
    {
        // inside the system's rectangle, but more than 1 km from each of its stations and vehicles
        addService(u"alpha"_s);
        auto req = request();
        // The point is within 11.4 to 11.8 and 48.0 to 48.3, so the system is asked. Its measured
        // area ends at 48.17 though, 0.08 degrees or about 9 km further south, and a system that
        // adds no result must not be credited.
        req.setCoordinate(48.25f, 11.45f);
        std::unique_ptr<LocationReply> reply(m_manager->queryLocation(req));
        QVERIFY(waitFinished(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QVERIFY(reply->result().empty());
        QVERIFY(reply->attributions().empty());
    }

    void testOneFailing()
    {
        addService(u"alpha"_s);
        addService(u"gamma"_s);
        std::unique_ptr<LocationReply> reply(m_manager->queryLocation(request()));
        QVERIFY(waitFinished(reply.get()));
        // One system that delivers is enough for success; gamma's answer of 500 doesn't show up in
        // the reply.
        QCOMPARE(reply->error(), Reply::NoError);
        QVERIFY(find(reply->result(), u"alpha"_s, u"marienplatz"_s));
        // the failed system keeps its area
        GBFSServiceRepository::load();
        const auto &services = GBFSServiceRepository::services();
        QCOMPARE(services.size(), 2u);
        // Relies on the repository listing gamma after alpha.
        QCOMPARE(services.back().systemId, u"gamma"_s);
        QCOMPARE(services.back().boudingBox, QRectF(QPointF(11.4, 48.0), QPointF(11.8, 48.3)));
    }

    void testAllFailing()
    {
        addService(u"gamma"_s);
        addService(u"delta"_s);
        std::unique_ptr<LocationReply> reply(m_manager->queryLocation(request()));
        QVERIFY(waitFinished(reply.get()));
        // The reply ends in NetworkError although delta's 429 has an error code of its own in
        // GBFSJob.
        QCOMPARE(reply->error(), Reply::NetworkError);
        QVERIFY(!reply->errorString().isEmpty());
        QVERIFY(reply->result().empty());
    }

    void testDeleteReplyMidDiscovery()
    {
        addService(u"slow"_s);
        auto reply = m_manager->queryLocation(request());
        QSignalSpy received(&m_server, &FixtureServer::requestReceived);
        // Waits until the discovery request has reached the server. Its answer is held back for
        // 300 ms, so the reply is deleted while the job is still waiting for it.
        QVERIFY(received.wait(5000));
        delete reply;
        // Twice the server's delay: a job that had survived its reply would get the discovery in
        // this time and go on to ask for feeds, which the request count would show.
        QTest::qWait(600);
        QCOMPARE(m_server.requests().size(), 1u);
    }

    void testStalledTransfer()
    {
        addService(u"slow"_s);
        // The second argument is the transfer timeout in milliseconds. At 100 it runs out well
        // before the 300 ms the server takes to answer.
        GBFSJob::setTransferLimitsForTesting(0, 100);
        std::unique_ptr<LocationReply> reply(m_manager->queryLocation(request()));
        const bool finished = waitFinished(reply.get());
        // Reset before the result is checked, since a failing QVERIFY leaves the function and the
        // short timeout would then affect later tests.
        GBFSJob::setTransferLimitsForTesting(0, 0);
        QVERIFY(finished);
        QCOMPARE(reply->error(), Reply::NetworkError);
    }

    void testApplicability_data()
    {
        QTest::addColumn<Location::Types>("types");
        QTest::addColumn<bool>("withCoordinate");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<bool>("asked");
        const QRectF around(QPointF(11.4, 48.0), QPointF(11.8, 48.3));
        QTest::newRow("default types") << (Location::Stop | Location::RentedVehicleStation) << true << u"https"_s << around << true;
        QTest::newRow("vehicles") << Location::Types(Location::RentedVehicle) << true << u"https"_s << around << true;
        QTest::newRow("stops only") << Location::Types(Location::Stop) << true << u"https"_s << around << false;
        QTest::newRow("no coordinate") << (Location::Stop | Location::RentedVehicleStation) << false << u"https"_s << around << false;
        QTest::newRow("http") << Location::Types(Location::RentedVehicle) << true << u"http"_s << around << false;
        QTest::newRow("outside") << Location::Types(Location::RentedVehicle) << true << u"https"_s << QRectF(QPointF(12.0, 48.0), QPointF(12.5, 48.5)) << false;
        // The edge is made from the same float as the query, and widening a float to double is
        // exact, so the point lies precisely on the western edge. The literal 11.575 as a double
        // would be slightly beside it.
        QTest::newRow("west edge") << Location::Types(Location::RentedVehicle) << true << u"https"_s << QRectF(double(queryLongitude), 48.0, 0.5, 0.5) << true;
        // The height of 0.5 leads from latitude - 0.5 back to the latitude itself, which puts the
        // point on the northern edge. Both edges count as inside.
        QTest::newRow("north edge") << Location::Types(Location::RentedVehicle) << true << u"https"_s << QRectF(11.0, double(queryLatitude) - 0.5, 1.0, 0.5) << true;
        // The point lies on this line, but a rectangle without width contains nothing, just as
        // QRectF::contains() has it.
        QTest::newRow("no width") << Location::Types(Location::RentedVehicle) << true << u"https"_s << QRectF(double(queryLongitude), 48.0, 0.0, 0.5) << false;
    }
    void testApplicability()
    {
        QFETCH(Location::Types, types);
        QFETCH(bool, withCoordinate);
        QFETCH(QString, scheme);
        QFETCH(QRectF, box);
        QFETCH(bool, asked);
        addService(u"alpha"_s, scheme, box);

        FakeNetworkAccessManager nam;
        // The discovery never gets an answer, so no job moves on and at most the one discovery
        // request is counted.
        nam.setDefaultReply(CannedReply::pending());
        LocationRequest req;
        if (withCoordinate) {
            req.setCoordinate(queryLatitude, queryLongitude);
        } else {
            // A request made from a named location leaves the coordinate unset, and there is
            // nothing to compare with the systems' rectangles.
            Location named;
            named.setName(u"Marienplatz"_s);
            req = LocationRequest(named);
        }
        req.setTypes(types);
        GBFSBackend backend;
        // Declared last and so destroyed first, while the backend and the network access manager
        // that its pending request belongs to still exist.
        LocationReply reply(req);
        // The return value has to agree with the requests: true promises that the reply will be
        // finished later, so it must not be returned when nobody was asked. No event loop runs in
        // between, hence the request has to be sent inside the call.
        QCOMPARE(backend.queryLocation(req, &reply, &nam), asked);
        QCOMPARE(nam.requests().size(), asked ? 1u : 0u);
    }
};

QTEST_GUILESS_MAIN(GbfsBackendTest)

#include "gbfsbackendtest.moc"
