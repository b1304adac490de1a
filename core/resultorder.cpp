#include "resultorder_p.h"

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
    return stopoverTimeKey(request, lhs) == stopoverTimeKey(request, rhs);
}
