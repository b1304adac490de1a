#ifndef MOVARI_UICCOACHNUMBER_P_H
#define MOVARI_UICCOACHNUMBER_P_H

#include "movari_export.h"
#include "vehiclesection.h"

#include <QStringView>

#include <vector>

namespace Movari {

// What a coach's UIC number and its type designation (the letter code painted on it) say
// about it, for layout services that don't tell these things themselves.

/** The owner's country code (characters 3 and 4 of the number, a view into it); empty for a number
 *  shorter than 5 characters. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QStringView uicCoachCountryCode(QStringView coachNumber);
[[nodiscard]] MOVARI_AUTOTEST_EXPORT VehicleSection::Classes uicCoachClasses(QStringView coachNumber, QStringView coachDesignation);
/** The kind of vehicle, UnknownType when nothing matches. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT VehicleSection::Type uicCoachType(QStringView coachNumber, QStringView coachDesignation);
/** Number of decks, at least 1. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT int uicCoachDeckCount(QStringView coachNumber, QStringView coachDesignation);
/** The amenities, all available, in feature order. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT std::vector<Feature> uicCoachFeatures(QStringView coachNumber, QStringView coachDesignation);

}

#endif
