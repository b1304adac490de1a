/*
 * Makes sure that parsing time grows in proportion to the input, where a naive search or copy
 * would grow with its square. Generators build answers of a requested size for each journey
 * parser, with point layouts chosen to be hard on a nearest-point search. Each test hands a
 * function to the linearity check, which calls it with a size; the function builds its input,
 * calls startTiming(), and only then runs the code to be measured. It also verifies the result, so
 * that speed can't come from skipping work.
 */
#include "journey.h"
#include "motis/motisparser.h"
#include "navitia/navitiaparser.h"
#include "otp/opentripplannerparser.h"
#include "path.h"
#include "polylineencoder.h"
#include "scalecheck.h"
#include "srbijavoz/srbijavozbackend.h"
#include "stationnameutil_p.h"
#include "stopover.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// Degrees, latitude first. GeoJSON wants the longitude first, so navitiaJourneys() swaps them when
// writing.
struct Point {
    double lat;
    double lon;
};

enum class Shape {
    Along, // one step at each point of a winding line, as a long bicycle or car leg has them
    Scattered, // steps scattered over the line's area, in an order of their own
    Around, // points on a circle around all the steps: all about equally near
};

// The circle has radii of 0.01 degrees in latitude and 0.02 in longitude. At 60.1 degrees north a
// degree of longitude is about half as long as one of latitude, so both come to nearly the same
// distance. On the winding line the latitude grows by 0.0001 per point and the sway of 0.00004 is
// too small to turn it back, so no two points coincide.
std::vector<Point> linePoints(qsizetype count, Shape shape)
{
    std::vector<Point> points;
    points.reserve(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        if (shape == Shape::Around) {
            const double angle = 2.0 * std::numbers::pi * double(i) / double(count);
            points.push_back({60.1 + 0.01 * std::sin(angle), 24.9 + 0.02 * std::cos(angle)});
        } else {
            points.push_back({60.1 + i * 0.0001 + std::sin(i * 0.7) * 0.00004, 24.9 + i * 0.00007 + std::cos(i * 0.3) * 0.00004});
        }
    }
    return points;
}

// Returns as many steps as the line has points, which makes a search of all points for each step
// quadratic.
std::vector<Point> stepPoints(const std::vector<Point> &line, Shape shape)
{
    switch (shape) {
    case Shape::Along:
        return line;
    case Shape::Scattered: {
        // A fixed seed gives the same steps in each run, so that timings and failures can be
        // repeated.
        QRandomGenerator random(31);
        std::vector<Point> steps;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // bounded() excludes its upper limit, so the index is within the line. Points may be
            // drawn more than once or not at all.
            const auto &p = line[random.bounded(quint32(line.size()))];
            steps.push_back({p.lat + random.bounded(0.001), p.lon + random.bounded(0.001)});
        }
        return steps;
    }
    case Shape::Around:
        break;
    }
    // All steps sit in the centre of the circle from linePoints(), where no point is clearly
    // nearer than another and a search can't stop early.
    return std::vector<Point>(line.size(), Point{60.1, 24.9});
}

// Fixed notation with seven decimals, such as "60.1000000", keeps exponents out of the JSON and
// the small offsets between points intact.
QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 7);
}

// One itinerary with a single leg, so that all n points and n steps meet in the same search. The
// line is an encoded polyline, the steps are plain coordinates.
QByteArray otpPlan(qsizetype n, Shape shape)
{
    const auto line = linePoints(n, shape);
    Test::PolylineEncoder points;
    for (const auto &p : line) {
        points.addPoint(p.lat, p.lon);
    }
    QByteArray steps;
    for (const auto &p : stepPoints(line, shape)) {
        // The "_ba" suffix is needed: the separator is a plain char pointer, and adding a second
        // literal to it wouldn't compile.
        steps += (steps.isEmpty() ? "" : ",") + "{\"lat\":"_ba + number(p.lat) + ",\"lon\":" + number(p.lon) + ",\"legStepText\":\"Continue\"}";
    }
    return "{\"plan\":{\"itineraries\":[{\"legs\":[{\"mode\":\"BICYCLE\",\"legGeometry\":{\"length\":"_ba + QByteArray::number(n)
        + ",\"points\":\"" + points.text() + "\"},\"steps\":[" + steps + "]}]}]}}";
}

QByteArray navitiaJourneys(qsizetype n, Shape shape)
{
    const auto line = linePoints(n, shape);
    QByteArray coordinates;
    for (const auto &p : line) {
        coordinates += (coordinates.isEmpty() ? "" : ",") + "["_ba + number(p.lon) + "," + number(p.lat) + "]";
    }
    QByteArray path;
    for (const auto &p : stepPoints(line, shape)) {
        // These coordinates are quoted and thus text, while those of the line above are numbers.
        path += (path.isEmpty() ? "" : ",") + "{\"instruction\":\"Continue\",\"instruction_start_coordinate\":{\"lat\":\""_ba + number(p.lat)
            + "\",\"lon\":\"" + number(p.lon) + "\"}}";
    }
    return "{\"journeys\":[{\"sections\":[{\"type\":\"street_network\",\"mode\":\"bike\",\"geojson\":{\"type\":\"LineString\",\"coordinates\":["_ba
        + coordinates + "]},\"path\":[" + path + "]}]}]}";
}

// every transport over all the stops of the connection
QByteArray motisConnections(qsizetype n)
{
    QByteArray stops;
    for (qsizetype i = 0; i < n; ++i) {
        // Departures are one minute apart, so times ascend along the connection.
        stops += (stops.isEmpty() ? "" : ",") + "{\"station\":{\"id\":\"s"_ba + QByteArray::number(i) + "\",\"name\":\"Stop\",\"pos\":{\"lat\":50.1,\"lng\":8.6}},"
            + "\"departure\":{\"valid\":true,\"schedule_time\":" + QByteArray::number(1709280000 + i * 60) + "}}";
    }
    QByteArray transports;
    // Each transport spans from the first to the last stop. If each section held its own copy of
    // the stops, n stops and n transports would add up to n * n stopovers.
    const auto range = "{\"from\":0,\"to\":"_ba + QByteArray::number(n - 1) + "}";
    for (qsizetype i = 0; i < n; ++i) {
        transports += (transports.isEmpty() ? "" : ",") + "{\"move_type\":\"Transport\",\"move\":{\"range\":"_ba + range
            + ",\"name\":\"ICE 1\",\"clasz\":1}}";
    }
    return "{\"content_type\":\"RoutingResponse\",\"content\":{\"connections\":[{\"stops\":["_ba + stops + "],\"transports\":[" + transports
        + "]}]}}";
}

void addStepShapes()
{
    QTest::addColumn<Shape>("shape");
    QTest::newRow("steps along the line") << Shape::Along;
    QTest::newRow("steps scattered") << Shape::Scattered;
    QTest::newRow("points around the steps") << Shape::Around;
}

// Gives -1 unless there is exactly one journey with exactly one section. That matches no size, so
// a failed parse shows up as a failed comparison and not as an access beyond the end.
qsizetype pathSectionCount(const std::vector<Journey> &journeys)
{
    return journeys.size() == 1 && journeys[0].sections().size() == 1 ? qsizetype(journeys[0].sections()[0].path().sections().size()) : -1;
}
}

// Lets Shape be used as the type of a test data column and with QFETCH.
Q_DECLARE_METATYPE(Shape)

class GeometryScaleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // a leg with as many steps as points: each step's search for its nearest point
    void otpSteps()
    {
        QFETCH(Shape, shape);
        MOVARI_VERIFY_LINEAR(u"OTP steps"_s, 5000, [shape](qsizetype size, const std::function<void()> &startTiming) {
            // The JSON is parsed before timing starts, as this parser takes an object. Each of the
            // steps has to end up as a path section of its own.
            const auto data = QJsonDocument::fromJson(otpPlan(size, shape)).object();
            startTiming();
            OpenTripPlannerParser parser(u"scale"_s);
            QCOMPARE(pathSectionCount(parser.parseJourneys(data)), size);
        });
    }
    void otpSteps_data()
    {
        addStepShapes();
    }

    void navitiaInstructions()
    {
        QFETCH(Shape, shape);
        MOVARI_VERIFY_LINEAR(u"Navitia instructions"_s, 2000, [shape](qsizetype size, const std::function<void()> &startTiming) {
            // This parser takes the raw bytes, so here the JSON parsing is part of the measured
            // time.
            const auto answer = navitiaJourneys(size, shape);
            startTiming();
            NavitiaParser parser;
            QCOMPARE(pathSectionCount(parser.parseJourneys(answer)), size);
        });
    }
    void navitiaInstructions_data()
    {
        addStepShapes();
    }

    // n stops and n transports over all of them: time, and stopovers held, linear in n
    void motisOverlappingTransports()
    {
        MOVARI_VERIFY_LINEAR(u"MOTIS transports"_s, 1000, [](qsizetype size, const std::function<void()> &startTiming) {
            const auto answer = motisConnections(size);
            startTiming();
            MotisParser parser(u"scale"_s);
            const auto result = parser.parseConnections(answer);
            QCOMPARE(result.journeys.size(), 1u);
            const auto &sections = result.journeys[0].sections();
            QCOMPARE(qsizetype(sections.size()), size);
            qsizetype stopovers = 0;
            for (const auto &section : sections) {
                // The 2 stands for departure and arrival, which each section has.
                stopovers += 2 + qsizetype(section.intermediateStops().size());
            }
            // Departures and arrivals alone make 2 * size, which leaves room for one list of
            // intermediate stops overall. With 1000 stops the limit is 3000, where full copies
            // would come to about a million.
            QVERIFY2(stopovers <= 3 * size, qPrintable(u"%1 stopovers for %2 stops"_s.arg(stopovers).arg(size)));
            // The last section must still have its arrival, however few intermediate stops are
            // kept.
            QCOMPARE(sections.back().arrival().stopPoint().name(), u"Stop"_s);
        });
    }

    // a long name made of letters that decompose, or that are transliterated first
    void stationNames_data()
    {
        // Each row is a short pattern and its key; the tests repeat both equally often. Closed
        // parentheses drop out with their content, whereas an unclosed one loses only the bracket,
        // so many of them in a row tempt a search for the closing one to run to the end each time.
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QString>("key");
        QTest::newRow("accented") << u"ÁéÎõÜçŠžĆ"_s << u"aeioucszc"_s;
        QTest::newRow("cyrillic") << u"ЖшЁјЌўӰ"_s << u"zsejkuu"_s;
        QTest::newRow("parenthesised parts") << u"(é)x"_s << u"x"_s;
        QTest::newRow("unclosed parentheses") << u"(é"_s << u"e"_s;
    }

    // the key alone, and as the Serbian backend matches names
    void stationNames()
    {
        QFETCH(QString, letters);
        QFETCH(QString, key);
        MOVARI_VERIFY_LINEAR(u"station names"_s, 100000, [&](qsizetype size, const std::function<void()> &startTiming) {
            // The division rounds down: 100000 / 9 gives 11111 repetitions, or 99999 letters. The
            // key uses the same count and so still matches.
            const auto name = letters.repeated(size / letters.size());
            startTiming();
            QCOMPARE(normalizeStationName(name), key.repeated(size / letters.size()));
        });
        MOVARI_VERIFY_LINEAR(u"Serbian station names"_s, 100000, [&](qsizetype size, const std::function<void()> &startTiming) {
            // The word is added to each repetition and has to vanish from the key each time, so
            // removing it must not cost a pass over the whole name per occurrence. The name gets
            // longer than size, but still in proportion to it.
            const auto name = (letters + u" station"_s).repeated(size / letters.size());
            startTiming();
            QCOMPARE(SrbijavozBackend::normalizeName(name), key.repeated(size / letters.size()));
        });
    }
};

QTEST_GUILESS_MAIN(GeometryScaleTest)

#include "geometryscaletest.moc"
