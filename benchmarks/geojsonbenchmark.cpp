/*
 * Compares the time readGeoJsonPolygonUnion needs with that of exact path clipping on the same
 * generated MultiPolygons. Both benchmarks use the same rows, which spread about 1,000 points over
 * few or many rings. Only the first one also enforces a time budget.
 */
#include "geojson_p.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSet>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace Movari;

namespace {
// A detailed coverage-like area: overlapping jagged rings around a common centre,
// 1,000 points in total.
QJsonObject coverageMultiPolygon(int ringCount, int pointsPerRing)
{
    QJsonArray polygons;
    for (int r = 0; r < ringCount; ++r) {
        // The ring centres lie on an ellipse around 10, 50, closer together than the rings are
        // wide, so neighbours overlap.
        const double cx = 10.0 + 0.8 * std::cos(2.0 * std::numbers::pi * r / ringCount);
        const double cy = 50.0 + 0.5 * std::sin(2.0 * std::numbers::pi * r / ringCount);
        QJsonArray ring;
        for (int i = 0; i < pointsPerRing; ++i) {
            const double a = 2.0 * std::numbers::pi * i / pointsPerRing;
            // The radius stays between 0.8 and 1.2, and adding r shifts the jags from ring to
            // ring. For r = 0 and i = 0 it is 1.05, which puts the point at 11.85, 50.
            const double radius = 1.0 + 0.15 * std::sin(7.0 * a + r) + 0.05 * std::cos(23.0 * a);
            ring.push_back(QJsonArray{cx + radius * std::cos(a), cy + 0.6 * radius * std::sin(a)});
        }
        // GeoJSON rings end on their first position, so 99 points become 100 and ten such rings
        // make 1,000.
        ring.push_back(ring.first());
        polygons.push_back(QJsonArray{ring});
    }
    return QJsonObject{{QLatin1String("type"), QLatin1String("MultiPolygon")}, {QLatin1String("coordinates"), polygons}};
}
}

class GeoJsonBenchmark : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void polygonUnion_data()
    {
        QTest::addColumn<int>("ringCount");
        QTest::addColumn<int>("pointsPerRing");
        QTest::newRow("10 x 99") << 10 << 99;
        QTest::newRow("4 x 249") << 4 << 249;
        QTest::newRow("100 x 9") << 100 << 9;
    }

    void polygonUnion()
    {
        QFETCH(int, ringCount);
        QFETCH(int, pointsPerRing);
        const auto geometry = coverageMultiPolygon(ringCount, pointsPerRing);

        // QBENCHMARK runs this function several times; check the budget once per row
        static QSet<QByteArray> measured;
        // The row is recorded before it is measured, so a repeated call goes straight to the
        // benchmark. A row over budget returns here without reaching it.
        if (!measured.contains(QTest::currentDataTag())) {
            measured.insert(QTest::currentDataTag());
            QElapsedTimer timer;
            timer.start();
            const auto polygon = readGeoJsonPolygonUnion(geometry);
            const auto ms = double(timer.nsecsElapsed()) / 1e6;
            qInfo("%s: %lld points, %.3f ms", QTest::currentDataTag(), qlonglong(polygon.size()), ms);
            QVERIFY(ms < 10.0);
        }

        QPolygonF polygon;
        QBENCHMARK {
            polygon = readGeoJsonPolygonUnion(geometry);
        }
        QVERIFY(!polygon.isEmpty());
    }

    // Path clipping, for comparison: what the union would cost done exactly.
    void clippingUnion_data()
    {
        // Qt Test pairs data functions with tests by name, hence this forwarder to the shared
        // rows.
        polygonUnion_data();
    }

    void clippingUnion()
    {
        QFETCH(int, ringCount);
        QFETCH(int, pointsPerRing);
        const auto geometry = coverageMultiPolygon(ringCount, pointsPerRing);
        QPolygonF polygon;
        // Reading the JSON is part of the timing here as well, as it is in polygonUnion. The rings
        // are merged one at a time, so each step clips against the outline grown so far.
        QBENCHMARK {
            const auto rings = readGeoJsonPolygons(geometry);
            polygon = rings.front();
            for (std::size_t i = 1; i < rings.size(); ++i) {
                polygon = polygon.united(rings[i]);
            }
        }
        QVERIFY(!polygon.isEmpty());
    }
};

QTEST_GUILESS_MAIN(GeoJsonBenchmark)
#include "geojsonbenchmark.moc"
