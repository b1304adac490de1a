/*
 * Checks how two date-times or two strings that describe the same thing are aligned, compared and
 * merged. Small helpers build times of four kinds: floating (Qt::LocalTime), UTC, fixed offset and
 * named zone. Each test function takes its rows from the matching _data function. Aligned and
 * merged times are compared through describe(), because QDateTime's own equality looks at the
 * instant and would accept a result that carries the wrong zone.
 */
#include "mergeutil_p.h"

#include <QTest>
#include <QTimeZone>

using namespace Movari;

// Rows are built at run time, so times derived from floating ones follow the TZ the test runs in.
namespace {
// In June Berlin is at +02:00 and London at +01:00, and the expected values rely on it: 10:03 in
// Berlin is 08:03 UTC. A winter date here would shift them by an hour.
const QDate Summer(2024, 6, 5);

// A floating time has wall-clock fields but no stated zone. Qt reads it in the system's zone as
// soon as an instant is needed.
QDateTime floating(int h, int m, QDate date = Summer)
{
    return QDateTime(date, QTime(h, m));
}

QDateTime utc(int h, int m, QDate date = Summer)
{
    return QDateTime(date, QTime(h, m), Qt::UTC);
}

// The offset is in seconds east of UTC, so -5400 means UTC-01:30.
QDateTime offset(int h, int m, int secs, QDate date = Summer)
{
    return QDateTime(date, QTime(h, m), Qt::OffsetFromUTC, secs);
}

// An unknown zone ID gives an invalid QTimeZone and with it an invalid QDateTime, not an error.
QDateTime zoned(int h, int m, const char *zone, QDate date = Summer)
{
    return QDateTime(date, QTime(h, m), QTimeZone(zone));
}

// Wall-clock fields and the kind of time: comparing these checks the label and, for
// everything but floating times, the instant.
QString describe(const QDateTime &dt)
{
    // All invalid times share one label, so two of them compare equal whatever else they hold.
    if (!dt.isValid()) {
        return QStringLiteral("invalid");
    }
    const QString wallClock = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // 10:05 in Berlin and 08:05 UTC are equal as QDateTime values. The suffix is what tells them
    // apart here.
    switch (dt.timeSpec()) {
    case Qt::LocalTime:
        return wallClock + QLatin1String(" floating");
    case Qt::UTC:
        return wallClock + QLatin1String(" UTC");
    case Qt::OffsetFromUTC:
        return wallClock + QLatin1String(" offset ") + QString::number(dt.offsetFromUtc());
    // The offset is printed next to the zone ID so that a time with the right zone but the offset
    // of another season does not match.
    case Qt::TimeZone:
        return wallClock + QLatin1Char(' ') + QString::fromUtf8(dt.timeZone().id()) + QLatin1String(" offset ")
            + QString::number(dt.offsetFromUtc());
    }
    return QString();
}
}

class MergeUtilTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Without time zone data the zoned rows would be invalid on both sides and could match as
    // "invalid". Stopping here prevents such an empty success.
    void initTestCase()
    {
        QVERIFY(QTimeZone("Europe/Berlin").isValid());
    }

    // Only a floating time is expected to change, and it keeps its wall clock: 10:05 with a Berlin
    // reference becomes 10:05 in Berlin, whatever zone the test runs in.
    void testAlignFloatingTime_data()
    {
        QTest::addColumn<QDateTime>("dt");
        QTest::addColumn<QDateTime>("reference");
        QTest::addColumn<QDateTime>("expected");

        QTest::newRow("floating to zone") << floating(10, 5) << zoned(10, 3, "Europe/Berlin") << zoned(10, 5, "Europe/Berlin");
        // The zone's offset is the one at the aligned time's own date.
        QTest::newRow("floating to zone, other season")
            << floating(10, 5) << zoned(10, 3, "Europe/Berlin", QDate(2024, 1, 15)) << zoned(10, 5, "Europe/Berlin");
        QTest::newRow("floating to offset") << floating(10, 5) << offset(10, 3, -5400) << offset(10, 5, -5400);
        // UTC given as a QTimeZone counts as a zone and is adopted, whereas the Qt::UTC reference
        // in the next row leaves the time floating.
        QTest::newRow("floating to UTC zone") << floating(10, 5) << QDateTime(Summer, QTime(9, 0), QTimeZone::utc())
                                              << QDateTime(Summer, QTime(10, 5), QTimeZone::utc());
        QTest::newRow("floating, UTC reference") << floating(10, 5) << utc(10, 3) << floating(10, 5);
        QTest::newRow("floating, floating reference") << floating(10, 5) << floating(10, 3) << floating(10, 5);
        QTest::newRow("floating, invalid reference") << floating(10, 5) << QDateTime() << floating(10, 5);
        // 17 * 3600 is 61200 s. Such a reference is expected to have the same effect as an invalid
        // one: the time stays floating.
        QTest::newRow("floating, offset beyond 16 h") << floating(10, 5) << offset(10, 3, 17 * 3600) << floating(10, 5);
        QTest::newRow("UTC unchanged") << utc(10, 5) << zoned(10, 3, "Europe/Berlin") << utc(10, 5);
        QTest::newRow("offset unchanged") << offset(10, 5, 3600) << zoned(10, 3, "Europe/Berlin") << offset(10, 5, 3600);
        QTest::newRow("zone unchanged") << zoned(10, 5, "Europe/London") << zoned(10, 3, "Europe/Berlin")
                                        << zoned(10, 5, "Europe/London");
    }
    void testAlignFloatingTime()
    {
        QFETCH(QDateTime, dt);
        QFETCH(QDateTime, reference);
        QFETCH(QDateTime, expected);
        QCOMPARE(describe(alignFloatingTime(dt, reference)), describe(expected));
    }

    // A floating side is first read in the other side's zone or offset, so 10:05 against 10:03 in
    // Berlin is 120 s apart in every system zone. The two flags hold the result of the less-than
    // check in each argument order.
    void testAlignedTimeComparison_data()
    {
        QTest::addColumn<QDateTime>("lhs");
        QTest::addColumn<QDateTime>("rhs");
        QTest::addColumn<qint64>("difference");
        QTest::addColumn<bool>("lhsEarlier");
        QTest::addColumn<bool>("rhsEarlier");

        QTest::newRow("floating vs zone") << floating(10, 5) << zoned(10, 3, "Europe/Berlin") << 120ll << false << true;
        QTest::newRow("zone vs floating") << zoned(10, 3, "Europe/Berlin") << floating(10, 5) << 120ll << true << false;
        QTest::newRow("floating vs offset") << floating(10, 5) << offset(10, 7, 19800) << 120ll << true << false;
        // Read in the system's zone: the UTC value is 2 min before the floating one as the system sees it.
        QTest::newRow("floating vs UTC") << floating(10, 5) << floating(10, 3).toUTC() << 120ll << false << true;
        QTest::newRow("two floating") << floating(10, 5) << floating(10, 3) << 120ll << false << true;
        // The dates must take part in the comparison: 23:59 on 5 June to 00:01 on 6 June is 120 s,
        // not almost a day.
        QTest::newRow("floating vs zone across midnight")
            << floating(23, 59) << zoned(0, 1, "Europe/Berlin", Summer.addDays(1)) << 120ll << true << false;
        // 10:03 at +02:00 is 08:03 UTC. For equal instants neither side is earlier, so both flags
        // are false.
        QTest::newRow("same instant, zone vs UTC") << zoned(10, 3, "Europe/Berlin") << utc(8, 3) << 0ll << false << false;
        // Equal wall clocks, different instants: 10:05 at +01:00 is 09:05 UTC and 10:05 in Berlin
        // is 08:05 UTC, which makes the left side 3600 s later.
        QTest::newRow("offset vs zone") << offset(10, 5, 3600) << zoned(10, 5, "Europe/Berlin") << 3600ll << false << true;
        QTest::newRow("equal floating") << floating(10, 5) << floating(10, 5) << 0ll << false << false;
    }
    void testAlignedTimeComparison()
    {
        QFETCH(QDateTime, lhs);
        QFETCH(QDateTime, rhs);
        QFETCH(qint64, difference);
        QFETCH(bool, lhsEarlier);
        QFETCH(bool, rhsEarlier);

        // The difference has no sign, so swapping the arguments must not change it. The direction
        // is covered by the less-than checks below.
        QCOMPARE(alignedTimeDifference(lhs, rhs), difference);
        QCOMPARE(alignedTimeDifference(rhs, lhs), difference);
        QCOMPARE(alignedTimeLessThan(lhs, rhs), lhsEarlier);
        QCOMPARE(alignedTimeLessThan(rhs, lhs), rhsEarlier);
    }

    // The result is one of the two inputs, unchanged. The rows rank a zone above an offset, an
    // offset above UTC, and UTC above a floating time. Within one rank the left side wins, except
    // for two UTC times, where the right one does.
    void testMergeScheduledTime_data()
    {
        QTest::addColumn<QDateTime>("lhs");
        QTest::addColumn<QDateTime>("rhs");
        QTest::addColumn<QDateTime>("expected");

        // The two valid times in a row differ in their minutes, so picking the wrong side shows
        // even where both are of the same kind.
        const auto berlin = zoned(10, 0, "Europe/Berlin");
        const auto london = zoned(10, 1, "Europe/London");
        QTest::newRow("floating, zone") << floating(10, 1) << berlin << berlin;
        QTest::newRow("zone, floating") << berlin << floating(10, 1) << berlin;
        QTest::newRow("two zones") << berlin << london << berlin;
        QTest::newRow("zone, offset") << berlin << offset(10, 1, 3600) << berlin;
        QTest::newRow("zone, UTC") << berlin << utc(10, 1) << berlin;
        QTest::newRow("offset, zone") << offset(10, 1, 3600) << berlin << berlin;
        QTest::newRow("two offsets") << offset(10, 1, 3600) << offset(10, 2, 7200) << offset(10, 1, 3600);
        QTest::newRow("offset, UTC") << offset(10, 1, 3600) << utc(10, 2) << offset(10, 1, 3600);
        QTest::newRow("offset, floating") << offset(10, 1, 3600) << floating(10, 2) << offset(10, 1, 3600);
        QTest::newRow("two UTC") << utc(10, 1) << utc(10, 2) << utc(10, 2);
        QTest::newRow("UTC, offset") << utc(10, 1) << offset(10, 2, 3600) << offset(10, 2, 3600);
        QTest::newRow("UTC, floating") << utc(10, 1) << floating(10, 2) << utc(10, 1);
        QTest::newRow("floating, UTC") << floating(10, 1) << utc(10, 2) << utc(10, 2);
        QTest::newRow("floating, offset") << floating(10, 1) << offset(10, 2, 3600) << offset(10, 2, 3600);
        QTest::newRow("two floating") << floating(10, 1) << floating(10, 2) << floating(10, 1);
        // Validity counts before rank: even a floating time beats an invalid one.
        QTest::newRow("invalid, floating") << QDateTime() << floating(10, 2) << floating(10, 2);
        QTest::newRow("zone, invalid") << berlin << QDateTime() << berlin;
        QTest::newRow("floating, invalid") << floating(10, 1) << QDateTime() << floating(10, 1);
        QTest::newRow("both invalid") << QDateTime() << QDateTime() << QDateTime();
    }
    void testMergeScheduledTime()
    {
        QFETCH(QDateTime, lhs);
        QFETCH(QDateTime, rhs);
        QFETCH(QDateTime, expected);
        QCOMPARE(describe(mergeScheduledTime(lhs, rhs)), describe(expected));
    }

    // Unlike the scheduled merge, the later time wins here, and it may then take over the zone or
    // offset of the earlier one. The reversed rows check that the argument order does not matter.
    void testMergeExpectedTime_data()
    {
        QTest::addColumn<QDateTime>("lhs");
        QTest::addColumn<QDateTime>("rhs");
        QTest::addColumn<QDateTime>("expected");

        QTest::newRow("later floating takes zone") << floating(10, 5) << zoned(10, 3, "Europe/Berlin")
                                                   << zoned(10, 5, "Europe/Berlin");
        QTest::newRow("later floating takes zone, reversed") << zoned(10, 3, "Europe/Berlin") << floating(10, 5)
                                                             << zoned(10, 5, "Europe/Berlin");
        QTest::newRow("later zone") << zoned(10, 3, "Europe/Berlin") << floating(10, 1) << zoned(10, 3, "Europe/Berlin");
        QTest::newRow("equal floating") << floating(10, 5) << floating(10, 5) << floating(10, 5);
        QTest::newRow("two floating") << floating(10, 1) << floating(10, 5) << floating(10, 5);
        // 10:03 in London is 09:03 UTC and 10:03 in Berlin is 08:03 UTC. London is later and keeps
        // its own zone.
        QTest::newRow("two zones") << zoned(10, 3, "Europe/Berlin") << zoned(10, 3, "Europe/London")
                                   << zoned(10, 3, "Europe/London");

        // Adopting a zone or offset keeps the instant of a UTC or fixed-offset time.
        QTest::newRow("later offset takes zone") << zoned(10, 3, "Europe/Berlin") << offset(10, 10, 3600)
                                                 << zoned(11, 10, "Europe/Berlin");
        // 10:10 at +01:00 is 09:10 UTC, later than Berlin's 08:03 UTC, and reads 11:10 in Berlin.
        QTest::newRow("later offset takes zone, reversed") << offset(10, 10, 3600) << zoned(10, 3, "Europe/Berlin")
                                                           << zoned(11, 10, "Europe/Berlin");
        QTest::newRow("later UTC takes zone") << utc(10, 5) << zoned(10, 3, "Europe/Berlin") << zoned(12, 5, "Europe/Berlin");
        QTest::newRow("later UTC takes offset") << utc(10, 5) << offset(10, 3, 3600) << offset(11, 5, 3600);
        // 11:00 at +01:00 is 10:00 UTC, so neither is later and the side with the offset is
        // preferred.
        QTest::newRow("tie, UTC takes offset") << utc(10, 0) << offset(11, 0, 3600) << offset(11, 0, 3600);
        QTest::newRow("later UTC takes first offset")
            << offset(10, 3, 7200) << utc(10, 5) << offset(12, 5, 7200);

        QTest::newRow("later floating takes offset") << floating(10, 5) << offset(10, 3, 3600) << offset(10, 5, 3600);
        QTest::newRow("later offset") << floating(10, 1) << offset(10, 3, 3600) << offset(10, 3, 3600);
        // 10:03 at -01:00 is 11:03 UTC against 09:03 UTC. A time that has an offset does not adopt
        // another one.
        QTest::newRow("later offset over offset") << offset(10, 3, 3600) << offset(10, 3, -3600) << offset(10, 3, -3600);
        // The UTC value is derived from a floating 10:03, which keeps it 2 min after 10:01 in any
        // system zone. The next row shows that a later floating time does not adopt UTC.
        QTest::newRow("floating earlier than UTC") << floating(10, 1) << floating(10, 3).toUTC() << floating(10, 3).toUTC();
        QTest::newRow("floating later than UTC") << floating(10, 5) << floating(10, 3).toUTC() << floating(10, 5);

        QTest::newRow("invalid, floating") << QDateTime() << floating(10, 1) << floating(10, 1);
        QTest::newRow("zone, invalid") << zoned(10, 3, "Europe/Berlin") << QDateTime() << zoned(10, 3, "Europe/Berlin");
    }
    void testMergeExpectedTime()
    {
        QFETCH(QDateTime, lhs);
        QFETCH(QDateTime, rhs);
        QFETCH(QDateTime, expected);

        const auto merged = mergeExpectedTime(lhs, rhs);
        QCOMPARE(describe(merged), describe(expected));
        // Only a floating time may be moved; everything else keeps the instant it had.
        const auto &later = alignedTimeLessThan(lhs, rhs) ? rhs : lhs;
        // On a tie the left side is used, which has the same instant anyway. A default-constructed
        // QDateTime is also Qt::LocalTime, so an invalid side skips this check.
        if (later.timeSpec() != Qt::LocalTime) {
            QCOMPARE(merged.toMSecsSinceEpoch(), later.toMSecsSinceEpoch());
        }
    }

    // The longer string wins. At equal length the one that sorts first wins, which makes the
    // result independent of the argument order.
    void testMergeString_data()
    {
        QTest::addColumn<QString>("lhs");
        QTest::addColumn<QString>("rhs");
        QTest::addColumn<QString>("expected");

        QTest::newRow("longer wins") << QStringLiteral("Hbf") << QStringLiteral("Hauptbahnhof") << QStringLiteral("Hauptbahnhof");
        QTest::newRow("longer wins, reversed") << QStringLiteral("Hauptbahnhof") << QStringLiteral("Hbf") << QStringLiteral("Hauptbahnhof");
        QTest::newRow("lower wins") << QStringLiteral("Abc") << QStringLiteral("Abd") << QStringLiteral("Abc");
        QTest::newRow("lower wins, reversed") << QStringLiteral("Abd") << QStringLiteral("Abc") << QStringLiteral("Abc");
        // 'A' is U+0041 and 'a' is U+0061, so a plain code unit comparison puts upper case first.
        QTest::newRow("upper case first") << QStringLiteral("abc") << QStringLiteral("Abc") << QStringLiteral("Abc");
        QTest::newRow("empty loses") << QString() << QStringLiteral("A") << QStringLiteral("A");
        QTest::newRow("empty loses, reversed") << QStringLiteral("A") << QString() << QStringLiteral("A");
        QTest::newRow("both empty") << QString() << QString() << QString();
        // Lengths and order are in UTF-16 code units, not characters or code points.
        QTest::newRow("decomposed is longer") << QStringLiteral("Caf\u00e9") << QStringLiteral("Cafe\u0301")
                                              << QStringLiteral("Cafe\u0301");
        // Both strings are two code units long. The emoji starts with the surrogate D83D, which is
        // below FFFD, so it wins although its code point is the higher one.
        QTest::newRow("surrogates sort by code unit") << QStringLiteral("\uFFFDa") << QString::fromUtf16(u"\U0001F68B")
                                                      << QString::fromUtf16(u"\U0001F68B");
    }
    void testMergeString()
    {
        QFETCH(QString, lhs);
        QFETCH(QString, rhs);
        QFETCH(QString, expected);
        // QString equality treats null and empty alike, so the "both empty" row accepts either.
        QCOMPARE(mergeString(lhs, rhs), expected);
    }
};

QTEST_GUILESS_MAIN(MergeUtilTest)

#include "mergeutiltest.moc"
