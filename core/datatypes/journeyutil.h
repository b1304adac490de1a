#ifndef MOVARI_JOURNEYUTIL_H
#define MOVARI_JOURNEYUTIL_H

#include "movari_export.h"

namespace Movari {

class Journey;

namespace JourneyUtil {

/** Gives floating, UTC and matching fixed-offset times the zone of the place they
 *  belong to (a section's departure or arrival point, an intermediate stop), where
 *  that place's zone is known. Times already in a real zone are kept. */
MOVARI_EXPORT void propagateTimeZones(Journey &journey);

}

}

#endif
