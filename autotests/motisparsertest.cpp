/*
 * Feeds saved server answers and JSON put together on the spot to MotisParser, then compares the
 * stations, stopovers, journeys, paths and errors it gives. Functions ending in _data fill a
 * table, and Qt Test runs the function named without that ending once for each row. Parsers are
 * created inside the test functions, so no error carries over from one row or test to the next.
 * Expected times are mostly written as seconds from t0 through at().
 */
#include "motis/motisparser.h"

#include "journey.h"
#include "line.h"
#include "location.h"
#include "path.h"
#include "stopover.h"
#include "testdata.h"

#include <QTest>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr auto idType = "motistest"_L1;
constexpr qint64 t0 = 1709280000; // 2024-03-01 08:00 UTC

// The offset is in seconds and may be negative: at(-600) is 07:50 UTC, at(300) is 08:05.
QDateTime at(qint64 offset)
{
    return QDateTime::fromSecsSinceEpoch(t0 + offset, Qt::UTC);
}
}

using Ranges = QList<std::pair<int, int>>;

class MotisParserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Answers to a search by coordinate and by name go through the same parseStations(). ids lists
    // the stations in the order of the answer; latitude and longitude belong to the first.
    void stations_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<float>("latitude");
        QTest::addColumn<float>("longitude");
        QTest::newRow("by coordinate") << u"motis/geo-station-answer.json"_s << QStringList{u"de-8000105"_s, u"de-8098105"_s} << 50.107145f << 8.663789f;
        QTest::newRow("by name") << u"motis/guesser-answer.json"_s << QStringList{u"de-8000261"_s, u"de-8004128"_s} << 48.140232f << 11.558335f;
        // the guesses are the answer, even when there are none
        QTest::newRow("empty guesses beside stations") << u"motis/guesser-empty-guesses-answer.json"_s << QStringList{} << 0.0f << 0.0f;
    }

    void stations()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, ids);
        QFETCH(float, latitude);
        QFETCH(float, longitude);
        MotisParser parser(idType);
        const auto stations = parser.parseStations(readFile(file));
        QVERIFY(!parser.hasError());
        QStringList parsedIds;
        for (const auto &station : stations) {
            QCOMPARE(station.type(), Location::Stop);
            QVERIFY(station.hasCoordinate());
            QVERIFY(!station.name().isEmpty());
            parsedIds.push_back(station.identifier(idType));
        }
        QCOMPARE(parsedIds, ids);
        // The row without stations has placeholders of 0.0 for the coordinates, and front() needs
        // at least one element.
        if (!stations.empty()) {
            QCOMPARE(stations.front().latitude(), latitude);
            QCOMPARE(stations.front().longitude(), longitude);
        }
    }

    // An empty message leaves the wording open, and errors() then just asks for some text. An
    // error sent by the server gives InvalidRequestError; data without a usable envelope gives
    // OtherError.
    void errors_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("server error") << readFile(u"motis/error-answer.json"_s) << int(Reply::InvalidRequestError) << u"access: station not found"_s;
        QTest::newRow("server error without reason") << readFile(u"motis/error-without-reason-answer.json"_s) << int(Reply::InvalidRequestError)
                                                     << u"The server refused the request"_s;
        QTest::newRow("not JSON") << "<html>Bad Gateway</html>"_ba << int(Reply::OtherError) << QString();
        QTest::newRow("JSON array") << "[]"_ba << int(Reply::OtherError) << QString();
        // Valid JSON, but an object without content counts as an error and not as an empty result.
        QTest::newRow("no content") << "{\"content_type\":\"RoutingResponse\"}"_ba << int(Reply::OtherError) << QString();
        QTest::newRow("empty") << QByteArray() << int(Reply::OtherError) << QString();
    }

    void errors()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, error);
        QFETCH(QString, message);

        // every parse function reads the envelope first and gives nothing for an error
        MotisParser stations(idType);
        // Stations, events and connections have a parser each, so the error checked after such a
        // call comes from that call.
        QVERIFY(stations.parseStations(data).empty());
        QCOMPARE(int(stations.error()), error);
        QVERIFY(!stations.errorMessage().isEmpty());
        if (!message.isEmpty()) {
            QCOMPARE(stations.errorMessage(), message);
        }
        MotisParser events(idType);
        QVERIFY(events.parseStationEvents(data).empty());
        QVERIFY(events.hasError());
        MotisParser connections(idType);
        const auto result = connections.parseConnections(data);
        QVERIFY(result.journeys.empty());
        QCOMPARE(result.intervalBegin, 0);
        QCOMPARE(result.intervalEnd, 0);
        QVERIFY(connections.hasError());
        MotisParser paths(idType);
        QVERIFY(paths.parsePprPath(data).isEmpty());
        QVERIFY(paths.parseOsrmPath(data).isEmpty());
        QVERIFY(paths.hasError());
    }

    // The four stopovers left from the board differ in what they lack: the ICE has both times, the
    // others miss an arrival, a departure, a platform or a scheduled time.
    void stationEvents()
    {
        MotisParser parser(idType);
        const auto events = parser.parseStationEvents(readFile(u"motis/station-board-answer.json"_s));
        QVERIFY(!parser.hasError());
        // invalid events, events without trips and of other types are skipped; one trip's
        // arrival and departure become one stopover, at the place of the first
        QCOMPARE(events.size(), 4u);
        for (const auto &event : events) {
            QCOMPARE(event.stopPoint().identifier(idType), u"de-8000105"_s);
            QCOMPARE(event.stopPoint().name(), u"Frankfurt (Main) Hbf"_s);
        }

        const auto &ice = events[0];
        // Two events make up this stopover: arrival 08:00, expected 08:02, and departure 08:05,
        // expected 08:07.
        QCOMPARE(ice.scheduledArrivalTime(), at(0));
        QCOMPARE(ice.expectedArrivalTime(), at(120));
        QCOMPARE(ice.scheduledDepartureTime(), at(300));
        QCOMPARE(ice.expectedDepartureTime(), at(420));
        // QDateTime values are equal when they mean the same instant, whatever their time spec, so
        // UTC needs a check of its own.
        QCOMPARE(ice.scheduledArrivalTime().timeSpec(), Qt::UTC);
        QCOMPARE(ice.scheduledPlatform(), u"7"_s);
        QCOMPARE(ice.expectedPlatform(), u"8"_s);
        QCOMPARE(ice.route().line().name(), u"ICE 123"_s);
        QCOMPARE(ice.route().line().mode(), Line::LongDistanceTrain);
        QCOMPARE(ice.route().line().operatorName(), u"DB Fernverkehr AG"_s);
        QCOMPARE(ice.route().line().color(), QColor(0xff, 0, 0));
        QCOMPARE(ice.route().line().textColor(), QColor(0xff, 0xff, 0xff));
        QCOMPARE(ice.route().direction(), u"Berlin Hbf"_s);
        QCOMPARE(ice.route().name(), u"123"_s);

        // SCHEDULE: no expected time, no expected platform
        const auto &sbahn = events[1];
        QCOMPARE(sbahn.scheduledDepartureTime(), at(180));
        QVERIFY(!sbahn.expectedDepartureTime().isValid());
        QCOMPARE(sbahn.scheduledPlatform(), u"12"_s);
        QVERIFY(sbahn.expectedPlatform().isEmpty());
        QVERIFY(sbahn.route().line().operatorName().isEmpty());
        QCOMPARE(sbahn.route().line().mode(), Line::RapidTransit);
        // A missing colour has to stay an invalid QColor; black would look like a colour sent by
        // the server.
        QVERIFY(!sbahn.route().line().color().isValid());
        QVERIFY(sbahn.route().name().isEmpty());

        // REPAIR: no expected time, but the expected platform
        const auto &bus = events[2];
        QCOMPARE(bus.scheduledArrivalTime(), at(360));
        QVERIFY(!bus.expectedArrivalTime().isValid());
        QCOMPARE(bus.expectedPlatform(), u"2"_s);
        QCOMPARE(bus.route().line().mode(), Line::Unknown);
        QVERIFY(!bus.scheduledDepartureTime().isValid());

        // time 0 is no time
        const auto &tram = events[3];
        // Read as a number, 0 would be 1 January 1970. The expected time does not depend on the
        // scheduled one, so 08:11 is kept.
        QVERIFY(!tram.scheduledDepartureTime().isValid());
        QCOMPARE(tram.expectedDepartureTime(), at(660));
        QCOMPARE(tram.route().line().name(), u"11"_s);
        QCOMPARE(tram.route().line().mode(), Line::Tramway);
    }

    void stationEventsWithoutTripIds()
    {
        // identifiers without "id": trips are told apart by the whole identifier, so the same
        // train of the next day and another train stay stopovers of their own
        MotisParser parser(idType);
        const auto events = parser.parseStationEvents(readFile(u"motis/station-board-trips-without-id-answer.json"_s));
        QVERIFY(!parser.hasError());
        // Merging by line name would leave two stopovers, ICE 571 and RB 15; the third is the ICE
        // 571 of the next day.
        QCOMPARE(events.size(), 3u);

        QCOMPARE(events[0].route().line().name(), u"ICE 571"_s);
        QCOMPARE(events[0].scheduledArrivalTime(), at(0));
        QCOMPARE(events[0].scheduledDepartureTime(), at(300));

        QCOMPARE(events[1].route().line().name(), u"RB 15"_s);
        QCOMPARE(events[1].scheduledArrivalTime(), at(600));
        QCOMPARE(events[1].scheduledDepartureTime(), at(720));

        QCOMPARE(events[2].route().line().name(), u"ICE 571"_s);
        // A valid arrival here would mean that the first day's event had been joined to this trip.
        QVERIFY(!events[2].scheduledArrivalTime().isValid());
        QCOMPARE(events[2].scheduledDepartureTime(), at(86400 + 300));
    }

    void connections()
    {
        MotisParser parser(idType);
        const auto result = parser.parseConnections(readFile(u"motis/routing-answer.json"_s));
        QVERIFY(!parser.hasError());
        // 07:50 and 09:00 UTC. The end matters for paging: the end-to-end test expects the next
        // page to begin there.
        QCOMPARE(result.intervalBegin, 1709279400);
        QCOMPARE(result.intervalEnd, 1709283600);
        // The connection with the invalid range is counted too. It stays in the list without
        // sections, so the positions of later connections do not shift.
        QCOMPARE(result.journeys.size(), 4u);

        const auto first = result.journeys[0].sections();
        QCOMPARE(first.size(), 3u);
        QCOMPARE(first[0].mode(), JourneySection::Walking);
        QCOMPARE(first[0].from().identifier(idType), u"START"_s);
        QCOMPARE(first[0].scheduledDepartureTime(), at(-600));
        QCOMPARE(first[0].scheduledArrivalTime(), at(-120));

        const auto &ice = first[1];
        QCOMPARE(ice.mode(), JourneySection::PublicTransport);
        QCOMPARE(ice.route().line().name(), u"ICE 123"_s);
        QCOMPARE(ice.route().line().mode(), Line::LongDistanceTrain);
        QVERIFY(ice.route().line().operatorName().isEmpty());
        QCOMPARE(ice.route().line().color(), QColor(0xec, 0x00, 0x16));
        QCOMPARE(ice.route().name(), u"123"_s);
        QCOMPARE(ice.from().name(), u"Frankfurt (Main) Hbf"_s);
        QCOMPARE(ice.to().name(), u"Mainz Hbf"_s);
        QCOMPARE(ice.scheduledDepartureTime(), at(0));
        QCOMPARE(ice.expectedDepartureTime(), at(120));
        // the departure side's platform wins over the arrival side's at the same stop
        QCOMPARE(ice.scheduledDeparturePlatform(), u"7"_s);
        QCOMPARE(ice.expectedDeparturePlatform(), u"8"_s);
        QCOMPARE(ice.scheduledArrivalTime(), at(2400));
        QVERIFY(!ice.expectedArrivalTime().isValid());
        // the departure at Mainz has no platform: the arrival's count (REPAIR keeps the expected one)
        QCOMPARE(ice.scheduledArrivalPlatform(), u"4a"_s);
        QCOMPARE(ice.expectedArrivalPlatform(), u"4b"_s);
        QCOMPARE(ice.intermediateStops().size(), 1u);
        QCOMPARE(ice.intermediateStops()[0].stopPoint().name(), u"Frankfurt (Main) Süd"_s);
        QCOMPARE(ice.intermediateStops()[0].expectedArrivalTime(), at(420));

        QCOMPARE(first[2].mode(), JourneySection::IndividualTransport);
        // Bike and car sections share the mode IndividualTransport, so what tells them apart has
        // to be checked separately.
        QCOMPARE(first[2].individualTransport().mode(), IndividualTransport::Bike);
        QCOMPARE(first[2].individualTransport().qualifier(), IndividualTransport::None);

        const auto second = result.journeys[1].sections();
        QCOMPARE(second.size(), 4u);
        QCOMPARE(second[1].route().line().name(), u"IC 123"_s);
        // The line name holds a number here as well, yet the route name stays empty: it is not
        // derived from the line name.
        QVERIFY(second[1].route().name().isEmpty());
        QCOMPARE(second[1].route().line().operatorName(), u"DB Fernverkehr AG"_s);
        QCOMPARE(second[1].scheduledArrivalPlatform(), u"6"_s);
        QCOMPARE(second[2].route().line().name(), u"4"_s);
        QCOMPARE(second[2].route().line().mode(), Line::Tramway);
        QCOMPARE(second[3].mode(), JourneySection::IndividualTransport);
        QCOMPARE(second[3].individualTransport().mode(), IndividualTransport::Car);

        // an invalid range empties the whole connection, the sections before it included
        QVERIFY(result.journeys[2].sections().empty());

        const auto fourth = result.journeys[3].sections();
        QCOMPARE(fourth.size(), 3u);
        QCOMPARE(fourth[0].route().line().name(), u"U2"_s);
        QCOMPARE(fourth[0].route().line().mode(), Line::Metro);
        QCOMPARE(fourth[1].route().line().name(), u"U20"_s);
        // an unknown move type keeps its section, without a mode
        QCOMPARE(fourth[2].mode(), JourneySection::Invalid);
        // The inner stop is kept even though the move type is unknown.
        QCOMPARE(fourth[2].intermediateStops().size(), 1u);
    }

    // a stop is the intermediate stop of one section only: the first whose range holds it inside
    void overlappingTransports_data()
    {
        // ranges holds the from and to stop indexes of the transports; intermediateStops holds the
        // inner stops expected for the transport at the same position. Transports are served in
        // list order, and a stop already given out is skipped by later ones.
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<QList<QList<int>>>("intermediateStops");
        QTest::newRow("one after another") << Ranges{{0, 2}, {2, 5}} << QList<QList<int>>{{1}, {3, 4}};
        QTest::newRow("apart") << Ranges{{0, 2}, {3, 6}} << QList<QList<int>>{{1}, {4, 5}};
        QTest::newRow("same range twice") << Ranges{{0, 5}, {0, 5}} << QList<QList<int>>{{1, 2, 3, 4}, {}};
        QTest::newRow("inside an earlier one") << Ranges{{0, 5}, {1, 3}} << QList<QList<int>>{{1, 2, 3, 4}, {}};
        // List order decides, not length: {2, 4} takes 3 first, so {0, 6} gets the rest on both
        // sides of it.
        QTest::newRow("around an earlier one") << Ranges{{2, 4}, {0, 6}} << QList<QList<int>>{{3}, {1, 2, 4, 5}};
        // {2, 6} has 3, 4 and 5 inside, but 3 already went to {0, 4}.
        QTest::newRow("partly overlapping") << Ranges{{0, 4}, {2, 6}} << QList<QList<int>>{{1, 2, 3}, {4, 5}};
        QTest::newRow("overlapping the end of an earlier one") << Ranges{{0, 3}, {1, 5}} << QList<QList<int>>{{1, 2}, {3, 4}};
        // {2, 5} takes 3 and 4. {0, 4} has 1, 2 and 3 inside and gets 1 and 2; {0, 2} then finds 1
        // taken and gets none.
        QTest::newRow("later one first") << Ranges{{2, 5}, {0, 4}, {0, 2}} << QList<QList<int>>{{3, 4}, {1, 2}, {}};
        // The first two take 2 and 4. Stop 3 is still free, being an end of both, so the first {0,
        // 6} gets 1, 3 and 5 and the second nothing.
        QTest::newRow("over the gaps between earlier ones") << Ranges{{1, 3}, {3, 5}, {0, 6}, {0, 6}}
                                                            << QList<QList<int>>{{2}, {4}, {1, 3, 5}, {}};
        // ends are no inner stops
        QTest::newRow("over the ends of earlier ones") << Ranges{{0, 1}, {2, 3}, {0, 2}, {1, 3}} << QList<QList<int>>{{}, {}, {1}, {2}};
    }

    void overlappingTransports()
    {
        QFETCH(Ranges, ranges);
        QFETCH(QList<QList<int>>, intermediateStops);
        QByteArray stops;
        // Makes stops s0 to s6, as the highest index in the table is 6; a row that goes higher
        // needs more stops here.
        for (int i = 0; i < 7; ++i) {
            // The _ba suffix matters: it makes the first + build a QByteArray, since two plain
            // literals cannot be added.
            stops += (i ? "," : "") + "{\"station\":{\"id\":\"s"_ba + QByteArray::number(i) + "\",\"name\":\"Stop " + QByteArray::number(i) + "\"}}";
        }
        QByteArray transports;
        for (const auto &[from, to] : ranges) {
            transports += (transports.isEmpty() ? "" : ",") + "{\"move_type\":\"Transport\",\"move\":{\"range\":{\"from\":"_ba
                + QByteArray::number(from) + ",\"to\":" + QByteArray::number(to) + "}}}";
        }
        MotisParser parser(idType);
        const auto result = parser.parseConnections("{\"content\":{\"connections\":[{\"stops\":["_ba + stops + "],\"transports\":["
                                                    + transports + "]}]}}");
        QCOMPARE(result.journeys.size(), 1u);
        const auto &sections = result.journeys[0].sections();
        // A transport without inner stops still has its section, and sections keep the list order;
        // the indexing below relies on both.
        QCOMPARE(sections.size(), std::size_t(ranges.size()));
        for (qsizetype k = 0; k < ranges.size(); ++k) {
            const auto &section = sections[std::size_t(k)];
            QCOMPARE(section.from().name(), u"Stop %1"_s.arg(ranges[k].first));
            QCOMPARE(section.to().name(), u"Stop %1"_s.arg(ranges[k].second));
            QStringList names;
            for (const auto &stop : section.intermediateStops()) {
                names.push_back(stop.stopPoint().name());
            }
            QStringList expected;
            for (const auto index : intermediateStops[k]) {
                expected.push_back(u"Stop %1"_s.arg(index));
            }
            QCOMPARE(names, expected);
        }
    }

    // The class number picks the rule: the padded ICE name loses its zeros for class 1 and keeps
    // them for class 5. Class 9 drops a leading "Tram " written with a capital, class 8 cuts off
    // what follows the blank, and class 13 changes nothing.
    void lineNames_data()
    {
        QTest::addColumn<int>("clasz");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ICE padded") << 1 << u"ICE 0071"_s << u"ICE 71"_s;
        // Just the padding in front of the number may go; the zeros at the end of 100 have to
        // stay.
        QTest::newRow("ICE unpadded") << 1 << u"ICE 100"_s << u"ICE 100"_s;
        QTest::newRow("IC padded") << 4 << u"IC 0023"_s << u"IC 23"_s;
        QTest::newRow("ICE on a regional class") << 5 << u"ICE 0071"_s << u"ICE 0071"_s;
        QTest::newRow("tram") << 9 << u"Tram 4"_s << u"4"_s;
        QTest::newRow("tram lower case") << 9 << u"tram 4"_s << u"tram 4"_s;
        QTest::newRow("metro") << 8 << u"U2 0"_s << u"U2"_s;
        QTest::newRow("metro without blank") << 8 << u"U20"_s << u"U20"_s;
        QTest::newRow("unknown class") << 13 << u"Tram 4"_s << u"Tram 4"_s;
    }

    void lineNames()
    {
        QFETCH(int, clasz);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // One valid event with a time and a trip, since events that are invalid or have no trips
        // are skipped. The name goes in without JSON escaping, so names in the table must not
        // contain quotes or backslashes.
        const auto answer = QByteArray(
                                "{\"content_type\":\"RailVizStationResponse\",\"content\":{\"station\":{\"id\":\"s\"},\"events\":[{\"type\":\"DEP\","
                                "\"event\":{\"valid\":true,\"schedule_time\":1709280000},\"trips\":[{\"id\":{\"id\":\"t\"},\"transport\":{\"name\":\"")
            + name.toUtf8() + "\",\"clasz\":" + QByteArray::number(clasz) + "}}]}]}}";
        MotisParser parser(idType);
        const auto events = parser.parseStationEvents(answer);
        QCOMPARE(events.size(), 1u);
        QCOMPARE(events[0].route().line().name(), expected);
    }

    void paths_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("osrm");
        QTest::addColumn<int>("points");
        QTest::newRow("foot") << u"motis/foot-routing-answer.json"_s << false << 4;
        // An answer without a route is no failure: the path is empty and the parser has no error.
        QTest::newRow("foot without route") << u"motis/foot-routing-empty-answer.json"_s << false << 0;
        // a trailing latitude without longitude is dropped, nothing is read past the list
        QTest::newRow("osrm of odd length") << u"motis/osrm-odd-answer.json"_s << true << 3;
    }

    void paths()
    {
        QFETCH(QString, file);
        QFETCH(bool, osrm);
        QFETCH(int, points);
        MotisParser parser(idType);
        const auto data = readFile(file);
        // The flag has to match the file, because the two functions read different kinds of
        // answer.
        const auto path = osrm ? parser.parseOsrmPath(data) : parser.parsePprPath(data);
        QVERIFY(!parser.hasError());
        if (points == 0) {
            QVERIFY(path.isEmpty());
            return;
        }
        QCOMPARE(path.sections().size(), 1u);
        const auto polyline = path.sections()[0].path();
        QCOMPARE(polyline.size(), points);
        // x is the longitude, y the latitude
        QCOMPARE(polyline.first().x(), osrm ? 8.2588 : 8.67);
        QCOMPARE(polyline.first().y(), osrm ? 50.0012 : 50.11);
        // For the OSRM file this is the longitude of the last whole pair; the latitude left over
        // must neither add a point nor change this one.
        QCOMPARE(polyline.last().x(), osrm ? 8.27 : 8.663789);
    }
};

QTEST_GUILESS_MAIN(MotisParserTest)

#include "motisparsertest.moc"
