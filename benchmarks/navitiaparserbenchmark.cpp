/*
 * Measures the throughput of NavitiaParser on one large generated journeys answer. The document is
 * put together from small helpers for coordinates, stops, times and sections, with long polylines,
 * walking instructions and many references to a shared list of disruptions. It is parsed once up
 * front to check that those parts arrive in the result, and then repeatedly under the clock.
 */
#include "navitia/navitiaparser.h"

#include "journey.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTest>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace {
constexpr int JourneyCount = 30;
constexpr int SectionsPerJourney = 5;
// 30 journeys of 5 sections make 150 sections, and so 37,500 polyline points, which account for
// much of the document.
constexpr int PointsPerSection = 250;
constexpr int InstructionsPerSection = 12;
constexpr int DisruptionCount = 200;
constexpr int StopsPerRide = 8;

// Coordinates in these objects are strings with six decimals, unlike the plain numbers in the
// polyline of a section.
QJsonObject coord(double lat, double lon)
{
    return {{u"lat"_s, QString::number(lat, 'f', 6)}, {u"lon"_s, QString::number(lon, 'f', 6)}};
}

// The id, position and code all follow from n, so the same number gives the same stop wherever it
// appears. Stop 5 has the UIC8 code 87100005.
QJsonObject stopPoint(int n)
{
    const double lat = 48.8 + n * 0.001;
    const double lon = 2.3 + n * 0.0013;
    return {{u"id"_s, u"stop_point:BENCH:%1"_s.arg(n)}, {u"label"_s, u"Stop %1 (Paris)"_s.arg(n)}, {u"coord"_s, coord(lat, lon)},
            {u"stop_area"_s, QJsonObject{{u"timezone"_s, u"Europe/Paris"_s}, {u"codes"_s, QJsonArray{QJsonObject{{u"type"_s, u"UIC8"_s}, {u"value"_s, u"87%1"_s.arg(100000 + n)}}}}}}};
}

QJsonObject place(int n)
{
    return {{u"id"_s, u"stop_point:BENCH:%1"_s.arg(n)}, {u"name"_s, u"Stop %1"_s.arg(n)}, {u"embedded_type"_s, u"stop_point"_s}, {u"stop_point"_s, stopPoint(n)}};
}

// Minutes count from 06:00, so 75 gives 20240301T071500. The text has no zone; the stops name
// theirs separately.
QString dateTime(int minutes)
{
    return QDateTime(QDate(2024, 3, 1), QTime(6, 0)).addSecs(minutes * 60).toString(u"yyyyMMddThhmmss"_s);
}

QJsonObject section(int journey, int index)
{
    // Neighbouring journeys share stops: section 3 of journey 0 and section 0 of journey 1 both
    // start at stop 3.
    const int first = journey * 3 + index;
    QJsonArray coordinates;
    QJsonArray path;
    for (int i = 0; i < PointsPerSection; ++i) {
        // Longitude comes first here, as GeoJSON wants it, while coord() takes the latitude first.
        coordinates.push_back(QJsonArray{2.3 + first * 0.0013 + i * 0.00001, 48.8 + first * 0.001 + i * 0.000008});
    }
    for (int i = 0; i < InstructionsPerSection; ++i) {
        // Spreads the instructions evenly over the polyline: number 1 starts at point 20, number
        // 11 at point 229. Multiplying before dividing matters, since 250 / 12 rounded down first
        // would put number 11 at point 220. The start coordinate below uses the same formula as
        // the polyline, so it falls on one of its points.
        const int point = i * PointsPerSection / InstructionsPerSection;
        path.push_back(QJsonObject{{u"length"_s, 40}, {u"name"_s, u"Rue %1"_s.arg(i)}, {u"instruction"_s, u"Continue on Rue %1"_s.arg(i)},
                                   {u"instruction_start_coordinate"_s, coord(48.8 + first * 0.001 + point * 0.000008, 2.3 + first * 0.0013 + point * 0.00001)}});
    }
    QJsonArray links{QJsonObject{{u"type"_s, u"physical_mode"_s}, {u"id"_s, u"physical_mode:Metro"_s}}};
    // The step of 11 gives six different disruptions per section. Section 2 of journey 1 refers to
    // numbers 13, 24, 35, 46, 57 and 68. The modulo keeps each id within the generated list.
    for (int d = 0; d < 6; ++d) {
        links.push_back(QJsonObject{{u"type"_s, u"disruption"_s}, {u"id"_s, u"disruption-%1"_s.arg((journey * 7 + index * 3 + d * 11) % DisruptionCount)}});
    }
    QJsonArray stopTimes;
    for (int s = 0; s < StopsPerRide; ++s) {
        // Stops are two minutes apart, and the actual times are one minute behind the base times.
        stopTimes.push_back(QJsonObject{{u"stop_point"_s, stopPoint(first + s)},
                                        {u"base_departure_date_time"_s, dateTime(first * 10 + s * 2)},
                                        {u"departure_date_time"_s, dateTime(first * 10 + s * 2 + 1)},
                                        {u"base_arrival_date_time"_s, dateTime(first * 10 + s * 2)},
                                        {u"arrival_date_time"_s, dateTime(first * 10 + s * 2 + 1)},
                                        {u"data_freshness"_s, u"realtime"_s}});
    }
    // Even sections are rides and odd ones street sections, so a journey has three rides and two
    // walks between them. Both kinds carry the full set of fields, including stop times and a
    // path.
    return {{u"type"_s, index % 2 ? u"street_network"_s : u"public_transport"_s},
            {u"mode"_s, u"walking"_s},
            {u"from"_s, place(first)},
            {u"to"_s, place(first + StopsPerRide)},
            {u"display_informations"_s,
             QJsonObject{{u"label"_s, u"M%1"_s.arg(journey % 14)}, {u"color"_s, u"FFCD00"_s}, {u"text_color"_s, u"000000"_s}, {u"network"_s, u"RATP"_s},
                         {u"direction"_s, u"Terminus"_s}, {u"equipments"_s, QJsonArray{u"has_wheelchair_boarding"_s}},
                         {u"links"_s, QJsonArray{QJsonObject{{u"type"_s, u"disruption"_s}, {u"id"_s, u"disruption-%1"_s.arg(first % DisruptionCount)}}}}}},
            {u"links"_s, links},
            {u"base_departure_date_time"_s, dateTime(first * 10)},
            {u"departure_date_time"_s, dateTime(first * 10 + 1)},
            {u"base_arrival_date_time"_s, dateTime(first * 10 + 14)},
            {u"arrival_date_time"_s, dateTime(first * 10 + 15)},
            {u"data_freshness"_s, u"realtime"_s},
            {u"stop_date_times"_s, stopTimes},
            {u"co2_emission"_s, QJsonObject{{u"value"_s, 42.7}}},
            {u"geojson"_s, QJsonObject{{u"type"_s, u"LineString"_s}, {u"coordinates"_s, coordinates}, {u"properties"_s, QJsonArray{QJsonObject{{u"length"_s, 480}}}}}},
            {u"path"_s, path}};
}

QByteArray generateJourneys()
{
    QJsonArray disruptions;
    for (int d = 0; d < DisruptionCount; ++d) {
        // Every tenth disruption, beginning with number 0, means no service; the other 180 are
        // delays.
        disruptions.push_back(QJsonObject{
            {u"id"_s, u"disruption-%1"_s.arg(d)},
            {u"uri"_s, u"disruption-%1"_s.arg(d)},
            {u"severity"_s, QJsonObject{{u"effect"_s, d % 10 ? u"SIGNIFICANT_DELAYS"_s : u"NO_SERVICE"_s}}},
            {u"messages"_s, QJsonArray{QJsonObject{{u"text"_s, u"Disruption %1 on the line"_s.arg(d)}, {u"channel"_s, QJsonObject{{u"types"_s, QJsonArray{u"web"_s}}}}}}}});
    }
    QJsonArray journeys;
    for (int j = 0; j < JourneyCount; ++j) {
        QJsonArray sections;
        for (int s = 0; s < SectionsPerJourney; ++s) {
            sections.push_back(section(j, s));
        }
        journeys.push_back(QJsonObject{{u"sections"_s, sections}});
    }
    // Compact output leaves out indentation, which would otherwise count as parsed bytes and raise
    // the rate.
    return QJsonDocument(QJsonObject{{u"journeys"_s, journeys},
                                     {u"disruptions"_s, disruptions},
                                     {u"links"_s, QJsonArray{QJsonObject{{u"rel"_s, u"next"_s}, {u"href"_s, u"https://api.navitia.test/v1/journeys?next"_s}}}},
                                     {u"feed_publishers"_s, QJsonArray{QJsonObject{{u"name"_s, u"Bench"_s}, {u"url"_s, u"http://bench.test"_s}}}}})
        .toJson(QJsonDocument::Compact);
}
}

class NavitiaParserBenchmark : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(u"default.debug=false\norg.halvo.movari.debug=false"_s);
        m_data = generateJourneys();
        qInfo("generated journeys answer: %.2f MB", m_data.size() / 1e6);
        // Checks the document before anything is timed, since a parser that gave up early would
        // look very fast.
        NavitiaParser parser;
        const auto journeys = parser.parseJourneys(m_data);
        QVERIFY(!parser.hasError());
        QCOMPARE(journeys.size(), std::size_t(JourneyCount));
        QCOMPARE(journeys[0].sections().size(), std::size_t(SectionsPerJourney));
        // The first instruction starts at point 0, so the 12 instructions split the polyline into
        // exactly 12 parts.
        QCOMPARE(journeys[0].sections()[0].path().sections().size(), std::size_t(InstructionsPerSection));
        // This section links to disruptions 0, 11, 22, 33, 44 and 55, whose messages are the texts
        // to be found here.
        QVERIFY(!journeys[0].sections()[0].notes().isEmpty());
    }

    void parseJourneys()
    {
        qint64 bytes = 0;
        qint64 nsecs = 0;
        // The printed rate covers creating the parser and parsing. The count check and the
        // destruction of the journeys come after the clock is read, so they count only in the time
        // QBENCHMARK reports.
        QBENCHMARK
        {
            QElapsedTimer timer;
            timer.start();
            NavitiaParser parser;
            const auto journeys = parser.parseJourneys(m_data);
            nsecs += timer.nsecsElapsed();
            bytes += m_data.size();
            QCOMPARE(journeys.size(), std::size_t(JourneyCount));
        }
        qInfo("parseJourneys: %.1f MB/s", double(bytes) / 1e6 / (double(nsecs) / 1e9));
    }

private:
    // Built once in initTestCase; the benchmark only reads it.
    QByteArray m_data;
};

QTEST_GUILESS_MAIN(NavitiaParserBenchmark)

#include "navitiaparserbenchmark.moc"
