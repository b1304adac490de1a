/*
 * Checks how a UIC coach number and the designation letters together yield country, type, classes,
 * decks and features of a coach. Both tests are table-driven: the _data slots fill the rows and
 * the slot of the same name runs once per row. Most decode rows isolate one rule by keeping the
 * other input empty or neutral, so a failing row points to the rule that changed.
 */
#include "uiccoachnumber_p.h"

#include <QTest>

using namespace Movari;

namespace {
// Turns the features into one line of text, so that a table row can state them as a plain string.
// The order is kept and therefore checked as well, and a feature that is not available is marked
// and cannot pass as a normal one.
QString typeNames(const std::vector<Feature> &features)
{
    QStringList names;
    for (const auto &f : features) {
        names.push_back(QString::fromUtf8(QMetaEnum::fromType<Feature::Type>().valueToKey(f.type())));
        if (f.availability() != Feature::Available) {
            names.back() += QLatin1String("(not available)");
        }
    }
    return names.join(QLatin1Char(' '));
}
}

class UicCoachNumberTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void countryCode_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("country");

        // The country is the third and fourth digit: 50 80 20... gives 80.
        QTest::newRow("twelve digits") << "508020123456" << "80";
        QTest::newRow("five characters") << "50814" << "81";
        // The digits 80 are present here too, but fewer than five characters give no country at
        // all.
        QTest::newRow("four characters") << "5080" << "";
        QTest::newRow("empty") << "" << "";
    }

    void countryCode()
    {
        QFETCH(QString, number);
        QFETCH(QString, country);
        QCOMPARE(uicCoachCountryCode(number).toString(), country);
    }

    void decode_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("designation");
        QTest::addColumn<VehicleSection::Type>("type");
        QTest::addColumn<VehicleSection::Classes>("classes");
        QTest::addColumn<int>("decks");
        QTest::addColumn<QString>("features");

        using VS = VehicleSection;
        const auto none = VS::Classes(VS::UnknownClass);
        const auto first = VS::Classes(VS::FirstClass);
        const auto second = VS::Classes(VS::SecondClass);
        const auto both = VS::FirstClass | VS::SecondClass;

        QTest::newRow("WR, any number") << "" << "WRmz" << VS::RestaurantCar << none << 1 << "Restaurant";
        // The letters A and B outweigh the number, whose fifth digit 2 alone would mean second
        // class.
        QTest::newRow("DAB") << "508026" << "DABpza" << VS::PassengerCar << both << 2 << "AirConditioning";
        QTest::newRow("DD car transporter") << "" << "DDm" << VS::CarTransportCar << none << 2 << "";
        // the number's PassengerCar gives way to the country letter f; only passenger and
        // sleeping cars read the class from the fifth digit
        QTest::newRow("control car by country letter") << "508022000000" << "xfx" << VS::ControlCar << none << 1 << "";
        // xyz has no class letter, so the number decides: its fifth digit is 1 in 5080 1, which
        // means first class.
        QTest::newRow("class from fifth digit 1") << "508012000000" << "xyz" << VS::PassengerCar << first << 1 << "";
        QTest::newRow("class from fifth digit 3") << "508032000000" << "xyz" << VS::PassengerCar << both << 1 << "";
        QTest::newRow("class from fifth digit 5") << "508052000000" << "xyz" << VS::PassengerCar << second << 1 << "";
        // 4 stands for no class here, unlike its neighbours 3 and 5.
        QTest::newRow("class from fifth digit 4") << "508042000000" << "xyz" << VS::PassengerCar << none << 1 << "";
        // The fifth digit 1 is there, but a number that ends with it is still too short to give a
        // class.
        QTest::newRow("fifth digit, number too short") << "50801" << "xyz" << VS::PassengerCar << none << 1 << "";
        QTest::newRow("sleeping car reads the fifth digit") << "718022000000" << "T" << VS::SleepingCar << second << 1 << "";
        // the row p comes before -ds and ends the country step; -ds still adds a deck
        QTest::newRow("Austrian p and -ds") << "508126000000" << "Bmpz-ds" << VS::PassengerCar << second << 2 << "";
        // Same number as the row above but only one deck, so the second deck there comes from -ds
        // and not from the number.
        QTest::newRow("Austrian -s") << "508126000000" << "Bmx-s" << VS::ControlCar << second << 1 << "";
        QTest::newRow("air conditioning from number") << "738021000000" << "Bvmz" << VS::PassengerCar << second << 1 << "AirConditioning";
        // The fifth digit is 1, yet no class results, because an engine does not read it.
        QTest::newRow("engine") << "918011000000" << "" << VS::Engine << none << 1 << "";
        // With A in front, the coach stays a passenger car with first class, and the restaurant
        // shows up only as a feature.
        QTest::newRow("AR restaurant coach") << "508085000000" << "ARkimbz" << VS::PassengerCar << first << 1 << "Restaurant WheelchairAccessible";
        // p, b and d each add one feature, and the result lists them in exactly this order.
        QTest::newRow("German letters") << "508021000000" << "Bpmbdz" << VS::PassengerCar << second << 1
                                        << "AirConditioning WheelchairAccessible BikeStorage";
        // rows are tried in table order: f before p
        QTest::newRow("German f before p") << "508021000000" << "Bpf" << VS::ControlCar << second << 1 << "AirConditioning";
        QTest::newRow("Czech double deck") << "505426000000" << "Bmo" << VS::PassengerCar << second << 2 << "";
        QTest::newRow("Swiss letters") << "508526000000" << "WRrt" << VS::RestaurantCar << none << 1 << "Restaurant";
        QTest::newRow("French letters") << "508726000000" << "Bhue" << VS::PassengerCar << second << 2
                                        << "AirConditioning WheelchairAccessible";
        // The same letters as in the German row give neither a control car nor air conditioning
        // for country 83.
        QTest::newRow("other country ignores letters") << "508326000000" << "Bpf" << VS::PassengerCar << second << 1 << "";
        // table C is consulted only with a country code, which needs five characters
        QTest::newRow("short number, no country") << "5080" << "f" << VS::PassengerCar << none << 1 << "";
        // The lower-case b is not the class letter B, so second class comes from the fifth digit
        // 2, and the capital F does not make a control car.
        QTest::newRow("case-sensitive") << "508021000000" << "bF" << VS::PassengerCar << second << 1 << "WheelchairAccessible";
        // Even without any input the deck count is 1, not 0.
        QTest::newRow("nothing known") << "" << "" << VS::UnknownType << none << 1 << "";
        // Without a number, both the type and the two classes have to come from the letters alone.
        QTest::newRow("WLAB sleeping car") << "" << "WLABmz" << VS::SleepingCar << both << 1 << "";
        QTest::newRow("WLA") << "718012000000" << "WLAm" << VS::SleepingCar << first << 1 << "";
    }

    void decode()
    {
        QFETCH(QString, number);
        QFETCH(QString, designation);
        QFETCH(VehicleSection::Type, type);
        QFETCH(VehicleSection::Classes, classes);
        QFETCH(int, decks);
        QFETCH(QString, features);

        // The four functions get the same pair of inputs. QCOMPARE leaves the slot at the first
        // mismatch, so a wrong type hides later differences in that row.
        QCOMPARE(uicCoachType(number, designation), type);
        QCOMPARE(uicCoachClasses(number, designation), classes);
        QCOMPARE(uicCoachDeckCount(number, designation), decks);
        const auto list = uicCoachFeatures(number, designation);
        QCOMPARE(typeNames(list), features);
    }
};

QTEST_GUILESS_MAIN(UicCoachNumberTest)
#include "uiccoachnumbertest.moc"
