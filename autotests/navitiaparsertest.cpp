/*
 * Feeds stored Navitia answers and small JSON snippets to NavitiaParser and compares the objects
 * that come out. The tests on fixtures look at a whole answer of places, departures, arrivals or
 * journeys; the data-driven ones wrap a minimal answer around a single value to pin down times,
 * emissions and errors. Each parse gets a fresh parser object, because links, attributions and the
 * error state stay on the parser beside the returned list. Expected times are built for the one
 * day that the answers use, mostly with a helper for the Paris zone.
 */
#include "navitia/navitiaparser.h"

#include "feature.h"
#include "journey.h"
#include "line.h"
#include "location.h"
#include "path.h"
#include "rentalvehicle.h"
#include "rentalvehiclestation.h"
#include "stopover.h"
#include "testdata.h"

#include <QTest>
#include <QTimeZone>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// On this date Paris is one hour ahead of UTC, so paris(8, 30) is the instant 07:30 UTC. Comparing
// two QDateTime values compares instants, not zones, which is why several tests check the zone id
// as well.
QDateTime paris(int hour, int minute)
{
    return QDateTime(QDate(2024, 3, 1), QTime(hour, minute), QTimeZone("Europe/Paris"));
}

// Gives the number of points in each path section. Neighbouring sections share the point where
// they meet, so the counts can add up to more than the polyline has.
std::vector<int> pointCounts(const Path &path)
{
    std::vector<int> counts;
    for (const auto &section : path.sections()) {
        counts.push_back(int(section.path().size()));
    }
    return counts;
}
}

class NavitiaParserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void places()
    {
        NavitiaParser parser;
        const auto places = parser.parsePlaces(readFile(u"navitia/places.json"_s));
        QVERIFY(!parser.hasError());
        // The checks below go by index, so this size also guards the accesses up to places[5].
        QCOMPARE(places.size(), 6u);

        // the place's own name, not the label of the stop area
        const auto &station = places[0];
        QCOMPARE(station.name(), u"Gare de Lyon"_s);
        QCOMPARE(station.type(), Location::Stop);
        QCOMPARE(station.latitude(), 48.844945f);
        QCOMPARE(station.longitude(), 2.373481f);
        QCOMPARE(station.timeZone().id(), "Europe/Paris"_ba);
        QCOMPARE(station.identifier(u"uic"_s), u"8768600"_s);
        // codes that are no station codes give no identifier
        QCOMPARE(places[1].type(), Location::Stop);
        QVERIFY(!places[1].hasIdentifier(u"uic"_s));

        const auto &rental = places[2];
        QCOMPARE(rental.type(), Location::RentedVehicleStation);
        QCOMPARE(rental.name(), u"Vélib' Gare de Lyon"_s);
        QCOMPARE(rental.rentalVehicleStation().network().name(), u"Vélib' Métropole"_s);
        QCOMPARE(rental.rentalVehicleStation().availableVehicles(), 7);
        QCOMPARE(rental.rentalVehicleStation().capacity(), 40);
        const auto &withoutStands = places[3];
        QCOMPARE(withoutStands.type(), Location::RentedVehicleStation);
        // With no stand data the numbers are -1, which keeps "unknown" apart from a station that
        // has 0 vehicles left.
        QCOMPARE(withoutStands.rentalVehicleStation().availableVehicles(), -1);
        QCOMPARE(withoutStands.rentalVehicleStation().capacity(), -1);

        const auto &address = places[4];
        QCOMPARE(address.type(), Location::Place);
        QCOMPARE(address.postalCode(), u"75012"_s);
        QCOMPARE(address.locality(), u"Paris"_s);

        // The identifier does not make it a stop: a place known by its map object remains a plain
        // Place.
        QCOMPARE(places[5].identifier(u"osm"_s), u"n2465798125"_s);
        QCOMPARE(places[5].type(), Location::Place);

        // feed publishers, always on https
        QCOMPARE(parser.attributions.size(), 2u);
        QCOMPARE(parser.attributions[0].name(), u"RATP"_s);
        QCOMPARE(parser.attributions[0].url(), QUrl(u"https://data.ratp.fr"_s));
        QCOMPARE(parser.attributions[0].license(), u"ODbL"_s);
        // A publisher without a URL is still listed, just with an empty one.
        QVERIFY(parser.attributions[1].url().isEmpty());
        QVERIFY(!parser.nextLink.isValid());
    }

    void placesNearby()
    {
        NavitiaParser parser;
        const auto places = parser.parsePlacesNearby(readFile(u"navitia/places-nearby.json"_s));
        QCOMPARE(places.size(), 2u);
        // zone and codes of the stop area stand in for the stop point's own
        QCOMPARE(places[0].timeZone().id(), "Europe/Paris"_ba);
        QCOMPARE(places[0].identifier(u"uic"_s), u"8768600"_s);
        QCOMPARE(places[0].type(), Location::Stop);
        // coordinates as numbers are no coordinates
        QVERIFY(!places[1].hasCoordinate());
        QCOMPARE(parser.attributions.size(), 1u);
        QCOMPARE(parser.attributions[0].url(), QUrl(u"https://data.ratp.fr/"_s));
    }

    void departures()
    {
        NavitiaParser parser;
        const auto departures = parser.parseDepartures(readFile(u"navitia/departures.json"_s));
        QVERIFY(!parser.hasError());
        QCOMPARE(departures.size(), 2u);

        const auto &first = departures[0];
        QCOMPARE(first.route().line().name(), u"T3a"_s);
        QCOMPARE(first.route().line().mode(), Line::Tramway);
        // The three bytes of the line's colour, red, green and blue, given in hex.
        QCOMPARE(first.route().line().color(), QColor(0xe2, 0x23, 0x1a));
        QCOMPARE(first.route().line().modeString(), u"Tramway"_s);
        QCOMPARE(first.route().line().operatorName(), u"RATP"_s);
        QCOMPARE(first.route().direction(), u"Porte de Vincennes"_s);
        QCOMPARE(first.route().destination().name(), u"Porte de Vincennes"_s);
        QCOMPARE(first.route().destination().type(), Location::Stop);
        // The stop point keeps the town in brackets, while the destination above has it removed.
        QCOMPARE(first.stopPoint().name(), u"Gare de Lyon (Paris)"_s);
        // base schedule only: no expected times
        QCOMPARE(first.scheduledDepartureTime(), paris(8, 30));
        QCOMPARE(first.scheduledDepartureTime().timeZone().id(), "Europe/Paris"_ba);
        // An invalid time means "no realtime data". Copying the schedule here would wrongly
        // present the departure as confirmed to be on time.
        QVERIFY(!first.expectedDepartureTime().isValid());
        // cancelled, without a message for the web
        QCOMPARE(first.disruptionEffect(), Disruption::NoService);
        QVERIFY(first.notes().isEmpty());

        const auto &second = departures[1];
        // A mode that is not recognised gives Unknown and does not drop the departure.
        QCOMPARE(second.route().line().mode(), Line::Unknown);
        QCOMPARE(second.expectedDepartureTime(), paris(8, 45));
        QCOMPARE(second.disruptionEffect(), Disruption::NormalService);
        QCOMPARE(second.notes(), QStringList{u"Trafic perturbé entre Nation et Châtelet"_s});

        // the later of two next links wins
        QCOMPARE(parser.nextLink, QUrl(u"https://api.navitia.test/v1/coverage/test/departures?from_datetime=20240301T084100"_s));
        QCOMPARE(parser.prevLink, QUrl(u"https://api.navitia.test/v1/coverage/test/departures?from_datetime=20240301T082900"_s));
        QCOMPARE(parser.attributions.size(), 2u);
    }

    void arrivals()
    {
        NavitiaParser parser;
        // Arrivals go through parseDepartures too; there is no separate method. The times of the
        // answer must then end up in the arrival fields.
        const auto arrivals = parser.parseDepartures(readFile(u"navitia/arrivals.json"_s));
        QCOMPARE(arrivals.size(), 1u);
        QCOMPARE(arrivals[0].scheduledArrivalTime(), paris(9, 0));
        // Two minutes after the schedule, so the expected time is read from its own key and not
        // copied from the scheduled one.
        QCOMPARE(arrivals[0].expectedArrivalTime(), paris(9, 2));
        QCOMPARE(arrivals[0].route().line().mode(), Line::RapidTransit);
    }

    void journeys()
    {
        NavitiaParser parser;
        const auto journeys = parser.parseJourneys(readFile(u"navitia/journeys.json"_s));
        QVERIFY(!parser.hasError());
        QCOMPARE(journeys.size(), 3u);
        QCOMPARE(parser.nextLink.query(QUrl::FullyDecoded).contains("datetime=20240301T083100"_L1), true);
        // The link is handed out as the answer has it, still on http; the parser does not change
        // the scheme of the page links.
        QCOMPARE(parser.prevLink.scheme(), u"http"_s);
        QCOMPARE(parser.attributions.size(), 1u);

        const auto first = journeys[0].sections();
        QCOMPARE(first.size(), 4u);
        QCOMPARE(first[0].mode(), JourneySection::Walking);
        QCOMPARE(first[0].distance(), 230);
        QCOMPARE(first[0].from().type(), Location::Place);
        QCOMPARE(first[0].to().type(), Location::Stop);
        QCOMPARE(first[0].scheduledDepartureTime(), paris(8, 22));
        // Without instructions the whole polyline becomes a single path section with an empty
        // description.
        QCOMPARE(pointCounts(first[0].path()), std::vector<int>{3});
        QVERIFY(first[0].path().sections()[0].description().isEmpty());
        QCOMPARE(first[1].mode(), JourneySection::Transfer);
        QCOMPARE(first[2].mode(), JourneySection::Waiting);

        const auto &rer = first[3];
        QCOMPARE(rer.mode(), JourneySection::PublicTransport);
        QCOMPARE(rer.route().line().name(), u"A"_s);
        QCOMPARE(rer.route().line().mode(), Line::RapidTransit);
        QCOMPARE(rer.route().direction(), u"Saint-Germain-en-Laye (Saint-Germain-en-Laye)"_s);
        QCOMPARE(rer.scheduledDepartureTime(), paris(8, 30));
        // Five minutes behind the schedule of 8:30, so both times are kept side by side and
        // neither replaces the other.
        QCOMPARE(rer.expectedDepartureTime(), paris(8, 35));
        QCOMPARE(rer.expectedArrivalTime(), paris(8, 41));
        // both equipment names are one feature
        QCOMPARE(rer.features().size(), 1u);
        QCOMPARE(rer.features()[0].type(), Feature::WheelchairAccessible);
        QCOMPARE(rer.features()[0].availability(), Feature::Available);
        // disruptions of the section's links and of its display information
        QCOMPARE(rer.disruptionEffect(), Disruption::NoService);
        // The notes are gathered from both sources, while the effect above is one value for the
        // whole section.
        QCOMPARE(rer.notes().size(), 2);
        QVERIFY(rer.intermediateStops().empty());
        QCOMPARE(rer.co2Emission(), 12);
        QCOMPARE(pointCounts(rer.path()), std::vector<int>{3});

        const auto second = journeys[1].sections();
        QCOMPARE(second.size(), 5u);
        // The bike ride has a transfer section on either side, so the ride itself is at index 1.
        QCOMPARE(second[0].mode(), JourneySection::Transfer);
        const auto &bike = second[1];
        QCOMPARE(bike.mode(), JourneySection::RentedVehicle);
        QCOMPARE(bike.rentalVehicle().type(), RentalVehicle::Bicycle);
        QCOMPARE(bike.rentalVehicle().network().name(), u"Vélib' Métropole"_s);
        QCOMPARE(bike.distance(), 2150);
        // by the instructions' start coordinates: 0-10, 10-25, 25-29
        QCOMPARE(pointCounts(bike.path()), (std::vector<int>{11, 16, 5}));
        const auto bikePath = bike.path().sections();
        QCOMPARE(bikePath[0].path().first().x(), 2.35);
        // The shared point lets the drawn sections join without a gap.
        QCOMPARE(bikePath[0].path().last(), bikePath[1].path().first());
        QCOMPARE(bikePath[1].path().first().x(), 2.36);
        // x is the longitude. The values tell where the cuts are: 2.36 is the start of the second
        // section, 2.375 that of the third.
        QCOMPARE(bikePath[2].path().first().x(), 2.375);
        QCOMPARE(bikePath[0].description(), u"Head west on Avenue du Trône"_s);
        QCOMPARE(bikePath[2].description(), u"Place de la Bastille"_s);
        QCOMPARE(second[2].mode(), JourneySection::Transfer);

        // base schedule: no expected times, not even where a stop says otherwise
        const auto &metro = second[3];
        QVERIFY(!metro.expectedDepartureTime().isValid());
        QCOMPARE(metro.intermediateStops().size(), 3u);
        for (const auto &stop : metro.intermediateStops()) {
            // The stops in between have a schedule too; only the realtime fields have to stay
            // empty.
            QVERIFY(stop.scheduledDepartureTime().isValid());
            QVERIFY(!stop.expectedDepartureTime().isValid());
            QVERIFY(!stop.expectedArrivalTime().isValid());
        }
        QCOMPARE(metro.intermediateStops()[0].stopPoint().name(), u"Reuilly-Diderot (Paris)"_s);
        // no figure of the service (the getter would estimate one)
        QVERIFY(!JourneySection::toJson(metro).contains("co2Emission"_L1));
        QCOMPARE(metro.features().size(), 1u);
        // Without a polyline the path is empty, and the section itself is still valid.
        QVERIFY(metro.path().isEmpty());

        QCOMPARE(second[4].mode(), JourneySection::IndividualTransport);
        QCOMPARE(second[4].individualTransport().mode(), IndividualTransport::Car);
        QCOMPARE(second[4].distance(), 3000);

        const auto third = journeys[2].sections();
        QCOMPARE(third.size(), 3u);
        // by lengths on segments of 256 m: 384 m lies exactly between points 1 and 2 and
        // takes the later; the last section runs to the polyline's end
        QCOMPARE(pointCounts(third[0].path()), (std::vector<int>{3, 4}));
        QCOMPARE(third[0].path().sections()[1].description(), u"Rue de Rivoli"_s);
        // lengths beyond the polyline: clipped, and a section wholly beyond it has no points
        QCOMPARE(pointCounts(third[1].path()), (std::vector<int>{2, 0}));
        // The section without points keeps its instruction, so no text is lost when the lengths do
        // not fit the polyline.
        QCOMPARE(third[1].path().sections()[1].description(), u"Arrive"_s);
        // A section of a type that is not understood remains in the list as Invalid, so the order
        // and the number of sections match the answer.
        QCOMPARE(third[2].mode(), JourneySection::Invalid);
    }

    void sectionsWithoutBaseTimes()
    {
        // walks, transfers and waits carry their times without "base_": those are their schedule
        NavitiaParser parser;
        const auto journeys = parser.parseJourneys(readFile(u"navitia/journey-without-base-times.json"_s));
        QCOMPARE(journeys.size(), 1u);
        const auto &journey = journeys[0];
        const auto sections = journey.sections();
        QCOMPARE(sections.size(), 4u);

        QCOMPARE(sections[0].mode(), JourneySection::Walking);
        // Had the parser looked for the "base_" keys only, this time would be invalid and the
        // journey would lose its start.
        QCOMPARE(sections[0].scheduledDepartureTime(), paris(8, 22));
        QCOMPARE(sections[0].scheduledArrivalTime(), paris(8, 25));
        QCOMPARE(sections[1].mode(), JourneySection::Transfer);
        QCOMPARE(sections[1].scheduledDepartureTime(), paris(8, 25));
        QCOMPARE(sections[1].scheduledArrivalTime(), paris(8, 27));

        // no places of its own: the zone of the place it waits at, whatever the device's zone
        const auto &waiting = sections[2];
        QCOMPARE(waiting.mode(), JourneySection::Waiting);
        QCOMPARE(waiting.scheduledDepartureTime(), paris(8, 27));
        // The comparison above would also hold for the same instant in another zone, so the id is
        // checked separately.
        QCOMPARE(waiting.scheduledDepartureTime().timeZone().id(), "Europe/Paris"_ba);
        QCOMPARE(waiting.scheduledArrivalTime(), paris(8, 30));
        QCOMPARE(waiting.scheduledArrivalTime().timeZone().id(), "Europe/Paris"_ba);
        // From 8:27 to 8:30 are three minutes, given in seconds.
        QCOMPARE(waiting.duration(), 180);

        // The journey takes its start from the first section and its end from the last: 8:22 to
        // 8:36, hence the 14 minutes below.
        QCOMPARE(journey.scheduledDepartureTime(), paris(8, 22));
        QCOMPARE(journey.scheduledArrivalTime(), paris(8, 36));
        QCOMPARE(journey.duration(), 14 * 60);
    }

    // "base_" keys absent or null: the one pair of times is the schedule
    void sectionBaseTimes_data()
    {
        QTest::addColumn<QByteArray>("times");
        QTest::addColumn<QDateTime>("scheduledDeparture");
        QTest::addColumn<QDateTime>("scheduledArrival");

        // These times have no zone, because the sections built below name no place from which a
        // zone could be taken.
        const auto at = [](int hour, int minute) {
            return QDateTime(QDate(2024, 3, 1), QTime(hour, minute));
        };
        const QByteArray actual = R"("departure_date_time": "20240301T083500", "arrival_date_time": "20240301T084500")";
        // The base pair is put in front of the actual one and ends with a comma, so each row stays
        // valid JSON once it is inserted into the section.
        QTest::newRow("base times") << R"("base_departure_date_time": "20240301T083000", "base_arrival_date_time": "20240301T084000", )" + actual
                                    << at(8, 30) << at(8, 40);
        QTest::newRow("no base times") << actual << at(8, 35) << at(8, 45);
        // A key that is present with the value null has to count as absent. If it were taken as a
        // time, the schedule would be invalid although a usable pair is there.
        QTest::newRow("base times null") << R"("base_departure_date_time": null, "base_arrival_date_time": null, )" + actual << at(8, 35)
                                         << at(8, 45);
    }

    void sectionBaseTimes()
    {
        QFETCH(QByteArray, times);
        QFETCH(QDateTime, scheduledDeparture);
        QFETCH(QDateTime, scheduledArrival);

        // The tail closes, in this order, the section, the list of sections, the journey, the list
        // of journeys and the answer.
        const auto answer = R"({"journeys": [{"sections": [{"type": "public_transport", "data_freshness": "realtime", )" + times + "}]}]}";
        NavitiaParser parser;
        const auto journeys = parser.parseJourneys(answer);
        QCOMPARE(journeys.size(), 1u);
        QCOMPARE(journeys[0].sections().size(), 1u);
        const auto &section = journeys[0].sections()[0];
        QCOMPARE(section.scheduledDepartureTime(), scheduledDeparture);
        QCOMPARE(section.scheduledArrivalTime(), scheduledArrival);
        // The same in all rows: with realtime data the plain pair is the expected time, even where
        // it also has to serve as the schedule.
        QCOMPARE(section.expectedDepartureTime(), QDateTime(QDate(2024, 3, 1), QTime(8, 35)));
        QCOMPARE(section.expectedArrivalTime(), QDateTime(QDate(2024, 3, 1), QTime(8, 45)));
    }

    void sectionAcrossZones()
    {
        const auto london = [](int hour, int minute) {
            return QDateTime(QDate(2024, 3, 1), QTime(hour, minute), QTimeZone("Europe/London"));
        };
        NavitiaParser parser;
        const auto journeys = parser.parseJourneys(readFile(u"navitia/journey-across-zones.json"_s));
        QCOMPARE(journeys.size(), 1u);
        const auto sections = journeys[0].sections();
        QCOMPARE(sections.size(), 2u);

        // each end in its own zone: 07:01 and 09:30 UTC
        const auto &train = sections[0];
        // 8:01 in Paris is 07:01 UTC. Reading both ends in one zone would shift one of them by an
        // hour.
        QCOMPARE(train.scheduledDepartureTime(), paris(8, 1));
        QCOMPARE(train.scheduledDepartureTime().timeZone().id(), "Europe/Paris"_ba);
        QCOMPARE(train.scheduledArrivalTime(), london(9, 30));
        QCOMPARE(train.scheduledArrivalTime().timeZone().id(), "Europe/London"_ba);
        QCOMPARE(train.expectedArrivalTime(), london(9, 35));
        QCOMPARE(train.scheduledArrivalTime().toUTC(), QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC));
        // From 07:01 to 09:30 UTC are 2 h 29 min, or 8940 seconds. The difference of the two clock
        // readings would give only 1 h 29 min.
        QCOMPARE(train.duration(), 2 * 3600 + 29 * 60);
        QCOMPARE(train.intermediateStops().size(), 1u);
        // The stop on the way is still in the Paris zone: 9:03 there is 08:03 UTC, between
        // departure and arrival.
        QCOMPARE(train.intermediateStops()[0].scheduledArrivalTime(), paris(9, 3));

        // the wait after the arrival is in London
        QCOMPARE(sections[1].scheduledDepartureTime(), london(9, 35));
        QCOMPARE(sections[1].scheduledDepartureTime().timeZone().id(), "Europe/London"_ba);
        QCOMPARE(sections[1].scheduledArrivalTime(), london(9, 40));
    }

    void repeatedDisruption()
    {
        // of two disruptions with one id, the first counts
        NavitiaParser parser;
        const auto departures = parser.parseDepartures(readFile(u"navitia/departures-repeated-disruption.json"_s));
        QCOMPARE(departures.size(), 1u);
        // Both values have to come from the first entry; a mix of one entry's effect with the
        // other's text would fail here.
        QCOMPARE(departures[0].disruptionEffect(), Disruption::NoService);
        QCOMPARE(departures[0].notes(), QStringList{u"Train supprimé"_s});
    }

    void dateTimes_data()
    {
        QTest::addColumn<QByteArray>("stopPoint");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        // The zone is New York but the coordinate is in Paris, so the first row shows that a named
        // zone wins over the position.
        const QByteArray zoned = "{\"timezone\":\"America/New_York\",\"coord\":{\"lat\":\"48.85\",\"lon\":\"2.35\"}}";
        const QByteArray byCoordinate = "{\"coord\":{\"lat\":\"48.85\",\"lon\":\"2.35\"}}";
        const QDate day(2024, 3, 1);
        QTest::newRow("stop's own zone") << zoned << u"20240301T083000"_s << QDateTime(day, QTime(8, 30), QTimeZone("America/New_York"));
        QTest::newRow("zone of the coordinate") << byCoordinate << u"20240301T083000"_s << paris(8, 30);
        // With neither zone nor coordinate the time stays a local time without a zone, and nothing
        // is guessed.
        QTest::newRow("no zone: floating") << "{}"_ba << u"20240301T235959"_s << QDateTime(day, QTime(23, 59, 59));
        // The one accepted form is yyyyMMddThhmmss; anything else gives an invalid time, not a
        // partly read one.
        QTest::newRow("other format") << zoned << u"2024-03-01T08:30"_s << QDateTime();
        // Right length and digits only, so the month 13 has to be caught by checking the date
        // itself.
        QTest::newRow("no such month") << zoned << u"20241301T083000"_s << QDateTime();
        // As long as a valid text, 15 characters, but a number parser would take "-8" as an hour;
        // digits alone must be allowed.
        QTest::newRow("sign") << zoned << u"20240301T-83000"_s << QDateTime();
    }

    void dateTimes()
    {
        QFETCH(QByteArray, stopPoint);
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto answer = "{\"departures\":[{\"stop_point\":" + stopPoint + ",\"stop_date_time\":{\"base_departure_date_time\":\"" + text.toUtf8() + "\"}}]}";
        NavitiaParser parser;
        const auto departures = parser.parseDepartures(answer);
        QCOMPARE(departures.size(), 1u);
        const auto dt = departures[0].scheduledDepartureTime();
        QCOMPARE(dt, expected);
        // Equal instants are not enough: 8:30 in New York equals 14:30 in Paris, and a time
        // without a zone can match a zoned one on some devices. Kind and clock reading are
        // therefore compared too, where there is a time at all.
        if (expected.isValid()) {
            QCOMPARE(dt.timeSpec(), expected.timeSpec());
            QCOMPARE(dt.time(), expected.time());
        }
    }

    void co2Emission_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        // The fraction is cut off, not rounded: 12.7 gives 12, not 13.
        QTest::newRow("fraction") << "12.7"_ba << 12;
        // Converting a double that does not fit into an int is undefined in C++, so the range has
        // to be checked first; such a value counts as no figure, which is -1 here.
        QTest::newRow("beyond int") << "1e308"_ba << -1;
        QTest::newRow("below int") << "-3e9"_ba << -1;
        // A number in quotes is a JSON string and is not converted.
        QTest::newRow("text") << "\"12\""_ba << -1;
    }

    void co2Emission()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        const auto answer = "{\"journeys\":[{\"sections\":[{\"type\":\"public_transport\",\"co2_emission\":{\"value\":" + value + "}}]}]}";
        NavitiaParser parser;
        const auto journeys = parser.parseJourneys(answer);
        QCOMPARE(journeys.size(), 1u);
        QCOMPARE(journeys[0].sections().size(), 1u);
        QCOMPARE(journeys[0].sections()[0].co2Emission(), expected);
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("error");
        QTest::newRow("not JSON") << "<html>Service unavailable</html>"_ba << true;
        QTest::newRow("array") << "[]"_ba << true;
        QTest::newRow("empty body") << QByteArray() << true;
        // A valid answer with nothing in it is no error: the list is empty, but so is the error
        // state. The empty body above differs, as it is no JSON at all.
        QTest::newRow("empty object") << "{}"_ba << false;
    }

    void errors()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, error);
        NavitiaParser places;
        // The result is empty in all rows, so a caller can tell failure from "nothing found" only
        // through hasError().
        QVERIFY(places.parsePlaces(data).empty());
        QCOMPARE(places.hasError(), error);
        NavitiaParser journeys;
        QVERIFY(journeys.parseJourneys(data).empty());
        QCOMPARE(journeys.hasError(), error);
        // The message is set exactly when there is an error, so it can be shown without a further
        // check.
        QCOMPARE(journeys.errorMessage().isEmpty(), !error);
        NavitiaParser departures;
        QVERIFY(departures.parseDepartures(data).empty());
        QCOMPARE(departures.hasError(), error);
    }

    void errorMessage()
    {
        QCOMPARE(NavitiaParser::parseErrorMessage(readFile(u"navitia/error-404.json"_s)), u"Invalid id : stop_area:UNKNOWN"_s);
        // An error body that yields no message gives an empty string, which leaves the caller to
        // supply its own text.
        QVERIFY(NavitiaParser::parseErrorMessage(readFile(u"navitia/error-401.json"_s)).isEmpty());
    }
};

// No GUI application is needed; QColor works as a plain value without one.
QTEST_GUILESS_MAIN(NavitiaParserTest)

#include "navitiaparsertest.moc"
