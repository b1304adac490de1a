/*
 * Tests the free functions that validate, shorten, compare and merge IFOPT identifiers and that
 * check UIC station codes. Qt Test runs each method ending in _data first, then calls the method
 * of the same name without that suffix once per row, where QFETCH reads the columns back by name
 * and type. A column therefore has to be renamed or retyped in both methods together. The rows
 * share no state, so they can be added or reordered freely, and a failure is reported under its
 * row name.
 */
#include "ifopt_p.h"
#include "uic_p.h"

#include <QTest>

#include <vector>

using namespace Movari;

class IdentifierTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testIdentifierTypes()
    {
        QCOMPARE(ifoptIdentifierType(), QLatin1String("ifopt"));
        QCOMPARE(uicIdentifierType(), QLatin1String("uic"));
    }

    void testIsValidIfopt_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");

        // The first three rows cover the accepted lengths of three, four and five colon-separated
        // parts. Two, six and seven parts are rejected further down.
        QTest::newRow("stop place") << QStringLiteral("de:08111:6115") << true;
        QTest::newRow("area") << QStringLiteral("de:08111:6115:1") << true;
        QTest::newRow("quay") << QStringLiteral("de:08111:6115:1:2") << true;
        // Six characters is the least a valid identifier can have: two country letters, two colons
        // and two parts of one character each.
        QTest::newRow("shortest") << QStringLiteral("de:1:2") << true;
        // The country here is ß and ü, so the check has to accept letters in general and not just
        // a to z.
        QTest::newRow("non-Latin letters") << QStringLiteral("\u00df\u00fc:1:2") << true;
        QTest::newRow("two parts") << QStringLiteral("de:08111") << false;
        QTest::newRow("six parts") << QStringLiteral("de:08111:6115:1:2:3") << false;
        QTest::newRow("six colons") << QStringLiteral("de:0:6:1:2:3:4") << false;
        QTest::newRow("empty part") << QStringLiteral("de::6115:1") << false;
        QTest::newRow("empty inner part") << QStringLiteral("de:08111::1") << false;
        QTest::newRow("trailing colon") << QStringLiteral("de:08111:6115:") << false;
        QTest::newRow("leading colon") << QStringLiteral(":de:08111:6115") << false;
        QTest::newRow("digit in country") << QStringLiteral("d1:08111:6115") << false;
        QTest::newRow("three-letter country") << QStringLiteral("deu:08111:6115") << false;
        // Three non-empty parts, but five characters in all. The one-letter country breaks the
        // two-letter rule as well, so the input fails on either count.
        QTest::newRow("too short") << QStringLiteral("a:b:c") << false;
        // Splitting this gives three parts with the last one empty, so a check that merely counts
        // colons would let it through.
        QTest::newRow("five characters") << QStringLiteral("de:1:") << false;
        QTest::newRow("no colons") << QStringLiteral("de081116115") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void testIsValidIfopt()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(isValidIfopt(id), valid);
    }

    void testTruncateIfopt_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("parts");
        QTest::addColumn<QString>("expected");

        const auto quay = QStringLiteral("de:08111:6115:1:2");
        // Parts are counted from the left and the cut falls before the colon that follows the last
        // kept part: 3 of these 5 parts leave de:08111:6115, without a trailing colon.
        QTest::newRow("stop place of quay") << quay << 3 << QStringLiteral("de:08111:6115");
        QTest::newRow("area of quay") << quay << 4 << QStringLiteral("de:08111:6115:1");
        QTest::newRow("country") << quay << 1 << QStringLiteral("de");
        QTest::newRow("all parts") << quay << 5 << quay;
        QTest::newRow("more than there are") << QStringLiteral("de:08111") << 3 << QStringLiteral("de:08111");
        // A count of zero or less means no cut: the whole identifier comes back, not an empty
        // string.
        QTest::newRow("zero") << quay << 0 << quay;
        QTest::newRow("negative") << quay << -1 << quay;
        // The third colon ends the third part and is dropped. isValidIfopt() rejects identifiers
        // of this form, so truncation has to work without validating first.
        QTest::newRow("trailing colon") << QStringLiteral("a:b:c:") << 3 << QStringLiteral("a:b:c");
        QTest::newRow("empty") << QString() << 3 << QString();
    }
    void testTruncateIfopt()
    {
        QFETCH(QString, id);
        QFETCH(int, parts);
        QFETCH(QString, expected);
        QCOMPARE(truncateIfopt(id, parts).toString(), expected);
    }

    void testIsSameIfoptStopPlace_data()
    {
        QTest::addColumn<QString>("lhs");
        QTest::addColumn<QString>("rhs");
        QTest::addColumn<bool>("same");

        QTest::newRow("quay and stop place") << QStringLiteral("de:08111:6115:1:2") << QStringLiteral("de:08111:6115") << true;
        QTest::newRow("two quays") << QStringLiteral("de:08111:6115:1:2") << QStringLiteral("de:08111:6115:3") << true;
        QTest::newRow("other stop place") << QStringLiteral("de:08111:6115") << QStringLiteral("de:08111:6116") << false;
        // 61150 begins with the characters of 6115, so the comparison must respect the part
        // boundary; a plain startsWith() would report a match.
        QTest::newRow("prefix is not enough") << QStringLiteral("de:08111:6115") << QStringLiteral("de:08111:61150") << false;
        QTest::newRow("case-sensitive") << QStringLiteral("de:08111:6115") << QStringLiteral("DE:08111:6115") << false;
    }
    void testIsSameIfoptStopPlace()
    {
        QFETCH(QString, lhs);
        QFETCH(QString, rhs);
        QFETCH(bool, same);
        QCOMPARE(isSameIfoptStopPlace(lhs, rhs), same);
        // The relation has to be symmetric, so each row is checked in both directions and needs no
        // mirrored twin in the table.
        QCOMPARE(isSameIfoptStopPlace(rhs, lhs), same);
    }

    void testMergeIfopt_data()
    {
        QTest::addColumn<QString>("lhs");
        QTest::addColumn<QString>("rhs");
        QTest::addColumn<QString>("expected");

        // Within one stop place the result is the longest run of leading parts both sides share:
        // here four of five, as 2 and 3 differ in the last part.
        QTest::newRow("two quays of one area") << QStringLiteral("de:08111:6115:1:2") << QStringLiteral("de:08111:6115:1:3")
                                               << QStringLiteral("de:08111:6115:1");
        QTest::newRow("two areas") << QStringLiteral("de:08111:6115:1") << QStringLiteral("de:08111:6115:2")
                                   << QStringLiteral("de:08111:6115");
        QTest::newRow("area and its quay") << QStringLiteral("de:08111:6115:1") << QStringLiteral("de:08111:6115:1:2")
                                           << QStringLiteral("de:08111:6115:1");
        QTest::newRow("quay and stop place") << QStringLiteral("de:08111:6115:1:2") << QStringLiteral("de:08111:6115")
                                             << QStringLiteral("de:08111:6115");
        // With different stop places the shared parts would be just de:08111, which names no stop.
        // The merge then gives up and returns lhs unchanged, so the order of the arguments matters
        // in this case.
        QTest::newRow("other stop place") << QStringLiteral("de:08111:6115") << QStringLiteral("de:08111:6116")
                                          << QStringLiteral("de:08111:6115");
        QTest::newRow("equal") << QStringLiteral("de:08111:6115:1:2") << QStringLiteral("de:08111:6115:1:2")
                               << QStringLiteral("de:08111:6115:1:2");
        // An empty side carries no information, so the other one is returned whole instead of
        // being cut down to an empty common prefix.
        QTest::newRow("lhs empty") << QString() << QStringLiteral("de:08111:6115") << QStringLiteral("de:08111:6115");
        QTest::newRow("rhs empty") << QStringLiteral("de:08111:6115:1") << QString() << QStringLiteral("de:08111:6115:1");
    }
    void testMergeIfopt()
    {
        QFETCH(QString, lhs);
        QFETCH(QString, rhs);
        QFETCH(QString, expected);
        QCOMPARE(mergeIfopt(lhs, rhs), expected);
    }

    void testMergeIfoptOwnsResult()
    {
        // Callers merge identifiers read from temporaries; the result must outlive them.
        const QString merged = mergeIfopt(QString(QStringLiteral("de:08111:6115:1:") + QString::number(2)),
                                          QString(QStringLiteral("de:08111:6115:1:") + QString::number(3)));
        // Both temporaries are destroyed at the end of the previous statement, so a result that
        // merely pointed into their buffers would dangle here. The expected value equals neither
        // argument, which means it had to be cut out of one.
        QCOMPARE(merged, QStringLiteral("de:08111:6115:1"));
    }

    void testIsUicStationCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QList<int>>("countries");
        QTest::addColumn<bool>("valid");

        // An empty list means that no country filter applies. The code must then have exactly
        // seven ASCII digits and not start with zero.
        const QList<int> none;
        const QList<int> deAt{80, 81};
        QTest::newRow("seven digits") << QStringLiteral("8011160") << none << true;
        QTest::newRow("leading zero") << QStringLiteral("0811160") << none << false;
        QTest::newRow("eight digits") << QStringLiteral("80111601") << none << false;
        QTest::newRow("padded, no country list") << QStringLiteral("008011160") << none << false;
        QTest::newRow("six digits") << QStringLiteral("801116") << none << false;
        QTest::newRow("letter") << QStringLiteral("80111a0") << none << false;
        // These are Arabic-Indic digits spelling 8011160. QChar::isDigit() would accept them, so
        // the check has to compare against '0' to '9'.
        QTest::newRow("non-ASCII digits") << QStringLiteral("\u0668\u0660\u0661\u0661\u0661\u0666\u0660") << none << false;
        QTest::newRow("empty") << QString() << none << false;

        QTest::newRow("listed country") << QStringLiteral("8011160") << deAt << true;
        QTest::newRow("last listed country") << QStringLiteral("8100001") << deAt << true;
        // Nine digits are accepted when the first two are 00 and the rest starts with a listed
        // country: 00 + 8011160 gives country 80. Without a list the same code is rejected above.
        QTest::newRow("padded, listed country") << QStringLiteral("008011160") << deAt << true;
        QTest::newRow("other country") << QStringLiteral("8711160") << deAt << false;
        QTest::newRow("padded, other country") << QStringLiteral("008711160") << deAt << false;
        QTest::newRow("padding not zero") << QStringLiteral("108011160") << deAt << false;
        // A listed country 0 permits the leading zeros that are refused without a list. At seven
        // digits the 00 is the country and not padding.
        QTest::newRow("country 0 listed") << QStringLiteral("0011160") << QList<int>{0, 80} << true;
        QTest::newRow("short, listed country") << QStringLiteral("801116") << deAt << false;
        QTest::newRow("letter, listed country") << QStringLiteral("80111x0") << deAt << false;
    }
    void testIsUicStationCode()
    {
        QFETCH(QString, code);
        QFETCH(QList<int>, countries);
        QFETCH(bool, valid);

        // The table holds QList<int> for convenience, while the function is given bytes. The cast
        // keeps values from 0 to 255 intact; larger ones in a new row would wrap around.
        std::vector<uint8_t> countryCodes;
        for (const auto c : countries) {
            countryCodes.push_back(static_cast<uint8_t>(c));
        }
        QCOMPARE(isUicStationCode(code, countryCodes), valid);
    }
};

// The guiless variant creates a QCoreApplication, so the test runs without a display. The moc file
// has to be included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(IdentifierTest)

#include "identifiertest.moc"
