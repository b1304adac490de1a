/*
 * Measures how fast IvvAssParser reads about 2 MB of walking routes whose long polygons are cut
 * into path sections at direction points. generateRoute makes one route, generateRoutes repeats it
 * up to the target size, and parseJourneys checks one parse of the result before it times further
 * ones. The two rows differ in how densely the directions are spaced, while the amount of data
 * stays about the same.
 */
#include "ivvass/ivvassparser.h"
#include "journeysection.h"
#include "path.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTest>

#include <cmath>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace {
constexpr int PolygonPoints = 2500;
constexpr qsizetype TargetSize = 2000000;

// x is the longitude and y the latitude; only the longitude wiggles.
QPointF point(int i)
{
    return {7.0 + i * 0.00005 + std::sin(i * 0.1) * 0.00002, 50.9 + i * 0.00004};
}

// a route of two walks with long polygons and a direction every @p directionEvery points
QJsonObject generateRoute(int directionEvery)
{
    QJsonArray segments;
    {
        for (int s = 0; s < 2; ++s) {
            QString polygon;
            QJsonArray directions;
            for (int i = 0; i < PolygonPoints; ++i) {
                const auto p = point(i);
                // The text has latitude before longitude, and the directions below likewise carry
                // the latitude as x. The polygon is rounded to six decimals but the directions are
                // not, so the two match only to within about a millionth of a degree.
                polygon += QString::number(p.y(), 'f', 6) + u',' + QString::number(p.x(), 'f', 6) + u' ';
                // Starts half a step in, so no direction falls on the first point. A step of 250
                // gives points 125, 375 and so on up to 2375, ten in all; a step of 2 gives the
                // 1250 odd ones.
                if (i % directionEvery == directionEvery / 2) {
                    directions.push_back(QJsonObject{{u"x"_s, p.y()}, {u"y"_s, p.x()}, {u"street"_s, u"Strasse %1"_s.arg(i)}});
                }
            }
            const QJsonObject stop{{u"type"_s, u"stop"_s}, {u"subtype"_s, u"Post"_s}, {u"name"_s, u"Köln Hbf (Gleis 4)"_s}, {u"ifopt"_s, u"de:05315:11201:2:4"_s},
                                   {u"lat"_s, 50.943}, {u"lon"_s, 6.9589}};
            segments.push_back(QJsonObject{{u"type"_s, u"walk"_s},
                                           {u"origin"_s, stop},
                                           {u"destination"_s, stop},
                                           {u"departureScheduled"_s, u"2024-07-01T12:04:00+02:00"_s},
                                           {u"arrivalScheduled"_s, u"2024-07-01T12:39:00+02:00"_s},
                                           {u"polygon"_s, polygon},
                                           {u"directions"_s, directions}});
        }
    }
    return QJsonObject{{u"segments"_s, segments}};
}

// about 2 MB of routes
QByteArray generateRoutes(int directionEvery, int *routeCount)
{
    // The size of one route on its own determines the count, rounded up. If a route took 300,000
    // bytes, seven of them would pass the target.
    const auto route = generateRoute(directionEvery);
    const auto routeSize = QJsonDocument(route).toJson(QJsonDocument::Compact).size();
    *routeCount = int((TargetSize + routeSize - 1) / routeSize);
    QJsonArray routes;
    for (int r = 0; r < *routeCount; ++r) {
        routes.push_back(route);
    }
    return QJsonDocument(QJsonObject{{u"routes"_s, routes}}).toJson(QJsonDocument::Compact);
}
}

class IvvAssParserBenchmark : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Debug output would otherwise be part of the measured time.
        QLoggingCategory::setFilterRules(u"default.debug=false\norg.halvo.movari.debug=false"_s);
    }

    // few and many direction points: the cut costs the same per byte
    void parseJourneys_data()
    {
        QTest::addColumn<int>("directionEvery");
        QTest::newRow("direction every 250 points") << 250;
        QTest::newRow("direction every 2 points") << 2;
    }

    void parseJourneys()
    {
        QFETCH(int, directionEvery);
        int routeCount = 0;
        const auto data = generateRoutes(directionEvery, &routeCount);
        {
            // Ten directions are expected to give 11 path sections and 1250 to give 1251, which
            // confirms that the cutting being measured really takes place.
            IvvAssParser parser(QTimeZone("Europe/Berlin"), u"bench"_s);
            const auto journeys = parser.parseJourneys(data);
            QVERIFY(parser.errorMessage().isEmpty());
            QCOMPARE(journeys.size(), std::size_t(routeCount));
            QCOMPARE(journeys[0].sections()[0].path().sectionCount(), PolygonPoints / directionEvery + 1);
        }
        // The parser is constructed inside the timed part, while the check and the release of the
        // journeys are left out of the reported rate.
        qint64 bytes = 0;
        qint64 nsecs = 0;
        QBENCHMARK
        {
            QElapsedTimer timer;
            timer.start();
            IvvAssParser parser(QTimeZone("Europe/Berlin"), u"bench"_s);
            const auto journeys = parser.parseJourneys(data);
            nsecs += timer.nsecsElapsed();
            bytes += data.size();
            QCOMPARE(journeys.size(), std::size_t(routeCount));
        }
        qInfo("parseJourneys (%.2f MB, direction every %d points): %.1f MB/s", data.size() / 1e6, directionEvery,
              double(bytes) / 1e6 / (double(nsecs) / 1e9));
    }
};

QTEST_GUILESS_MAIN(IvvAssParserBenchmark)

#include "ivvassparserbenchmark.moc"
