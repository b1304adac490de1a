/*
 * Exercises how equipment data is merged, how its notes are filtered, and how equipment and
 * individual transport values convert to and from JSON and variants. Qt Test runs the private
 * slots through the meta-object. A slot whose name ends in _data fills a table for the slot of the
 * same name without that ending, which then runs once per row. The slots share no state: each
 * builds its own values, so one can be run alone.
 */
#include "equipment.h"
#include "individualtransport.h"

#include <QJsonDocument>
#include <QTest>

using namespace Movari;

namespace {
// Malformed text gives a null document, and object() on that returns an empty object. A typo in a
// literal therefore shows up as a failed comparison, not as a parse error.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

Equipment makeEquipment(Equipment::Type type, Disruption::Effect effect, const QStringList &notes = {})
{
    Equipment e;
    e.setType(type);
    e.setDisruptionEffect(effect);
    e.setNotes(notes);
    return e;
}
}

class EquipmentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void equipmentJson()
    {
        // The whole object is compared, so an empty note list must leave out the "notes" key
        // altogether; an empty array there would fail.
        QCOMPARE(Equipment::toJson(Equipment()), parse("{\"disruptionEffect\": \"NormalService\", \"type\": \"Unknown\"}"));

        const auto obj = parse("{\"type\": \"Escalator\", \"disruptionEffect\": \"NoService\", \"notes\": [\"defekt\"]}");
        const auto e = Equipment::fromJson(obj);
        QCOMPARE(e.type(), Equipment::Escalator);
        QCOMPARE(e.disruptionEffect(), Disruption::NoService);
        QCOMPARE(e.notes(), QStringList{QStringLiteral("defekt")});
        // Writing the value that was read must reproduce the input object, including the notes
        // array.
        QCOMPARE(Equipment::toJson(e), obj);
    }

    void merge_data()
    {
        // The column names and types here must match the QFETCH calls in merge(), as a mismatch is
        // detected at run time and not by the compiler.
        QTest::addColumn<Equipment>("lhs");
        QTest::addColumn<Equipment>("rhs");
        QTest::addColumn<Equipment>("merged");

        // Neither text contains the other, so both survive a merge, in the order left then right.
        const auto a = QStringLiteral("Aufzug außer Betrieb");
        const auto b = QStringLiteral("Ersatzverkehr über Rampe");
        QTest::newRow("out of service wins") << makeEquipment(Equipment::Escalator, Disruption::NormalService, {a})
                                             << makeEquipment(Equipment::Escalator, Disruption::NoService, {b})
                                             << makeEquipment(Equipment::Escalator, Disruption::NoService, {a, b});
        // The same conflict with the sides swapped: a later NormalService must not reset
        // NoService, while the right-hand note is still carried over.
        QTest::newRow("out of service first") << makeEquipment(Equipment::Escalator, Disruption::NoService)
                                              << makeEquipment(Equipment::Escalator, Disruption::NormalService, {b})
                                              << makeEquipment(Equipment::Escalator, Disruption::NoService, {b});
        QTest::newRow("known type wins") << makeEquipment(Equipment::Unknown, Disruption::NormalService)
                                         << makeEquipment(Equipment::Elevator, Disruption::NormalService)
                                         << makeEquipment(Equipment::Elevator, Disruption::NormalService);
        // The right-hand note is a substring of the left-hand one, so the merge keeps just the
        // longer text.
        QTest::newRow("contained note") << makeEquipment(Equipment::Elevator, Disruption::NormalService, {a + QLatin1String(" bis Mai")})
                                        << makeEquipment(Equipment::Elevator, Disruption::NormalService, {a})
                                        << makeEquipment(Equipment::Elevator, Disruption::NormalService, {a + QLatin1String(" bis Mai")});
    }

    void merge()
    {
        QFETCH(Equipment, lhs);
        QFETCH(Equipment, rhs);
        QFETCH(Equipment, merged);

        const auto m = Equipment::merge(lhs, rhs);
        // Comparing property by property lets a failure show which of the three went wrong.
        QCOMPARE(m.type(), merged.type());
        QCOMPARE(m.disruptionEffect(), merged.disruptionEffect());
        QCOMPARE(m.notes(), merged.notes());
    }

    void addNote()
    {
        Equipment e;
        // Neither a null string nor markup that holds nothing but whitespace leaves any text, so
        // no note may be stored.
        e.addNote(QString());
        e.addNote(QStringLiteral("<p> <br/></p>"));
        QVERIFY(e.notes().isEmpty());

        // The entity has to come out as a plain space, since the stored note is compared with
        // ordinary text.
        e.addNote(QStringLiteral("Aufzug&nbsp;defekt"));
        QCOMPARE(e.notes(), QStringList{QStringLiteral("Aufzug defekt")});

        const auto shared = e;
        // Already contained in "Aufzug defekt", so the list stays as it is.
        e.addNote(QStringLiteral("defekt"));
        QCOMPARE(e.notes(), QStringList{QStringLiteral("Aufzug defekt")});
        // The reverse case: the new note contains the stored one and takes its place, so the list
        // still has one entry until the unrelated "Gleis 2" is appended.
        e.addNote(QStringLiteral("Aufzug defekt, Rampe nutzen"));
        e.addNote(QStringLiteral("Gleis 2"));
        QCOMPARE(e.notes(), (QStringList{QStringLiteral("Aufzug defekt, Rampe nutzen"), QStringLiteral("Gleis 2")}));
        // the copy made before is untouched
        QCOMPARE(shared.notes(), QStringList{QStringLiteral("Aufzug defekt")});
    }

    void individualTransportEquality()
    {
        const IndividualTransport bikeRent(IndividualTransport::Bike, IndividualTransport::Rent);
        QVERIFY(bikeRent == IndividualTransport(IndividualTransport::Bike, IndividualTransport::Rent));
        // This and the next check each change one of the two properties, so equality has to look
        // at both mode and qualifier.
        QVERIFY(bikeRent != IndividualTransport(IndividualTransport::Bike, IndividualTransport::Park));
        QVERIFY(bikeRent != IndividualTransport(IndividualTransport::Car, IndividualTransport::Rent));
        QVERIFY(IndividualTransport() == IndividualTransport(IndividualTransport::Walk, IndividualTransport::None));
        auto copy = bikeRent;
        copy.setQualifier(IndividualTransport::Park);
        QCOMPARE(bikeRent.qualifier(), IndividualTransport::Rent);
    }

    void individualTransportJson_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<IndividualTransport>("value");
        // The expected output has its own column because reading accepts incomplete objects, while
        // writing spells out both keys.
        QTest::addColumn<QString>("written");

        QTest::newRow("both") << QStringLiteral("{\"mode\": \"Bike\", \"qualifier\": \"Rent\"}")
                              << IndividualTransport(IndividualTransport::Bike, IndividualTransport::Rent)
                              << QStringLiteral("{\"mode\": \"Bike\", \"qualifier\": \"Rent\"}");
        QTest::newRow("mode only") << QStringLiteral("{\"mode\": \"Bike\"}") << IndividualTransport(IndividualTransport::Bike)
                                   << QStringLiteral("{\"mode\": \"Bike\", \"qualifier\": \"None\"}");
        QTest::newRow("empty") << QStringLiteral("{}") << IndividualTransport()
                               << QStringLiteral("{\"mode\": \"Walk\", \"qualifier\": \"None\"}");
        // A number is not accepted as an enumeration value in JSON, so the mode falls back to
        // Walk. The valid qualifier in the same object is still read.
        QTest::newRow("number for an enumeration") << QStringLiteral("{\"mode\": 2, \"qualifier\": \"Dropoff\"}")
                                                   << IndividualTransport(IndividualTransport::Walk, IndividualTransport::Dropoff)
                                                   << QStringLiteral("{\"mode\": \"Walk\", \"qualifier\": \"Dropoff\"}");
    }

    void individualTransportJson()
    {
        QFETCH(QString, json);
        QFETCH(IndividualTransport, value);
        QFETCH(QString, written);

        const auto read = IndividualTransport::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
        QVERIFY(read == value);
        QCOMPARE(IndividualTransport::toJson(read), QJsonDocument::fromJson(written.toUtf8()).object());
    }

    void individualTransportList()
    {
        const std::vector<IndividualTransport> list{IndividualTransport(IndividualTransport::Car, IndividualTransport::Park),
                                                    IndividualTransport(IndividualTransport::Walk)};
        const auto array = IndividualTransport::toJson(list);
        QCOMPARE(array.size(), 2);
        QCOMPARE(array.at(0).toObject(), parse("{\"mode\": \"Car\", \"qualifier\": \"Park\"}"));
        // The number 42 is not an object, yet it produces a default element instead of being
        // skipped: two entries plus this one give three.
        auto withNumber = array;
        withNumber.append(42);
        const auto read = IndividualTransport::fromJson(withNumber);
        QCOMPARE(read.size(), 3);
        QVERIFY(read[0] == list[0]);
        QVERIFY(read[1] == list[1]);
        QVERIFY(read[2] == IndividualTransport());
    }

    void fromVariant()
    {
        const IndividualTransport bikeRent(IndividualTransport::Bike, IndividualTransport::Rent);
        // The list mixes the accepted forms: a wrapped value, a map with enumeration names, and a
        // map with an integer. The plain number 5 is neither a value nor a map and must become a
        // default element.
        const QVariantList list{QVariant(bikeRent),
                                QVariantMap{{QStringLiteral("mode"), QStringLiteral("Car")}, {QStringLiteral("qualifier"), QStringLiteral("Park")}},
                                QVariant(5),
                                QVariantMap{{QStringLiteral("qualifier"), int(IndividualTransport::Pickup)}, {QStringLiteral("colour"), 1}}};
        const auto result = IndividualTransport::fromVariant(list);
        QCOMPARE(result.size(), 4);
        QVERIFY(result[0] == bikeRent);
        QVERIFY(result[1] == IndividualTransport(IndividualTransport::Car, IndividualTransport::Park));
        QVERIFY(result[2] == IndividualTransport());
        // Unlike in JSON, an integer is accepted for the qualifier here. The absent mode stays at
        // Walk and the unknown "colour" key has no effect.
        QVERIFY(result[3] == IndividualTransport(IndividualTransport::Walk, IndividualTransport::Pickup));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include has to come
// after the class, because its Q_OBJECT type is defined in this source file.
QTEST_GUILESS_MAIN(EquipmentTest)

#include "equipmenttest.moc"
