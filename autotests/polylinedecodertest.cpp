/*
 * Checks a decoder that turns encoded text into integers and, two by two, into map points. A
 * character's code minus 63 gives a six-bit group: the low five bits are payload, lowest group
 * first, and 32 marks that more follow. The lowest bit of the joined value holds the sign.
 * PolylineDecoderBase is tested on single integers, PolylineDecoder on points, where each pair is
 * a difference added to running sums kept between calls.
 */
#include "polylinedecoder_p.h"

#include <QTest>

#include <limits>

using namespace Movari;

namespace {
// Five points, encoded by hand: (52.52, 13.405), (52.521, 13.404), (52.5, 13.45),
// (-33.86882, 151.20929), (0, 0) as latitude, longitude.
constexpr char Reference[] = "_yp_IgdypAgEfEfbCo~Gb|cnOqbygYc_vmE`a|y[";

// The text holds latitude before longitude, while QPointF takes x first, so longitude comes first
// here.
const QPolygonF ReferencePoints{
    QPointF(13.405, 52.52),
    QPointF(13.404, 52.521),
    QPointF(13.45, 52.5),
    QPointF(151.20929, -33.86882),
    QPointF(0.0, 0.0),
};

// Returned when no complete value is left. It equals the largest value that can be encoded, so a
// result alone cannot tell the two apart.
constexpr int32_t EndMarker = std::numeric_limits<int32_t>::max();

void comparePolygons(const QPolygonF &actual, const QPolygonF &expected)
{
    // The size is compared first so that the loop cannot index past the shorter polygon. A failed
    // check leaves just this helper; the calling test goes on, marked as failed.
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        QVERIFY2(qAbs(actual[i].x() - expected[i].x()) < 1e-9 && qAbs(actual[i].y() - expected[i].y()) < 1e-9,
                 qPrintable(QStringLiteral("point %1").arg(i)));
    }
}
}

class PolylineDecoderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readInt_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("values");

        QTest::newRow("zero") << QByteArray("?") << QList<int>{0, EndMarker};
        QTest::newRow("minus one") << QByteArray("@") << QList<int>{-1, EndMarker};
        QTest::newRow("one") << QByteArray("A") << QList<int>{1};
        // 31 is the largest group that ends a value, 32 the smallest that continues it
        QTest::newRow("chunk of value 31") << QByteArray("^") << QList<int>{-16, EndMarker};
        QTest::newRow("last chunk of value 31") << QByteArray("_^") << QList<int>{496, EndMarker};
        // "o}@" gives groups 48, 62 and 1, so 16 + 30 * 32 + 1 * 1024 = 2000, which is 1000 after
        // dropping the sign bit; "n}@" gives 1999, which is odd and so becomes -1000.
        QTest::newRow("continued") << QByteArray("_@o}@n}@") << QList<int>{16, 1000, -1000, EndMarker};
        QTest::newRow("largest") << QByteArray("}~~~~~B") << QList<int>{std::numeric_limits<int>::max()};
        QTest::newRow("smallest") << QByteArray("~~~~~~B") << QList<int>{std::numeric_limits<int>::min()};
        // more groups than 32 bits hold: defined, if meaningless
        QTest::newRow("overlong") << QByteArray("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~?") << QList<int>{std::numeric_limits<int>::min()};
        QTest::newRow("empty") << QByteArray() << QList<int>{EndMarker, EndMarker};
        QTest::newRow("ends inside a value") << QByteArray("?_") << QList<int>{0, EndMarker};
        // The explicit length keeps the NUL and the A after it in the array. The decoder stays at
        // the NUL, so the second A is not read.
        QTest::newRow("NUL") << QByteArray("A\0A", 3) << QList<int>{1, EndMarker, EndMarker};
    }

    void readInt()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, values);
        PolylineDecoderBase decoder(text);
        for (const auto value : values) {
            QCOMPARE(decoder.readNextIntNonDifferential(), value);
        }
    }

    void readPolygon()
    {
        PolylineDecoder decoder(Reference, Reference + sizeof(Reference) - 1);
        QPolygonF polygon;
        decoder.readPolygon(polygon, -1);
        comparePolygons(polygon, ReferencePoints);
        QVERIFY(!decoder.hasNext());

        // nothing left
        decoder.readPolygon(polygon, 3);
        QCOMPARE(polygon.size(), ReferencePoints.size());

        PolylineDecoder empty(QByteArrayView{});
        empty.readPolygon(polygon, -1);
        QCOMPARE(polygon.size(), ReferencePoints.size());
    }

    void readPolygonInSteps_data()
    {
        QTest::addColumn<QList<int>>("counts");
        QTest::newRow("one, then the rest") << QList<int>{1, -1};
        QTest::newRow("two by two") << QList<int>{2, 2, 2};
        QTest::newRow("zero is nothing") << QList<int>{0, 3, 0, 5};
        QTest::newRow("more than there is") << QList<int>{std::numeric_limits<int>::max()};
    }

    // Sections of one line are read one after the other, each call continuing the sums.
    void readPolygonInSteps()
    {
        QFETCH(QList<int>, counts);
        PolylineDecoder decoder{QByteArrayView(Reference)};
        QPolygonF all;
        for (const auto count : counts) {
            QPolygonF part;
            decoder.readPolygon(part, count);
            if (count >= 0) {
                QVERIFY(part.size() <= count);
            }
            // If the sums restarted with each call, the second point would come out at latitude
            // 0.001 instead of 52.521 in the first row.
            all += part;
        }
        comparePolygons(all, ReferencePoints);
    }

    void truncated_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("points");

        const QByteArray reference(Reference);
        // The first point takes ten characters and the second four, "gE" then "fE". Cut at 12, the
        // second point has its latitude but no longitude and is dropped; 14 characters hold both
        // points.
        QTest::newRow("ends after a latitude") << reference.left(12) << 1;
        QTest::newRow("ends inside the longitude") << reference.left(14) << 2;
        QTest::newRow("ends inside the latitude") << reference.left(11) << 1;
        QTest::newRow("NUL between latitude and longitude") << (reference.left(12) + '\0' + reference.mid(12)) << 1;
        QTest::newRow("one character") << QByteArray("?") << 0;
    }

    // An incomplete point is dropped instead of adding the end marker to the sums.
    void truncated()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, points);
        PolylineDecoder decoder(text);
        QPolygonF polygon;
        decoder.readPolygon(polygon, -1);
        comparePolygons(polygon, ReferencePoints.first(points));
        decoder.readPolygon(polygon, -1);
        QCOMPARE(polygon.size(), points);
    }

    // Sums beyond 32 bits: no overflow (the sanitizer build checks that).
    void hostileSums()
    {
        PolylineDecoder decoder(QByteArrayView("}~~~~~B}~~~~~B}~~~~~B}~~~~~B"));
        QPolygonF polygon;
        decoder.readPolygon(polygon, -1);
        // Each value here equals the end marker, yet both points count, so the end has to be
        // recognised by something other than the value. The second latitude is 4294967294 /
        // 100000.
        QCOMPARE(polygon.size(), 2);
        QCOMPARE(polygon[1].y(), 2.0 * std::numeric_limits<int>::max() / 100000.0);
    }
};

QTEST_GUILESS_MAIN(PolylineDecoderTest)
#include "polylinedecodertest.moc"
