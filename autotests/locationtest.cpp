/*
 * Pins down how a location behaves as a value: when it counts as empty, how copies stay apart,
 * when two locations are the same place, what a merge keeps, and how it is written as JSON and as
 * a cache key. Most of it is table-driven, with rows placed just on either side of a limit. The
 * helpers build locations on the equator, where metres convert directly to degrees of longitude.
 * The sameness tests ask in both directions, and a random test ties the name comparison to the
 * keys that an index uses.
 */
#include "location.h"
#include "location_p.h"
#include "testdata.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>

using namespace Movari;

namespace {
// NaN marks a missing coordinate. It is unequal to everything, itself included, so checks on it
// need isnan() and not a comparison.
constexpr float noValue = std::numeric_limits<float>::quiet_NaN();
// metres per degree of longitude on the equator of the 12,742 km sphere
constexpr double metresPerDegree = 6371000.0 * std::numbers::pi / 180.0;

Location makeLocation(Location::Type type, const QString &name, float lat = noValue, float lon = noValue)
{
    Location loc;
    loc.setType(type);
    loc.setName(name);
    loc.setCoordinate(lat, lon);
    return loc;
}

// A location @p metres east of (0, 0).
Location eastOfOrigin(Location::Type type, const QString &name, double metres)
{
    // On the equator a degree of longitude has its full length of about 111,195 m, so 1000 m
    // become about 0.009 degrees.
    return makeLocation(type, name, 0.0f, float(metres / metresPerDegree));
}

// Takes the location by value and returns the changed copy, so calls can be nested to set several
// identifiers.
Location withId(Location loc, const QString &type, const QString &id)
{
    loc.setIdentifier(type, id);
    return loc;
}

RentalVehicleStation station(const QString &network, int capacity = -1)
{
    RentalVehicleStation s;
    RentalVehicleNetwork n;
    n.setName(network);
    s.setNetwork(n);
    s.setCapacity(capacity);
    return s;
}

Movari::Equipment equipment(Movari::Equipment::Type type, Disruption::Effect effect = Disruption::NormalService)
{
    Movari::Equipment e;
    e.setType(type);
    e.setDisruptionEffect(effect);
    return e;
}
}

class LocationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hasCoordinate_data()
    {
        QTest::addColumn<float>("lat");
        QTest::addColumn<float>("lon");
        QTest::addColumn<bool>("valid");

        QTest::newRow("regular") << 52.5f << 13.4f << true;
        QTest::newRow("origin") << 0.0f << 0.0f << true;
        // The limits themselves are valid: -90 and 180 are still real places.
        QTest::newRow("poles and antimeridian") << -90.0f << 180.0f << true;
        QTest::newRow("latitude beyond pole") << 90.01f << 13.4f << false;
        QTest::newRow("longitude beyond antimeridian") << 52.5f << -180.5f << false;
        QTest::newRow("latitude missing") << noValue << 13.4f << false;
        QTest::newRow("longitude missing") << 52.5f << noValue << false;
        QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << 13.4f << false;
        // Finite, but far beyond what an integer can hold, so turning it into one without a range
        // check would give no defined value.
        QTest::newRow("huge") << 1e30f << -1e30f << false;
    }

    void hasCoordinate()
    {
        QFETCH(float, lat);
        QFETCH(float, lon);
        QFETCH(bool, valid);

        // Without a name or an identifier, only the coordinate can make the location non-empty.
        const auto loc = makeLocation(Location::Place, {}, lat, lon);
        QCOMPARE(loc.hasCoordinate(), valid);
        QCOMPARE(loc.isEmpty(), !valid);
        const auto other = makeLocation(Location::Place, {}, 52.5f, 13.4f);
        // An unknown distance is the largest float, so it fails any "closer than" test and sorts
        // behind the real distances.
        QCOMPARE(Location::distance(loc, other) == std::numeric_limits<float>::max(), !valid);
        // the cache key must not turn an unusable coordinate into integers
        QCOMPARE(locationCacheKey(loc).contains(QLatin1Char('x')), valid);
        // Only the missing coordinate is checked here. A valid one may still have no zone, out at
        // sea for example.
        if (!valid) {
            QVERIFY(!loc.timeZone().isValid());
        }
    }

    void emptyAndIdentifiers()
    {
        Location loc;
        QVERIFY(loc.isEmpty());
        // Country, locality and time zone only describe a place further; alone they don't say
        // which one is meant, so the location stays empty.
        loc.setCountry(QStringLiteral("DE"));
        loc.setLocality(QStringLiteral("Berlin"));
        loc.setTimeZone(QTimeZone("Europe/Berlin"));
        QVERIFY(loc.isEmpty());

        // an empty identifier makes the location non-empty but is no identifier to compare
        loc.setIdentifier(QStringLiteral("uic"), QString());
        QVERIFY(!loc.isEmpty());
        QVERIFY(!loc.hasIdentifier(QStringLiteral("uic")));
        QCOMPARE(loc.identifiers().size(), 1);
        // Setting an identifier of the same type again replaces the value instead of adding a
        // second one.
        loc.setIdentifier(QStringLiteral("uic"), QStringLiteral("8011160"));
        QVERIFY(loc.hasIdentifier(QStringLiteral("uic")));
        QCOMPARE(loc.identifier(QStringLiteral("uic")), QStringLiteral("8011160"));

        Location street;
        street.setStreetAddress(QStringLiteral("Invalidenstr. 1"));
        QVERIFY(!street.isEmpty());
    }

    void copyOnWrite()
    {
        auto a = makeLocation(Location::Stop, QStringLiteral("A"), 52.5f, 13.4f);
        a.setIdentifier(QStringLiteral("uic"), QStringLiteral("8011160"));
        // Both share their data until one changes. Each kind of setter is then called on the copy,
        // as any one of them that wrote to the shared data would show up in the first location.
        auto b = a;
        b.setName(QStringLiteral("B"));
        b.setCoordinate(1.0f, 2.0f);
        b.setIdentifier(QStringLiteral("uic"), QStringLiteral("8000261"));
        b.setRentalVehicleStation(station(QStringLiteral("n")));
        QCOMPARE(a.name(), QStringLiteral("A"));
        QCOMPARE(a.latitude(), 52.5f);
        QCOMPARE(a.identifier(QStringLiteral("uic")), QStringLiteral("8011160"));
        QVERIFY(a.data().isNull());
    }

    void payloadAccessors()
    {
        Location loc;
        loc.setRentalVehicleStation(station(QStringLiteral("Stadtrad"), 4));
        QCOMPARE(loc.type(), Location::Place); // the payload does not change the type
        QCOMPARE(loc.rentalVehicleStation().capacity(), 4);
        // other content converts to a default value
        QCOMPARE(loc.rentalVehicle().remainingRange(), -1);
        QCOMPARE(loc.equipment().type(), Movari::Equipment::Unknown);
        // There is a single slot for the payload: storing equipment replaces the station, which
        // then reads as an invalid default.
        loc.setData(equipment(Movari::Equipment::Escalator));
        QCOMPARE(loc.equipment().type(), Movari::Equipment::Escalator);
        QVERIFY(!loc.rentalVehicleStation().isValid());
    }

    void distance()
    {
        // One degree on a sphere of 6,371 km radius: 6371000 * pi / 180 = 111194.9.
        QCOMPARE(std::round(Location::distance(0.0f, 0.0f, 0.0f, 1.0f)), 111195.0f);
        QCOMPARE(Location::distance(52.5f, 13.4f, 52.5f, 13.4f), 0.0f);
        // antipodes: half the circumference, not NaN from rounding
        const auto antipodes = Location::distance(45.0f, 0.0f, -45.0f, 180.0f);
        // At around 20 million, neighbouring floats are 2 apart, so a difference below 1 means the
        // very same float.
        QVERIFY(std::abs(antipodes - float(12742000.0 * std::numbers::pi / 2.0)) < 1.0f);
        // Berlin Hbf to München Hbf, roughly 504 km
        QVERIFY(std::abs(Location::distance(52.525f, 13.369f, 48.140f, 11.558f) - 504000.0f) < 2000.0f);

        const auto a = makeLocation(Location::Place, {}, 52.5f, 13.4f);
        const auto b = makeLocation(Location::Place, {}, noValue, 13.4f);
        // The largest float, written out, so that the agreed value for "no distance" is fixed as a
        // number too.
        QCOMPARE(Location::distance(a, b), 3.40282347e38f);
        QCOMPARE(Location::distance(b, a), std::numeric_limits<float>::max());
    }

    // The rows follow the order in which the criteria decide: distance beyond 1 km, then type,
    // closeness, identifiers, payload and names. Each row makes the later criteria point the other
    // way or leaves them out, so that a wrong order shows up as a wrong answer.
    void isSame_data()
    {
        QTest::addColumn<Location>("lhs");
        QTest::addColumn<Location>("rhs");
        QTest::addColumn<bool>("same");

        const auto stop = Location::Stop;
        const auto place = Location::Place;
        const auto hbf = QStringLiteral("Hauptbahnhof");
        const auto uic = QStringLiteral("uic");
        // The first three parts name the stop place: "de:08111:6115:1:2" and "de:08111:6115:3"
        // both belong to "de:08111:6115".
        const auto ifopt = QStringLiteral("ifopt");

        // the 1 km cut-off beats names and identifiers
        QTest::newRow("same uic 999.5 m") << withId(eastOfOrigin(stop, hbf, 0), uic, QStringLiteral("8000261"))
                                          << withId(eastOfOrigin(stop, hbf, 999.5), uic, QStringLiteral("8000261")) << true;
        // Equal identifier and equal name, but just past the limit: distance has the last word.
        QTest::newRow("same uic 1001 m") << withId(eastOfOrigin(stop, hbf, 0), uic, QStringLiteral("8000261"))
                                         << withId(eastOfOrigin(stop, hbf, 1001), uic, QStringLiteral("8000261")) << false;
        QTest::newRow("same name 1001 m") << eastOfOrigin(stop, hbf, 0) << eastOfOrigin(stop, hbf, 1001) << false;
        QTest::newRow("same name 999.5 m") << eastOfOrigin(stop, hbf, 0) << eastOfOrigin(stop, hbf, 999.5) << true;

        // types
        QTest::newRow("station and stop") << makeLocation(Location::RentedVehicleStation, hbf, 52.5f, 13.4f)
                                          << makeLocation(stop, hbf, 52.5f, 13.4f) << false;
        // Rental types match only their own type. Even at the same spot, a vehicle standing at a
        // station is not the station.
        QTest::newRow("vehicle and station") << makeLocation(Location::RentedVehicle, {}, 52.5f, 13.4f)
                                             << makeLocation(Location::RentedVehicleStation, {}, 52.5f, 13.4f) << false;

        // same-place thresholds at their boundaries, unrelated names
        QTest::newRow("stop and place 20 m") << eastOfOrigin(stop, QStringLiteral("Alpha"), 0)
                                             << eastOfOrigin(place, QStringLiteral("Beta"), 20) << true;
        QTest::newRow("stop and place 24.9 m") << eastOfOrigin(stop, QStringLiteral("Alpha"), 0)
                                               << eastOfOrigin(place, QStringLiteral("Beta"), 24.9) << true;
        // Just past 25 m closeness no longer decides. The names do, and they have nothing in
        // common.
        QTest::newRow("stop and place 25.1 m") << eastOfOrigin(stop, QStringLiteral("Alpha"), 0)
                                               << eastOfOrigin(place, QStringLiteral("Beta"), 25.1) << false;
        // Rental stations have a tighter limit of 5 m, single vehicles 3 m and car pool points 10
        // m, since different ones can stand close together.
        QTest::newRow("stations 4.9 m") << eastOfOrigin(Location::RentedVehicleStation, QStringLiteral("Alpha"), 0)
                                        << eastOfOrigin(Location::RentedVehicleStation, QStringLiteral("Beta"), 4.9) << true;
        QTest::newRow("stations 6 m") << eastOfOrigin(Location::RentedVehicleStation, QStringLiteral("Alpha"), 0)
                                      << eastOfOrigin(Location::RentedVehicleStation, QStringLiteral("Beta"), 6) << false;
        QTest::newRow("vehicles 2.9 m") << eastOfOrigin(Location::RentedVehicle, QStringLiteral("Alpha"), 0)
                                        << eastOfOrigin(Location::RentedVehicle, QStringLiteral("Beta"), 2.9) << true;
        QTest::newRow("vehicles 3.1 m") << eastOfOrigin(Location::RentedVehicle, QStringLiteral("Alpha"), 0)
                                        << eastOfOrigin(Location::RentedVehicle, QStringLiteral("Beta"), 3.1) << false;
        QTest::newRow("car pool 9.9 m") << eastOfOrigin(Location::CarpoolPickupDropoff, QStringLiteral("Alpha"), 0)
                                        << eastOfOrigin(Location::CarpoolPickupDropoff, QStringLiteral("Beta"), 9.9) << true;
        QTest::newRow("car pool 10.1 m") << eastOfOrigin(Location::CarpoolPickupDropoff, QStringLiteral("Alpha"), 0)
                                         << eastOfOrigin(Location::CarpoolPickupDropoff, QStringLiteral("Beta"), 10.1) << false;
        // With no distance to go by and no identifiers, only the names are left.
        QTest::newRow("unrelated names, no coordinate") << makeLocation(stop, QStringLiteral("Alpha"))
                                                        << makeLocation(stop, QStringLiteral("Beta")) << false;

        // IFOPT at stop-place level, once one of them is a stop
        QTest::newRow("ifopt quays of one stop place")
            << withId(eastOfOrigin(stop, QStringLiteral("Alpha"), 0), ifopt, QStringLiteral("de:08111:6115:1:2"))
            << withId(eastOfOrigin(place, QStringLiteral("Beta"), 500), ifopt, QStringLiteral("de:08111:6115:3")) << true;
        // Only 10 m apart and with the same name, yet not the same: the stop place decides before
        // closeness gets its turn.
        QTest::newRow("ifopt different stop places")
            << withId(eastOfOrigin(stop, hbf, 0), ifopt, QStringLiteral("de:08111:6115"))
            << withId(eastOfOrigin(stop, hbf, 10), ifopt, QStringLiteral("de:08111:6116")) << false;
        // The differing "uic" values would separate the two, but the matching stop place has
        // already decided.
        QTest::newRow("ifopt beats other identifiers")
            << withId(withId(eastOfOrigin(stop, hbf, 0), ifopt, QStringLiteral("de:08111:6115")), uic, QStringLiteral("1"))
            << withId(withId(eastOfOrigin(stop, hbf, 0), ifopt, QStringLiteral("de:08111:6115:2")), uic, QStringLiteral("2"))
            << true;
        // Without a stop among them the whole identifier counts, and ":1" differs from ":2".
        QTest::newRow("ifopt of two places compared exactly")
            << withId(eastOfOrigin(place, hbf, 0), ifopt, QStringLiteral("de:08111:6115:1"))
            << withId(eastOfOrigin(place, hbf, 0), ifopt, QStringLiteral("de:08111:6115:2")) << false;

        // other identifiers: exact, case-sensitive, any difference decides
        QTest::newRow("same uic, different names") << withId(makeLocation(place, QStringLiteral("Alpha")), uic, QStringLiteral("8011160"))
                                                   << withId(makeLocation(place, QStringLiteral("Beta")), uic, QStringLiteral("8011160"))
                                                   << true;
        // One contradiction outweighs any number of matches, whatever order the identifiers are
        // looked at.
        QTest::newRow("different uic, same other id")
            << withId(withId(makeLocation(place, hbf), uic, QStringLiteral("8011160")), QStringLiteral("db"), QStringLiteral("1"))
            << withId(withId(makeLocation(place, hbf), uic, QStringLiteral("8011161")), QStringLiteral("db"), QStringLiteral("1"))
            << false;
        QTest::newRow("identifier case") << withId(makeLocation(place, hbf), QStringLiteral("db"), QStringLiteral("abc"))
                                         << withId(makeLocation(place, hbf), QStringLiteral("db"), QStringLiteral("ABC")) << false;
        // There is no type that both have, so the identifiers say nothing and the equal names
        // decide.
        QTest::newRow("identifiers of different types") << withId(makeLocation(place, hbf), QStringLiteral("a"), QStringLiteral("1"))
                                                        << withId(makeLocation(place, hbf), QStringLiteral("b"), QStringLiteral("2")) << true;
        // An empty value counts as "not known". It doesn't contradict the real one.
        QTest::newRow("empty identifier does not count") << withId(makeLocation(place, hbf), uic, QString())
                                                         << withId(makeLocation(place, hbf), uic, QStringLiteral("8011160")) << true;

        // payloads
        {
            // Two stations 1 m apart, well within the 5 m for stations, so the networks are what
            // makes the difference.
            auto a = eastOfOrigin(Location::RentedVehicleStation, hbf, 0);
            auto b = eastOfOrigin(Location::RentedVehicleStation, hbf, 1);
            a.setRentalVehicleStation(station(QStringLiteral("Stadtrad")));
            b.setRentalVehicleStation(station(QStringLiteral("Citybike")));
            QTest::newRow("stations of different networks") << a << b << false;
            b.setRentalVehicleStation(station(QStringLiteral("Stadtrad")));
            QTest::newRow("stations of one network") << a << b << true;
            // A network that isn't named can't contradict the other, so closeness decides again.
            b.setRentalVehicleStation(station(QString()));
            QTest::newRow("station without network data") << a << b << true;
        }
        {
            auto a = eastOfOrigin(Location::Equipment, QStringLiteral("Gleis 1"), 0);
            auto b = eastOfOrigin(Location::Equipment, QStringLiteral("Gleis 1"), 1);
            a.setData(equipment(Movari::Equipment::Elevator));
            b.setData(equipment(Movari::Equipment::Escalator));
            QTest::newRow("elevator and escalator") << a << b << false;
            // The state of the elevator differs but not its kind: two sources may disagree on
            // whether it is working at the moment.
            b.setData(equipment(Movari::Equipment::Elevator, Disruption::NoService));
            QTest::newRow("two elevators") << a << b << true;
        }

        // names
        QTest::newRow("Hbf and Hauptbahnhof 300 m") << eastOfOrigin(stop, QStringLiteral("Berlin Hbf"), 0)
                                                    << eastOfOrigin(stop, QStringLiteral("Berlin Hauptbahnhof"), 300) << true;
        // One name is the beginning of the other, which is enough as long as they are within 1 km.
        QTest::newRow("prefix 900 m") << eastOfOrigin(stop, QStringLiteral("Berlin"), 0)
                                      << eastOfOrigin(stop, QStringLiteral("Berlin Zoo"), 900) << true;

        // unnamed locations are decided by distance where both have a coordinate
        QTest::newRow("unnamed places 400 m") << eastOfOrigin(place, {}, 0) << eastOfOrigin(place, {}, 400) << false;
        // An empty name is the beginning of every name and would match anything within 1 km. Hence
        // distance alone decides when a name is missing and both positions are known.
        QTest::newRow("unnamed place and stop 400 m") << eastOfOrigin(place, {}, 0) << eastOfOrigin(stop, hbf, 400) << false;
        QTest::newRow("stop and unnamed place 400 m") << eastOfOrigin(stop, hbf, 0) << eastOfOrigin(place, {}, 400) << false;
        QTest::newRow("unnamed place and stop 10 m") << eastOfOrigin(place, {}, 0) << eastOfOrigin(stop, hbf, 10) << true;
        QTest::newRow("unnamed vehicles 500 m") << eastOfOrigin(Location::RentedVehicle, {}, 0)
                                                << eastOfOrigin(Location::RentedVehicle, {}, 500) << false;
        QTest::newRow("unnamed vehicles 2 m") << eastOfOrigin(Location::RentedVehicle, {}, 0)
                                              << eastOfOrigin(Location::RentedVehicle, {}, 2) << true;
        // One position is missing, so there is no distance either, and the empty name matches.
        QTest::newRow("unnamed without coordinate") << makeLocation(place, {}) << eastOfOrigin(stop, hbf, 0) << true;
        QTest::newRow("out-of-range coordinate counts as none")
            << makeLocation(place, {}, 95.0f, 0.0f) << eastOfOrigin(stop, hbf, 0) << true;
    }

    void isSame()
    {
        QFETCH(Location, lhs);
        QFETCH(Location, rhs);
        QFETCH(bool, same);

        QCOMPARE(Location::isSame(lhs, rhs), same);
        // Callers may pass the two in any order, so the answer must not depend on it.
        QCOMPARE(Location::isSame(rhs, lhs), same);
    }

    // Two names are the same if one begins with the other regardless of case, or if they consist
    // of the same words once abbreviations are unified, filler words are dropped and accented
    // letters are either stripped or transliterated.
    void isSameName_data()
    {
        QTest::addColumn<QString>("lhs");
        QTest::addColumn<QString>("rhs");
        QTest::addColumn<bool>("same");

        QTest::newRow("abbreviation") << QStringLiteral("Berlin Hbf") << QStringLiteral("Berlin Hauptbahnhof") << true;
        QTest::newRow("abbreviation, upper case") << QStringLiteral("BERLIN HBF") << QStringLiteral("Berlin Hauptbahnhof") << true;
        // The lone "S" is dropped and "Hbf" becomes "Hauptbahnhof", so both come down to the same
        // two words.
        QTest::newRow("one-letter fragment") << QStringLiteral("Hamburg Hbf (S)") << QStringLiteral("Hamburg Hauptbahnhof") << true;
        QTest::newRow("bracket suffix") << QStringLiteral("Köln Messe/Deutz [Gleis 11-12]") << QStringLiteral("Gleis 11 12 Köln Messe Deutz")
                                        << true;
        // "ü" has two readings, "u" and "ue". This row needs the second, the "diacritics" row
        // further down the first.
        QTest::newRow("transliteration") << QStringLiteral("Düsseldorf Dz") << QStringLiteral("Duesseldorf Dz") << true;
        QTest::newRow("transliteration, upper case") << QStringLiteral("ÖSTERREICH Ost") << QStringLiteral("Oesterreich Ost") << true;
        QTest::newRow("sharp s") << QStringLiteral("Groß Gerau") << QStringLiteral("Gross Gerau") << true;
        QTest::newRow("diacritics") << QStringLiteral("Zürich Hbf") << QStringLiteral("Zurich Hauptbahnhof") << true;
        QTest::newRow("accents") << QStringLiteral("Genève Cornavin") << QStringLiteral("Geneve Cornavin") << true;
        QTest::newRow("prefix") << QStringLiteral("berlin") << QStringLiteral("Berlin Zoo") << true;
        QTest::newRow("prefix reversed") << QStringLiteral("Berlin Zoo") << QStringLiteral("berlin") << true;
        // The empty string is the beginning of any other, so callers have to deal with missing
        // names themselves.
        QTest::newRow("empty") << QString() << QStringLiteral("Berlin Zoo") << true;
        // "Gare" and "de" carry no name of their own, which leaves "Lyon" on both sides.
        QTest::newRow("dropped fragments") << QStringLiteral("Gare de Lyon") << QStringLiteral("Lyon") << true;
        QTest::newRow("word order") << QStringLiteral("Zoo, Berlin") << QStringLiteral("Berlin Zoo") << true;
        QTest::newRow("centraal") << QStringLiteral("Amsterdam Centraal") << QStringLiteral("Amsterdam CS") << true;
        QTest::newRow("flughafen") << QStringLiteral("Flughafen München") << QStringLiteral("München Airport") << true;
        QTest::newRow("saint") << QStringLiteral("St. Gallen") << QStringLiteral("Saint-Gallen") << true;
        // Only a whole word is replaced. "Hauptstr" is one word and is not taken apart into
        // "Haupt" and "Strasse".
        QTest::newRow("strasse") << QStringLiteral("Hauptstr.") << QStringLiteral("Strasse Haupt") << false;
        QTest::newRow("str fragment") << QStringLiteral("Berliner Str") << QStringLiteral("Berliner Strasse") << true;
        QTest::newRow("bahnhof dropped") << QStringLiteral("Bahnhof Pasing") << QStringLiteral("Pasing Bhf") << true;

        QTest::newRow("different cities") << QStringLiteral("Berlin Hbf") << QStringLiteral("Hamburg Hbf") << false;
        // A common beginning isn't enough: one name must be contained in full at the start of the
        // other, and here "Main" stands against "Oder".
        QTest::newRow("different suffix") << QStringLiteral("Frankfurt (Main) Hbf") << QStringLiteral("Frankfurt (Oder) Hbf") << false;
        // "Möhringen" would match either of these, but they don't match each other. Sameness of
        // names therefore can't be passed on from one pair to the next.
        QTest::newRow("stripping is not transliteration") << QStringLiteral("Mohringen") << QStringLiteral("Moehringen") << false;
        QTest::newRow("extra fragment") << QStringLiteral("Zoo Berlin") << QStringLiteral("Berlin Zoologischer Garten") << false;
    }

    void isSameName()
    {
        QFETCH(QString, lhs);
        QFETCH(QString, rhs);
        QFETCH(bool, same);

        QCOMPARE(Location::isSameName(lhs, rhs), same);
        QCOMPARE(Location::isSameName(rhs, lhs), same);
    }

    // The keys say exactly what isSameName() decides, so an index by them misses no pair.
    void nameKeysLikeIsSameName()
    {
        using namespace Qt::StringLiterals;
        // cases, diacritics, transliterated letters, replaced and dropped words, separators,
        // one-letter parts and letters beyond the basic plane (whose case folds too)
        static const QString parts[] = {u"Hbf"_s,     u"hauptbahnhof"_s, u"Bahnhof"_s, u"St"_s,        u"saint"_s,      u"de"_s,
                                        u"M\u00fcnchen"_s, u"Muenchen"_s, u"MUNCHEN"_s, u"Stra\u00dfe"_s, u"strasse"_s,  u"Str"_s,
                                        u"\u00c9cole"_s, u"ecole"_s,     u"a"_s,       u"O"_s,         u"\U00010400x"_s, u"\U00010428X"_s,
                                        u"K\u00f8ge"_s,  u"Koege"_s,     u"Gare"_s,    u"cs"_s,        u"Centraal"_s};
        static const QString separators[] = {u" "_s, u"-"_s, u", "_s, u"("_s, u")"_s, u"/"_s, u"."_s};
        // A fixed seed, so a failing pair turns up again in the next run.
        QRandomGenerator random(11);
        const auto randomName = [&random]() {
            QString name;
            // The upper bound is excluded, so a name has one to three parts.
            const int count = random.bounded(1, 4);
            for (int i = 0; i < count; ++i) {
                if (i > 0) {
                    name += separators[random.bounded(int(std::size(separators)))];
                }
                name += parts[random.bounded(int(std::size(parts)))];
            }
            return name;
        };
        int same = 0;
        for (int round = 0; round < 20000; ++round) {
            const auto lhs = randomName();
            QString rhs;
            switch (random.bounded(4)) {
            case 0: // a prefix of it, cut anywhere (also within a surrogate pair), with other cases
                // The length runs from 0 up to the full name, so the empty string and the whole
                // name are tried as well.
                rhs = lhs.left(random.bounded(lhs.size() + 1));
                rhs = random.bounded(2) ? rhs.toUpper() : rhs.toLower();
                break;
            case 1: // the same parts in another order
                // Moves what follows the last space to the front: "Hbf St-de" becomes "St-de Hbf".
                // A name without a space just gets one at its end.
                rhs = lhs.section(u' ', -1) + u' ' + lhs.section(u' ', 0, -2);
                break;
            case 2:
                // The left name is the beginning of this one, so the prefix rule is tried with the
                // longer name on the right.
                rhs = lhs + separators[random.bounded(int(std::size(separators)))] + randomName();
                break;
            default:
                rhs = randomName();
                break;
            }
            const auto l = locationNameKeys(lhs);
            const auto r = locationNameKeys(rhs);
            // The rule an index has to follow: one prefix form begins with the other, in either
            // direction, or the words agree in the stripped or in the transliterated form. The two
            // word forms are compared only with their own kind; mixing them would let "Mohringen"
            // match "Moehringen".
            const bool byKeys = l.prefixForm.startsWith(r.prefixForm) || r.prefixForm.startsWith(l.prefixForm) || l.fragments == r.fragments
                || l.transliteratedFragments == r.transliteratedFragments;
            QVERIFY2(Location::isSameName(lhs, rhs) == byKeys, qPrintable(lhs + u" | "_s + rhs));
            same += byKeys ? 1 : 0;
        }
        // both answers must be common
        QVERIFY(same > 4000);
        // Of 20,000 pairs between a fifth and four fifths must match. With nearly all answers
        // alike, a comparison that ignored its input could pass.
        QVERIFY(same < 16000);
    }

    void mergeCoordinates_data()
    {
        QTest::addColumn<float>("lat1");
        QTest::addColumn<float>("lon1");
        QTest::addColumn<float>("lat2");
        QTest::addColumn<float>("lon2");
        QTest::addColumn<float>("lat");
        QTest::addColumn<float>("lon");

        QTest::newRow("mean") << 52.0f << 13.0f << 52.2f << 13.4f << 52.1f << 13.2f;
        // Latitude and longitude are merged separately: the latitude is the only one known and the
        // longitude is the mean of 13.0 and 13.4.
        QTest::newRow("other has only a longitude") << 52.0f << 13.0f << noValue << 13.4f << 52.0f << 13.2f;
        QTest::newRow("first has none") << noValue << noValue << 52.2f << 13.4f << 52.2f << 13.4f;
        QTest::newRow("neither") << noValue << noValue << noValue << noValue << noValue << noValue;
        // Such values must not enter the mean, which would otherwise give a latitude of 226.
        QTest::newRow("out of range counts as missing") << 52.0f << 13.0f << 400.0f << -999.0f << 52.0f << 13.0f;
    }

    void mergeCoordinates()
    {
        QFETCH(float, lat1);
        QFETCH(float, lon1);
        QFETCH(float, lat2);
        QFETCH(float, lon2);
        QFETCH(float, lat);
        QFETCH(float, lon);

        const auto merged = Location::merge(makeLocation(Location::Place, {}, lat1, lon1), makeLocation(Location::Place, {}, lat2, lon2));
        // NaN has to count as equal to NaN here, since a missing value is an expected result.
        // Floats near 52 are about 0.000004 apart, so 0.00001 allows for little more than
        // rounding.
        const auto fuzzyEqual = [](float a, float b) {
            return (std::isnan(a) && std::isnan(b)) || std::abs(a - b) < 1e-5f;
        };
        QVERIFY2(fuzzyEqual(merged.latitude(), lat), qPrintable(QString::number(merged.latitude())));
        QVERIFY2(fuzzyEqual(merged.longitude(), lon), qPrintable(QString::number(merged.longitude())));
    }

    void merge()
    {
        auto a = makeLocation(Location::Place, QStringLiteral("Hbf"));
        a.setIdentifier(QStringLiteral("ifopt"), QStringLiteral("de:08111:6115:1:2"));
        a.setIdentifier(QStringLiteral("db"), QStringLiteral("1"));
        // Present but empty, to show that a merge fills it from the other location instead of
        // treating it as taken.
        a.setIdentifier(QStringLiteral("empty"), QString());
        a.setLocality(QStringLiteral("Abc"));
        auto b = makeLocation(Location::Stop, QStringLiteral("Hauptbahnhof"));
        b.setIdentifier(QStringLiteral("ifopt"), QStringLiteral("de:08111:6115:1:3"));
        b.setIdentifier(QStringLiteral("db"), QStringLiteral("2"));
        b.setIdentifier(QStringLiteral("uic"), QStringLiteral("8000261"));
        b.setIdentifier(QStringLiteral("empty"), QStringLiteral("x"));
        b.setLocality(QStringLiteral("Abd"));
        b.setPostalCode(QStringLiteral("80335"));
        b.setTimeZone(QTimeZone("Europe/Berlin"));

        const auto m = Location::merge(a, b);
        // Being a stop says more than being a place, so it wins even when it comes second.
        QCOMPARE(m.type(), Location::Stop);
        QCOMPARE(m.name(), QStringLiteral("Hauptbahnhof"));
        // The two differ in the last part only, so what is kept is the part they share, which is
        // true of both.
        QCOMPARE(m.identifier(QStringLiteral("ifopt")), QStringLiteral("de:08111:6115:1"));
        // Where both have a value of their own and there is no shared part to fall back on, the
        // first one stays.
        QCOMPARE(m.identifier(QStringLiteral("db")), QStringLiteral("1"));
        QCOMPARE(m.identifier(QStringLiteral("uic")), QStringLiteral("8000261"));
        QCOMPARE(m.identifier(QStringLiteral("empty")), QStringLiteral("x"));
        QCOMPARE(m.locality(), QStringLiteral("Abc"));
        QCOMPARE(m.postalCode(), QStringLiteral("80335"));
        QCOMPARE(m.timeZone().id(), QByteArray("Europe/Berlin"));
        // the inputs stay as they were
        QCOMPARE(a.name(), QStringLiteral("Hbf"));
        QCOMPARE(a.identifiers().size(), 3);

        // the first stored zone wins; a looked-up one is not merged
        auto c = makeLocation(Location::Stop, {}, 40.75f, -73.99f);
        c.setTimeZone(QTimeZone("America/New_York"));
        QCOMPARE(Location::merge(c, b).timeZone().id(), QByteArray("America/New_York"));
        const auto d = makeLocation(Location::Stop, {}, 40.75f, -73.99f);
        // The second location could look its zone up from its coordinate, but storing that would
        // freeze it and it would no longer follow a changed position.
        QVERIFY(!Location::toJson(Location::merge(Location(), d)).contains(QLatin1String("timezone")));
    }

    void mergePayloads()
    {
        auto s1 = makeLocation(Location::RentedVehicleStation, QStringLiteral("Rathaus"));
        auto s2 = s1;
        // An empty network name and a capacity of -1 mean "not known", so each is filled from the
        // second station.
        s1.setRentalVehicleStation(station(QString(), -1));
        s2.setRentalVehicleStation(station(QStringLiteral("Stadtrad"), 20));
        const auto st = Location::merge(s1, s2).rentalVehicleStation();
        QCOMPARE(st.capacity(), 20);
        QCOMPARE(st.network().name(), QStringLiteral("Stadtrad"));

        auto e1 = makeLocation(Location::Equipment, QStringLiteral("Aufzug"));
        auto e2 = e1;
        // The first only knows that there is equipment. The kind comes from the second, and its
        // disruption with it.
        e1.setData(equipment(Movari::Equipment::Unknown));
        e2.setData(equipment(Movari::Equipment::Elevator, Disruption::NoService));
        const auto eq = Location::merge(e1, e2).equipment();
        QCOMPARE(eq.type(), Movari::Equipment::Elevator);
        QCOMPARE(eq.disruptionEffect(), Disruption::NoService);

        // Without any payload on the first side, the vehicle of the second is taken over.
        auto v1 = makeLocation(Location::RentedVehicle, {});
        auto v2 = v1;
        RentalVehicle vehicle;
        vehicle.setType(RentalVehicle::Bicycle);
        v2.setData(vehicle);
        QCOMPARE(Location::merge(v1, v2).rentalVehicle().type(), RentalVehicle::Bicycle);

        // other types keep the first payload
        auto p1 = makeLocation(Location::Stop, {});
        // The type is Stop although a station is attached, and the way of merging follows the
        // type. Thus the payloads are not combined field by field.
        p1.setRentalVehicleStation(station(QStringLiteral("A")));
        auto p2 = p1;
        p2.setRentalVehicleStation(station(QStringLiteral("B")));
        QCOMPARE(Location::merge(p1, p2).rentalVehicleStation().network().name(), QStringLiteral("A"));
    }

    void timeZone()
    {
        auto loc = makeLocation(Location::Stop, QStringLiteral("Berlin Hbf"), 52.525f, 13.369f);
        QCOMPARE(loc.timeZone().id(), QByteArray("Europe/Berlin"));
        // looked up, not stored
        QVERIFY(!Location::toJson(loc).contains(QLatin1String("timezone")));

        auto copy = loc;
        // The copy must look its zone up anew after moving, and the location it was copied from
        // must keep its own.
        copy.setCoordinate(40.75f, -73.99f);
        QCOMPARE(copy.timeZone().id(), QByteArray("America/New_York"));
        QCOMPARE(loc.timeZone().id(), QByteArray("Europe/Berlin"));

        // a stored zone wins over the coordinate
        copy.setTimeZone(QTimeZone("Asia/Tokyo"));
        QCOMPARE(copy.timeZone().id(), QByteArray("Asia/Tokyo"));
        QCOMPARE(Location::toJson(copy).value(QLatin1String("timezone")).toString(), QStringLiteral("Asia/Tokyo"));

        // With neither a stored zone nor a coordinate there is nothing to look up.
        QVERIFY(!makeLocation(Location::Stop, QStringLiteral("x")).timeZone().isValid());
        // open ocean: the lookup knows no zone
        QVERIFY(!makeLocation(Location::Place, {}, -48.9f, -123.4f).timeZone().isValid());
    }

    void jsonRoundTrip()
    {
        // The file holds five locations, one for each kind of content: place, stop, rental
        // station, rental vehicle and equipment. It must be in just the form that is written,
        // without keys for default values, as the output is compared with it in full.
        const auto array = Test::readJsonArray(QStringLiteral("location/locations-with-payloads.json"));
        QCOMPARE(array.size(), 5);
        const auto locs = Location::fromJson(array);
        QCOMPARE(locs.size(), 5);

        QCOMPARE(locs[0].type(), Location::Place);
        QCOMPARE(locs[0].locality(), QStringLiteral("Berlin"));
        QCOMPARE(locs[1].type(), Location::Stop);
        QCOMPARE(locs[1].timeZone().id(), QByteArray("Europe/Berlin"));
        QCOMPARE(locs[1].identifier(QStringLiteral("uic")), QStringLiteral("8000261"));
        QCOMPARE(locs[1].identifiers().size(), 3);
        const auto st = locs[2].rentalVehicleStation();
        QCOMPARE(st.network().name(), QStringLiteral("Stadtrad"));
        QCOMPARE(st.availableVehicles(RentalVehicle::Pedelec), 3);
        QCOMPARE(st.availableVehicleTypes(), RentalVehicle::Bicycle | RentalVehicle::Pedelec);
        QCOMPARE(locs[3].rentalVehicle().type(), RentalVehicle::ElectricKickScooter);
        QCOMPARE(locs[3].rentalVehicle().remainingRange(), 12000);
        QCOMPARE(locs[4].equipment().disruptionEffect(), Disruption::NoService);
        QCOMPARE(locs[4].equipment().notes(), QStringList{QStringLiteral("Wartungsarbeiten")});

        const auto written = Location::toJson(locs);
        // Prints the whole output first, because the comparison alone would hardly tell where two
        // nested arrays differ.
        if (written != array) {
            qDebug().noquote() << QJsonDocument(written).toJson();
        }
        QCOMPARE(written, array);
    }

    void jsonForms()
    {
        // Place without "type", and a missing type reads as Place
        const auto place = Location::toJson(makeLocation(Location::Place, QStringLiteral("x")));
        QVERIFY(!place.contains(QLatin1String("type")));
        // NaN has no form in JSON, so a missing coordinate is left out.
        QVERIFY(!place.contains(QLatin1String("latitude")));
        QCOMPARE(Location::fromJson(place).type(), Location::Place);

        // the payload goes under its own key only, never under "data"
        auto vehicle = makeLocation(Location::RentedVehicle, {}, 1.0f, 2.0f);
        vehicle.setData(RentalVehicle());
        const auto obj = Location::toJson(vehicle);
        QVERIFY(!obj.contains(QLatin1String("data")));
        // Even a default vehicle is written, with its type only. That keeps "a vehicle of unknown
        // type" apart from "no vehicle data".
        QCOMPARE(obj.value(QLatin1String("rentalVehicle")).toObject(), QJsonObject({{QLatin1String("type"), QLatin1String("Unknown")}}));

        // a typed location without its payload key gets a default payload
        const auto eq = Location::fromJson(QJsonObject({{QLatin1String("type"), QLatin1String("Equipment")}}));
        // Readers can rely on the payload having the class that belongs to the type, even if the
        // input had none.
        QCOMPARE(eq.data().metaType(), QMetaType::fromType<Movari::Equipment>());

        // identifiers that are not strings read as empty ones; an unknown zone stores nothing
        const auto doc = QJsonDocument::fromJson(
            "{\"type\":\"Stop\",\"timezone\":\"Not/AZone\",\"identifier\":{\"uic\":8000261,\"db\":\"8000261\"},\"data\":42}");
        const auto loc = Location::fromJson(doc.object());
        // The number under "uic" is not turned into text, but its key is kept, so both identifiers
        // are counted.
        QCOMPARE(loc.identifiers().size(), 2);
        QCOMPARE(loc.identifier(QStringLiteral("uic")), QString());
        QVERIFY(!loc.timeZone().isValid());
        QVERIFY(loc.data().isNull());
    }

    void cacheKey_data()
    {
        QTest::addColumn<Location>("loc");
        QTest::addColumn<QString>("key");

        QTest::newRow("Berlin") << makeLocation(Location::Place, {}, 52.52f, 13.369f) << QStringLiteral("52520000x13369000");
        // The key holds millionths of a degree, computed in single precision. 48.1f is really
        // about 48.0999985, which in double precision would give 48099998; as a float the product
        // rounds to 48100000. Changing the precision would change the keys, and entries cached
        // before would no longer be found.
        QTest::newRow("single precision") << makeLocation(Location::Place, {}, 48.1f, 11.5f) << QStringLiteral("48100000x11500000");
        // Floats of this size are 16 apart, which is why the longitude ends in 312 and not in 300.
        QTest::newRow("negative") << makeLocation(Location::Place, {}, -33.8688f, 151.2093f) << QStringLiteral("-33868800x151209312");
        // Both limits times a million still fit into a 32-bit integer.
        QTest::newRow("extremes") << makeLocation(Location::Place, {}, -90.0f, 180.0f) << QStringLiteral("-90000000x180000000");
    }

    void cacheKey()
    {
        QFETCH(Location, loc);
        QFETCH(QString, key);
        QCOMPARE(locationCacheKey(loc), key);
    }

    void cacheKeyCollisions()
    {
        // The form of a key without a coordinate: 40 hex digits in lower case, which can go into a
        // file name as they are.
        const auto hex40 = [](const QString &s) {
            return s.size() == 40 && std::all_of(s.begin(), s.end(), [](QChar c) {
                       return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
                   });
        };
        // Case and punctuation don't enter the key, so "Main St." and "main st" share one cached
        // answer.
        const auto mainSt = locationCacheKey(makeLocation(Location::Place, QStringLiteral("Main St.")));
        QVERIFY(hex40(mainSt));
        QCOMPARE(locationCacheKey(makeLocation(Location::Place, QStringLiteral("main st"))), mainSt);
        QVERIFY(locationCacheKey(makeLocation(Location::Place, QStringLiteral("Main Rd"))) != mainSt);
        auto withLocality = makeLocation(Location::Place, QStringLiteral("Main St."));
        // The same street name exists in many towns, so the locality has to be part of the key.
        withLocality.setLocality(QStringLiteral("Springfield"));
        QVERIFY(locationCacheKey(withLocality) != mainSt);

        // name searches with the same position hint are different searches
        const auto near1 = locationCacheKey(makeLocation(Location::Place, QStringLiteral("Hauptbahnhof"), 52.52f, 13.369f));
        const auto near2 = locationCacheKey(makeLocation(Location::Place, QStringLiteral("Alexanderplatz"), 52.52f, 13.369f));
        QVERIFY(near1 != near2);
        // The coordinate stays readable at the front, followed by "_" and a part made from the
        // name. The coordinate alone would give both searches the same key and so the same cached
        // answer.
        QVERIFY(near1.startsWith(QLatin1String("52520000x13369000_")));
        QCOMPARE(locationCacheKey(makeLocation(Location::Place, QStringLiteral("hauptbahnhof!"), 52.52f, 13.369f)), near1);

        // stops known only by an identifier
        const auto byId1 = locationCacheKey(withId(Location(), QStringLiteral("db"), QStringLiteral("8000261")));
        // Without a name or a coordinate the identifier is all that tells these stops apart. If it
        // were left out, they would all share the key of the empty location.
        const auto byId2 = locationCacheKey(withId(Location(), QStringLiteral("db"), QStringLiteral("8000105")));
        QVERIFY(hex40(byId1));
        QVERIFY(byId1 != byId2);
        QVERIFY(byId1 != locationCacheKey(Location()));
        // An empty identifier tells nothing, so it leaves the key as it is.
        QCOMPARE(locationCacheKey(withId(Location(), QStringLiteral("db"), QString())), locationCacheKey(Location()));
    }
};

QTEST_GUILESS_MAIN(LocationTest)

#include "locationtest.moc"
