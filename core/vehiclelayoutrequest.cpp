/*
 * Keeps the stopover whose coach layout is wanted and the backends to ask, and derives validity
 * and a cache key from the stopover. Both use scheduled times, so a changed delay affects neither.
 * The chosen backends are not part of the key.
 */
#include "vehiclelayoutrequest.h"
#include "datatypes_p.h"
#include "location_p.h"

using namespace Movari;

namespace Movari {
class VehicleLayoutRequestPrivate : public QSharedData
{
public:
    Stopover stopover;
    QStringList backendIds;
};
}

MOVARI_MAKE_GADGET(VehicleLayoutRequest)
MOVARI_MAKE_PROPERTY(VehicleLayoutRequest, Stopover, stopover, setStopover)

VehicleLayoutRequest::VehicleLayoutRequest(const Stopover &stopover)
    : d(new VehicleLayoutRequestPrivate)
{
    d->stopover = stopover;
}

QStringList VehicleLayoutRequest::backendIds() const
{
    return d->backendIds;
}

void VehicleLayoutRequest::setBackendIds(const QStringList &backendIds)
{
    d->backendIds = backendIds;
}

bool VehicleLayoutRequest::isValid() const
{
    const auto &s = d->stopover;
    return (s.scheduledDepartureTime().isValid() || s.scheduledArrivalTime().isValid()) && !s.route().line().name().isEmpty();
}

QString VehicleLayoutRequest::cacheKey() const
{
    const auto &s = d->stopover;
    const auto departure = s.scheduledDepartureTime();
    // The departure wins when both times are valid. Seconds are dropped by the division: 120 and
    // 179 seconds since the epoch both give minute 2 and so the same key.
    if (departure.isValid()) {
        return QString::number(departure.toSecsSinceEpoch() / 60) + QLatin1Char('_') + locationCacheKey(s.stopPoint());
    }
    const auto arrival = s.scheduledArrivalTime();
    if (arrival.isValid()) {
        return QString::number(arrival.toSecsSinceEpoch() / 60) + QLatin1String("A_") + locationCacheKey(s.stopPoint());
    }
    return {};
}

QJsonObject VehicleLayoutRequest::toJson(const VehicleLayoutRequest &req)
{
    auto obj = gadgetToJson(staticMetaObject, &req);
    // insert() replaces a value already stored under this name, so the stopover's own JSON form is
    // what remains.
    obj.insert(QLatin1String("stopover"), Stopover::toJson(req.d->stopover));
    return obj;
}
