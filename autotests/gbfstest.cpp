/*
 * Covers the helpers that interpret GBFS feeds: names of feeds, identifiers and coordinates of
 * loose types, the "data" wrapper, system ids, and the mapping of vehicle types. The plain helpers
 * are called directly with one value per data row. The vehicle type tests take the longer way:
 * they write a feed into the cache under a system id, build a table for a service with the same
 * id, and look types up in it. As these feeds lie on disk, init() removes them before each test so
 * that no table sees a feed from an earlier one.
 */
#include "gbfs_p.h"
#include "gbfsfeedcache_p.h"
#include "gbfsservice_p.h"
#include "gbfsvehicletypeinfo_p.h"
#include "gbfsvehicletypetable_p.h"
#include "testdata.h"

#include <QDir>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

using namespace Movari;

class GbfsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Redirects the cache location before init() deletes below it and before a test writes
        // feeds there.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.halvo.movari/gbfs")).removeRecursively();
    }

    void testFeedNames()
    {
        // Relies on UnknownFeed coming after the real feeds in the enum; a feed added behind it
        // would escape this round trip.
        for (int i = 0; i < GBFS::UnknownFeed; ++i) {
            const auto type = static_cast<GBFS::FileType>(i);
            QCOMPARE(GBFS::fileTypeForName(QString::fromLatin1(GBFS::feedName(type))), type);
        }
        // Fixed spellings, because the loop above would also pass if both directions shared the
        // same mistake.
        QCOMPARE(GBFS::feedName(GBFS::StationStatusFeed), "station_status");
        QCOMPARE(GBFS::feedName(GBFS::VehicleTypesFeed), "vehicle_types");
        QCOMPARE(GBFS::feedName(GBFS::SystemRegionsFeed), "system_regions");
    }

    // Matching is sensitive to case, in the name and in the suffix, but lenient otherwise: a few
    // misspelt names are accepted, and so is a name cut short before ".json".
    void testFileTypeForName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<GBFS::FileType>("type");
        QTest::newRow("plain") << QStringLiteral("free_bike_status") << GBFS::FreeBikeStatusFeed;
        QTest::newRow("suffix") << QStringLiteral("free_bike_status.json") << GBFS::FreeBikeStatusFeed;
        QTest::newRow("alias vehicles_types") << QStringLiteral("vehicles_types") << GBFS::VehicleTypesFeed;
        QTest::newRow("alias with blank") << QStringLiteral("system regions") << GBFS::SystemRegionsFeed;
        QTest::newRow("capital") << QStringLiteral("Free_bike_status") << GBFS::UnknownFeed;
        QTest::newRow("capital suffix") << QStringLiteral("free_bike_status.JSON") << GBFS::UnknownFeed;
        QTest::newRow("empty") << QString() << GBFS::UnknownFeed;
        // "station" begins both "station_information" and "station_status"; the former wins.
        QTest::newRow("first prefix") << QStringLiteral("station.json") << GBFS::StationInformationFeed;
        // A bare suffix gives the discovery feed, unlike the empty string above, which is unknown.
        QTest::newRow("suffix only") << QStringLiteral(".json") << GBFS::DiscoveryFeed;
        QTest::newRow("unknown") << QStringLiteral("vehicle_status") << GBFS::UnknownFeed;
        // The leniency works in one direction only: a name may be shorter than the known one, but
        // extra text behind a known name makes it unknown.
        QTest::newRow("longer than a name") << QStringLiteral("gbfs_versions_2.json") << GBFS::UnknownFeed;
    }
    void testFileTypeForName()
    {
        QFETCH(QString, name);
        QFETCH(GBFS::FileType, type);
        QCOMPARE(GBFS::fileTypeForName(name), type);
    }

    // Ids may be strings or numbers in a feed, and both end up as strings. Whole numbers are
    // written without exponent or decimals. Other numbers, such as 4.5, become "0", and values
    // that are neither a string nor a number give an empty id.
    void testReadIdentifier_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("id");
        QTest::newRow("number") << QJsonValue(42) << QStringLiteral("42");
        QTest::newRow("negative") << QJsonValue(-7) << QStringLiteral("-7");
        QTest::newRow("fraction") << QJsonValue(4.5) << QStringLiteral("0");
        // distinct numeric ids beyond 32 bits stay distinct
        QTest::newRow("beyond 32 bits") << QJsonValue(4294967297.0) << QStringLiteral("4294967297");
        // Up to 2^53 each whole number has a double of its own, so this is the last value that is
        // surely exact. The larger 1e17 in the next row is given up as "0".
        QTest::newRow("2^53") << QJsonValue(9007199254740992.0) << QStringLiteral("9007199254740992");
        QTest::newRow("beyond 2^53") << QJsonValue(1e17) << QStringLiteral("0");
        QTest::newRow("string") << QJsonValue(QStringLiteral("st-1")) << QStringLiteral("st-1");
        QTest::newRow("bool") << QJsonValue(true) << QString();
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QString();
    }
    void testReadIdentifier()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, id);
        QCOMPARE(GBFS::readIdentifier(value), id);
    }

    // Feeds have coordinates as numbers or as text. Text counts only if all of it is a number with
    // a decimal point, blanks around it aside; everything else is NaN, which can't be mistaken for
    // a position as 0 could.
    void testReadCoordinate_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<double>("degrees");
        QTest::newRow("number") << QJsonValue(52.52) << 52.52;
        QTest::newRow("string") << QJsonValue(QStringLiteral("52.52")) << 52.52;
        QTest::newRow("blanks") << QJsonValue(QStringLiteral("  52.52 ")) << 52.52;
        QTest::newRow("negative") << QJsonValue(QStringLiteral("-0.1")) << -0.1;
        // Must not be read up to the comma: 52 instead of 52.52 would be a plausible but wrong
        // latitude.
        QTest::newRow("decimal comma") << QJsonValue(QStringLiteral("52,52")) << double(NAN);
        // not a group separator either
        QTest::newRow("decimal comma, three digits") << QJsonValue(QStringLiteral("48,137")) << double(NAN);
        // Even well-formed grouping is refused. Were the comma accepted as a group separator, the
        // "48,137" above would turn into 48137.
        QTest::newRow("group separators") << QJsonValue(QStringLiteral("1,048,137")) << double(NAN);
        QTest::newRow("trailing text") << QJsonValue(QStringLiteral("52.52N")) << double(NAN);
        QTest::newRow("empty") << QJsonValue(QString()) << double(NAN);
        QTest::newRow("bool") << QJsonValue(true) << double(NAN);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << double(NAN);
    }
    void testReadCoordinate()
    {
        QFETCH(QJsonValue, value);
        QFETCH(double, degrees);
        const auto result = GBFS::readCoordinate(value);
        // NaN doesn't equal itself, so these rows need a check of their own.
        if (std::isnan(degrees)) {
            QVERIFY(std::isnan(result));
        } else {
            QCOMPARE(result, degrees);
        }
    }

    // One object mixes both notations, text for the latitude and a number for the longitude. A
    // missing key gives NaN, not 0.
    void testLatLon()
    {
        const QJsonObject obj{{QLatin1String("lat"), QStringLiteral("48.1")}, {QLatin1String("lon"), 11.5}};
        QCOMPARE(GBFS::latitude(obj), 48.1);
        QCOMPARE(GBFS::longitude(obj), 11.5);
        QVERIFY(std::isnan(GBFS::latitude({})));
    }

    // Most feeds keep their content below "data", but some put it at the top level, so the lookup
    // falls back to the root object.
    void testDataObject()
    {
        const auto feed = QJsonDocument::fromJson("{\"ttl\":60,\"data\":{\"stations\":[1,2]}}");
        QCOMPARE(GBFS::dataObject(feed).keys(), QStringList{QStringLiteral("stations")});
        QCOMPARE(GBFS::dataValue(feed, QLatin1String("stations")).toArray().size(), 2);

        // "data" that is no object: the root itself
        const auto arrayData = QJsonDocument::fromJson("{\"ttl\":60,\"data\":[1]}");
        // The fallback returns the root with everything in it, "ttl" and the unusable "data"
        // included.
        QCOMPARE(GBFS::dataObject(arrayData), arrayData.object());
        const auto noData = QJsonDocument::fromJson("{\"stations\":[]}");
        QVERIFY(GBFS::dataValue(noData, QLatin1String("stations")).isArray());

        // A root that is an array, or no document at all, must give an empty object and an
        // undefined value, so that callers need no checks before they look up a key.
        QVERIFY(GBFS::dataObject(QJsonDocument::fromJson("[1,2]")).isEmpty());
        QVERIFY(GBFS::dataValue(QJsonDocument(), QLatin1String("stations")).isUndefined());
    }

    // System ids become part of a path in the cache. Blanks and single dots inside are fine,
    // whereas separators, control characters, "." and any ".." are not.
    void testUsableSystemId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << QStringLiteral("nextbike_de") << true;
        QTest::newRow("blanks") << QStringLiteral("Bike Share") << true;
        QTest::newRow("dot inside") << QStringLiteral("bike.city") << true;
        // Has the "-", "_" and "=" that generated ids can contain; refusing them would leave such
        // services without a cache.
        QTest::newRow("generated") << QStringLiteral("kd8Y2-Vv5mE0XmIt_c8HtfJcD4A=") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("dot dot inside") << QStringLiteral("a..b") << false;
        QTest::newRow("slash") << QStringLiteral("a/b") << false;
        QTest::newRow("parent path") << QStringLiteral("../x") << false;
        // The length of 3 keeps the NUL and the "b" behind it in the string.
        QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << false;
        QTest::newRow("newline") << QStringLiteral("a\nb") << false;
    }
    void testUsableSystemId()
    {
        QFETCH(QString, id);
        QFETCH(bool, usable);
        QCOMPARE(GBFS::isUsableSystemId(id), usable);
        // The cache has to apply the same rule: an id that isn't usable must give an invalid
        // cache.
        QCOMPARE(GBFSFeedCache(id).isValid(), usable);
    }

    // Each row gives a type id from the fixture, the name its entry has, and the vehicle type
    // expected from its form factor and propulsion. The name proves that the right entry was
    // found, which matters for rows whose type is Unknown: "cargo" is found but has no matching
    // vehicle type, while "tram" isn't found and so has no name either.
    void testVehicleTypeMapping_data()
    {
        QTest::addColumn<QString>("typeId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<RentalVehicle::VehicleType>("type");
        QTest::newRow("capitals") << QStringLiteral("city") << QStringLiteral("City bike") << RentalVehicle::Bicycle;
        QTest::newRow("mixed case") << QStringLiteral("pedelec") << QStringLiteral("E-Bike") << RentalVehicle::Pedelec;
        QTest::newRow("standing") << QStringLiteral("standing") << QStringLiteral("E-Scooter") << RentalVehicle::ElectricKickScooter;
        QTest::newRow("no propulsion") << QStringLiteral("seated") << QStringLiteral("Seated scooter") << RentalVehicle::ElectricKickScooter;
        QTest::newRow("moped") << QStringLiteral("moped") << QStringLiteral("E-Moped") << RentalVehicle::ElectricMoped;
        QTest::newRow("plug-in hybrid") << QStringLiteral("car-hybrid") << QStringLiteral("Hybrid car") << RentalVehicle::Car;
        QTest::newRow("diesel") << QStringLiteral("car-diesel") << QStringLiteral("Van") << RentalVehicle::Car;
        QTest::newRow("hybrid") << QStringLiteral("car-hybrid-plain") << QString() << RentalVehicle::Car;
        QTest::newRow("cargo") << QStringLiteral("cargo") << QStringLiteral("Cargo bike") << RentalVehicle::Unknown;
        QTest::newRow("electric bicycle") << QStringLiteral("ebike-motor") << QStringLiteral("Throttle bike") << RentalVehicle::Unknown;
        QTest::newRow("other") << QStringLiteral("other") << QStringLiteral("Tuk-tuk") << RentalVehicle::Unknown;
        // with entries of its own, a table has no fallbacks
        QTest::newRow("fallback id") << QStringLiteral("bike") << QString() << RentalVehicle::Unknown;
        QTest::newRow("unknown id") << QStringLiteral("tram") << QString() << RentalVehicle::Unknown;
        QTest::newRow("empty id") << QString() << QString() << RentalVehicle::Unknown;
    }
    void testVehicleTypeMapping()
    {
        QFETCH(QString, typeId);
        QFETCH(QString, name);
        QFETCH(RentalVehicle::VehicleType, type);

        GBFSService service;
        service.systemId = QStringLiteral("mixed");
        // Has to be written before the table is constructed, and under the same system id, since
        // the table gets its entries from the cache.
        GBFSFeedCache(service.systemId).write(GBFS::VehicleTypesFeed, QJsonDocument::fromJson(Test::readFile(QStringLiteral("gbfs/vehicle-types-mixed.json"))));
        const GBFSVehicleTypeTable table(service);
        // A miss isn't an error: lookup() then gives an info with an empty name that maps to
        // Unknown.
        const auto info = table.lookup(typeId);
        QCOMPARE(info.name, name);
        QCOMPARE(info.rentalVehicleType(), type);
    }

    void testVehicleTypeEnums()
    {
        // Feeds differ in how they spell these values, so case doesn't matter here, unlike for
        // feed names. A seated scooter is folded into the plain Scooter form factor.
        const auto info = GBFSVehicleTypeInfo::fromJson(QJsonObject{
            {QLatin1String("vehicle_type_id"), QStringLiteral("x")},
            {QLatin1String("form_factor"), QStringLiteral("Scooter_Seating")},
            {QLatin1String("propulsion_type"), QStringLiteral("COMBUSTION")},
        });
        QCOMPARE(info.formFactor, GBFSVehicleTypeInfo::Scooter);
        QCOMPARE(info.propulsion, GBFSVehicleTypeInfo::Combustion);

        // neither given: unknown without the mapping step's complaint
        const auto empty = GBFSVehicleTypeInfo::fromJson({});
        QCOMPARE(empty.formFactor, GBFSVehicleTypeInfo::UnknownFormFactor);
        QCOMPARE(empty.propulsion, GBFSVehicleTypeInfo::UnknownPropulsion);
        QVERIFY(empty.typeId.isEmpty());
        QCOMPARE(empty.rentalVehicleType(), RentalVehicle::Unknown);
    }

    // Without a vehicle_types feed the table knows a few common type ids by itself. They are
    // matched exactly, so "Bike" stays unknown although "bike" is a bicycle.
    void testFallbackTypes_data()
    {
        QTest::addColumn<QString>("typeId");
        QTest::addColumn<RentalVehicle::VehicleType>("type");
        QTest::newRow("bike") << QStringLiteral("bike") << RentalVehicle::Bicycle;
        QTest::newRow("ebike") << QStringLiteral("ebike") << RentalVehicle::Pedelec;
        QTest::newRow("scooter") << QStringLiteral("scooter") << RentalVehicle::ElectricKickScooter;
        QTest::newRow("moped") << QStringLiteral("moped") << RentalVehicle::ElectricMoped;
        QTest::newRow("electric_moped") << QStringLiteral("electric_moped") << RentalVehicle::ElectricMoped;
        QTest::newRow("capital") << QStringLiteral("Bike") << RentalVehicle::Unknown;
    }
    void testFallbackTypes()
    {
        QFETCH(QString, typeId);
        QFETCH(RentalVehicle::VehicleType, type);
        GBFSService service;
        service.systemId = QStringLiteral("no-types");
        // no vehicle_types feed in the cache
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("vehicle_types.json")));
        const GBFSVehicleTypeTable table(service);
        QCOMPARE(table.lookup(typeId).rentalVehicleType(), type);
    }

    void testTableOrder()
    {
        // the table is searched by binary search: unsorted input must still be found
        GBFSService service;
        service.systemId = QStringLiteral("two");
        // The fixture has two types, "1" and "2". Finding both shows that sorting reaches each
        // entry, as a binary search on unsorted data could miss one of them.
        GBFSFeedCache(service.systemId).write(GBFS::VehicleTypesFeed, QJsonDocument::fromJson(Test::readFile(QStringLiteral("gbfs/vehicle-types-two.json"))));
        const GBFSVehicleTypeTable table(service);
        QCOMPARE(table.lookup(QStringLiteral("2")).rentalVehicleType(), RentalVehicle::Pedelec);
        QCOMPARE(table.lookup(QStringLiteral("1")).name, QStringLiteral("Bike"));
        // "ebike" would be a pedelec among the fallbacks, but a table with entries of its own
        // doesn't use them.
        QCOMPARE(table.lookup(QStringLiteral("ebike")).rentalVehicleType(), RentalVehicle::Unknown);

        // entries without an id don't count: the table is empty and has its fallbacks
        GBFSFeedCache(service.systemId).write(GBFS::VehicleTypesFeed, QJsonDocument::fromJson(Test::readFile(QStringLiteral("gbfs/vehicle-types-without-ids.json"))));
        // A new table is needed after the feed was overwritten. The first one was built from the
        // old content.
        const GBFSVehicleTypeTable withoutIds(service);
        QCOMPARE(withoutIds.lookup(QStringLiteral("ebike")).rentalVehicleType(), RentalVehicle::Pedelec);
    }
};

QTEST_GUILESS_MAIN(GbfsTest)

#include "gbfstest.moc"
