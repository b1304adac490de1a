/*
 * Stores a sharing system's name and the vehicle kinds it offers, and treats the name alone as its
 * identity.
 */
#include "rentalvehiclenetwork.h"
#include "datatypes_p.h"

using namespace Movari;

namespace Movari {
class RentalVehicleNetworkPrivate : public QSharedData
{
public:
    QString name;
    RentalVehicle::VehicleTypes vehicleTypes;
};
}

MOVARI_MAKE_GADGET(RentalVehicleNetwork)
MOVARI_MAKE_PROPERTY(RentalVehicleNetwork, QString, name, setName)
MOVARI_MAKE_PROPERTY(RentalVehicleNetwork, RentalVehicle::VehicleTypes, vehicleTypes, setVehicleTypes)
MOVARI_MAKE_PLAIN_JSON(RentalVehicleNetwork)

bool RentalVehicleNetwork::isValid() const
{
    // Vehicle kinds alone are not enough: merging a vehicle or station replaces a network without
    // a name.
    return !d->name.isEmpty();
}

bool RentalVehicleNetwork::isSame(const RentalVehicleNetwork &lhs, const RentalVehicleNetwork &rhs)
{
    return lhs.d->name == rhs.d->name;
}
