#ifndef MOVARI_TEST_NEARDUPLICATELOCATIONS_H
#define MOVARI_TEST_NEARDUPLICATELOCATIONS_H

#include "location.h"

#include <vector>

class QRandomGenerator;

namespace Movari::Test {

/** @p count places around a few points where near-duplicates are hard to tell: a city, 900 m
 *  from it, both sides of 180 degrees and next to the pole; with names that are prefixes of each
 *  other (down to one letter) or spelled differently, shared and conflicting identifiers, IFOPT stops, places without
 *  a coordinate or a name. */
std::vector<Location> nearDuplicateLocations(QRandomGenerator &random, int count);

}

#endif
