/*
 * Derives a coach's type, classes, deck count and features from its number and designation.
 * Constant tables cover designation prefixes, the first two digits of the number, and designation
 * letters whose meaning depends on the country in the third and fourth digits. Type and features
 * draw on all of these, decks on the designation tables, and classes on the prefix with the number
 * as fallback. Positions count from the first character, so the number must come without
 * separators. Letters are matched with case, which keeps "B" and "b" apart.
 */
#include "uiccoachnumber_p.h"

#include <QLatin1StringView>

#include <algorithm>
#include <span>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {

using Type = VehicleSection::Type;
constexpr auto NoClass = VehicleSection::UnknownClass;
constexpr auto First = VehicleSection::FirstClass;
constexpr auto Second = VehicleSection::SecondClass;
constexpr int FirstAndSecond = VehicleSection::FirstClass | VehicleSection::SecondClass;

// Type designation prefixes; longer prefixes come before the shorter ones they start with.
struct DesignationPrefix {
    QLatin1StringView prefix;
    // VehicleSection class flags combined as an int; uicCoachClasses() turns them back into flags.
    int classes;
    Feature::Type feature;
    Type type;
    int decks;
};
constexpr DesignationPrefix DesignationPrefixes[] = {
    {"AB"_L1, FirstAndSecond, Feature::NoFeature, VehicleSection::UnknownType, 1},
    {"AR"_L1, First, Feature::Restaurant, VehicleSection::PassengerCar, 1},
    {"A"_L1, First, Feature::NoFeature, VehicleSection::UnknownType, 1},
    {"BR"_L1, Second, Feature::Restaurant, VehicleSection::PassengerCar, 1},
    {"B"_L1, Second, Feature::NoFeature, VehicleSection::UnknownType, 1},
    {"DAB"_L1, FirstAndSecond, Feature::NoFeature, VehicleSection::UnknownType, 2},
    {"DA"_L1, First, Feature::NoFeature, VehicleSection::UnknownType, 2},
    {"DB"_L1, Second, Feature::NoFeature, VehicleSection::UnknownType, 2},
    {"DD"_L1, NoClass, Feature::NoFeature, VehicleSection::CarTransportCar, 2},
    {"WLAB"_L1, FirstAndSecond, Feature::NoFeature, VehicleSection::SleepingCar, 1},
    {"WLA"_L1, First, Feature::NoFeature, VehicleSection::UnknownType, 1},
    {"WLB"_L1, Second, Feature::NoFeature, VehicleSection::UnknownType, 1},
    {"WR"_L1, NoClass, Feature::Restaurant, VehicleSection::RestaurantCar, 1},
    {"KA"_L1, First, Feature::NoFeature, VehicleSection::UnknownType, 1},
    {"KB"_L1, Second, Feature::NoFeature, VehicleSection::UnknownType, 1},
};

// Coach number prefixes (the kind of vehicle by the first two digits).
struct NumberPrefix {
    QLatin1StringView prefix;
    Type type;
    Feature::Type feature;
};
// The prefixes are distinct and equally long, so at most one row matches a number and their order
// has no effect.
constexpr NumberPrefix NumberPrefixes[] = {
    {"50"_L1, VehicleSection::PassengerCar, Feature::NoFeature},
    {"70"_L1, VehicleSection::PassengerCar, Feature::AirConditioning},
    {"71"_L1, VehicleSection::SleepingCar, Feature::NoFeature},
    {"73"_L1, VehicleSection::PassengerCar, Feature::AirConditioning},
    {"91"_L1, VehicleSection::Engine, Feature::NoFeature},
    {"92"_L1, VehicleSection::Engine, Feature::NoFeature},
};

// Letter codes by owner country, grouped by country in ascending order;
// within a country the order of the rows matters.
struct CountryLetters {
    QLatin1StringView country;
    QLatin1StringView letters;
    Feature::Type feature;
    Type type;
    // 1 is the neutral value, since uicCoachDeckCount() takes the maximum.
    int decks;
};
constexpr CountryLetters CountryLetterCodes[] = {
    {"54"_L1, "b"_L1, Feature::WheelchairAccessible, VehicleSection::UnknownType, 1},
    {"54"_L1, "c"_L1, Feature::NoFeature, VehicleSection::CouchetteCar, 1},
    {"54"_L1, "d"_L1, Feature::BikeStorage, VehicleSection::UnknownType, 1},
    {"54"_L1, "f"_L1, Feature::NoFeature, VehicleSection::ControlCar, 1},
    {"54"_L1, "o"_L1, Feature::NoFeature, VehicleSection::UnknownType, 2},
    {"54"_L1, "z"_L1, Feature::AirConditioning, VehicleSection::PassengerCar, 1},
    {"80"_L1, "b"_L1, Feature::WheelchairAccessible, VehicleSection::UnknownType, 1},
    {"80"_L1, "c"_L1, Feature::NoFeature, VehicleSection::CouchetteCar, 1},
    {"80"_L1, "d"_L1, Feature::BikeStorage, VehicleSection::UnknownType, 1},
    {"80"_L1, "f"_L1, Feature::NoFeature, VehicleSection::ControlCar, 1},
    {"80"_L1, "k"_L1, Feature::Restaurant, VehicleSection::UnknownType, 1},
    {"80"_L1, "p"_L1, Feature::AirConditioning, VehicleSection::PassengerCar, 1},
    {"80"_L1, "q"_L1, Feature::NoFeature, VehicleSection::ControlCar, 1},
    {"81"_L1, "b"_L1, Feature::WheelchairAccessible, VehicleSection::UnknownType, 1},
    {"81"_L1, "c"_L1, Feature::NoFeature, VehicleSection::CouchetteCar, 1},
    {"81"_L1, "f"_L1, Feature::NoFeature, VehicleSection::ControlCar, 1},
    {"81"_L1, "p"_L1, Feature::NoFeature, VehicleSection::PassengerCar, 1},
    {"81"_L1, "-s"_L1, Feature::NoFeature, VehicleSection::ControlCar, 1},
    {"81"_L1, "-dl"_L1, Feature::NoFeature, VehicleSection::PassengerCar, 2},
    {"81"_L1, "-ds"_L1, Feature::NoFeature, VehicleSection::ControlCar, 2},
    {"85"_L1, "c"_L1, Feature::NoFeature, VehicleSection::CouchetteCar, 1},
    {"85"_L1, "r"_L1, Feature::Restaurant, VehicleSection::UnknownType, 1},
    {"85"_L1, "t"_L1, Feature::NoFeature, VehicleSection::ControlCar, 1},
    {"87"_L1, "c"_L1, Feature::NoFeature, VehicleSection::CouchetteCar, 1},
    {"87"_L1, "e"_L1, Feature::NoFeature, VehicleSection::UnknownType, 2},
    {"87"_L1, "h"_L1, Feature::WheelchairAccessible, VehicleSection::UnknownType, 1},
    {"87"_L1, "u"_L1, Feature::AirConditioning, VehicleSection::UnknownType, 1},
};

// Compares a row with a bare country in both argument orders, as std::equal_range needs both to
// find the start and end of a group.
struct CountryLess {
    bool operator()(const CountryLetters &row, QStringView country) const
    {
        return row.country.compare(country) < 0;
    }
    bool operator()(QStringView country, const CountryLetters &row) const
    {
        return row.country.compare(country) > 0;
    }
};

// The rows of the number's owner country.
std::span<const CountryLetters> countryRows(QStringView coachNumber)
{
    const auto country = uicCoachCountryCode(coachNumber);
    if (country.isEmpty()) {
        return {};
    }
    // The binary search relies on the table being sorted by country; a row outside its group could
    // be missed. A country without rows gives an empty span. The span points into the constant
    // table, so it does not depend on the number's lifetime.
    const auto [first, last] = std::equal_range(std::begin(CountryLetterCodes), std::end(CountryLetterCodes), country, CountryLess());
    return {first, last};
}

// The first matching row wins, so "ABm" finds "AB" and not "A"; null when nothing matches.
const DesignationPrefix *findDesignationPrefix(QStringView coachDesignation)
{
    const auto it = std::find_if(std::begin(DesignationPrefixes), std::end(DesignationPrefixes), [coachDesignation](const auto &row) {
        return coachDesignation.startsWith(row.prefix);
    });
    return it != std::end(DesignationPrefixes) ? it : nullptr;
}

const NumberPrefix *findNumberPrefix(QStringView coachNumber)
{
    const auto it = std::find_if(std::begin(NumberPrefixes), std::end(NumberPrefixes), [coachNumber](const auto &row) {
        return coachNumber.startsWith(row.prefix);
    });
    return it != std::end(NumberPrefixes) ? it : nullptr;
}

}

// For "508020" this gives "80". The view refers to the caller's text and is valid only as long as
// that is. The characters are not checked for being digits; an unknown pair just matches no table
// row.
QStringView Movari::uicCoachCountryCode(QStringView coachNumber)
{
    if (coachNumber.size() < 5) {
        return {};
    }
    return coachNumber.mid(2, 2);
}

VehicleSection::Type Movari::uicCoachType(QStringView coachNumber, QStringView coachDesignation)
{
    // PassengerCar is the generic answer: remember it and let a more specific one replace it
    bool passengerCar = false;
    // True ends the search with this type. PassengerCar only sets the flag and gives false, so the
    // next table is still asked.
    const auto decide = [&passengerCar](Type type) {
        if (type == VehicleSection::PassengerCar) {
            passengerCar = true;
            return false;
        }
        return true;
    };

    for (const auto &row : DesignationPrefixes) {
        if (row.type != VehicleSection::UnknownType && coachDesignation.startsWith(row.prefix)) {
            if (decide(row.type)) {
                return row.type;
            }
            // A generic row ends the scan of this table only: its later rows are not tried, but
            // the number is.
            break;
        }
    }
    for (const auto &row : NumberPrefixes) {
        if (row.type != VehicleSection::UnknownType && coachNumber.startsWith(row.prefix)) {
            if (decide(row.type)) {
                return row.type;
            }
            break;
        }
    }
    // With number "508020" and designation "Bf", "50" has only set the flag so far; the "f" row of
    // country 80 then makes the result ControlCar. With "B" alone no letter row matches and
    // PassengerCar remains.
    for (const auto &row : countryRows(coachNumber)) {
        if (row.type != VehicleSection::UnknownType && coachDesignation.contains(row.letters)) {
            if (decide(row.type)) {
                return row.type;
            }
            break;
        }
    }
    return passengerCar ? VehicleSection::PassengerCar : VehicleSection::UnknownType;
}

VehicleSection::Classes Movari::uicCoachClasses(QStringView coachNumber, QStringView coachDesignation)
{
    // A matching prefix settles the classes even when its row has none: for "WR" the number is not
    // consulted.
    if (const auto row = findDesignationPrefix(coachDesignation)) {
        return VehicleSection::Classes::fromInt(row->classes);
    }

    const auto type = uicCoachType(coachNumber, coachDesignation);
    // Other types stop here, so an engine's fifth digit is not taken for a class. The length check
    // also keeps index 4 within the text. "508020" without a designation is a PassengerCar with
    // digit 2, hence SecondClass.
    if ((type != VehicleSection::PassengerCar && type != VehicleSection::SleepingCar) || coachNumber.size() < 6) {
        return VehicleSection::UnknownClass;
    }
    // the fifth digit of a passenger coach's number is its class
    switch (coachNumber[4].unicode()) {
    case u'1':
        return VehicleSection::FirstClass;
    case u'2':
    case u'5':
        return VehicleSection::SecondClass;
    case u'3':
        return VehicleSection::FirstClass | VehicleSection::SecondClass;
    default:
        return VehicleSection::UnknownClass;
    }
}

int Movari::uicCoachDeckCount(QStringView coachNumber, QStringView coachDesignation)
{
    const auto row = findDesignationPrefix(coachDesignation);
    auto decks = row ? std::max(row->decks, 1) : 1;
    // Unlike for the type, every matching letter row counts, and it can raise the result but not
    // lower it: "Bo" starts at 1 from "B" and becomes 2 for country 54 through "o".
    for (const auto &countryRow : countryRows(coachNumber)) {
        if (coachDesignation.contains(countryRow.letters)) {
            decks = std::max(decks, countryRow.decks);
        }
    }
    return decks;
}

std::vector<Feature> Movari::uicCoachFeatures(QStringView coachNumber, QStringView coachDesignation)
{
    std::vector<Feature> features;
    const auto add = [&features](Feature::Type type) {
        // NoFeature marks rows that exist for their class, type or decks and must not reach the
        // list.
        if (type != Feature::NoFeature) {
            Feature::addToList(features, Feature(type, Feature::Available));
        }
    };

    if (const auto row = findDesignationPrefix(coachDesignation)) {
        add(row->feature);
    }
    if (const auto row = findNumberPrefix(coachNumber)) {
        add(row->feature);
    }
    // Every matching row contributes: number "738020" with "Bbd" has AirConditioning from "73",
    // then adds WheelchairAccessible for "b" and BikeStorage for "d".
    for (const auto &row : countryRows(coachNumber)) {
        if (coachDesignation.contains(row.letters)) {
            add(row.feature);
        }
    }
    return features;
}
