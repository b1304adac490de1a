/*
 * Feeds coach codes, formation texts, sector texts and JSON lists to the static parsers of
 * HafasMgateParser and compares the resulting vehicles, features and platforms. Helpers flatten a
 * vehicle to its section names and a platform to a line such as "A:0-0.5 B:0.5-1", so that a table
 * row can state the whole result. Where diagnostics matter, a MessageCounter surrounds the parser
 * call, and the test object's LibraryDebugLog member lasts through all tests. The tests
 * distinguish input that is merely empty or partial from input that is malformed and reported
 * once.
 */
#include "hafas/hafasmgateparser.h"
#include "librarydebuglog.h"
#include "platform.h"
#include "vehicle.h"

#include <QJsonDocument>
#include <QTest>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace {
// counts all messages while it lives
class MessageCounter
{
public:
    // Starts from zero each time. The count is shared, so a second counter created inside the life
    // of another would reset it.
    MessageCounter()
    {
        s_count = 0;
        m_previous = qInstallMessageHandler(&MessageCounter::handler);
    }
    // Puts the former handler back, also when a failed comparison leaves the test early.
    ~MessageCounter() { qInstallMessageHandler(m_previous); }
    [[nodiscard]] int count() const { return s_count; }

private:
    // Qt takes a plain function pointer, so the handler is static and so is the count it changes.
    // It passes nothing on: messages are swallowed while a counter lives.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &) { ++s_count; }
    static inline int s_count = 0;
    QtMessageHandler m_previous = nullptr;
};

// Takes JSON text for the train group, either one object or an array of them, as the parser is
// tested with both.
QByteArray formation(const QByteArray &carList)
{
    return "{\"SFormation\":{\"TrainGroups\":{\"TrainGroup\":" + carList + "}}}";
}

QStringList sectionNames(const Vehicle &vehicle)
{
    QStringList names;
    for (const auto &section : vehicle.sections()) {
        names.push_back(section.name());
    }
    return names;
}

// Keeps the order of the platform's sections and prints the positions as the parser left them, so
// wrong scaling or sorting shows in the string.
QString sectorList(const Platform &platform)
{
    QStringList sectors;
    for (const auto &section : platform.sections()) {
        sectors.push_back(
            section.name() + QLatin1Char(':') + QString::number(section.begin()) + QLatin1Char('-') + QString::number(section.end()));
    }
    return sectors.join(QLatin1Char(' '));
}
}

class HafasCoachCodesTest : public QObject
{
    Q_OBJECT
    // the diagnostics checked here are the library's debug output
    Movari::Test::LibraryDebugLog m_debugLog;
private Q_SLOTS:
    // Type and class come from two separate lookups on the same code. One that is unknown to both
    // yields a passenger car of unknown class.
    void vehicleSectionCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<VehicleSection::Type>("type");
        QTest::addColumn<VehicleSection::Classes>("classes");

        // A bare string literal is stored as a QString by the test table, which matches the column
        // type.
        QTest::newRow("restaurant") << "WR" << VehicleSection::RestaurantCar << VehicleSection::Classes(VehicleSection::UnknownClass);
        QTest::newRow("engine") << "LK" << VehicleSection::Engine << VehicleSection::Classes(VehicleSection::UnknownClass);
        QTest::newRow("W2") << "W2" << VehicleSection::PassengerCar << VehicleSection::Classes(VehicleSection::SecondClass);
        QTest::newRow("2") << "2" << VehicleSection::PassengerCar << VehicleSection::Classes(VehicleSection::SecondClass);
        QTest::newRow("1") << "1" << VehicleSection::PassengerCar << VehicleSection::Classes(VehicleSection::FirstClass);
        QTest::newRow("case matters") << "wr" << VehicleSection::PassengerCar << VehicleSection::Classes(VehicleSection::UnknownClass);
        // The prefixed form exists for second class only: "W2" and "2" agree, "W1" and "1" do not.
        QTest::newRow("W1 is no code") << "W1" << VehicleSection::PassengerCar << VehicleSection::Classes(VehicleSection::UnknownClass);
        QTest::newRow("empty") << "" << VehicleSection::PassengerCar << VehicleSection::Classes(VehicleSection::UnknownClass);
    }

    void vehicleSectionCodes()
    {
        QFETCH(QString, code);
        QFETCH(VehicleSection::Type, type);
        QFETCH(VehicleSection::Classes, classes);
        QCOMPARE(HafasMgateParser::parseVehicleSectionType(code), type);
        QCOMPARE(HafasMgateParser::parseVehicleSectionClass(code), classes);
    }

    // NoFeature alone does not tell whether a code was recognised. A known code without a feature
    // gives Available and no message, an unknown one gives Unknown and one message.
    void vehicleSectionFeature_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<Feature::Type>("type");
        QTest::addColumn<Feature::Availability>("availability");
        QTest::addColumn<int>("messages");

        QTest::newRow("wheelchair") << "AbteilRollstuhl" << Feature::WheelchairAccessible << Feature::Available << 0;
        QTest::newRow("bikes") << "AbteilVeloPl" << Feature::BikeStorage << Feature::Available << 0;
        // Space that needs a reservation is the same feature type, marked as Conditional.
        QTest::newRow("bikes with reservation") << "AbteilVeloRes" << Feature::BikeStorage << Feature::Conditional << 0;
        QTest::newRow("known, no feature") << "FA" << Feature::NoFeature << Feature::Available << 0;
        QTest::newRow("business") << "AbteilBusiness" << Feature::NoFeature << Feature::Available << 0;
        QTest::newRow("low floor") << "NiederflurEinstieg" << Feature::NoFeature << Feature::Available << 0;
        QTest::newRow("unknown") << "AbteilKino" << Feature::NoFeature << Feature::Unknown << 1;
        // Codes are compared as a whole, so the common beginning of several codes matches none of
        // them.
        QTest::newRow("prefix of a code") << "Abteil" << Feature::NoFeature << Feature::Unknown << 1;
        QTest::newRow("case matters") << "fa" << Feature::NoFeature << Feature::Unknown << 1;
        QTest::newRow("empty") << "" << Feature::NoFeature << Feature::Unknown << 1;
    }

    void vehicleSectionFeature()
    {
        QFETCH(QString, code);
        QFETCH(Feature::Type, type);
        QFETCH(Feature::Availability, availability);
        QFETCH(int, messages);

        // Created right before the call, so that only messages from the parser are counted.
        MessageCounter counter;
        const auto feature = HafasMgateParser::parseVehicleSectionFeature(code);
        QCOMPARE(counter.count(), messages);
        QCOMPARE(feature.type(), type);
        QCOMPARE(feature.availability(), availability);
    }

    void unknownFeatureCodeMessage()
    {
        // The quotes are those QDebug puts around a QString. The test fails if this exact message
        // does not appear.
        QTest::ignoreMessage(QtDebugMsg, "Unknown vehicle section feature code: \"XY\"");
        QCOMPARE(HafasMgateParser::parseVehicleSectionFeature(QStringLiteral("XY")).type(), Feature::NoFeature);
    }

    // Readable text in which something may be missing: the result is then a vehicle without
    // sections.
    void formationRemark_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("names");

        const QByteArray cars
            = "{\"Car\":[{\"number\":\"21\",\"type\":\"W2\",\"section\":\"A\"},{\"number\":\"22\",\"type\":\"1\",\"section\":\"B\"}]}";
        QTest::newRow("group object") << formation(cars) << QStringList{u"21"_s, u"22"_s};
        // Car 31 belongs to the second group and must not appear.
        QTest::newRow("group array, first only")
            << formation("[" + cars + ",{\"Car\":[{\"number\":\"31\"}]}]") << QStringList{u"21"_s, u"22"_s};
        // Whatever follows the last closing brace is cut off before parsing.
        QTest::newRow("trailing text") << formation(cars) + " \n[Wagenreihung]" << QStringList{u"21"_s, u"22"_s};
        QTest::newRow("empty group array") << formation("[]") << QStringList();
        QTest::newRow("no groups") << QByteArray("{\"SFormation\":{}}") << QStringList();
        // A lone car object is not treated as a list of one, in contrast to the group, which may
        // be an object.
        QTest::newRow("cars not an array") << formation("{\"Car\":{\"number\":\"1\"}}") << QStringList();
    }

    void formationRemark()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, names);
        QCOMPARE(sectionNames(HafasMgateParser::parseFormationRemark(text)), names);
    }

    void formationRemarkMalformed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("no brace") << QByteArray("Wagenreihung folgt");
        QTest::newRow("empty") << QByteArray();
        // Contains closing braces, so cutting after the last one succeeds and the JSON parser has
        // to refuse the rest.
        QTest::newRow("truncated") << QByteArray("{\"SFormation\":{\"TrainGroups\":{\"TrainGroup\":{\"Car\":[{\"number\":\"1\"}");
        QTest::newRow("only a closing brace") << QByteArray("}");
    }

    // However the text is broken, there is one message, not one per failed step, and the vehicle
    // has no sections.
    void formationRemarkMalformed()
    {
        QFETCH(QByteArray, text);
        MessageCounter counter;
        const auto vehicle = HafasMgateParser::parseFormationRemark(text);
        QVERIFY(vehicle.sections().empty());
        QCOMPARE(counter.count(), 1);
    }

    void formationCars()
    {
        // The attributes come as a single object for car 21, as an array for car 22 and not at all
        // for car 23.
        const auto cars = QJsonDocument::fromJson(
            "[{\"number\":\"21\",\"type\":\"W2\",\"section\":\"A\",\"CarAttributes\":{\"Attr\":{\"code\":\"AbteilVeloPl\"}}},"
            "{\"number\":\"22\",\"type\":\"1\",\"section\":\"B\",\"CarAttributes\":{\"Attr\":[{\"code\":\"AbteilRollstuhl\"},"
            "{\"code\":\"NiederflurEinstieg\"},{\"code\":\"AbteilVeloRes\"}]}},"
            "{\"number\":\"23\",\"type\":\"WR\"}]")
                              .array();
        std::vector<VehicleSection> sections;
        // One section exists beforehand, which shows that the parser adds to the vector instead of
        // replacing its content. Cars 21, 22 and 23 therefore end up at indexes 1, 2 and 3.
        sections.emplace_back();
        HafasMgateParser::parseFormationCars(cars, sections);
        QCOMPARE(sections.size(), 4); // appended

        const auto &second = sections[1];
        QCOMPARE(second.name(), u"21"_s);
        QCOMPARE(second.type(), VehicleSection::PassengerCar);
        QCOMPARE(second.classes(), VehicleSection::SecondClass);
        QCOMPARE(second.platformSectionName(), u"A"_s);
        QCOMPARE(second.sectionFeatures().size(), 1);
        QCOMPARE(second.sectionFeatures()[0].type(), Feature::BikeStorage);
        QCOMPARE(second.sectionFeatures()[0].availability(), Feature::Available);

        const auto &third = sections[2];
        QCOMPARE(third.classes(), VehicleSection::FirstClass);
        // Three codes give two features, because "NiederflurEinstieg" is known but maps to
        // NoFeature and is dropped.
        QCOMPARE(third.sectionFeatures().size(), 2);
        QCOMPARE(third.feature(Feature::WheelchairAccessible).availability(), Feature::Available);
        QCOMPARE(third.feature(Feature::BikeStorage).availability(), Feature::Conditional);

        // Without a section or attributes the car is still added, with these fields empty.
        QCOMPARE(sections[3].type(), VehicleSection::RestaurantCar);
        QVERIFY(sections[3].platformSectionName().isEmpty());
        QVERIFY(sections[3].sectionFeatures().empty());
    }

    // Positions are divided by the largest end found. With ends 200 and 400 the first sector
    // becomes 0 to 0.5 and the second 0.5 to 1.
    void sectorRemark_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("sectors");
        QTest::addColumn<int>("messages");

        QTest::newRow("relative positions") << QByteArray(
            "<Sectors><PS n=\"A\" s=\"0\" e=\"200\"/><PS n=\"B\" s=\"200\" e=\"400\"/></Sectors>")
                                            << u"A:0-0.5 B:0.5-1"_s << 0;
        // Sectors are found at any depth and stay in document order, so B comes before A. The
        // scale still covers both: 150 of 300 is 0.5.
        QTest::newRow("nested and unordered") << QByteArray(
            "<X><Y><PS n=\"B\" s=\"150\" e=\"300\"/></Y><PS n=\"A\" s=\"0\" e=\"150\"/></X>")
                                              << u"B:0.5-1 A:0-0.5"_s << 0;
        // A start that is no number reads as 0, without a message.
        QTest::newRow("not a number") << QByteArray("<Sectors><PS n=\"A\" s=\"x\" e=\"100\"/></Sectors>") << u"A:0-1"_s << 0;
        // The largest end is 0 here, so the positions stay as they are instead of being divided by
        // it.
        QTest::newRow("all zero") << QByteArray("<Sectors><PS n=\"A\"/></Sectors>") << u"A:0-0"_s << 0;
        // Sectors read before the error are kept and scaled among themselves, so 50 of 50 gives 1.
        QTest::newRow("broken after the first")
            << QByteArray("<Sectors><PS n=\"A\" s=\"0\" e=\"50\"/><PS n=\"B\" s=\"50\" e=</Sectors>") << u"A:0-1"_s << 1;
        QTest::newRow("not XML") << QByteArray("Sektor A-C") << QString() << 1;
        // refused at the declaration, before its entity is used
        QTest::newRow("document type") << QByteArray("<!DOCTYPE S [<!ENTITY n \"A\">]><S><PS n=\"&n;\" s=\"0\" e=\"50\"/></S>") << QString() << 1;
        // refused at a fixed depth, as every reader of XML answers
        const QByteArray sector("<PS n=\"A\" s=\"0\" e=\"50\"/>");
        QTest::newRow("nested too deeply") << QByteArray("<X>").repeated(300) + sector + QByteArray("</X>").repeated(300) << QString() << 1;
        // Together with the row above this brackets the depth limit: 200 enclosing elements are
        // accepted, 300 are refused with one message and no sector.
        QTest::newRow("nested deeply") << QByteArray("<X>").repeated(200) + sector + QByteArray("</X>").repeated(200) << u"A:0-1"_s << 0;
    }

    void sectorRemark()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, sectors);
        QFETCH(int, messages);

        MessageCounter counter;
        const auto platform = HafasMgateParser::parsePlatformSectorRemark(text);
        QCOMPARE(counter.count(), messages);
        QCOMPARE(sectorList(platform), sectors);
        // Positions are fractions of the platform, so its length is 1 even if no sector was read.
        QCOMPARE(platform.length(), 1);
    }

    // The JSON list follows the same scaling as the text form and yields one platform per entry.
    void platformSectors()
    {
        const auto common
            = QJsonDocument::fromJson("{\"tcpdL\":[{\"PS\":[{\"n\":\"A\",\"s\":0,\"e\":200},{\"n\":\"B\",\"s\":200,\"e\":400}]},"
                                      "{},{\"PS\":[{\"n\":\"C\",\"e\":-5}]}]}")
                  .object();
        const auto platforms = HafasMgateParser::parsePlatformSectors(common);
        QCOMPARE(platforms.size(), 3);
        QCOMPARE(sectorList(platforms[0]), u"A:0-0.5 B:0.5-1"_s);
        QCOMPARE(platforms[0].length(), 1);
        // keeps its position in the list
        QVERIFY(platforms[1].sections().empty());
        // A missing start reads as 0. The only end is negative, so there is no scale and -5
        // remains; the first dash is the separator, the second the sign.
        QCOMPARE(sectorList(platforms[2]), u"C:0--5"_s);
    }

    // Resolves two levels of indexes: a group lists positions in the car list, and a car's type is
    // a position in the list of type codes. Group and car order are kept.
    void trainComposition()
    {
        const auto common = QJsonDocument::fromJson(
            "{\"stcLiL\":[{\"id\":\"1\"},{\"id\":\"W2\"},{\"id\":\"WR\"}],"
            "\"stcCarL\":[{\"number\":\"1\",\"type\":0,\"attrL\":[{\"c\":\"AbteilRollstuhl\"},{\"c\":\"FA\"}]},"
            "{\"number\":\"2\",\"type\":1},{\"number\":\"3\",\"type\":2},"
            "{\"number\":\"4\",\"type\":3},{\"number\":\"5\",\"type\":-1},{\"number\":\"6\"},{\"number\":\"7\",\"type\":\"1\"}],"
            "\"stcGrpL\":[{\"carL\":[2,0,1,99,-1,\"0\",1.5]},{\"carL\":[3,4,5,6]},{}]}")
                                .object();
        const auto vehicles = HafasMgateParser::parseTrainComposition(common);
        QCOMPARE(vehicles.size(), 3);
        // The indexes 2, 0, 1 give cars 3, 1, 2. The entries 99, -1, "0" and 1.5 name no car and
        // are skipped.
        QCOMPARE(sectionNames(vehicles[0]), (QStringList{u"3"_s, u"1"_s, u"2"_s}));
        const auto sections = vehicles[0].sections();
        QCOMPARE(sections[0].type(), VehicleSection::RestaurantCar);
        // Car 1 has type 0, which selects the code "1" and hence first class.
        QCOMPARE(sections[1].classes(), VehicleSection::FirstClass);
        // "FA" maps to NoFeature and is left out, as in formationCars.
        QCOMPARE(sections[1].sectionFeatures().size(), 1);
        QCOMPARE(sections[1].sectionFeatures()[0].type(), Feature::WheelchairAccessible);
        QCOMPARE(sections[2].classes(), VehicleSection::SecondClass);

        // coaches whose type indexes nothing keep the defaults
        QCOMPARE(sectionNames(vehicles[1]), (QStringList{u"4"_s, u"5"_s, u"6"_s, u"7"_s}));
        for (const auto &section : vehicles[1].sections()) {
            QCOMPARE(section.type(), VehicleSection().type());
            QCOMPARE(section.classes(), VehicleSection::Classes(VehicleSection::UnknownClass));
        }
        // A group without a car list still yields a vehicle, so later groups keep their index.
        QVERIFY(vehicles[2].sections().empty());
    }
};

QTEST_GUILESS_MAIN(HafasCoachCodesTest)

#include "hafascoachcodestest.moc"
