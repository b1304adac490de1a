#ifndef MOVARI_JOURNEYUTIL_P_H
#define MOVARI_JOURNEYUTIL_P_H

#include "journeyutil.h"

#include <QDateTime>
#include <QTimeZone>

namespace Movari {

namespace JourneyUtil {

/** Applies @p zone to every time of @p journey, as applyTimeZoneToDateTime() does. */
MOVARI_AUTOTEST_EXPORT void applyTimeZone(Journey &journey, const QTimeZone &zone);

/** The scheduled departure of the first public-transport section, else of the journey. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QDateTime firstPublicTransportDeparture(const Journey &journey);

/** Journey order: by the instant of firstPublicTransportDeparture(). */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT bool firstPublicTransportDepartureLessThan(const Journey &lhs, const Journey &rhs);
/** Same instant of firstPublicTransportDeparture(), whatever the zones. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT bool firstPublicTransportDepartureEqual(const Journey &lhs, const Journey &rhs);

}

}

#endif
