/*
 * Checks how features are compared, merged, collected in lists and converted to JSON. Two ways of
 * combining are kept apart: merging treats both inputs as descriptions of the same thing and takes
 * the larger quantity and the more restrictive known availability, while the combined list adds up
 * quantities and lets an available feature win over an unavailable one. The list tests turn their
 * results into one string through a helper, so that order, duplicates and values are checked
 * together. Each test starts from its own values.
 */
#include "feature.h"

#include <QTest>

using namespace Movari;

namespace {
// Availability defaults to Available here, whereas a default-constructed Feature has Unknown;
// tests that need Unknown have to pass it.
Feature make(Feature::Type type, Feature::Availability availability = Feature::Available, int quantity = 0,
             const QString &name = {})
{
    Feature f(type, availability);
    f.setQuantity(quantity);
    f.setName(name);
    return f;
}

// Features of type Other are told apart by name, so several of them can stand in one list.
Feature other(const QString &name)
{
    return make(Feature::Other, Feature::Available, 0, name);
}

// "Type/Availability/quantity[/name]" per feature, for readable comparisons.
QString describe(const std::vector<Feature> &list)
{
    QStringList entries;
    for (const auto &f : list) {
        // valueToKey() returns a null pointer for a value outside the enumeration, which ends up
        // as an empty part of the entry. Description and disruption effect are not included, so
        // comparisons of this string don't cover them.
        QString entry = QString::fromUtf8(QMetaEnum::fromType<Feature::Type>().valueToKey(f.type())) + QLatin1Char('/')
            + QString::fromUtf8(QMetaEnum::fromType<Feature::Availability>().valueToKey(f.availability())) + QLatin1Char('/')
            + QString::number(f.quantity());
        // An unnamed feature ends after its quantity, as in "Toilet/Available/5", without a
        // trailing slash.
        if (!f.name().isEmpty()) {
            entry += QLatin1Char('/') + f.name();
        }
        entries.push_back(entry);
    }
    return entries.join(QLatin1Char(' '));
}

// Requiring each element to be strictly less than its successor rules out wrong order and
// duplicates in one pass, as lessThan() is false for equal elements. Starting at index 1 lets
// empty and single-element lists pass without computing size() - 1, which would wrap around for an
// empty list.
bool isSortedAndUnique(const std::vector<Feature> &list)
{
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (!Feature::lessThan(list[i - 1], list[i])) {
            return false;
        }
    }
    return true;
}
}

class FeatureTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void isSame_data()
    {
        QTest::addColumn<Feature>("lhs");
        QTest::addColumn<Feature>("rhs");
        QTest::addColumn<bool>("same");

        QTest::newRow("Other, names differ in case") << other(QStringLiteral("Lounge")) << other(QStringLiteral("LOUNGE")) << true;
        QTest::newRow("Other, different names") << other(QStringLiteral("Lounge")) << other(QStringLiteral("Bar")) << false;
        // For types besides Other the name does not count. Availability and quantity differ here
        // too, and must not matter either.
        QTest::newRow("Toilet, different names") << make(Feature::Toilet, Feature::Available, 0, QStringLiteral("WC"))
                                                 << make(Feature::Toilet, Feature::Unavailable, 3, QStringLiteral("Restroom")) << true;
        QTest::newRow("different types") << make(Feature::Toilet) << make(Feature::WheelchairAccessibleToilet) << false;
    }

    void isSame()
    {
        QFETCH(Feature, lhs);
        QFETCH(Feature, rhs);
        QFETCH(bool, same);
        QCOMPARE(Feature::isSame(lhs, rhs), same);
        // The relation has to be symmetric, so each row is also checked with its sides swapped.
        QCOMPARE(Feature::isSame(rhs, lhs), same);
    }

    void mergeAvailability_data()
    {
        QTest::addColumn<Feature::Availability>("lhs");
        QTest::addColumn<Feature::Availability>("rhs");
        QTest::addColumn<Feature::Availability>("expected");

        // Unknown carries no information and gives way to whatever the other side says, even
        // Unavailable.
        QTest::newRow("unknown, unavailable") << Feature::Unknown << Feature::Unavailable << Feature::Unavailable;
        QTest::newRow("available, unknown") << Feature::Available << Feature::Unknown << Feature::Available;
        // Between two known values the more restrictive one wins. This row and the next swap the
        // sides to show that the order of arguments has no influence.
        QTest::newRow("available, limited") << Feature::Available << Feature::Limited << Feature::Limited;
        QTest::newRow("limited, available") << Feature::Limited << Feature::Available << Feature::Limited;
        QTest::newRow("unavailable, conditional") << Feature::Unavailable << Feature::Conditional << Feature::Unavailable;
    }

    void mergeAvailability()
    {
        QFETCH(Feature::Availability, lhs);
        QFETCH(Feature::Availability, rhs);
        QFETCH(Feature::Availability, expected);
        QCOMPARE(Feature::merge(make(Feature::Toilet, lhs), make(Feature::Toilet, rhs)).availability(), expected);
    }

    void merge()
    {
        // Each side supplies something: the left one the disruption, the right one the larger
        // quantity and the name that is kept. The quantity becomes 3, the larger of 2 and 3, and
        // not their sum of 5.
        auto lhs = make(Feature::Restaurant, Feature::Available, 2, QStringLiteral("Bistro"));
        lhs.setDisruptionEffect(Disruption::NoService);
        const auto rhs = make(Feature::Restaurant, Feature::Available, 3, QStringLiteral("Board restaurant"));
        const auto merged = Feature::merge(lhs, rhs);
        QCOMPARE(merged.quantity(), 3);
        QCOMPARE(merged.name(), QStringLiteral("Board restaurant"));
        QCOMPARE(merged.disruptionEffect(), Disruption::NoService);
        QCOMPARE(merged.type(), Feature::Restaurant);
        // the inputs are values: merging must not change them
        QCOMPARE(lhs.quantity(), 2);
        QCOMPARE(lhs.name(), QStringLiteral("Bistro"));
    }

    void addToList()
    {
        std::vector<Feature> list;
        // A NoFeature entry is dropped, so the list stays empty.
        Feature::addToList(list, Feature());
        QVERIFY(list.empty());

        // The two Restaurant entries collapse into one: Unknown gives way to Limited and the
        // quantity becomes 2. AirConditioning is added later but has to be inserted in front of
        // it.
        Feature::addToList(list, make(Feature::Restaurant, Feature::Unknown, 1));
        Feature::addToList(list, make(Feature::AirConditioning));
        Feature::addToList(list, make(Feature::Restaurant, Feature::Limited, 2));
        Feature::addToList(list, other(QStringLiteral("b")));
        Feature::addToList(list, other(QStringLiteral("A")));
        // Matches the stored "A" regardless of case, so no third Other entry appears and the
        // spelling "A" stays.
        Feature::addToList(list, other(QStringLiteral("a")));
        QCOMPARE(describe(list), QStringLiteral("AirConditioning/Available/0 Restaurant/Limited/2 Other/Available/0/A Other/Available/0/b"));
    }

    void addToCombinedList_data()
    {
        QTest::addColumn<Feature>("first");
        QTest::addColumn<Feature>("second");
        // Plain string literals can be streamed into this column because Qt Test stores them as
        // QString.
        QTest::addColumn<QString>("expected");

        // Quantities are summed, 2 + 3 = 5, where merging two descriptions would give 3.
        QTest::newRow("quantities add up") << make(Feature::Toilet, Feature::Available, 2) << make(Feature::Toilet, Feature::Available, 3)
                                           << "Toilet/Available/5";
        // The unavailable toilets must not be counted: the result has quantity 1, not 4 + 1 = 5.
        // The next row checks the same for the opposite order.
        QTest::newRow("available replaces unavailable") << make(Feature::Toilet, Feature::Unavailable, 4)
                                                        << make(Feature::Toilet, Feature::Available, 1) << "Toilet/Available/1";
        QTest::newRow("unavailable ignored") << make(Feature::Toilet, Feature::Available, 1) << make(Feature::Toilet, Feature::Unavailable, 4)
                                             << "Toilet/Available/1";
        // An Unavailable entry does replace an Unknown one, as it says more.
        QTest::newRow("unknown then unavailable") << make(Feature::Toilet, Feature::Unknown) << make(Feature::Toilet, Feature::Unavailable)
                                                  << "Toilet/Unavailable/0";
        // Unlike addToList(), this keeps a NoFeature entry, which sorts before the real features.
        QTest::newRow("no feature kept") << Feature() << make(Feature::Toilet) << "NoFeature/Unknown/0 Toilet/Available/0";
        // The sum has to stop at the largest int, because signed overflow is undefined behaviour.
        QTest::newRow("no overflow") << make(Feature::Toilet, Feature::Available, std::numeric_limits<int>::max())
                                     << make(Feature::Toilet, Feature::Available, 1)
                                     << QStringLiteral("Toilet/Available/%1").arg(std::numeric_limits<int>::max());
    }

    void addToCombinedList()
    {
        QFETCH(Feature, first);
        QFETCH(Feature, second);
        QFETCH(QString, expected);
        std::vector<Feature> list;
        // The first feature also goes through the function under test, so inserting into an empty
        // list is covered by each row.
        Feature::addToCombinedList(list, first);
        Feature::addToCombinedList(list, second);
        QCOMPARE(describe(list), expected);
    }

    void mergeLists_data()
    {
        QTest::addColumn<std::vector<Feature>>("lhs");
        QTest::addColumn<std::vector<Feature>>("rhs");
        QTest::addColumn<QString>("expected");

        // Toilet occurs on both sides and is merged to Unavailable with quantity 2, the larger of
        // 1 and 2. The entries found on one side are interleaved in sort order.
        QTest::newRow("merge-join") << std::vector<Feature>{make(Feature::AirConditioning), make(Feature::Toilet, Feature::Unknown, 1)}
                                    << std::vector<Feature>{make(Feature::Restaurant), make(Feature::Toilet, Feature::Unavailable, 2)}
                                    << "AirConditioning/Available/0 Restaurant/Available/0 Toilet/Unavailable/2";
        // WiFi comes before PowerSockets, which shows that features are not ordered alphabetically
        // by type name.
        QTest::newRow("empty lhs") << std::vector<Feature>{}
                                   << std::vector<Feature>{make(Feature::WiFi), make(Feature::PowerSockets)}
                                   << "WiFi/Available/0 PowerSockets/Available/0";
        QTest::newRow("empty rhs") << std::vector<Feature>{make(Feature::WiFi)} << std::vector<Feature>{} << "WiFi/Available/0";
        // the right-hand Other features belong between the left-hand ones, by name
        QTest::newRow("Other by name")
            << std::vector<Feature>{other(QStringLiteral("a")), other(QStringLiteral("c"))}
            << std::vector<Feature>{other(QStringLiteral("B")), other(QStringLiteral("C"))}
            << "Other/Available/0/a Other/Available/0/B Other/Available/0/C";
        // The right-hand "a" has to be taken first so that both "x" entries meet; otherwise "x"
        // would appear twice in the result.
        QTest::newRow("Other after rhs Other with smaller name")
            << std::vector<Feature>{other(QStringLiteral("x"))}
            << std::vector<Feature>{other(QStringLiteral("a")), other(QStringLiteral("x"))}
            << "Other/Available/0/a Other/Available/0/x";
        // Equal features must also collapse when they come from the same list. Quantities 1, 2 and
        // 3 give 3, since this is a merge and not a sum.
        QTest::newRow("duplicates within a list") << std::vector<Feature>{make(Feature::Toilet, Feature::Unknown, 1), make(Feature::Toilet, Feature::Available, 2)}
                                                  << std::vector<Feature>{make(Feature::Toilet, Feature::Available, 3)}
                                                  << "Toilet/Available/3";
        // train feature lists are stored as given
        QTest::newRow("unsorted input") << std::vector<Feature>{make(Feature::Toilet), make(Feature::AirConditioning)}
                                        << std::vector<Feature>{make(Feature::WiFi), make(Feature::AirConditioning, Feature::Limited)}
                                        << "AirConditioning/Limited/0 Toilet/Available/0 WiFi/Available/0";
    }

    void mergeLists()
    {
        QFETCH(std::vector<Feature>, lhs);
        QFETCH(std::vector<Feature>, rhs);
        QFETCH(QString, expected);
        const auto merged = Feature::mergeLists(lhs, rhs);
        QCOMPARE(describe(merged), expected);
        QVERIFY(isSortedAndUnique(merged));

        // binary searches over the result find every element
        auto copy = merged;
        // Iterates over the untouched list and changes the copy, because an insertion could
        // invalidate the iterators of the loop.
        for (const auto &f : merged) {
            Feature::addToList(copy, f);
        }
        // An element that the search misses would be inserted a second time, so an unchanged size
        // shows that each one was found.
        QCOMPARE(copy.size(), merged.size());
    }

    void sortedHelpers()
    {
        // Deliberately unsorted, with a NoFeature entry that has to be kept and moved to the
        // front. The list is handed over with std::move and not used afterwards.
        std::vector<Feature> list{make(Feature::Toilet, Feature::Limited), Feature(), make(Feature::AirConditioning)};
        std::vector<Feature> target{make(Feature::WiFi)};
        Feature::assignSorted(target, std::move(list));
        // WiFi is gone: the previous content of the target is replaced, not merged with the new
        // list.
        QCOMPARE(describe(target), QStringLiteral("NoFeature/Unknown/0 AirConditioning/Available/0 Toilet/Limited/0"));

        // The lookup runs on the sorted result of assignSorted() and must return the stored
        // element with its Limited availability, not a fresh one of that type.
        QCOMPARE(Feature::findByType(target, Feature::Toilet).availability(), Feature::Limited);
        // A type that isn't in the list yields a default feature, so callers can recognise a miss
        // by the type NoFeature.
        const auto missing = Feature::findByType(target, Feature::BikeStorage);
        QCOMPARE(missing.type(), Feature::NoFeature);
        QCOMPARE(missing.availability(), Feature::Unknown);
    }

    void json()
    {
        // Comparing the whole object proves that a quantity of 0 and an empty name and description
        // are left out, while the three enumerations are written even at their defaults.
        QCOMPARE(Feature::toJson(Feature()),
                 QJsonObject({{QLatin1String("type"), QLatin1String("NoFeature")},
                              {QLatin1String("availability"), QLatin1String("Unknown")},
                              {QLatin1String("disruptionEffect"), QLatin1String("NormalService")}}));

        auto f = make(Feature::Other, Feature::Conditional, 2, QStringLiteral("Lounge"));
        f.setDescription(QStringLiteral("Upper deck"));
        f.setDisruptionEffect(Disruption::NoService);
        const auto obj = Feature::toJson(f);
        QCOMPARE(obj.value(QLatin1String("quantity")).toInt(), 2);
        QCOMPARE(obj.value(QLatin1String("disruptionEffect")).toString(), QStringLiteral("NoService"));

        // The null entry in the middle must become a default feature instead of being skipped, so
        // that positions in the list match those in the array.
        const auto list = Feature::fromJson(QJsonArray{obj, QJsonValue(), QJsonObject{{QLatin1String("type"), QLatin1String("Toilet")}}});
        QCOMPARE(list.size(), 3u);
        // A full round trip, which also covers the name and description that are not checked one
        // by one above.
        QCOMPARE(Feature::toJson(list[0]), obj);
        QCOMPARE(list[1].type(), Feature::NoFeature);
        QCOMPARE(list[2].type(), Feature::Toilet);
        // A missing quantity is read as 0, the same value that is left out when writing.
        QCOMPARE(list[2].quantity(), 0);
    }
};

QTEST_GUILESS_MAIN(FeatureTest)
#include "featuretest.moc"
