/*
 * Tests the IVV ASS backend against a fake network access manager, so that no request leaves the
 * process. One group of tests leaves the reply pending and compares the query items of the URL
 * that was sent; the other plays back canned answers and checks error, result count and cache
 * state. The helpers at the top build the backend and fixed requests, whose stop, time and limits
 * reappear literally in the expected items. The location cache on disk is the state that tests
 * could share, which is why it is redirected once and emptied before each test.
 */
#include "ivvass/ivvassbackend.h"

#include "backendfactory_p.h"
#include "backendqueryoutcome.h"
#include "cache.h"
#include "fakenetworkaccessmanager.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "scopedmachinetimezone.h"
#include "scriptedbackend.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testdata.h"

#include <QDir>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// Lets CannedReply be stored in a QVariant and so serve as a column of a test table. The macro has
// to stand at global scope, outside the namespaces opened below.
Q_DECLARE_METATYPE(Movari::Test::CannedReply)

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr auto backendId = "test_ivv"_L1;
// The https scheme matters: capabilities() expects this URL to make the backend report Secure, and
// the same URL with http not to.
constexpr auto endpoint = "https://127.0.0.1/index.php"_L1;

using Items = QList<std::pair<QString, QString>>;

// Goes through the factory, so the JSON keys for type, options and time zone are tested along with
// the backend. The ID is not part of that JSON and is set afterwards; the cache lookup and the
// backend's own identifier type in the tests below rely on it.
std::unique_ptr<AbstractBackend> makeBackend(const QString &url = endpoint)
{
    auto backend = BackendFactory::create(QJsonObject{
        {u"type"_s, QJsonObject{{u"ivvass"_s, true}}},
        {u"options"_s, QJsonObject{{u"endpoint"_s, url}}},
        {u"timezone"_s, u"Europe/Berlin"_s},
    });
    if (backend) {
        backend->setBackendId(backendId);
    }
    return backend;
}

// Has an identifier but no coordinate, so a query for this stop has to use the IFOPT ID.
Location ifoptStop(const QString &ifopt)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(u"Köln Hbf"_s);
    loc.setIdentifier(u"ifopt"_s, ifopt);
    return loc;
}

// Has a coordinate and nothing else. In the expected queries it appears with six significant
// digits and no trailing zeros: 50.94302 becomes 50.943, while 6.95894 stays as it is.
Location place(float latitude, float longitude)
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// 10:00 UTC in summer, 12:00 in the backend's zone
QDateTime requestTime()
{
    return QDateTime(QDate(2024, 7, 1), QTime(10, 0), Qt::UTC);
}

// The limit of 8 comes back as the item "c" of the expected queries. With no modes given, the
// request has no product filter and the item "p" is left out.
StopoverRequest departures(const Location &stop, std::vector<Line::Mode> &&modes = {})
{
    StopoverRequest request(stop);
    request.setDateTime(requestTime());
    request.setMaximumResults(8);
    request.setLineModes(std::move(modes));
    return request;
}

// Goes from a stop with an ID to a bare coordinate, so one request covers both ways of writing a
// location: "f" gets the IFOPT ID and "t" gets latitude and longitude.
JourneyRequest journey(bool intermediateStops, bool paths, JourneyRequest::DateTimeMode mode = JourneyRequest::Departure, std::vector<Line::Mode> &&modes = {})
{
    JourneyRequest request(ifoptStop(u"de:05315:11201"_s), place(50.73203f, 7.09662f));
    request.setDateTime(requestTime());
    request.setDateTimeMode(mode);
    request.setMaximumResults(4);
    request.setIncludeIntermediateStops(intermediateStops);
    request.setIncludePaths(paths);
    request.setLineModes(std::move(modes));
    return request;
}
}

class IvvAssBackendTest : public QObject
{
    Q_OBJECT

private:
    // the query items of the one request @p send makes
    template <typename Send>
    static Items sentItems(Send send)
    {
        const auto backend = makeBackend();
        // Declared after the backend and therefore destroyed before it, together with the replies
        // that callers create with &nam as their parent.
        FakeNetworkAccessManager nam;
        // The reply stays unfinished, so no answer is parsed and the request alone is examined.
        nam.setDefaultReply(CannedReply::pending());
        // Failures are returned as a marker item, because QVERIFY expands to a plain return and
        // cannot be used in a function with a result. The caller's QCOMPARE then fails, as no
        // expected list contains such an item.
        if (!send(*backend, nam)) {
            return {{u"not sent"_s, {}}};
        }
        if (nam.requests().size() != 1 || nam.lastRequest().method != "GET") {
            return {{u"not one GET"_s, {}}};
        }
        const auto &sent = nam.lastRequest();
        // The query is stripped so that just the endpoint is compared; the items are left to the
        // caller. The backend must not add headers of its own.
        if (sent.url.adjusted(QUrl::RemoveQuery) != QUrl(endpoint) || !sent.headers.isEmpty()) {
            return {{u"wrong URL or headers"_s, sent.url.toString()}};
        }
        return sent.queryItems();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Moves the standard paths to a test location. This has to happen before init() first
        // runs, or its recursive removal would hit the user's real cache.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // Runs before every test function and every data row. The location rows of answers() all
        // use the same request and thus the same cache key, so without this the hit left by
        // "stops" would still be there when "objects" expects a miss. The path has to stay in step
        // with the one the cache writes to.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/backends"_L1).removeRecursively();
    }

    void locationQueries()
    {
        Location name;
        name.setName(u"Köln Hbf"_s);
        // The expected lists are compared in order, so moving an item within the query fails the
        // test even though the URL would mean the same. The limit of 5 appears as "sc".
        QCOMPARE(sentItems([&](AbstractBackend &backend, QNetworkAccessManager &nam) {
                     LocationRequest request(name);
                     request.setMaximumResults(5);
                     return backend.queryLocation(request, new LocationReply(request, &nam), &nam);
                 }),
                 (Items{{u"eID"_s, u"tx_vrsinfo_ass2_objects"_s}, {u"t"_s, u"s"_s}, {u"q"_s, u"Köln Hbf"_s}, {u"sc"_s, u"5"_s}, {u"ac"_s, u"0"_s}, {u"pc"_s, u"0"_s}}));
        // a coordinate search is sent whatever the types
        QCOMPARE(sentItems([&](AbstractBackend &backend, QNetworkAccessManager &nam) {
                     // No limit is set on this request, so "sc" shows the default of 10.
                     LocationRequest request(place(50.94302f, 6.95894f));
                     request.setTypes(Location::RentedVehicleStation);
                     return backend.queryLocation(request, new LocationReply(request, &nam), &nam);
                 }),
                 (Items{{u"eID"_s, u"tx_ekap_here"_s}, {u"lat"_s, u"50.943"_s}, {u"lon"_s, u"6.95894"_s}, {u"sc"_s, u"10"_s}, {u"ac"_s, u"0"_s}, {u"pc"_s, u"0"_s}}));

        // by name, but not for stops: nothing
        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        LocationRequest request(name);
        request.setTypes(Location::RentedVehicleStation);
        LocationReply reply(request);
        // False means that nothing was started. The reply can live on the stack here because no
        // network answer will refer to it later.
        QVERIFY(!backend->queryLocation(request, &reply, &nam));
        QVERIFY(nam.requests().empty());
    }

    void stopoverQueries_data()
    {
        QTest::addColumn<StopoverRequest>("request");
        QTest::addColumn<Items>("items");
        QTest::newRow("ifopt") << departures(ifoptStop(u"de:05315:11201"_s))
                               << Items{{u"eID"_s, u"tx_vrsinfo_ass2_timetable"_s}, {u"i"_s, u"de:05315:11201"_s}, {u"c"_s, u"8"_s}, {u"t"_s, u"2024-07-01T12:00:00"_s}};
        // latitude first; one mode selects every product of it, in the service's order
        QTest::newRow("coordinate, buses") << departures(place(50.94302f, 6.95894f), {Line::Bus})
                                           << Items{{u"eID"_s, u"tx_vrsinfo_ass2_timetable"_s},
                                                    {u"r"_s, u"50.943,6.95894"_s},
                                                    {u"c"_s, u"8"_s},
                                                    {u"p"_s, u"Bus,CommunityBus,RailReplacementServices"_s},
                                                    {u"t"_s, u"2024-07-01T12:00:00"_s}};
        // Line::Air corresponds to no product, so "p" is omitted altogether instead of being sent
        // empty. The items are the same as in the unfiltered first row.
        QTest::newRow("mode without product") << departures(ifoptStop(u"de:05315:11201"_s), {Line::Air})
                                              << Items{{u"eID"_s, u"tx_vrsinfo_ass2_timetable"_s}, {u"i"_s, u"de:05315:11201"_s}, {u"c"_s, u"8"_s}, {u"t"_s, u"2024-07-01T12:00:00"_s}};
    }

    void stopoverQueries()
    {
        QFETCH(StopoverRequest, request);
        QFETCH(Items, items);
        QCOMPARE(sentItems([&](AbstractBackend &backend, QNetworkAccessManager &nam) {
                     return backend.queryStopover(request, new StopoverReply(request, &nam), &nam);
                 }),
                 items);
    }

    void journeyQueries_data()
    {
        QTest::addColumn<JourneyRequest>("request");
        QTest::addColumn<Items>("items");
        // Builds the items the journey rows have in common. Products are inserted before the
        // options because the comparison is sensitive to order, and are absent when no mode was
        // requested.
        const auto items = [](const QString &timeKey, const QString &options, const QString &products = {}) {
            Items result{{u"eID"_s, u"tx_vrsinfo_ass2_router"_s}, {u"f"_s, u"de:05315:11201"_s}, {u"t"_s, u"50.732,7.09662"_s}, {timeKey, u"2024-07-01T12:00:00"_s},
                         {u"c"_s, u"4"_s}, {u"s"_s, u"t"_s}};
            if (!products.isEmpty()) {
                result.push_back({u"p"_s, products});
            }
            result.push_back({u"o"_s, options});
            return result;
        };
        // The option letters build up from the two flags: "a" is in each row, "v" is added for
        // intermediate stops and "dp" for paths, so both flags together give "vdpa".
        QTest::newRow("a") << journey(false, false) << items(u"d"_s, u"a"_s);
        QTest::newRow("va") << journey(true, false) << items(u"d"_s, u"va"_s);
        QTest::newRow("dpa") << journey(false, true) << items(u"d"_s, u"dpa"_s);
        // Also switches to arrival, which changes the key of the time item from "d" to "a" and
        // leaves its value alone.
        QTest::newRow("vdpa, arrival") << journey(true, true, JourneyRequest::Arrival) << items(u"a"_s, u"vdpa"_s);
        // The modes are passed with Metro first, yet SuburbanTrains comes first in the query: the
        // order follows the backend's table, not the request.
        QTest::newRow("products in table order") << journey(false, false, JourneyRequest::Departure, {Line::Metro, Line::RapidTransit})
                                                 << items(u"d"_s, u"a"_s, u"SuburbanTrains,Underground"_s);
    }

    void journeyQueries()
    {
        QFETCH(JourneyRequest, request);
        QFETCH(Items, items);
        QCOMPARE(sentItems([&](AbstractBackend &backend, QNetworkAccessManager &nam) {
                     return backend.queryJourney(request, new JourneyReply(request, &nam), &nam);
                 }),
                 items);
    }

    void requestTimeWhateverTheMachineZone_data()
    {
        QTest::addColumn<QByteArray>("machineZone");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        // 01:30 in Berlin, no such time in London
        QTest::newRow("machine's gap, London") << "Europe/London"_ba << QDateTime(QDate(2024, 3, 31), QTime(0, 30), Qt::UTC) << u"2024-03-31T01:30:00"_s;
        // 02:30 in Berlin, no such time in New York
        QTest::newRow("machine's gap, New York") << "America/New_York"_ba << QDateTime(QDate(2024, 3, 10), QTime(1, 30), Qt::UTC)
                                                 << u"2024-03-10T02:30:00"_s;
        // Berlin's clocks went forward at 01:00 UTC that day, so 01:30 UTC is already summer time
        // and gives 03:30. With the winter offset it would be 02:30, a time that did not exist in
        // Berlin.
        QTest::newRow("Berlin's summer time, Tokyo") << "Asia/Tokyo"_ba << QDateTime(QDate(2024, 3, 31), QTime(1, 30), Qt::UTC) << u"2024-03-31T03:30:00"_s;
    }

    void requestTimeWhateverTheMachineZone()
    {
        QFETCH(QByteArray, machineZone);
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        // Has to be created before the requests are made and stay alive until both were sent. If
        // the backend formatted times through the machine's zone, a local time inside that zone's
        // gap would be shifted.
        const ScopedMachineTimeZone machine(machineZone);
        auto board = departures(ifoptStop(u"de:05315:11201"_s));
        board.setDateTime(time);
        const auto boardItems = sentItems([&](AbstractBackend &backend, QNetworkAccessManager &nam) {
            return backend.queryStopover(board, new StopoverReply(board, &nam), &nam);
        });
        // The time is the last item of a stopover query. In a journey query it is followed by
        // others, so the check below searches the whole list for it.
        QCOMPARE(boardItems.back(), std::make_pair(u"t"_s, expected));
        auto trip = journey(false, false);
        trip.setDateTime(time);
        const auto tripItems = sentItems([&](AbstractBackend &backend, QNetworkAccessManager &nam) {
            return backend.queryJourney(trip, new JourneyReply(trip, &nam), &nam);
        });
        QVERIFY(tripItems.contains(std::make_pair(u"d"_s, expected)));
    }

    void capabilities()
    {
        QCOMPARE(makeBackend()->capabilities(), AbstractBackend::Capabilities(AbstractBackend::Secure));
        QCOMPARE(makeBackend(u"http://127.0.0.1/index.php"_s)->capabilities(), AbstractBackend::Capabilities());
    }

    void needsLocationQuery()
    {
        const auto backend = makeBackend();
        Location name;
        name.setName(u"Köln Hbf"_s);
        QVERIFY(backend->needsLocationQuery(name, AbstractBackend::StopoverQuery));
        auto own = name;
        own.setIdentifier(backendId, u"687"_s);
        // The backend's own identifier does not spare the lookup, since queries are made with an
        // IFOPT ID or a coordinate. Either of those is enough by itself, as the next two checks
        // show.
        QVERIFY(backend->needsLocationQuery(own, AbstractBackend::JourneyQuery));
        QVERIFY(!backend->needsLocationQuery(ifoptStop(u"de:05315:11201"_s), AbstractBackend::StopoverQuery));
        QVERIFY(!backend->needsLocationQuery(place(50.9f, 6.9f), AbstractBackend::JourneyQuery));
    }

    void answers_data()
    {
        // "kind" selects the query that answers() runs, and "cached" is the state of the location
        // cache expected afterwards. Journeys and departures expect a miss even when they succeed.
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<CannedReply>("answer");
        QTest::addColumn<Reply::Error>("error");
        QTest::addColumn<int>("results");
        QTest::addColumn<CacheHitType>("cached");

        const auto json = [](const QString &file) {
            return CannedReply::fromFile(u"ivvass/"_s + file, "application/json");
        };
        QTest::newRow("stops") << "location"_ba << json(u"stops.json"_s) << Reply::NoError << 3 << CacheHitType::PositiveHit;
        // An empty stop list is a valid answer: no error, no results, and still stored as a
        // positive hit.
        QTest::newRow("no stops") << "location"_ba << CannedReply::json("{\"stops\":[]}") << Reply::NoError << 0 << CacheHitType::PositiveHit;
        // elevator states and vehicle positions are not kept for a month
        QTest::newRow("objects") << "location"_ba << json(u"objects.json"_s) << Reply::NoError << 5 << CacheHitType::Miss;
        QTest::newRow("location error") << "location"_ba << json(u"error.json"_s) << Reply::OtherError << 0 << CacheHitType::Miss;
        // Well-formed JSON, but an array at the top level where an object is needed, so it has to
        // be reported as an error and not as an empty result.
        QTest::newRow("location array") << "location"_ba << CannedReply::json("[]") << Reply::OtherError << 0 << CacheHitType::Miss;
        QTest::newRow("location empty") << "location"_ba << CannedReply::json({}) << Reply::OtherError << 0 << CacheHitType::Miss;
        // An HTTP failure is reported as NetworkError. Answers that do arrive but hold an error or
        // cannot be parsed give OtherError.
        QTest::newRow("location refused") << "location"_ba << CannedReply::httpError(403) << Reply::NetworkError << 0 << CacheHitType::Miss;
        QTest::newRow("timetable") << "departure"_ba << json(u"timetable.json"_s) << Reply::NoError << 3 << CacheHitType::Miss;
        QTest::newRow("timetable error") << "departure"_ba << json(u"error.json"_s) << Reply::OtherError << 0 << CacheHitType::Miss;
        QTest::newRow("timetable not JSON") << "departure"_ba << CannedReply::withBody("<html></html>", "text/html") << Reply::OtherError << 0
                                            << CacheHitType::Miss;
        QTest::newRow("route") << "journey"_ba << json(u"route.json"_s) << Reply::NoError << 1 << CacheHitType::Miss;
        QTest::newRow("route error") << "journey"_ba << json(u"error.json"_s) << Reply::OtherError << 0 << CacheHitType::Miss;
        // The first 100 bytes of a good answer are broken JSON. No partial journey may come out of
        // them.
        QTest::newRow("route truncated") << "journey"_ba << CannedReply::json(readFile(u"ivvass/route.json"_s).left(100)) << Reply::OtherError << 0
                                         << CacheHitType::Miss;
    }

    void answers()
    {
        QFETCH(QByteArray, kind);
        QFETCH(CannedReply, answer);
        QFETCH(Reply::Error, error);
        QFETCH(int, results);
        QFETCH(CacheHitType, cached);

        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(answer);
        // ignoreMessage() also fails the test if the warning does not appear, so it is registered
        // just for a successful departure query, and before that query runs. A further successful
        // departure row would need an answer that triggers the same warning.
        if (kind == "departure" && error == Reply::NoError) {
            QTest::ignoreMessage(QtWarningMsg, "Unknown IVV ASS product type: \"lightrail\"");
        }
        Location name;
        name.setName(u"Köln Hbf"_s);
        // Any kind other than "location" and "departure" runs the journey query, so a misspelled
        // kind in a new row would end up there.
        const auto outcome = kind == "location" ? runBackendQuery(*backend, nam, LocationRequest(name))
            : kind == "departure"               ? runBackendQuery(*backend, nam, departures(ifoptStop(u"de:05315:11201"_s)))
                                                : runBackendQuery(*backend, nam, journey(true, false));
        QVERIFY(outcome.finishedOnce);
        QCOMPARE(outcome.error, error);
        // The error string has to be filled exactly when there is an error.
        QCOMPARE(outcome.errorString.isEmpty(), error == Reply::NoError);
        // When the service itself reports an error, its message has to reach the caller unchanged.
        if (answer.body.startsWith("{\"error")) {
            QCOMPARE(outcome.errorString, u"Die Anfrage konnte nicht bearbeitet werden."_s);
        }
        QCOMPARE(outcome.results, results);
        QCOMPARE(outcome.cached, cached);
        // Waits with the event loop running, because the network reply may be deleted some time
        // after the query has finished. A count that stays at 0 means a leak.
        QTRY_COMPARE(nam.destroyedReplyCount(), 1);
    }

    void deletedWhileRunning()
    {
        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        // The reply is held back but already carries a good answer, one that would be parsed and
        // cached if anything were still listening when it is released.
        nam.setDefaultReply(CannedReply::pending(CannedReply::fromFile(u"ivvass/stops.json"_s, "application/json")));
        Location name;
        name.setName(u"Köln Hbf"_s);
        const LocationRequest search(name);
        // Created without a parent, as the test deletes it by hand while the request is still
        // running.
        auto locations = new LocationReply(search);
        QVERIFY(backend->queryLocation(search, locations, &nam));
        auto board = new StopoverReply(departures(ifoptStop(u"de:05315:11201"_s)));
        QVERIFY(backend->queryStopover(board->request(), board, &nam));
        delete locations;
        delete board;
        // Checked without running the event loop: deleting a reply has to take its network reply
        // with it at once, not through a deferred deletion.
        QCOMPARE(nam.destroyedReplyCount(), 2);
        nam.finishHeldReplies();
        // Gives queued signals a chance to arrive, so that a leftover connection to a deleted
        // reply would show up here.
        QTest::qWait(20);
        // The same answer produces a positive hit in the "stops" row above. A miss here shows that
        // the abandoned search was not processed after all.
        QCOMPARE(Cache::lookupLocation(backendId, search.cacheKey()).type, CacheHitType::Miss);
    }
};

// The QCoreApplication created here provides the event loop that QTRY_COMPARE and qWait() depend
// on.
QTEST_GUILESS_MAIN(IvvAssBackendTest)

#include "ivvassbackendtest.moc"
