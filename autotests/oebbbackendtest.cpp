/*
 * Exercises the ÖBB coach-layout backend at three levels: static parser calls on JSON, a backend
 * driven directly with a fake network manager, and complete queries through Manager against a
 * local HTTP server. Requests start from a hand-built departure, and the tests follow it into the
 * query string, through the canned answer into the reply's Stopover, and on into the cache. The
 * disk cache is the state shared between tests, so it is emptied before each one. Where the
 * backend is called directly, the test also sets the reply's pending operation count before it
 * waits for the finished signal.
 */
#include "oebb/oebbbackend.h"
#include "oebb/oebbvehiclelayoutparser.h"

#include "cache.h"
#include "fakenetworkaccessmanager.h"
#include "fixtureserver.h"
#include "line.h"
#include "location.h"
#include "manager.h"
#include "replyptr.h"
#include "route.h"
#include "runtimeresource.h"
#include "scopedmachinetimezone.h"
#include "scriptedbackend.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testdata.h"
#include "timezonetable_p.h"
#include "vehicle.h"
#include "vehiclelayoutreply.h"
#include "vehiclelayoutrequest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// Lets QTest store a CannedReply in a data column and QFETCH read it back. The macro has to stand
// at global scope, which is why the type is fully qualified ahead of the using directives.
Q_DECLARE_METATYPE(Movari::Test::CannedReply)

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// The same id is used for the backend object, for cache lookups, and for the configuration file
// name in throughManager, so an entry written by the backend is found again under it.
constexpr auto backendId = "testoebb"_L1;

// Builds a backend without any configuration file. The tests that use it depend only on defaults,
// the id set here and what init() prepares.
std::unique_ptr<OebbBackend> makeBackend()
{
    auto backend = std::make_unique<OebbBackend>();
    backend->setBackendId(backendId);
    backend->init();
    return backend;
}

// Builds the departure that a layout request is made from. A null ibnr leaves the stop without
// that identifier altogether, which is how the "no ibnr" row is expressed; an empty but non-null
// string would still be set.
Stopover departure(const QString &ibnr, const QString &routeName, const QString &lineName, const QString &modeString = {})
{
    Location stop;
    stop.setType(Location::Stop);
    stop.setName(u"Wien Hbf"_s);
    if (!ibnr.isNull()) {
        stop.setIdentifier(u"ibnr"_s, ibnr);
    }
    Line line;
    line.setName(lineName);
    line.setModeString(modeString);
    Route route;
    route.setName(routeName);
    route.setLine(line);
    Stopover s;
    s.setStopPoint(stop);
    s.setRoute(route);
    // 23:30 UTC is already the next day in Vienna
    s.setScheduledDepartureTime(QDateTime(QDate(2024, 3, 1), QTime(23, 30), Qt::UTC));
    return s;
}

QTimeZone vienna()
{
    return QTimeZone("Europe/Vienna");
}

// Waits up to two seconds unless the signal has already arrived. Events are processed once more
// before counting, so a second finished emission that is still queued makes the check fail instead
// of going unnoticed.
bool waitFinished(QSignalSpy &finished)
{
    if (finished.isEmpty() && !finished.wait(2000)) {
        return false;
    }
    QCoreApplication::processEvents();
    return finished.size() == 1;
}

// Parses into a default-constructed Stopover, so whatever a test finds in the result came from the
// fixture and not from a request. Without an ok pointer the parser's verdict is dropped.
Stopover parseFixture(const QString &name, bool *ok = nullptr)
{
    Stopover s;
    const auto result = OebbVehicleLayoutParser::parse(s, readFile(u"oebb/"_s + name));
    if (ok) {
        *ok = result;
    }
    return s;
}

// Wraps the given members in an answer that has nothing but timeTableInfo, so a test can check
// train name and time handling with no platform or wagons present.
QByteArray timeTableInfo(const QJsonObject &info)
{
    return QJsonDocument(QJsonObject{{u"timeTableInfo"_s, info}}).toJson(QJsonDocument::Compact);
}
}

// QTest runs the private slots as tests and takes the rows for a slot from the one with the same
// name plus _data. Since init() runs before each row, no row sees a cache entry left by an earlier
// one.
class OebbBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Must run before init() does: test mode redirects the standard paths to a test location, and
    // without it the recursive delete there would hit the user's real cache directory.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // Removes the whole cache directory. Tests that expect a cache miss, or exactly one
        // request to the server, would otherwise depend on what ran before them.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).removeRecursively();
    }

    void request_data()
    {
        QTest::addColumn<QString>("ibnr");
        QTest::addColumn<QString>("routeName");
        QTest::addColumn<QString>("lineName");
        QTest::addColumn<QString>("modeString");
        QTest::addColumn<QString>("trainNr"); // empty: refused

        // The train number is taken from the route name here: "RJX 165" yields 165, although the
        // line name "RJX" has no number.
        QTest::newRow("route name") << u"8100002"_s << u"RJX 165"_s << u"RJX"_s << QString() << u"165"_s;
        QTest::newRow("line name") << u"8100002"_s << QString() << u"RJX 165"_s << QString() << u"165"_s;
        // Neither name holds category and number together. The mode string "EC" supplies the
        // category and the line name "860" the number.
        QTest::newRow("mode string and line") << u"8100002"_s << QString() << u"860"_s << u"EC"_s << u"860"_s;
        // A route name without a number must not end the search; the line name "RJ 42" is still
        // tried and gives 42.
        QTest::newRow("route name without digits") << u"8100002"_s << u"Railjet"_s << u"RJ 42"_s << QString() << u"42"_s;
        // The line name has a number, but "S 45" names a line and not a train, so no request may
        // be made with 45 as the train number.
        QTest::newRow("regional line") << u"8100002"_s << QString() << u"S 45"_s << QString() << QString();
        // The station code has to be seven digits with no leading zero. Both "08100002" and
        // "810000" are refused although the train number is usable.
        QTest::newRow("leading zero") << u"08100002"_s << u"RJX 165"_s << QString() << QString() << QString();
        QTest::newRow("six digits") << u"810000"_s << u"RJX 165"_s << QString() << QString() << QString();
        QTest::newRow("no ibnr") << QString() << u"RJX 165"_s << QString() << QString() << QString();
    }

    void request()
    {
        QFETCH(QString, ibnr);
        QFETCH(QString, routeName);
        QFETCH(QString, lineName);
        QFETCH(QString, modeString);
        QFETCH(QString, trainNr);

        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        // A pending answer keeps the request in flight, so the test inspects only what was sent
        // and no parsing or caching takes place.
        nam.setDefaultReply(CannedReply::pending());
        VehicleLayoutReply reply(VehicleLayoutRequest(departure(ibnr, routeName, lineName, modeString)));
        const auto started = backend->queryVehicleLayout(reply.request(), &reply, &nam);
        // The return value tells whether a request was started. A refusal has to be immediate and
        // must leave the network untouched, which the next check confirms.
        QCOMPARE(started, !trainNr.isEmpty());
        if (!started) {
            QVERIFY(nam.requests().empty());
            return;
        }
        QCOMPARE(nam.requests().size(), 1u);
        const auto &sent = nam.lastRequest();
        QCOMPARE(sent.method, "GET"_ba);
        QCOMPARE(sent.queryItemValue(u"trainNr"_s), trainNr);
        // One row compares the complete request with the recorded text, covering the parts that do
        // not vary. The other accepted rows check just the method and the train number.
        if (QTest::currentDataTag() == "route name"_L1) {
            const auto expected = readFile(u"oebb/request-info.txt"_s);
            QCOMPARE(QString::fromUtf8(sent.toText()), QString::fromUtf8(expected));
        }
    }

    // Checks where the date parameter comes from when there is no departure time: first the
    // arrival time is used, then there is no time at all. In the second case the request still
    // goes out with three query items, and the date reads as empty.
    void arrivalOnlyAndNoTime()
    {
        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());
        auto s = departure(u"8100002"_s, u"RJ 42"_s, {});
        s.setScheduledDepartureTime({});
        s.setScheduledArrivalTime(QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC));
        {
            // The braces matter: written with parentheses, this line would declare a function
            // taking a VehicleLayoutRequest named s instead of creating a reply.
            VehicleLayoutReply reply{VehicleLayoutRequest(s)};
            QVERIFY(backend->queryVehicleLayout(reply.request(), &reply, &nam));
            QCOMPARE(nam.lastRequest().queryItemValue(u"date"_s), u"2024-03-01"_s);
        }
        s.setScheduledArrivalTime({});
        VehicleLayoutReply reply{VehicleLayoutRequest(s)};
        QVERIFY(backend->queryVehicleLayout(reply.request(), &reply, &nam));
        QCOMPARE(nam.lastRequest().queryItems().size(), 3);
        QCOMPARE(nam.lastRequest().queryItemValue(u"date"_s), QString());
    }

    void parseStoppingPoint()
    {
        bool ok = false;
        const auto s = parseFixture(u"rj-stoppingpoint.json"_s, &ok);
        QVERIFY(ok);

        const auto platform = s.platformLayout();
        QCOMPARE(platform.name(), u"7"_s);
        QCOMPARE(platform.length(), 150);
        const auto sectors = platform.sections();
        QCOMPARE(sectors.size(), 3u);
        QCOMPARE(sectors[0].name(), u"A"_s);
        // Section positions are fractions of the platform length. QCOMPARE is fuzzy for floats but
        // relative, so a comparison with zero passes only for an exact zero. The sector ends 50,
        // 110 and 150 on a platform of 150 become 1/3, about 0.733 and 1.
        QCOMPARE(sectors[0].begin(), 0.0f);
        QCOMPARE(sectors[0].end(), 50.0f / 150.0f);
        QCOMPARE(sectors[1].end(), 110.0f / 150.0f);
        QCOMPARE(sectors[2].end(), 1.0f);

        const auto vehicle = s.vehicleLayout();
        QCOMPARE(vehicle.direction(), Vehicle::Backward);
        const auto wagons = vehicle.sections();
        QCOMPARE(wagons.size(), 2u);
        // The wagons keep the order of the answer while their positions run down the platform: the
        // engine covers 113.6 to 140 and the coach behind it in the list 87.2 to 113.6. Each is
        // 26.4 long, and begin stays below end even though the list runs the other way.
        QCOMPARE(wagons[0].platformPositionBegin(), float(113.6 / 150.0));
        QCOMPARE(wagons[0].platformPositionEnd(), float(140.0 / 150.0));
        QCOMPARE(wagons[1].platformPositionBegin(), float(87.2 / 150.0));
        QCOMPARE(wagons[1].platformPositionEnd(), float(113.6 / 150.0));

        // the engine takes nothing but its position
        QCOMPARE(wagons[0].type(), VehicleSection::Engine);
        QCOMPARE(wagons[0].connectedSides(), VehicleSection::Sides(VehicleSection::NoSide));
        QVERIFY(wagons[0].name().isEmpty());

        const auto &coach = wagons[1];
        QCOMPARE(coach.type(), VehicleSection::PassengerCar);
        QCOMPARE(coach.name(), u"21"_s);
        QCOMPARE(coach.classes(), VehicleSection::Classes(VehicleSection::FirstClass));
        QCOMPARE(coach.disruptionEffect(), Disruption::NoService);
        QCOMPARE(coach.load(), Load::High);
        QCOMPARE(coach.feature(Feature::BusinessArea).quantity(), 4);
        QCOMPARE(coach.feature(Feature::WheelchairAccessible).availability(), Feature::Available);
        QCOMPARE(coach.feature(Feature::WheelchairAccessible).quantity(), 2);
        // A feature reported as absent differs from one that is not mentioned. WiFi is present in
        // the list as Unavailable and counts towards the four features, while BikeStorage yields a
        // default feature of type NoFeature and is not counted.
        QCOMPARE(coach.feature(Feature::WiFi).availability(), Feature::Unavailable);
        QCOMPARE(coach.feature(Feature::SilentArea).availability(), Feature::Available);
        QCOMPARE(coach.feature(Feature::BikeStorage).type(), Feature::NoFeature);
        QCOMPARE(coach.sectionFeatures().size(), 4u);

        QCOMPARE(s.stopPoint().name(), u"Wien Hbf"_s);
        QCOMPARE(s.stopPoint().type(), Location::Stop);
        QCOMPARE(s.route().line().name(), u"RJX 165"_s);
        QCOMPARE(s.route().line().mode(), Line::LongDistanceTrain);
        // For this long-distance train the number is already part of the line name, so the route
        // name stays empty. A suburban train such as the "S 45" in parseIncreasing gets its train
        // number as route name instead.
        QVERIFY(s.route().name().isEmpty());
        QCOMPARE(s.scheduledDepartureTime(), QDateTime(QDate(2024, 3, 3), QTime(1, 5), vienna()));
        // QDateTime compares points in time, so these checks depend on the parser having applied
        // Vienna's offset to the times in the answer. The stop is expected seven minutes late.
        QCOMPARE(s.expectedDepartureTime(), QDateTime(QDate(2024, 3, 3), QTime(1, 12), vienna()));
        QVERIFY(!s.scheduledArrivalTime().isValid());
        QCOMPARE(s.scheduledPlatform(), u"3 A-C"_s);
        QCOMPARE(s.expectedPlatform(), u"4"_s);
    }

    void parseIncreasing()
    {
        bool ok = false;
        const auto s = parseFixture(u"s-train.json"_s, &ok);
        QVERIFY(ok);
        QCOMPARE(s.platformLayout().length(), 150);
        const auto vehicle = s.vehicleLayout();
        // The direction is Backward as in parseStoppingPoint, although the positions rise along
        // the list here: 10, 36.4, 62.8. The direction therefore cannot be derived from the order
        // of the wagons alone.
        QCOMPARE(vehicle.direction(), Vehicle::Backward);
        const auto wagons = vehicle.sections();
        QCOMPARE(wagons.size(), 2u);
        QCOMPARE(wagons[0].platformPositionBegin(), float(10.0 / 150.0));
        QCOMPARE(wagons[0].platformPositionEnd(), float(36.4 / 150.0));
        QCOMPARE(wagons[1].platformPositionBegin(), float(36.4 / 150.0));
        QCOMPARE(wagons[1].platformPositionEnd(), float(62.8 / 150.0));

        QCOMPARE(wagons[0].type(), VehicleSection::ControlCar);
        QCOMPARE(wagons[0].classes(), VehicleSection::Classes(VehicleSection::SecondClass));
        QCOMPARE(wagons[0].feature(Feature::BikeStorage).availability(), Feature::Available);
        QCOMPARE(wagons[0].feature(Feature::WheelchairAccessible).availability(), Feature::Available);
        QCOMPARE(wagons[0].load(), Load::Unknown);
        // a textual kind says nothing about the type
        QCOMPARE(wagons[1].type(), VehicleSection::UnknownType);
        QCOMPARE(wagons[1].feature(Feature::Restaurant).quantity(), 1);
        QCOMPARE(wagons[1].feature(Feature::BikeStorage).availability(), Feature::Available);
        QCOMPARE(wagons[1].load(), Load::Low);

        QCOMPARE(s.route().line().name(), u"S 45"_s);
        QCOMPARE(s.route().line().mode(), Line::RapidTransit);
        QCOMPARE(s.route().name(), u"24512"_s);
        QCOMPARE(s.scheduledDepartureTime(), QDateTime(QDate(2024, 3, 2), QTime(8, 15), vienna()));
        // With no deviation in the answer, the expected time equals the scheduled one, which makes
        // the delay zero rather than unknown.
        QCOMPARE(s.expectedDepartureTime(), s.scheduledDepartureTime());
        QCOMPARE(s.scheduledPlatform(), u"2"_s);
    }

    void parseWithoutPlatform()
    {
        bool ok = false;
        const auto s = parseFixture(u"no-platform.json"_s, &ok);
        QVERIFY(ok);
        // the train's own length stands in for the platform's
        QCOMPARE(s.platformLayout().length(), 50);
        const auto wagons = s.vehicleLayout().sections();
        QCOMPARE(wagons.size(), 2u);
        // With a length of 50, the first wagon ends at 20, which is 0.4, and the second at 50,
        // which is 1. The positions still span the full range from 0 to 1 with no platform to
        // measure against.
        QCOMPARE(wagons[0].platformPositionEnd(), 0.4f);
        QCOMPARE(wagons[1].platformPositionEnd(), 1.0f);
        QCOMPARE(s.vehicleLayout().direction(), Vehicle::UnknownDirection);
        QCOMPARE(s.route().line().mode(), Line::Train);
        QCOMPARE(s.scheduledDepartureTime(), QDateTime(QDate(2024, 3, 2), QTime(7, 30, 15), vienna()));
    }

    void parseFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not JSON") << "<html>busy</html>"_ba << false;
        QTest::newRow("array") << "[1,2]"_ba << false;
        QTest::newRow("no data") << readFile(u"oebb/no-data.json"_s) << false;
        QTest::newRow("truncated") << readFile(u"oebb/truncated.json"_s) << false;
        // A valid date and time alone are enough for parse() to succeed. The next row differs only
        // in its date format; no departure time can be formed from it, nothing else is left to
        // use, and the result is false.
        QTest::newRow("time only") << timeTableInfo({{u"date"_s, u"2024-03-02"_s}, {u"time"_s, u"XX10:00"_s}}) << true;
        QTest::newRow("bad date") << timeTableInfo({{u"date"_s, u"02.03.2024"_s}, {u"time"_s, u"XX10:00"_s}}) << false;
        // Well-formed JSON in which the members have unexpected types must be treated like missing
        // data, not trip the parser.
        QTest::newRow("wrong types") << "{\"platform\":[],\"train\":{\"wagons\":{}},\"trainOnPlatform\":\"x\",\"timeTableInfo\":7}"_ba << false;
    }

    void parseFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        Stopover s;
        QCOMPARE(OebbVehicleLayoutParser::parse(s, body), ok);
    }

    void lineMode_data()
    {
        QTest::addColumn<QString>("trainName");
        QTest::addColumn<Line::Mode>("mode");
        QTest::addColumn<QString>("routeName");
        QTest::newRow("S") << u"S 45"_s << Line::RapidTransit << u"4711"_s;
        QTest::newRow("REX") << u"REX 1"_s << Line::LocalTrain << u"4711"_s;
        QTest::newRow("ICE") << u"ICE 23"_s << Line::LongDistanceTrain << QString();
        QTest::newRow("NJ") << u"NJ 40466"_s << Line::LongDistanceTrain << QString();
        // Modes are assigned by category prefix. "CJX" falls back to the generic Train, and so
        // does "rj" because the match is case-sensitive. In both cases the route name stays empty,
        // since the train number is used there only for the rapid transit and local train rows.
        QTest::newRow("CJX") << u"CJX 9"_s << Line::Train << QString();
        QTest::newRow("lower case") << u"rj 42"_s << Line::Train << QString();
    }

    void lineMode()
    {
        QFETCH(QString, trainName);
        QFETCH(Line::Mode, mode);
        QFETCH(QString, routeName);
        Stopover s;
        // The result is ignored on purpose: there is no date or time in this body, and only the
        // line and route written to s are of interest.
        OebbVehicleLayoutParser::parse(s, timeTableInfo({{u"trainName"_s, trainName}, {u"trainNr"_s, 4711}}));
        QCOMPARE(s.route().line().mode(), mode);
        QCOMPARE(s.route().name(), routeName);
    }

    void parseTime_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QDateTime>("expected");
        // The following day, 31 March 2024, is when Vienna switches to summer time, so the rows
        // below also show that offsets count in calendar days and wall-clock time.
        const QDate date(2024, 3, 30);
        QTest::newRow("hours past midnight") << "{\"hours\":25,\"minutes\":5}"_ba << QDateTime(date.addDays(1), QTime(1, 5), vienna());
        // Two days and three hours give 03:00 on 1 April. Adding 51 elapsed hours to midnight
        // would give 04:00, because 31 March has only 23 hours.
        QTest::newRow("days") << "{\"days\":2,\"hours\":3}"_ba << QDateTime(date.addDays(2), QTime(3, 0), vienna());
        QTest::newRow("empty object") << "{}"_ba << QDateTime(date, QTime(0, 0), vienna());
        // no overflow of the seconds sum: 2147483647 hours are 89478485 days and 7 hours
        QTest::newRow("huge offset") << "{\"days\":2147483647,\"hours\":2147483647}"_ba
                                     << QDateTime(date.addDays(2147483647LL + 89478485), QTime(7, 0), vienna());
        // In the textual form the time follows two leading characters, and a single-digit hour is
        // accepted. Text with nothing or no time after them gives an invalid QDateTime, as do
        // numbers and null.
        QTest::newRow("text") << "\"XX8:05\""_ba << QDateTime(date, QTime(8, 5), vienna());
        QTest::newRow("text with seconds") << "\"XX18:05:30\""_ba << QDateTime(date, QTime(18, 5, 30), vienna());
        QTest::newRow("short text") << "\"XX\""_ba << QDateTime();
        QTest::newRow("no time in text") << "\"XXnoon\""_ba << QDateTime();
        QTest::newRow("number") << "1205"_ba << QDateTime();
        QTest::newRow("null") << "null"_ba << QDateTime();
    }

    void parseTime()
    {
        QFETCH(QByteArray, json);
        QFETCH(QDateTime, expected);
        // QJsonDocument takes only an object or array at the top level. Wrapping the value in an
        // array lets bare strings, numbers and null be parsed too.
        const auto value = QJsonDocument::fromJson("[" + json + "]").array().at(0);
        QCOMPARE(OebbVehicleLayoutParser::parseTime(QDate(2024, 3, 30), value), expected);
        // Without a valid date no row may give a time, however well-formed its value is.
        QCOMPARE(OebbVehicleLayoutParser::parseTime(QDate(), value), QDateTime());
    }

    // The key picks the same variant from both objects, and the two parts are joined by a space:
    // platform 3 with sectors "A-C" gives "3 A-C". A missing sector leaves just the platform, as
    // in "4", and scheduled sectors are never borrowed for the reported platform. A missing
    // platform gives an empty name.
    void platformName_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("sectors");
        QTest::addColumn<QString>("scheduled");
        QTest::addColumn<QString>("reported");
        QTest::newRow("with sectors") << "{\"scheduled\":3,\"reported\":4}"_ba << "{\"scheduled\":\"A-C\"}"_ba << u"3 A-C"_s << u"4"_s;
        QTest::newRow("both sectors") << "{\"scheduled\":3,\"reported\":4}"_ba << "{\"scheduled\":\"A\",\"reported\":\"B-D\"}"_ba << u"3 A"_s << u"4 B-D"_s;
        QTest::newRow("no reported") << "{\"scheduled\":12}"_ba << "{}"_ba << u"12"_s << QString();
    }

    void platformName()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, sectors);
        QFETCH(QString, scheduled);
        QFETCH(QString, reported);
        const auto p = QJsonDocument::fromJson(platform).object();
        const auto s = QJsonDocument::fromJson(sectors).object();
        QCOMPARE(OebbVehicleLayoutParser::parsePlatformName(p, s, u"scheduled"_s), scheduled);
        QCOMPARE(OebbVehicleLayoutParser::parsePlatformName(p, s, u"reported"_s), reported);
    }

    // Pairs each kind of answer with the reply's error and with what the cache holds afterwards. A
    // 404 is remembered as a negative entry, while server errors, refused connections and
    // unreadable bodies leave no entry, so a later query can try again.
    void answers_data()
    {
        QTest::addColumn<CannedReply>("answer");
        QTest::addColumn<Reply::Error>("error");
        QTest::addColumn<CacheHitType>("cached");

        QTest::newRow("layout") << CannedReply::fromFile(u"oebb/rj-stoppingpoint.json"_s, "application/json") << Reply::NoError
                                << CacheHitType::PositiveHit;
        QTest::newRow("404") << CannedReply::httpError(404) << Reply::NotFoundError << CacheHitType::NegativeHit;
        QTest::newRow("500") << CannedReply::httpError(500) << Reply::NetworkError << CacheHitType::Miss;
        QTest::newRow("refused") << CannedReply::networkError(QNetworkReply::ConnectionRefusedError, u"Connection refused"_s)
                                 << Reply::NetworkError << CacheHitType::Miss;
        QTest::newRow("empty body") << CannedReply::json({}) << Reply::OtherError << CacheHitType::Miss;
        QTest::newRow("truncated") << CannedReply::fromFile(u"oebb/truncated.json"_s, "application/json") << Reply::OtherError
                                   << CacheHitType::Miss;
    }

    void answers()
    {
        QFETCH(CannedReply, answer);
        QFETCH(Reply::Error, error);
        QFETCH(CacheHitType, cached);

        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(answer);
        VehicleLayoutReply reply(VehicleLayoutRequest(departure(u"8100002"_s, u"RJX 165"_s, {})));
        QSignalSpy finished(&reply, &Reply::finished);
        QVERIFY(backend->queryVehicleLayout(reply.request(), &reply, &nam));
        // The backend is called directly, so the test has to set the number of pending operations
        // itself. This comes after the query has started and before the event loop runs and
        // delivers the answer.
        setPendingOps(&reply, 1);
        QVERIFY(waitFinished(finished));
        QCOMPARE(reply.error(), error);
        // Failures on the network side carry a message. A body that arrives but cannot be parsed
        // gives OtherError with an empty message.
        if (error == Reply::NetworkError || error == Reply::NotFoundError) {
            QVERIFY(!reply.errorString().isEmpty());
        } else {
            QVERIFY(reply.errorString().isEmpty());
        }
        if (error == Reply::NoError) {
            QCOMPARE(reply.stopover().vehicleLayout().sections().size(), 2u);
        }
        const auto entry = Cache::lookupVehicleLayout(backendId, reply.request().cacheKey());
        QCOMPARE(entry.type, cached);
        if (cached == CacheHitType::PositiveHit) {
            QCOMPARE(entry.data.size(), 1u);
            QCOMPARE(entry.data[0].platformLayout().length(), 150);
        }
        // Polled rather than checked once, because the network reply may be destroyed only after
        // finished has been emitted.
        QTRY_COMPARE(nam.destroyedReplyCount(), 1);
    }

    void delayWhateverTheMachineZone_data()
    {
        QTest::addColumn<QByteArray>("machineZone");
        QTest::newRow("UTC") << "UTC"_ba;
        QTest::newRow("Vienna") << "Europe/Vienna"_ba;
        QTest::newRow("New York") << "America/New_York"_ba;
    }

    // the answer's times are wall-clock times of Vienna: 01:05 scheduled, 01:12 reported
    void delayWhateverTheMachineZone()
    {
        QFETCH(QByteArray, machineZone);
        // Stays in scope until the end of the test, so both the request and the parsing of the
        // answer happen under the chosen machine zone.
        const ScopedMachineTimeZone machine(machineZone);
        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(u"oebb/rj-stoppingpoint.json"_s, "application/json"));
        auto stopover = departure(u"8100002"_s, u"RJX 165"_s, {});
        // 00:05 UTC is 01:05 in Vienna, the scheduled time in the answer. The reported 01:12 has
        // to become 00:12 UTC, a delay of 7 minutes; read as a UTC time it would be an hour off.
        stopover.setScheduledDepartureTime(QDateTime(QDate(2024, 3, 3), QTime(0, 5), Qt::UTC));
        VehicleLayoutReply reply{VehicleLayoutRequest(stopover)};
        QSignalSpy finished(&reply, &Reply::finished);
        QVERIFY(backend->queryVehicleLayout(reply.request(), &reply, &nam));
        setPendingOps(&reply, 1);
        QVERIFY(waitFinished(finished));
        QCOMPARE(reply.error(), Reply::NoError);
        QCOMPARE(reply.stopover().expectedDepartureTime().toUTC(), QDateTime(QDate(2024, 3, 3), QTime(0, 12), Qt::UTC));
        QCOMPARE(reply.stopover().departureDelay(), 7);
    }

    // Destroying a reply while its request is running must also end the network reply, so that the
    // late answer neither reaches the dead object nor ends up in the cache.
    void replyDeletedMidFlight()
    {
        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending(CannedReply::fromFile(u"oebb/rj-stoppingpoint.json"_s, "application/json")));
        auto reply = std::make_unique<VehicleLayoutReply>(VehicleLayoutRequest(departure(u"8100002"_s, u"RJX 165"_s, {})));
        QVERIFY(backend->queryVehicleLayout(reply->request(), reply.get(), &nam));
        setPendingOps(reply.get(), 1);
        // Copied before the reply goes away, since the request is reached through the reply.
        const auto cacheKey = reply->request().cacheKey();
        reply.reset();
        // Checked without processing events first: the network reply has to be gone as soon as the
        // layout reply is.
        QCOMPARE(nam.destroyedReplyCount(), 1);
        nam.finishHeldReplies();
        QCoreApplication::processEvents();
        QCOMPARE(Cache::lookupVehicleLayout(backendId, cacheKey).type, CacheHitType::Miss);
    }

    // a configuration of type "oebb" gets this class, which keeps the mgate options and answers
    // layouts from the train-information service its option names
    void throughManager()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        server.setResponse("/backend/info", FixtureResponse::json(readFile(u"oebb/rj-stoppingpoint.json"_s)));
        RuntimeResource resource;
        // Only trainInfoEndpoint points at the fixture server. The mgate endpoint is present
        // because the configuration carries both, and the single request counted below shows that
        // layouts do not go there.
        resource.addData(u"/org.halvo.movari/networks/%1.json"_s.arg(backendId),
                         "{\"type\":{\"oebb\":true},"
                         "\"options\":{\"endpoint\":\"https://127.0.0.1/bin/mgate.exe\",\"ver\":\"1.45\","
                         "\"standardLocationIdentifierType\":\"ibnr\",\"trainInfoEndpoint\":\""
                             + server.url().toString().toUtf8()
                             + "\"},"
                               "\"coverage\":{\"regularCoverage\":{\"region\":[\"AT\"],\"area\":{\"type\":\"Polygon\",\"coordinates\":"
                               "[[[16.0,48.0],[16.7,48.0],[16.7,48.4],[16.0,48.4],[16.0,48.0]]]}}},"
                               "\"timezone\":\"Europe/Vienna\",\"supportedLanguages\":[\"de\"],"
                               "\"Sorvel\":{\"Name\":\"Test railway\"}}");
        QVERIFY2(resource.registerResource(), qPrintable(resource.errorString()));

        Manager manager;
        auto s = departure(u"8100002"_s, u"RJX 165"_s, u"RJX 165"_s);
        auto stop = s.stopPoint();
        // The point lies inside the coverage polygon of the configuration, which lists longitude
        // before latitude. departure() sets no coordinate, and as stop is a copy it has to be
        // written back into s.
        stop.setCoordinate(48.185f, 16.376f);
        s.setStopPoint(stop);
        VehicleLayoutRequest request(s);
        request.setBackendIds({backendId});
        {
            // the service is reached over plain HTTP here, which makes the backend insecure
            ReplyPtr<VehicleLayoutReply> reply(manager.queryVehicleLayout(request));
            QSignalSpy finished(reply.get(), &Reply::finished);
            QVERIFY(waitFinished(finished));
            // Until insecure backends are allowed, the query finishes with an empty layout and the
            // server is not contacted. This attempt must not leave a cache entry either, or the
            // first pass of the loop below would not send its request.
            QVERIFY(reply->stopover().vehicleLayout().sections().empty());
            QVERIFY(server.requests().empty());
        }
        manager.setAllowInsecureBackends(true);
        for (int i = 0; i < 2; ++i) {
            ReplyPtr<VehicleLayoutReply> reply(manager.queryVehicleLayout(request));
            // The spy is attached after the query returns, so even an answer from the cache has to
            // emit finished later from the event loop; an immediate emission would be missed.
            QSignalSpy finished(reply.get(), &Reply::finished);
            QVERIFY(waitFinished(finished));
            QCOMPARE(reply->error(), Reply::NoError);
            QCOMPARE(reply->stopover().vehicleLayout().sections().size(), 2u);
            // the second answer comes from the cache
            QCOMPARE(server.requests().size(), 1u);
        }
        QCOMPARE(server.requests()[0].path, "/backend/info");
        // The departure is at 23:30 UTC on 1 March, which is 00:30 on 2 March in Vienna, and the
        // service is asked for that local date.
        QCOMPARE(server.requests()[0].query, "trainNr=165&station=8100002&date=2024-03-02");
    }

    // The shipped configuration, with its two services moved to the fixture server: a board's
    // railway stations carry their UIC station code as "ibnr", so a departure's coach layout can
    // be asked for.
    void shippedConfiguration()
    {
        QJsonObject configuration;
        {
            const Manager loader; // makes the built-in configurations available
            QFile file(u":/org.halvo.movari/networks/at_oebb.json"_s);
            QVERIFY(file.open(QFile::ReadOnly));
            configuration = QJsonDocument::fromJson(file.readAll()).object();
        }
        QVERIFY(!configuration.isEmpty());

        FixtureServer server;
        QVERIFY(server.listen());
        server.setResponse("/bin/mgate.exe", FixtureResponse::json(readFile(u"oebb/mgate-board-salzburg.json"_s)));
        server.setResponse("/backend/info", FixtureResponse::json(readFile(u"oebb/rj-stoppingpoint.json"_s)));
        // toObject() returns a copy, so the changed options are put back into the configuration
        // below. Everything except the two endpoints stays as shipped.
        auto options = configuration.value("options"_L1).toObject();
        options.insert("endpoint"_L1, server.url(u"/bin/mgate.exe"_s).toString());
        options.insert("trainInfoEndpoint"_L1, server.url().toString());
        configuration.insert("options"_L1, options);
        // A separate id lets this configuration exist next to the built-in one, and limiting both
        // requests to it keeps the real services out of the test.
        constexpr auto shippedId = "at_oebb_fixture"_L1;
        RuntimeResource resource;
        resource.addData(u"/org.halvo.movari/networks/%1.json"_s.arg(shippedId), QJsonDocument(configuration).toJson());
        QVERIFY2(resource.registerResource(), qPrintable(resource.errorString()));

        Manager manager;
        manager.setAllowInsecureBackends(true);
        Location salzburg;
        salzburg.setType(Location::Stop);
        salzburg.setName(u"Salzburg Hbf"_s);
        salzburg.setCoordinate(47.8129f, 13.0456f);
        salzburg.setIdentifier(u"ibnr"_s, u"8100002"_s);
        StopoverRequest boardRequest(salzburg);
        boardRequest.setDateTime(QDateTime(QDate(2024, 3, 2), QTime(10, 0), timeZoneForId("Europe/Vienna")));
        boardRequest.setBackendIds({shippedId});
        ReplyPtr<StopoverReply> board(manager.queryStopover(boardRequest));
        QSignalSpy boardFinished(board.get(), &Reply::finished);
        QVERIFY(waitFinished(boardFinished));
        QCOMPARE(board->error(), Reply::NoError);
        const auto departures = board->result();
        QCOMPARE(departures.size(), 2u);
        const auto &railjet = departures[0];
        QCOMPARE(railjet.route().line().name(), u"RJX 165"_s);
        QCOMPARE(railjet.stopPoint().identifier(u"ibnr"_s), u"8100002"_s);
        QCOMPARE(railjet.route().destination().identifier(u"ibnr"_s), u"8000261"_s);
        // a local stop's number is no station code
        QVERIFY(!departures[1].route().destination().hasIdentifier(u"ibnr"_s));

        // The layout request is made from the departure just as the board returned it. It succeeds
        // only if the board supplied the station code, a usable train name and a departure time.
        VehicleLayoutRequest layoutRequest(railjet);
        layoutRequest.setBackendIds({shippedId});
        ReplyPtr<VehicleLayoutReply> layout(manager.queryVehicleLayout(layoutRequest));
        QSignalSpy layoutFinished(layout.get(), &Reply::finished);
        QVERIFY(waitFinished(layoutFinished));
        QCOMPARE(layout->error(), Reply::NoError);
        QCOMPARE(layout->stopover().vehicleLayout().sections().size(), 2u);
        // One request for the board and one for the layout, in that order, which is why index 1 is
        // the layout query.
        QCOMPARE(server.requests().size(), 2u);
        QCOMPARE(server.requests()[1].path, "/backend/info");
        QCOMPARE(server.requests()[1].query, "trainNr=165&station=8100002&date=2024-03-02");
    }
};

// Provides a QCoreApplication, whose event loop the network replies and signal spies need, without
// requiring a display.
QTEST_GUILESS_MAIN(OebbBackendTest)

#include "oebbbackendtest.moc"
