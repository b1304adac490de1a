/*
 * Checks how rental stations, vehicles and networks behave as values: reading and writing JSON,
 * merging two records, comparing them, and passing through QVariant and the meta-object system.
 * The thread running through the cases is that -1 means unknown while 0 is a real count, and that
 * this difference has to survive each conversion. The cases build their own objects and share no
 * state, so their order does not matter. Expected JSON is written as text and compared as parsed
 * objects, which makes key order irrelevant.
 */
#include "rentalvehicle.h"
#include "rentalvehiclenetwork.h"
#include "rentalvehiclestation.h"

#include <QJsonDocument>
#include <QTest>

using namespace Movari;

namespace {
// Malformed text gives an empty object here, not an error, so a typo in an expected literal shows
// up as a comparison with {}.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Leaving out the types gives a network with no flags set. network() relies on that to compare a
// network that has types with one that has none.
RentalVehicleNetwork makeNetwork(const QString &name, RentalVehicle::VehicleTypes types = {})
{
    RentalVehicleNetwork n;
    n.setName(name);
    n.setVehicleTypes(types);
    return n;
}
}

class RentalVehicleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stationValidity()
    {
        RentalVehicleStation s;
        QVERIFY(!s.isValid());
        QCOMPARE(s.capacity(), -1);
        QCOMPARE(s.availableVehicles(), -1);

        // Each copy sets a single field, which shows that any one of the three is enough for
        // validity. The numbers used are 0, so a test for "greater than zero" in isValid() would
        // fail here.
        auto withCapacity = s;
        withCapacity.setCapacity(0);
        QVERIFY(withCapacity.isValid());
        auto withAvailability = s;
        withAvailability.setAvailableVehicles(0);
        QVERIFY(withAvailability.isValid());
        auto withNetwork = s;
        withNetwork.setNetwork(makeNetwork(QStringLiteral("Stadtrad")));
        QVERIFY(withNetwork.isValid());
        // The setters ran on copies; the original must still be without data.
        QVERIFY(!s.isValid());
    }

    void perTypeCounts()
    {
        RentalVehicleStation s;
        // Per-type counts and the total are separate: 5 cars leave capacity() at -1 and are not
        // summed into it.
        s.setCapacity(RentalVehicle::Car, 5);
        QCOMPARE(s.capacity(RentalVehicle::Car), 5);
        QCOMPARE(s.capacity(RentalVehicle::Pedelec), -1);
        QCOMPARE(s.capacity(), -1);
        QCOMPARE(s.supportedVehicleTypes(), RentalVehicle::Car);
        QCOMPARE(s.availableVehicleTypes(), RentalVehicle::VehicleTypes());
        QCOMPARE(RentalVehicleStation::toJson(s).value(QLatin1String("capacitiesByType")).toObject(), parse("{\"Car\": 5}"));

        // a value that is no single vehicle type changes nothing
        s.setCapacity(static_cast<RentalVehicle::VehicleType>(3), 7);
        // The five types together make 31, one bit each. So 3 has two bits set and -1 has all of
        // them, and neither is a single type.
        s.setAvailableVehicles(static_cast<RentalVehicle::VehicleType>(-1), 7);
        QCOMPARE(s.capacity(static_cast<RentalVehicle::VehicleType>(3)), -1);
        QCOMPARE(RentalVehicleStation::toJson(s).value(QLatin1String("capacitiesByType")).toObject(), parse("{\"Car\": 5}"));
        // The key is missing altogether, not present with an empty object, so the ignored write
        // left no trace.
        QVERIFY(!RentalVehicleStation::toJson(s).contains(QLatin1String("availabilitiesByType")));

        // zero available still counts as a type the station has
        auto copy = s;
        copy.setAvailableVehicles(RentalVehicle::Bicycle, 0);
        QCOMPARE(copy.availableVehicleTypes(), RentalVehicle::Bicycle);
        // Supported types are the union of both tables: Car comes from its capacity, Bicycle from
        // its availability of 0.
        QCOMPARE(copy.supportedVehicleTypes(), RentalVehicle::Bicycle | RentalVehicle::Car);
        // Unknown has the value 0 and adds no flag
        copy.setCapacity(RentalVehicle::Unknown, 2);
        QCOMPARE(copy.capacity(RentalVehicle::Unknown), 2);
        QCOMPARE(copy.supportedVehicleTypes(), RentalVehicle::Bicycle | RentalVehicle::Car);

        // the copy detached
        QCOMPARE(s.availableVehicles(RentalVehicle::Bicycle), -1);
        QCOMPARE(s.capacity(RentalVehicle::Unknown), -1);
    }

    void stationJson()
    {
        RentalVehicleStation s;
        const auto plain = RentalVehicleStation::toJson(s);
        // The two totals are written even when unknown, as -1, whereas an empty network and empty
        // per-type tables are left out.
        QCOMPARE(plain, parse("{\"availableVehicles\": -1, \"capacity\": -1}"));

        // Mixes good entries with an unknown type name, a value that is no number and an explicit
        // -1, to pin down what each turns into.
        const auto obj = parse(
            "{\"capacity\": 10, \"network\": {\"name\": \"Stadtrad\", \"vehicleTypes\": \"Bicycle|Pedelec\"},"
            " \"capacitiesByType\": {\"Pedelec\": 3, \"Hoverboard\": 9, \"Bicycle\": \"x\"},"
            " \"availabilitiesByType\": {\"Car\": -1}}");
        const auto read = RentalVehicleStation::fromJson(obj);
        QCOMPARE(read.capacity(), 10);
        QCOMPARE(read.availableVehicles(), -1);
        QCOMPARE(read.network().name(), QStringLiteral("Stadtrad"));
        QCOMPARE(read.network().vehicleTypes(), RentalVehicle::Bicycle | RentalVehicle::Pedelec);
        // "Hoverboard" matches no type. Its 9 must be dropped and not end up under Unknown, the
        // value an unmatched name could easily fall back to.
        QCOMPARE(read.capacity(RentalVehicle::Unknown), -1);
        QCOMPARE(read.capacity(RentalVehicle::Bicycle), 0); // not a number
        QCOMPARE(read.capacity(RentalVehicle::Pedelec), 3);
        QCOMPARE(read.capacity(RentalVehicle::ElectricKickScooter), -1);
        // An explicit -1 reads as unknown, so unlike a count of 0 it does not make Car an
        // available type.
        QCOMPARE(read.availableVehicles(RentalVehicle::Car), -1);
        QCOMPARE(read.availableVehicleTypes(), RentalVehicle::VehicleTypes());

        const auto written = RentalVehicleStation::toJson(read);
        // Writing gives the cleaned form: Hoverboard is gone, "x" has become 0, and the -1 for Car
        // leaves no availabilitiesByType object.
        QCOMPARE(written,
                 parse("{\"availableVehicles\": -1, \"capacity\": 10,"
                       " \"network\": {\"name\": \"Stadtrad\", \"vehicleTypes\": \"Bicycle|Pedelec\"},"
                       " \"capacitiesByType\": {\"Bicycle\": 0, \"Pedelec\": 3}}"));
        // Once cleaned, the data no longer changes when it is read and written again.
        QCOMPARE(RentalVehicleStation::toJson(RentalVehicleStation::fromJson(written)), written);
    }

    void stationMerge()
    {
        RentalVehicleStation a;
        a.setCapacity(RentalVehicle::Bicycle, 4);
        RentalVehicleStation b;
        b.setCapacity(20);
        b.setAvailableVehicles(3);
        b.setNetwork(makeNetwork(QStringLiteral("Stadtrad")));
        b.setCapacity(RentalVehicle::Car, 1);

        // The first station has neither totals nor a network, so 20, 3 and "Stadtrad" are taken
        // from the second.
        const auto m = RentalVehicleStation::merge(a, b);
        QCOMPARE(m.capacity(), 20);
        QCOMPARE(m.availableVehicles(), 3);
        QCOMPARE(m.network().name(), QStringLiteral("Stadtrad"));
        // per-type counts stay the first station's
        QCOMPARE(m.capacity(RentalVehicle::Bicycle), 4);
        QCOMPARE(m.capacity(RentalVehicle::Car), -1);

        // With a network of its own, the first station keeps it. Argument order therefore decides
        // which side wins a conflict.
        a.setNetwork(makeNetwork(QStringLiteral("Citybike")));
        QCOMPARE(RentalVehicleStation::merge(a, b).network().name(), QStringLiteral("Citybike"));
        QVERIFY(!RentalVehicleStation::isSame(a, b));
        QVERIFY(RentalVehicleStation::isSame(RentalVehicleStation(), RentalVehicleStation()));
    }

    void vehicle()
    {
        RentalVehicle v;
        QCOMPARE(v.type(), RentalVehicle::Unknown);
        QCOMPARE(v.remainingRange(), -1);
        QCOMPARE(RentalVehicle::toJson(v), parse("{\"type\": \"Unknown\"}"));
        // An unknown range is not written, so reading has to restore -1. A plain integer default
        // of 0 would turn "unknown" into "empty".
        QCOMPARE(RentalVehicle::fromJson(RentalVehicle::toJson(v)).remainingRange(), -1);

        v.setType(RentalVehicle::ElectricMoped);
        // A range of 0 is known data: it must be written to the JSON, and the merge below must
        // keep it.
        v.setRemainingRange(0);
        v.setNetwork(makeNetwork(QStringLiteral("Mopedo"), RentalVehicle::ElectricMoped));
        const auto obj = RentalVehicle::toJson(v);
        QCOMPARE(obj,
                 parse("{\"type\": \"ElectricMoped\", \"remainingRange\": 0,"
                       " \"network\": {\"name\": \"Mopedo\", \"vehicleTypes\": \"ElectricMoped\"}}"));
        const auto read = RentalVehicle::fromJson(obj);
        QCOMPARE(read.type(), RentalVehicle::ElectricMoped);
        QCOMPARE(read.network().vehicleTypes(), RentalVehicle::ElectricMoped);

        RentalVehicle other;
        other.setType(RentalVehicle::Bicycle);
        other.setNetwork(makeNetwork(QStringLiteral("Stadtrad")));
        // A default vehicle has type Unknown and no network, so both are filled from the second
        // argument.
        const auto m1 = RentalVehicle::merge(RentalVehicle(), other);
        QCOMPARE(m1.type(), RentalVehicle::Bicycle);
        QCOMPARE(m1.network().name(), QStringLiteral("Stadtrad"));
        const auto m2 = RentalVehicle::merge(v, other);
        QCOMPARE(m2.type(), RentalVehicle::ElectricMoped);
        QCOMPARE(m2.network().name(), QStringLiteral("Mopedo"));
        QCOMPARE(m2.remainingRange(), 0);
    }

    void network_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("types");

        // The input has no name key. As the output is compared with the input, an empty name must
        // not be written, while an empty flag set must be written as "Unknown".
        QTest::newRow("no flags") << QStringLiteral("{\"vehicleTypes\": \"Unknown\"}") << QString() << 0;
        QTest::newRow("two flags") << QStringLiteral("{\"name\": \"Stadtrad\", \"vehicleTypes\": \"Bicycle|Pedelec\"}")
                                   << QStringLiteral("Stadtrad") << int(RentalVehicle::Bicycle | RentalVehicle::Pedelec);
        // Five single-bit flags: 1 + 2 + 4 + 8 + 16 = 31.
        QTest::newRow("all") << QStringLiteral("{\"name\": \"x\", \"vehicleTypes\": \"Bicycle|Pedelec|ElectricKickScooter|ElectricMoped|Car\"}")
                             << QStringLiteral("x") << 31;
    }

    void network()
    {
        QFETCH(QString, json);
        QFETCH(QString, name);
        QFETCH(int, types);

        const auto obj = QJsonDocument::fromJson(json.toUtf8()).object();
        const auto n = RentalVehicleNetwork::fromJson(obj);
        QCOMPARE(n.name(), name);
        QCOMPARE(n.vehicleTypes().toInt(), types);
        QCOMPARE(n.isValid(), !name.isEmpty());
        // The flag names must come back in the order used in the rows, because they are compared
        // as one string.
        QCOMPARE(RentalVehicleNetwork::toJson(n), obj);
        // The other network has no types, so for the rows with flags this shows that isSame() does
        // not look at them.
        QVERIFY(RentalVehicleNetwork::isSame(n, makeNetwork(name)));
        QVERIFY(!RentalVehicleNetwork::isSame(n, makeNetwork(name + QLatin1Char('2'))));
    }

    void variants()
    {
        RentalVehicleStation s;
        s.setCapacity(3);
        const QVariant v = s;
        QCOMPARE(v.metaType(), QMetaType::fromType<RentalVehicleStation>());
        QCOMPARE(v.value<RentalVehicleStation>().capacity(), 3);
        // the read-only properties are reachable through the meta-object system, as QML sees them
        s.setAvailableVehicles(RentalVehicle::Pedelec, 1);
        const auto mo = RentalVehicleStation::staticMetaObject;
        const auto prop = mo.property(mo.indexOfProperty("availableVehicleTypes"));
        // The station is a gadget and not a QObject, so the property is read through a plain
        // pointer to the value.
        QCOMPARE(prop.readOnGadget(&s).value<RentalVehicle::VehicleTypes>(), RentalVehicle::Pedelec);
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(RentalVehicleTest)

#include "rentalvehicletest.moc"
