/*
 * Reduces stopovers and locations to keys and orders results by comparing those. Stopover times go
 * through stopoverTimeKey(), which cuts them to the minute and hands them to timeSortKey();
 * locations go through locationResultRank(), whose outcome locationRankLessThan() compares. The
 * request decides which time, or which property of a location, counts.
 */
#include "resultorder_p.h"

#include "location.h"
#include "locationrequest.h"
#include "stopover.h"
#include "stopoverrequest.h"

#include <QDateTime>

#include <limits>

using namespace Movari;

qint64 Movari::timeSortKey(const QDateTime &dt)
{
    return dt.isValid() ? dt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

qint64 Movari::stopoverTimeKey(const StopoverRequest &request, const Stopover &stopover)
{
    auto dt = request.mode() == StopoverRequest::QueryDeparture ? stopover.scheduledDepartureTime() : stopover.scheduledArrivalTime();
    if (dt.isValid()) {
        // the minute of the wall-clock time in the time's own zone or offset
        const auto time = dt.time();
        // 10:15:42 becomes 10:15:00 and so gets the same key as 10:15:05 of that day.
        dt.setTime(QTime(time.hour(), time.minute()));
    }
    return timeSortKey(dt);
}

bool Movari::stopoverTimeLessThan(const StopoverRequest &request, const Stopover &lhs, const Stopover &rhs)
{
    return stopoverTimeKey(request, lhs) < stopoverTimeKey(request, rhs);
}

bool Movari::stopoverTimeEqual(const StopoverRequest &request, const Stopover &lhs, const Stopover &rhs)
{
    // Two stopovers that both lack the relevant time are equal too, as both get the smallest key.
    return stopoverTimeKey(request, lhs) == stopoverTimeKey(request, rhs);
}

LocationRank Movari::locationResultRank(const LocationRequest &request, const Location &location)
{
    LocationRank rank;
    // Only one branch fills its fields; the others keep their defaults and tie in the comparison.
    if (request.hasCoordinate()) {
        // the largest finite value without a coordinate: such places go last, instead of
        // a NaN that compares false both ways
        rank.distance = Location::distance(request.location(), location);
    } else {
        rank.name = location.name();
        rank.nameMatches = Location::isSameName(request.name(), rank.name);
    }
    return rank;
}

bool Movari::locationRankLessThan(const LocationRank &lhs, const LocationRank &rhs)
{
    if (lhs.distance != rhs.distance) {
        return lhs.distance < rhs.distance;
    }
    if (lhs.nameMatches != rhs.nameMatches) {
        return lhs.nameMatches;
    }
    // Names that differ only in case tie. With a request coordinate both names are empty, so equal
    // distances tie as well.
    return QString::compare(lhs.name, rhs.name, Qt::CaseInsensitive) < 0;
}

bool Movari::locationResultLessThan(const LocationRequest &request, const Location &lhs, const Location &rhs)
{
    return locationRankLessThan(locationResultRank(request, lhs), locationResultRank(request, rhs));
}
