/*
 * Checks journeys built from small hand-made sections: derived values, comparison, merging, time
 * zone handling, line data and JSON. Free helpers build sections and journeys out of Berlin or
 * floating times, and tests hand these to Journey or JourneyUtil. Results are often turned into
 * text first, because two QDateTime values compare equal when they name the same instant, even if
 * their zones differ. Table-driven tests take their rows from the function of the same name ending
 * in _data, which Qt Test runs beforehand. Sections are values, so edits to a copy count only once
 * they are set back into a journey.
 */
#include "journey.h"
#include "journeyutil.h"
#include "journeyutil_p.h"
#include "testdata.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

using namespace Movari;

namespace {
// On a January date Berlin and Paris are at UTC+1 and London is at UTC. The expected values below
// rely on that: 09:10 UTC is 10:10 in Berlin, and a fixed offset of 3600 seconds matches Berlin. A
// summer date would break them.
const QDate Winter(2024, 1, 15);

QDateTime berlin(int h, int m)
{
    return QDateTime(Winter, QTime(h, m), QTimeZone("Europe/Berlin"));
}

// Makes a time with no zone of its own (Qt::LocalTime). Its wall clock is fixed, but the instant
// it stands for depends on the zone of the machine running the test, so it should be compared
// through describe() or after a zone has been given to it.
QDateTime floating(int h, int m)
{
    return QDateTime(Winter, QTime(h, m));
}

// Spells out wall clock and kind of time, so that a comparison also catches a wrong zone. 09:10
// UTC and 10:10 Europe/Berlin are equal as QDateTime, but give "09:10 UTC" and "10:10
// Europe/Berlin" here.
QString describe(const QDateTime &dt)
{
    // Handled first because an invalid time still has a time spec and would otherwise be labelled
    // as if it were a real one.
    if (!dt.isValid()) {
        return QStringLiteral("invalid");
    }
    const QString wallClock = dt.toString(QStringLiteral("HH:mm"));
    switch (dt.timeSpec()) {
    case Qt::LocalTime:
        return wallClock + QLatin1String(" floating");
    case Qt::UTC:
        return wallClock + QLatin1String(" UTC");
    case Qt::OffsetFromUTC:
        // The offset is printed in seconds, so UTC+2 reads "offset 7200".
        return wallClock + QLatin1String(" offset ") + QString::number(dt.offsetFromUtc());
    case Qt::TimeZone:
        return wallClock + QLatin1Char(' ') + QString::fromUtf8(dt.timeZone().id());
    }
    return {};
}

// Sets a coordinate but no time zone. propagateTimeZones() relies on this: a zone found for such a
// place has to come from its position.
Location place(const QString &name, float lat, float lon)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(name);
    loc.setCoordinate(lat, lon);
    return loc;
}

const Location Home = place(QStringLiteral("Home"), 52.50f, 13.38f);
const Location StationA = place(QStringLiteral("Station A"), 52.51f, 13.39f);
const Location StationB = place(QStringLiteral("Station B"), 52.55f, 13.50f);
const Location Office = place(QStringLiteral("Office"), 52.56f, 13.51f);

// Only scheduled times are set, so a test that needs a delay adds the expected time itself.
// Passing {} for a time makes the section untimed, and leaving out the places gives empty
// locations.
JourneySection section(JourneySection::Mode mode, const QDateTime &dep, const QDateTime &arr, const Location &from = {}, const Location &to = {})
{
    JourneySection s;
    s.setMode(mode);
    s.setScheduledDepartureTime(dep);
    s.setScheduledArrivalTime(arr);
    s.setFrom(from);
    s.setTo(to);
    return s;
}

// Stations and direction are the same for every train made here. Two trains therefore differ only
// by times and line name until a test changes the route as well.
JourneySection train(const QDateTime &dep, const QDateTime &arr, const QString &lineName = QStringLiteral("RE1"))
{
    auto s = section(JourneySection::PublicTransport, dep, arr, StationA, StationB);
    Line line;
    line.setName(lineName);
    line.setMode(Line::LocalTrain);
    Route r;
    r.setLine(line);
    r.setDirection(QStringLiteral("Frankfurt"));
    s.setRoute(r);
    return s;
}

// Takes the vector by rvalue reference, so a named vector has to be passed with std::move and
// should not be used afterwards. With a braced list the sections are copied into a temporary
// vector, and the caller's section variables stay usable.
Journey journey(std::vector<JourneySection> &&sections)
{
    Journey j;
    j.setSections(std::move(sections));
    return j;
}

// walk 10:00-10:05, train 10:05-10:30, walk 10:30-10:40, built with the given time maker
template <typename MakeTime>
Journey walkTrainWalk(MakeTime t)
{
    // Each leg departs at the minute the one before it arrives, so the whole journey spans 40
    // minutes without gaps. derived() counts on this for its 2400 seconds.
    return journey({
        section(JourneySection::Walking, t(10, 0), t(10, 5), Home, StationA),
        train(t(10, 5), t(10, 30)),
        section(JourneySection::Walking, t(10, 30), t(10, 40), StationB, Office),
    });
}

QString modes(const Journey &jny)
{
    QStringList l;
    for (const auto &s : jny.sections()) {
        // The key lookup works on the enum's meta-object data, so Mode has to stay registered with
        // Qt. A value without a key would add an empty entry to the joined text.
        l.push_back(QString::fromLatin1(QMetaEnum::fromType<JourneySection::Mode>().valueToKey(s.mode())));
    }
    return l.join(QLatin1Char(' '));
}
}

class JourneyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // With no sections there is nothing to derive from: times are invalid and numbers are zero,
    // not errors. The JSON still carries the "sections" key with an empty array.
    void emptyJourney()
    {
        const Journey j;
        QVERIFY(!j.scheduledDepartureTime().isValid());
        QVERIFY(!j.expectedArrivalTime().isValid());
        QVERIFY(!j.hasExpectedDepartureTime());
        QCOMPARE(j.departureDelay(), 0);
        QCOMPARE(j.arrivalDelay(), 0);
        QCOMPARE(j.duration(), 0);
        QCOMPARE(j.numberOfChanges(), 0);
        QCOMPARE(j.disruptionEffect(), Disruption::NormalService);
        QCOMPARE(QJsonDocument(Journey::toJson(j)).toJson(QJsonDocument::Compact), QByteArray("{\"sections\":[]}"));
        QVERIFY(!JourneyUtil::firstPublicTransportDeparture(j).isValid());
    }

    void derived()
    {
        auto j = walkTrainWalk(berlin);
        // The changes are made on the vector taken out of the journey, so j reflects them only
        // after setSections() below.
        auto sections = j.takeSections();
        sections.front().setExpectedDepartureTime(berlin(10, 2));
        sections.back().setExpectedArrivalTime(berlin(10, 39));
        sections[1].setDisruptionEffect(Disruption::NoService);
        j.setSections(std::move(sections));

        // Departure values come from the first section and arrival values from the last: 10:02
        // against 10:00 gives 2, and 10:39 against 10:40 gives -1, so being early is negative.
        QCOMPARE(j.scheduledDepartureTime(), berlin(10, 0));
        QCOMPARE(j.departureDelay(), 2);
        QCOMPARE(j.scheduledArrivalTime(), berlin(10, 40));
        QCOMPARE(j.arrivalDelay(), -1);
        QVERIFY(j.hasExpectedArrivalTime());
        // Duration follows the scheduled times: 10:00 to 10:40 is 2400 seconds. The expected
        // times, 10:02 to 10:39, would give 2220.
        QCOMPARE(j.duration(), 2400);
        // The effect was set on the middle section only, so the journey has to look at more than
        // its two ends.
        QCOMPARE(j.disruptionEffect(), Disruption::NoService);
        QCOMPARE(j.sections().size(), 3u);
    }

    void numberOfChanges_data()
    {
        QTest::addColumn<QList<int>>("sectionModes");
        QTest::addColumn<int>("changes");

        // The numbers are raw Mode values, 1 being public transport and 4 walking. Changes are the
        // rides minus one, but not below zero: 1, 2, 1, 16, 1 has three rides and so 2 changes,
        // while a lone walk has 0.
        QTest::newRow("walk train walk bus walk") << QList<int>{4, 1, 4, 1, 4} << 1;
        QTest::newRow("only walking") << QList<int>{4} << 0;
        QTest::newRow("one ride") << QList<int>{1} << 0;
        QTest::newRow("three rides, rented vehicle") << QList<int>{1, 2, 1, 16, 1} << 2;
    }
    void numberOfChanges()
    {
        QFETCH(QList<int>, sectionModes);
        QFETCH(int, changes);
        std::vector<JourneySection> sections;
        for (const auto mode : sectionModes) {
            // Sections get no times, so the count has to come from the modes alone.
            sections.push_back(section(JourneySection::Mode(mode), {}, {}));
        }
        QCOMPARE(journey(std::move(sections)).numberOfChanges(), changes);
    }

    void isSame_data()
    {
        QTest::addColumn<Journey>("lhs");
        QTest::addColumn<Journey>("rhs");
        QTest::addColumn<bool>("same");

        const auto base = walkTrainWalk(berlin);
        // Only some sections count when journeys are compared. The walks in the next row differ in
        // start, time and number, yet both sides keep the same 10:05 train and are the same; an
        // unmatched S3 ride makes them different.
        QTest::newRow("identical") << base << base << true;
        QTest::newRow("walks differ") << base
                                      << journey({section(JourneySection::Walking, berlin(9, 50), berlin(10, 5), Office, StationA),
                                                  train(berlin(10, 5), berlin(10, 30))})
                                      << true;
        QTest::newRow("extra ride") << base
                                    << journey({train(berlin(10, 5), berlin(10, 30)), train(berlin(10, 35), berlin(10, 50), QStringLiteral("S3"))})
                                    << false;
        QTest::newRow("other train") << base << journey({train(berlin(10, 15), berlin(10, 40))}) << false;
        // Once walking, transfer and waiting are left out, neither side has anything to compare,
        // and two such journeys are the same even with times hours apart.
        QTest::newRow("no counting sections")
            << journey({section(JourneySection::Walking, berlin(9, 0), berlin(9, 30))})
            << journey({section(JourneySection::Transfer, berlin(11, 0), berlin(11, 5)), section(JourneySection::Waiting, berlin(11, 5), berlin(11, 9))})
            << true;
        // The bike leg arrives at the same station at the same time as the walk it replaces, but
        // it counts. That gives two counting sections against one in base.
        auto bike = section(JourneySection::IndividualTransport, berlin(9, 40), berlin(10, 5), Home, StationA);
        bike.setIndividualTransport(IndividualTransport(IndividualTransport::Bike));
        auto withBike = base.sections();
        withBike.front() = bike;
        QTest::newRow("own bike counts") << base << journey(std::move(withBike)) << false;
    }
    void isSame()
    {
        QFETCH(Journey, lhs);
        QFETCH(Journey, rhs);
        QFETCH(bool, same);
        QCOMPARE(Journey::isSame(lhs, rhs), same);
        // The result must not depend on argument order, so each row is checked both ways.
        QCOMPARE(Journey::isSame(rhs, lhs), same);
    }

    void merge_data()
    {
        QTest::addColumn<Journey>("lhs");
        QTest::addColumn<Journey>("rhs");
        QTest::addColumn<QString>("modes");
        QTest::addColumn<QString>("departures");

        const auto zoned = walkTrainWalk(berlin);
        // Three departures are expected, not six: sections found in both journeys are combined
        // into one.
        QTest::newRow("equal journeys") << zoned << zoned << QStringLiteral("Walking PublicTransport Walking")
                                        << QStringLiteral("10:00 Europe/Berlin,10:05 Europe/Berlin,10:30 Europe/Berlin");
        // floating times are read in the other report's zone, whatever TZ says
        QTest::newRow("floating and zoned") << walkTrainWalk(floating) << zoned << QStringLiteral("Walking PublicTransport Walking")
                                            << QStringLiteral("10:00 Europe/Berlin,10:05 Europe/Berlin,10:30 Europe/Berlin");

        // equal departure: public transport (1) before walking (4)
        QTest::newRow("order by mode")
            << journey({section(JourneySection::Walking, berlin(10, 5), berlin(10, 10), StationA, Office)})
            << journey({train(berlin(10, 5), berlin(10, 30))}) << QStringLiteral("PublicTransport Walking")
            << QStringLiteral("10:05 Europe/Berlin,10:05 Europe/Berlin");

        // sections without a departure time keep their place in their own journey
        auto untimedEnd = zoned.sections();
        // The walk without times must still pair up with its timed counterpart and take over 10:30
        // from it. If the pairing failed, a fourth section would show up with an "invalid"
        // departure.
        untimedEnd.back().setScheduledDepartureTime({});
        untimedEnd.back().setScheduledArrivalTime({});
        QTest::newRow("untimed last walk") << journey(std::move(untimedEnd)) << zoned << QStringLiteral("Walking PublicTransport Walking")
                                           << QStringLiteral("10:00 Europe/Berlin,10:05 Europe/Berlin,10:30 Europe/Berlin");
        // The same at the front, where no earlier section can show where the untimed walk belongs.
        auto untimedStart = zoned.sections();
        untimedStart.front().setScheduledDepartureTime({});
        untimedStart.front().setScheduledArrivalTime({});
        QTest::newRow("untimed first walk") << journey(std::move(untimedStart)) << zoned << QStringLiteral("Walking PublicTransport Walking")
                                            << QStringLiteral("10:00 Europe/Berlin,10:05 Europe/Berlin,10:30 Europe/Berlin");

        // adjacent legs of the same non-public-transport mode fuse, rides of other lines don't
        auto otherTrain = train(berlin(10, 5), berlin(10, 30), QStringLiteral("ICE 3"));
        // route() is changed on a copy and set back. The two trains then share stations and times
        // but differ in line and direction, so both rides have to survive the merge.
        auto otherRoute = otherTrain.route();
        otherRoute.setDirection(QStringLiteral("Hamburg"));
        otherTrain.setRoute(otherRoute);
        QTest::newRow("different trains")
            << journey({train(berlin(10, 5), berlin(10, 30))}) << journey({otherTrain})
            << QStringLiteral("PublicTransport PublicTransport") << QStringLiteral("10:05 Europe/Berlin,10:05 Europe/Berlin");
    }
    void merge()
    {
        QFETCH(Journey, lhs);
        QFETCH(Journey, rhs);
        QFETCH(QString, modes);
        QFETCH(QString, departures);

        const auto merged = Journey::merge(lhs, rhs);
        // QFETCH has declared a local variable called modes, which hides the helper function; the
        // leading :: reaches it.
        QCOMPARE(::modes(merged), modes);
        QStringList deps;
        for (const auto &s : merged.sections()) {
            deps.push_back(describe(s.scheduledDepartureTime()));
        }
        QCOMPARE(deps.join(QLatin1Char(',')), departures);
    }

    // Only rhs has an expected departure and a platform, so finding both in the result shows that
    // data is filled in from the second journey. The delay is 10:08 minus 10:05, hence 3. The
    // input lhs must stay as it was.
    void mergeCombinesData()
    {
        auto lhs = walkTrainWalk(berlin);
        auto rhs = walkTrainWalk(berlin);
        auto sections = rhs.takeSections();
        sections[1].setExpectedDepartureTime(berlin(10, 8));
        sections[1].setScheduledDeparturePlatform(QStringLiteral("4"));
        rhs.setSections(std::move(sections));

        const auto merged = Journey::merge(lhs, rhs);
        QCOMPARE(merged.sections().size(), 3u);
        QCOMPARE(merged.sections()[1].departureDelay(), 3);
        QCOMPARE(merged.sections()[1].scheduledDeparturePlatform(), QStringLiteral("4"));
        QVERIFY(!lhs.sections()[1].hasExpectedDepartureTime());
    }

    // A mix that the pairwise comparison cannot order consistently (untimed sections,
    // floating, zoned, UTC and offset times) must sort without undefined behaviour and
    // come out in time order.
    void mergeMixedTimes()
    {
        std::vector<JourneySection> lhsSections;
        std::vector<JourneySection> rhsSections;
        for (int i = 0; i < 40; ++i) {
            // Mode repeats every 3 steps, kind of time every 5 and target journey every 2, so the
            // three vary independently of each other.
            const auto mode = (i % 3 == 0) ? JourneySection::PublicTransport : (i % 3 == 1) ? JourneySection::Walking : JourneySection::Waiting;
            QDateTime dep;
            switch (i % 5) {
            case 0:
                // The minutes wrap around, so the inputs are not sorted to begin with: i = 18
                // gives 12:30 and i = 20 gives 12:20, both in rhsSections.
                dep = berlin(6 + i / 3, (i * 7) % 60);
                break;
            case 1:
                dep = floating(6 + i / 3, (i * 11) % 60);
                break;
            case 2:
                // Starts an hour lower than the other cases because 05:00 UTC is 06:00 in Berlin.
                // This way all kinds of time fall into the same part of the day and really
                // interleave.
                dep = QDateTime(Winter, QTime(5 + i / 3, (i * 13) % 60), Qt::UTC);
                break;
            case 3:
                dep = QDateTime(Winter, QTime(6 + i / 3, (i * 5) % 60), Qt::OffsetFromUTC, 3600);
                break;
            default:
                break; // untimed
            }
            auto s = section(mode, dep, dep.isValid() ? dep.addSecs(300) : QDateTime());
            (i % 2 ? lhsSections : rhsSections).push_back(std::move(s));
        }
        const auto merged = Journey::merge(journey(std::move(lhsSections)), journey(std::move(rhsSections)));
        QVERIFY(!merged.sections().empty());
        // Merging may fuse sections, so only the bounds are checked: no more than the 40 put in,
        // and not empty.
        QVERIFY(merged.sections().size() <= 40u);

        // timed sections, read in the first zone found, are in order
        const auto reference = berlin(0, 0);
        QDateTime previous;
        for (const auto &s : merged.sections()) {
            auto dep = s.scheduledDepartureTime();
            if (!dep.isValid()) {
                continue;
            }
            if (dep.timeSpec() == Qt::LocalTime) {
                // Changes the zone but keeps the wall clock, so a floating 09:01 becomes 09:01 in
                // Berlin. Without this the comparison would depend on the zone of the machine.
                dep.setTimeZone(reference.timeZone());
            }
            if (previous.isValid()) {
                // Compares instants, so UTC, offset and zoned times can be mixed here. Equal
                // departures are allowed.
                QVERIFY2(previous <= dep, qPrintable(previous.toString(Qt::ISODate) + QLatin1String(" > ") + dep.toString(Qt::ISODate)));
            }
            previous = dep;
        }
    }

    void firstPublicTransportDeparture_data()
    {
        QTest::addColumn<Journey>("journey");
        QTest::addColumn<QDateTime>("departure");

        QTest::newRow("walk then train") << journey({section(JourneySection::Walking, berlin(10, 0), berlin(10, 10)), train(berlin(10, 10), berlin(10, 40))})
                                         << berlin(10, 10);
        // Without any public transport the departure of the journey itself is the answer, here
        // 10:00.
        QTest::newRow("only walking") << journey({section(JourneySection::Walking, berlin(10, 0), berlin(10, 30))}) << berlin(10, 0);
        QTest::newRow("no sections") << Journey() << QDateTime();
    }
    void firstPublicTransportDeparture()
    {
        QFETCH(Journey, journey);
        QFETCH(QDateTime, departure);
        // Compared as text, so the zone has to match too and two invalid times are equal as
        // "invalid".
        QCOMPARE(describe(JourneyUtil::firstPublicTransportDeparture(journey)), describe(departure));
    }

    void firstPublicTransportDepartureOrder()
    {
        const auto zoned = journey({train(berlin(10, 10), berlin(10, 40))});
        // 09:10 UTC is the same instant as 10:10 in Berlin, so the two are equal and neither is
        // less than the other. Sorting needs this agreement between the two functions.
        const auto sameInUtc = journey({train(QDateTime(Winter, QTime(9, 10), Qt::UTC), berlin(10, 40))});
        // This journey starts first, with a walk at 10:00, but its train leaves at 10:20, after
        // the 10:10 one. It sorts as later because the train decides, not the walk.
        const auto later = journey({section(JourneySection::Walking, berlin(10, 0), berlin(10, 5)), train(berlin(10, 20), berlin(10, 40))});
        QVERIFY(JourneyUtil::firstPublicTransportDepartureEqual(zoned, sameInUtc));
        QVERIFY(!JourneyUtil::firstPublicTransportDepartureLessThan(zoned, sameInUtc));
        QVERIFY(!JourneyUtil::firstPublicTransportDepartureLessThan(sameInUtc, zoned));
        QVERIFY(JourneyUtil::firstPublicTransportDepartureLessThan(zoned, later));
        QVERIFY(!JourneyUtil::firstPublicTransportDepartureEqual(zoned, later));
    }

    void propagateTimeZones()
    {
        const auto paris = place(QStringLiteral("Paris Nord"), 48.8809f, 2.3553f);
        const auto london = place(QStringLiteral("London St Pancras"), 51.5308f, -0.1238f);
        // Has only a name, so there is nothing to take a zone from. storedZone below is the
        // opposite case: no coordinate, but a zone set directly.
        Location unknown;
        unknown.setName(QStringLiteral("Somewhere"));
        Location storedZone;
        storedZone.setName(QStringLiteral("Lille"));
        storedZone.setTimeZone(QTimeZone("Europe/Paris"));

        auto eurostar = section(JourneySection::PublicTransport, floating(10, 0), floating(11, 30), paris, london);
        // Floating times keep their wall clock when they get a zone, whereas UTC is converted:
        // 09:05 UTC has to come out as 10:05 in Paris.
        eurostar.setExpectedDepartureTime(QDateTime(Winter, QTime(9, 5), Qt::UTC));
        eurostar.setExpectedArrivalTime(QDateTime(Winter, QTime(11, 35), QTimeZone("America/New_York")));
        Stopover lille;
        lille.setStopPoint(storedZone);
        lille.setScheduledArrivalTime(floating(10, 30));
        Stopover nowhere;
        nowhere.setStopPoint(unknown);
        nowhere.setScheduledArrivalTime(floating(10, 50));
        // Stops are judged by their own location, not by the ends of the ride: the first becomes
        // Paris time and the second stays floating.
        eurostar.setIntermediateStops({lille, nowhere});
        auto walk = section(JourneySection::Walking, floating(11, 40), floating(11, 50), unknown, london);

        auto j = journey({eurostar, walk});
        // Taken before the call to check at the end that changing j leaves an earlier copy with
        // its floating times.
        const auto copy = j;
        JourneyUtil::propagateTimeZones(j);

        const auto &s = j.sections();
        QCOMPARE(describe(s[0].scheduledDepartureTime()), QStringLiteral("10:00 Europe/Paris"));
        QCOMPARE(describe(s[0].expectedDepartureTime()), QStringLiteral("10:05 Europe/Paris"));
        QCOMPARE(describe(s[0].scheduledArrivalTime()), QStringLiteral("11:30 Europe/London"));
        // a real zone is never overruled
        QCOMPARE(describe(s[0].expectedArrivalTime()), QStringLiteral("11:35 America/New_York"));
        QCOMPARE(describe(s[0].intermediateStops()[0].scheduledArrivalTime()), QStringLiteral("10:30 Europe/Paris"));
        QCOMPARE(describe(s[0].intermediateStops()[1].scheduledArrivalTime()), QStringLiteral("10:50 floating"));
        // a start without coordinate or zone keeps its times
        QCOMPARE(describe(s[1].scheduledDepartureTime()), QStringLiteral("11:40 floating"));
        QCOMPARE(describe(s[1].scheduledArrivalTime()), QStringLiteral("11:50 Europe/London"));

        QCOMPARE(describe(copy.sections()[0].scheduledDepartureTime()), QStringLiteral("10:00 floating"));
    }

    void applyTimeZone()
    {
        auto ride = train(floating(10, 0), QDateTime(Winter, QTime(9, 30), Qt::UTC));
        // In January an offset of 3600 is what Berlin uses, so this time may become a Berlin time.
        // The 7200 on the next line does not fit Berlin at that instant and has to stay a plain
        // offset.
        ride.setExpectedDepartureTime(QDateTime(Winter, QTime(10, 2), Qt::OffsetFromUTC, 3600));
        ride.setExpectedArrivalTime(QDateTime(Winter, QTime(10, 32), Qt::OffsetFromUTC, 7200));
        Stopover stop;
        stop.setScheduledArrivalTime(floating(10, 15));
        stop.setScheduledDepartureTime(QDateTime(Winter, QTime(10, 16), QTimeZone("Europe/London")));
        ride.setIntermediateStops({stop});
        auto j = journey({ride});

        auto unchanged = j;
        // An invalid zone must leave everything as it is, floating times included.
        JourneyUtil::applyTimeZone(unchanged, QTimeZone());
        QCOMPARE(describe(unchanged.sections()[0].scheduledDepartureTime()), QStringLiteral("10:00 floating"));

        JourneyUtil::applyTimeZone(j, QTimeZone("Europe/Berlin"));
        const auto &s = j.sections()[0];
        QCOMPARE(describe(s.scheduledDepartureTime()), QStringLiteral("10:00 Europe/Berlin"));
        // Converted from 09:30 UTC, so the instant is kept, unlike the floating departure above,
        // which keeps its wall clock.
        QCOMPARE(describe(s.scheduledArrivalTime()), QStringLiteral("10:30 Europe/Berlin"));
        QCOMPARE(describe(s.expectedDepartureTime()), QStringLiteral("10:02 Europe/Berlin"));
        QCOMPARE(describe(s.expectedArrivalTime()), QStringLiteral("10:32 offset 7200"));
        QCOMPARE(describe(s.intermediateStops()[0].scheduledArrivalTime()), QStringLiteral("10:15 Europe/Berlin"));
        QCOMPARE(describe(s.intermediateStops()[0].scheduledDepartureTime()), QStringLiteral("10:16 Europe/London"));
    }

    void applyMetaData()
    {
        auto tram = section(JourneySection::PublicTransport, berlin(10, 0), berlin(10, 10), place(QStringLiteral("Alexanderplatz"), 52.52f, 13.41f));
        Line m4;
        m4.setName(QStringLiteral("M4"));
        m4.setMode(Line::Tramway);
        Route r;
        r.setLine(m4);
        tram.setRoute(r);
        const auto original = journey({tram});

        // No colour is set on the line here, so the one found afterwards comes from
        // applyMetaData(). The original must not gain it through data shared with the copy.
        auto copy = original;
        copy.applyMetaData(false);
        QVERIFY(copy.sections()[0].route().line().hasColor());
        QVERIFY(!original.sections()[0].route().line().hasColor());
    }

    void jsonRoundTrip()
    {
        const auto array = Test::readJsonArray(QStringLiteral("journey/journeys.json"));
        QCOMPARE(array.size(), 2);
        const auto journeys = Journey::fromJson(array);
        QCOMPARE(journeys.size(), 2u);
        QCOMPARE(modes(journeys[0]), QStringLiteral("Walking PublicTransport Walking"));
        // One ride between two walks means no change.
        QCOMPARE(journeys[0].numberOfChanges(), 0);
        QCOMPARE(describe(journeys[0].scheduledDepartureTime()), QStringLiteral("09:50 Europe/Berlin"));
        QCOMPARE(journeys[0].sections()[0].distance(), 400);
        // the sections took their line-table entries on reading
        QVERIFY(journeys[0].sections()[1].route().line().hasColor());
        QVERIFY(journeys[1].sections().empty());

        const auto written = Journey::toJson(journeys);
        // Compares two generations of output, not output with input, because reading adds line
        // data that the input need not contain. Writing, reading and writing again has to give the
        // same JSON.
        QCOMPARE(Journey::toJson(Journey::fromJson(written)), written);
        QCOMPARE(written.at(1).toObject(), QJsonObject({{QStringLiteral("sections"), QJsonArray()}}));
        // a sparse walk keeps its mode and distance
        QCOMPARE(written.at(0).toObject().value(QLatin1String("sections")).toArray().at(2).toObject().value(QLatin1String("mode")).toString(),
                 QStringLiteral("Walking"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(JourneyTest)

#include "journeytest.moc"
