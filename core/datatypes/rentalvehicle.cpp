/*
 * Stores a single sharing vehicle and handles its nested network by hand in the JSON conversion,
 * next to the properties the generic gadget code covers.
 */
#include "rentalvehicle.h"
#include "datatypes_p.h"

#include <algorithm>

using namespace Movari;

namespace Movari {
class RentalVehiclePrivate : public QSharedData
{
public:
    RentalVehicle::VehicleType type = RentalVehicle::Unknown;
    int remainingRange = -1;
    RentalVehicleNetwork network;
};
}

MOVARI_MAKE_GADGET(RentalVehicle)
MOVARI_MAKE_PROPERTY(RentalVehicle, RentalVehicle::VehicleType, type, setType)
MOVARI_MAKE_PROPERTY(RentalVehicle, RentalVehicleNetwork, network, setNetwork)
MOVARI_MAKE_PROPERTY(RentalVehicle, int, remainingRange, setRemainingRange)

RentalVehicle RentalVehicle::merge(const RentalVehicle &lhs, const RentalVehicle &rhs)
{
    RentalVehicle result(lhs);
    if (!lhs.d->network.isValid()) {
        result.setNetwork(rhs.d->network);
    }
    // Unknown is 0, so a known type wins over it; between Bicycle (1) and Pedelec (2) the result
    // is Pedelec.
    result.setType(std::max(lhs.d->type, rhs.d->type));
    return result;
}

QJsonObject RentalVehicle::toJson(const RentalVehicle &vehicle)
{
    auto obj = gadgetToJson(staticMetaObject, &vehicle);
    // A negative value marks an unknown range, so the key is dropped instead of writing a negative
    // distance.
    if (vehicle.d->remainingRange < 0) {
        obj.remove(QLatin1String("remainingRange"));
    }
    if (vehicle.d->network.isValid()) {
        obj.insert(QLatin1String("network"), RentalVehicleNetwork::toJson(vehicle.d->network));
    }
    return obj;
}

RentalVehicle RentalVehicle::fromJson(const QJsonObject &obj)
{
    RentalVehicle vehicle;
    gadgetFromJson(staticMetaObject, obj, &vehicle);
    vehicle.setNetwork(RentalVehicleNetwork::fromJson(obj.value(QLatin1String("network")).toObject()));
    return vehicle;
}
