#ifndef MOVARI_OPENSTREETMAPCREDIT_H
#define MOVARI_OPENSTREETMAPCREDIT_H

#include "attribution.h"

#include <vector>

namespace Movari::Test {

/** Whether @p attributions credit OpenStreetMap in full: name, home page, licence and the
 *  licence's address, as the data's licence asks. */
[[nodiscard]] bool hasOpenStreetMapCredit(const std::vector<Attribution> &attributions);

}

#endif
