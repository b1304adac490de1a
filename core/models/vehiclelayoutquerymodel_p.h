#ifndef MOVARI_VEHICLELAYOUTQUERYMODEL_P_H
#define MOVARI_VEHICLELAYOUTQUERYMODEL_P_H

#include "movari_export.h"

namespace Movari {

class Stopover;

/** Places the coaches of @p stopover's vehicle layout along its platform, from the platform
 *  section each coach names: every section is shared evenly among the coaches in it, the
 *  train's end runs get the narrowest width found. Nothing happens when a section the train
 *  names has no known extent; a section the platform lacks ends the placing with a warning. */
MOVARI_AUTOTEST_EXPORT void inferPlatformPositions(Stopover &stopover);

}

#endif
