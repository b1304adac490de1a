#ifndef MOVARI_LOCATION_P_H
#define MOVARI_LOCATION_P_H

#include "movari_export.h"

#include <QString>

namespace Movari {

class Location;

/** The location part of request cache keys: the coordinate in millionths of a degree
 *  where there is one, otherwise a hash of the name and address. */
MOVARI_AUTOTEST_EXPORT QString locationCacheKey(const Location &loc);

}

#endif
