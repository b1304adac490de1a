/*
 * Checks NearestPointSearch against a plain scan over all points of a polyline. For many shapes
 * and step lists both run the same chain, where each step is searched from the index found for the
 * previous one, and the resulting indexes have to be identical, also where several points are
 * equally near. Two further tests call the search directly, with points that have no usable
 * distance and with more searches than it was told to expect, where only the bounds of the result
 * are checked.
 */
#include "location.h"
#include "nearestpointsearch_p.h"

#include <QPolygonF>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>
#include <vector>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace NearestPointSearchTestData {
// Latitude comes first here, while the points of a polyline have the longitude as x and the
// latitude as y; the helpers below swap them.
struct Coordinate {
    float lat;
    float lon;
};
}
using NearestPointSearchTestData::Coordinate;

// Lets QTest store the step lists in a data column. The macro has to be used outside of any
// namespace, after the type is complete.
Q_DECLARE_METATYPE(std::vector<Coordinate>)

namespace {
// points as an encoded polyline carries them, to 1e-5 degrees
QPolygonF rounded(const std::vector<QPointF> &points)
{
    QPolygonF polyline;
    for (const auto &p : points) {
        // For example 24.900046 becomes 2490004.6, is rounded to 2490005 and ends as 24.90005.
        polyline.push_back({std::round(p.x() * 1e5) / 1e5, std::round(p.y() * 1e5) / 1e5});
    }
    return polyline;
}

std::vector<QPointF> wigglyLine(QPointF start, int count)
{
    std::vector<QPointF> points;
    for (int i = 0; i < count; ++i) {
        // The wiggle changes by less than 0.00003 degrees between neighbours, less than the steady
        // growth of either coordinate, so the line bends but never turns back.
        points.push_back({start.x() + i * 0.00007 + std::cos(i * 0.3) * 0.00004, start.y() + i * 0.0001 + std::sin(i * 0.7) * 0.00004});
    }
    return points;
}

// steps at every @p stride-th unrounded point, moved by @p offset degrees
std::vector<Coordinate> stepsAlong(const std::vector<QPointF> &points, int stride, double offset = 0.0)
{
    std::vector<Coordinate> steps;
    for (std::size_t i = 0; i < points.size(); i += std::size_t(stride)) {
        // Latitude and longitude move in opposite directions, so a positive offset shifts the step
        // to the north-west and not along the line, which runs north-east.
        steps.push_back({float(points[i].y() + offset), float(points[i].x() - offset)});
    }
    return steps;
}

// each step's start searched from the previous one's, as the path splits do, over every point
std::vector<qsizetype> plainStarts(const QPolygonF &polyline, const std::vector<Coordinate> &steps)
{
    std::vector<qsizetype> starts;
    qsizetype start = 0;
    for (const auto &step : steps) {
        // If no point has a distance below infinity, the step stays at its start.
        qsizetype nearest = start;
        float nearestDistance = std::numeric_limits<float>::infinity();
        for (auto i = start; i < polyline.size(); ++i) {
            const auto distance = Location::distance(step.lat, step.lon, float(polyline.at(i).y()), float(polyline.at(i).x()));
            // Strictly less, so of equally near points the first one wins. The comparison is also
            // false for NaN, which therefore never becomes the nearest distance.
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearest = i;
            }
        }
        starts.push_back(nearest);
        // The next search includes the point just found, so several steps can share one point.
        start = nearest;
    }
    return starts;
}

std::vector<qsizetype> searchedStarts(const QPolygonF &polyline, const std::vector<Coordinate> &steps)
{
    // The search is told beforehand how many steps will follow; spentBudget covers what happens
    // beyond that number.
    NearestPointSearch search(polyline, qsizetype(steps.size()));
    std::vector<qsizetype> starts;
    qsizetype start = 0;
    for (const auto &step : steps) {
        start = search.nearest(start, step.lat, step.lon);
        starts.push_back(start);
    }
    return starts;
}
}

class NearestPointSearchTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameAsFullScan_data()
    {
        QTest::addColumn<QPolygonF>("polyline");
        QTest::addColumn<std::vector<Coordinate>>("steps");

        const auto line = wigglyLine({24.9, 60.1}, 4000);
        QTest::newRow("steps on points") << rounded(line) << stepsAlong(line, 100);
        QTest::newRow("steps beside points") << rounded(line) << stepsAlong(line, 37, 0.00003);
        QTest::newRow("steps far off") << rounded(line) << stepsAlong(line, 250, 0.01);
        const auto shortLine = wigglyLine({24.9, 60.1}, 50);
        // 100 steps for 50 points. The second half begins again at the first point, when the
        // search start is already near the end, so these steps all lie behind it.
        auto manySteps = stepsAlong(shortLine, 1, 0.00001);
        for (const auto &step : stepsAlong(shortLine, 1)) {
            manySteps.push_back(step);
        }
        QTest::newRow("more steps than points") << rounded(shortLine) << manySteps;

        // a round trip back to its start: later points are as near as earlier ones
        std::vector<QPointF> ring;
        for (int i = 0; i <= 720; ++i) {
            // Half a degree of the circle per point. After rounding, point 720 equals point 0, so
            // the first step has two nearest points and has to take index 0.
            ring.push_back({13.4 + 0.01 * std::cos(i * std::numbers::pi / 360.0), 52.5 + 0.006 * std::sin(i * std::numbers::pi / 360.0)});
        }
        QTest::newRow("ring") << rounded(ring) << stepsAlong(ring, 30);
        std::vector<QPointF> twice = ring;
        twice.insert(twice.end(), ring.begin(), ring.end());
        QTest::newRow("ring twice") << rounded(twice) << stepsAlong(twice, 45, 0.00002);

        // there and back on the same street
        auto outAndBack = wigglyLine({2.35, 48.85}, 500);
        outAndBack.insert(outAndBack.end(), outAndBack.rbegin(), outAndBack.rend());
        QTest::newRow("there and back") << rounded(outAndBack) << stepsAlong(outAndBack, 20);

        // standing still: runs of equal points
        std::vector<QPointF> halts;
        for (const auto &p : wigglyLine({10.0, 50.0}, 300)) {
            // Runs of five and a stride of 13 do not line up, so the steps come from different
            // positions within a run.
            halts.insert(halts.end(), 5, p);
        }
        QTest::newRow("equal points") << rounded(halts) << stepsAlong(halts, 13);

        std::vector<QPointF> dateLine;
        for (int i = 0; i < 400; ++i) {
            // From i = 101 on the longitude jumps: 179.99 + 0.0101 - 360 = -179.9999. Neighbouring
            // points are then close on the ground but almost 360 apart in number.
            dateLine.push_back({179.99 + i * 0.0001 - (i * 0.0001 > 0.01 ? 360.0 : 0.0), -17.7 + i * 0.00005});
        }
        QTest::newRow("across the date line") << rounded(dateLine) << stepsAlong(dateLine, 17);

        std::vector<QPointF> polar;
        for (int i = 0; i < 400; ++i) {
            // This close to the pole 0.9 degrees of longitude are less than 20 m, so differences
            // in degrees say little about distance.
            polar.push_back({i * 0.9, 89.99});
        }
        QTest::newRow("near the pole") << rounded(polar) << stepsAlong(polar, 11, 0.001);

        // A fixed seed gives the same points in each run, so a failure can be repeated.
        QRandomGenerator random(104);
        std::vector<QPointF> scattered;
        for (int i = 0; i < 600; ++i) {
            scattered.push_back({random.bounded(0.1), 45.0 + random.bounded(0.1)});
        }
        std::vector<Coordinate> scatteredSteps;
        for (int i = 0; i < 60; ++i) {
            scatteredSteps.push_back({float(45.0 + random.bounded(0.1)), float(random.bounded(0.1))});
        }
        QTest::newRow("scattered") << rounded(scattered) << scatteredSteps;

        // A usable step follows the unusable ones, so the test also shows where the search
        // continues after them.
        QTest::newRow("unreadable coordinates") << rounded(line) << std::vector<Coordinate>{{0.0f, 0.0f}, {NAN, 24.9f}, {60.2f, INFINITY}, {60.2f, 24.95f}};
        QTest::newRow("one point") << QPolygonF{QPointF{24.9, 60.1}} << std::vector<Coordinate>{{60.1f, 24.9f}, {61.0f, 25.0f}};
    }

    void sameAsFullScan()
    {
        QFETCH(QPolygonF, polyline);
        QFETCH(std::vector<Coordinate>, steps);
        // Indexes are compared, not distances, so a different choice among equally near points
        // fails as well.
        QCOMPARE(searchedStarts(polyline, steps), plainStarts(polyline, steps));
    }

    // walks that turn, cross and come back, with steps on, beside and off their points
    void sameAsFullScanOnRandomWalks()
    {
        QRandomGenerator random(112);
        for (int walk = 0; walk < 300; ++walk) {
            std::vector<QPointF> points{{random.bounded(360.0) - 180.0, random.bounded(160.0) - 80.0}};
            const int count = random.bounded(2, 600);
            double heading = random.bounded(6.3);
            for (int i = 1; i < count; ++i) {
                heading += random.bounded(1.0) - 0.5;
                // About one point in twenty continues from a random earlier one, which makes the
                // walk jump back and cross itself. p refers into the vector and must not be used
                // after the push_back, which may move the elements.
                const auto &p = random.bounded(20) == 0 ? points[random.bounded(quint32(points.size()))] : points.back();
                points.push_back({p.x() + 0.0002 * std::cos(heading), p.y() + 0.0001 * std::sin(heading)});
            }
            std::vector<Coordinate> steps;
            const int stepCount = random.bounded(1, 60);
            for (int k = 0; k < stepCount; ++k) {
                const auto &p = points[random.bounded(quint32(points.size()))];
                const double offset = random.bounded(3) == 0 ? 0.0 : random.bounded(0.002) - 0.001;
                steps.push_back({float(p.y() + offset), float(p.x() - offset)});
            }
            // Sorting by latitude separates the steps from the order of the walk, so many of them
            // lie before the current start.
            std::sort(steps.begin(), steps.end(), [](const auto &lhs, const auto &rhs) {
                return lhs.lat < rhs.lat;
            });
            const auto polyline = rounded(points);
            QCOMPARE(searchedStarts(polyline, steps), plainStarts(polyline, steps));
        }
    }

    void unusablePoints()
    {
        // a point without a usable distance is never the nearest one, unless the search starts there
        const QPolygonF polyline{{10.0, 50.0}, {NAN, 50.001}, {10.0, 1e300}, {10.0, 50.002}, {10.0, 50.003}};
        NearestPointSearch search(polyline, 3);
        // Point 3 is 0.0005 degrees away, points 0 and 4 are 0.0015. Points 1 and 2 in between
        // have to be skipped without ending the search.
        QCOMPARE(search.nearest(0, 50.0015f, 10.0f), 3);
        // The start itself is unusable and is still the answer, although points 3 and 4 have
        // distances.
        QCOMPARE(search.nearest(1, 50.0f, 10.0f), 1);
        // A start equal to the number of points leaves nothing to search and comes back unchanged.
        QCOMPARE(search.nearest(5, 50.0f, 10.0f), 5);
    }

    void spentBudget()
    {
        // points on a circle around the steps defeat the boxes: the budget runs out, and every
        // search still gives a point at or after its start
        QPolygonF circle;
        for (int i = 0; i < 4000; ++i) {
            // 4000 steps of 0.01 radians go round the circle more than six times.
            circle.push_back({10.0 + 0.01 * std::cos(i * 0.01), 50.0 + 0.01 * std::sin(i * 0.01)});
        }
        NearestPointSearch search(circle, 1);
        qsizetype start = 0;
        for (int k = 0; k < 4000; ++k) {
            const auto next = search.nearest(start, 50.0f, 10.0f);
            // Only the range is checked: the result must not go back before the start, and must be
            // a valid index because it is the next start.
            QVERIFY(next >= start && next < circle.size());
            start = next;
        }
    }
};

QTEST_GUILESS_MAIN(NearestPointSearchTest)

#include "nearestpointsearchtest.moc"
