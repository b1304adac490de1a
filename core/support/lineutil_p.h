#ifndef MOVARI_LINEUTIL_P_H
#define MOVARI_LINEUTIL_P_H

#include "line.h"
#include "movari_export.h"

#include <QStringView>

#include <cstdint>

namespace Movari {

/** Whether two line names name the same line.
 *  Only letters and digits are compared, ignoring case ("S 1" and "s1"). With @p relaxed,
 *  a name also matches one that continues after a word break ("ICE" and "ICE 123",
 *  "42" and "Bus 42"), or one with digit-free words inserted ("RE 7" and "RE Express 7"). */
MOVARI_AUTOTEST_EXPORT bool isSameLineName(QStringView lhs, QStringView rhs, bool relaxed);
inline bool isSameLineNameStrict(QStringView lhs, QStringView rhs)
{
    return isSameLineName(lhs, rhs, false);
}

/** Equal modes, an unknown one, or a generic train against one of its kinds. */
MOVARI_AUTOTEST_EXPORT bool isCompatibleLineMode(Line::Mode lhs, Line::Mode rhs);

/** Mode of a basic or extended GTFS route type. */
MOVARI_AUTOTEST_EXPORT Line::Mode lineModeFromGtfsRouteType(int32_t routeType);
/** Mode of a textual mode or submode name, such as "tram" or "suburbanRailway". */
MOVARI_AUTOTEST_EXPORT Line::Mode lineModeFromModeString(QStringView text);

}

#endif
