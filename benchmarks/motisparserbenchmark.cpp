/*
 * Measures the throughput of MotisParser on two generated JSON answers, a routing result and a
 * station board. The answers are built once and parsed once before the benchmarks run, to check
 * that the parser understands them in full. Each benchmark then parses its stored bytes again and
 * again through a shared helper, which reports megabytes per second next to the time from
 * QBENCHMARK.
 */
#include "motis/motisparser.h"

#include "journey.h"
#include "stopover.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTest>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace {
constexpr int ConnectionCount = 370;
constexpr int StopsPerConnection = 14;
constexpr int EventCount = 5000;
// each trip at the station has an arrival and a departure event
constexpr int TripCount = EventCount / 2;
constexpr qint64 t0 = 1709280000;

// The number is padded to five digits, so station 7 gets the id de-8000007. Latitude and longitude
// grow with it, which gives each station its own position.
QJsonObject station(int i)
{
    return {{u"id"_s, u"de-80"_s + QString::number(i).rightJustified(5, u'0')}, {u"name"_s, u"Station %1"_s.arg(i)},
            {u"pos"_s, QJsonObject{{u"lat"_s, 50.0 + i * 0.01}, {u"lng"_s, 8.0 + i * 0.013}}}};
}

// The actual time is 60 seconds after the scheduled one and the track is one higher, so each event
// carries both a delay and a track change.
QJsonObject event(qint64 time, int track, bool valid = true)
{
    return {{u"valid"_s, valid}, {u"schedule_time"_s, time}, {u"time"_s, time + 60}, {u"reason"_s, u"FORECAST"_s},
            {u"schedule_track"_s, QString::number(track)}, {u"track"_s, QString::number(track + 1)}};
}

QJsonObject transport(int n)
{
    return {{u"name"_s, u"ICE 0%1"_s.arg(n)}, {u"provider"_s, u"Fernverkehr"_s}, {u"clasz"_s, 1}, {u"route_color"_s, u"ec0016"_s},
            {u"route_text_color"_s, u"ffffff"_s}, {u"direction"_s, u"Endstation %1"_s.arg(n)}, {u"train_nr"_s, n}};
}

QByteArray envelope(const QString &type, const QJsonObject &content)
{
    return QJsonDocument(QJsonObject{{u"content_type"_s, type}, {u"content"_s, content}}).toJson(QJsonDocument::Compact);
}

QByteArray generateRouting()
{
    QJsonArray connections;
    for (int c = 0; c < ConnectionCount; ++c) {
        QJsonArray stops;
        for (int s = 0; s < StopsPerConnection; ++s) {
            // Connections start ten minutes apart and their stops are five minutes apart: stop 3
            // of connection 2 lies 2 * 600 + 3 * 300 = 2100 seconds after t0.
            const qint64 t = t0 + c * 600 + s * 300;
            // The first stop has no valid arrival and the last no valid departure. Stations are
            // reused after 50 connections, each taking 14 in a row.
            stops.push_back(QJsonObject{{u"station"_s, station(c % 50 + s)},
                                        {u"arrival"_s, event(t, s, s > 0)},
                                        {u"departure"_s, event(t + 60, s, s + 1 < StopsPerConnection)},
                                        {u"exit"_s, false},
                                        {u"enter"_s, false}});
        }
        // The ranges below are indexes into the stops: walk from 0 to 1, ride from 1 to 12, walk
        // from 12 to 13. Each part starts where the one before ends.
        const auto last = StopsPerConnection - 1;
        QJsonArray transports{
            QJsonObject{{u"move_type"_s, u"Walk"_s}, {u"move"_s, QJsonObject{{u"range"_s, QJsonObject{{u"from"_s, 0}, {u"to"_s, 1}}}, {u"mumo_type"_s, u"foot"_s}}}},
        };
        auto ride = transport(100 + c);
        ride.insert(u"range"_s, QJsonObject{{u"from"_s, 1}, {u"to"_s, last - 1}});
        transports.push_back(QJsonObject{{u"move_type"_s, u"Transport"_s}, {u"move"_s, ride}});
        transports.push_back(QJsonObject{
            {u"move_type"_s, u"Walk"_s}, {u"move"_s, QJsonObject{{u"range"_s, QJsonObject{{u"from"_s, last - 1}, {u"to"_s, last}}}, {u"mumo_type"_s, u"bike"_s}}}});
        connections.push_back(QJsonObject{{u"stops"_s, stops}, {u"transports"_s, transports}, {u"trips"_s, QJsonArray{}}, {u"status"_s, u"OK"_s}});
    }
    return envelope(u"RoutingResponse"_s,
                    {{u"connections"_s, connections}, {u"interval_begin"_s, t0}, {u"interval_end"_s, t0 + 3600}, {u"direct_connections"_s, QJsonArray{}}});
}

QByteArray generateBoard()
{
    QJsonArray events;
    // arrivals of all trips first, then their departures: every departure meets a stored arrival
    for (const auto &type : {u"ARR"_s, u"DEP"_s}) {
        for (int trip = 0; trip < TripCount; ++trip) {
            // Trip 10 arrives 300 seconds after t0 and departs at 420, two minutes later.
            const qint64 t = t0 + trip * 30 + (type == "DEP"_L1 ? 120 : 0);
            const QJsonObject tripObj{{u"id"_s, QJsonObject{{u"id"_s, u"trip-%1"_s.arg(trip)}, {u"station_id"_s, u"de-8000105"_s}, {u"train_nr"_s, trip}}},
                                      {u"transport"_s, transport(trip)}};
            events.push_back(QJsonObject{{u"type"_s, type}, {u"event"_s, event(t, trip % 20)}, {u"trips"_s, QJsonArray{tripObj}}});
        }
    }
    return envelope(u"RailVizStationResponse"_s, {{u"station"_s, station(0)}, {u"events"_s, events}});
}

// Bytes and time are summed over every pass QBENCHMARK makes, so the rate is an average. The clock
// covers the whole parse call, including the callers' count check and the destruction of the
// result.
template <typename Parse>
void measure(const char *name, const QByteArray &data, Parse parse)
{
    qint64 bytes = 0;
    qint64 nsecs = 0;
    QBENCHMARK
    {
        QElapsedTimer timer;
        timer.start();
        parse();
        nsecs += timer.nsecsElapsed();
        bytes += data.size();
    }
    qInfo("%s: %.1f MB/s", name, double(bytes) / 1e6 / (double(nsecs) / 1e9));
}
}

class MotisParserBenchmark : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Debug output would otherwise be able to add to the measured time.
        QLoggingCategory::setFilterRules(u"default.debug=false\norg.halvo.movari.debug=false"_s);
        m_routing = generateRouting();
        m_board = generateBoard();
        qInfo("generated routing answer: %.2f MB, station board: %.2f MB", m_routing.size() / 1e6, m_board.size() / 1e6);

        MotisParser parser(u"bench"_s);
        const auto result = parser.parseConnections(m_routing);
        QVERIFY(!parser.hasError());
        QCOMPARE(result.journeys.size(), std::size_t(ConnectionCount));
        // The two walks and the ride between them.
        QCOMPARE(result.journeys[0].sections().size(), 3u);
        const auto events = parser.parseStationEvents(m_board);
        // 5000 events give 2500 entries, because the arrival and the departure of a trip are
        // joined into one; the next check looks for both times.
        QCOMPARE(events.size(), std::size_t(TripCount));
        QVERIFY(events[0].scheduledArrivalTime().isValid() && events[0].scheduledDepartureTime().isValid());
    }

    void parseConnections()
    {
        // A new parser for each pass, so no state is carried over from the one before.
        measure("parseConnections", m_routing, [this] {
            MotisParser parser(u"bench"_s);
            const auto result = parser.parseConnections(m_routing);
            QCOMPARE(result.journeys.size(), std::size_t(ConnectionCount));
        });
    }

    void parseStationEvents()
    {
        measure("parseStationEvents", m_board, [this] {
            MotisParser parser(u"bench"_s);
            const auto events = parser.parseStationEvents(m_board);
            QCOMPARE(events.size(), std::size_t(TripCount));
        });
    }

private:
    // Both answers are filled in initTestCase and only read after that.
    QByteArray m_routing;
    QByteArray m_board;
};

QTEST_GUILESS_MAIN(MotisParserBenchmark)

#include "motisparserbenchmark.moc"
