#ifndef MOVARI_LOCATIONREPLY_P_H
#define MOVARI_LOCATIONREPLY_P_H

#include "movari_export.h"

#include <vector>

namespace Movari {

class Location;

/** Merges the duplicates in @p locations: each place in turn absorbs every later one that
 *  Location::isSame() finds the same, compared as it stands after the merges before; merged
 *  places are removed, the order of the rest is kept. Only candidates that can be the same are
 *  compared, so that the work grows with n log n rather than with n². */
MOVARI_AUTOTEST_EXPORT void mergeDuplicateLocations(std::vector<Location> &locations);

}

#endif
