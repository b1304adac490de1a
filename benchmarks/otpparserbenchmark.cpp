/*
 * Builds two large JSON answers in memory and measures how fast OpenTripPlannerParser turns them
 * into journeys and departures. The helpers nest: makeLine() feeds geometry(), place() and route()
 * go into the legs, and the two generate functions wrap the result in a "data" object, which is
 * unwrapped again before parsing. initTestCase() has to run first, because it fills the byte
 * arrays that both benchmarks read and checks that the parser returns the expected number of
 * results. measure() does the timing for both.
 */
#include "otp/opentripplannerparser.h"
#include "journey.h"
#include "stopover.h"
#include "polylineencoder.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTest>

#include <cmath>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace {
constexpr int ItineraryCount = 50;
constexpr int WalkPoints = 1600;
constexpr int WalkSteps = 40;
constexpr int RidePoints = 4000;
constexpr int RideStops = 80;
constexpr int RowCount = 40;
constexpr int DeparturesPerRow = 50;

struct Point {
    double lat;
    double lon;
};

// a wiggly line northwards from @p start
std::vector<Point> makeLine(Point start, int count)
{
    std::vector<Point> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The wobble changes by less than the fixed step between two neighbouring points, so both
        // coordinates keep rising. At i = 0 the sine is 0 and the cosine 1, so the first point
        // lies 0.00004 degrees east of start, not exactly on it.
        points.push_back({start.lat + i * 0.0001 + std::sin(i * 0.7) * 0.00004, start.lon + i * 0.00007 + std::cos(i * 0.3) * 0.00004});
    }
    return points;
}

QJsonObject geometry(const std::vector<Point> &points)
{
    Test::PolylineEncoder text;
    for (const auto &p : points) {
        text.addPoint(p.lat, p.lon);
    }
    // "length" is the number of points, not the number of characters in the encoded text.
    return {{u"length"_s, int(points.size())}, {u"points"_s, QString::fromLatin1(text.text())}};
}

QJsonObject place(int n, Point p)
{
    // Platform codes run from 1 to 9: stop 9 gets 9 % 9 + 1 = 1, stop 101 gets 3.
    return {{u"name"_s, u"Stop %1"_s.arg(n)}, {u"lat"_s, p.lat}, {u"lon"_s, p.lon},
        {u"stop"_s, QJsonObject{{u"id"_s, u"1:%1"_s.arg(n)}, {u"platformCode"_s, QString::number(n % 9 + 1)}, {u"timezone"_s, u"Europe/Helsinki"_s}}}};
}

// The alert is embedded in both languages wherever a route is used, so repeated routes add to the
// size of the answer as well as to the parsing work.
QJsonObject route(int n)
{
    const QJsonArray alerts{QJsonObject{{u"alertDescriptionTextTranslations"_s,
        QJsonArray{QJsonObject{{u"language"_s, u"fi"_s}, {u"text"_s, u"Poikkeus linjalla %1"_s.arg(n)}},
            QJsonObject{{u"language"_s, u"en"_s}, {u"text"_s, u"Diversion on line %1"_s.arg(n)}}}}}};
    return {{u"type"_s, 3}, {u"shortName"_s, QString::number(n)}, {u"longName"_s, u"Line %1"_s.arg(n)}, {u"color"_s, u"007AC9"_s},
        {u"textColor"_s, u"FFFFFF"_s}, {u"bikesAllowed"_s, u"NOT_ALLOWED"_s}, {u"agency"_s, QJsonObject{{u"name"_s, u"Regional transport"_s}}},
        {u"alerts"_s, alerts}};
}

QJsonObject walkLeg(Point start, qint64 t0)
{
    const auto points = makeLine(start, WalkPoints);
    QJsonArray steps;
    for (int s = 0; s < WalkSteps; ++s) {
        // Spreads the steps evenly over the line: step 1 sits at point 1 * 1600 / 40 = 40 and step
        // 39 at point 1560, inside the 1600 points.
        const auto &p = points[s * WalkPoints / WalkSteps];
        steps.push_back(QJsonObject{{u"lat"_s, p.lat}, {u"lon"_s, p.lon}, {u"legStepText"_s, u"Continue on street %1"_s.arg(s)}});
    }
    // Times are milliseconds since the epoch. Values around 1.7e12 are far below 2^53, so the
    // conversion to double loses nothing.
    return {{u"mode"_s, u"WALK"_s}, {u"transitLeg"_s, false}, {u"startTime"_s, double(t0)}, {u"endTime"_s, double(t0 + 600000)},
        {u"distance"_s, 812.5}, {u"from"_s, QJsonObject{{u"name"_s, u"Origin"_s}, {u"lat"_s, start.lat}, {u"lon"_s, start.lon}}},
        {u"to"_s, place(1, points.back())}, {u"legGeometry"_s, geometry(points)}, {u"steps"_s, steps}};
}

QJsonObject rideLeg(int n, Point start, qint64 t0)
{
    const auto points = makeLine(start, RidePoints);
    QJsonArray stops;
    for (int s = 1; s <= RideStops; ++s) {
        // Dividing by RideStops + 1 keeps the stops off both ends of the line: stop 1 takes point
        // 3999 / 81 = 49 and stop 80 takes point 3949 of 0 to 3999. Their numbers start at 101,
        // clear of the 1 and 2 used for the ends of the ride.
        auto stop = place(100 + s, points[s * (RidePoints - 1) / (RideStops + 1)]);
        stop.insert(u"scheduledArrivalTime"_s, double(t0 + s * 120000));
        stop.insert(u"scheduledDepartureTime"_s, double(t0 + s * 120000 + 30000));
        stops.push_back(stop);
    }
    return {{u"mode"_s, u"BUS"_s}, {u"transitLeg"_s, true}, {u"realTime"_s, true}, {u"departureDelay"_s, 60}, {u"arrivalDelay"_s, 120},
        {u"startTime"_s, double(t0)}, {u"endTime"_s, double(t0 + 2400000)}, {u"distance"_s, 9120.0}, {u"from"_s, place(1, start)},
        {u"to"_s, place(2, points.back())}, {u"trip"_s, QJsonObject{{u"tripHeadsign"_s, u"Terminal %1"_s.arg(n)}, {u"route"_s, route(n)}}},
        {u"intermediateStops"_s, stops}, {u"legGeometry"_s, geometry(points)}};
}

// a plan answer of about 2 MB
QByteArray generatePlan()
{
    QJsonArray itineraries;
    const qint64 t0 = 1709280000000;
    for (int i = 0; i < ItineraryCount; ++i) {
        const Point start{60.1 + i * 0.001, 24.9};
        const qint64 t = t0 + i * 300000;
        // The three legs join in time: the first walk lasts from t to t + 600000, the ride until t
        // + 3000000, and the second walk starts at that moment.
        const auto first = walkLeg(start, t);
        // The end of a leg is read back from its JSON, so the next leg starts at exactly the same
        // coordinates.
        const auto rideStart = Point{first[u"to"_s][u"lat"_s].toDouble(), first[u"to"_s][u"lon"_s].toDouble()};
        const auto ride = rideLeg(i % 20, rideStart, t + 600000);
        const auto walkStart = Point{ride[u"to"_s][u"lat"_s].toDouble(), ride[u"to"_s][u"lon"_s].toDouble()};
        itineraries.push_back(QJsonObject{{u"legs"_s, QJsonArray{first, ride, walkLeg(walkStart, t + 3000000)}}});
    }
    const QJsonObject plan{{u"itineraries"_s, itineraries}, {u"nextDateTime"_s, double(t0 + 3600000)}, {u"prevDateTime"_s, double(t0 - 3600000)},
        {u"searchWindowUsed"_s, 3600}};
    return QJsonDocument(QJsonObject{{u"data"_s, QJsonObject{{u"plan"_s, plan}}}}).toJson(QJsonDocument::Compact);
}

// a departure answer of about 1 MB
QByteArray generateDepartures()
{
    QJsonArray edges;
    for (int r = 0; r < RowCount; ++r) {
        QJsonArray stoptimes;
        for (int d = 0; d < DeparturesPerRow; ++d) {
            // Stop times are seconds counted from serviceDay. The first scheduled one is
            // 1709244000 + 36000 = 1709280000, the same instant as t0 in generatePlan(), which is
            // in milliseconds. The realtime values are 60 seconds later throughout, but only even
            // entries are flagged as realtime.
            stoptimes.push_back(QJsonObject{{u"stop"_s, QJsonObject{{u"platformCode"_s, QString::number(d % 4 + 1)}}}, {u"serviceDay"_s, 1709244000},
                {u"scheduledArrival"_s, 36000 + d * 120}, {u"realtimeArrival"_s, 36060 + d * 120}, {u"scheduledDeparture"_s, 36000 + d * 120},
                {u"realtimeDeparture"_s, 36060 + d * 120}, {u"realtime"_s, d % 2 == 0},
                {u"trip"_s, QJsonObject{{u"tripHeadsign"_s, u"Terminal %1"_s.arg(d % 7)}, {u"route"_s, route(d % 12)}}}});
        }
        const QJsonObject stop{{u"id"_s, u"1:%1"_s.arg(r)}, {u"name"_s, u"Stop %1"_s.arg(r)}, {u"lat"_s, 60.17 + r * 0.0003},
            {u"lon"_s, 24.94}, {u"timezone"_s, u"Europe/Helsinki"_s}};
        edges.push_back(QJsonObject{{u"node"_s, QJsonObject{{u"place"_s, QJsonObject{{u"stop"_s, stop}, {u"stoptimes"_s, stoptimes}}}}}});
    }
    const QJsonObject data{{u"nearest"_s, QJsonObject{{u"edges"_s, edges}}}};
    return QJsonDocument(QJsonObject{{u"data"_s, data}}).toJson(QJsonDocument::Compact);
}

// Runs parse on the "data" object of the answer, reading the JSON afresh in each pass. The
// callback checks its own result, so that check is inside the timed part too.
template <typename Parse>
void measure(const QByteArray &answer, const char *what, Parse parse)
{
    qint64 bytes = 0;
    qint64 nsecs = 0;
    // The body can run many times. Both sums grow with each pass, so their quotient is an average
    // over the passes.
    QBENCHMARK
    {
        QElapsedTimer timer;
        timer.start();
        const auto data = QJsonDocument::fromJson(answer).object().value("data"_L1).toObject();
        parse(data);
        nsecs += timer.nsecsElapsed();
        bytes += answer.size();
    }
    // For example, 2,000,000 bytes in 0.02 seconds gives 2.0 / 0.02 = 100 MB/s.
    qInfo("%s: %.1f MB/s", what, double(bytes) / 1e6 / (double(nsecs) / 1e9));
}
}

class OtpParserBenchmark : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // With debug output off for these categories, printing their messages does not add to the
        // measured times.
        QLoggingCategory::setFilterRules(u"default.debug=false\norg.halvo.movari.debug=false"_s);
        m_plan = generatePlan();
        m_departures = generateDepartures();
        qInfo("generated plan: %.2f MB, departures: %.2f MB", m_plan.size() / 1e6, m_departures.size() / 1e6);

        OpenTripPlannerParser parser(u"bench"_s);
        const auto journeys = parser.parseJourneys(QJsonDocument::fromJson(m_plan).object().value("data"_L1).toObject());
        // A parser that dropped entries would look faster than it is, so the counts are checked
        // before anything is timed. Section 0 is the first walk, whose steps become path sections,
        // and section 1 is the ride.
        QCOMPARE(journeys.size(), ItineraryCount);
        QCOMPARE(journeys[0].sections()[0].path().sections().size(), WalkSteps);
        QCOMPARE(journeys[0].sections()[1].intermediateStops().size(), RideStops);
        const auto departures = parser.parseDepartures(QJsonDocument::fromJson(m_departures).object().value("data"_L1).toObject());
        QCOMPARE(departures.size(), RowCount * DeparturesPerRow);
    }

    // JSON reading included, as the backends do it
    void parseJourneys()
    {
        measure(m_plan, "parseJourneys", [](const QJsonObject &data) {
            // A new parser for each pass means that no parser state carries over from one pass to
            // the next.
            OpenTripPlannerParser parser(u"bench"_s);
            const auto journeys = parser.parseJourneys(data);
            QCOMPARE(journeys.size(), ItineraryCount);
        });
    }

    void parseDepartures()
    {
        measure(m_departures, "parseDepartures", [](const QJsonObject &data) {
            const OpenTripPlannerParser parser(u"bench"_s);
            const auto departures = parser.parseDepartures(data);
            QCOMPARE(departures.size(), RowCount * DeparturesPerRow);
        });
    }

private:
    // Kept as serialized bytes rather than parsed objects, so that measure() can include the JSON
    // reading.
    QByteArray m_plan;
    QByteArray m_departures;
};

QTEST_GUILESS_MAIN(OtpParserBenchmark)

#include "otpparserbenchmark.moc"
