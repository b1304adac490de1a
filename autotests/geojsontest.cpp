/*
 * Checks reading and writing of GeoJSON geometries as Qt points and polygons, with longitude as x
 * and latitude as y. Most tests feed in short JSON texts and compare the exact points, including
 * what malformed geometries turn into. The union of overlapping polygons can't be compared point
 * by point, so it is measured against a reference built with QPolygonF::united(): both must have
 * the same bounding box and contain the same points of a grid.
 */
#include "geojson_p.h"

#include "testdata.h"

#include <QJsonDocument>
#include <QTest>

using namespace Movari;

namespace {
// Text that doesn't parse gives an empty object and no error, so a typo in a test's JSON looks
// like a geometry without a type.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The union the way path clipping computes it, ring by ring.
QPolygonF referenceUnion(const std::vector<QPolygonF> &rings)
{
    QPolygonF result;
    for (const auto &ring : rings) {
        // The first ring with points is taken over unchanged and empty ones are skipped; only from
        // the second one on is there something to unite.
        if (result.isEmpty()) {
            result = ring;
        } else if (!ring.isEmpty()) {
            result = result.united(ring);
        }
    }
    return result;
}
}

class GeoJsonTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A geometry that isn't a proper point reads as QPointF(), that is 0, 0. The type is compared
    // with its case, and an altitude is dropped.
    void readPoint_data()
    {
        QTest::addColumn<QByteArray>("geometry");
        QTest::addColumn<QPointF>("point");

        QTest::newRow("point") << QByteArray("{\"type\": \"Point\", \"coordinates\": [13.4, 52.5]}") << QPointF(13.4, 52.5);
        QTest::newRow("with altitude") << QByteArray("{\"type\": \"Point\", \"coordinates\": [13.4, 52.5, 30]}") << QPointF(13.4, 52.5);
        QTest::newRow("lower-case type") << QByteArray("{\"type\": \"point\", \"coordinates\": [13.4, 52.5]}") << QPointF();
        QTest::newRow("no type") << QByteArray("{\"coordinates\": [13.4, 52.5]}") << QPointF();
        // A coordinate that is text counts as 0 but doesn't discard the other one.
        QTest::newRow("not a number") << QByteArray("{\"type\": \"Point\", \"coordinates\": [\"13.4\", 52.5]}") << QPointF(0.0, 52.5);
        QTest::newRow("coordinates an object") << QByteArray("{\"type\": \"Point\", \"coordinates\": {\"x\": 1}}") << QPointF();
    }

    void readPoint()
    {
        QFETCH(QByteArray, geometry);
        QFETCH(QPointF, point);
        const auto p = readGeoJsonPoint(json(geometry.constData()));
        QCOMPARE(p.x(), point.x());
        QCOMPARE(p.y(), point.y());
    }

    void readLineString()
    {
        // The last position has a single number. It becomes 0, 0 rather than 1, 0, and it isn't
        // left out, so the line keeps its four points.
        const auto line = readGeoJsonLineString(json("{\"type\": \"LineString\", \"coordinates\": [[13.1, 52.1], [13.2, 52.3], [13.3, 52.4, 35.5], [1]]}"));
        QCOMPARE(line, QPolygonF({QPointF(13.1, 52.1), QPointF(13.2, 52.3), QPointF(13.3, 52.4), QPointF(0, 0)}));
        QVERIFY(readGeoJsonLineString(json("{\"type\": \"Point\", \"coordinates\": [13.4, 52.5]}")).isEmpty());
        QVERIFY(readGeoJsonLineString(json("{\"type\": \"LineString\"}")).isEmpty());
    }

    void writeLineString()
    {
        // An empty line still gets its "coordinates" array, so the output is a complete geometry.
        QCOMPARE(writeGeoJsonLineString({}), json("{\"type\": \"LineString\", \"coordinates\": []}"));
        const QPolygonF line({QPointF(13.1, 52.1), QPointF(-0.5, 51.25)});
        const auto obj = writeGeoJsonLineString(line);
        QCOMPARE(obj, json("{\"type\": \"LineString\", \"coordinates\": [[13.1, 52.1], [-0.5, 51.25]]}"));
        // Reading back what was written must give the same line, which also catches swapped axes.
        QCOMPARE(readGeoJsonLineString(obj), line);
    }

    void readPolygons()
    {
        // The second ring is a hole. Only the outer ring of a polygon is read, so the hole is
        // missing from both results below.
        const auto polygon = json("{\"type\": \"Polygon\", \"coordinates\": [[[0, 0], [1, 0], [1, 1], [0, 0]], [[0.1, 0.1], [0.2, 0.1], [0.2, 0.2]]]}");
        const QPolygonF outer({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 0)});
        QCOMPARE(readGeoJsonPolygons(polygon), std::vector<QPolygonF>{outer});
        QCOMPARE(readGeoJsonPolygonUnion(polygon), outer);

        const auto multi = Test::readJsonObject(QStringLiteral("geojson/multipolygon-overlapping.json"));
        const auto rings = readGeoJsonPolygons(multi);
        QCOMPARE(rings.size(), 6u);
        // A polygon without rings yields an empty entry and isn't dropped, so callers have to
        // expect empty rings.
        QVERIFY(rings[0].isEmpty());
        QCOMPARE(rings[3].size(), 3);
        QCOMPARE(rings[4].size(), 5);

        // Other geometry types and empty coordinate lists give empty results, with no distinction
        // between the two.
        QVERIFY(readGeoJsonPolygons(json("{\"type\": \"LineString\", \"coordinates\": [[0, 0], [1, 1]]}")).empty());
        QVERIFY(readGeoJsonPolygonUnion(json("{\"type\": \"GeometryCollection\"}")).isEmpty());
        QVERIFY(readGeoJsonPolygonUnion(json("{\"type\": \"Polygon\", \"coordinates\": []}")).isEmpty());
        QVERIFY(readGeoJsonPolygonUnion(json("{\"type\": \"MultiPolygon\", \"coordinates\": [[], []]}")).isEmpty());
    }

    void unionOfOneRing()
    {
        // the first polygon is empty, so the second ring is the result as it is
        const auto multi = json("{\"type\": \"MultiPolygon\", \"coordinates\": [[], [[[0, 0], [1, 0], [1, 1]]]]}");
        // The ring isn't closed in the input and isn't closed by the union either: three points go
        // in and three come out.
        QCOMPARE(readGeoJsonPolygonUnion(multi), QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}));
    }

    // What the union is used for: its bounding rectangle and winding containment.
    void unionMatchesClipping()
    {
        const auto multi = Test::readJsonObject(QStringLiteral("geojson/multipolygon-overlapping.json"));
        const auto rings = readGeoJsonPolygons(multi);
        const auto reference = referenceUnion(rings);
        const auto result = readGeoJsonPolygonUnion(multi);

        // The outline has to end where it starts, unlike the single ring above, which is passed
        // through as it is.
        QVERIFY(result.isClosed());
        // Two correct unions may start at different points or have extra ones along an edge, so
        // the outlines themselves aren't compared.
        const auto box = result.boundingRect();
        const auto referenceBox = reference.boundingRect();
        QCOMPARE(box.left(), referenceBox.left());
        QCOMPARE(box.top(), referenceBox.top());
        QCOMPARE(box.right(), referenceBox.right());
        QCOMPARE(box.bottom(), referenceBox.bottom());

        // a grid that avoids the edges of the test polygons
        int inside = 0;
        // The uneven start values and steps give 57 columns by 46 rows, about 2600 points. Close
        // to an edge, rounding could decide differently for the two outlines.
        for (double x = 11.5137; x < 17.0; x += 0.0971) {
            for (double y = 49.5113; y < 54.0; y += 0.0983) {
                const QPointF p(x, y);
                const bool expected = reference.containsPoint(p, Qt::WindingFill);
                QVERIFY2(result.containsPoint(p, Qt::WindingFill) == expected, qPrintable(QStringLiteral("%1 %2").arg(x).arg(y)));
                inside += expected;
            }
        }
        // Guards against an empty agreement: if both outlines contained nothing, each comparison
        // in the loop would pass.
        QVERIFY(inside > 100);
    }
};

QTEST_GUILESS_MAIN(GeoJsonTest)
#include "geojsontest.moc"
