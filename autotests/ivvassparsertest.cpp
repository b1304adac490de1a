/*
 * Feeds stored and hand-built answers to IvvAssParser and compares the locations, stopovers and
 * journeys that come out, without any network. The slots that read a file depend on its exact
 * content and order, while the _data slots supply rows for cutting paths, mapping products and
 * handling broken answers. A parser keeps the error message of its parse call, so the slots make a
 * new one for each answer and read errorMessage() after parsing. Expected times lie on one summer
 * day in Berlin, which matters for the offset checks.
 */
#include "ivvass/ivvassparser.h"

#include "equipment.h"
#include "journeysection.h"
#include "path.h"
#include "testdata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr auto backendId = "test_ivv"_L1;

// The second argument is also the identifier type under which the service's own stop numbers are
// stored, as stops() checks with "687".
IvvAssParser makeParser()
{
    return IvvAssParser(QTimeZone("Europe/Berlin"), backendId);
}

// On this day Berlin is at UTC+2, so berlin(12, 5) is 10:05 UTC. An answer with +02:00 therefore
// fits the zone and one with +01:00 doesn't.
QDateTime berlin(int hour, int minute)
{
    return QDateTime(QDate(2024, 7, 1), QTime(hour, minute), QTimeZone("Europe/Berlin"));
}

using Points = QList<QPointF>;
}

class IvvAssParserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stops()
    {
        auto parser = makeParser();
        const auto result = parser.parseLocations(readFile(u"ivvass/stops.json"_s));
        QVERIFY(parser.errorMessage().isEmpty());
        QCOMPARE(result.size(), 3u);

        QCOMPARE(result[0].type(), Location::Stop);
        QCOMPARE(result[0].name(), u"Köln Hbf"_s);
        QCOMPARE(result[0].locality(), u"Köln"_s);
        QCOMPARE(result[0].identifier(u"ifopt"_s), u"de:05315:11201"_s);
        // A stop with an ifopt does not get the service's own identifier as well; the second stop
        // shows the opposite case.
        QVERIFY(!result[0].hasIdentifier(backendId));

        // the fallbacks: "description", "municipality", "x"/"y"; a number as identifier
        QCOMPARE(result[1].name(), u"Bonn Hbf"_s);
        QCOMPARE(result[1].locality(), u"Bonn"_s);
        // Coordinates are floats, which near 50 come in steps of about 0.000004, so an exact
        // comparison would be fragile. The tolerance of 0.00001 degrees is about a metre of
        // latitude.
        QVERIFY(std::abs(result[1].latitude() - 50.73203f) < 0.00001f);
        QVERIFY(std::abs(result[1].longitude() - 7.09662f) < 0.00001f);
        QCOMPARE(result[1].identifier(backendId), u"687"_s);
        QVERIFY(!result[1].hasIdentifier(u"ifopt"_s));

        // a coordinate is a place without identifier
        QCOMPARE(result[2].type(), Location::Place);
        QCOMPARE(result[2].name(), u"Domplatte"_s);
        QVERIFY(result[2].identifiers().isEmpty());
        QVERIFY(result[2].hasCoordinate());
    }

    void objects()
    {
        auto parser = makeParser();
        const auto result = parser.parseLocations(readFile(u"ivvass/objects.json"_s));
        QVERIFY(parser.errorMessage().isEmpty());
        // the stop, its two elevators and its escalator, the vehicle; the point of interest is skipped
        QCOMPARE(result.size(), 5u);
        QCOMPARE(result[0].type(), Location::Stop);
        // Listed in the order of the result, where the stop comes first and the vehicle last.
        const struct {
            const char *name;
            Equipment::Type type;
            Disruption::Effect effect;
        } equipment[] = {
            {"Aufzug Gleis 4/5", Equipment::Elevator, Disruption::NormalService},
            {"Aufzug Domplatte", Equipment::Elevator, Disruption::NoService},
            {"Rolltreppe Breslauer Platz", Equipment::Escalator, Disruption::NormalService},
        };
        // Index 0 of the result is the stop, so entry i of the table belongs to result[i + 1] and
        // the last one to result[3].
        for (int i = 0; i < 3; ++i) {
            const auto &loc = result[i + 1];
            // Compared before equipment() is read: a location of another type ends the slot here.
            QCOMPARE(loc.type(), Location::Equipment);
            QCOMPARE(loc.name(), QString::fromUtf8(equipment[i].name));
            QVERIFY(loc.hasCoordinate());
            QCOMPARE(loc.equipment().type(), equipment[i].type);
            QCOMPARE(loc.equipment().disruptionEffect(), equipment[i].effect);
        }
        QCOMPARE(result[4].type(), Location::RentedVehicle);
        QCOMPARE(result[4].name(), u"Leihrad 4711"_s);
    }

    void timetable()
    {
        auto parser = makeParser();
        // Has to be set before parsing. The expression is anchored at the start only, so text
        // after the product name does not matter.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Unknown IVV ASS product type: \"lightrail\""_s));
        const auto result = parser.parseStopovers(readFile(u"ivvass/timetable.json"_s));
        QVERIFY(parser.errorMessage().isEmpty());
        QCOMPARE(result.size(), 3u);

        const auto &s12 = result[0];
        QCOMPARE(s12.stopPoint().name(), u"Köln Hbf"_s);
        QCOMPARE(s12.route().line().name(), u"S12"_s);
        QCOMPARE(s12.route().line().mode(), Line::RapidTransit);
        QCOMPARE(s12.route().direction(), u"Au (Sieg)"_s);
        // summer time at +02:00 takes the zone
        QCOMPARE(s12.scheduledDepartureTime(), berlin(12, 5));
        // Equal QDateTime values only mean the same instant, and 12:05 at a fixed +02:00 would
        // pass the comparison above too. Only the spec tells that the zone was taken.
        QCOMPARE(s12.scheduledDepartureTime().timeSpec(), Qt::TimeZone);
        QCOMPARE(s12.expectedDepartureTime(), berlin(12, 7));
        QCOMPARE(s12.scheduledPlatform(), u"10"_s);
        // An answer without an arrival leaves the time invalid; it is not filled from the
        // departure.
        QVERIFY(!s12.scheduledArrivalTime().isValid());

        // only the expected time: it is the scheduled one; +01:00 isn't Berlin's offset in July
        const auto &tram = result[1];
        QCOMPARE(tram.route().line().mode(), Line::Tramway);
        // The time keeps its fixed offset of 3600 s, since Berlin is at 7200 s in July and
        // labelling it with the zone would give it a wrong offset.
        QCOMPARE(tram.scheduledDepartureTime().timeSpec(), Qt::OffsetFromUTC);
        QCOMPARE(tram.scheduledDepartureTime().offsetFromUtc(), 3600);
        // The expected time has been used as the scheduled one and must not be reported a second
        // time as a realtime value.
        QVERIFY(!tram.expectedDepartureTime().isValid());
        QCOMPARE(tram.scheduledPlatform(), u"B"_s);

        // a time without offset stays local; the product in other letter case is unknown
        const auto &bus = result[2];
        QCOMPARE(bus.scheduledDepartureTime().timeSpec(), Qt::LocalTime);
        QCOMPARE(bus.route().line().mode(), Line::Unknown);
        QVERIFY(bus.scheduledPlatform().isEmpty());
    }

    void route()
    {
        auto parser = makeParser();
        const auto result = parser.parseJourneys(readFile(u"ivvass/route.json"_s));
        QVERIFY(parser.errorMessage().isEmpty());
        QCOMPARE(result.size(), 1u);
        const auto sections = result[0].sections();
        QCOMPARE(sections.size(), 2u);

        const auto &walk = sections[0];
        QCOMPARE(walk.mode(), JourneySection::Walking);
        QCOMPARE(walk.from().type(), Location::Place);
        QCOMPARE(walk.to().name(), u"Köln Hbf"_s);
        // The walk ends at the platform where the train leaves, so the same "4" is expected again
        // as the departure platform of the next section.
        QCOMPARE(walk.scheduledArrivalPlatform(), u"4"_s);
        QCOMPARE(walk.scheduledDepartureTime(), berlin(12, 4));
        // cut at the direction point; pairs of three parts and unreadable ones are left out
        const auto path = walk.path().sections();
        QCOMPARE(path.size(), 2u);
        // Points are longitude first, as x and y of a QPointF. The point of the cut,
        // 6.9585/50.9422, ends this section and starts the next, so that the line has no gap.
        QCOMPARE(path[0].path(), QPolygonF(Points{{6.958, 50.9413}, {6.9583, 50.9418}, {6.9585, 50.9422}}));
        QVERIFY(path[0].description().isEmpty());
        QCOMPARE(path[1].path(), QPolygonF(Points{{6.9585, 50.9422}, {6.9589, 50.943}}));
        // The street belongs to the section that begins at the direction point; the part before it
        // has no description.
        QCOMPARE(path[1].description(), u"Trankgasse"_s);

        const auto &train = sections[1];
        QCOMPARE(train.mode(), JourneySection::PublicTransport);
        QCOMPARE(train.route().line().name(), u"RE5"_s);
        QCOMPARE(train.route().line().mode(), Line::LocalTrain);
        QCOMPARE(train.from().name(), u"Köln Hbf"_s);
        // The identifier in the route goes further than the de:05315:11201 of the stop search and
        // is kept in full.
        QCOMPARE(train.from().identifier(u"ifopt"_s), u"de:05315:11201:2:4"_s);
        QCOMPARE(train.scheduledDeparturePlatform(), u"4"_s);
        QCOMPARE(train.to().name(), u"Bonn Hbf"_s);
        QCOMPARE(train.scheduledArrivalPlatform(), u"2"_s);
        QCOMPARE(train.expectedDepartureTime(), berlin(12, 16));
        QCOMPARE(train.expectedArrivalTime(), berlin(12, 39));
        QCOMPARE(train.distance(), 28400);
        QCOMPARE(train.notes(), QStringList{u"Fahrradmitnahme begrenzt"_s});
        QCOMPARE(train.loadInformation().size(), 1u);
        QCOMPARE(train.loadInformation()[0].load(), Load::High);
        QVERIFY(train.path().isEmpty());

        const auto &vias = train.intermediateStops();
        QCOMPARE(vias.size(), 4u);
        QCOMPARE(vias[0].stopPoint().name(), u"Köln Süd"_s);
        QCOMPARE(vias[0].scheduledPlatform(), u"2"_s);
        // Arrival and departure at a via stop are read separately, here with a minute between
        // them.
        QCOMPARE(vias[0].scheduledArrivalTime(), berlin(12, 19));
        QCOMPARE(vias[0].scheduledDepartureTime(), berlin(12, 20));
        QCOMPARE(vias[0].loadInformation().size(), 1u);
        QCOMPARE(vias[0].loadInformation()[0].load(), Load::Medium);
        QCOMPARE(vias[1].scheduledDepartureTime(), berlin(12, 27));
        // Without realtime data the expected time stays unset, it is not a copy of the scheduled
        // one.
        QVERIFY(!vias[1].expectedDepartureTime().isValid());
        // 3, a text and -1 are no load
        for (int i = 1; i < 4; ++i) {
            QVERIFY(vias[i].loadInformation().empty());
        }
    }

    // Each row gives a polygon as text, the directions along it and the expected sections with one
    // description each, so the last two lists need the same length. The polygon text is
    // "latitude,longitude", the expected points are longitude first. A cut point counts for both
    // neighbours: five points cut once become six.
    void pathCut_data()
    {
        QTest::addColumn<QString>("polygon");
        QTest::addColumn<QJsonArray>("directions");
        QTest::addColumn<QList<Points>>("sections");
        QTest::addColumn<QStringList>("descriptions");

        // In a direction x is the latitude and y the longitude, the reverse of the QPointF order
        // in the expected sections.
        const auto direction = [](double lat, double lon, const QString &street) {
            return QJsonObject{{u"x"_s, lat}, {u"y"_s, lon}, {u"street"_s, street}};
        };
        const auto five = u"50.1,7.1 50.2,7.2 50.3,7.3 50.4,7.4 50.5,7.5"_s;
        QTest::newRow("no directions") << five << QJsonArray() << QList<Points>{{{7.1, 50.1}, {7.2, 50.2}, {7.3, 50.3}, {7.4, 50.4}, {7.5, 50.5}}}
                                       << QStringList{QString()};
        // The first section takes points one to three, the second three to five, and the street
        // goes to the second.
        QTest::newRow("at the third point") << five << QJsonArray{direction(50.3, 7.3, u"Hauptstraße"_s)}
                                            << QList<Points>{{{7.1, 50.1}, {7.2, 50.2}, {7.3, 50.3}}, {{7.3, 50.3}, {7.4, 50.4}, {7.5, 50.5}}}
                                            << QStringList{QString(), u"Hauptstraße"_s};
        // A direction at the very start cuts nothing off: there is no section of a single point
        // before it, and its street describes the first section. The cut at 50.4 then leaves four
        // and two points.
        QTest::newRow("at the first point") << five << QJsonArray{direction(50.1, 7.1, u"A"_s), direction(50.4, 7.4, u"B"_s)}
                                            << QList<Points>{{{7.1, 50.1}, {7.2, 50.2}, {7.3, 50.3}, {7.4, 50.4}}, {{7.4, 50.4}, {7.5, 50.5}}}
                                            << QStringList{u"A"_s, u"B"_s};
        // a point off the line takes the rest, the directions after it find nothing left
        QTest::newRow("off the line") << five << QJsonArray{direction(50.2, 7.2, u"A"_s), direction(48.0, 9.0, u"B"_s), direction(50.5, 7.5, u"C"_s)}
                                      << QList<Points>{{{7.1, 50.1}, {7.2, 50.2}}, {{7.2, 50.2}, {7.3, 50.3}, {7.4, 50.4}, {7.5, 50.5}, {9.0, 48.0}}}
                                      << QStringList{QString(), u"A"_s};
        // Without points there is no section, even though a direction is given.
        QTest::newRow("empty polygon") << QString() << QJsonArray{direction(50.3, 7.3, u"A"_s)} << QList<Points>{} << QStringList{};
    }

    void pathCut()
    {
        QFETCH(QString, polygon);
        QFETCH(QJsonArray, directions);
        QFETCH(QList<Points>, sections);
        QFETCH(QStringList, descriptions);

        // The smallest answer that reaches the path code: one route with a single walk. It goes
        // through parseJourneys as JSON text, like an answer from the service.
        const QJsonObject segment{{u"type"_s, u"walk"_s}, {u"polygon"_s, polygon}, {u"directions"_s, directions}};
        const QJsonObject answer{{u"routes"_s, QJsonArray{QJsonObject{{u"segments"_s, QJsonArray{segment}}}}}};
        auto parser = makeParser();
        const auto journeys = parser.parseJourneys(QJsonDocument(answer).toJson());
        // The journey has to exist even when its path is empty, otherwise front() below would have
        // no element to return.
        QCOMPARE(journeys.size(), 1u);
        const auto path = journeys[0].sections().front().path().sections();
        // Guards the loop, which indexes path by the number of expected sections.
        QCOMPARE(path.size(), std::size_t(sections.size()));
        for (qsizetype i = 0; i < sections.size(); ++i) {
            QCOMPARE(path[i].path(), QPolygonF(sections[i]));
            QCOMPARE(path[i].description(), descriptions[i]);
        }
    }

    // The rows come from the product table, so a new entry is covered without a change here.
    void products_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<Line::Mode>("mode");
        for (const auto &entry : ivvAssProducts) {
            // newRow() takes a C string, so the names in the table have to be null-terminated.
            QTest::newRow(entry.name.data()) << QString(entry.name) << entry.mode;
        }
        QTest::newRow("other case") << u"bus"_s << Line::Unknown;
        QTest::newRow("empty") << QString() << Line::Unknown;
    }

    void products()
    {
        QFETCH(QString, product);
        QFETCH(Line::Mode, mode);
        // The warning is expected for unknown products only. Registering it for a known one would
        // fail the row, as QTest wants each ignored message to appear.
        if (mode == Line::Unknown) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Unknown IVV ASS product type:"_s));
        }
        QCOMPARE(productToLineMode(product), mode);
    }

    // An empty message in a row means that the wording is left open and only some message is
    // required; the service's own error text has to come through unchanged.
    void errors_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");
        QTest::newRow("service error") << readFile(u"ivvass/error.json"_s) << u"Die Anfrage konnte nicht bearbeitet werden."_s;
        QTest::newRow("empty") << QByteArray() << QString();
        // Cuts the text in the middle of the document, so it is no longer valid JSON.
        QTest::newRow("truncated") << readFile(u"ivvass/route.json"_s).left(200) << QString();
        // Valid JSON, but with an array at the top where an object is needed.
        QTest::newRow("array") << QByteArray("[{\"routes\":[]}]") << QString();
        QTest::newRow("HTML") << QByteArray("<html><body>Forbidden</body></html>") << QString();
    }

    void errors()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        // Each answer goes through all three entry points: locations, stopovers, journeys. The
        // parser is made inside the loop, so a message left by one kind can't satisfy the check of
        // the next.
        for (int kind = 0; kind < 3; ++kind) {
            auto parser = makeParser();
            const auto count = kind == 0 ? parser.parseLocations(data).size() : kind == 1 ? parser.parseStopovers(data).size() : parser.parseJourneys(data).size();
            QCOMPARE(count, 0u);
            QVERIFY(!parser.errorMessage().isEmpty());
            if (!message.isEmpty()) {
                QCOMPARE(parser.errorMessage(), message);
            }
        }
    }
};

QTEST_GUILESS_MAIN(IvvAssParserTest)

#include "ivvassparsertest.moc"
