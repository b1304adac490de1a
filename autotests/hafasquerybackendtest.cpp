/*
 * Runs a HafasQueryBackend against a fake network access manager and checks both directions: the
 * exact requests it sends, and the replies it fills from canned answers. The free helpers build a
 * configured backend, fixed requests for 1 March 2024 and a binary journey answer, and
 * startQuery() turns a kind string such as "board" into a running query. The test slots then wait
 * for the reply's finished signal and compare results, errors and the location cache on disk. That
 * cache outlives a single test, so it is emptied before each test function and data row.
 */
#include "hafas/hafasquerybackend.h"
#include "hafasbinaryjourneywriter.h"

#include "backendfactory_p.h"
#include "cache.h"
#include "fakenetworkaccessmanager.h"
#include "gadgetoption.h"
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
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMetaProperty>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// Lets QTest::addColumn() and QFETCH carry a CannedReply as table data. The macro has to stand at
// global scope, which is why the type is spelled out in full before the using directives.
Q_DECLARE_METATYPE(Movari::Test::CannedReply)

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;
namespace Bin = Movari::Test::HafasBinary;

namespace {
// Serves three purposes: the id given to the backend, the identifier type of its own stop ids, and
// the name of its cache directory.
constexpr auto backendId = "testquery"_L1;
constexpr auto endpoint = "https://127.0.0.1/bin/"_L1;

// The bitmasks tie a product class in an answer to a line mode. journeyAnswer() gives its section
// the class "4", which matches the entry [4], so results() expects Line::LocalTrain.
QJsonObject defaultOptions()
{
    auto options = QJsonDocument::fromJson(
                       "{\"products\":[{\"bitmasks\":[1,2],\"mode\":\"LongDistanceTrain\"},{\"bitmasks\":[4],\"mode\":\"LocalTrain\"},"
                       "{\"bitmasks\":[16],\"mode\":\"RapidTransit\"},{\"bitmasks\":[32],\"mode\":\"Bus\"}],"
                       "\"standardLocationIdentifierType\":\"ibnr\",\"standardLocationIdentifierCountries\":[80]}")
                       .object();
    // Added from the constant rather than written into the JSON, so that options() can compare the
    // stored value with the same constant.
    options.insert(u"endpoint"_s, endpoint);
    return options;
}

// writes the options by property name, as the configuration loader does
std::unique_ptr<HafasQueryBackend> makeBackend(const QJsonObject &options)
{
    // Returns null if an option cannot be written. Options, id, time zone and languages are all in
    // place before init() runs, so keep new settings above that call.
    auto backend = std::make_unique<HafasQueryBackend>();
    if (!writeOptions(*backend, options)) {
        return {};
    }
    backend->setBackendId(backendId);
    // The answers carry local times without a zone. This zone is what makes 830 in the journey
    // answer equal to berlinTime(8, 30).
    backend->setTimeZone(QTimeZone("Europe/Berlin"));
    // one language, so that the locale of the test machine plays no part
    backend->setSupportedLanguages({u"en"_s});
    backend->init();
    return backend;
}

// Without an identifier type the stop has just a name, which is the case that needs a location
// query first. With a type, the id is stored under it.
Location stop(const QString &name, const QString &idType = {}, const QString &id = {})
{
    Location loc;
    loc.setName(name);
    loc.setType(Location::Stop);
    if (!idType.isEmpty()) {
        loc.setIdentifier(idType, id);
    }
    return loc;
}

// Leaves name and identifiers unset, so that the coordinate is the one thing a query can use.
Location coordinate(float latitude, float longitude)
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// The day is fixed at 1 March 2024 and matches the base date in journeyAnswer(). Berlin is at
// UTC+1 then, well before the change to summer time.
QDateTime berlinTime(int hour, int minute)
{
    return QDateTime(QDate(2024, 3, 1), QTime(hour, minute), QTimeZone("Europe/Berlin"));
}

// The origin is known by the standard identifier and the destination by the backend's own, so one
// request covers both kinds and neither end needs a location query.
JourneyRequest journeyRequest()
{
    JourneyRequest req(stop(u"Frankfurt(Main)Hbf"_s, u"ibnr"_s, u"8000105"_s), stop(u"Mainz Hbf"_s, backendId, u"8000240"_s));
    req.setDepartureTime(berlinTime(8, 15));
    return req;
}

// The stop carries the standard identifier, which the board query sends as input=8000105.
StopoverRequest stopoverRequest()
{
    StopoverRequest req(stop(u"Frankfurt(Main)Hbf"_s, u"ibnr"_s, u"8000105"_s));
    req.setDateTime(berlinTime(10, 5));
    return req;
}

// Builds an equal request on each call. deletedWhileRunning() depends on this when it looks up the
// cache key of a query that startQuery() made from a separate instance.
LocationRequest nameRequest()
{
    return LocationRequest(stop(u"Frankfurt"_s));
}

LocationRequest coordinateRequest()
{
    return LocationRequest(coordinate(50.1f, 8.66f));
}

// Builds one journey with one section and returns it encoded and compressed. A non-zero error word
// is put in front of otherwise complete data: with 890, errors() expects NotFoundError although a
// journey is present.
QByteArray journeyAnswer(uint16_t errorWord = 0)
{
    Bin::Answer answer;
    answer.errorWord = errorWord;
    // Dates count in days from 31 December 1979, so 1 January 1980 is day 1 and 1 March 2024 is
    // day 16132, which fits into 16 bits.
    answer.baseDate = uint16_t(QDate(1979, 12, 31).daysTo(QDate(2024, 3, 1)));
    // Coordinates are longitude before latitude, in millionths of a degree: 8663785 is 8.663785.
    // Names are Latin-1, with 0xF6 for "ö". That literal is split in two because "c" is a hex
    // digit and would otherwise be read as part of the escape.
    answer.stations = {
        {"Frankfurt(Main)Hbf", 8000105, 8663785, 50107149},
        {"Frankfurt-H\xf6" "chst", 8000106, 8542000, 50102000},
        {"Mainz Hbf", 8000240, 8258723, 50001112},
    };
    Bin::Section section;
    // Stations are referred to by their index in answer.stations: 0 is Frankfurt, 2 is Mainz.
    // Reordering that list changes the journey.
    section.from = 0;
    section.to = 2;
    // Clock times are written as hour times 100 plus minute, so 830 is 08:30 and 905 is 09:05.
    section.departure = 830;
    section.arrival = 905;
    section.lineName = "RB 75";
    section.departurePlatform = "103";
    section.arrivalPlatform = "4";
    section.attributes = {{"Class", "4"}, {"Direction", "Wiesbaden Hbf"}};
    // Two minutes after the scheduled times, so that a mix-up of scheduled and expected values
    // shows: 907 has to come out as 09:07, not 09:05.
    section.expectedDeparture = 832;
    section.expectedArrival = 907;
    // The first number is again a station index, here Frankfurt-Höchst, whose name also proves the
    // Latin-1 decoding in results().
    section.stops = {{1, 842, 843, 844, 845, {}, {}}};
    answer.journeys = {Bin::Journey{{section}, {}, {}}};
    return Bin::zlibCompress(Bin::encode(answer));
}

// the Manager sets the pending count right after starting the query
bool started(Reply *reply, bool queryStarted)
{
    // A refused query leaves the reply untouched. An accepted one counts as a single pending
    // operation, since one backend is asked.
    if (queryStarted) {
        setPendingOps(reply, 1);
    }
    return queryStarted;
}

bool waitFinished(QSignalSpy &finished)
{
    // wait() reacts to emissions that come after it is called, so a signal the spy has already
    // recorded must be checked first; otherwise the call would run into its two-second limit.
    if (finished.isEmpty() && !finished.wait(2000)) {
        return false;
    }
    // Gives a second, unwanted finished signal the chance to arrive, as exactly one is accepted.
    QCoreApplication::processEvents();
    return finished.size() == 1;
}

// starts the query of @p kind on a reply of the matching type
std::unique_ptr<Reply> startQuery(const HafasQueryBackend &backend, const QByteArray &kind, QNetworkAccessManager *nam)
{
    // The result is null if the backend refuses the query, so callers check it before use.
    // started() is evaluated as the condition, before the reply is moved out.
    if (kind == "journey") {
        auto reply = std::make_unique<JourneyReply>(journeyRequest());
        return started(reply.get(), backend.queryJourney(reply->request(), reply.get(), nam)) ? std::move(reply) : nullptr;
    }
    if (kind == "board" || kind == "arrivals") {
        auto request = stopoverRequest();
        // Both board kinds share one request and differ just in the mode.
        request.setMode(kind == "board" ? StopoverRequest::QueryDeparture : StopoverRequest::QueryArrival);
        auto reply = std::make_unique<StopoverReply>(request);
        return started(reply.get(), backend.queryStopover(reply->request(), reply.get(), nam)) ? std::move(reply) : nullptr;
    }
    // Everything that matched no kind above ends here, and whatever is not "name" becomes a
    // coordinate search. A misspelt kind therefore does not fail by itself.
    auto reply = std::make_unique<LocationReply>(kind == "name" ? nameRequest() : coordinateRequest());
    return started(reply.get(), backend.queryLocation(reply->request(), reply.get(), nam)) ? std::move(reply) : nullptr;
}
}

// A slot whose name ends in _data fills the table for the slot without that ending, which then
// runs once per row. Values are fetched by column name, so the names in both slots have to agree.
class HafasQueryBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Moves the standard paths to a test location. This has to come before init(), which
        // deletes a directory below the cache path and would otherwise hit the user's real cache.
        QStandardPaths::setTestModeEnabled(true);
        QLoggingCategory::setFilterRules(u"default.debug=false"_s);
    }

    void init()
    {
        // Runs before each row as well. Without it, the entry stored by the "name" row of
        // results() would still be there when deletedWhileRunning() expects a miss for the same
        // key.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari"_L1).removeRecursively();
    }

    void options()
    {
        const auto backend = makeBackend(defaultOptions());
        QVERIFY(backend);
        // QCOMPARE wants the same type on both sides, hence the conversion of the Latin-1 constant
        // to QString.
        QCOMPARE(readOption(*backend, "endpoint").toString(), QString(endpoint));
        QCOMPARE(readOption(*backend, "standardLocationIdentifierType").toString(), u"ibnr"_s);
        // no options of its own
        QCOMPARE(HafasQueryBackend::staticMetaObject.propertyCount(), HafasBackend::staticMetaObject.propertyCount());
    }

    // the shipped configurations, through the factory as the Manager loads them
    void configurations_data()
    {
        // The last path component differs by configuration, "nny" and "dny", where the
        // English-only backend of requestUrls() sends "eny". The Secure flag is expected for nl_ns
        // alone; capabilities() shows that it depends on the endpoint's scheme.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("coordinatePath");
        QTest::addColumn<int>("capabilities");
        QTest::newRow("nl_ns") << u"nl_ns"_s << u"/bin//query.exe/nny"_s << int(AbstractBackend::Secure | AbstractBackend::ArrivalQueries);
        QTest::newRow("eu_railteam") << u"eu_railteam"_s << u"/bin//query.exe/dny"_s << int(AbstractBackend::ArrivalQueries);
    }

    void configurations()
    {
        QFETCH(QString, id);
        QFETCH(QString, coordinatePath);
        QFETCH(int, capabilities);
        // read from the source tree: the files are shipped once the factory knows the type
        QFile file(dataPath(u"../../core/data/networks/"_s + id + ".json"_L1));
        QVERIFY(file.open(QFile::ReadOnly));
        const auto configuration = QJsonDocument::fromJson(file.readAll()).object();

        // Remembers whether the factory already knows the type, so that an existing registration
        // is neither replaced here nor removed at the end.
        const auto previous = BackendFactory::isTypeAvailable("hafasQuery"_L1);
        if (!previous) {
            BackendFactory::setConstructorForTest("hafasQuery"_L1, &BackendFactory::createGadgetBackend<HafasQueryBackend>);
        }
        // A guard rather than a call at the end, because a failing QVERIFY or QCOMPARE returns
        // from the slot early and the factory's registration would otherwise stay behind.
        const auto restore = qScopeGuard([previous] {
            if (!previous) {
                BackendFactory::setConstructorForTest("hafasQuery"_L1, nullptr);
            }
        });
        // Set before create(), so that a warning logged while the configuration is loaded fails
        // the row too.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        // Starts as Failed, so that the comparison below cannot pass unless create() reports
        // success itself.
        BackendFactory::Result result = BackendFactory::Result::Failed;
        auto created = BackendFactory::create(configuration, &result);
        QCOMPARE(result, BackendFactory::Result::Created);
        // The plain pointer is for access to the concrete type; created remains the owner and has
        // to live until the end of the slot.
        auto backend = dynamic_cast<HafasQueryBackend *>(created.get());
        QVERIFY(backend);
        backend->setBackendId(id);
        backend->init();
        QCOMPARE(int(backend->capabilities()), capabilities);
        // This test sets no time zone, unlike makeBackend(), so a valid one has to come from the
        // configuration.
        QVERIFY(backend->timeZone().isValid());

        FakeNetworkAccessManager nam;
        // The request is held without an answer, as just its URL is of interest. The reply is
        // declared after the network manager and is thus destroyed before it.
        nam.setDefaultReply(CannedReply::pending());
        LocationReply reply(coordinateRequest());
        QVERIFY(backend->queryLocation(reply.request(), &reply, &nam));
        QCOMPARE(nam.lastRequest().url.path(), coordinatePath);
    }

    void capabilities_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("capabilities");
        // The prefix is compared as written: "https" brings the Secure flag, while "HTTPS" and
        // "http" do not. Arrival queries are supported whatever the endpoint.
        QTest::newRow("https") << u"https://127.0.0.1/bin/"_s << int(AbstractBackend::Secure | AbstractBackend::ArrivalQueries);
        QTest::newRow("http") << u"http://127.0.0.1/bin/"_s << int(AbstractBackend::ArrivalQueries);
        QTest::newRow("upper-case scheme") << u"HTTPS://127.0.0.1/bin/"_s << int(AbstractBackend::ArrivalQueries);
        QTest::newRow("none") << QString() << int(AbstractBackend::ArrivalQueries);
    }

    void capabilities()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, capabilities);
        // Uses an object with just the endpoint instead of defaultOptions(), which shows that the
        // capabilities need no other option.
        const auto backend = makeBackend(QJsonObject{{u"endpoint"_s, endpoint}});
        QCOMPARE(int(backend->capabilities()), capabilities);
    }

    void needsLocationQuery_data()
    {
        QTest::addColumn<Location>("location");
        QTest::addColumn<bool>("needed");
        // An identifier of the backend's own type or of the standard type makes the lookup
        // unnecessary. One of another type does not help, even with a name beside it.
        QTest::newRow("name only") << stop(u"Hauptbahnhof"_s) << true;
        QTest::newRow("foreign identifier") << stop(u"Hauptbahnhof"_s, u"other"_s, u"1"_s) << true;
        QTest::newRow("own identifier") << stop(u"Hauptbahnhof"_s, backendId, u"100001"_s) << false;
        QTest::newRow("standard identifier") << stop(u"Hauptbahnhof"_s, u"ibnr"_s, u"8000105"_s) << false;
        // A lookup is asked for here although a journey query also accepts a bare coordinate, as
        // the "journey" row of requestUrls() shows.
        QTest::newRow("coordinate only") << coordinate(52.5f, 13.4f) << true;
    }

    void needsLocationQuery()
    {
        QFETCH(Location, location);
        QFETCH(bool, needed);
        const auto backend = makeBackend(defaultOptions());
        QCOMPARE(backend->needsLocationQuery(location, AbstractBackend::JourneyQuery), needed);
        QCOMPARE(backend->needsLocationQuery(location, AbstractBackend::StopoverQuery), needed);
        // a type this backend does not know (in range: the enumeration has a fixed underlying type)
        QVERIFY(!backend->needsLocationQuery(location, AbstractBackend::QueryType(AbstractBackend::JourneyQuery + 1)));
    }

    void locationToQueryString_data()
    {
        QTest::addColumn<Location>("location");
        QTest::addColumn<QString>("expected");
        // Has a name, an identifier and a coordinate at once; the identifier has to win and the
        // other two must not appear in the result.
        auto withEverything = stop(u"Hauptbahnhof"_s, backendId, u"100001"_s);
        withEverything.setCoordinate(52.5f, 13.25f);
        QTest::newRow("identifier first") << withEverything << u"A=1@L=100001"_s;
        QTest::newRow("standard identifier") << stop(u"Hauptbahnhof"_s, u"ibnr"_s, u"8000105"_s) << u"A=1@L=8000105"_s;
        // X is the longitude and Y the latitude, in millionths of a degree. The value has to be
        // rounded: 13.405f is really about 13.4049997, which in double precision gives 13404999.7
        // and would be cut to 13404999.
        QTest::newRow("coordinate") << coordinate(52.52f, 13.405f) << u"A=1@X=13405000@Y=52520000"_s;
        // The sign is kept, and both values are exact as float: -0.5 becomes -500000.
        QTest::newRow("negative coordinate") << coordinate(-0.5f, -73.25f) << u"A=1@X=-73250000@Y=-500000"_s;
        QTest::newRow("name") << stop(u"Alexanderplatz"_s) << u"A=1@G=Alexanderplatz"_s;
        QTest::newRow("nothing") << Location() << QString();
    }

    void locationToQueryString()
    {
        QFETCH(Location, location);
        QFETCH(QString, expected);
        QCOMPARE(makeBackend(defaultOptions())->locationToQueryString(location), expected);
    }

    // the exact URLs; the endpoint path ends in "/", so a double slash precedes the program
    void requestUrls_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("url");
        // The distance of 500 is set by requestUrls(), while the limit of 10 results is what the
        // request has by default.
        QTest::newRow("coordinate")
            << "coordinate"_ba
            << u"https://127.0.0.1/bin//query.exe/eny?performLocating=2&tpl=stop2json&look_x=13405000&look_y=52520000&look_maxdist=500&look_maxno=10"_s;
        // Limits below one are raised to one: both are set to 0 here and sent as 1.
        QTest::newRow("coordinate, no limits")
            << "coordinate-0"_ba << u"https://127.0.0.1/bin//query.exe/eny?performLocating=2&tpl=stop2json&look_x=13405000&look_y=52520000&look_maxdist=1&look_maxno=1"_s;
        // The name goes out as UTF-8 with percent encoding, so "ö" becomes %C3%B6 and the space
        // %20.
        QTest::newRow("name") << "name"_ba
                              << u"https://127.0.0.1/bin//ajax-getstop.exe/en?getstop=1&REQ0JourneyStopsS0A=255&REQ0JourneyStopsS0G=K%C3%B6ln%20Hbf&REQ0JourneyStopsB=10&js=true"_s;
        // A limit of -3 is raised to 1 as well. The "&" in the name has to arrive as %26, or it
        // would end the parameter and start a new one.
        QTest::newRow("name, no limit") << "name-0"_ba
                                        << u"https://127.0.0.1/bin//ajax-getstop.exe/en?getstop=1&REQ0JourneyStopsS0A=255&REQ0JourneyStopsS0G=A%26B&REQ0JourneyStopsB=1&js=true"_s;
        // The stop is passed as its bare identifier, without the "A=1@L=" form of journey queries.
        QTest::newRow("departures") << "board"_ba
                                    << u"https://127.0.0.1/bin//stboard.exe/en?boardType=dep&disableEquivs=0&maxJourneys=12&input=8000105&date=01.03.24&time=10:05&L=vs_java3&start=yes"_s;
        // the count is sent as it is
        QTest::newRow("arrivals") << "arrivals"_ba
                                  << u"https://127.0.0.1/bin//stboard.exe/en?boardType=arr&disableEquivs=0&maxJourneys=0&input=100001&date=01.03.24&time=10:05&L=vs_java3&start=yes"_s;
        // The location strings sit inside a parameter value, so their "=" is encoded as %3D while
        // "@" may stay. HafasSearchForw is 1 for a search by departure and 0 for one by arrival.
        QTest::newRow("journey") << "journey"_ba
                                 << u"https://127.0.0.1/bin//query.exe/en?REQ0JourneyStopsS0ID=A%3D1@L%3D8000105&REQ0JourneyStopsZ0ID=A%3D1@X%3D13405000@Y%3D52520000"
                                    "&REQ0JourneyDate=01.03.24&REQ0JourneyTime=08:15&REQ0HafasSearchForw=1&REQ0JourneyProduct_prod_list_1=1111111111&start=Suchen"
                                    "&h2g-direct=11&clientType=ANDROID"_s;
        // request times are sent as they are, in whatever zone the request has
        QTest::newRow("journey by arrival") << "journey-arrival"_ba
                                            << u"https://127.0.0.1/bin//query.exe/en?REQ0JourneyStopsS0ID=A%3D1@G%3DAlexanderplatz&REQ0JourneyStopsZ0ID=A%3D1@L%3D100001"
                                               "&REQ0JourneyDate=02.03.24&REQ0JourneyTime=23:45&REQ0HafasSearchForw=0&REQ0JourneyProduct_prod_list_1=1111111111&start=Suchen"
                                               "&h2g-direct=11&clientType=ANDROID"_s;
    }

    void requestUrls()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QString, url);
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        // No answer is delivered, so these rows check the request alone and do not depend on the
        // parsers.
        nam.setDefaultReply(CannedReply::pending());
        std::unique_ptr<Reply> reply;
        bool sent = false;
        if (kind.startsWith("coordinate")) {
            LocationRequest request(coordinate(52.52f, 13.405f));
            // The suffix "-0" marks the variants with limits below one. It is a convention between
            // this slot and its table.
            if (kind.endsWith("-0")) {
                request.setMaximumDistance(0);
                request.setMaximumResults(0);
            } else {
                request.setMaximumDistance(500);
            }
            auto r = std::make_unique<LocationReply>(request);
            sent = backend->queryLocation(request, r.get(), &nam);
            reply = std::move(r);
        } else if (kind.startsWith("name")) {
            LocationRequest request(stop(kind.endsWith("-0") ? u"A&B"_s : u"Köln Hbf"_s));
            if (kind.endsWith("-0")) {
                request.setMaximumResults(-3);
            }
            auto r = std::make_unique<LocationReply>(request);
            sent = backend->queryLocation(request, r.get(), &nam);
            reply = std::move(r);
        } else if (kind == "board" || kind == "arrivals") {
            auto request = stopoverRequest();
            if (kind == "arrivals") {
                request.setStop(stop(u"Alexanderplatz"_s, backendId, u"100001"_s));
                request.setMode(StopoverRequest::QueryArrival);
                // Unlike the location searches, a board query does not raise this: 0 is expected
                // in the URL.
                request.setMaximumResults(0);
            }
            auto r = std::make_unique<StopoverReply>(request);
            sent = backend->queryStopover(request, r.get(), &nam);
            reply = std::move(r);
        } else {
            auto request = journeyRequest();
            // Replaces the identified destination by a coordinate, so that one URL shows both
            // spellings.
            request.setTo(coordinate(52.52f, 13.405f));
            if (kind == "journey-arrival") {
                request.setFrom(stop(u"Alexanderplatz"_s));
                request.setTo(stop(u"Alexanderplatz"_s, backendId, u"100001"_s));
                // Chosen so that a conversion would be noticed: 23:45 UTC on 2 March is 00:45 on 3
                // March in Berlin, which would change the time and the date in the URL.
                request.setArrivalTime(QDateTime(QDate(2024, 3, 2), QTime(23, 45), Qt::UTC));
            }
            auto r = std::make_unique<JourneyReply>(request);
            sent = backend->queryJourney(request, r.get(), &nam);
            reply = std::move(r);
        }
        QVERIFY(sent);
        // Exactly one request: the backend starts no lookup of its own for a name or coordinate in
        // a journey query.
        QCOMPARE(nam.requests().size(), 1u);
        const auto &request = nam.lastRequest();
        QCOMPARE(request.method, "GET"_ba);
        QVERIFY(request.body.isEmpty());
        // Compared fully encoded, since a more readable form of the URL could hide a missing
        // escape.
        QCOMPARE(request.url.toString(QUrl::FullyEncoded), url);
        // no User-Agent or other header of its own
        QVERIFY(!request.hasHeader("User-Agent"));
        QVERIFY(!request.hasHeader("Content-Type"));
    }

    // Queries that cannot be answered have to return false at once and send nothing. The request
    // count is checked a single time at the end, for all of the queries together.
    void refusedQueries()
    {
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;

        auto walkOnly = journeyRequest();
        // With just walking and rented vehicles allowed, no public transport is left to search
        // for.
        walkOnly.setModes(JourneySection::Walking | JourneySection::RentedVehicle);
        JourneyReply walkReply(walkOnly);
        QVERIFY(!backend->queryJourney(walkOnly, &walkReply, &nam));

        auto nowhere = journeyRequest();
        nowhere.setTo(Location());
        JourneyReply nowhereReply(nowhere);
        QVERIFY(!backend->queryJourney(nowhere, &nowhereReply, &nam));

        auto rentals = nameRequest();
        // The name itself could be searched, as nameRequest() is used elsewhere with success; it
        // is the restriction to rental stations that causes the refusal.
        rentals.setTypes(Location::RentedVehicleStation);
        LocationReply rentalsReply(rentals);
        QVERIFY(!backend->queryLocation(rentals, &rentalsReply, &nam));

        // The braces matter: with parentheses around Location() this line would declare a function
        // instead of a variable.
        const LocationRequest empty{Location()};
        LocationReply emptyReply(empty);
        QVERIFY(!backend->queryLocation(empty, &emptyReply, &nam));

        // the test environment turns the library's debug output off; this one message is wanted
        static QLoggingCategory::CategoryFilter previousFilter = nullptr;
        // The filter has to be a plain function pointer, so the lambda can capture nothing and
        // reaches the earlier filter through a static variable.
        previousFilter = QLoggingCategory::installFilter([](QLoggingCategory *category) {
            // installFilter() runs this before it returns the previous filter
            if (previousFilter) {
                // Runs the earlier filter first, so that the other categories keep their settings
                // and the line below has the last word on this one.
                previousFilter(category);
            }
            if (qstrcmp(category->categoryName(), "org.halvo.movari") == 0) {
                category->setEnabled(QtDebugMsg, true);
            }
        });
        // The test fails if this message does not appear. The stop has just an identifier of type
        // "other", so the search for one under "testquery" finds nothing.
        QTest::ignoreMessage(QtDebugMsg, "no station identifier found for departure stop \"testquery\"");
        const StopoverRequest board(stop(u"Frankfurt(Main)Hbf"_s, u"other"_s, u"1"_s));
        StopoverReply boardReply(board);
        QVERIFY(!backend->queryStopover(board, &boardReply, &nam));
        // Puts the earlier filter back, so that later tests run without the additional debug
        // output.
        QLoggingCategory::installFilter(previousFilter);

        QVERIFY(nam.requests().empty());
    }

    void results_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<CannedReply>("answer");
        QTest::newRow("coordinate") << "coordinate"_ba << CannedReply::fromFile(u"hafasquery/stop2json.json"_s, "text/plain");
        QTest::newRow("name") << "name"_ba << CannedReply::fromFile(u"hafasquery/getstop-suggestions.js"_s, "text/javascript; charset=utf-8");
        // Both board rows read the same file. Whether its times count as departures or arrivals
        // must therefore come from the mode of the request.
        QTest::newRow("departures") << "board"_ba << CannedReply::fromFile(u"hafasquery/stboard-departures.xml"_s, "application/xml");
        QTest::newRow("arrivals") << "arrivals"_ba << CannedReply::fromFile(u"hafasquery/stboard-departures.xml"_s, "application/xml");
        QTest::newRow("journey") << "journey"_ba << CannedReply::withBody(journeyAnswer(), "application/octet-stream");
    }

    void results()
    {
        QFETCH(QByteArray, kind);
        QFETCH(CannedReply, answer);
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(answer);
        // Well-formed answers have to be read without a single warning.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        const auto reply = startQuery(*backend, kind, &nam);
        QVERIFY(reply);
        // The spy is created after the query has started, so the fake answer has to arrive through
        // the event loop. A signal sent from within the query call would be missed.
        QSignalSpy finished(reply.get(), &Reply::finished);
        QVERIFY(waitFinished(finished));
        QCOMPARE(reply->error(), Reply::NoError);

        if (kind == "coordinate" || kind == "name") {
            const auto &locations = static_cast<LocationReply *>(reply.get())->result();
            // The numbers of locations in the two canned files.
            const auto count = kind == "name" ? 3u : 2u;
            QCOMPARE(locations.size(), count);
            QVERIFY(std::any_of(locations.begin(), locations.end(), [](const auto &loc) {
                return loc.name() == "Frankfurt(Main)Hbf"_L1 && loc.identifier(u"ibnr"_s) == "8000105"_L1;
            }));
            // kept for a month under the request's key
            const auto cacheKey = static_cast<LocationReply *>(reply.get())->request().cacheKey();
            // Reads the cache directly: the backend has to have stored the result under the same
            // key that a later, equal request would produce.
            const auto cached = Cache::lookupLocation(backendId, cacheKey);
            QCOMPARE(cached.type, CacheHitType::PositiveHit);
            QCOMPARE(cached.data.size(), count);
            const QFileInfo entry(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/backends/"_L1 + backendId
                                  + "/location/"_L1 + cacheKey + ".json"_L1);
            QVERIFY(entry.exists());
            // The expiry is read from the file's modification time, which has to lie 30 days
            // ahead. Two minutes of tolerance cover the time the test takes.
            QVERIFY(std::abs(entry.lastModified().secsTo(QDateTime::currentDateTimeUtc().addDays(30))) < 120);
        } else if (kind == "board" || kind == "arrivals") {
            const auto &stopovers = static_cast<StopoverReply *>(reply.get())->result();
            QCOMPARE(stopovers.size(), 4u);
            const auto ice = std::find_if(stopovers.begin(), stopovers.end(), [](const auto &s) {
                return s.route().line().name() == "ICE 123"_L1;
            });
            QVERIFY(ice != stopovers.end());
            // This date comes from the canned board, not from the request, which asks for 1 March
            // 2024.
            const QDateTime scheduled(QDate(2026, 12, 21), QTime(14, 5), QTimeZone("Europe/Berlin"));
            QCOMPARE(kind == "board" ? (*ice).scheduledDepartureTime() : (*ice).scheduledArrivalTime(), scheduled);
            // 300 seconds of delay: 14:05 is scheduled and 14:10 expected.
            QCOMPARE(kind == "board" ? (*ice).expectedDepartureTime() : (*ice).expectedArrivalTime(), scheduled.addSecs(300));
            // The side that was not asked for has to stay unset rather than repeat the same time.
            QVERIFY(!(kind == "board" ? (*ice).scheduledArrivalTime() : (*ice).scheduledDepartureTime()).isValid());
        } else {
            const auto &journeys = static_cast<JourneyReply *>(reply.get())->result();
            QCOMPARE(journeys.size(), 1u);
            const auto &sections = journeys[0].sections();
            QCOMPARE(sections.size(), 1u);
            QCOMPARE(sections[0].route().line().name(), u"RB 75"_s);
            // Result of the class "4" in the answer together with the bitmask 4 in
            // defaultOptions().
            QCOMPARE(sections[0].route().line().mode(), Line::LocalTrain);
            QCOMPARE(sections[0].route().direction(), u"Wiesbaden Hbf"_s);
            QCOMPARE(sections[0].from().identifier(u"ibnr"_s), u"8000105"_s);
            QCOMPARE(sections[0].to().identifier(backendId), u"8000240"_s);
            // local times of the answer, in the backend's zone
            QCOMPARE(sections[0].scheduledDepartureTime(), berlinTime(8, 30));
            QCOMPARE(sections[0].expectedArrivalTime(), berlinTime(9, 7));
            QCOMPARE(sections[0].intermediateStops().size(), 1u);
            QCOMPARE(sections[0].intermediateStops()[0].stopPoint().name(), u"Frankfurt-Höchst"_s);
        }
        // Waits for the network reply to be destroyed, as this may happen in a later turn of the
        // event loop.
        QTRY_COMPARE(nam.destroyedReplyCount(), 1);
    }

    void nameSearchCharset_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("latin-1") << "text/javascript; charset=ISO-8859-1"_ba << "K\xf6ln Hbf"_ba << u"Köln Hbf"_s;
        // The bytes 0x84 and 0x93 are quotation marks in windows-1252 but control characters in
        // Latin-1, so this row fails if the two are treated alike.
        QTest::newRow("windows-1252") << "text/javascript;charset=windows-1252"_ba << "\x84K\xf6ln\x93"_ba << u"„Köln“"_s;
        QTest::newRow("utf-8") << "text/javascript; charset=UTF-8"_ba << "K\xc3\xb6ln Hbf"_ba << u"Köln Hbf"_s;
        QTest::newRow("no charset") << "text/javascript"_ba << "K\xc3\xb6ln Hbf"_ba << u"Köln Hbf"_s;
        // left unchanged, rather than read as Latin-1
        QTest::newRow("unknown charset") << "text/javascript; charset=x-no-such-charset"_ba << "K\xc3\xb6ln Hbf"_ba << u"Köln Hbf"_s;
        // The header names Latin-1, but the key is matched in lower case, so the body is handled
        // as if no charset were given and its UTF-8 bytes come out right.
        QTest::newRow("upper-case key") << "text/javascript; Charset=ISO-8859-1"_ba << "K\xc3\xb6ln Hbf"_ba << u"Köln Hbf"_s;
    }

    void nameSearchCharset()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, name);
        QFETCH(QString, expected);
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        CannedReply answer;
        answer.headers = {{"Content-Type", contentType}};
        // The service answers with a script: a JSON object assigned to a variable, followed by a
        // call. The name is inserted as raw bytes, so the header alone tells how to read it.
        answer.body = "SLs.sls={\"suggestions\":[{\"value\":\"" + name + "\",\"extId\":\"8000207\",\"xcoord\":\"6958730\",\"ycoord\":\"50943029\"}]};SLs.showSuggestion();";
        nam.setDefaultReply(answer);
        const auto reply = startQuery(*backend, "name", &nam);
        QVERIFY(reply);
        QSignalSpy finished(reply.get(), &Reply::finished);
        QVERIFY(waitFinished(finished));
        const auto &locations = static_cast<LocationReply *>(reply.get())->result();
        QCOMPARE(locations.size(), 1u);
        QCOMPARE(locations[0].name(), expected);
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<CannedReply>("answer");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        // Each kind of query meets both failures, an HTTP error status and a connection that
        // fails. An empty message means that errors() does not compare the text.
        for (const auto &kind : {"journey"_ba, "board"_ba, "name"_ba, "coordinate"_ba}) {
            QTest::addRow("%s: HTTP 500", kind.constData()) << kind << CannedReply::httpError(500, "<html>Internal error</html>") << int(Reply::NetworkError)
                                                           << QString();
            QTest::addRow("%s: refused", kind.constData()) << kind << CannedReply::networkError(QNetworkReply::ConnectionRefusedError, u"Connection refused"_s)
                                                          << int(Reply::NetworkError) << u"Connection refused"_s;
        }
        // the service's error word in the binary answer
        QTest::newRow("journey: service error") << "journey"_ba << CannedReply::withBody(journeyAnswer(890), "application/octet-stream")
                                                << int(Reply::NotFoundError) << QString();
    }

    void errors()
    {
        QFETCH(QByteArray, kind);
        QFETCH(CannedReply, answer);
        QFETCH(int, error);
        QFETCH(QString, message);
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(answer);
        const auto reply = startQuery(*backend, kind, &nam);
        QVERIFY(reply);
        QSignalSpy finished(reply.get(), &Reply::finished);
        QVERIFY(waitFinished(finished));
        // Leaves time for a late second finished signal, for instance if a failure were reported
        // once as an error and again when the network reply ends.
        QTest::qWait(20);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(int(reply->error()), error);
        // An HTTP failure has no fixed text to compare, but some explanation has to be present.
        if (error == Reply::NetworkError) {
            QVERIFY(!reply->errorString().isEmpty());
        }
        if (!message.isEmpty()) {
            QCOMPARE(reply->errorString(), message);
        }
        QTRY_COMPARE(nam.destroyedReplyCount(), 1);
    }

    // unreadable answers are errors, never empty results
    void unreadableAnswers_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("body");
        for (const auto &kind : {"journey"_ba, "board"_ba, "name"_ba, "coordinate"_ba}) {
            QTest::addRow("%s: empty", kind.constData()) << kind << QByteArray();
            QTest::addRow("%s: maintenance page", kind.constData()) << kind << "<html><body>Wartungsarbeiten</body></html>"_ba;
        }
        // The first 40 bytes of the compressed answer, so the data starts correctly and then
        // breaks off.
        QTest::newRow("journey: cut") << "journey"_ba << journeyAnswer().left(40);
    }

    void unreadableAnswers()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, body);
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::withBody(body, "text/html"));
        // the parsers say what they could not read; that is all
        const auto previousHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        // Restores the message handler on every way out of the slot, including a failed check, so
        // that messages of later rows are not swallowed.
        const auto restore = qScopeGuard([previousHandler] {
            qInstallMessageHandler(previousHandler);
        });
        const auto reply = startQuery(*backend, kind, &nam);
        QVERIFY(reply);
        QSignalSpy finished(reply.get(), &Reply::finished);
        QVERIFY(waitFinished(finished));
        // The transfer itself succeeded, so this must not be reported as NetworkError.
        QCOMPARE(reply->error(), Reply::OtherError);
        QVERIFY(!reply->errorString().isEmpty());
    }

    // Deletes replies while their requests are still held, then lets the answers come in. Nothing
    // may be delivered to the deleted objects or stored on their behalf.
    void deletedWhileRunning()
    {
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        // The held answer is a valid name search result, so the "name" query would fill the cache
        // if it were still processed.
        nam.setDefaultReply(CannedReply::pending(CannedReply::fromFile(u"hafasquery/getstop-suggestions.js"_s, "text/javascript")));

        std::vector<std::unique_ptr<Reply>> replies;
        for (const auto &kind : {"journey"_ba, "board"_ba, "name"_ba, "coordinate"_ba}) {
            replies.push_back(startQuery(*backend, kind, &nam));
            QVERIFY(replies.back());
        }
        QCOMPARE(nam.runningReplyCount(), 4);
        replies.clear();
        // Checked without waiting: the network requests have to be gone as soon as their replies
        // are deleted, not in a later turn of the event loop.
        QCOMPARE(nam.destroyedReplyCount(), 4);
        nam.finishHeldReplies();
        QTest::qWait(20);
        // A hit here would mean that the answer was handled after its reply was deleted.
        QCOMPARE(Cache::lookupLocation(backendId, nameRequest().cacheKey()).type, CacheHitType::Miss);
    }
};

// Supplies a main() with a QCoreApplication, whose event loop is enough for the signals here. The
// moc output is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(HafasQueryBackendTest)

#include "hafasquerybackendtest.moc"
