#ifndef MOVARI_RESULTORDER_P_H
#define MOVARI_RESULTORDER_P_H

#include "movari_export.h"

#include <QtGlobal>

class QDateTime;

namespace Movari {

class Stopover;
class StopoverRequest;

/** A date-time as an integer sort key: milliseconds since the epoch, the smallest value
 *  for an invalid time (unset times come first, as in date-time order).
 *  Comparing date-times in named zones converts both sides on every comparison; sorts
 *  and searches over many results compute this once per result instead. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT qint64 timeSortKey(const QDateTime &dt);

/** The sort key of a stopover for @p request: its scheduled departure (departure queries)
 *  or arrival (arrival queries) with seconds and milliseconds dropped, as timeSortKey().
 *  Stopovers within the same minute count as simultaneous. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT qint64 stopoverTimeKey(const StopoverRequest &request, const Stopover &stopover);

/** Stopover order by stopoverTimeKey(): true when @p lhs comes first. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT bool stopoverTimeLessThan(const StopoverRequest &request, const Stopover &lhs, const Stopover &rhs);
/** Both stopovers have the same stopoverTimeKey(). */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT bool stopoverTimeEqual(const StopoverRequest &request, const Stopover &lhs, const Stopover &rhs);

}

#endif
