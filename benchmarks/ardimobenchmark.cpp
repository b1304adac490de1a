#include <pelmora.h>

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QTest>

// Lookups over grids of points: a dense one where most transit happens, and
// the whole world, where most points are ocean and end at the distance limit.
class ArdimoBenchmark : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromLocation_data();
    void fromLocation();
};

void ArdimoBenchmark::fromLocation_data()
{
    QTest::addColumn<float>("south");
    QTest::addColumn<float>("north");
    QTest::addColumn<float>("west");
    QTest::addColumn<float>("east");
    QTest::addColumn<float>("step");

    QTest::newRow("central Europe") << 45.0f << 56.0f << 0.0f << 20.0f << 0.071f;
    QTest::newRow("Japan") << 31.0f << 43.0f << 130.0f << 145.0f << 0.083f;
    QTest::newRow("North America") << 25.0f << 50.0f << -125.0f << -70.0f << 0.23f;
    QTest::newRow("world") << -60.0f << 75.0f << -180.0f << 180.0f << 0.93f;
}

void ArdimoBenchmark::fromLocation()
{
    QFETCH(float, south);
    QFETCH(float, north);
    QFETCH(float, west);
    QFETCH(float, east);
    QFETCH(float, step);

    struct Point {
        float latitude;
        float longitude;
    };
    QList<Point> points;
    for (float lat = south; lat <= north; lat += step) {
        for (float lon = west; lon <= east; lon += step) {
            points.append({lat, lon});
        }
    }

    // Counting the answers keeps the calls from being optimised away.
    auto run = [&points] {
        int found = 0;
        for (const Point &p : std::as_const(points)) {
            found += Pelmora::fromLocation(p.latitude, p.longitude) != nullptr;
        }
        return found;
    };

    // QBENCHMARK runs this function several times; measure the rate once per row.
    static QSet<QByteArray> measured;
    if (!measured.contains(QTest::currentDataTag())) {
        measured.insert(QTest::currentDataTag());
        QElapsedTimer timer;
        timer.start();
        qint64 lookups = 0;
        int found = 0;
        do {
            found = run();
            lookups += points.size();
        } while (timer.elapsed() < 500);
        const double perSecond = double(lookups) * 1e9 / double(timer.nsecsElapsed());
        qInfo("%s: %lld points (%d with a zone), %.0f lookups/s, %.2f µs per lookup", QTest::currentDataTag(),
              qlonglong(points.size()), found, perSecond, 1e6 / perSecond);
        QVERIFY(found > 0);
    }

    int found = 0;
    QBENCHMARK {
        found = run();
    }
    QVERIFY(found > 0);
}

QTEST_GUILESS_MAIN(ArdimoBenchmark)
#include "ardimobenchmark.moc"
