/*
 * Checks the value types for a train and its coaches: feature lists and their flag form, merging,
 * JSON, copy-on-write, platform extent and access through the meta-object system. The helpers
 * build coaches with just the properties a test needs and turn feature lists into text, so that
 * one comparison covers both content and order. The tests share no state and can run in any order;
 * functions ending in _data supply the rows for the test of the same name. A position of -1 stands
 * for unknown throughout, and several expectations follow from that number being smaller than any
 * real position.
 */
#include "vehicle.h"
#include "vehiclesection.h"

#include "testdata.h"

#include <QTest>

using namespace Movari;

namespace {
// Without the last two arguments the coach has no platform position. Either value can be left at
// -1 on its own, which trainExtent() uses for a coach with only an end.
VehicleSection coach(const QString &name, float begin = -1.0f, float end = -1.0f)
{
    VehicleSection section;
    section.setName(name);
    section.setPlatformPositionBegin(begin);
    section.setPlatformPositionEnd(end);
    return section;
}

VehicleSection coachWithFeatures(std::vector<Feature> &&features)
{
    VehicleSection section;
    section.setSectionFeatures(std::move(features));
    return section;
}

// Joins the enum key names in list order without sorting, so an expected string such as
// "AirConditioning Toilet" also fails when the features are right but their order is not.
QString typeNames(const std::vector<Feature> &features)
{
    QStringList names;
    for (const auto &f : features) {
        names.push_back(QString::fromUtf8(QMetaEnum::fromType<Feature::Type>().valueToKey(f.type())));
    }
    return names.join(QLatin1Char(' '));
}

// Coaches are named from "1" up to the count and are otherwise left at their defaults, so lists of
// equal length carry the same names position by position. Merging two coaches depends on equal
// names.
std::vector<VehicleSection> namedCoaches(int count)
{
    std::vector<VehicleSection> coaches;
    for (int i = 0; i < count; ++i) {
        coaches.push_back(coach(QString::number(i + 1)));
    }
    return coaches;
}
}

class VehicleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void flagForm()
    {
        // The toilet is there to be replaced: setting flags overwrites the whole feature list
        // instead of adding to it, so only the two flagged features are expected afterwards.
        auto section = coachWithFeatures({Feature(Feature::Toilet, Feature::Available)});
        section.setFeatures(VehicleSection::AirConditioning | VehicleSection::BikeStorage);
        QCOMPARE(typeNames(section.sectionFeatures()), QStringLiteral("AirConditioning BikeStorage"));
        // A flag can only say that something is there, so each feature made from one counts as
        // available.
        for (const auto &f : section.sectionFeatures()) {
            QCOMPARE(f.availability(), Feature::Available);
        }
        QCOMPARE(section.features(), VehicleSection::AirConditioning | VehicleSection::BikeStorage);

        section.setFeatures({});
        QVERIFY(section.sectionFeatures().empty());
    }

    void flagsFromList_data()
    {
        QTest::addColumn<std::vector<Feature>>("features");
        QTest::addColumn<VehicleSection::Features>("flags");
        QTest::addColumn<QVariantList>("featureList");

        // Neither feature yields a flag: the restaurant is marked unavailable, and the toilet has
        // no flag to map to. The list of flag values is then empty, with no entry for zero.
        QTest::newRow("unavailable restaurant, toilet without flag")
            << std::vector<Feature>{Feature(Feature::Restaurant, Feature::Unavailable), Feature(Feature::Toilet, Feature::Available)}
            << VehicleSection::Features(VehicleSection::NoFeatures) << QVariantList{};
        // Limited availability still sets the flag. The list form holds the numeric value of each
        // flag set, here 2 for the restaurant.
        QTest::newRow("limited restaurant") << std::vector<Feature>{Feature(Feature::Restaurant, Feature::Limited)}
                                            << VehicleSection::Features(VehicleSection::Restaurant) << QVariantList{2};
        // Unknown availability counts as present; only unavailable features are left out. The
        // values come out as 2, 16 although the silent area was given first.
        QTest::newRow("restaurant and silent area, unknown counts")
            << std::vector<Feature>{Feature(Feature::SilentArea, Feature::Unknown), Feature(Feature::Restaurant, Feature::Available)}
            << (VehicleSection::Restaurant | VehicleSection::SilentArea) << QVariantList{2, 16};
        QTest::newRow("toddler area, wheelchair")
            << std::vector<Feature>{Feature(Feature::WheelchairAccessible, Feature::Available), Feature(Feature::ToddlerArea, Feature::Available)}
            << (VehicleSection::ToddlerArea | VehicleSection::WheelchairAccessible) << QVariantList{4, 8};
    }

    void flagsFromList()
    {
        QFETCH(std::vector<Feature>, features);
        QFETCH(VehicleSection::Features, flags);
        QFETCH(QVariantList, featureList);
        // The helper takes an rvalue reference, so the fetched list has to be moved in; QFETCH
        // made a local copy, which leaves the row's data intact.
        const auto section = coachWithFeatures(std::move(features));
        QCOMPARE(section.features(), flags);
        QCOMPARE(section.featureList(), featureList);
    }

    void coachMerge_data()
    {
        QTest::addColumn<VehicleSection>("lhs");
        QTest::addColumn<VehicleSection>("rhs");
        QTest::addColumn<VehicleSection::Type>("type");
        QTest::addColumn<VehicleSection::Classes>("classes");
        QTest::addColumn<VehicleSection::Sides>("sides");
        QTest::addColumn<float>("begin");

        auto control = coach(QStringLiteral("12"));
        control.setType(VehicleSection::ControlCar);
        control.setClasses(VehicleSection::FirstClass);
        auto passenger = coach(QStringLiteral("12"), 0.4f, 0.5f);
        passenger.setType(VehicleSection::PassengerCar);
        passenger.setClasses(VehicleSection::SecondClass);
        // The other coaches keep the default of both sides open. A merged result of Front alone
        // therefore shows that a side survives only if both inputs have it.
        passenger.setConnectedSides(VehicleSection::Front);
        auto restaurant = coach(QStringLiteral("12"));
        restaurant.setType(VehicleSection::RestaurantCar);
        const auto unknown = coach(QStringLiteral("12"), 0.1f, 0.2f);

        const auto both = VehicleSection::FirstClass | VehicleSection::SecondClass;
        const auto frontBack = VehicleSection::Front | VehicleSection::Back;
        // Type, classes and position are merged separately: the control car wins the type, first
        // and second class are joined, and the position 0.4 comes from the passenger car because
        // the control car has none.
        QTest::newRow("control car beats passenger car")
            << control << passenger << VehicleSection::ControlCar << both << VehicleSection::Sides(VehicleSection::Front) << 0.4f;
        // Here the more specific type is on the right-hand side, so the choice depends on the type
        // and not on the argument order. The restaurant car has no class set and adds none.
        QTest::newRow("restaurant car beats passenger car")
            << passenger << restaurant << VehicleSection::RestaurantCar << VehicleSection::Classes(VehicleSection::SecondClass)
            << VehicleSection::Sides(VehicleSection::Front) << 0.4f;
        // Both coaches have a position this time, and the result begins at the left-hand 0.1, not
        // at 0.4.
        QTest::newRow("passenger car beats unknown")
            << unknown << passenger << VehicleSection::PassengerCar << VehicleSection::Classes(VehicleSection::SecondClass)
            << VehicleSection::Sides(VehicleSection::Front) << 0.1f;
        // Differs from the passenger car by name only. Coaches with different names are not
        // combined: the left one comes back as it was, with first class, both sides and no
        // position.
        auto other = passenger;
        other.setName(QStringLiteral("13"));
        QTest::newRow("different names") << control << other << VehicleSection::ControlCar
                                         << VehicleSection::Classes(VehicleSection::FirstClass) << VehicleSection::Sides(frontBack) << -1.0f;
    }

    void coachMerge()
    {
        QFETCH(VehicleSection, lhs);
        QFETCH(VehicleSection, rhs);
        QFETCH(VehicleSection::Type, type);
        QFETCH(VehicleSection::Classes, classes);
        QFETCH(VehicleSection::Sides, sides);
        QFETCH(float, begin);

        const auto merged = VehicleSection::merge(lhs, rhs);
        QCOMPARE(merged.type(), type);
        QCOMPARE(merged.classes(), classes);
        QCOMPARE(merged.connectedSides(), sides);
        QCOMPARE(merged.platformPositionBegin(), begin);
    }

    void coachMergeDetails()
    {
        auto lhs = coach(QStringLiteral("5"));
        // One deck is also the default value, so it cannot be told apart from an unset count; the
        // 2 from the other coach is expected to win.
        lhs.setDeckCount(1);
        lhs.setLoad(Load::Low);
        lhs.setPlatformSectionName(QStringLiteral("B"));
        lhs.setSectionFeatures({Feature(Feature::Toilet, Feature::Unknown)});
        auto rhs = coach(QStringLiteral("5"), 0.2f, 0.3f);
        rhs.setDeckCount(2);
        rhs.setLoad(Load::Full);
        rhs.setDisruptionEffect(Disruption::NoService);
        rhs.setPlatformSectionName(QStringLiteral("B-C"));
        rhs.setSectionFeatures({Feature(Feature::Toilet, Feature::Unavailable), Feature(Feature::AirConditioning, Feature::Available)});

        const auto merged = VehicleSection::merge(lhs, rhs);
        QCOMPARE(merged.deckCount(), 2);
        QCOMPARE(merged.platformPositionEnd(), 0.3f);
        // The left-hand load stays once it is set, even against a full coach on the right.
        QCOMPARE(merged.load(), Load::Low);
        // Only the right-hand coach has a disruption, and the merge does not take it over: the
        // left-hand value stays.
        QCOMPARE(merged.disruptionEffect(), Disruption::NormalService);
        QCOMPARE(merged.platformSectionName(), QStringLiteral("B-C"));
        // The toilet appears in both lists but only once in the result, and the merged list is
        // sorted: air conditioning comes first although it was given last.
        QCOMPARE(typeNames(merged.sectionFeatures()), QStringLiteral("AirConditioning Toilet"));
        // An unknown availability gives way to a known one, even if the known one says the feature
        // is unavailable.
        QCOMPARE(merged.feature(Feature::Toilet).availability(), Feature::Unavailable);
        QVERIFY(!lhs.hasPlatformPosition());
        QVERIFY(merged.hasPlatformPosition());
    }

    void coachJson()
    {
        VehicleSection section;
        // The comparison covers the whole object, so it also pins what a default coach leaves out:
        // there is no name, load, disruption or feature entry, while the unknown positions are
        // written as -1.
        QCOMPARE(VehicleSection::toJson(section),
                 QJsonObject({{QLatin1String("platformPositionBegin"), -1},
                              {QLatin1String("platformPositionEnd"), -1},
                              {QLatin1String("type"), QLatin1String("UnknownType")},
                              {QLatin1String("classes"), QLatin1String("UnknownClass")},
                              {QLatin1String("deckCount"), 1},
                              {QLatin1String("connectedSides"), QLatin1String("Front|Back")}}));

        // a feature array is sorted on reading
        const auto read = VehicleSection::fromJson(QJsonObject{
            {QLatin1String("features"),
             QJsonArray{QJsonObject{{QLatin1String("type"), QLatin1String("Toilet")}},
                        QJsonObject{{QLatin1String("type"), QLatin1String("AirConditioning")}}}},
        });
        QCOMPARE(typeNames(read.sectionFeatures()), QStringLiteral("AirConditioning Toilet"));
    }

    // Covers features given as a string of flag names joined by "|" instead of an array of
    // objects. Reading has to cope with names it does not know and with values of another type.
    void legacyFeatures_data()
    {
        QTest::addColumn<QJsonValue>("features");
        QTest::addColumn<QString>("expected");

        QTest::newRow("flag names") << QJsonValue(QStringLiteral("Restaurant|BikeStorage")) << "Restaurant BikeStorage";
        // An unknown name drops only itself; the names after it are still read.
        QTest::newRow("unknown name skipped") << QJsonValue(QStringLiteral("Sauna|SilentArea")) << "SilentArea";
        QTest::newRow("only an unknown name") << QJsonValue(QStringLiteral("Sauna")) << "";
        QTest::newRow("no flag") << QJsonValue(QStringLiteral("NoFeatures")) << "";
        // A number is not taken as a combination of flag bits: anything but a string or an array
        // gives no features.
        QTest::newRow("number") << QJsonValue(3) << "";
    }

    void legacyFeatures()
    {
        QFETCH(QJsonValue, features);
        QFETCH(QString, expected);
        const auto section = VehicleSection::fromJson(QJsonObject{{QLatin1String("features"), features}});
        QCOMPARE(typeNames(section.sectionFeatures()), expected);
    }

    void unknownFlagNames()
    {
        // The unknown class name is skipped and the known one beside it is kept.
        const auto section = VehicleSection::fromJson(QJsonObject{
            {QLatin1String("classes"), QLatin1String("FirstClass|Lounge")},
            {QLatin1String("connectedSides"), QLatin1String("Sideways")},
        });
        QCOMPARE(section.classes(), VehicleSection::Classes(VehicleSection::FirstClass));
        // nothing readable: the default stays
        QCOMPARE(section.connectedSides(), VehicleSection::Front | VehicleSection::Back);
        // NoSide is a name that can be read, so it replaces the default of both sides, unlike the
        // unreadable "Sideways" above.
        const auto noSide = VehicleSection::fromJson(QJsonObject{{QLatin1String("connectedSides"), QLatin1String("NoSide")}});
        QCOMPARE(noSide.connectedSides(), VehicleSection::Sides(VehicleSection::NoSide));
    }

    void copyOnWrite()
    {
        auto section = coachWithFeatures({Feature(Feature::WiFi, Feature::Available)});
        // The copy shares its data with the original until one of them changes. Taking the list
        // moves it out, so the copy has to detach first, or the original would lose its features
        // too.
        auto sectionCopy = section;
        QCOMPARE(sectionCopy.takeSectionFeatures().size(), 1u);
        QVERIFY(sectionCopy.sectionFeatures().empty());
        QCOMPARE(section.sectionFeatures().size(), 1u);

        Vehicle vehicle;
        vehicle.setSections(namedCoaches(2));
        vehicle.setFeatures({Feature(Feature::WiFi, Feature::Available)});
        auto vehicleCopy = vehicle;
        QCOMPARE(vehicleCopy.takeSections().size(), 2u);
        QCOMPARE(vehicleCopy.takeFeatures().size(), 1u);
        // Sections and features have both been taken by now, and nothing else was set on this
        // train.
        QVERIFY(vehicleCopy.isEmpty());
        QCOMPARE(vehicle.sections().size(), 2u);
        QCOMPARE(vehicle.features().size(), 1u);
    }

    void trainExtent()
    {
        Vehicle empty;
        QVERIFY(empty.isEmpty());
        // no coaches: no position, rather than the largest float
        QCOMPARE(empty.platformPositionBegin(), -1.0f);
        QCOMPARE(empty.platformPositionEnd(), -1.0f);
        // True for a train without coaches, as no coach lacks a position. A caller that needs an
        // actual position has to check for an empty train as well.
        QVERIFY(empty.hasPlatformPositions());
        QVERIFY(empty.hasPlatformSectionNames());

        Vehicle train;
        // The coaches are deliberately not in platform order: the extent has to come from the
        // smallest begin, 0.2, and the largest end, 0.5, not from the first and last entry.
        train.setSections({coach(QStringLiteral("2"), 0.3f, 0.5f), coach(QStringLiteral("1"), 0.2f, 0.3f)});
        QCOMPARE(train.platformPositionBegin(), 0.2f);
        QCOMPARE(train.platformPositionEnd(), 0.5f);
        QVERIFY(train.hasPlatformPositions());
        QVERIFY(!train.hasPlatformSectionNames());
        // The middle of the coach: halfway between 0.2 and 0.3. An unknown coach name gives -1.
        QCOMPARE(train.platformPositionForSection(QStringLiteral("1")), 0.25f);
        QCOMPARE(train.platformPositionForSection(QStringLiteral("7")), -1.0f);

        auto sections = train.sections();
        // This coach has an end but no begin. Its -1 becomes the smallest begin and so the begin
        // of the whole train, while 0.7 still counts as the end; one such coach is enough for the
        // positions to be incomplete.
        sections.push_back(coach(QStringLiteral("3"), -1.0f, 0.7f));
        train.setSections(std::move(sections));
        QCOMPARE(train.platformPositionBegin(), -1.0f);
        QCOMPARE(train.platformPositionEnd(), 0.7f);
        QVERIFY(!train.hasPlatformPositions());
    }

    void trainMerge()
    {
        Vehicle three;
        three.setSections(namedCoaches(3));
        Vehicle five;
        five.setSections(namedCoaches(5));
        five.setDirection(Vehicle::Backward);
        // With different numbers of coaches the lists are not matched up: the longer one is used,
        // whichever side it is on. The direction comes from the only train that has one.
        auto merged = Vehicle::merge(three, five);
        QCOMPARE(merged.sections().size(), 5u);
        QCOMPARE(merged.direction(), Vehicle::Backward);
        QCOMPARE(Vehicle::merge(five, three).sections().size(), 5u);

        auto lhsCoaches = namedCoaches(4);
        auto rhsCoaches = namedCoaches(4);
        for (auto &c : rhsCoaches) {
            // Only the begin is set. The left-hand coaches have none, so all four merged coaches
            // are expected to take it over.
            c.setPlatformPositionBegin(0.5f);
            c.setClasses(VehicleSection::SecondClass);
        }
        // The second coach is first class on the left and second class on the right, which shows
        // that coaches of equally long trains are merged one by one.
        lhsCoaches[1].setClasses(VehicleSection::FirstClass);
        Vehicle lhs;
        lhs.setName(QStringLiteral("IC 2"));
        lhs.setDirection(Vehicle::Forward);
        lhs.setSections(std::move(lhsCoaches));
        lhs.setFeatures({Feature(Feature::WiFi, Feature::Available)});
        Vehicle rhs;
        rhs.setName(QStringLiteral("IC 2013"));
        rhs.setDirection(Vehicle::Backward);
        rhs.setSections(std::move(rhsCoaches));
        rhs.setFeatures({Feature(Feature::WiFi, Feature::Unavailable), Feature(Feature::AirConditioning, Feature::Available)});

        merged = Vehicle::merge(lhs, rhs);
        // No side wins as a whole: the fuller name comes from the right, while the direction was
        // set on both and stays as on the left.
        QCOMPARE(merged.name(), QStringLiteral("IC 2013"));
        QCOMPARE(merged.direction(), Vehicle::Forward);
        const auto sections = merged.sections();
        QCOMPARE(sections.size(), 4u);
        for (const auto &c : sections) {
            QCOMPARE(c.platformPositionBegin(), 0.5f);
        }
        QCOMPARE(sections[1].classes(), VehicleSection::FirstClass | VehicleSection::SecondClass);
        QCOMPARE(typeNames(merged.features()), QStringLiteral("AirConditioning WiFi"));
        // Both trains state an availability for WiFi, and unavailable wins over available.
        QCOMPARE(Feature::findByType(merged.features(), Feature::WiFi).availability(), Feature::Unavailable);
    }

    void combinedFeatures()
    {
        auto toilet = Feature(Feature::Toilet, Feature::Available);
        toilet.setQuantity(1);
        Vehicle train;
        train.setFeatures({Feature(Feature::WiFi, Feature::Available)});
        train.setSections({coachWithFeatures({toilet}), coachWithFeatures({toilet, Feature(Feature::Restaurant, Feature::Available)})});
        const auto combined = train.combinedFeatures();
        QCOMPARE(typeNames(combined), QStringLiteral("Restaurant Toilet WiFi"));
        // One toilet in each of the two coaches adds up to 2 in a single entry; the WiFi set on
        // the train itself is part of the same list.
        QCOMPARE(Feature::findByType(combined, Feature::Toilet).quantity(), 2);
    }

    void trainJson()
    {
        const auto obj = Test::readJsonObject(QStringLiteral("vehicle/coach-layout.json"));
        // Stops here if the test data could not be read, before the checks below fail with
        // misleading values.
        QVERIFY(!obj.isEmpty());
        const auto train = Vehicle::fromJson(obj);
        QCOMPARE(train.name(), QStringLiteral("ICE 597"));
        QCOMPARE(train.direction(), Vehicle::Backward);
        const auto sections = train.sections();
        // A failed comparison returns from the function, which protects the indexed accesses that
        // follow.
        QCOMPARE(sections.size(), 3u);
        QCOMPARE(sections[0].type(), VehicleSection::ControlCar);
        QCOMPARE(sections[0].connectedSides(), VehicleSection::Sides(VehicleSection::Back));
        QCOMPARE(sections[0].load(), Load::Low);
        QCOMPARE(sections[1].feature(Feature::Restaurant).description(), QStringLiteral("snacks only"));
        QCOMPARE(sections[2].deckCount(), 2);
        QCOMPARE(sections[2].disruptionEffect(), Disruption::NoService);
        // train features keep their order
        QCOMPARE(typeNames(train.features()), QStringLiteral("WiFi Other"));

        // Reading and writing again has to give the identical object, so the test data must
        // contain precisely the entries that toJson() writes, defaults included.
        QCOMPARE(Vehicle::toJson(train), obj);
        QCOMPARE(Vehicle::toJson(Vehicle()), QJsonObject({{QLatin1String("direction"), QLatin1String("UnknownDirection")}}));

        // An element that is not an object becomes an empty train instead of being skipped, so the
        // indexes of the result still match those of the array.
        const auto list = Vehicle::fromJson(QJsonArray{obj, QJsonValue(true)});
        QCOMPARE(list.size(), 2u);
        QVERIFY(list[1].isEmpty());
        QCOMPARE(Vehicle::toJson(list).at(0).toObject(), obj);
    }

    void variants()
    {
        Vehicle train;
        train.setSections(namedCoaches(2));
        const auto &mo = Vehicle::staticMetaObject;
        // Reads the property by name through the meta-object, as generic code without access to
        // the C++ getter does. A renamed property would give an invalid variant and an empty list,
        // which the size check catches before the second element is accessed.
        const auto sections = mo.property(mo.indexOfProperty("sections")).readOnGadget(&train).toList();
        QCOMPARE(sections.size(), 2);
        QCOMPARE(sections.at(1).value<VehicleSection>().name(), QStringLiteral("2"));
    }
};

QTEST_GUILESS_MAIN(VehicleTest)
#include "vehicletest.moc"
