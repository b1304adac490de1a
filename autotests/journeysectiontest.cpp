/*
 * Pins down how a journey section derives times, platforms, distance and emissions, when two
 * sections count as the same, how they merge, and what their JSON form looks like. The free
 * helpers build the fixtures: ride() is the baseline that most comparison and merge cases copy and
 * then alter, so changing its times, stops or route shifts many expected results. Tests with a
 * _data partner run once per row of the table that partner fills. Several tests alter a copy and
 * then look at the source again, because work on one section must not show through in another.
 */
#include "journeysection.h"
#include "testdata.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

using namespace Movari;

namespace {
// A fixed January date keeps Berlin at UTC+1 throughout, so no clock change can disturb the
// differences in minutes and seconds.
const QDate Winter(2024, 1, 15);

// Carries an explicit time zone, so the expected values do not depend on the zone of the machine
// that runs the tests.
QDateTime berlin(int h, int m, int s = 0)
{
    return QDateTime(Winter, QTime(h, m, s), QTimeZone("Europe/Berlin"));
}

// Takes latitude first, while the points given to pathSection() have the longitude first.
Location stop(const QString &name, float lat, float lon)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(name);
    loc.setCoordinate(lat, lon);
    return loc;
}

// The default mode is the one ride() uses. Cases that depend on the kind of line pass their own.
Route route(const QString &lineName, const QString &direction, Line::Mode mode = Line::RapidTransit)
{
    Line line;
    line.setName(lineName);
    line.setMode(mode);
    Route r;
    r.setLine(line);
    r.setDirection(direction);
    return r;
}

// About 100 m north of (lat, lon): within 200 m, but too far for the same stop.
constexpr float Near = 0.0009f;
// About 250 m.
constexpr float Far = 0.00225f;

// Leaves distance, path, platforms, expected times and intermediate stops unset. Tests rely on
// these gaps: whatever appears there later was set by the test or produced by the call under test.
JourneySection ride()
{
    JourneySection s;
    s.setMode(JourneySection::PublicTransport);
    s.setScheduledDepartureTime(berlin(10, 0));
    s.setScheduledArrivalTime(berlin(10, 30));
    s.setFrom(stop(QStringLiteral("Nordbahnhof"), 52.53f, 13.39f));
    s.setTo(stop(QStringLiteral("Ostkreuz"), 52.50f, 13.47f));
    s.setRoute(route(QStringLiteral("S1"), QStringLiteral("Airport")));
    return s;
}

// Sets nothing but the mode, so that the JSON tests can see what a nearly empty section writes.
JourneySection withMode(JourneySection::Mode mode)
{
    JourneySection s;
    s.setMode(mode);
    return s;
}

// Points are x = longitude, y = latitude. Swapping them would change the computed lengths, since a
// degree of longitude is shorter than one of latitude at this distance from the equator.
PathSection pathSection(std::initializer_list<QPointF> points)
{
    PathSection section;
    section.setPath(QPolygonF(points));
    return section;
}

Path path(std::vector<PathSection> &&sections)
{
    Path p;
    p.setSections(std::move(sections));
    return p;
}

// Stays one minute at the stop and sets no route. The merge and metadata tests need the missing
// route, as they check that a direction turns up on the stops afterwards. The stops share one
// coordinate and differ by name and time.
Stopover intermediate(const QString &name, const QDateTime &arrival)
{
    Stopover s;
    s.setStopPoint(stop(name, 52.51f, 13.43f));
    s.setScheduledArrivalTime(arrival);
    s.setScheduledDepartureTime(arrival.addSecs(60));
    return s;
}

// QJsonObject keeps its keys sorted, so the compact text can be compared byte for byte, whatever
// order the keys were inserted in.
QByteArray compactJson(const QJsonObject &obj)
{
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}
}

// Qt Test calls the private slots one by one. There are no fields and no init step, so each test
// builds its own data and none depends on another having run.
class JourneySectionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void derivedTimes()
    {
        auto s = ride();
        QCOMPARE(s.duration(), 1800);
        QCOMPARE(s.departureDelay(), 0);
        QVERIFY(!s.hasExpectedDepartureTime());
        // Delays are whole minutes cut towards zero: 2 min 59 s late gives 2, and 90 s early gives
        // -1, not -2.
        s.setExpectedDepartureTime(berlin(10, 2, 59));
        s.setExpectedArrivalTime(berlin(10, 28, 30));
        QCOMPARE(s.departureDelay(), 2);
        QCOMPARE(s.arrivalDelay(), -1);
        QVERIFY(s.hasExpectedArrivalTime());
        // Without valid times the duration is 0, so callers get no negative or arbitrary number.
        QCOMPARE(JourneySection().duration(), 0);

        // The word before the number is gone when the platform is read back. The change check
        // therefore compares "3" with "4". The arrival side has no platform at all, which does not
        // count as a change.
        s.setScheduledDeparturePlatform(QStringLiteral("Gleis 3"));
        s.setExpectedDeparturePlatform(QStringLiteral("4"));
        QCOMPARE(s.scheduledDeparturePlatform(), QStringLiteral("3"));
        QVERIFY(s.departurePlatformChanged());
        QVERIFY(!s.arrivalPlatformChanged());
    }

    // The rows fit a score that needs 4 points. A nearby instead of an identical end, a departure
    // 60 s off, or another line in the same direction costs one point each. One such loss passes
    // and two fail, while an equal platform on both sides wins one back. Other differences, such
    // as a far end or a late arrival, reject the pair even when everything else agrees.
    void isSame_data()
    {
        QTest::addColumn<JourneySection>("lhs");
        QTest::addColumn<JourneySection>("rhs");
        QTest::addColumn<bool>("same");

        const auto base = ride();
        // Renames the place as well as shifting it, so that an equal name cannot make the two ends
        // match.
        const auto moved = [](Location loc, float dLat) {
            loc.setName(QStringLiteral("Wasserturm"));
            loc.setCoordinate(loc.latitude() + dLat, loc.longitude());
            return loc;
        };

        QTest::newRow("identical") << base << base << true;

        // Each end alone is within the limit, but the two losses together leave 3 points.
        auto bothNear = base;
        bothNear.setFrom(moved(base.from(), Near));
        bothNear.setTo(moved(base.to(), Near));
        QTest::newRow("both ends nearby: 3 points") << base << bothNear << false;

        // Also the starting point for later rows: with one point already lost, a single further
        // loss tips the result.
        auto oneNear = base;
        oneNear.setTo(moved(base.to(), Near));
        QTest::newRow("one end nearby: 4 points") << base << oneNear << true;

        auto oneFar = base;
        oneFar.setTo(moved(base.to(), Far));
        QTest::newRow("one end 250 m away") << base << oneFar << false;

        // 200 m is the limit for ends that are not the same stop
        const auto atDistance = [](Location loc, float metres) {
            // Bisects for the latitude offset that gives the wanted distance, starting from 0 to
            // 0.01 degrees, or about 1100 m. lo stays below the target and hi at or above it, so
            // hi is the one used in the end. A float near 52.5 moves in steps of roughly 0.4 m,
            // which 60 halvings more than exhaust. The surplus rounds change nothing of note.
            float lo = 0.0f;
            float hi = 0.01f;
            for (int i = 0; i < 60; ++i) {
                const float mid = (lo + hi) / 2.0f;
                (Location::distance(loc.latitude(), loc.longitude(), loc.latitude() + mid, loc.longitude()) < metres ? lo : hi) = mid;
            }
            loc.setName(QStringLiteral("Wasserturm"));
            loc.setCoordinate(loc.latitude() + hi, loc.longitude());
            return loc;
        };
        auto within = base;
        within.setTo(atDistance(base.to(), 199.0f));
        // Checks the fixture itself: if the search landed on the wrong side of 200 m, the row
        // would test something else. A failure here returns at once, so the later rows are not
        // added.
        QVERIFY(Location::distance(base.to(), within.to()) < 200.0f);
        QTest::newRow("one end 199 m away") << base << within << true;
        auto beyond = base;
        beyond.setTo(atDistance(base.to(), 201.0f));
        QVERIFY(Location::distance(base.to(), beyond.to()) >= 200.0f);
        QTest::newRow("one end 201 m away") << base << beyond << false;

        // With no coordinate on one side there is no distance to go by, and the differing name
        // leaves nothing that links the two places.
        auto noCoordinate = base;
        Location unknown;
        unknown.setName(QStringLiteral("Elsewhere"));
        noCoordinate.setFrom(unknown);
        QTest::newRow("end without coordinate, other name") << base << noCoordinate << false;

        // Everything else is identical, so the gap of 300 s between the arrivals is enough to
        // reject the pair.
        auto late = base;
        late.setScheduledArrivalTime(base.scheduledArrivalTime().addSecs(300));
        QTest::newRow("arrivals 5 min apart") << base << late << false;

        // 59 s still counts as the same departure, so only the nearby end costs a point and 4
        // remain.
        auto dep59 = oneNear;
        dep59.setScheduledDepartureTime(base.scheduledDepartureTime().addSecs(59));
        QTest::newRow("departures 59 s apart, one end nearby") << base << dep59 << true;
        // One second more loses the departure point too, which leaves 3.
        auto dep60 = oneNear;
        dep60.setScheduledDepartureTime(base.scheduledDepartureTime().addSecs(60));
        QTest::newRow("departures 60 s apart, one end nearby") << base << dep60 << false;
        // The same 60 s pass when both ends match exactly, since this is then the only loss.
        auto dep60Exact = base;
        dep60Exact.setScheduledDepartureTime(base.scheduledDepartureTime().addSecs(60));
        QTest::newRow("departures 60 s apart, rest the same") << base << dep60Exact << true;
        // Beyond 60 s no other agreement helps: this pair differs in nothing else and is still
        // rejected.
        auto dep61 = base;
        dep61.setScheduledDepartureTime(base.scheduledDepartureTime().addSecs(61));
        QTest::newRow("departures 61 s apart") << base << dep61 << false;
        // This departure has no zone of its own and would be local time on the test machine. It
        // has to be read as 10:00 in Berlin to match, whatever the machine's zone is.
        auto floatingDep = base;
        floatingDep.setScheduledDepartureTime(QDateTime(Winter, QTime(10, 0)));
        QTest::newRow("floating departure read in the other zone") << base << floatingDep << true;

        // Two known but different platforms rule out a match. An empty one says nothing, so it is
        // no obstacle.
        auto platform3 = base;
        platform3.setScheduledDeparturePlatform(QStringLiteral("3"));
        auto platform4 = base;
        platform4.setScheduledDeparturePlatform(QStringLiteral("4"));
        QTest::newRow("departure platforms differ") << platform3 << platform4 << false;
        QTest::newRow("one departure platform empty") << platform3 << base << true;
        // Both ends nearby give 3 points, and the equal platform lifts them to the 4 that are
        // needed.
        auto bothNear3 = bothNear;
        bothNear3.setScheduledDeparturePlatform(QStringLiteral("3"));
        QTest::newRow("same platform makes up for nearby ends") << platform3 << bothNear3 << true;

        auto otherLine = base;
        otherLine.setRoute(route(QStringLiteral("S2"), QStringLiteral("Airport")));
        QTest::newRow("other line, same direction: 4 points") << base << otherLine << true;
        // The other line and the nearby end cost one point each, so 3 remain, although either
        // difference alone would pass.
        auto otherLineNear = oneNear;
        otherLineNear.setRoute(route(QStringLiteral("S2"), QStringLiteral("Airport")));
        QTest::newRow("other line, same direction, one end nearby: 3 points") << base << otherLineNear << false;
        auto otherDirection = base;
        otherDirection.setRoute(route(QStringLiteral("S2"), QStringLiteral("Harbour")));
        QTest::newRow("other line and direction") << base << otherDirection << false;

        // Places, times and route agree, so only the mode can separate these two.
        auto walk = base;
        walk.setMode(JourneySection::Walking);
        auto transfer = base;
        transfer.setMode(JourneySection::Transfer);
        QTest::newRow("walking and transfer") << walk << transfer << false;

        // The mode is the same for both, so the kind of vehicle decides. The bike and bike row
        // shows that the rest of the fixture does match.
        auto bike = base;
        bike.setMode(JourneySection::IndividualTransport);
        bike.setIndividualTransport(IndividualTransport(IndividualTransport::Bike));
        auto car = bike;
        car.setIndividualTransport(IndividualTransport(IndividualTransport::Car));
        QTest::newRow("bike and car") << bike << car << false;
        QTest::newRow("bike and bike") << bike << bike << true;
    }
    void isSame()
    {
        QFETCH(JourneySection, lhs);
        QFETCH(JourneySection, rhs);
        QFETCH(bool, same);
        QCOMPARE(JourneySection::isSame(lhs, rhs), same);
        // Swapped arguments must give the same answer, so each row also covers the case where the
        // unusual section is on the left.
        QCOMPARE(JourneySection::isSame(rhs, lhs), same);
    }

    void co2Emission_data()
    {
        QTest::addColumn<JourneySection::Mode>("mode");
        QTest::addColumn<Line::Mode>("lineMode");
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("co2");

        // A stored value of -1 means that none is set. The estimate is then distance times a rate
        // per kilometre: 10 km at 68 gives 680.
        QTest::newRow("bus 10 km") << JourneySection::PublicTransport << Line::Bus << 10000 << -1 << 680;
        // Zero is a valid stored value and must beat the estimate of 680. Testing for "greater
        // than 0" instead of "not negative" would break this row.
        QTest::newRow("stored 0 wins") << JourneySection::PublicTransport << Line::Bus << 10000 << 0 << 0;
        // The rate is 285 per kilometre. Multiplying in metres first gives 9000000 * 285 =
        // 2565000000, which is more than a 32-bit int can hold, although the result itself fits
        // easily.
        QTest::newRow("air 9000 km without overflow") << JourneySection::PublicTransport << Line::Air << 9000000 << -1 << 2565000;
        // The only whole rate that fits is 11 per kilometre: 1.099 * 11 = 12.089, reported as 12.
        QTest::newRow("tram, truncated") << JourneySection::PublicTransport << Line::Tramway << 1099 << -1 << 12;
        QTest::newRow("taxi") << JourneySection::PublicTransport << Line::Taxi << 1000 << -1 << 158;
        // -1 tells callers that no figure is known, as opposed to 0 for no emission.
        QTest::newRow("funicular has no figure") << JourneySection::PublicTransport << Line::Funicular << 1000 << -1 << -1;
        QTest::newRow("unknown line mode") << JourneySection::PublicTransport << Line::Unknown << 1000 << -1 << -1;
        QTest::newRow("walking") << JourneySection::Walking << Line::Unknown << 1000 << -1 << -1;
    }
    void co2Emission()
    {
        QFETCH(JourneySection::Mode, mode);
        QFETCH(Line::Mode, lineMode);
        QFETCH(int, distance);
        QFETCH(int, stored);
        QFETCH(int, co2);

        JourneySection s;
        s.setMode(mode);
        s.setRoute(route(QStringLiteral("1"), QString(), lineMode));
        s.setDistance(distance);
        // The setter is skipped for -1, so these rows also test the default of a fresh section.
        if (stored >= 0) {
            s.setCo2Emission(stored);
        }
        QCOMPARE(s.co2Emission(), co2);

        // an estimate is never written
        const auto obj = JourneySection::toJson(s);
        QCOMPARE(obj.contains(QLatin1String("co2Emission")), stored >= 0);
        // Where nothing was stored, the reader has to arrive at the same estimate again from the
        // mode, line and distance in the JSON.
        QCOMPARE(JourneySection::fromJson(obj).co2Emission(), co2);
    }

    // Follows one section through its sources of distance. The straight line between the ends
    // gives way to the path, and the path to a distance set by hand. Waiting overrides them all.
    void distance()
    {
        // ends about 1000 m apart, a path of about 1500 m
        JourneySection s;
        s.setMode(JourneySection::Walking);
        s.setFrom(stop(QStringLiteral("A"), 52.5f, 13.4f));
        s.setTo(stop(QStringLiteral("B"), 52.509f, 13.4f));
        // Cut to whole metres in the same way as the result it is compared with.
        const int ends = int(Location::distance(s.from(), s.to()));
        QVERIFY(ends > 900 && ends < 1100);
        QCOMPARE(s.distance(), ends);

        // 0.0135 degrees of latitude are about 1500 m. The path deliberately overshoots the end,
        // so its length cannot be confused with the straight line.
        s.setPath(path({pathSection({QPointF(13.4, 52.5), QPointF(13.4, 52.5135)})}));
        const int pathLength = s.path().distance();
        QVERIFY(pathLength > 1400 && pathLength < 1600);
        QCOMPARE(s.distance(), pathLength);

        s.setDistance(2000);
        QCOMPARE(s.distance(), 2000);

        // The path and the 2000 m are still set, yet a section spent waiting covers no distance.
        s.setMode(JourneySection::Waiting);
        QCOMPARE(s.distance(), 0);
    }

    void distanceAlongStops()
    {
        const auto a = stop(QStringLiteral("A"), 52.5f, 13.4f);
        const auto b = stop(QStringLiteral("B"), 52.52f, 13.45f);
        const auto c = stop(QStringLiteral("C"), 52.53f, 13.5f);
        JourneySection s;
        s.setMode(JourneySection::PublicTransport);
        s.setFrom(a);
        s.setTo(c);
        Stopover viaB;
        viaB.setStopPoint(b);
        Stopover withoutCoordinate;
        Location unknown;
        unknown.setName(QStringLiteral("Unknown"));
        withoutCoordinate.setStopPoint(unknown);
        // The stop without a coordinate has to be skipped. The way then runs from A over B
        // straight to C.
        s.setIntermediateStops({viaB, withoutCoordinate});

        // Repeats the rounding of the running sum, which is cut to whole metres after each leg.
        // With legs of 100.6 m and 200.6 m that gives 300, where a single cut at the end would
        // give 301.
        const int expected = int(float(int(Location::distance(a, b))) + Location::distance(b, c));
        QCOMPARE(s.distance(), expected);
        // The detour is longer than the direct line, which proves that B was taken into account.
        QVERIFY(s.distance() > int(Location::distance(a, c)));

        // without both ends there is no way along the stops
        s.setTo(unknown);
        QCOMPARE(s.distance(), 0);
    }

    void merge()
    {
        // Has no arrival platform and no stored emission, so those two have to be filled in from
        // the other side.
        auto lhs = ride();
        lhs.setExpectedDepartureTime(berlin(10, 2));
        lhs.setScheduledDeparturePlatform(QStringLiteral("3"));
        lhs.addNote(QStringLiteral("A"));
        lhs.setDistance(1000);
        lhs.setPath(path({pathSection({QPointF(13.39, 52.53), QPointF(13.47, 52.50)})}));

        auto rhs = ride();
        rhs.setExpectedDepartureTime(berlin(10, 4));
        rhs.setScheduledDeparturePlatform(QStringLiteral("3a"));
        rhs.setExpectedArrivalPlatform(QStringLiteral("7"));
        rhs.setDisruptionEffect(Disruption::NoService);
        rhs.addNote(QStringLiteral("B"));
        rhs.setDistance(9000);
        // lhs could only answer with an estimate or -1, so 500 in the result shows that the stored
        // value was taken over.
        rhs.setCo2Emission(500);
        // Same ends as the other path, but split at a point in between. The merged section is
        // expected to have the more detailed one.
        rhs.setPath(path({pathSection({QPointF(13.39, 52.53), QPointF(13.43, 52.51)}), pathSection({QPointF(13.43, 52.51), QPointF(13.47, 52.50)})}));
        rhs.setMode(JourneySection::Walking); // lhs's mode is kept

        const auto m = JourneySection::merge(lhs, rhs);
        QCOMPARE(m.mode(), JourneySection::PublicTransport);
        QCOMPARE(m.expectedDepartureTime(), berlin(10, 4));
        QCOMPARE(m.scheduledDeparturePlatform(), QStringLiteral("3a"));
        QCOMPARE(m.expectedArrivalPlatform(), QStringLiteral("7"));
        QCOMPARE(m.disruptionEffect(), Disruption::NoService);
        // Notes are joined instead of replaced, with those of lhs first.
        QCOMPARE(m.notes(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(m.distance(), 9000);
        QCOMPARE(m.co2Emission(), 500);
        QCOMPARE(m.path().sectionCount(), 2);

        // inputs are untouched
        QCOMPARE(lhs.co2Emission() == 500, false);
        QCOMPARE(lhs.path().sectionCount(), 1);
    }

    // Stops are merged in pairs by position, which only works if both lists have the same length.
    // The first half tests unequal lists, the second half equal ones.
    void mergeIntermediateStops()
    {
        std::vector<Stopover> five;
        std::vector<Stopover> fiveLater;
        // Scheduled arrivals run from 10:05 to 10:25 in steps of five minutes. The later variant
        // expects each of them two minutes after that.
        for (int i = 0; i < 5; ++i) {
            five.push_back(intermediate(QString::number(i), berlin(10, 5 + 5 * i)));
            auto later = intermediate(QString::number(i), berlin(10, 5 + 5 * i));
            later.setExpectedArrivalTime(berlin(10, 7 + 5 * i));
            fiveLater.push_back(later);
        }
        // Copied, not moved, because fiveLater is needed again for the second merge.
        auto six = fiveLater;
        six.push_back(intermediate(QStringLiteral("5"), berlin(10, 29)));

        auto lhs = ride();
        lhs.setIntermediateStops(std::vector<Stopover>(five));
        auto rhs = ride();
        rhs.setRoute(route(QStringLiteral("S1"), QStringLiteral("Airport Terminal 1")));
        rhs.setIntermediateStops(std::move(six));

        auto m = JourneySection::merge(lhs, rhs);
        QCOMPARE(m.intermediateStops().size(), 5u);
        // With 5 stops against 6, the list of lhs stays as it is. An expected time here would mean
        // that something from rhs had slipped in.
        for (const auto &s : m.intermediateStops()) {
            QVERIFY(!s.hasExpectedArrivalTime());
        }

        // Now both sides have five stops, so the expected times of rhs reach the merged ones.
        rhs.setIntermediateStops(std::move(fiveLater));
        m = JourneySection::merge(lhs, rhs);
        QCOMPARE(m.intermediateStops().size(), 5u);
        for (const auto &s : m.intermediateStops()) {
            QVERIFY(s.hasExpectedArrivalTime());
            // The stops have to follow the merged route. Its direction comes from rhs here and is
            // longer than the "Airport" of lhs.
            QCOMPARE(s.route().direction(), m.route().direction());
        }
        QCOMPARE(m.route().direction(), QStringLiteral("Airport Terminal 1"));
    }

    void stopoverViews()
    {
        auto s = ride();
        s.setExpectedDepartureTime(berlin(10, 1));
        s.setScheduledDeparturePlatform(QStringLiteral("1"));
        s.setScheduledArrivalPlatform(QStringLiteral("9"));
        s.addNote(QStringLiteral("No bicycles"));
        s.setDisruptionEffect(Disruption::NoService);
        Platform platform;
        platform.setName(QStringLiteral("9"));
        s.setArrivalPlatformLayout(platform);

        // The view of the departure end also carries what belongs to the whole section: route,
        // notes and disruption.
        const auto dep = s.departure();
        QCOMPARE(dep.stopPoint().name(), QStringLiteral("Nordbahnhof"));
        QCOMPARE(dep.scheduledDepartureTime(), berlin(10, 0));
        QCOMPARE(dep.departureDelay(), 1);
        QCOMPARE(dep.scheduledPlatform(), QStringLiteral("1"));
        QCOMPARE(dep.notes(), QStringList{QStringLiteral("No bicycles")});
        QCOMPARE(dep.disruptionEffect(), Disruption::NoService);
        QCOMPARE(dep.route().line().name(), QStringLiteral("S1"));

        const auto arr = s.arrival();
        QCOMPARE(arr.stopPoint().name(), QStringLiteral("Ostkreuz"));
        QCOMPARE(arr.scheduledArrivalTime(), berlin(10, 30));
        // Each view knows only its own end, so the arrival has no departure time.
        QVERIFY(!arr.scheduledDepartureTime().isValid());
        QCOMPARE(arr.scheduledPlatform(), QStringLiteral("9"));
        // Notes go with the departure alone, so showing both views does not repeat them.
        QVERIFY(arr.notes().isEmpty());
        QCOMPARE(arr.platformLayout().name(), QStringLiteral("9"));

        JourneySection t;
        // dep has notes, a disruption and a route, so their absence from t further down shows that
        // the setter passes over them.
        t.setDeparture(dep);
        t.setArrival(arr);
        QCOMPARE(t.from().name(), QStringLiteral("Nordbahnhof"));
        QCOMPARE(t.to().name(), QStringLiteral("Ostkreuz"));
        QCOMPARE(t.expectedDepartureTime(), berlin(10, 1));
        QCOMPARE(t.scheduledArrivalPlatform(), QStringLiteral("9"));
        QCOMPARE(t.arrivalPlatformLayout().name(), QStringLiteral("9"));
        // route, notes and disruption are not taken over
        QVERIFY(t.notes().isEmpty());
        QCOMPARE(t.disruptionEffect(), Disruption::NormalService);
        QVERIFY(t.route().line().name().isEmpty());
    }

    void applyMetaData()
    {
        JourneySection s;
        s.setMode(JourneySection::PublicTransport);
        s.setFrom(stop(QStringLiteral("Alexanderplatz"), 52.52f, 13.41f));
        // No colour is set here, so one that is present after the call must come from the lookup.
        s.setRoute(route(QStringLiteral("M4"), QStringLiteral("Hackescher Markt"), Line::Tramway));
        s.setIntermediateStops({intermediate(QStringLiteral("1"), berlin(10, 5)), intermediate(QStringLiteral("2"), berlin(10, 8))});

        auto copy = s;
        copy.applyMetaData(false);
        QVERIFY(copy.route().line().hasColor());
        for (const auto &stop : copy.intermediateStops()) {
            // The stops were built without a route. The section has to hand its own to them, and
            // only after the lookup, or they would lack the colour.
            QCOMPARE(stop.route().direction(), QStringLiteral("Hackescher Markt"));
            QVERIFY(stop.route().line().hasColor());
        }
        // the copy it came from is unchanged
        QVERIFY(!s.route().line().hasColor());
        QVERIFY(s.intermediateStops().front().route().direction().isEmpty());

        // only public transport is looked up
        auto walk = s;
        // Line and place are the same as before, so the mode alone is the reason that nothing is
        // filled in, on the section or on its stops.
        walk.setMode(JourneySection::Walking);
        walk.applyMetaData(false);
        QVERIFY(!walk.route().line().hasColor());
        QVERIFY(walk.intermediateStops().front().route().direction().isEmpty());
    }

    // The take functions move data out of a section. On a copy they must first separate it from
    // its source, or the source would be emptied as well.
    void detach()
    {
        JourneySection original;
        Vehicle vehicle;
        // The section's features come from its vehicle layout here, as none are set on the section
        // directly.
        vehicle.setFeatures({Feature(Feature::BikeStorage, Feature::Available)});
        original.setDepartureVehicleLayout(vehicle);
        original.setIntermediateStops({Stopover()});
        LoadInfo load;
        load.setLoad(Load::Medium);
        original.setLoadInformation({load});

        auto copy = original;
        QCOMPARE(copy.takeFeatures().size(), 1u);
        QVERIFY(copy.features().empty());
        QCOMPARE(original.features().size(), 1u);
        // Assigning again restores the full content and the common starting point. Without it the
        // next check would run on a copy that is already separate.
        copy = original;
        QCOMPARE(copy.takeIntermediateStops().size(), 1u);
        QCOMPARE(original.intermediateStops().size(), 1u);
        copy = original;
        QCOMPARE(copy.takeLoadInformation().size(), 1u);
        QCOMPARE(original.loadInformation().size(), 1u);
        copy = original;
        copy.addNote(QStringLiteral("note"));
        QVERIFY(original.notes().isEmpty());
    }

    void jsonForms_data()
    {
        QTest::addColumn<JourneySection>("section");
        QTest::addColumn<QByteArray>("json");

        // A section with nothing set writes no keys at all, not even its mode.
        QTest::newRow("default") << JourneySection() << QByteArray("{}");
        // Once the mode is set, the normal disruption state is written too, so a reader sees it
        // stated outright.
        auto walk = withMode(JourneySection::Walking);
        walk.setDistance(500);
        QTest::newRow("only mode and distance") << walk << QByteArray("{\"disruptionEffect\":\"NormalService\",\"distance\":500,\"mode\":\"Walking\"}");
        // The distance appears even when it is 0.
        auto cancelled = withMode(JourneySection::PublicTransport);
        cancelled.setDisruptionEffect(Disruption::NoService);
        QTest::newRow("only mode and no service") << cancelled
                                                  << QByteArray("{\"disruptionEffect\":\"NoService\",\"distance\":0,\"mode\":\"PublicTransport\"}");
        // A distance is enough to leave the empty form, and the invalid mode is then spelled out.
        auto invalidWithDistance = JourneySection();
        invalidWithDistance.setDistance(20);
        QTest::newRow("only a distance") << invalidWithDistance << QByteArray("{\"disruptionEffect\":\"NormalService\",\"distance\":20,\"mode\":\"Invalid\"}");
    }
    void jsonForms()
    {
        QFETCH(JourneySection, section);
        QFETCH(QByteArray, json);
        const auto obj = JourneySection::toJson(section);
        QCOMPARE(compactJson(obj), json);
        // Reads back the object just compared, so each row checks both directions.
        const auto back = JourneySection::fromJson(obj);
        QCOMPARE(back.mode(), section.mode());
        QCOMPARE(back.distance(), section.distance());
        QCOMPARE(back.disruptionEffect(), section.disruptionEffect());
    }

    void jsonKeysByMode_data()
    {
        QTest::addColumn<JourneySection::Mode>("mode");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        const auto l = [](std::initializer_list<const char *> keys) {
            QStringList list;
            for (const auto *key : keys) {
                list.push_back(QString::fromLatin1(key));
            }
            return list;
        };
        // An individual transport is set on the section as well, but this mode must not write it.
        QTest::newRow("public transport") << JourneySection::PublicTransport << l({"from", "to", "route", "intermediateStops", "load"})
                                          << l({"individualTransport"});
        QTest::newRow("waiting") << JourneySection::Waiting << QStringList() << l({"from", "to", "route", "intermediateStops", "load"});
        // The emission is missing because none was stored, and estimates are not written.
        QTest::newRow("walking") << JourneySection::Walking << l({"from", "to"}) << l({"route", "intermediateStops", "load", "co2Emission"});
        QTest::newRow("individual transport") << JourneySection::IndividualTransport << l({"from", "to", "individualTransport"})
                                              << l({"route"});
    }
    void jsonKeysByMode()
    {
        QFETCH(JourneySection::Mode, mode);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);

        // Every row gets the same fully populated section, so a key can be missing only because of
        // the mode and not for lack of data.
        auto s = ride();
        s.setMode(mode);
        s.setIntermediateStops({intermediate(QStringLiteral("Mitte"), berlin(10, 10))});
        LoadInfo load;
        load.setLoad(Load::Low);
        s.setLoadInformation({load});
        s.setIndividualTransport(IndividualTransport(IndividualTransport::Bike, IndividualTransport::Park));
        const auto obj = JourneySection::toJson(s);
        for (const auto &key : present) {
            // Puts the key into the failure message, since the loop would otherwise not tell which
            // one was wrong.
            QVERIFY2(obj.contains(key), qPrintable(key));
        }
        for (const auto &key : absent) {
            QVERIFY2(!obj.contains(key), qPrintable(key));
        }
        // Times are written in every mode of the table, even for waiting, which leaves out its
        // places.
        QVERIFY(obj.contains(QLatin1String("scheduledDepartureTime")));
    }

    void jsonRoundTrip()
    {
        const auto obj = Test::readJsonObject(QStringLiteral("journey/section-tram.json"));
        // Stops early if the sample could not be read, instead of failing later with misleading
        // values.
        QVERIFY(!obj.isEmpty());
        const auto s = JourneySection::fromJson(obj);
        QCOMPARE(s.mode(), JourneySection::PublicTransport);
        QCOMPARE(s.scheduledDeparturePlatform(), QStringLiteral("2"));
        QCOMPARE(s.intermediateStops().size(), 2u);
        // a stop that says only that it is not served survives
        QCOMPARE(s.intermediateStops()[1].disruptionEffect(), Disruption::NoService);
        // every stop rides the section's route, which took its table entry
        QVERIFY(s.route().line().hasColor());
        QCOMPARE(s.intermediateStops()[0].route().direction(), QStringLiteral("Hackescher Markt"));
        QCOMPARE(s.distance(), 1200);
        // An estimate: 1.2 km at 11 per kilometre is 13.2, cut to 13. The check further down that
        // the key is not written confirms it.
        QCOMPARE(s.co2Emission(), 13);
        QCOMPARE(s.loadInformation().size(), 1u);
        QCOMPARE(s.departureVehicleLayout().name(), QStringLiteral("M4"));
        QCOMPARE(s.features().size(), 1u);
        QCOMPARE(s.arrivalPlatformLayout().name(), QStringLiteral("1"));
        QCOMPARE(s.path().sectionCount(), 1);
        QCOMPARE(s.notes(), QStringList{QStringLiteral("Replacement stop")});

        const auto written = JourneySection::toJson(s);
        const auto cancelledStop = written.value(QLatin1String("intermediateStops")).toArray().at(1).toObject();
        QCOMPARE(cancelledStop.value(QLatin1String("disruptionEffect")).toString(), QStringLiteral("NoService"));
        QVERIFY(!written.contains(QLatin1String("co2Emission")));
        // Compares the second writing with the first and not with the sample, because reading
        // already adds looked-up data such as the line colour.
        QCOMPARE(JourneySection::toJson(JourneySection::fromJson(written)), written);
    }

    void jsonRentalAndPath()
    {
        auto s = withMode(JourneySection::RentedVehicle);
        RentalVehicle vehicle;
        vehicle.setType(RentalVehicle::ElectricKickScooter);
        s.setRentalVehicle(vehicle);
        s.setPath(path({pathSection({QPointF(13.4, 52.5), QPointF(13.41, 52.5)})}));
        s.setCo2Emission(0);

        const auto obj = JourneySection::toJson(s);
        QVERIFY(obj.contains(QLatin1String("rentalVehicle")));
        QVERIFY(obj.contains(QLatin1String("path")));
        // The fallback of -1 tells a missing key from a stored 0, which must be written.
        QCOMPARE(obj.value(QLatin1String("co2Emission")).toInt(-1), 0);
        const auto back = JourneySection::fromJson(obj);
        QCOMPARE(back.rentalVehicle().type(), RentalVehicle::ElectricKickScooter);
        QCOMPARE(back.path().distance(), s.path().distance());
        QCOMPARE(back.distance(), s.distance());

        // Without a vehicle the key is left out, although the mode calls for one.
        QVERIFY(!JourneySection::toJson(withMode(JourneySection::RentedVehicle)).contains(QLatin1String("rentalVehicle")));
    }

    void jsonList()
    {
        QJsonArray array;
        array.push_back(QJsonObject{{QStringLiteral("mode"), QStringLiteral("Walking")}});
        // An entry that is not an object becomes an invalid section and is not dropped, so
        // positions in the result still match those in the array.
        array.push_back(QStringLiteral("not an object"));
        const auto sections = JourneySection::fromJson(array);
        QCOMPARE(sections.size(), 2u);
        QCOMPARE(sections[0].mode(), JourneySection::Walking);
        QCOMPARE(sections[1].mode(), JourneySection::Invalid);
        // The invalid section is written as an empty object, so the list keeps its length on the
        // way back too.
        QCOMPARE(JourneySection::toJson(sections).size(), 2);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(JourneySectionTest)

#include "journeysectiontest.moc"
