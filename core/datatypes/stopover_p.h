#ifndef MOVARI_STOPOVER_P_H
#define MOVARI_STOPOVER_P_H

#include "movari_export.h"

#include <QDateTime>
#include <QTimeZone>

namespace Movari {

class Stopover;

/** @p dt in @p zone where that adds information: a floating time is relabelled, a UTC
 *  time (or one in the UTC zone) converted, a fixed-offset time relabelled only when
 *  the zone has that offset then; times in other zones, and any time given an
 *  invalid zone, stay as they are. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QDateTime applyTimeZoneToDateTime(const QDateTime &dt, const QTimeZone &zone);

/** Whether applyTimeZoneToDateTime() could change @p dt for some zone,
 *  so callers can skip looking a zone up. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT bool acceptsTimeZone(const QDateTime &dt);

/** applyTimeZoneToDateTime() on the four times of @p stopover. */
MOVARI_AUTOTEST_EXPORT void applyTimeZoneToStopover(Stopover &stopover, const QTimeZone &zone);

/** applyTimeZoneToStopover() with the zone of the stop point, when it has one. */
MOVARI_AUTOTEST_EXPORT void applyStopPointTimeZone(Stopover &stopover);

}

#endif
