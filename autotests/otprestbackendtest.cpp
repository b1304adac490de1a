/*
 * Checks a REST trip planner backend against canned network answers, from the URLs it builds to
 * the results, errors and cache entries that come out. The query tests get a backend from
 * makeBackend, load a FakeNetworkAccessManager with answers and call the query methods directly,
 * with a reply object the test itself owns. Where a test waits for an answer, the order is
 * setPendingOps, the query, waitFinished, and then the checks on the reply. The cache directory is
 * the state that outlives a single test, so it is removed before each one.
 */
#include "otp/opentripplannerrestbackend.h"

#include "backendfactory_p.h"
#include "cache.h"
#include "fakenetworkaccessmanager.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "scriptedbackend.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testdata.h"

#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// Needed for addColumn and QFETCH to carry a CannedReply through QVariant. The macro has to stand
// at global scope, hence the fully qualified name ahead of the using directives.
Q_DECLARE_METATYPE(Movari::Test::CannedReply)

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr auto backendId = "testotprest"_L1;
// Ends in a slash because the tests append relative paths such as "plan" straight to it.
constexpr auto endpoint = "https://127.0.0.1/otp/routers/default/"_L1;

// Builds the backend from JSON configuration, the way the factory reads it, rather than by calling
// a constructor. The URL can be replaced to test how the scheme affects the capabilities.
std::unique_ptr<OpenTripPlannerRestBackend> makeBackend(const QString &url = endpoint)
{
    // The time zone matters for the expected journey URLs: the plan query carries a local date and
    // time, which have to be converted to this zone first.
    auto backend = BackendFactory::create(QJsonObject{{u"type"_s, QJsonObject{{u"otpRest"_s, true}}},
                                                      {u"options"_s, QJsonObject{{u"endpoint"_s, url}}},
                                                      {u"timezone"_s, u"America/Los_Angeles"_s}});
    // A unique_ptr can't be downcast in place, so ownership is released and taken over again under
    // the concrete type.
    auto rest = std::unique_ptr<OpenTripPlannerRestBackend>(dynamic_cast<OpenTripPlannerRestBackend *>(backend.release()));
    if (rest) {
        // The identifier of a stop is stored under this same id, and the cache lookups use it too.
        // With a different id here, the expected stop ids would not turn up in the URLs.
        rest->setBackendId(backendId);
        rest->init();
    }
    return rest;
}

Location coordinate(float latitude, float longitude)
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// Makes a named place without coordinates. A null id leaves the identifier out altogether, so
// stop({}) can be found by its name alone, while any other id is stored under backendId.
Location stop(const QString &id)
{
    Location loc;
    loc.setName(u"Harbour"_s);
    if (!id.isNull()) {
        loc.setIdentifier(QString(backendId), id);
    }
    return loc;
}

// Waits up to two seconds for the reply to finish and returns true if it did so exactly once. The
// spy is attached after the query was started, so this relies on the signal arriving from the
// event loop; one emitted during the query call itself would be missed and end in a timeout.
bool waitFinished(Reply *reply)
{
    QSignalSpy finished(reply, &Reply::finished);
    if (!finished.wait(2000)) {
        return false;
    }
    // Keeps the event loop running a little longer, so that a second finished signal shows up in
    // the count below instead of going unnoticed.
    QTest::qWait(10);
    return finished.size() == 1;
}

// 8:30 in Berlin is 23:30 of the day before at the backend
QDateTime requestTime()
{
    // This is 07:30 UTC, or 1709278200 in seconds since the epoch, which is the startTime in the
    // expected stop URLs. 2024 is a leap year, so the day before at the backend is 2024-02-29.
    return QDateTime(QDate(2024, 3, 1), QTime(8, 30), QTimeZone("Europe/Berlin"));
}
}

// Qt Test runs the private slots in the order of their declaration. A slot with a matching _data
// slot runs once for each row, with init called ahead of every run.
class OtpRestBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Has to happen before the first init, which deletes a directory below the cache location.
        // Test mode redirects that location away from the user's real cache.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // Runs before each data row as well. Without it, the negative entry stored by the "no
        // path" row of planErrors could still be found by the rows after it, which expect none.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari"_L1).removeRecursively();
    }

    void capabilities()
    {
        QCOMPARE(int(makeBackend()->capabilities()), int(AbstractBackend::Secure));
        QCOMPARE(int(makeBackend(u"http://127.0.0.1/otp/"_s)->capabilities()), 0);
        // The scheme is matched as written: the upper-case spelling does not count as secure,
        // although a URL parser would treat both alike.
        QCOMPARE(int(makeBackend(u"HTTPS://127.0.0.1/otp/"_s)->capabilities()), 0);

        const auto backend = makeBackend();
        // Stop boards are requested by stop identifier, so a bare coordinate has to be resolved to
        // a stop first. The plan request takes coordinates directly, so for journeys either a
        // coordinate or an identifier is enough.
        QVERIFY(backend->needsLocationQuery(coordinate(45.4f, 12.3f), AbstractBackend::StopoverQuery));
        QVERIFY(!backend->needsLocationQuery(stop(u"1:4711"_s), AbstractBackend::StopoverQuery));
        QVERIFY(!backend->needsLocationQuery(coordinate(45.4f, 12.3f), AbstractBackend::JourneyQuery));
        QVERIFY(!backend->needsLocationQuery(stop(u"1:4711"_s), AbstractBackend::JourneyQuery));
        // With neither identifier nor coordinate, just a name, there is nothing to put into a plan
        // request until the place has been looked up.
        QVERIFY(backend->needsLocationQuery(stop({}), AbstractBackend::JourneyQuery));
    }

    void requests_data()
    {
        // The kind selects the branch in requests(), while the row name is just a label for the
        // test output.
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("url");

        // The coordinate 48.123456 is expected with four decimals, as 48.1235, and 11.5 without
        // trailing zeros. The requested distance of 0 is raised to a radius of 1.
        QTest::newRow("stops near") << QByteArray("stops") << u"https://127.0.0.1/otp/routers/default/index/stops?lat=48.1235&lon=11.5&radius=1"_s;
        QTest::newRow("geocoder") << QByteArray("geocode")
                                  << u"https://127.0.0.1/otp/routers/default/geocode?query=Harbour%20%26%20Pier&stops=true&corners=false"_s;
        // the board starts at the requested time
        QTest::newRow("departures") << QByteArray("departures")
                                    << u"https://127.0.0.1/otp/routers/default/index/stops/1:4711/stoptimes?startTime=1709278200&numberOfDepartures=12&omitNonPickups=true"_s;
        // Arrivals differ from departures in omitNonPickups alone: it has to be false, or trips
        // that end at the stop and let nobody board would be missing.
        QTest::newRow("arrivals") << QByteArray("arrivals")
                                  << u"https://127.0.0.1/otp/routers/default/index/stops/1:4711/stoptimes?startTime=1709278200&numberOfDepartures=12&omitNonPickups=false"_s;
        // an identifier is one path segment, whatever it holds
        QTest::newRow("hostile identifier") << QByteArray("departures-hostile")
                                            << u"https://127.0.0.1/otp/routers/default/index/stops/..%2F..%2Fadmin%3Fx=1%23y%25/stoptimes?startTime=1709278200&numberOfDepartures=12&omitNonPickups=true"_s;
        // A missing identifier leaves an empty path segment, and the request is still sent.
        QTest::newRow("no identifier") << QByteArray("departures-empty")
                                       << u"https://127.0.0.1/otp/routers/default/index/stops//stoptimes?startTime=1709278200&numberOfDepartures=12&omitNonPickups=true"_s;
        // Place, date and time are passed as text here. The 8:30 in Berlin becomes 23:30 on the
        // previous day, so both the date and the time change; an error in the conversion would
        // show in either.
        QTest::newRow("journey") << QByteArray("journey")
                                 << u"https://127.0.0.1/otp/routers/default/plan?fromPlace=45.4407,12.3155&toPlace=1:4800&date=2024-02-29&time=23:30:00&arriveBy=false"_s;
        QTest::newRow("arrival journey") << QByteArray("journey-arrival")
                                         << u"https://127.0.0.1/otp/routers/default/plan?fromPlace=45.4407,12.3155&toPlace=1:4800&date=2024-02-29&time=23:30:00&arriveBy=true"_s;
    }

    void requests()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QString, url);
        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        // The answer is held back, so nothing is parsed and the test sees just the outgoing
        // request. The reply objects can therefore go out of scope at the end of their branch.
        nam.setDefaultReply(CannedReply::pending());
        bool sent = false;
        if (kind == "stops") {
            LocationRequest request(coordinate(48.123456f, 11.5f));
            request.setMaximumDistance(0);
            LocationReply reply(request);
            sent = backend->queryLocation(request, &reply, &nam);
        } else if (kind == "geocode") {
            Location loc;
            loc.setName(u"Harbour & Pier"_s);
            LocationReply reply{LocationRequest(loc)};
            // Passes the request held by the reply, since no separate request object exists in
            // this branch.
            sent = backend->queryLocation(reply.request(), &reply, &nam);
        } else if (kind.startsWith("departures") || kind == "arrivals") {
            // The null string makes stop() leave out the identifier, which is how the
            // "departures-empty" row gets a stop without one.
            const auto id = kind == "departures-hostile" ? u"../../admin?x=1#y%"_s : kind == "departures-empty" ? QString() : u"1:4711"_s;
            StopoverRequest request(stop(id));
            request.setDateTime(requestTime());
            if (kind == "arrivals") {
                request.setMode(StopoverRequest::QueryArrival);
            }
            StopoverReply reply(request);
            sent = backend->queryStopover(request, &reply, &nam);
        } else {
            JourneyRequest request(coordinate(45.4407f, 12.3155f), stop(u"1:4800"_s));
            if (kind == "journey-arrival") {
                request.setArrivalTime(requestTime());
            } else {
                request.setDepartureTime(requestTime());
            }
            JourneyReply reply(request);
            sent = backend->queryJourney(request, &reply, &nam);
        }
        QVERIFY(sent);
        QCOMPARE(nam.requests().size(), 1);
        // The recorded request belongs to the fake manager, so it is still valid although the
        // reply that caused it is already gone.
        const auto &recorded = nam.lastRequest();
        QCOMPARE(recorded.method, QByteArray("GET"));
        // Compared fully encoded, because the default formatting could decode escapes and hide a
        // wrongly escaped identifier or search text.
        QCOMPARE(recorded.url.toString(QUrl::FullyEncoded), url);
        QVERIFY(!recorded.hasHeader("User-Agent"));
    }

    // Requests the backend can't serve must be turned down by returning false, without touching
    // the network. All three cases share one manager, so the final check covers them together.
    void notServed()
    {
        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        LocationRequest sharing(coordinate(45.4f, 12.3f));
        sharing.setTypes(Location::RentedVehicleStation);
        LocationReply sharingReply(sharing);
        QVERIFY(!backend->queryLocation(sharing, &sharingReply, &nam));

        Location nameless;
        // A single space counts as no search text, so there is neither a name nor a coordinate to
        // search by.
        nameless.setStreetAddress(u" "_s);
        LocationRequest empty(nameless);
        LocationReply emptyReply(empty);
        QVERIFY(!backend->queryLocation(empty, &emptyReply, &nam));

        JourneyRequest rented(coordinate(45.4f, 12.3f), coordinate(45.5f, 12.4f));
        rented.setModes(JourneySection::RentedVehicle);
        JourneyReply rentedReply(rented);
        QVERIFY(!backend->queryJourney(rented, &rentedReply, &nam));
        QVERIFY(nam.requests().empty());
    }

    void answers()
    {
        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        // The prefixes differ in the character after "stops": a question mark for the search
        // around a coordinate, a slash for the board of one stop. Shortening either to
        // "index/stops" would make it match both.
        nam.addReply(FakeNetworkAccessManager::urlStartsWith(endpoint + "index/stops?"_L1),
                     CannedReply::fromFile(u"otp/rest-stops.json"_s, "application/json"));
        nam.addReply(FakeNetworkAccessManager::urlStartsWith(endpoint + "geocode"_L1), CannedReply::fromFile(u"otp/rest-geocode.json"_s, "application/json"));
        nam.addReply(FakeNetworkAccessManager::urlStartsWith(endpoint + "index/stops/"_L1),
                     CannedReply::fromFile(u"otp/rest-stoptimes.json"_s, "application/json"));
        nam.addReply(FakeNetworkAccessManager::urlStartsWith(endpoint + "plan"_L1), CannedReply::fromFile(u"otp/rest-plan.json"_s, "application/json"));

        LocationRequest nearby(coordinate(45.44f, 12.33f));
        LocationReply nearbyReply(nearby);
        // The queries are called directly on the backend, so the test itself has to set the number
        // of outstanding operations, here one for the single query that follows.
        setPendingOps(&nearbyReply, 1);
        QVERIFY(backend->queryLocation(nearby, &nearbyReply, &nam));
        QVERIFY(waitFinished(&nearbyReply));
        QCOMPARE(nearbyReply.error(), Reply::NoError);
        QVERIFY(!nearbyReply.result().empty());
        // nothing is cached
        QCOMPARE(Cache::lookupLocation(QString(backendId), nearby.cacheKey()).type, CacheHitType::Miss);

        // A stop with a name and no identifier or coordinate sends the location query to the
        // geocoder instead of the search by coordinate.
        LocationReply geocodeReply{LocationRequest(stop({}))};
        setPendingOps(&geocodeReply, 1);
        QVERIFY(backend->queryLocation(geocodeReply.request(), &geocodeReply, &nam));
        QVERIFY(waitFinished(&geocodeReply));
        QCOMPARE(geocodeReply.result().size(), 3u);

        StopoverRequest board(stop(u"1:4711"_s));
        board.setDateTime(requestTime());
        StopoverReply boardReply(board);
        setPendingOps(&boardReply, 1);
        QVERIFY(backend->queryStopover(board, &boardReply, &nam));
        QVERIFY(waitFinished(&boardReply));
        QCOMPARE(boardReply.result().size(), 3u);
        // every departure is at the asked stop
        for (const auto &departure : boardReply.result()) {
            QCOMPARE(departure.stopPoint().identifier(QString(backendId)), u"1:4711"_s);
        }

        JourneyReply planReply(JourneyRequest(coordinate(45.438f, 12.328f), coordinate(45.415f, 12.365f)));
        setPendingOps(&planReply, 1);
        QVERIFY(backend->queryJourney(planReply.request(), &planReply, &nam));
        QVERIFY(waitFinished(&planReply));
        QCOMPARE(planReply.error(), Reply::NoError);
        QCOMPARE(planReply.result().size(), 1u);
        // the REST backend doesn't page itself
        QVERIFY(planReply.nextRequest().context(backend.get()).backendContext.isNull());
    }

    void planErrors_data()
    {
        // For rows that expect an error, an empty message means that the wording is not fixed;
        // planErrors() then just requires that there is some text.
        QTest::addColumn<CannedReply>("canned");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("service error") << CannedReply::fromFile(u"otp/rest-plan-error.json"_s, "application/json") << int(Reply::NetworkError)
                                       << u"We're sorry. The trip planner is temporarily unavailable."_s;
        // an answer, just an empty one
        QTest::newRow("no path") << CannedReply::fromFile(u"otp/rest-plan-nopath.json"_s, "application/json") << int(Reply::NoError) << QString();
        QTest::newRow("HTML page") << CannedReply::withBody("<html><body>Welcome</body></html>", "text/html") << int(Reply::OtherError)
                                   << QString();
        // Valid JSON of the wrong shape: it passes the parser and has to be rejected by the check
        // for the expected type, unlike the HTML page, which fails in parsing.
        QTest::newRow("array") << CannedReply::json("[]") << int(Reply::OtherError) << u"Invalid answer: unexpected JSON type"_s;
        QTest::newRow("not found") << CannedReply::httpError(404) << int(Reply::NetworkError) << QString();
    }

    void planErrors()
    {
        QFETCH(CannedReply, canned);
        QFETCH(int, error);
        QFETCH(QString, message);
        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(canned);
        JourneyReply reply(JourneyRequest(coordinate(45.438f, 12.328f), coordinate(45.415f, 12.365f)));
        setPendingOps(&reply, 1);
        QVERIFY(backend->queryJourney(reply.request(), &reply, &nam));
        QVERIFY(waitFinished(&reply));
        QCOMPARE(int(reply.error()), error);
        // With an expected error and no given message, any non-empty text will do. In the "no
        // path" row the other branch runs and requires the error string to be empty.
        if (message.isEmpty() && error != Reply::NoError) {
            QVERIFY(!reply.errorString().isEmpty());
        } else {
            QCOMPARE(reply.errorString(), message);
        }
        // a failure must not pass for "nothing there" in the cache
        const auto cached = Cache::lookupJourney(QString(backendId), reply.request().cacheKey()).type;
        // Compares two conditions, so it checks both directions: the "no path" answer must leave a
        // negative entry, and each of the error rows must not.
        QCOMPARE(cached == CacheHitType::NegativeHit, error == Reply::NoError);
    }

    void stopListNotJson()
    {
        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::withBody("<html>Maintenance</html>", "text/html"));
        StopoverRequest board(stop(u"1:4711"_s));
        StopoverReply reply(board);
        setPendingOps(&reply, 1);
        QVERIFY(backend->queryStopover(board, &reply, &nam));
        QVERIFY(waitFinished(&reply));
        QCOMPARE(reply.error(), Reply::OtherError);
        QVERIFY(reply.errorString().startsWith("Invalid answer: "_L1));
        // A miss rules out a negative entry too, so the next query for this board goes to the
        // network again instead of reporting an empty board.
        QCOMPARE(Cache::lookupDeparture(QString(backendId), board.cacheKey()).type, CacheHitType::Miss);
    }

    // Deletes the reply while its network request is still open. The pending answer wraps a valid
    // board, so finishing it later would lead to real parsing if anything were still listening.
    void replyDeletedMidFlight()
    {
        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending(CannedReply::fromFile(u"otp/rest-stoptimes.json"_s, "application/json")));
        auto reply = std::make_unique<StopoverReply>(StopoverRequest(stop(u"1:4711"_s)));
        setPendingOps(reply.get(), 1);
        QVERIFY(backend->queryStopover(reply->request(), reply.get(), &nam));
        reply.reset();
        // Checked before the event loop runs again, so the network reply has to be destroyed
        // together with the reply object and not through a deferred deletion.
        QCOMPARE(nam.destroyedReplyCount(), 1);
        nam.finishHeldReplies();
        // Gives queued callbacks time to run. There is no value to compare afterwards; a callback
        // that used the deleted reply would show up as a crash or a sanitizer report.
        QTest::qWait(20);
    }
};

// Creates a QCoreApplication, which is enough for the event loop and timers used here and lets the
// test run without a display.
QTEST_GUILESS_MAIN(OtpRestBackendTest)

#include "otprestbackendtest.moc"
