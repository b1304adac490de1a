/*
 * Checks that the coach-sequence backend asks for the right train and time, and that its answers
 * turn into layouts, errors and cache entries. The parser tests feed fixture files or inline JSON
 * straight into the parser. The backend tests build a fresh backend, hand it a fake network
 * manager and a reply object, and then inspect the recorded request, the finished reply and the
 * cache. Where such a test waits for the answer, it sets the reply's pending count itself right
 * after starting the query, before the event loop runs. One test goes through the Manager and a
 * local HTTP server instead. The cache is on disk and shared under one backend identifier, so it
 * is wiped before each test and data row.
 */
#include "deutschebahn/deutschebahnbackend.h"
#include "deutschebahn/deutschebahnvehiclelayoutparser.h"

#include "cache.h"
#include "fakenetworkaccessmanager.h"
#include "fixtureserver.h"
#include "librarydebuglog.h"
#include "line.h"
#include "location.h"
#include "manager.h"
#include "platform.h"
#include "replyptr.h"
#include "route.h"
#include "runtimeresource.h"
#include "scriptedbackend.h"
#include "stopover.h"
#include "testdata.h"
#include "vehicle.h"
#include "vehiclelayoutreply.h"
#include "vehiclelayoutrequest.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// Lets a CannedReply travel through the QTest data columns, which store their values by meta type.
// The macro has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(Movari::Test::CannedReply)

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// Also the name of the cache directory and of the network configuration file that
// testThroughManager() registers, so the three have to stay the same.
constexpr auto backendId = "testdb"_L1;
// Prefix expected when no service address is configured. The train number, a slash and the local
// time as yyyyMMddHHmm follow, for example 123/202403011405.
constexpr auto serviceBase = "https://www.apps-bahn.de/wr/wagenreihung/1.0/"_L1;

// The times in the request addresses are Berlin local time, so expectations are built in this zone
// and not in that of the test machine.
QTimeZone berlin()
{
    return QTimeZone("Europe/Berlin");
}

// The date is read after the conversion because the two days can differ: at 23:30 UTC in winter it
// is already 00:30 of the next day in Berlin.
QDate todayInBerlin()
{
    return QDateTime::currentDateTime().toTimeZone(berlin()).date();
}

// Route name, mode string and line name are set independently, so that a row can show which of
// them supplies the train number. The default coordinate lies in Berlin, inside the area the
// backend accepts; an empty string or null time leaves that part unset.
Stopover departure(const QString &routeName, const QString &modeString, const QString &lineName, const QDateTime &dep, float lat = 52.52f, float lon = 13.40f)
{
    Location stop;
    stop.setType(Location::Stop);
    stop.setName(u"Testdorf Hbf"_s);
    stop.setCoordinate(lat, lon);
    Line line;
    line.setModeString(modeString);
    line.setName(lineName);
    Route route;
    route.setName(routeName);
    route.setLine(line);
    Stopover s;
    s.setStopPoint(stop);
    s.setRoute(route);
    s.setScheduledDepartureTime(dep);
    return s;
}

// A request the backend accepts. It need not match the train or date in a fixture, because the
// fake manager gives its default reply whatever is asked.
VehicleLayoutRequest iceRequest()
{
    return VehicleLayoutRequest(departure(u"ICE 123"_s, u"ICE"_s, u"123"_s, QDateTime(todayInBerlin(), QTime(14, 5), berlin())));
}

// No options are written, so the backend uses its built-in service address. The identifier is set
// before init(), and the cache checks look entries up under the same identifier.
std::unique_ptr<DeutscheBahnBackend> makeBackend()
{
    auto backend = std::make_unique<DeutscheBahnBackend>();
    backend->setBackendId(backendId);
    backend->init();
    return backend;
}

// A failed parse is only logged here. The caller gets the stopover as far as it was filled, so its
// comparisons fail and the logged message gives the cause.
Stopover parseFile(const QString &name)
{
    DeutscheBahnVehicleLayoutParser parser;
    if (!parser.parse(readFile(u"deutschebahn/"_s + name))) {
        qWarning() << "parse failed" << parser.errorMessage;
    }
    return parser.stopover;
}
}

// Qt Test pairs each slot ending in _data with the slot of the same name and runs that one once
// per row, with init() before each run.
class DeutscheBahnBackendTest : public QObject
{
    Q_OBJECT
    // the diagnostics checked here are the library's debug output
    Movari::Test::LibraryDebugLog m_debugLog;

private Q_SLOTS:
    void initTestCase()
    {
        // Moves the standard paths to test locations. This has to come before the first path
        // lookup, or init() would delete the user's real cache.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // Several tests send the same request and so share a cache key. An entry left by an
        // earlier row would turn an expected miss into a hit.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari"_L1).removeRecursively();
    }

    void testRequest_data()
    {
        QTest::addColumn<Stopover>("stopover");
        QTest::addColumn<QString>("url"); // empty: refused
        QTest::addColumn<QString>("debugMessage"); // a regular expression, empty for none

        // The backend moves requests to the current day, so the expected addresses are computed
        // from today's date rather than written out.
        const auto today = todayInBerlin();
        const auto todayText = today.toString(u"yyyyMMdd"_s);
        const QDateTime at1405(today, QTime(14, 5), berlin());

        // The line name says 999, the route name 123. The route name has to win.
        QTest::newRow("route name") << departure(u"ICE 123"_s, u"ICE"_s, u"999"_s, at1405) << serviceBase + "123/"_L1 + todayText + "1405"_L1 << QString();
        // Without a route name, the number comes from the line name.
        QTest::newRow("mode string and line name") << departure(QString(), u"ICE"_s, u"599"_s, at1405) << serviceBase + "599/"_L1 + todayText + "1405"_L1 << QString();
        // The digit in "S 1" is a line number and no train number, so this must be refused instead
        // of asking for train 1.
        QTest::newRow("s-bahn without number") << departure(QString(), QString(), u"S 1"_s, at1405) << QString() << QString();
        // Only the date is replaced and the time of day stays: 14:05 in three days becomes 14:05
        // today. The debug message is the sign that the adjustment took place.
        QTest::newRow("three days ahead") << departure(u"IC 2024"_s, {}, {}, at1405.addDays(3)) << serviceBase + "2024/"_L1 + todayText + "1405"_L1
                                          << u"^adjusting departure time to today:"_s;
        QTest::newRow("three days back") << departure(u"IC 2024"_s, {}, {}, at1405.addDays(-3)) << serviceBase + "2024/"_L1 + todayText + "1405"_L1
                                         << u"^adjusting departure time to today:"_s;
        // 13:05 UTC is 14:05 in Berlin in winter, 15:05 in summer
        const QDateTime utc(today, QTime(13, 5), Qt::UTC);
        // The expected text is converted from the same instant, so the row holds in winter and in
        // summer.
        QTest::newRow("utc time") << departure(u"ICE 123"_s, {}, {}, utc) << serviceBase + "123/"_L1 + utc.toTimeZone(berlin()).toString(u"yyyyMMddHHmm"_s) << QString();
        // With neither a departure nor an arrival time there is nothing to ask for; the refusal is
        // silent.
        QTest::newRow("no time") << departure(u"ICE 123"_s, {}, {}, {}) << QString() << QString();
        // These coordinates are in Paris, west of the area covered.
        QTest::newRow("outside") << departure(u"ICE 123"_s, {}, {}, at1405, 48.85f, 2.35f) << QString() << u"^request outside of bounding box$"_s;
        // NAN marks a missing coordinate. It is refused like one outside the area, with the same
        // message.
        QTest::newRow("no coordinate") << departure(u"ICE 123"_s, {}, {}, at1405, NAN, NAN) << QString() << u"^request outside of bounding box$"_s;

        auto arrivalOnly = departure(u"RE 4711"_s, {}, {}, {});
        // The arrival time stands in when there is no departure. An hour before ten also shows the
        // padding: 9:58 is sent as 0958.
        arrivalOnly.setScheduledArrivalTime(QDateTime(today, QTime(9, 58), berlin()));
        QTest::newRow("arrival only") << arrivalOnly << serviceBase + "4711/"_L1 + todayText + "0958"_L1 << QString();
    }

    void testRequest()
    {
        QFETCH(Stopover, stopover);
        QFETCH(QString, url);
        QFETCH(QString, debugMessage);

        auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        // The answer is held back, because this test looks only at what is sent.
        nam.setDefaultReply(CannedReply::pending());
        VehicleLayoutReply reply{VehicleLayoutRequest(stopover)};
        if (!debugMessage.isEmpty()) {
            // Has to be registered before the query. It also makes the message mandatory, as Qt
            // Test fails a test whose announced message does not appear.
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(debugMessage));
        }
        const bool started = backend->queryVehicleLayout(reply.request(), &reply, &nam);
        // A row without an address expects a refusal, and a refusal has to come without any
        // network request.
        QCOMPARE(started, !url.isEmpty());
        if (url.isEmpty()) {
            QVERIFY(nam.requests().empty());
            return;
        }
        QCOMPARE(nam.requests().size(), 1u);
        // Compares the whole text form of the request, which is the method, the address and an
        // empty line, with nothing further.
        QCOMPARE(QString::fromUtf8(nam.lastRequest().toText()), u"GET "_s + url + "\n\n"_L1);
    }

    void testParseIce()
    {
        // Equipment of an unknown kind must be reported and skipped without spoiling the rest of
        // the layout.
        QTest::ignoreMessage(QtDebugMsg, "Unhandled vehicle section equipment: \"UNBEKANNT\"");
        const auto stopover = parseFile(u"ice-two-groups.json"_s);

        QCOMPARE(stopover.stopPoint().name(), u"Testdorf Hbf"_s);
        QCOMPARE(stopover.stopPoint().type(), Location::Stop);
        QCOMPARE(stopover.stopPoint().identifier(u"ibnr"_s), u"8000001"_s);
        QCOMPARE(stopover.route().line().mode(), Line::LongDistanceTrain);
        QCOMPARE(stopover.route().line().name(), u"ICE 123"_s);
        // The line name already holds the full train name here, so the route name stays empty.
        // testParseRegionalWithoutPositions() shows the opposite case.
        QCOMPARE(stopover.route().name(), QString());
        // QDateTime compares instants, so the zone in which the parser keeps the time does not
        // matter: 13:05 UTC is 14:05 in Berlin in December.
        QCOMPARE(stopover.scheduledDepartureTime(), QDateTime(QDate(2026, 12, 27), QTime(13, 5), Qt::UTC));
        QCOMPARE(stopover.scheduledArrivalTime(), QDateTime(QDate(2026, 12, 27), QTime(13, 1), Qt::UTC));
        QCOMPARE(stopover.scheduledPlatform(), u"7"_s);

        const auto platform = stopover.platformLayout();
        QCOMPARE(platform.name(), u"7"_s);
        QCOMPARE(platform.length(), 401);
        const auto sectors = platform.sections();
        QCOMPARE(sectors.size(), 2u);
        QCOMPARE(sectors[1].name(), u"B"_s);
        // Positions are fractions of the platform length, not percentages or metres, so 0.5 is the
        // middle of the platform.
        QCOMPARE(sectors[1].begin(), 0.5f);
        QCOMPARE(sectors[1].end(), 1.0f);

        const auto vehicle = stopover.vehicleLayout();
        QCOMPARE(vehicle.name(), u"ICE 123"_s);
        // The direction depends on the coach positions. Without positions, or with a single coach,
        // it stays unknown, as two later tests show.
        QCOMPARE(vehicle.direction(), Vehicle::Forward);
        const auto coaches = vehicle.sections();
        QCOMPARE(coaches.size(), 4u);
        QCOMPARE(coaches[0].type(), VehicleSection::PowerCar);
        QCOMPARE(coaches[0].platformPositionBegin(), 0.1f);
        QCOMPARE(coaches[0].platformPositionEnd(), 0.2f);
        QCOMPARE(coaches[1].name(), u"11"_s);
        QCOMPARE(coaches[1].type(), VehicleSection::PassengerCar);
        QCOMPARE(coaches[1].feature(Feature::AirConditioning).availability(), Feature::Available);
        QCOMPARE(coaches[1].feature(Feature::SilentArea).availability(), Feature::Available);
        // The count makes sure that nothing beyond the two features checked above was added.
        QCOMPARE(coaches[1].sectionFeatures().size(), 2u);
        QCOMPARE(coaches[1].disruptionEffect(), Disruption::NormalService);
        QCOMPARE(coaches[2].feature(Feature::Restaurant).availability(), Feature::Available);
        QCOMPARE(coaches[2].disruptionEffect(), Disruption::NoService);
        QCOMPARE(coaches[3].type(), VehicleSection::ControlCar);
        QCOMPARE(coaches[3].disruptionEffect(), Disruption::NormalService);
    }

    void testParseRegionalWithoutPositions()
    {
        const auto stopover = parseFile(u"re-without-positions.json"_s);
        QCOMPARE(stopover.route().line().mode(), Line::LocalTrain);
        QCOMPARE(stopover.route().line().name(), u"RE 7"_s);
        // For a regional train, line and train number differ: the line is RE 7, and the number
        // 4711 is kept in the route name.
        QCOMPARE(stopover.route().name(), u"RE 4711"_s);

        const auto vehicle = stopover.vehicleLayout();
        const auto coaches = vehicle.sections();
        QCOMPARE(coaches.size(), 3u);
        QCOMPARE(coaches[0].type(), VehicleSection::Engine);
        // "offen" is not the exact in-service text
        QCOMPARE(coaches[0].disruptionEffect(), Disruption::NoService);
        QCOMPARE(coaches[1].disruptionEffect(), Disruption::NormalService);
        // Coaches without positions share the platform evenly, so three coaches meet at one third
        // and two thirds. QCOMPARE is fuzzy for floats, except that zero matches only zero.
        const float bounds[] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(coaches[i].platformPositionBegin(), bounds[i]);
            QCOMPARE(coaches[i].platformPositionEnd(), bounds[i + 1]);
        }
        // no positions tell nothing about the direction
        QCOMPARE(vehicle.direction(), Vehicle::UnknownDirection);
        // The platform length does not depend on the coach positions and is known even here.
        QCOMPARE(stopover.platformLayout().length(), 75);
    }

    void testCoach_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("effect");

        // Categories are matched regardless of case, and a coach without a status counts as in
        // normal service.
        QTest::newRow("lok lower case") << QByteArray("{\"kategorie\":\"lok\"}") << int(VehicleSection::Engine) << int(Disruption::NormalService);
        QTest::newRow("triebkopf") << QByteArray("{\"kategorie\":\"Triebkopf\"}") << int(VehicleSection::PowerCar) << int(Disruption::NormalService);
        // The control car is recognised by a part of the word.
        QTest::newRow("steuerwagen inside") << QByteArray("{\"kategorie\":\"DOPPELSTOCKSTEUERWAGEN\"}") << int(VehicleSection::ControlCar)
                                            << int(Disruption::NormalService);
        // The engine is not: "lok" has to be the whole category, or this coach would be taken for
        // one.
        QTest::newRow("lok as part") << QByteArray("{\"kategorie\":\"LOKWAGEN\"}") << int(VehicleSection::PassengerCar) << int(Disruption::NormalService);
        // An empty category falls back to a passenger car. A status other than the in-service text
        // means no service.
        QTest::newRow("closed") << QByteArray("{\"kategorie\":\"\",\"status\":\"GESCHLOSSEN\"}") << int(VehicleSection::PassengerCar)
                                << int(Disruption::NoService);
        // Values of the wrong JSON type must not break the parser. The number 5 is not the
        // in-service text, hence no service.
        QTest::newRow("numeric junk") << QByteArray("{\"status\":5,\"positionamhalt\":{\"startprozent\":\"inf\",\"endeprozent\":[1]}}")
                                      << int(VehicleSection::PassengerCar) << int(Disruption::NoService);
    }

    void testCoach()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, type);
        QFETCH(int, effect);
        Vehicle vehicle;
        // The section is appended to the vehicle passed in, so one call on an empty vehicle has to
        // leave exactly one.
        DeutscheBahnVehicleLayoutParser::parseVehicleSection(vehicle, QJsonDocument::fromJson(json).object());
        QCOMPARE(vehicle.sections().size(), 1u);
        const auto coach = vehicle.sections().front();
        QCOMPARE(int(coach.type()), type);
        QCOMPARE(int(coach.disruptionEffect()), effect);
        // Also rejects NaN, for which both comparisons are false.
        QVERIFY(coach.platformPositionBegin() >= 0.0f && coach.platformPositionEnd() >= 0.0f);
    }

    void testSectorLength_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("initialLength");
        QTest::addColumn<int>("length");

        // The end of the sector gives the length, rounded up to whole metres: 99.1 becomes 100.
        QTest::newRow("rounded up") << QByteArray("{\"positionamgleis\":{\"startmeter\":\"12\",\"endemeter\":\"99.1\"}}") << -1 << 100;
        // A sector can extend the platform but not shorten it: 300 is more than 100 and stays.
        QTest::newRow("keeps longer") << QByteArray("{\"positionamgleis\":{\"startmeter\":\"12\",\"endemeter\":\"99.1\"}}") << 300 << 300;
        // Without metres the length stays at -1, the value for unknown.
        QTest::newRow("no metres") << QByteArray("{\"positionamgleis\":{\"startprozent\":\"10\"}}") << -1 << -1;
        // The value is far beyond the range of int and is clamped. Converting it directly would be
        // undefined behaviour in C++.
        QTest::newRow("huge") << QByteArray("{\"positionamgleis\":{\"endemeter\":\"1e300\"}}") << -1 << std::numeric_limits<int>::max();
    }

    void testSectorLength()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, initialLength);
        QFETCH(int, length);
        Platform platform;
        // Stands for the length known before this sector is read.
        platform.setLength(initialLength);
        DeutscheBahnVehicleLayoutParser::parsePlatformSection(platform, QJsonDocument::fromJson(json).object());
        QCOMPARE(platform.sections().size(), 1u);
        QCOMPARE(platform.length(), length);
    }

    void testSingleCoach()
    {
        DeutscheBahnVehicleLayoutParser parser;
        QVERIFY(parser.parse("{\"data\":{\"istformation\":{\"allFahrzeuggruppe\":[{\"allFahrzeug\":[{\"positionamhalt\":{\"startprozent\":\"10\",\"endeprozent\":\"30\"}}]}]}}}"));
        const auto vehicle = parser.stopover.vehicleLayout();
        QCOMPARE(vehicle.sections().size(), 1u);
        // One coach gives no second position to compare with, so no direction can be told,
        // although its own position is known.
        QCOMPARE(vehicle.direction(), Vehicle::UnknownDirection);
        QCOMPARE(vehicle.sections().front().platformPositionEnd(), 0.3f);
    }

    void testAnswer_data()
    {
        QTest::addColumn<CannedReply>("answer");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorMessage");
        QTest::addColumn<int>("cacheType");
        QTest::addColumn<int>("coachCount");

        // The rows cover three cache outcomes: a layout is stored, "not found" is stored as a
        // negative entry, and other failures leave nothing, so that the next query asks again.
        QTest::newRow("layout") << CannedReply::fromFile(u"deutschebahn/ice-two-groups.json"_s, "application/json") << int(Reply::NoError) << QString()
                                << int(CacheHitType::PositiveHit) << 4;
        QTest::newRow("not found") << CannedReply::fromFile(u"deutschebahn/error-not-found.json"_s, "application/json") << int(Reply::NotFoundError)
                                   << u"Keine Wagenreihung"_s << int(CacheHitType::NegativeHit) << 0;
        QTest::newRow("other error") << CannedReply::fromFile(u"deutschebahn/error-internal.json"_s, "application/json") << int(Reply::OtherError)
                                     << u"Interner Fehler"_s << int(CacheHitType::Miss) << 0;
        // an unreadable answer is no layout without coaches, and is not remembered as one
        QTest::newRow("truncated") << CannedReply::fromFile(u"deutschebahn/truncated.json"_s, "application/json") << int(Reply::OtherError) << QString()
                                   << int(CacheHitType::Miss) << 0;
        QTest::newRow("empty") << CannedReply::json(QByteArray()) << int(Reply::OtherError) << QString() << int(CacheHitType::Miss) << 0;
        // The body carries the service's own "not found" code. It must be ignored on an HTTP
        // error, or a short outage would be remembered as a missing layout.
        QTest::newRow("http error") << CannedReply::httpError(503, "{\"error\":{\"id\":404}}") << int(Reply::NetworkError) << QString()
                                    << int(CacheHitType::Miss) << 0;
        QTest::newRow("refused") << CannedReply::networkError(QNetworkReply::ConnectionRefusedError, u"Connection refused"_s) << int(Reply::NetworkError)
                                 << u"Connection refused"_s << int(CacheHitType::Miss) << 0;
    }

    void testAnswer()
    {
        QFETCH(CannedReply, answer);
        QFETCH(int, error);
        QFETCH(QString, errorMessage);
        QFETCH(int, cacheType);
        QFETCH(int, coachCount);

        // Only the fixture with four coaches contains the unknown equipment. Announcing the
        // message for the other rows would make them fail.
        if (coachCount == 4) {
            QTest::ignoreMessage(QtDebugMsg, "Unhandled vehicle section equipment: \"UNBEKANNT\"");
        }
        auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(answer);
        const auto request = iceRequest();
        VehicleLayoutReply reply(request);
        QSignalSpy finished(&reply, &Reply::finished);
        QVERIFY(backend->queryVehicleLayout(request, &reply, &nam));
        // Done in the Manager's place, after the query has started and before the event loop can
        // deliver the answer.
        setPendingOps(&reply, 1);
        QVERIFY(finished.wait(2000));
        // Gives a second finished signal the chance to arrive, so that the count below would show
        // it.
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 1);

        QCOMPARE(int(reply.error()), error);
        if (!errorMessage.isEmpty()) {
            // Texts from the service or the network layer are passed on unchanged. A network error
            // without a fixed text must still carry some message.
            QCOMPARE(reply.errorString(), errorMessage);
        } else if (error == Reply::NetworkError) {
            QVERIFY(!reply.errorString().isEmpty());
        }
        QCOMPARE(int(reply.stopover().vehicleLayout().sections().size()), coachCount);

        const auto cached = Cache::lookupVehicleLayout(backendId, request.cacheKey());
        QCOMPARE(int(cached.type), cacheType);
        if (cached.type == CacheHitType::PositiveHit) {
            QCOMPARE(cached.data.size(), 1u);
            QCOMPARE(int(cached.data.front().vehicleLayout().sections().size()), coachCount);
            QVERIFY(cached.attributions.empty());
        }
        // The network reply may be released only after further events, hence the retry. A count
        // that stays at zero would be a leak.
        QTRY_COMPARE(nam.destroyedReplyCount(), 1);
    }

    void testCacheLifetime_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<qint64>("lifetime");
        // Seconds: a layout is kept for two minutes, the absence of one for a full day (24 * 3600
        // = 86400).
        QTest::newRow("layout") << u"re-without-positions.json"_s << qint64(120);
        QTest::newRow("not found") << u"error-not-found.json"_s << qint64(86400);
    }

    void testCacheLifetime()
    {
        QFETCH(QString, fixture);
        QFETCH(qint64, lifetime);
        auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(u"deutschebahn/"_s + fixture, "application/json"));
        const auto request = iceRequest();
        VehicleLayoutReply reply(request);
        QSignalSpy finished(&reply, &Reply::finished);
        // Taken before the query, so the measured lifetime includes the short run time of the
        // test. The tolerance of five seconds below covers that.
        const auto before = QDateTime::currentDateTimeUtc();
        QVERIFY(backend->queryVehicleLayout(request, &reply, &nam));
        setPendingOps(&reply, 1);
        QVERIFY(finished.wait(2000));

        const auto dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/backends/"_L1 + backendId;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(it.hasNext());
        const QFileInfo entry(it.next());
        QVERIFY(entry.fileName().startsWith(request.cacheKey()));
        // The cache keeps the expiry as the modification time of the entry's file, so that time
        // lies in the future.
        const auto expiry = before.secsTo(entry.lastModified().toUTC());
        QVERIFY2(expiry >= lifetime - 5 && expiry <= lifetime + 5, qPrintable(QString::number(expiry)));
        // One query leaves exactly one entry.
        QVERIFY(!it.hasNext());
    }

    // through the Manager as the factory builds it: layouts come from the coach-sequence
    // service its option names, a second query from the cache
    void testThroughManager()
    {
        // The server answers any path with the same layout, so the address is checked at the end
        // from the recorded request.
        FixtureServer server;
        QVERIFY(server.listen());
        server.setHandler([](const FixtureRequest &) {
            return FixtureResponse::json(readFile(u"deutschebahn/re-without-positions.json"_s));
        });
        RuntimeResource resource;
        // The file name gives the backend its identifier, by which the request below selects it.
        resource.addData(u"/org.halvo.movari/networks/%1.json"_s.arg(backendId),
                         "{\"type\":{\"deutschebahn\":true},"
                         "\"options\":{\"endpoint\":\"https://127.0.0.1/bin/mgate.exe\",\"ver\":\"1.45\","
                         "\"standardLocationIdentifierType\":\"ibnr\",\"standardLocationIdentifierCountries\":[80],"
                         "\"coachSequenceEndpoint\":\""
                             + server.url(u"/wr"_s).toString().toUtf8()
                             + "\"},"
                               "\"coverage\":{\"realtimeCoverage\":{\"region\":[\"DE\"],\"area\":{\"type\":\"Polygon\",\"coordinates\":"
                               "[[[13.0,52.3],[13.8,52.3],[13.8,52.7],[13.0,52.7],[13.0,52.3]]]}}},"
                               "\"timezone\":\"Europe/Berlin\",\"Sorvel\":{\"Name\":\"Test railway\"}}");
        // Registered before the Manager is created, so that the configuration is there when it
        // looks for networks. Being declared first, the resource also outlives the Manager.
        QVERIFY2(resource.registerResource(), qPrintable(resource.errorString()));

        Manager manager;
        // reached over plain HTTP, the backend is insecure
        manager.setAllowInsecureBackends(true);

        const auto time = QDateTime(todayInBerlin(), QTime(10, 0), berlin());
        auto request = VehicleLayoutRequest(departure(u"RE 4711"_s, u"RE"_s, u"RE 7"_s, time));
        // Limits the query to this backend, so that no other network is contacted.
        request.setBackendIds({backendId});
        for (int i = 0; i < 2; ++i) {
            ReplyPtr<VehicleLayoutReply> reply(manager.queryVehicleLayout(request));
            QSignalSpy finished(reply.get(), &Reply::finished);
            // Also needed in the second round: an answer from the cache arrives through the event
            // loop too, after the spy is connected.
            QVERIFY(finished.wait(2000));
            QCOMPARE(reply->error(), Reply::NoError);
            QCOMPARE(reply->stopover().vehicleLayout().sections().size(), 3u);
            QCOMPARE(reply->stopover().platformLayout().length(), 75);
        }
        // Two queries, one request: the second was answered from the cache.
        QCOMPARE(server.requests().size(), 1u);
        // The number is 4711 from the route name, not the 7 of the line.
        QCOMPARE(server.requests()[0].path, "/wr/wagenreihung/1.0/4711/" + time.toString(u"yyyyMMddHHmm"_s).toUtf8());
    }

    void testReplyDeletedInFlight()
    {
        auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        // Holds back a valid layout, so that a late delivery would have something to store.
        nam.setDefaultReply(CannedReply::pending(CannedReply::fromFile(u"deutschebahn/re-without-positions.json"_s, "application/json")));
        const auto request = iceRequest();
        auto reply = new VehicleLayoutReply(request);
        QVERIFY(backend->queryVehicleLayout(request, reply, &nam));
        setPendingOps(reply, 1);
        // From here on, finishing the held answer must not touch the deleted object.
        delete reply;
        nam.finishHeldReplies();
        QCoreApplication::processEvents();
        QCOMPARE(nam.destroyedReplyCount(), 1);
        // An answer that nobody waits for any more is not stored either.
        QCOMPARE(Cache::lookupVehicleLayout(backendId, request.cacheKey()).type, CacheHitType::Miss);
    }
};

// Runs with a core application only, so no display is needed. The moc include below is required
// because the test class is declared in a source file.
QTEST_GUILESS_MAIN(DeutscheBahnBackendTest)

#include "deutschebahnbackendtest.moc"
