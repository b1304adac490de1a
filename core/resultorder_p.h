#ifndef MOVARI_RESULTORDER_P_H
#define MOVARI_RESULTORDER_P_H

#include "movari_export.h"

#include <QString>

class QDateTime;

namespace Movari {

class Location;
class LocationRequest;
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

/** What the order of a location result depends on, computed once per result: name
 *  matching is far too costly to run inside a comparator. */
struct LocationRank {
    /** Metres from the searched coordinate, the largest finite value for a place without
     *  coordinate (it ranks after every place with one); 0 when the request has no coordinate. */
    float distance = 0.0f;
    /** Without a request coordinate: the name matches the searched name. */
    bool nameMatches = false;
    /** Without a request coordinate: the name. */
    QString name;
};

/** The rank of @p location in the results of @p request. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT LocationRank locationResultRank(const LocationRequest &request, const Location &location);
/** By distance; without a request coordinate, matching names first, then by name without
 *  regard to case. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT bool locationRankLessThan(const LocationRank &lhs, const LocationRank &rhs);
/** Location result order for @p request: true when @p lhs comes first. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT bool locationResultLessThan(const LocationRequest &request, const Location &lhs, const Location &rhs);

}

#endif
