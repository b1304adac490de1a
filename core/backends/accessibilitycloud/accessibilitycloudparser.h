#ifndef MOVARI_ACCESSIBILITYCLOUDPARSER_H
#define MOVARI_ACCESSIBILITYCLOUDPARSER_H

#include "attribution.h"
#include "location.h"
#include "movari_export.h"

#include <QByteArray>

#include <vector>

namespace Movari {

/** The equipment of one answer and the attributions of the organisations that supplied it. */
struct EquipmentInfoResult {
    std::vector<Location> locations;
    std::vector<Attribution> attributions;
};

/** Reads an equipment feed (GeoJSON) into @p result; false when @p data is not JSON.
 *  Equipment whose status is more than a day old, or that is neither an elevator nor an
 *  escalator, is left out. */
MOVARI_AUTOTEST_EXPORT bool parseEquipmentInfos(EquipmentInfoResult &result, const QByteArray &data);

}

#endif
