/*
 * Checks the Stopover value type: delays and platform changes, the time zone helpers, duplicate
 * detection and merging, independence of copies, notes, and JSON. Small functions build date-times
 * of each kind, and describe() turns a result into text that includes the kind, because comparing
 * QDateTime values directly looks at the instant alone. Table-driven tests pair a _data() function
 * with a function that runs once per row; the others walk through one scenario. The class has no
 * fields, so tests share nothing but the constants and helpers and do not depend on their order.
 */
#include "stopover.h"
#include "stopover_p.h"
#include "testdata.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

using namespace Movari;

namespace {
// Berlin is 3600 s ahead of UTC on this day and 7200 s on the summer one. The same fixed offset
// therefore fits the zone on one date and not on the other.
const QDate Winter(2024, 1, 15);
const QDate Summer(2024, 7, 15);

// Floating means Qt::LocalTime here: a clock time with no zone known. The instant Qt derives from
// it depends on the zone of the machine running the test, so results are compared as text.
QDateTime floating(int h, int m, int s = 0, QDate date = Winter)
{
    return QDateTime(date, QTime(h, m, s));
}

QDateTime utc(int h, int m, QDate date = Winter)
{
    return QDateTime(date, QTime(h, m), Qt::UTC);
}

// The offset is in seconds east of UTC, so 3600 is one hour ahead and carries no zone name.
QDateTime offset(int h, int m, int secs, QDate date = Winter)
{
    return QDateTime(date, QTime(h, m), Qt::OffsetFromUTC, secs);
}

// The zone has to be an IANA id known to the system's time zone data, otherwise QTimeZone is
// invalid and so is the resulting time.
QDateTime zoned(int h, int m, const char *zone, int s = 0, QDate date = Winter)
{
    return QDateTime(date, QTime(h, m, s), QTimeZone(zone));
}

// The wall-clock time and the kind of time: for all but floating times this also fixes the instant.
QString describe(const QDateTime &dt)
{
    // Checked before the switch because an invalid date-time still reports a time spec, and its
    // formatted text would be empty.
    if (!dt.isValid()) {
        return QStringLiteral("invalid");
    }
    const QString wallClock = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    switch (dt.timeSpec()) {
    case Qt::LocalTime:
        return wallClock + QLatin1String(" floating");
    case Qt::UTC:
        return wallClock + QLatin1String(" UTC");
    case Qt::OffsetFromUTC:
        return wallClock + QLatin1String(" offset ") + QString::number(dt.offsetFromUtc());
    // The id tells a real zone from a bare offset: "Europe/Berlin offset 3600" against "offset
    // 3600". The offset also shows whether daylight saving time applies.
    case Qt::TimeZone:
        return wallClock + QLatin1Char(' ') + QString::fromUtf8(dt.timeZone().id()) + QLatin1String(" offset ")
            + QString::number(dt.offsetFromUtc());
    }
    return {};
}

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

Location stop(const QString &name, float lat, float lon)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(name);
    loc.setCoordinate(lat, lon);
    return loc;
}

// QJsonObject keeps its keys sorted, so the compact text is the same on each run and can be
// compared byte for byte.
QByteArray compactJson(const QJsonObject &obj)
{
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}
}

class StopoverTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void delays_data()
    {
        QTest::addColumn<QDateTime>("scheduled");
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("hasExpected");

        // Without an expected time the delay is 0, the same as when running on time. The
        // hasExpected column is what tells the two apart.
        QTest::newRow("no expected time") << zoned(10, 0, "Europe/Berlin") << QDateTime() << 0 << false;
        QTest::newRow("30 s late") << zoned(10, 0, "Europe/Berlin") << zoned(10, 0, "Europe/Berlin", 30) << 0 << true;
        // Delays are whole minutes rounded towards zero: 90 s late gives 1, and 90 s early gives
        // -1 rather than -2.
        QTest::newRow("90 s late") << zoned(10, 0, "Europe/Berlin") << zoned(10, 1, "Europe/Berlin", 30) << 1 << true;
        QTest::newRow("90 s early") << zoned(10, 0, "Europe/Berlin") << zoned(9, 58, "Europe/Berlin", 30) << -1 << true;
        // 9:05 UTC is 10:05 in Berlin, so the delay is 5. Subtracting the clock times would give
        // -55.
        QTest::newRow("across zones") << zoned(10, 0, "Europe/Berlin") << utc(9, 5) << 5 << true;
    }
    void delays()
    {
        QFETCH(QDateTime, scheduled);
        QFETCH(QDateTime, expected);
        QFETCH(int, delay);
        QFETCH(bool, hasExpected);

        Stopover s;
        // Departure and arrival get the same pair of times, so each row checks both sides.
        s.setScheduledDepartureTime(scheduled);
        s.setExpectedDepartureTime(expected);
        s.setScheduledArrivalTime(scheduled);
        s.setExpectedArrivalTime(expected);
        QCOMPARE(s.departureDelay(), delay);
        QCOMPARE(s.arrivalDelay(), delay);
        QCOMPARE(s.hasExpectedDepartureTime(), hasExpected);
        QCOMPARE(s.hasExpectedArrivalTime(), hasExpected);
        // Also reads the delay by its property name, the way QML and other users of the
        // meta-object do. A name that does not exist would read as 0, so the rows with a nonzero
        // delay are the telling ones.
        const auto &mo = Stopover::staticMetaObject;
        QCOMPARE(mo.property(mo.indexOfProperty("departureDelay")).readOnGadget(&s).toInt(), delay);
    }

    void platforms_data()
    {
        QTest::addColumn<QString>("scheduled");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("cleanScheduled");
        QTest::addColumn<bool>("changed");

        // The word in front is removed when the platform is set, so the getter returns "5" for
        // "Gleis 5".
        QTest::newRow("platform word cut") << QStringLiteral("Gleis 5") << QString() << QStringLiteral("5") << false;
        QTest::newRow("changed") << QStringLiteral("5") << QStringLiteral("Gleis 6") << QStringLiteral("5") << true;
        // The comparison works on the cleaned names. As raw text these two would differ and report
        // a change that passengers would not see.
        QTest::newRow("same after cleaning") << QStringLiteral("Gleis 5") << QStringLiteral("5") << QStringLiteral("5") << false;
        // A change needs both platforms. With no scheduled one, an expected "6" is new information
        // and not a change.
        QTest::newRow("only expected") << QString() << QStringLiteral("6") << QString() << false;
    }
    void platforms()
    {
        QFETCH(QString, scheduled);
        QFETCH(QString, expected);
        QFETCH(QString, cleanScheduled);
        QFETCH(bool, changed);

        Stopover s;
        s.setScheduledPlatform(scheduled);
        s.setExpectedPlatform(expected);
        QCOMPARE(s.scheduledPlatform(), cleanScheduled);
        QCOMPARE(s.platformChanged(), changed);
        QCOMPARE(s.hasExpectedPlatform(), !expected.isEmpty());
    }

    void applyTimeZoneToDateTime_data()
    {
        QTest::addColumn<QDateTime>("input");
        QTest::addColumn<QTimeZone>("zone");
        QTest::addColumn<QString>("expected");

        const QTimeZone berlin("Europe/Berlin");
        // A floating time keeps its clock reading and gains the zone, while a UTC time keeps its
        // instant: 10:00 stays 10:00, but 9:00 UTC becomes 10:00.
        QTest::newRow("floating relabelled") << floating(10, 0) << berlin << QStringLiteral("2024-01-15T10:00:00 Europe/Berlin offset 3600");
        QTest::newRow("UTC converted") << utc(9, 0) << berlin << QStringLiteral("2024-01-15T10:00:00 Europe/Berlin offset 3600");
        // A fixed offset is replaced by the zone if the zone has that same offset on that date, as
        // Berlin does in January with 3600 s.
        QTest::newRow("matching offset in winter") << offset(10, 0, 3600) << berlin
                                                   << QStringLiteral("2024-01-15T10:00:00 Europe/Berlin offset 3600");
        // In July Berlin is at 7200 s, so an offset of 3600 s cannot be Berlin time and the value
        // stays as it was.
        QTest::newRow("offset differs in summer") << offset(10, 0, 3600, Summer) << berlin << QStringLiteral("2024-07-15T10:00:00 offset 3600");
        // A time that already names another zone is left alone, even though it could be converted.
        QTest::newRow("other zone kept") << zoned(10, 0, "America/New_York") << berlin
                                         << QStringLiteral("2024-01-15T10:00:00 America/New_York offset -18000");
        // UTC can also be given as a QTimeZone instead of Qt::UTC, and is converted in the same
        // way rather than kept like other named zones.
        QTest::newRow("UTC zone converted") << QDateTime(Winter, QTime(9, 0), QTimeZone::utc()) << berlin
                                            << QStringLiteral("2024-01-15T10:00:00 Europe/Berlin offset 3600");
        // The "offset 0" in the expected text comes from the time zone branch of describe(); a
        // plain Qt::UTC time would end in "UTC".
        QTest::newRow("UTC zone given UTC") << QDateTime(Winter, QTime(9, 0), QTimeZone::utc()) << QTimeZone::utc()
                                            << QStringLiteral("2024-01-15T09:00:00 UTC offset 0");
        QTest::newRow("invalid time") << QDateTime() << berlin << QStringLiteral("invalid");
        // An invalid zone changes nothing. Applying it anyway would turn a usable time into an
        // invalid one.
        QTest::newRow("invalid zone keeps floating time") << floating(10, 0) << QTimeZone() << QStringLiteral("2024-01-15T10:00:00 floating");
        QTest::newRow("invalid zone keeps UTC time") << utc(9, 0) << QTimeZone() << QStringLiteral("2024-01-15T09:00:00 UTC");
    }
    void applyTimeZoneToDateTime()
    {
        QFETCH(QDateTime, input);
        QFETCH(QTimeZone, zone);
        QFETCH(QString, expected);
        // The call needs its namespace, since the unqualified name would find this test function
        // instead.
        QCOMPARE(describe(Movari::applyTimeZoneToDateTime(input, zone)), expected);
    }

    void applyTimeZoneToStopover()
    {
        Stopover s;
        // Each of the four times is of a different kind, so each has to follow its own rule:
        // relabelled, converted from 9:02 to 10:02, matched by offset, and kept in New York.
        s.setScheduledDepartureTime(floating(10, 0));
        s.setExpectedDepartureTime(utc(9, 2));
        s.setScheduledArrivalTime(offset(9, 58, 3600));
        s.setExpectedArrivalTime(zoned(3, 59, "America/New_York"));
        // Taken before the zone is applied and checked at the end: the change to s must not reach
        // a copy made earlier, whose time stays floating.
        const auto copy = s;

        Movari::applyTimeZoneToStopover(s, QTimeZone("Europe/Berlin"));
        QCOMPARE(describe(s.scheduledDepartureTime()), QStringLiteral("2024-01-15T10:00:00 Europe/Berlin offset 3600"));
        QCOMPARE(describe(s.expectedDepartureTime()), QStringLiteral("2024-01-15T10:02:00 Europe/Berlin offset 3600"));
        QCOMPARE(describe(s.scheduledArrivalTime()), QStringLiteral("2024-01-15T09:58:00 Europe/Berlin offset 3600"));
        QCOMPARE(describe(s.expectedArrivalTime()), QStringLiteral("2024-01-15T03:59:00 America/New_York offset -18000"));
        QCOMPARE(describe(copy.scheduledDepartureTime()), QStringLiteral("2024-01-15T10:00:00 floating"));
    }

    void applyStopPointTimeZone_data()
    {
        QTest::addColumn<Location>("stopPoint");
        QTest::addColumn<QString>("expected");

        Location withZone;
        withZone.setName(QStringLiteral("Somewhere"));
        withZone.setTimeZone(QTimeZone("Europe/Berlin"));
        // This location has a zone but no coordinate, so the zone can come from nowhere else.
        QTest::newRow("stored zone") << withZone << QStringLiteral("2024-01-15T10:00:00 Europe/Berlin offset 3600");
        // No zone is set here, so it has to be found from the coordinate.
        QTest::newRow("zone of the coordinate") << stop(QStringLiteral("Paris"), 48.8566f, 2.3522f)
                                                << QStringLiteral("2024-01-15T10:00:00 Europe/Paris offset 3600");
        Location nowhere;
        nowhere.setName(QStringLiteral("Nowhere"));
        // With neither a zone nor a coordinate the time stays floating instead of getting a
        // guessed zone.
        QTest::newRow("no zone") << nowhere << QStringLiteral("2024-01-15T10:00:00 floating");
    }
    void applyStopPointTimeZone()
    {
        QFETCH(Location, stopPoint);
        QFETCH(QString, expected);
        Stopover s;
        s.setStopPoint(stopPoint);
        s.setScheduledArrivalTime(floating(10, 0));
        // The zone is read from the stop point, which therefore has to be set before this call.
        Movari::applyStopPointTimeZone(s);
        QCOMPARE(describe(s.scheduledArrivalTime()), expected);
    }

    void isSame_data()
    {
        QTest::addColumn<Stopover>("lhs");
        QTest::addColumn<Stopover>("rhs");
        QTest::addColumn<bool>("same");

        const auto make = [](const QDateTime &dep, const QDateTime &arr, const Route &r, const QString &platform = QString()) {
            Stopover s;
            s.setScheduledDepartureTime(dep);
            s.setScheduledArrivalTime(arr);
            s.setRoute(r);
            s.setScheduledPlatform(platform);
            return s;
        };
        const auto s1 = route(QStringLiteral("S1"), QStringLiteral("Airport"));
        const auto s2 = route(QStringLiteral("S2"), QStringLiteral("Airport"));
        const auto s2elsewhere = route(QStringLiteral("S2"), QStringLiteral("Harbour"));
        const auto t0 = zoned(10, 0, "Europe/Berlin");

        // The limit is exclusive: 59 s apart still matches, 60 s no longer does.
        QTest::newRow("59 s apart") << make(t0, {}, s1) << make(t0.addSecs(59), {}, s1) << true;
        QTest::newRow("60 s apart") << make(t0, {}, s1) << make(t0.addSecs(60), {}, s1) << false;
        // The departures are too far apart on their own, but the arrivals are equal, and one
        // agreeing pair is enough.
        QTest::newRow("60 s apart, arrivals agree") << make(t0, t0.addSecs(-60), s1) << make(t0.addSecs(60), t0.addSecs(-60), s1) << true;
        // One side has no zone, so the clock readings count: 10:00:30 against 10:00:00 is 30 s.
        // Comparing instants would make the result depend on the zone of the machine.
        QTest::newRow("floating and zoned") << make(t0, {}, s1) << make(floating(10, 0, 30), {}, s1) << true;
        QTest::newRow("arrivals only") << make({}, t0, s1) << make({}, t0.addSecs(30), s1) << true;
        QTest::newRow("arrivals only, 2 min apart") << make({}, t0, s1) << make({}, t0.addSecs(120), s1) << false;
        // Without a time on either side there is nothing to match by, so even equal routes do not
        // make two stopovers the same.
        QTest::newRow("no times at all") << make({}, {}, s1) << make({}, {}, s1) << false;
        // When the routes agree, a different platform does not matter, as it may just be a change
        // that one source has not seen yet.
        QTest::newRow("platforms differ, same route") << make(t0, {}, s1, QStringLiteral("1")) << make(t0, {}, s1, QStringLiteral("2")) << true;
        // For different lines, direction and platform decide. This row and the next share time and
        // direction and differ in the platform alone, which turns the result around.
        QTest::newRow("platforms differ, other line") << make(t0, {}, s1, QStringLiteral("1")) << make(t0, {}, s2, QStringLiteral("2")) << false;
        QTest::newRow("other line, same direction") << make(t0, {}, s1, QStringLiteral("1")) << make(t0, {}, s2, QStringLiteral("1")) << true;
        QTest::newRow("other line, other direction") << make(t0, {}, s1) << make(t0, {}, s2elsewhere) << false;

        // Builds a stopover at the common time without a platform, so that just direction,
        // destination and line can make a difference.
        auto viaDestination = [&](const QString &direction, const Location &destination) {
            auto r = route(QStringLiteral("S1"), direction);
            r.setDestination(destination);
            return make(t0, {}, r);
        };
        const auto airport = stop(QStringLiteral("Airport Terminal"), 52.36f, 13.50f);
        // The direction texts are in two languages and do not match, while the destination is the
        // same location.
        auto lhsDest = viaDestination(QStringLiteral("Flughafen"), airport);
        auto rhsDest = viaDestination(QStringLiteral("Airport"), airport);
        auto rhsRoute = rhsDest.route();
        // Route and line are values, so changing this copy has no effect on the stopover until
        // both are set back, the line into the route and the route into the stopover.
        auto otherLine = rhsRoute.line();
        otherLine.setName(QStringLiteral("RE7"));
        otherLine.setMode(Line::LocalTrain);
        rhsRoute.setLine(otherLine);
        rhsDest.setRoute(rhsRoute);
        QTest::newRow("other line, same destination") << lhsDest << rhsDest << true;
    }
    void isSame()
    {
        QFETCH(Stopover, lhs);
        QFETCH(Stopover, rhs);
        QFETCH(bool, same);
        QCOMPARE(Stopover::isSame(lhs, rhs), same);
        // The result must not depend on which stopover comes first, so each row is checked in both
        // orders.
        QCOMPARE(Stopover::isSame(rhs, lhs), same);
    }

    void merge()
    {
        Stopover lhs;
        lhs.setScheduledDepartureTime(floating(10, 0));
        lhs.setExpectedDepartureTime(zoned(10, 5, "Europe/Berlin"));
        lhs.setExpectedPlatform(QStringLiteral("4"));
        lhs.setNotes({QStringLiteral("A"), QStringLiteral("B")});
        lhs.setRoute(route(QStringLiteral("S1"), QStringLiteral("Airport")));

        // Some fields are set on one side only, such as the scheduled platform and the load, and
        // must be carried over. Others are set on both with different values, so one of them has
        // to win.
        Stopover rhs;
        rhs.setScheduledDepartureTime(zoned(10, 0, "Europe/Berlin"));
        rhs.setExpectedDepartureTime(zoned(10, 7, "Europe/Berlin"));
        rhs.setScheduledPlatform(QStringLiteral("Gleis 3"));
        rhs.setExpectedPlatform(QStringLiteral("5"));
        rhs.setDisruptionEffect(Disruption::NoService);
        rhs.setNotes({QStringLiteral("B"), QStringLiteral("C")});
        LoadInfo load;
        load.setLoad(Load::High);
        rhs.setLoadInformation({load});

        const auto m = Stopover::merge(lhs, rhs);
        // Both scheduled times read 10:00, but the one with a zone is kept over the floating one.
        QCOMPARE(describe(m.scheduledDepartureTime()), QStringLiteral("2024-01-15T10:00:00 Europe/Berlin offset 3600"));
        QCOMPARE(describe(m.expectedDepartureTime()), QStringLiteral("2024-01-15T10:07:00 Europe/Berlin offset 3600"));
        QCOMPARE(m.scheduledPlatform(), QStringLiteral("3"));
        // The scheduled platform was missing on the left and is filled from the right, while the
        // expected one is set on both sides and stays at the left value, 4 and not 5.
        QCOMPARE(m.expectedPlatform(), QStringLiteral("4"));
        QCOMPARE(m.disruptionEffect(), Disruption::NoService);
        // Notes are joined in order, left before right, and "B" appears once although both sides
        // have it.
        QCOMPARE(m.notes(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        QCOMPARE(m.loadInformation().size(), 1u);
        QCOMPARE(m.route().line().name(), QStringLiteral("S1"));
        // A cancellation reported by either side survives in both argument orders, so it cannot be
        // lost to the other side's default of normal service.
        QCOMPARE(Stopover::merge(rhs, lhs).disruptionEffect(), Disruption::NoService);

        // the inputs stay as they were
        QCOMPARE(lhs.disruptionEffect(), Disruption::NormalService);
        QCOMPARE(lhs.notes().size(), 2);
    }

    // Every mutating call works on this value alone.
    void detach()
    {
        // Filled in each part that a call below changes, so that a change leaking through a copy
        // would show here.
        Stopover original;
        Vehicle vehicle;
        vehicle.setFeatures({Feature(Feature::WiFi, Feature::Available), Feature(Feature::Toilet, Feature::Available)});
        original.setVehicleLayout(vehicle);
        LoadInfo load;
        load.setLoad(Load::Low);
        original.setLoadInformation({load});
        original.setNotes({QStringLiteral("first")});
        Line m4;
        m4.setName(QStringLiteral("M4"));
        m4.setMode(Line::Tramway);
        Route r;
        r.setLine(m4);
        original.setRoute(r);
        original.setStopPoint(stop(QStringLiteral("Alexanderplatz"), 52.52f, 13.41f));

        auto copy = original;
        QCOMPARE(copy.takeFeatures().size(), 2u);
        QVERIFY(copy.features().empty());
        QCOMPARE(original.features().size(), 2u);

        // Assigned again before each call, so that every check starts from a fresh copy. A copy
        // that had already been changed would no longer show whether the next call separates it
        // from the original.
        copy = original;
        copy.setFeatures({});
        QCOMPARE(original.features().size(), 2u);

        copy = original;
        QCOMPARE(copy.takeLoadInformation().size(), 1u);
        QCOMPARE(original.loadInformation().size(), 1u);

        copy = original;
        copy.addNote(QStringLiteral("second"));
        QCOMPARE(copy.notes().size(), 2);
        QCOMPARE(original.notes().size(), 1);

        copy = original;
        // This change lands two levels down, in the line inside the route, so the route and its
        // line must be separate from the original's as well.
        copy.applyMetaData(false);
        QVERIFY(copy.route().line().hasColor());
        QVERIFY(!original.route().line().hasColor());
    }

    void addNote()
    {
        Stopover s;
        s.addNote(QStringLiteral("Track works"));
        s.addNote(QStringLiteral("Track works"));
        // Markup without any text is dropped, so no empty note is added. The repeated note above
        // is ignored too.
        s.addNote(QStringLiteral("<p><br></p>"));
        QCOMPARE(s.notes(), QStringList{QStringLiteral("Track works")});
        // A longer note that contains an existing one takes its place, so the list still has one
        // entry for the track works.
        s.addNote(QStringLiteral("Track works until Friday"));
        // The HTML entity ends up as an ordinary space in the stored note.
        s.addNote(QStringLiteral("Lift&nbsp;out of order"));
        QCOMPARE(s.notes(), (QStringList{QStringLiteral("Track works until Friday"), QStringLiteral("Lift out of order")}));
    }

    void jsonForms_data()
    {
        QTest::addColumn<Stopover>("stopover");
        QTest::addColumn<QByteArray>("json");

        // With nothing set, not even the disruption effect is written, and the object is empty.
        QTest::newRow("default") << Stopover() << QByteArray("{}");
        Stopover cancelled;
        cancelled.setDisruptionEffect(Disruption::NoService);
        QTest::newRow("only no service") << cancelled << QByteArray("{\"disruptionEffect\":\"NoService\"}");
        Stopover platformOnly;
        platformOnly.setScheduledPlatform(QStringLiteral("7"));
        // As soon as another field is present, the effect is written even at its normal value,
        // unlike in the empty default.
        QTest::newRow("only a platform") << platformOnly << QByteArray("{\"disruptionEffect\":\"NormalService\",\"scheduledPlatform\":\"7\"}");
    }
    void jsonForms()
    {
        QFETCH(Stopover, stopover);
        QFETCH(QByteArray, json);
        const auto obj = Stopover::toJson(stopover);
        QCOMPARE(compactJson(obj), json);
        // Reading has to restore what was left out: for the empty object the effect must come back
        // as normal service.
        const auto back = Stopover::fromJson(obj);
        QCOMPARE(back.disruptionEffect(), stopover.disruptionEffect());
        QCOMPARE(back.scheduledPlatform(), stopover.scheduledPlatform());
    }

    void jsonRoundTrip()
    {
        const auto obj = Test::readJsonObject(QStringLiteral("stopover/departure.json"));
        // Stops here if the test data could not be read. An empty object would still parse to a
        // default stopover and make the checks below fail for a misleading reason.
        QVERIFY(!obj.isEmpty());
        const auto s = Stopover::fromJson(obj);
        QCOMPARE(describe(s.scheduledDepartureTime()), QStringLiteral("2024-01-15T10:00:00 Europe/Berlin offset 3600"));
        QCOMPARE(s.departureDelay(), 3);
        QCOMPARE(s.scheduledPlatform(), QStringLiteral("5"));
        QVERIFY(s.platformChanged());
        QCOMPARE(s.route().line().name(), QStringLiteral("M4"));
        QCOMPARE(s.stopPoint().name(), QStringLiteral("Alexanderplatz"));
        QCOMPARE(s.loadInformation().size(), 2u);
        QCOMPARE(s.vehicleLayout().sections().size(), 2u);
        QCOMPARE(s.platformLayout().sections().size(), 2u);
        QCOMPARE(s.notes().size(), 1);
        // the line takes its table entry again on reading
        QVERIFY(s.route().line().hasColor());

        const auto written = Stopover::toJson(s);
        // Compares one written form with the next instead of with the file, because reading
        // normalises values such as a platform name and the file need not match exactly.
        QCOMPARE(Stopover::toJson(Stopover::fromJson(written)), written);
        // A field lost on writing would be missing from both sides of the comparison above and go
        // unnoticed, so the keys are checked by name. A failure prints the missing key.
        for (const auto key : {"route", "stopPoint", "load", "vehicleLayout", "platformLayout", "notes", "expectedPlatform"}) {
            QVERIFY2(written.contains(QLatin1String(key)), key);
        }
    }

    void jsonList()
    {
        QJsonArray array;
        array.push_back(QJsonObject{{QStringLiteral("scheduledPlatform"), QStringLiteral("Gleis 2")}});
        // An entry that is not an object is not skipped but becomes a default stopover, so the
        // entries after it keep their positions.
        array.push_back(42);
        array.push_back(QJsonObject{{QStringLiteral("disruptionEffect"), QStringLiteral("NoService")}});
        const auto stops = Stopover::fromJson(array);
        QCOMPARE(stops.size(), 3u);
        QCOMPARE(stops[0].scheduledPlatform(), QStringLiteral("2"));
        QCOMPARE(stops[1].disruptionEffect(), Disruption::NormalService);
        QCOMPARE(stops[2].disruptionEffect(), Disruption::NoService);

        const auto back = Stopover::toJson(stops);
        QCOMPARE(back.size(), 3);
        // The default stopover in the place of the 42 is written as an empty object, so the number
        // does not come back.
        QCOMPARE(back.at(1).toObject(), QJsonObject());
        QCOMPARE(back.at(2).toObject().value(QLatin1String("disruptionEffect")).toString(), QStringLiteral("NoService"));
    }
};

QTEST_GUILESS_MAIN(StopoverTest)

#include "stopovertest.moc"
