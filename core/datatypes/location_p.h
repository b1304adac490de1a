#ifndef MOVARI_LOCATION_P_H
#define MOVARI_LOCATION_P_H

#include "movari_export.h"

#include <QString>

namespace Movari {

class Location;

/** The location part of request cache keys: the coordinate in millionths of a degree
 *  where there is one, otherwise a hash of the name and address. */
MOVARI_AUTOTEST_EXPORT QString locationCacheKey(const Location &loc);

/** What Location::isSameName() compares of a name, as values a lookup can use:
 *  isSameName(a, b) holds exactly when one of a's and b's prefix forms starts with the other,
 *  or their fragments or their transliterated fragments are equal. */
struct LocationNameKeys {
    /** The name case-folded unit by unit as a case-insensitive prefix test compares it: a
     *  prefix of the name gives a prefix of this, of the same length. */
    QString prefixForm;
    /** The sorted fragments with diacritics stripped, one string. */
    QString fragments;
    /** The same with letters transliterated. */
    QString transliteratedFragments;
};
[[nodiscard]] MOVARI_AUTOTEST_EXPORT LocationNameKeys locationNameKeys(const QString &name);

}

#endif
