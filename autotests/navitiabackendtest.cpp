/*
 * Drives the navitia backend against a fake network manager and checks both directions: which HTTP
 * requests it sends, and what it makes of canned answers. Tests with a table come as a pair, the
 * _data slot filling rows that the slot of the same name fetches. Those that look only at outgoing
 * requests call the backend directly and read what the fake recorded, while those that need an
 * answer set a default reply first and go through run(), which waits for the reply to finish. The
 * fake manager and the on-disk cache outlive a single test, so init() has to reset both before
 * each row.
 */
#include "navitia/navitiabackend.h"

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
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>

#include <memory>

// Lets a canned reply travel in a QVariant, which the test table in answers_data() needs for its
// "answer" column.
Q_DECLARE_METATYPE(Movari::Test::CannedReply)

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr auto backendId = "test_navitia"_L1;
// The expected URLs and link rows below spell this host out, so they have to change together with
// it.
constexpr auto host = "api.navitia.test"_L1;
constexpr auto apiKey = "0d0e0a0d-beef-4000-8000-5ec2e7000001"_L1;

// Builds the backend from JSON through the factory, so the option parsing is tested along with the
// queries. Passing an empty coverage or authorization stands for a configuration without that
// option.
std::unique_ptr<NavitiaBackend> makeBackend(const QString &coverage = u"test"_s, const QString &authorization = apiKey)
{
    const QJsonObject config{
        {u"type"_s, QJsonObject{{u"navitia"_s, true}}},
        {u"options"_s, QJsonObject{{u"endpoint"_s, host}, {u"coverage"_s, coverage}, {u"authorization"_s, authorization}}},
        {u"timezone"_s, u"Europe/Paris"_s},
    };
    // The cast is unchecked: the "type" object above must keep selecting the navitia backend.
    // release() gives up the factory's ownership and the new pointer takes it over at once.
    std::unique_ptr<NavitiaBackend> backend(static_cast<NavitiaBackend *>(BackendFactory::create(config).release()));
    // The cache lookups in answers() and locationsCached() use this same id to find what the
    // backend stored.
    backend->setBackendId(backendId);
    return backend;
}

// Takes latitude first, whereas the service's URLs put longitude first. Tests pass NAN for both
// when the location should have no usable coordinate, leaving just the name.
Location place(float latitude, float longitude, const QString &name = {})
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    loc.setName(name);
    return loc;
}

QDateTime paris(int hour, int minute)
{
    // The date is fixed and lies in winter time, one hour ahead of UTC, so 08:30 here is 07:30
    // UTC.
    return QDateTime(QDate(2024, 3, 1), QTime(hour, minute), QTimeZone("Europe/Paris"));
}

// the request as readable text: URL without query, then the decoded query items in order
QString golden(const RecordedRequest &request)
{
    // Works on a copy, because the recorded request is compared in other ways afterwards. A null
    // query also drops the question mark, which is put back below only if there are items.
    auto url = request.url;
    url.setQuery(QString());
    QStringList items;
    for (const auto &[key, value] : request.queryItems()) {
        items.push_back(key + u'=' + value);
    }
    return url.toString() + (items.isEmpty() ? QString() : u'?' + items.join(u'&'));
}

// Line modes are requested by exclusion, so this lists what must be forbidden when only the given
// modes are wanted. The result is compared as text, which makes the order of the list part of the
// expectation. With Bus and Tramway excepted, 14 of the 16 entries remain.
QString forbiddenModes(const QStringList &except)
{
    static const QStringList all{u"Air"_s, u"Boat"_s, u"Bus"_s, u"BusRapidTransit"_s, u"Coach"_s, u"Ferry"_s, u"Funicular"_s, u"LocalTrain"_s,
                                 u"LongDistanceTrain"_s, u"Metro"_s, u"RailShuttle"_s, u"RapidTransit"_s, u"Shuttle"_s, u"Taxi"_s, u"Train"_s, u"Tramway"_s};
    QStringList items;
    for (const auto &mode : all) {
        // Whole names are compared, so excepting "Bus" still forbids "BusRapidTransit".
        if (!except.contains(mode)) {
            items.push_back(u"forbidden_uris[]=physical_mode:"_s + mode);
        }
    }
    return items.join(u'&');
}

// Imitates the paging context that an earlier reply would have left in its next or previous
// request, with a link chosen by the test.
RequestContext linkContext(const NavitiaBackend *backend, RequestContext::Type type, const QUrl &link)
{
    RequestContext context;
    context.backend = backend;
    context.type = type;
    // The link is stored as a QUrl, the same form that journeyContexts() reads back from a real
    // reply.
    context.backendContext = QVariant::fromValue(link);
    return context;
}
}

class NavitiaBackendTest : public QObject
{
    Q_OBJECT

private:
    FakeNetworkAccessManager m_nam;

    // starts the query and sets the pending count, as the Manager does
    template <typename ReplyT, typename Query>
    void run(ReplyT &reply, Query query)
    {
        // A failing QVERIFY returns from this helper only, not from the calling test, which then
        // carries on with its own checks.
        bool started = false;
        QVERIFY(waitForFinished(&reply, [&] {
            started = query();
            // Set after the query has returned, since only then is it known whether there is an
            // operation to wait for. A refused query leaves none.
            setPendingOps(&reply, started ? 1 : 0);
        }));
        QVERIFY(started);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to happen before the first init(): it moves the standard paths to test locations, so
        // the recursive removal there does not hit the user's real cache.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // Entries would otherwise leak between rows. In answers() the "not found" row leaves
        // negative entries, and the following rows use the same requests but expect a miss.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari"_L1).removeRecursively();
        m_nam.clearReplies();
        m_nam.clearRequests();
        // Requests stay unanswered unless a test replaces this, which suits the tests that look
        // only at what was sent.
        m_nam.setDefaultReply(CannedReply::pending());
    }

    void capabilities()
    {
        // The whole value is compared, so gaining or losing a single capability shows up here.
        // Leaving out coverage and key must not change it.
        QCOMPARE(int(makeBackend()->capabilities()), 39);
        QCOMPARE(int(makeBackend(QString(), QString())->capabilities()), 39);
        // A location without coordinates has to be looked up before a journey query, while one
        // with coordinates can be used as it is. notServed() shows the other half of this: queries
        // with just a name are refused.
        QVERIFY(makeBackend()->needsLocationQuery(Location(), AbstractBackend::JourneyQuery));
        QVERIFY(!makeBackend()->needsLocationQuery(place(48.8f, 2.3f), AbstractBackend::StopoverQuery));
    }

    void requests_data()
    {
        QTest::addColumn<QString>("coverage");
        QTest::addColumn<QString>("kind");
        // One column carries three different request classes, hence the QVariant; "kind" tells
        // requests() which one to take out.
        QTest::addColumn<QVariant>("request");
        QTest::addColumn<QString>("expected");

        // Coordinates are written with six significant digits, longitude first: 48.856613 and
        // 2.3522219 become "2.35222;48.8566".
        JourneyRequest journey(place(48.856613f, 2.3522219f), place(48.84512f, 2.37351f));
        journey.setDepartureTime(paris(8, 30));
        QTest::newRow("journey") << u"test"_s << u"journey"_s << QVariant::fromValue(journey)
                                 << u"https://api.navitia.test/v1/coverage/test/journeys?from=2.35222;48.8566&to=2.37351;48.8451"
                                    "&datetime=20240301T083000&datetime_represents=departure&count=12&first_section_mode[]=walking&last_section_mode[]=walking"
                                    "&disable_geojson=true&depth=0&add_poi_infos[]=bss_stands"_s;

        // a UTC time is written as wall-clock time of the service's zone
        auto everything = journey;
        // 07:30 UTC is 08:30 in Paris, so datetime stays 20240301T083000 as in the row above.
        // Setting an arrival time on the copied request also turns datetime_represents into
        // "arrival".
        everything.setArrivalTime(QDateTime(QDate(2024, 3, 1), QTime(7, 30), Qt::UTC));
        // The count never drops below one: 0 here and -3 in the arrivals row both become count=1.
        everything.setMaximumResults(0);
        everything.setLineModes({Line::Bus, Line::Tramway});
        // A rented bike is written as "bss", an own bike as "bike".
        everything.setAccessModes({IndividualTransport(IndividualTransport::Walk), IndividualTransport(IndividualTransport::Bike, IndividualTransport::Rent)});
        // Being picked up by car has no counterpart in the expected query and is left out. The two
        // bike variants both become "bike", and the repetition is kept.
        everything.setEgressModes({IndividualTransport(IndividualTransport::Car, IndividualTransport::Pickup), IndividualTransport(IndividualTransport::Bike),
                                   IndividualTransport(IndividualTransport::Bike, IndividualTransport::Park)});
        // Paths need the geometry, so disable_geojson turns to false.
        everything.setIncludePaths(true);
        QTest::newRow("journey without coverage") << QString() << u"journey"_s << QVariant::fromValue(everything)
                                                  << u"https://api.navitia.test/v1/journeys?from=2.35222;48.8566&to=2.37351;48.8451"
                                                     "&datetime=20240301T083000&datetime_represents=arrival&count=1&"_s
                + forbiddenModes({u"Bus"_s, u"Tramway"_s})
                + u"&first_section_mode[]=walking&first_section_mode[]=bss&last_section_mode[]=bike&last_section_mode[]=bike"
                  "&disable_geojson=false&depth=0&add_poi_infos[]=bss_stands"_s;

        // Without a configured coverage the coordinate takes its place in the path and therefore
        // appears twice. Journeys differ: there the coverage part is dropped altogether.
        StopoverRequest departures(place(48.84517f, 2.37312f));
        departures.setDateTime(paris(8, 30));
        QTest::newRow("departures without coverage") << QString() << u"board"_s << QVariant::fromValue(departures)
                                                     << u"https://api.navitia.test/v1/coverage/2.37312;48.8452/coord/2.37312;48.8452/departures"
                                                        "?from_datetime=20240301T083000&disable_geojson=true&depth=0&count=12"_s;
        auto arrivals = departures;
        // Only the last path segment changes for arrivals; the time is still sent as
        // from_datetime.
        arrivals.setMode(StopoverRequest::QueryArrival);
        arrivals.setMaximumResults(-3);
        arrivals.setLineModes({Line::Metro});
        QTest::newRow("arrivals") << u"test"_s << u"board"_s << QVariant::fromValue(arrivals)
                                  << u"https://api.navitia.test/v1/coverage/test/coord/2.37312;48.8452/arrivals"
                                     "?from_datetime=20240301T083000&disable_geojson=true&depth=0&count=1&"_s
                + forbiddenModes({u"Metro"_s});

        LocationRequest rentals(place(48.84517f, 2.37312f));
        // Both rental types map to the same kind of place, so type[]=poi and its filter appear
        // once.
        rentals.setTypes(Location::RentedVehicleStation | Location::RentedVehicle);
        // A distance of zero is raised to 1.
        rentals.setMaximumDistance(0);
        QTest::newRow("rental stations nearby") << u"test"_s << u"location"_s << QVariant::fromValue(rentals)
                                                << u"https://api.navitia.test/v1/coverage/test/coord/2.37312;48.8452/places_nearby"
                                                   "?disable_geojson=true&depth=1&count=10&type[]=poi&add_poi_infos[]=bss_stands"
                                                   "&filter=poi_type.id=poi_type:amenity:bicycle_rental&distance=1"_s;
        // With no coordinate the search goes by name, to "places" instead of "places_nearby". As
        // stops are wanted too, there is a second type[] item, and the rental filter is absent.
        LocationRequest byName(place(NAN, NAN, u"Gare de Lyon"_s));
        byName.setTypes(Location::Stop | Location::RentedVehicleStation);
        QTest::newRow("stops and rental stations by name") << u"test"_s << u"location"_s << QVariant::fromValue(byName)
                                                           << u"https://api.navitia.test/v1/coverage/test/places"
                                                              "?disable_geojson=true&depth=1&count=10&type[]=stop_point&type[]=poi&add_poi_infos[]=bss_stands"
                                                              "&q=Gare de Lyon"_s;
    }

    void requests()
    {
        QFETCH(QString, coverage);
        QFETCH(QString, kind);
        QFETCH(QVariant, request);
        QFETCH(QString, expected);
        const auto backend = makeBackend(coverage);
        bool started = false;
        // Each reply lives only inside its branch. What follows relies on the requests recorded by
        // the fake manager, not on the reply.
        if (kind == "journey"_L1) {
            JourneyReply reply(request.value<JourneyRequest>());
            started = backend->queryJourney(reply.request(), &reply, &m_nam);
        } else if (kind == "board"_L1) {
            StopoverReply reply(request.value<StopoverRequest>());
            started = backend->queryStopover(reply.request(), &reply, &m_nam);
        } else {
            LocationReply reply(request.value<LocationRequest>());
            started = backend->queryLocation(reply.request(), &reply, &m_nam);
        }
        QVERIFY(started);
        QCOMPARE(m_nam.requests().size(), 1u);
        const auto &sent = m_nam.lastRequest();
        QCOMPARE(sent.method, "GET"_ba);
        QCOMPARE(golden(sent), expected);
        // The header value is the bare key, with no scheme word in front.
        QCOMPARE(sent.header("Authorization"), QByteArray(apiKey.data(), apiKey.size()));
        QVERIFY(!sent.hasHeader("User-Agent"));
        // Qt would hand the header on to wherever a redirect points
        QCOMPARE(sent.request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(), int(QNetworkRequest::SameOriginRedirectPolicy));
    }

    void withoutKey()
    {
        const auto backend = makeBackend(u"test"_s, QString());
        LocationReply reply(LocationRequest(place(48.8f, 2.3f)));
        QVERIFY(backend->queryLocation(reply.request(), &reply, &m_nam));
        // An empty key leaves the header out entirely rather than sending it empty, and the query
        // is still made.
        QVERIFY(!m_nam.lastRequest().hasHeader("Authorization"));
    }

    void notServed()
    {
        const auto backend = makeBackend();
        LocationRequest equipment(place(48.8f, 2.3f));
        // The coordinate is valid, so the type alone is the reason for the refusal.
        equipment.setTypes(Location::Equipment);
        LocationReply equipmentReply(equipment);
        QVERIFY(!backend->queryLocation(equipment, &equipmentReply, &m_nam));
        LocationRequest unnamed(place(NAN, NAN));
        LocationReply unnamedReply(unnamed);
        QVERIFY(!backend->queryLocation(unnamed, &unnamedReply, &m_nam));

        JourneyRequest walkOnly(place(48.85f, 2.35f), place(48.86f, 2.36f));
        // With walking as the sole mode no public transport is asked for, and the query is refused
        // despite valid coordinates.
        walkOnly.setModes(JourneySection::Walking);
        JourneyReply walkReply(walkOnly);
        QVERIFY(!backend->queryJourney(walkOnly, &walkReply, &m_nam));
        JourneyRequest named(place(NAN, NAN, u"Paris"_s), place(48.86f, 2.36f));
        JourneyReply namedReply(named);
        QVERIFY(!backend->queryJourney(named, &namedReply, &m_nam));
        StopoverRequest board(place(NAN, NAN, u"Paris"_s));
        StopoverReply boardReply(board);
        QVERIFY(!backend->queryStopover(board, &boardReply, &m_nam));
        // init() emptied the record, so this one check covers all five refusals above: returning
        // false must also mean that nothing was sent.
        QVERIFY(m_nam.requests().empty());
    }

    void followsOwnLinksOnly_data()
    {
        QTest::addColumn<QUrl>("link");
        // An empty value means the link must be ignored and a regular request built instead.
        QTest::addColumn<QString>("expected");
        // Upper-case letters in the host and plain http do not make a link foreign. The request
        // goes out over https to the same path, and %3B reads as a semicolon because golden()
        // decodes the items.
        const QUrl own(u"http://API.navitia.test/v1/coverage/test/journeys?from=2.35222%3B48.8566&datetime=20240301T090000"_s);
        QTest::newRow("own link") << own << u"https://api.navitia.test/v1/coverage/test/journeys?from=2.35222;48.8566&datetime=20240301T090000"_s;
        // another host never sees the key: the page is asked for afresh
        QTest::newRow("foreign link") << QUrl(u"https://elsewhere.test/v1/journeys?datetime=20240301T090000"_s) << QString();
        // the same host behind another port or scheme is another server
        QTest::newRow("other port") << QUrl(u"https://api.navitia.test:8443/v1/coverage/test/journeys?datetime=20240301T090000"_s) << QString();
        // Unlike the first row, this http link names its port. Port 80 is not the https port, so
        // the link is not carried over to https.
        QTest::newRow("plain http port") << QUrl(u"http://api.navitia.test:80/v1/coverage/test/journeys?datetime=20240301T090000"_s) << QString();
        QTest::newRow("other scheme") << QUrl(u"ftp://api.navitia.test/v1/coverage/test/journeys?datetime=20240301T090000"_s) << QString();
        // Port 443 is what https uses anyway, so this is the same server, and the URL is used
        // unchanged.
        QTest::newRow("explicit https port") << QUrl(u"https://api.navitia.test:443/v1/coverage/test/journeys?datetime=20240301T090000"_s)
                                             << u"https://api.navitia.test:443/v1/coverage/test/journeys?datetime=20240301T090000"_s;
    }

    void followsOwnLinksOnly()
    {
        QFETCH(QUrl, link);
        QFETCH(QString, expected);
        const auto backend = makeBackend();
        JourneyRequest request(place(48.856613f, 2.3522219f), place(48.84512f, 2.37351f));
        request.setDepartureTime(paris(8, 30));
        request.setContext(backend.get(), linkContext(backend.get(), RequestContext::Next, link));
        JourneyReply reply(request);
        QVERIFY(backend->queryJourney(request, &reply, &m_nam));
        const auto &sent = m_nam.lastRequest();
        // Holds for both outcomes: whatever the link says, the key goes to the configured host.
        QCOMPARE(sent.url.host().toLower(), QString(host));
        QCOMPARE(sent.header("Authorization"), QByteArray(apiKey.data(), apiKey.size()));
        if (!expected.isEmpty()) {
            QCOMPARE(golden(sent), expected);
        } else {
            QCOMPARE(sent.url.path(), u"/v1/coverage/test/journeys"_s);
            // The path can be the same for a followed and an ignored link, so the time tells them
            // apart: the links say 09:00, the request itself 08:30.
            QCOMPARE(sent.queryItemValue(u"datetime"_s), u"20240301T083000"_s);
        }
    }

    void answers_data()
    {
        QTest::addColumn<CannedReply>("answer");
        QTest::addColumn<int>("error");
        // If empty, any non-empty error text will do; otherwise the text must match what the
        // service put into its answer.
        QTest::addColumn<QString>("message");
        QTest::newRow("not found") << CannedReply::fromFile(u"navitia/error-404.json"_s, "application/json", 404) << int(Reply::NotFoundError)
                                   << u"Invalid id : stop_area:UNKNOWN"_s;
        QTest::newRow("unauthorized") << CannedReply::fromFile(u"navitia/error-401.json"_s, "application/json", 401) << int(Reply::NetworkError) << QString();
        QTest::newRow("not JSON") << CannedReply::withBody("<html>maintenance</html>", "text/html") << int(Reply::OtherError) << QString();
        // Valid JSON that is not an object is treated like a body that is not JSON at all.
        QTest::newRow("JSON array") << CannedReply::json("[]") << int(Reply::OtherError) << QString();
    }

    void answers()
    {
        QFETCH(CannedReply, answer);
        QFETCH(int, error);
        QFETCH(QString, message);
        // The same answer serves all three queries below, so location, journey and stopover
        // handling must agree on the error.
        m_nam.setDefaultReply(answer);
        const auto backend = makeBackend();

        LocationRequest locationRequest(place(NAN, NAN, u"Nowhere"_s));
        LocationReply location(locationRequest);
        run(location, [&] { return backend->queryLocation(locationRequest, &location, &m_nam); });
        JourneyRequest journeyRequest(place(48.85f, 2.35f), place(48.86f, 2.36f));
        JourneyReply journey(journeyRequest);
        run(journey, [&] { return backend->queryJourney(journeyRequest, &journey, &m_nam); });
        StopoverRequest boardRequest(place(48.85f, 2.35f));
        StopoverReply board(boardRequest);
        run(board, [&] { return backend->queryStopover(boardRequest, &board, &m_nam); });

        for (const Reply *reply : {static_cast<Reply *>(&location), static_cast<Reply *>(&journey), static_cast<Reply *>(&board)}) {
            QCOMPARE(int(reply->error()), error);
            QVERIFY(!reply->errorString().isEmpty());
            if (!message.isEmpty()) {
                QCOMPARE(reply->errorString(), message);
            }
        }
        // only the service's "not found" is remembered
        const auto expectedEntry = error == Reply::NotFoundError ? CacheHitType::NegativeHit : CacheHitType::Miss;
        // The keys come from the very request objects used above, so the lookup hits exactly what
        // those queries may have stored. Network errors and unreadable answers must leave a miss.
        QCOMPARE(Cache::lookupLocation(backendId, locationRequest.cacheKey()).type, expectedEntry);
        QCOMPARE(Cache::lookupJourney(backendId, journeyRequest.cacheKey()).type, expectedEntry);
    }

    void locationsCached()
    {
        m_nam.setDefaultReply(CannedReply::fromFile(u"navitia/places.json"_s, "application/json"));
        const auto backend = makeBackend();
        LocationRequest request(place(NAN, NAN, u"Gare de Lyon"_s));
        LocationReply reply(request);
        run(reply, [&] { return backend->queryLocation(request, &reply, &m_nam); });
        QVERIFY(!reply.result().empty());
        // The attributions are checked on the reply and again on the cache entry, as they have to
        // be stored with the locations. These counts depend on the content of places.json.
        QCOMPARE(reply.attributions().size(), 2u);
        const auto entry = Cache::lookupLocation(backendId, request.cacheKey());
        QCOMPARE(entry.type, CacheHitType::PositiveHit);
        QCOMPARE(entry.data.size(), 6u);
        QCOMPARE(entry.attributions.size(), 2u);
    }

    // a walk first and a wait between, all without base times: the reply keeps them and the
    // journey starts with the walk
    void journeyWithoutBaseTimes()
    {
        m_nam.setDefaultReply(CannedReply::json(readFile(u"navitia/journey-without-base-times.json"_s)));
        const auto backend = makeBackend();
        JourneyRequest request(place(48.846f, 2.37f), place(48.8619f, 2.347f));
        request.setDepartureTime(paris(8, 20));
        JourneyReply reply(request);
        run(reply, [&] { return backend->queryJourney(request, &reply, &m_nam); });
        QCOMPARE(reply.error(), Reply::NoError);
        // Also guards the front() call below, which must not run on an empty result.
        QCOMPARE(reply.result().size(), 1u);
        const auto &journey = reply.result().front();
        // The walk starts at 08:22 and the duration is in seconds, 840 here, so the journey ends
        // at 08:36. Dropping the leading walk would move the start.
        QCOMPARE(journey.scheduledDepartureTime(), paris(8, 22));
        QCOMPARE(journey.duration(), 14 * 60);
        const auto sections = journey.sections();
        // Looks for the wait by mode and time, wherever it stands among the sections.
        QVERIFY(std::any_of(sections.begin(), sections.end(), [](const auto &section) {
            return section.mode() == JourneySection::Waiting && section.scheduledDepartureTime() == paris(8, 27);
        }));
    }

    void journeyContexts_data()
    {
        QTest::addColumn<QByteArray>("replace");
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("previous");
        QTest::newRow("own links") << QByteArray() << true << true;
        // Only the next link is altered, and the previous one must survive: each direction is
        // judged by its own link.
        QTest::newRow("foreign next link") << "https://elsewhere.test/v1/coverage/test/journeys?from"_ba << false << true;
        QTest::newRow("next link on another port") << "https://api.navitia.test:8080/v1/coverage/test/journeys?from"_ba << false << true;
    }

    void journeyContexts()
    {
        QFETCH(QByteArray, replace);
        QFETCH(bool, next);
        QFETCH(bool, previous);
        auto body = readFile(u"navitia/journeys.json"_s);
        // Replacing with an empty array would cut the text out of the body, so the first row
        // leaves the file as it is.
        if (!replace.isEmpty()) {
            body.replace("https://api.navitia.test/v1/coverage/test/journeys?from", replace);
        }
        m_nam.setDefaultReply(CannedReply::json(body));
        const auto backend = makeBackend();
        JourneyRequest request(place(48.85f, 2.35f), place(48.86f, 2.36f));
        request.setArrivalTime(paris(8, 40));
        JourneyReply reply(request);
        run(reply, [&] { return backend->queryJourney(request, &reply, &m_nam); });
        QCOMPARE(reply.error(), Reply::NoError);
        QVERIFY(!reply.result().empty());
        QCOMPARE(reply.attributions().size(), 1u);
        const auto nextContext = reply.nextRequest().context(backend.get());
        const auto previousContext = reply.previousRequest().context(backend.get());
        // Type and link must agree. For a rejected link the context is not marked as Next and
        // holds no valid URL, so there is nothing for a later query to follow.
        QCOMPARE(nextContext.type == RequestContext::Next, next);
        QCOMPARE(nextContext.backendContext.toUrl().isValid(), next);
        QCOMPARE(previousContext.type == RequestContext::Previous, previous);
        QCOMPARE(previousContext.backendContext.toUrl().host(), previous ? QString(host) : QString());
    }
};

// A core application without GUI is enough to run the slots and supply the event loop. The moc
// output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(NavitiaBackendTest)

#include "navitiabackendtest.moc"
