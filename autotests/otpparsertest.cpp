/*
 * Feeds stored JSON answers and inline JSON snippets to OpenTripPlannerParser and compares the
 * locations, departures, journeys and rental data it returns with expected values. GraphQL answers
 * are first taken out of their "data" object, while REST answers go in as they stand. Qt Test runs
 * each function ending in _data first and then repeats the matching test once per row. Parsers are
 * built inside the tests, so known networks and paging contexts don't carry over, but the default
 * locale is process-wide and any test that changes it has to put it back.
 */
#include "otp/opentripplannerparser.h"

#include "ifopt_p.h"
#include "journey.h"
#include "location.h"
#include "path.h"
#include "rentalvehicle.h"
#include "rentalvehiclestation.h"
#include "stopover.h"
#include "testdata.h"

#include <QJsonDocument>
#include <QLocale>
#include <QTest>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace {
// The parser files the service's own ids under this key, so the tests read them back with
// identifier(idType). IFOPT ids are kept under a separate key, see locationsByName().
constexpr auto idType = "testotp"_L1;

// Only for answers wrapped as {"data": {...}}. A missing or wrongly typed "data" gives an empty
// object, so the mistake shows up later as wrong result counts and not here.
QJsonObject dataOf(const QString &fixture)
{
    return Test::readJsonObject(u"otp/"_s + fixture).value("data"_L1).toObject();
}

RentalVehicleNetwork network(const QString &name, RentalVehicle::VehicleTypes types)
{
    RentalVehicleNetwork n;
    n.setName(name);
    n.setVehicleTypes(types);
    return n;
}

// The three entries cover the cases the parser tells apart: a network with two vehicle types, one
// with a single type, and one without a name. The keys are the network ids used in the JSON. Tests
// use ids such as "other" or "scootnet", absent here, for the unconfigured case.
QHash<QString, RentalVehicleNetwork> knownNetworks()
{
    return {
        {u"smoove"_s, network(u"City bikes"_s, RentalVehicle::Bicycle | RentalVehicle::Pedelec)},
        {u"ebikes"_s, network(u"E-bikes"_s, RentalVehicle::Pedelec)},
        // configured as an empty object
        {u"hidden"_s, RentalVehicleNetwork()},
    };
}

// The day is fixed, so expected values only differ in the time of day: utc(8, 0) is
// 2024-03-01T08:00:00Z, or 1709280000 in seconds since the epoch.
QDateTime utc(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, 3, 1), QTime(hour, minute, second), Qt::UTC);
}

// the n-th point of the ten-point walking path of plan.json
QPointF walkPoint(int n)
{
    // Longitude is x and latitude is y, as in the parser's paths. Point 4, for instance, is
    // (24.002, 60.004).
    return QPointF(24.0 + n * 0.0005, 60.0 + n * 0.001);
}

// Returns a bool instead of using the QtTest macros itself, because those would only leave this
// helper and the calling test would carry on. Both polygons are printed on a mismatch, since
// QVERIFY reports no more than the failed expression.
bool samePoints(const QPolygonF &actual, const QPolygonF &expected)
{
    // Has to come before the loop, which indexes expected with positions from actual.
    if (actual.size() != expected.size()) {
        qWarning() << actual << expected;
        return false;
    }
    for (qsizetype i = 0; i < actual.size(); ++i) {
        // The tolerance is in degrees. It absorbs floating-point rounding while staying far below
        // the 0.0005 degree step between neighbouring walking points.
        if (qAbs(actual[i].x() - expected[i].x()) > 1e-9 || qAbs(actual[i].y() - expected[i].y()) > 1e-9) {
            qWarning() << actual << expected;
            return false;
        }
    }
    return true;
}
}

// The QtTest macros return from the current function on failure, so anything a test must undo has
// to be undone before its first check.
class OtpParserTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once, ahead of all the tests. Alert texts are picked by the default
    // locale, and without a fixed one the expected notes would depend on the machine running the
    // tests.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(u"en_GB"_s));
    }

    void locationsByCoordinate()
    {
        OpenTripPlannerParser parser(idType);
        parser.setKnownRentalVehicleNetworks(knownNetworks());
        const auto locations = parser.parseLocationsByCoordinate(dataOf(u"stationByCoordinate.json"_s));

        // sorted by identifier; places without one all kept, in answer order; the nameless network's place dropped
        QCOMPARE(locations.size(), 5);
        // Without an identifier these two compare equal and lowest, so they lead the list. Their
        // relative order is part of the expectation, which a sort that reorders equal elements
        // could break.
        QCOMPARE(locations[0].name(), u"Shelter without id"_s);
        QCOMPARE(locations[1].name(), u"Another shelter without id"_s);
        QCOMPARE(locations[0].type(), Location::Stop);

        // the platform is shown as its station; the second platform of the same station is dropped
        const auto &station = locations[2];
        QCOMPARE(station.name(), u"Central Station"_s);
        QCOMPARE(station.type(), Location::Stop);
        // The identifier is the station's, not the platform's. Because both platforms map to this
        // one id, the second becomes a duplicate that can be dropped.
        QCOMPARE(station.identifier(idType), u"HSL:1000003"_s);
        // No prefix was given to the parser, so no IFOPT id is added next to the service's own id.
        QCOMPARE(station.identifiers().size(), 1);
        // Coordinates of a Location are floats and QCOMPARE wants the same type on both sides,
        // hence the f suffix.
        QCOMPARE(station.latitude(), 60.1719f);
        QCOMPARE(station.longitude(), 24.9414f);
        QCOMPARE(station.timeZone().id(), QByteArray("Europe/Helsinki"));

        const auto &sharing = locations[4];
        QCOMPARE(sharing.type(), Location::RentedVehicleStation);
        QCOMPARE(sharing.name(), u"Kaivopuisto"_s);
        QCOMPARE(sharing.identifier(idType), u"smoove_041"_s);
        QCOMPARE(sharing.rentalVehicleStation().network().name(), u"City bikes"_s);
        QCOMPARE(sharing.rentalVehicleStation().capacity(), 6);
        QCOMPARE(sharing.rentalVehicleStation().availableVehicles(), 4);

        // a network that isn't configured is named after its id
        const auto &vehicle = locations[3];
        QCOMPARE(vehicle.type(), Location::RentedVehicle);
        QCOMPARE(vehicle.rentalVehicle().network().name(), u"scootnet"_s);
        QCOMPARE(vehicle.latitude(), 60.1601f);
    }

    // Each row lists the expected IFOPT id by position in the answer, with an empty string where
    // none may be derived. The ids ending in 6, 9 and 12 stand in that order, which sorting them
    // as text would change, so results by name have to keep the answer's order.
    void locationsByName_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("ifopts");
        // Removing "hb" and the colon from "hb:de:04011:6" leaves the IFOPT id "de:04011:6". The
        // second entry stays empty here although it has an IFOPT id under "hbx", so a prefix must
        // match up to the separator and not just by its first letters.
        QTest::newRow("prefix") << u"hb"_s << QStringList{u"de:04011:6"_s, QString(), QString(), u"de:04011:9"_s, u"de:04011:12"_s};
        QTest::newRow("no prefix") << QString() << QStringList{QString(), QString(), QString(), QString(), QString()};
        QTest::newRow("other prefix") << u"hbx"_s << QStringList{QString(), u"de:04011:7"_s, QString(), QString(), QString()};
    }

    void locationsByName()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, ifopts);
        OpenTripPlannerParser parser(idType, prefix);
        const auto locations = parser.parseLocationsByName(dataOf(u"stationByName.json"_s));
        // Checked before the loop, which indexes both lists with the same position.
        QCOMPARE(locations.size(), ifopts.size());
        for (qsizetype i = 0; i < ifopts.size(); ++i) {
            QCOMPARE(locations[i].identifier(ifoptIdentifierType()), ifopts[i]);
        }
        // The full id, prefix included, stays available under idType whichever prefix the row
        // sets. The checks from here on therefore hold for all three rows.
        QCOMPARE(locations[0].identifier(idType), u"hb:de:04011:6"_s);
        QCOMPARE(locations[0].type(), Location::Place);
        QCOMPARE(locations[3].name(), u"Sielwall"_s);
        QCOMPARE(locations[3].identifier(idType), u"hb:de:04011:9"_s);
        QCOMPARE(locations[3].type(), Location::Stop);
        QCOMPARE(locations[4].type(), Location::CarpoolPickupDropoff);
    }

    // Rows with isVehicle set use networkName and vehicleType, the others networkName, capacity
    // and available. The remaining columns are fillers that the test doesn't read, such as the two
    // zeros in the first row.
    void rentalVehicleData_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("isVehicle");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("available");
        QTest::addColumn<QString>("networkName");
        QTest::addColumn<int>("vehicleType");

        // One bike and no free space at a named network is read as a single free-standing vehicle,
        // not as a station. Its type comes from the network, which offers pedelecs only.
        QTest::newRow("single vehicle") << QByteArray("{\"networks\":[\"ebikes\"],\"spacesAvailable\":0,\"bikesAvailable\":1}") << true << 0 << 0
                                        << u"E-bikes"_s << int(RentalVehicle::Pedelec);
        // With two bikes the same zero spaces mean a station. Capacity is taken from
        // spacesAvailable unchanged, so it is 0 here and not the sum of 2.
        QTest::newRow("station of two") << QByteArray("{\"networks\":[\"smoove\"],\"spacesAvailable\":0,\"bikesAvailable\":2}") << false << 0 << 2
                                        << u"City bikes"_s << 0;
        // Missing counts become -1, which keeps "unknown" apart from a real 0. That difference
        // also matters for the vehicle check: absent spaces must not count as zero spaces.
        QTest::newRow("counts missing") << QByteArray("{\"networks\":[\"other\"]}") << false << -1 << -1 << u"other"_s << 0;
        QTest::newRow("no network") << QByteArray("{\"spacesAvailable\":3,\"bikesAvailable\":1}") << false << 3 << 1 << QString() << 0;
        // The string "0" and the value true aren't converted to numbers, so both counts are
        // unknown. If they were converted to 0 and 1, the counts would look like those of a single
        // vehicle.
        QTest::newRow("wrong types") << QByteArray("{\"networks\":{\"a\":1},\"spacesAvailable\":\"0\",\"bikesAvailable\":true}") << false << -1
                                     << -1 << QString() << 0;
    }

    void rentalVehicleData()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, isVehicle);
        QFETCH(int, capacity);
        QFETCH(int, available);
        QFETCH(QString, networkName);
        QFETCH(int, vehicleType);

        OpenTripPlannerParser parser(idType);
        parser.setKnownRentalVehicleNetworks(knownNetworks());
        const auto data = parser.parseRentalVehicleData(QJsonDocument::fromJson(json).object());
        if (isVehicle) {
            // The result is a variant holding one of two types. Asking it for the wrong type would
            // quietly give a default-constructed object, so the type is checked before the value
            // is taken out.
            QCOMPARE(data.metaType(), QMetaType::fromType<RentalVehicle>());
            const auto vehicle = data.value<RentalVehicle>();
            QCOMPARE(vehicle.network().name(), networkName);
            QCOMPARE(int(vehicle.type()), vehicleType);
        } else {
            QCOMPARE(data.metaType(), QMetaType::fromType<RentalVehicleStation>());
            const auto station = data.value<RentalVehicleStation>();
            QCOMPARE(station.network().name(), networkName);
            QCOMPARE(station.capacity(), capacity);
            QCOMPARE(station.availableVehicles(), available);
        }
    }

    void departures()
    {
        OpenTripPlannerParser parser(idType);
        const auto departures = parser.parseDepartures(dataOf(u"departure.json"_s));
        QCOMPARE(departures.size(), 3);

        const auto &first = departures[0];
        QCOMPARE(first.scheduledDepartureTime(), utc(8, 0));
        // Comparing two QDateTime values only compares the instant, so a local time for the same
        // moment would pass the line above. The time spec needs its own check.
        QCOMPARE(first.scheduledDepartureTime().timeSpec(), Qt::UTC);
        QCOMPARE(first.expectedArrivalTime(), utc(8, 1));
        QCOMPARE(first.expectedDepartureTime(), utc(8, 2));
        // Platform and stop name are separate values: the "4" goes to scheduledPlatform and isn't
        // appended to the stop's name.
        QCOMPARE(first.scheduledPlatform(), u"4"_s);
        QCOMPARE(first.stopPoint().name(), u"Rautatientori"_s);
        QCOMPARE(first.stopPoint().identifier(idType), u"HSL:1020451"_s);
        const auto line = first.route().line();
        QCOMPARE(line.name(), u"615"_s);
        QCOMPARE(line.mode(), Line::Bus);
        QCOMPARE(line.operatorName(), u"Helsinki Region Transport"_s);
        QCOMPARE(line.color(), QColor(0x00, 0x7A, 0xC9));
        QCOMPARE(line.textColor(), QColor(Qt::white));
        QCOMPARE(first.route().direction(), u"Airport"_s);
        // Unavailable means the service explicitly rules bikes out. It differs from Unknown,
        // expected for the third departure, and from the second departure, which has no feature at
        // all.
        QCOMPARE(Feature::findByType(first.features(), Feature::BikeStorage).availability(), Feature::Unavailable);
        QCOMPARE(first.notes(), QStringList{u"The line runs on a diversion."_s});

        // not real-time: the expected times stay unset; the alerts of the first row don't leak
        const auto &second = departures[1];
        QVERIFY(!second.expectedDepartureTime().isValid());
        QVERIFY(!second.expectedArrivalTime().isValid());
        QCOMPARE(second.scheduledDepartureTime(), utc(8, 30));
        QCOMPARE(second.route().line().name(), u"T7"_s);
        QCOMPARE(second.route().line().mode(), Line::Tramway);
        QVERIFY(!second.route().line().color().isValid());
        QVERIFY(second.features().empty());
        QVERIFY(second.notes().isEmpty());

        // ISO 8601 times are taken as written; the row's stop is each departure's stop point
        const auto &third = departures[2];
        QCOMPARE(third.scheduledDepartureTime(), utc(8, 31));
        QCOMPARE(third.expectedDepartureTime(), utc(8, 33));
        QCOMPARE(third.stopPoint().name(), u"Kaisaniemi"_s);
        QCOMPARE(third.route().line().mode(), Line::Metro);
        QCOMPARE(Feature::findByType(third.features(), Feature::BikeStorage).availability(), Feature::Unknown);
    }

    // The same answer is parsed under three locales. Finnish is both a direct match and the
    // fallback for German, so the "fi" and "de" rows expect the same text for different reasons.
    void alertLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("note");
        QTest::newRow("en") << u"en_GB"_s << u"The line runs on a diversion."_s;
        QTest::newRow("fi") << u"fi_FI"_s << u"Linja kulkee poikkeusreittiä."_s;
        // no match at all: the first translation
        QTest::newRow("de") << u"de_DE"_s << u"Linja kulkee poikkeusreittiä."_s;
    }

    void alertLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, note);
        // Set before the parser is created and run, so the translation is chosen under the row's
        // locale whether it is looked up at construction or during parsing.
        QLocale::setDefault(QLocale(locale));
        OpenTripPlannerParser parser(idType);
        const auto departures = parser.parseDepartures(dataOf(u"departure.json"_s));
        // Restored before the check, because a failing QCOMPARE returns at once and the following
        // tests would then run with this row's locale.
        QLocale::setDefault(QLocale(u"en_GB"_s));
        QCOMPARE(departures.at(0).notes(), QStringList{note});
    }

    // These entry points take bare JSON arrays, without the "data" object or the nested edges of
    // the GraphQL answers.
    void restDeparturesAndPlaces()
    {
        OpenTripPlannerParser parser(idType);
        parser.setKnownRentalVehicleNetworks(knownNetworks());

        const auto departures = parser.parseDeparturesArray(Test::readJsonArray(u"otp/rest-stoptimes.json"_s));
        QCOMPARE(departures.size(), 3);
        QCOMPARE(departures[0].scheduledDepartureTime(), utc(11, 1));
        QCOMPARE(departures[0].expectedDepartureTime(), utc(11, 3));
        QCOMPARE(departures[0].route().direction(), u"Lido"_s);
        // The rows of this answer give no stop to the departures, so the stop point has to stay
        // empty instead of taking on something invented.
        QVERIFY(departures[0].stopPoint().isEmpty());
        QVERIFY(!departures[1].expectedDepartureTime().isValid());
        QCOMPARE(departures[2].route().direction(), u"Station"_s);

        // the stop list keeps every entry, empty ones too
        const auto stops = parser.parseLocationsArray(Test::readJsonArray(u"otp/rest-stops.json"_s));
        QCOMPARE(stops.size(), 3);
        // Entries keep their position, unlike the sorted and reduced list in
        // locationsByCoordinate(). A caller can therefore match results to the input by index.
        QCOMPARE(stops[0].identifier(idType), u"1:4711"_s);
        QVERIFY(stops[1].isEmpty());
        QVERIFY(stops[2].isEmpty());

        const auto places = parser.parseGeocodeResult(Test::readJsonArray(u"otp/rest-geocode.json"_s));
        QCOMPARE(places.size(), 3);
        QCOMPARE(places[0].name(), u"Harbour"_s);
        QCOMPARE(places[0].identifier(idType), u"1:4711"_s);
        QCOMPARE(places[0].longitude(), 12.33f);
        QCOMPARE(places[1].name(), u"Stop Market"_s);
        QCOMPARE(places[2].name(), u"stop"_s);
        // A plain 0 is expected for this entry. A NaN as the marker for "no coordinate" would fail
        // the comparison.
        QCOMPARE(places[2].latitude(), 0.0f);
        QCOMPARE(places[2].type(), Location::Place);
    }

    void journeys()
    {
        OpenTripPlannerParser parser(idType);
        parser.setKnownRentalVehicleNetworks(knownNetworks());
        // Has to be registered before parsing. Qt Test then swallows this one warning and fails
        // the test if it never arrives, so the line also checks that the unknown mode is reported.
        QTest::ignoreMessage(QtWarningMsg, "Unhandled OTP mode: \"SUBWAY\"");
        const auto journeys = parser.parseJourneys(dataOf(u"plan.json"_s));
        QCOMPARE(journeys.size(), 2);
        // parseJourneys() returns the journeys but leaves the times for paging in these two
        // members of the parser. They are read from the same object right after the call.
        QCOMPARE(parser.nextJourneyContext.dateTime, utc(9, 0));
        QCOMPARE(parser.previousJourneyContext.dateTime, utc(7, 0));
        // The answer's search window goes into both contexts unchanged, so paging either way uses
        // the same span.
        QCOMPARE(parser.nextJourneyContext.searchWindow, 3600);
        QCOMPARE(parser.previousJourneyContext.searchWindow, 3600);

        const auto &first = journeys[0].sections();
        QCOMPARE(first.size(), 3);
        QCOMPARE(first[0].mode(), JourneySection::Walking);
        QCOMPARE(first[0].scheduledDepartureTime(), utc(8, 0));
        QCOMPARE(first[0].scheduledDepartureTime().timeSpec(), Qt::UTC);
        // The walk ends at the stop where the bus leaves, so the platform "4" appears as its
        // arrival platform and again as the departure platform of the next section.
        QCOMPARE(first[0].scheduledArrivalPlatform(), u"4"_s);
        QCOMPARE(first[0].to().type(), Location::Stop);
        QCOMPARE(first[0].to().timeZone().id(), QByteArray("Europe/Helsinki"));
        QVERIFY(first[0].path().isEmpty());

        const auto &bus = first[1];
        QCOMPARE(bus.mode(), JourneySection::PublicTransport);
        QCOMPARE(bus.route().line().name(), u"16"_s);
        QCOMPARE(bus.route().direction(), u"Kaivopuisto"_s);
        QCOMPARE(bus.expectedDepartureTime(), utc(8, 7));
        QCOMPARE(bus.expectedArrivalTime(), utc(8, 21));
        QCOMPARE(bus.scheduledDeparturePlatform(), u"4"_s);
        QCOMPARE(bus.scheduledArrivalPlatform(), u"B"_s);
        QCOMPARE(bus.notes(), QStringList{u"Stop Kauppatori is closed."_s});
        QCOMPARE(Feature::findByType(bus.features(), Feature::BikeStorage).availability(), Feature::Available);
        QCOMPARE(bus.intermediateStops().size(), 2);
        const auto &kauppatori = bus.intermediateStops()[0];
        QCOMPARE(kauppatori.stopPoint().name(), u"Kauppatori"_s);
        QCOMPARE(kauppatori.scheduledPlatform(), u"7"_s);
        QCOMPARE(kauppatori.scheduledArrivalTime(), utc(8, 10));
        QCOMPARE(kauppatori.scheduledDepartureTime(), utc(8, 11));
        // Being part of a real-time leg doesn't give each stop expected times. This stop has only
        // its schedule, while the next one has both expected values.
        QVERIFY(!kauppatori.expectedArrivalTime().isValid());
        const auto &eira = bus.intermediateStops()[1];
        QCOMPARE(eira.scheduledPlatform(), u"2"_s);
        QCOMPARE(eira.expectedArrivalTime(), utc(8, 17));
        QCOMPARE(eira.expectedDepartureTime(), utc(8, 18));
        // Without steps to cut it, the leg's whole line becomes a single section.
        QCOMPARE(bus.path().sections().size(), 1);
        QVERIFY(samePoints(bus.path().sections()[0].path(), {QPointF(24.94, 60.17), QPointF(24.945, 60.172), QPointF(24.95, 60.175)}));

        const auto &bike = first[2];
        QCOMPARE(bike.mode(), JourneySection::RentedVehicle);
        QCOMPARE(bike.rentalVehicle().network().name(), u"City bikes"_s);
        // This network offers bicycles and pedelecs. With no single type to take from it, the
        // section falls back to an ordinary bicycle.
        QCOMPARE(bike.rentalVehicle().type(), RentalVehicle::Bicycle);
        QCOMPARE(bike.from().type(), Location::RentedVehicleStation);

        const auto &second = journeys[1].sections();
        QCOMPARE(second.size(), 4);
        QCOMPARE(second[0].mode(), JourneySection::IndividualTransport);
        QCOMPARE(second[0].individualTransport().mode(), IndividualTransport::Car);
        QCOMPARE(second[0].distance(), 8000);
        // delays count only for real-time legs
        QVERIFY(!second[0].expectedDepartureTime().isValid());

        // steps cut the path at their nearest points; the boundary points belong to both sections
        const auto &walk = second[1];
        QCOMPARE(walk.mode(), JourneySection::Walking);
        const auto sections = walk.path().sections();
        // The ten points are cut at points 4 and 7, giving sections of 5, 4 and 3 points. That
        // makes 12, because each of the two cut points is counted twice. Without the shared
        // points, gaps would show between the drawn sections.
        QCOMPARE(sections.size(), 3);
        QCOMPARE(sections[0].description(), u"Head north"_s);
        QCOMPARE(sections[2].description(), u"Turn left"_s);
        QVERIFY(samePoints(sections[0].path(), {walkPoint(0), walkPoint(1), walkPoint(2), walkPoint(3), walkPoint(4)}));
        QVERIFY(samePoints(sections[1].path(), {walkPoint(4), walkPoint(5), walkPoint(6), walkPoint(7)}));
        QVERIFY(samePoints(sections[2].path(), {walkPoint(7), walkPoint(8), walkPoint(9)}));

        // an own bicycle: no sharing information, not rented
        QCOMPARE(second[2].mode(), JourneySection::IndividualTransport);
        QCOMPARE(second[2].individualTransport().mode(), IndividualTransport::Bike);
        // A leg with an unhandled mode is kept as an invalid section instead of being dropped, so
        // the sections still line up with the legs of the answer.
        QCOMPARE(second[3].mode(), JourneySection::Invalid);
    }

    // Covers an answer with different field names for the same content. The expected objects are
    // built like those in journeys(), so code using the parser needn't know which service replied.
    void enturJourney()
    {
        QLocale::setDefault(QLocale(u"nb_NO"_s));
        OpenTripPlannerParser parser(idType);
        const auto journeys = parser.parseJourneys(dataOf(u"plan-entur.json"_s));
        // Put back before the checks, for the same reason as in alertLanguage().
        QLocale::setDefault(QLocale(u"en_GB"_s));
        // An answer without usable paging times has to leave both contexts invalid, which tells
        // the caller that there is nothing to page to.
        QVERIFY(!parser.nextJourneyContext.dateTime.isValid());
        QVERIFY(!parser.previousJourneyContext.dateTime.isValid());
        QCOMPARE(journeys.size(), 1);
        const auto &sections = journeys[0].sections();
        QCOMPARE(sections.size(), 2);

        const auto &walk = sections[0];
        QCOMPARE(walk.mode(), JourneySection::Walking);
        QCOMPARE(walk.scheduledDepartureTime(), utc(8, 0));
        QCOMPARE(walk.scheduledArrivalPlatform(), u"D"_s);
        QCOMPARE(walk.distance(), 1500);
        const auto steps = walk.path().sections();
        QCOMPARE(steps.size(), 2);
        // With the cut point shared as in journeys(), the 3 and 2 points cover a line of four.
        QCOMPARE(steps[0].path().size(), 3);
        QCOMPARE(steps[1].path().size(), 2);
        QCOMPARE(steps[1].description(), u"Sving til høyre"_s);

        // expected times from the service's own fields, not from the delays
        const auto &bus = sections[1];
        QCOMPARE(bus.mode(), JourneySection::PublicTransport);
        QCOMPARE(bus.expectedDepartureTime(), utc(8, 12));
        QCOMPARE(bus.expectedArrivalTime(), utc(8, 31));
        const auto line = bus.route().line();
        QCOMPARE(line.name(), u"20"_s);
        QCOMPARE(line.mode(), Line::Bus);
        QCOMPARE(line.operatorName(), u"Unibuss"_s);
        QCOMPARE(line.color(), QColor(0xE6, 0x00, 0x00));
        QCOMPARE(line.textColor(), QColor(Qt::white));
        QCOMPARE(Feature::findByType(bus.features(), Feature::BikeStorage).availability(), Feature::Unavailable);
        QCOMPARE(bus.notes(), QStringList{u"Forsinkelser"_s});
        QCOMPARE(bus.intermediateStops().size(), 1);
        QCOMPARE(bus.intermediateStops()[0].scheduledPlatform(), u"C"_s);
        // The half minute shows that times keep their seconds and aren't rounded to full minutes.
        QCOMPARE(bus.intermediateStops()[0].expectedDepartureTime(), utc(8, 17, 30));
    }

    void restJourney()
    {
        OpenTripPlannerParser parser(idType);
        // Passed whole, without dataOf(), as this answer has no "data" object around the plan.
        const auto journeys = parser.parseJourneys(Test::readJsonObject(u"otp/rest-plan.json"_s));
        QCOMPARE(journeys.size(), 1);
        const auto &ferry = journeys[0].sections().at(1);
        QCOMPARE(ferry.mode(), JourneySection::PublicTransport);
        QCOMPARE(ferry.route().line().mode(), Line::Ferry);
        QCOMPARE(ferry.route().line().name(), u"7"_s);
        QCOMPARE(ferry.route().line().color(), QColor(0x00, 0xA0, 0xE0));
        QCOMPARE(ferry.route().line().textColor(), QColor(Qt::black));
        QCOMPARE(ferry.route().direction(), u"Lido"_s);
        // Compared relative to the schedule: the expected time has to be exactly one minute later,
        // whatever day the stored plan is from.
        QCOMPARE(ferry.expectedDepartureTime(), ferry.scheduledDepartureTime().addSecs(60));
        QCOMPARE(ferry.path().sections().size(), 1);
    }

    void restJourneyFlatRoute()
    {
        // REST legs: the line in flat fields, platforms on the places, stop times as milliseconds
        OpenTripPlannerParser parser(idType);
        const auto journeys = parser.parseJourneys(Test::readJsonObject(u"otp/rest-plan-flat-route.json"_s));
        QCOMPARE(journeys.size(), 1);
        QCOMPARE(journeys[0].sections().size(), 2);

        const auto &bus = journeys[0].sections().at(0);
        QCOMPARE(bus.mode(), JourneySection::PublicTransport);
        QCOMPARE(bus.route().line().name(), u"5"_s);
        QCOMPARE(bus.route().line().mode(), Line::Bus);
        QCOMPARE(bus.route().line().operatorName(), u"Trasporti Lagunari"_s);
        QCOMPARE(bus.route().line().color(), QColor(0xE2, 0x00, 0x1A));
        QCOMPARE(bus.route().line().textColor(), QColor(Qt::white));
        QCOMPARE(bus.route().direction(), u"Mestre"_s);
        QCOMPARE(bus.scheduledDeparturePlatform(), u"B1"_s);
        QCOMPARE(bus.scheduledArrivalPlatform(), u"4"_s);
        QCOMPARE(bus.intermediateStops().size(), 1);
        const auto &via = bus.intermediateStops()[0];
        QCOMPARE(via.stopPoint().name(), u"Ponte della Libertà"_s);
        QCOMPARE(via.scheduledPlatform(), u"2"_s);
        // Milliseconds since the epoch, in contrast to the seconds after a service day that
        // parseStopTime() takes for departures. intermediateStopTimes() tests the choice between
        // the keys.
        QCOMPARE(via.scheduledArrivalTime(), utc(11, 5));
        QCOMPARE(via.scheduledDepartureTime(), utc(11, 6));

        // no route type: the mode text; no short name: the long one
        const auto &tram = journeys[0].sections().at(1);
        QCOMPARE(tram.route().line().name(), u"Tram Mestre - Favaro"_s);
        QCOMPARE(tram.route().line().mode(), Line::Tramway);
        QCOMPARE(tram.route().line().operatorName(), u"Tram Mestre"_s);
        QVERIFY(tram.scheduledDeparturePlatform().isEmpty());
    }

    // an intermediate stop's schedule: GraphQL keys, or REST's "arrival" and "departure" in
    // milliseconds where those keys are missing or null
    void intermediateStopTimes_data()
    {
        // This column holds bare object members without braces, which the test pastes into a
        // larger leg. A row that puts more keys in front of the REST ones must end its text with a
        // comma.
        QTest::addColumn<QByteArray>("stop");
        QTest::addColumn<QDateTime>("scheduledArrival");
        QTest::addColumn<QDateTime>("scheduledDeparture");

        const QByteArray rest = R"("arrival": 1709291100000, "departure": 1709291160000)";
        QTest::newRow("REST times") << rest << utc(11, 5) << utc(11, 6);
        // The keys exist but hold null, so checking for the presence of a key isn't enough to
        // decide on the REST fallback.
        QTest::newRow("GraphQL keys null") << R"("scheduledArrivalTime": null, "scheduledDepartureTime": null, )" + rest << utc(11, 5) << utc(11, 6);
        // The two key sets differ by five minutes, 11:00 against 11:05, so the result shows which
        // of them was read.
        QTest::newRow("GraphQL keys first") << R"("scheduledArrivalTime": 1709290800000, "scheduledDepartureTime": 1709290860000, )" + rest
                                            << utc(11, 0) << utc(11, 1);
    }

    void intermediateStopTimes()
    {
        QFETCH(QByteArray, stop);
        QFETCH(QDateTime, scheduledArrival);
        QFETCH(QDateTime, scheduledDeparture);

        OpenTripPlannerParser parser(idType);
        const auto leg = R"({"mode": "BUS", "transitLeg": true, "intermediateStops": [{"name": "Ponte della Libert\u00e0", )" + stop + "}]}";
        const auto section = parser.parseJourneySection(QJsonDocument::fromJson(leg).object());
        QCOMPARE(section.intermediateStops().size(), 1);
        const auto &via = section.intermediateStops()[0];
        QCOMPARE(via.scheduledArrivalTime(), scheduledArrival);
        QCOMPARE(via.scheduledDepartureTime(), scheduledDeparture);
    }

    // Whether a bicycle leg is rented follows from a rental place at either end or from the
    // rentedBike flag. The vehicle type comes from the network if that offers exactly one,
    // otherwise it is Bicycle.
    void rentedBicycle_data()
    {
        QTest::addColumn<QByteArray>("leg");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("network");
        QTest::addColumn<int>("vehicleType");

        QTest::newRow("from station, one type") << QByteArray(
            "{\"mode\":\"BICYCLE\",\"from\":{\"bikeRentalStation\":{\"networks\":[\"ebikes\"],\"bikesAvailable\":5}}}")
                                                << int(JourneySection::RentedVehicle) << u"E-bikes"_s << int(RentalVehicle::Pedelec);
        // The lower-case mode also shows that mode names are matched regardless of case.
        QTest::newRow("from station, two types") << QByteArray(
            "{\"mode\":\"bicycle\",\"from\":{\"bikeRentalStation\":{\"networks\":[\"smoove\"],\"bikesAvailable\":5}}}")
                                                 << int(JourneySection::RentedVehicle) << u"City bikes"_s << int(RentalVehicle::Bicycle);
        // These counts describe a single vehicle, as in rentalVehicleData(), so the leg starts at
        // a vehicle instead of a station. Network and type have to come through all the same.
        QTest::newRow("from vehicle") << QByteArray(
            "{\"mode\":\"BICYCLE\",\"from\":{\"bikeRentalStation\":{\"networks\":[\"ebikes\"],\"bikesAvailable\":1,\"spacesAvailable\":0}}}")
                                      << int(JourneySection::RentedVehicle) << u"E-bikes"_s << int(RentalVehicle::Pedelec);
        // The rental place is only at the destination here, and its network isn't configured. The
        // id serves as the name, and the type falls back to Bicycle.
        QTest::newRow("to station") << QByteArray("{\"mode\":\"BICYCLE\",\"to\":{\"bikeRentalStation\":{\"networks\":[\"other\"]}}}")
                                    << int(JourneySection::RentedVehicle) << u"other"_s << int(RentalVehicle::Bicycle);
        QTest::newRow("rented, no network") << QByteArray("{\"mode\":\"BICYCLE\",\"rentedBike\":true}") << int(JourneySection::RentedVehicle)
                                            << QString() << int(RentalVehicle::Bicycle);
        // The -1 is a filler: for an own bicycle the test takes the other branch and doesn't read
        // the network or vehicle type.
        QTest::newRow("own bicycle") << QByteArray("{\"mode\":\"BICYCLE\",\"rentedBike\":false}") << int(JourneySection::IndividualTransport)
                                     << QString() << -1;
    }

    void rentedBicycle()
    {
        QFETCH(QByteArray, leg);
        QFETCH(int, mode);
        QFETCH(QString, network);
        QFETCH(int, vehicleType);

        OpenTripPlannerParser parser(idType);
        parser.setKnownRentalVehicleNetworks(knownNetworks());
        const auto section = parser.parseJourneySection(QJsonDocument::fromJson(leg).object());
        QCOMPARE(int(section.mode()), mode);
        if (mode == JourneySection::RentedVehicle) {
            QCOMPARE(section.rentalVehicle().network().name(), network);
            QCOMPARE(int(section.rentalVehicle().type()), vehicleType);
        } else {
            QCOMPARE(section.individualTransport().mode(), IndividualTransport::Bike);
        }
    }

    void times()
    {
        // Numbers are milliseconds since the epoch and texts are ISO 8601 with an offset.
        // 1709280000000 ms is 08:00 UTC, the same instant as 10:00 at +02:00.
        const auto fromNumber = OpenTripPlannerParser::parseLegTime(1709280000000.0);
        const auto fromText = OpenTripPlannerParser::parseLegTime(u"2024-03-01T10:00:00+02:00"_s);
        QCOMPARE(fromNumber, fromText);
        QCOMPARE(fromNumber.timeSpec(), Qt::UTC);
        QVERIFY(!OpenTripPlannerParser::parseLegTime(QJsonValue::Null).isValid());
        // A boolean must not be read as the number 1, which would give a valid time in 1970.
        QVERIFY(!OpenTripPlannerParser::parseLegTime(true).isValid());

        // A number counts seconds from the start of the service day: 1709244000 + 3600 =
        // 1709247600.
        QCOMPARE(OpenTripPlannerParser::parseStopTime(1709244000, 3600), QDateTime::fromSecsSinceEpoch(1709247600, Qt::UTC));
        // A text is already a complete time, so the service day isn't added. Adding it would move
        // the result by decades.
        QCOMPARE(OpenTripPlannerParser::parseStopTime(1709244000, u"2024-03-01T10:00:00+02:00"_s), fromText);
        // A missing offset gives no time at all. Reading it as 0 would invent a departure at the
        // start of the service day.
        QVERIFY(!OpenTripPlannerParser::parseStopTime(1709244000, QJsonValue::Undefined).isValid());

        // The services send colours without a leading "#", as six hex digits: ff, 80 and 00 become
        // 255, 128 and 0.
        QCOMPARE(OpenTripPlannerParser::parseColor(u"ff8000"_s), QColor(255, 128, 0));
        QVERIFY(!OpenTripPlannerParser::parseColor(QJsonValue::Null).isValid());
        QVERIFY(!OpenTripPlannerParser::parseColor(u"nonsense"_s).isValid());
        // The same value as a JSON number is rejected, as only text is accepted as a colour.
        QVERIFY(!OpenTripPlannerParser::parseColor(0xff8000).isValid());
    }

    // The second column is the number of points that must come out, with 0 standing for an empty
    // path. All rows that give points start with the same text and so share the first point, which
    // the test relies on.
    void polylines_data()
    {
        QTest::addColumn<QByteArray>("geometry");
        QTest::addColumn<int>("points");

        QTest::newRow("complete") << QByteArray("{\"length\":3,\"points\":\"o}fnJ_bfwCoKg^wQg^\"}") << 3;
        // the stated length is a hint, neither a bound nor an allocation size
        QTest::newRow("length too small") << QByteArray("{\"length\":1,\"points\":\"o}fnJ_bfwCoKg^wQg^\"}") << 3;
        // Reserving room for this many points, at two doubles each, would ask for about 32 GiB
        // although the text holds a single point.
        QTest::newRow("huge length") << QByteArray("{\"length\":2147483647,\"points\":\"o}fnJ_bfwC\"}") << 1;
        QTest::newRow("negative length") << QByteArray("{\"length\":-5,\"points\":\"o}fnJ_bfwC\"}") << 1;
        // a text ending inside a point drops that point
        QTest::newRow("odd number of values") << QByteArray("{\"points\":\"o}fnJ_bfwCoK\"}") << 1;
        QTest::newRow("ends inside a value") << QByteArray("{\"points\":\"o}fnJ_bfwCoKg\"}") << 1;
        QTest::newRow("points of wrong type") << QByteArray("{\"length\":3,\"points\":42}") << 0;
        QTest::newRow("empty") << QByteArray("{}") << 0;
    }

    void polylines()
    {
        QFETCH(QByteArray, geometry);
        QFETCH(int, points);
        // The leg has a mode the parser knows, so no warning is logged, and no steps, so the
        // decoded line stays in one section.
        const auto leg = QJsonObject{{"mode"_L1, u"WALK"_s}, {"legGeometry"_L1, QJsonDocument::fromJson(geometry).object()}};
        OpenTripPlannerParser parser(idType);
        const auto path = parser.parseJourneySection(leg).path();
        if (points == 0) {
            QVERIFY(path.isEmpty());
        } else {
            QCOMPARE(path.sections().size(), 1);
            QCOMPARE(path.sections()[0].path().size(), points);
            // A point is stored as longitude, latitude, so swapped axes would be caught here even
            // where the count is right.
            QCOMPARE(path.sections()[0].path()[0], QPointF(24.94, 60.17));
        }
    }

    // wrong JSON types and absurd values anywhere read as defaults
    void hostileValues_data()
    {
        // States how many warnings about an empty mode text the row causes. It has to match
        // exactly: one too many fails the test, one too few lets a warning through to the log.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("unhandledModes");
        // One document serves all the parse calls of the test: "plan" for journeys, "nearest" for
        // departures, "stopsByRadius" and "stations" for places. Wrong types sit at several
        // depths, since an outer one would hide those nested below it.
        QTest::newRow("wrong types everywhere") << QByteArray(
            "{\"plan\":{\"nextDateTime\":{},\"searchWindowUsed\":\"long\",\"itineraries\":[1,\"x\",{\"legs\":{\"a\":1}},"
            "{\"legs\":[null,{\"startTime\":[],\"realTime\":\"yes\",\"from\":[],\"to\":7,\"distance\":\"far\",\"transitLeg\":true,"
            "\"trip\":{\"route\":{\"alerts\":{\"x\":1},\"type\":{},\"presentation\":[],\"agency\":\"a\"}},"
            "\"intermediateStops\":[1,[],{\"stop\":\"x\"}],\"legGeometry\":\"abc\",\"steps\":[1,{\"lat\":\"x\"}]}]}]},"
            "\"nearest\":{\"edges\":[{\"node\":{\"place\":{\"stoptimes\":[1,{\"serviceDay\":\"x\",\"scheduledDeparture\":{}}]}}}]},"
            "\"stopsByRadius\":{\"edges\":[{\"node\":{\"stop\":{\"parentStation\":\"p\",\"lat\":\"1\",\"timezone\":\"../../etc/passwd\"}}}]},"
            "\"stations\":{\"a\":1}}") << 1;
        // Numbers like 1e300 are valid JSON but fit no integer type, and converting such a double
        // to an integer is undefined behaviour in C++. They have to be range-checked before any
        // cast, including sums such as the service day plus the offset.
        QTest::newRow("absurd numbers") << QByteArray(
            "{\"plan\":{\"nextDateTime\":1e300,\"searchWindowUsed\":1e300,\"itineraries\":[{\"legs\":[{\"startTime\":-1e308,\"endTime\":1e308,"
            "\"realTime\":true,\"departureDelay\":1e300,\"distance\":1e300,\"legGeometry\":{\"length\":1e300,\"points\":\"~~~~~~~~~~~~~~~~~~~~\"},"
            "\"steps\":[{\"lat\":1e300,\"lon\":-1e300},{\"lat\":1e300,\"lon\":-1e300}]}]}]},"
            "\"nearest\":{\"edges\":[{\"node\":{\"place\":{\"stoptimes\":[{\"serviceDay\":1e300,\"scheduledDeparture\":1e300,"
            "\"realtime\":true,\"realtimeDeparture\":-1e300}]}}}]},"
            "\"stopsByRadius\":{\"edges\":[{\"node\":{\"bikeRentalStation\":{\"spacesAvailable\":1e300,\"bikesAvailable\":-1e300,\"networks\":[1e300]}}}]}}") << 1;
        // Steps are placed by their nearest point on the path, and here there is no point to find.
        // The known mode means no warning is expected.
        QTest::newRow("steps without geometry") << QByteArray(
            "{\"plan\":{\"itineraries\":[{\"legs\":[{\"mode\":\"WALK\",\"steps\":[{\"lat\":1,\"lon\":2},{\"lat\":3,\"lon\":4}]}]}]}}") << 0;
    }

    // Most calls only have to return, so their results are discarded. The last two are
    // deliberately given the itineraries, an array of the wrong kind of objects for them.
    void hostileValues()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, unhandledModes);
        const auto data = QJsonDocument::fromJson(json).object();
        // Guards the rows themselves: a typing mistake in the escaped JSON would give an empty
        // object, and the test would pass without having tested anything.
        QVERIFY(!data.isEmpty());
        // The prefix makes the parser go through its IFOPT handling for these values as well.
        OpenTripPlannerParser parser(idType, u"x"_s);
        // Each call covers a single message, so it is repeated once for every expected warning.
        for (int i = 0; i < unhandledModes; ++i) {
            QTest::ignoreMessage(QtWarningMsg, "Unhandled OTP mode: \"\"");
        }
        const auto journeys = parser.parseJourneys(data);
        for (const auto &journey : journeys) {
            for (const auto &section : journey.sections()) {
                for (const auto &pathSection : section.path().sections()) {
                    // The longest geometry text in the rows has 20 characters. A point needs two
                    // values of at least one character each, so no more than 10 points can come
                    // out, whatever length is stated.
                    QVERIFY(pathSection.path().size() <= 10);
                }
            }
        }
        (void)parser.parseDepartures(data);
        (void)parser.parseLocationsByCoordinate(data);
        (void)parser.parseLocationsByName(data);
        (void)parser.parseDeparturesArray(data.value("plan"_L1).toObject().value("itineraries"_L1).toArray());
        (void)parser.parseGeocodeResult(data.value("plan"_L1).toObject().value("itineraries"_L1).toArray());
    }
};

// Runs with a core application and no display. The colours and polygons used here are plain value
// types that need no GUI application. The moc include that follows is required because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(OtpParserTest)

#include "otpparsertest.moc"
