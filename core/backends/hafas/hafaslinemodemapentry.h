#ifndef MOVARI_HAFASLINEMODEMAPENTRY_H
#define MOVARI_HAFASLINEMODEMAPENTRY_H

#include "line.h"

#include <cstdint>

namespace Movari {

/** One HAFAS product class value (a single bit or a combination of bits) and its line mode. */
struct HafasLineModeMapEntry {
    int32_t bitmask = 0;
    Line::Mode mode = Line::Unknown;
};

}

#endif
