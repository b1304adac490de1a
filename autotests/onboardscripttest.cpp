/*
 * Runs onboard portal backends against fake configurations and checks the positions and journeys
 * their scripts make of the answers. The tests name a fake configuration and a portal id;
 * fakeBackend() puts the configuration in an environment variable and then creates the backend,
 * and fakeJourney() also sends the request and takes the one result from the signal. Nothing waits
 * for an event loop, so a result has to arrive before the request call returns. cleanup() removes
 * the variable again, so that no test sees the previous one's configuration.
 */
#include "abstractonboardbackend.h"
#include "onboardstatusmanager.h"

#include "journey.h"
#include "line.h"
#include "location.h"
#include "runtimeresource.h"
#include "testdata.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <memory>
#include <optional>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// NaN marks a value the portal doesn't give. It is unequal to itself, so comparisons go through
// sameNumber().
constexpr float unknown = std::numeric_limits<float>::quiet_NaN();

// The caller owns the backend and has to check it for null. The variable is process-wide and stays
// set after the return, until cleanup() clears it.
std::unique_ptr<AbstractOnboardBackend> fakeBackend(const QString &fakeConfig, const QString &id)
{
    qputenv("MOVARI_ONBOARD_FAKE_CONFIG", dataPath(u"onboard/"_s + fakeConfig).toUtf8());
    return OnboardStatusManager::createBackend(id);
}

/** The journey the portal @p id's script reads from the answer the fake configuration names. */
std::optional<Journey> fakeJourney(const QString &fakeConfig, const QString &id)
{
    const auto backend = fakeBackend(fakeConfig, id);
    if (!backend) {
        return {};
    }
    // The spy has to be connected before the request, since the signal is expected during that
    // call. No signal, or more than one, gives an empty optional instead of a journey.
    QSignalSpy spy(backend.get(), &AbstractOnboardBackend::journeyReceived);
    backend->requestJourney(nullptr);
    if (spy.size() != 1) {
        return {};
    }
    // Returned by value, as both the spy and the backend go away with this function.
    return spy.at(0).at(0).value<Journey>();
}

// The tolerance is relative with a floor: 248 may be off by 0.0248, while -0.454 counts as 1 and
// may be off by 0.0001. An unknown value matches only another unknown one, and NaN where a real
// number is expected fails because the comparison is then false.
bool sameNumber(float actual, float expected)
{
    if (std::isnan(expected)) {
        return std::isnan(actual);
    }
    return std::abs(actual - expected) <= 1e-4f * std::max(1.0f, std::abs(expected));
}

QDateTime utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

// The offset is set after construction because setOffsetFromUtc() keeps the date and clock time
// and moves the instant: 15:04 with an offset of one hour stays 15:04 and means 14:04 UTC.
QDateTime withOffset(int year, int month, int day, int hour, int minute, int offsetHours)
{
    QDateTime dt(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
    dt.setOffsetFromUtc(offsetHours * 3600);
    return dt;
}

/** Wall-clock time with no zone, as a portal that gives only local times produces it. */
QDateTime floating(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// floating times compare by wall clock, the others by instant
void compareTime(const QDateTime &actual, const QDateTime &expected)
{
    // A failing check leaves only this helper: the test is recorded as failed, but the calling
    // function goes on with its next line.
    QVERIFY2(actual.isValid(), qPrintable(expected.toString(Qt::ISODate)));
    // Converting a floating time to UTC would bring in the device's zone, so the spec, date and
    // clock time are compared one by one.
    if (expected.timeSpec() == Qt::LocalTime) {
        QCOMPARE(actual.timeSpec(), Qt::LocalTime);
        QCOMPARE(actual.date(), expected.date());
        QCOMPARE(actual.time(), expected.time());
    } else {
        // Both sides become UTC, so 14:13 in Berlin matches 13:13 UTC in December. Which zone the
        // time carries goes unnoticed here, and tests that care about it check timeZone()
        // themselves.
        QCOMPARE(actual.toUTC(), expected.toUTC());
    }
}
}

class OnboardScriptTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Moves the standard paths to test locations, so that files of the user running the tests
        // have no part in the results.
        QStandardPaths::setTestModeEnabled(true);
    }

    void cleanup()
    {
        // QTest calls this after each test function and each data row, also after a failed one.
        qunsetenv("MOVARI_ONBOARD_FAKE_CONFIG");
    }

    void testPosition_data()
    {
        // QTest checks a value's type against its column, so the rows need float literals with the
        // f suffix, and QFETCH has to name the same types.
        QTest::addColumn<QString>("fakeConfig");
        QTest::addColumn<QString>("id");
        QTest::addColumn<float>("latitude");
        QTest::addColumn<float>("longitude");
        QTest::addColumn<float>("speed");
        QTest::addColumn<float>("heading");
        QTest::addColumn<float>("altitude");
        QTest::addColumn<QDateTime>("timestamp");

        // the array answer is replayed as an array; the later record wins, its null speed stays unknown
        QTest::newRow("aegean") << u"fake-aegean.json"_s << u"aegean"_s << 37.9012f << 23.4125f << unknown << 268.0f << 5400.0f
                                << utc(2026, 12, 27, 10, 20);
        QTest::newRow("icomera-omboard, fix") << u"fake-icomera-omboard.json"_s << u"icomera-omboard"_s << 51.0318f << 1.8774f << 36.0f << 132.5f
                                              << 34.2f << QDateTime();
        // Without a fix the numbers are all unknown and the timestamp is invalid, yet the test
        // still expects one signal: no position is an answer too.
        QTest::newRow("icomera-omboard, no fix") << u"fake-icomera-omboard-no-fix.json"_s << u"icomera-omboard"_s << unknown << unknown << unknown << unknown << unknown
                                                 << QDateTime();
        QTest::newRow("deutschebahn-ice") << u"fake-deutschebahn-ice.json"_s << u"deutschebahn-ice"_s << 50.5518f << 9.6763f << 248.0f << unknown << unknown
                                          << utc(2026, 12, 27, 11, 30);
        QTest::newRow("deutschebahn-ice, no fix") << u"fake-deutschebahn-ice-no-fix.json"_s << u"deutschebahn-ice"_s << unknown << unknown << unknown << unknown
                                                  << unknown << QDateTime();
        QTest::newRow("flixbus") << u"fake-flixbus.json"_s << u"flixbus"_s << 52.3759f << 9.7320f << 27.5f << unknown << unknown << QDateTime();
        QTest::newRow("lufthansa") << u"fake-lufthansa.json"_s << u"lufthansa"_s << 53.2145f << -20.5512f << 926.0f << 283.0f << 3048.0f
                                   << QDateTime();
        QTest::newRow("oebb") << u"fake-oebb.json"_s << u"oebb"_s << 47.8095f << 13.0550f << 143.0f << unknown << unknown << QDateTime();
        QTest::newRow("panasonic v1") << u"fake-panasonic-inflight-v1.json"_s << u"panasonic-inflight-v1"_s << 48.123f << -48.123f << 888.96f << 92.0f
                                      << 10972.8f << QDateTime();
        QTest::newRow("panasonic v2") << u"fake-panasonic-inflight-v2.json"_s << u"panasonic-inflight-v2"_s << 55.7302f << 37.9987f << 944.52f
                                      << 301.5f << 11582.4f << utc(2026, 12, 27, 22, 30);
        QTest::newRow("ceskedrahy") << u"fake-ceskedrahy.json"_s << u"ceskedrahy"_s << 49.9471f << 15.2682f << 118.0f << unknown << 231.0f << QDateTime();
        QTest::newRow("sncf-tgv") << u"fake-sncf-tgv.json"_s << u"sncf-tgv"_s << 47.2184f << 2.0812f << 288.0f << 197.4f << 152.0f << QDateTime();
    }

    void testPosition()
    {
        QFETCH(QString, fakeConfig);
        QFETCH(QString, id);
        QFETCH(float, latitude);
        QFETCH(float, longitude);
        QFETCH(float, speed);
        QFETCH(float, heading);
        QFETCH(float, altitude);
        QFETCH(QDateTime, timestamp);

        const auto backend = fakeBackend(fakeConfig, id);
        QVERIFY(backend);
        QSignalSpy spy(backend.get(), &AbstractOnboardBackend::positionReceived);
        backend->requestPosition(nullptr);
        // Exactly one signal, already there when the request returns; this also keeps at(0) below
        // within range.
        QCOMPARE(spy.size(), 1);
        const auto pos = spy.at(0).at(0).value<PositionData>();
        QVERIFY2(sameNumber(pos.latitude, latitude), qPrintable(QString::number(pos.latitude)));
        QVERIFY2(sameNumber(pos.longitude, longitude), qPrintable(QString::number(pos.longitude)));
        QVERIFY2(sameNumber(pos.speed, speed), qPrintable(QString::number(pos.speed)));
        QVERIFY2(sameNumber(pos.heading, heading), qPrintable(QString::number(pos.heading)));
        QVERIFY2(sameNumber(pos.altitude, altitude), qPrintable(QString::number(pos.altitude)));
        // Validity is compared first, so a timestamp where none is expected fails as well as a
        // missing one. Instants are compared just for the rows that have one, and those are built
        // with utc().
        QCOMPARE(pos.timestamp.isValid(), timestamp.isValid());
        if (timestamp.isValid()) {
            QCOMPARE(pos.timestamp.toUTC(), timestamp);
        }
    }

    void testDeutscheBahnIceTrip()
    {
        const auto journey = fakeJourney(u"fake-deutschebahn-ice.json"_s, u"deutschebahn-ice"_s);
        QVERIFY(journey);
        // A failing check returns from the test, so the first section is read only if it exists.
        QCOMPARE(journey->sections().size(), 1);
        const auto &section = journey->sections()[0];
        QCOMPARE(section.mode(), JourneySection::PublicTransport);
        QCOMPARE(section.route().line().name(), u"ICE 1571"_s);
        QCOMPARE(section.route().line().mode(), Line::LongDistanceTrain);
        QCOMPARE(section.route().direction(), u"Hamburg-Altona"_s);
        QCOMPARE(section.distance(), 480000);

        // first and last stop become the section's ends
        QCOMPARE(section.from().name(), u"Frankfurt(Main)Hbf"_s);
        QCOMPARE(section.from().identifier(u"ibnr"_s), u"8000105"_s);
        compareTime(section.scheduledDepartureTime(), utc(2026, 12, 27, 13, 13));
        compareTime(section.expectedDepartureTime(), utc(2026, 12, 27, 13, 16));
        // compareTime() above only proves the instant. The zone id proves that the time also reads
        // as local time, 14:13 in Berlin for 13:13 UTC.
        QCOMPARE(section.scheduledDepartureTime().timeZone().id(), "Europe/Berlin");
        QCOMPARE(section.scheduledDeparturePlatform(), u"7"_s);
        QCOMPARE(section.to().name(), u"Hamburg-Altona"_s);
        compareTime(section.expectedArrivalTime(), utc(2026, 12, 27, 17, 1));

        const auto &stops = section.intermediateStops();
        QCOMPARE(stops.size(), 2);
        QCOMPARE(stops[0].stopPoint().name(), u"Fulda"_s);
        // A cancelled stop stays in the list and is marked, so the stops after it keep their
        // place.
        QCOMPARE(stops[0].disruptionEffect(), Disruption::NoService);
        QCOMPARE(stops[1].stopPoint().name(), u"Kassel-Wilhelmshöhe"_s);
        QCOMPARE(stops[1].disruptionEffect(), Disruption::NormalService);
        // The platform changed from 2 to 4, and both have to survive: the expected one must not
        // overwrite the scheduled one.
        QCOMPARE(stops[1].scheduledPlatform(), u"2"_s);
        QCOMPARE(stops[1].expectedPlatform(), u"4"_s);
        compareTime(stops[1].expectedArrivalTime(), utc(2026, 12, 27, 14, 46));
        QCOMPARE(stops[1].notes().size(), 2);
        QCOMPARE(stops[1].notes()[0], u"Bauarbeiten"_s);
    }

    void testDeutscheBahnZugportal()
    {
        const auto journey = fakeJourney(u"fake-deutschebahn-zugportal.json"_s, u"deutschebahn-zugportal"_s);
        QVERIFY(journey);
        QCOMPARE(journey->sections().size(), 1);
        const auto &section = journey->sections()[0];
        QCOMPARE(section.route().line().name(), u"S 2"_s);
        QCOMPARE(section.route().line().mode(), Line::RapidTransit);
        QCOMPARE(section.notes().size(), 2);
        QCOMPARE(section.notes()[0], u"Bauarbeiten"_s); // the caption stands in for an empty HTML caption
        QVERIFY(section.notes()[1].startsWith(u"Fahrradmitnahme"_s));

        QCOMPARE(section.from().name(), u"München-Pasing"_s);
        QCOMPARE(section.from().identifier(u"ibnr"_s), u"8004158"_s);
        QVERIFY(sameNumber(section.from().latitude(), 48.149852f));
        compareTime(section.expectedDepartureTime(), withOffset(2026, 12, 27, 15, 4, 1));
        QCOMPARE(section.to().name(), u"München Hbf (tief)"_s);
        QVERIFY(!section.to().hasCoordinate());
        compareTime(section.expectedArrivalTime(), withOffset(2026, 12, 27, 15, 13, 1));
        QCOMPARE(section.expectedArrivalPlatform(), u"2"_s);

        QCOMPARE(section.intermediateStops().size(), 1);
        const auto &cancelled = section.intermediateStops()[0];
        QCOMPARE(cancelled.stopPoint().name(), u"München-Laim"_s);
        QCOMPARE(cancelled.disruptionEffect(), Disruption::NoService);
        // only messages for passengers, the long text where the short one is empty
        QCOMPARE(cancelled.notes(), QStringList{u"Halt entfällt wegen einer Störung"_s});
    }

    void testIcomeraGoMediaJourney()
    {
        // no shipped portal reads journeys with this script: a configuration of the test's own
        RuntimeResource resource;
        // The file name without .json is the id that fakeJourney() is given below, so the two have
        // to stay the same. The adjacent literals join into one JSON object, and the resource must
        // be registered before the backend is created from it.
        resource.addData(u"/org.halvo.movari.onboard/test-gomedia.json"_s,
                         "{\"backend\": \"ScriptedRestOnboardBackend\", \"options\": {\"script\": \"icomera-gomedia.js\", "
                         "\"journeyEndpoint\": \"https://127.0.0.1/journey\", \"journeyFunction\": \"parseJourney\"}}");
        QVERIFY2(resource.registerResource(), qPrintable(resource.errorString()));

        // Answers and script are chosen apart from each other: the fake configuration is the one
        // of the flixbus position row, while the id picks the configuration added above.
        const auto journey = fakeJourney(u"fake-flixbus.json"_s, u"test-gomedia"_s);
        QVERIFY(journey);
        QCOMPARE(journey->sections().size(), 1);
        const auto &section = journey->sections()[0];
        QCOMPARE(section.from().name(), u"Berlin ZOB"_s);
        QCOMPARE(section.from().identifier(u"uic"_s), u"8089313"_s);
        QCOMPARE(section.from().timeZone().id(), "Europe/Berlin");
        QCOMPARE(section.scheduledDeparturePlatform(), u"12"_s);
        compareTime(section.expectedDepartureTime(), withOffset(2026, 12, 27, 8, 6, 1));
        QCOMPARE(section.to().name(), u"Amsterdam Sloterdijk"_s);
        // Berlin and Amsterdam share the same offset in December, so comparing instants can't tell
        // them apart; the ids do.
        QCOMPARE(section.to().timeZone().id(), "Europe/Amsterdam");
        compareTime(section.expectedArrivalTime(), withOffset(2026, 12, 27, 15, 38, 1));
        QCOMPARE(section.intermediateStops().size(), 1);
        QCOMPARE(section.intermediateStops()[0].stopPoint().name(), u"Hannover ZOB"_s);
        compareTime(section.intermediateStops()[0].scheduledArrivalTime(), withOffset(2026, 12, 27, 11, 10, 1));
    }

    void testLufthansaJourney()
    {
        const auto journey = fakeJourney(u"fake-lufthansa.json"_s, u"lufthansa"_s);
        QVERIFY(journey);
        QCOMPARE(journey->sections().size(), 1);
        const auto &section = journey->sections()[0];
        QCOMPARE(section.route().line().name(), u"LH 400"_s);
        QCOMPARE(section.route().line().mode(), Line::Air);
        QCOMPARE(section.from().name(), u"FRA"_s);
        QCOMPARE(section.from().identifier(u"iata"_s), u"FRA"_s);
        QCOMPARE(section.to().identifier(u"iata"_s), u"JFK"_s);
        QCOMPARE(section.distance(), 6482556);
        // local times of the airports, moved by the "HH:mm" durations: 13:05 - 2:35, 07:05 + 5:50
        QCOMPARE(section.expectedDepartureTime(), QDateTime(QDate(2026, 12, 27), QTime(10, 30), QTimeZone("Europe/Berlin")));
        // Equality of QDateTime compares instants, so 09:30 UTC would pass the line above. The id
        // makes sure the time is in the airport's own zone.
        QCOMPARE(section.expectedDepartureTime().timeZone().id(), "Europe/Berlin");
        QCOMPARE(section.expectedArrivalTime(), QDateTime(QDate(2026, 12, 27), QTime(12, 55), QTimeZone("America/New_York")));
        // The scheduled arrival is ten minutes before the expected one, 12:45 against 12:55, so
        // mixing up the two fields would show.
        QCOMPARE(section.scheduledArrivalTime(), QDateTime(QDate(2026, 12, 27), QTime(12, 45), QTimeZone("America/New_York")));
        QCOMPARE(section.scheduledArrivalTime().timeZone().id(), "America/New_York");
    }

    void testOebbJourneyAcrossMidnight()
    {
        const auto journey = fakeJourney(u"fake-oebb.json"_s, u"oebb"_s);
        QVERIFY(journey);
        QCOMPARE(journey->sections().size(), 1);
        const auto &section = journey->sections()[0];
        QCOMPARE(section.route().line().name(), u"NJ 246"_s);
        QCOMPARE(section.route().line().mode(), Line::LongDistanceTrain);

        // the status comes after midnight, the run began the evening before
        QCOMPARE(section.from().name(), u"Salzburg Hbf"_s);
        QCOMPARE(section.from().identifier(u"ibnr"_s), u"8100002"_s);
        // compareTime() demands a local time with no zone here, so the clock readings hold
        // whatever zone the device is in.
        compareTime(section.scheduledDepartureTime(), floating(2026, 12, 27, 22, 58));
        compareTime(section.expectedDepartureTime(), floating(2026, 12, 27, 23, 1));
        QCOMPARE(section.expectedDeparturePlatform(), u"4"_s);

        const auto &stops = section.intermediateStops();
        QCOMPARE(stops.size(), 2);
        compareTime(stops[0].scheduledArrivalTime(), floating(2026, 12, 27, 23, 51));
        compareTime(stops[0].scheduledDepartureTime(), floating(2026, 12, 27, 23, 55));
        // a delay across midnight: the expected departure is on the next day
        compareTime(stops[0].expectedDepartureTime(), floating(2026, 12, 28, 0, 2));
        // The clock falls from 23:55 to 00:48 between the two stops, so the scheduled date has to
        // move on to the 28th, and it stays there up to the terminus at 01:26.
        compareTime(stops[1].scheduledArrivalTime(), floating(2026, 12, 28, 0, 48));
        QCOMPARE(stops[1].expectedPlatform(), u"3"_s);

        QCOMPARE(section.to().name(), u"Wien Hbf"_s);
        compareTime(section.scheduledArrivalTime(), floating(2026, 12, 28, 1, 26));
        compareTime(section.expectedArrivalTime(), floating(2026, 12, 28, 1, 29));
    }

    void testPanasonicV1Flight()
    {
        const auto journey = fakeJourney(u"fake-panasonic-inflight-v1.json"_s, u"panasonic-inflight-v1"_s);
        QVERIFY(journey);
        QCOMPARE(journey->sections().size(), 1);
        const auto &section = journey->sections()[0];
        QCOMPARE(section.route().line().name(), u"UA 934"_s);
        QCOMPARE(section.route().line().mode(), Line::Air);
        QCOMPARE(section.from().name(), u"SFO"_s);
        QCOMPARE(section.from().identifier(u"icao"_s), u"KSFO"_s);
        QVERIFY(sameNumber(section.from().latitude(), 37.619f));
        QVERIFY(sameNumber(section.from().longitude(), -122.375f));
        QCOMPARE(section.to().identifier(u"iata"_s), u"LHR"_s);
        // Below 1 the tolerance is the fixed 0.0001, and the sign counts: the same longitude east
        // instead of west would fail.
        QVERIFY(sameNumber(section.to().longitude(), -0.454f));
        // (the larger of the two flown distances + the rest) in nautical miles
        QCOMPARE(section.distance(), (3105 + 1700) * 1852);
    }

    void testPanasonicV2Flight()
    {
        const auto journey = fakeJourney(u"fake-panasonic-inflight-v2.json"_s, u"panasonic-inflight-v2"_s);
        QVERIFY(journey);
        QCOMPARE(journey->sections().size(), 1);
        const auto &section = journey->sections()[0];
        QCOMPARE(section.route().line().name(), u"CX 255"_s);
        QCOMPARE(section.from().identifier(u"iata"_s), u"HKG"_s);
        QCOMPARE(section.to().identifier(u"icao"_s), u"EGLL"_s);
        // 3750 + 1550 = 5300 nautical miles at 1852 m each make 9815600, as the section's distance
        // is in metres.
        QCOMPARE(section.distance(), (3750 + 1550) * 1852);
        compareTime(section.expectedDepartureTime(), utc(2026, 12, 27, 14, 5));
        // 01:15 seen at 22:30 on the 27th is the next day's, in the destination's local time
        const auto arrival = section.expectedArrivalTime();
        // London's clock equals UTC in December, so an instant alone would also match a plain UTC
        // time. Zone, date and clock time are therefore checked one by one.
        QCOMPARE(arrival.timeZone().id(), "Europe/London");
        QCOMPARE(arrival.date(), QDate(2026, 12, 28));
        QCOMPARE(arrival.time(), QTime(1, 15));
    }

    void testPassengeraJourney()
    {
        const auto journey = fakeJourney(u"fake-ceskedrahy.json"_s, u"ceskedrahy"_s);
        QVERIFY(journey);
        QCOMPARE(journey->sections().size(), 1);
        const auto &section = journey->sections()[0];
        QCOMPARE(section.route().line().name(), u"EC 172"_s);
        QCOMPARE(section.from().name(), u"Praha hl.n."_s);
        QCOMPARE(section.from().locality(), u"Praha"_s);
        // 10:29 at +1 is 09:29 UTC; a time given with another offset passes too if it is the same
        // instant.
        compareTime(section.scheduledDepartureTime(), withOffset(2026, 12, 27, 10, 29, 1));
        QCOMPARE(section.to().name(), u"Brno hl.n."_s);
        compareTime(section.scheduledArrivalTime(), withOffset(2026, 12, 27, 13, 8, 1));
        QCOMPARE(section.intermediateStops().size(), 2);
        // This stop has no locality, and it has to stay empty rather than take over the one of
        // another stop.
        QVERIFY(section.intermediateStops()[1].stopPoint().locality().isEmpty());
    }

    void testSncfDetails()
    {
        const auto journey = fakeJourney(u"fake-sncf-tgv.json"_s, u"sncf-tgv"_s);
        QVERIFY(journey);
        QCOMPARE(journey->sections().size(), 1);
        const auto &section = journey->sections()[0];
        QCOMPARE(section.route().line().name(), u"TGV INOUI 6203"_s);
        QCOMPARE(section.from().identifier(u"sncf"_s), u"87686006"_s);
        compareTime(section.scheduledDepartureTime(), withOffset(2026, 12, 27, 9, 7, 1));
        QCOMPARE(section.intermediateStops().size(), 1);
        compareTime(section.intermediateStops()[0].expectedDepartureTime(), withOffset(2026, 12, 27, 11, 10, 1));
        // the terminus' one time is its arrival
        QCOMPARE(section.to().name(), u"Marseille Saint-Charles"_s);
        compareTime(section.scheduledArrivalTime(), withOffset(2026, 12, 27, 12, 46, 1));
        // The delay of nine minutes, from 12:46 to 12:55, has to reach the arrival as well.
        compareTime(section.expectedArrivalTime(), withOffset(2026, 12, 27, 12, 55, 1));
    }

    void testUnitedTwelveHourClock()
    {
        const auto journey = fakeJourney(u"fake-united.json"_s, u"united"_s);
        QVERIFY(journey);
        QCOMPARE(journey->sections().size(), 1);
        const auto &section = journey->sections()[0];
        QCOMPARE(section.route().line().name(), u"UA 58"_s);
        QCOMPARE(section.route().line().mode(), Line::Air);
        QCOMPARE(section.from().name(), u"Newark"_s);
        QCOMPARE(section.from().identifier(u"iata"_s), u"EWR"_s);
        QCOMPARE(section.to().identifier(u"iata"_s), u"SFO"_s);
        QCOMPARE(section.scheduledDeparturePlatform(), u"C71"_s);
        QCOMPARE(section.scheduledArrivalPlatform(), u"F12"_s);
        // 12 PM is noon, 12 AM midnight; the clock time doesn't depend on the device's zone
        compareTime(section.scheduledDepartureTime(), floating(2026, 12, 27, 12, 10));
        compareTime(section.expectedDepartureTime(), floating(2026, 12, 27, 12, 32));
        compareTime(section.scheduledArrivalTime(), floating(2026, 12, 27, 15, 35));
        // An arrival at 00:05 on the 27th would lie before the departure at 12:32, so the date has
        // to be the next day's.
        compareTime(section.expectedArrivalTime(), floating(2026, 12, 28, 0, 5));
    }
};

// The tests need no display, so a QCoreApplication is enough. The class with Q_OBJECT is declared
// in a source file, which is why the generated .moc has to be included after it.
QTEST_GUILESS_MAIN(OnboardScriptTest)

#include "onboardscripttest.moc"
