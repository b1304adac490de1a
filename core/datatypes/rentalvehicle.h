#ifndef MOVARI_RENTALVEHICLE_H
#define MOVARI_RENTALVEHICLE_H

#include "datatypes.h"

namespace Movari {

class RentalVehicleNetwork;
class RentalVehiclePrivate;

/** One free-floating sharing vehicle. */
class MOVARI_EXPORT RentalVehicle
{
public:
    /** Kinds of sharing vehicle. The declaration order is also the index of a
     *  station's per-type counts, so new kinds go at the end. */
    enum VehicleType : int {
        Unknown = 0,
        Bicycle = 1,
        Pedelec = 2,
        ElectricKickScooter = 4,
        ElectricMoped = 8,
        Car = 16,
    };
    Q_DECLARE_FLAGS(VehicleTypes, VehicleType)

private:
    MOVARI_GADGET(RentalVehicle)
    Q_ENUM(VehicleType)
    Q_FLAG(VehicleTypes)

    MOVARI_PROPERTY(Movari::RentalVehicle::VehicleType, type, setType)
    MOVARI_PROPERTY(Movari::RentalVehicleNetwork, network, setNetwork)
    /** Remaining range in metres, -1 when not known. */
    MOVARI_PROPERTY(int, remainingRange, setRemainingRange)
    MOVARI_JSON(RentalVehicle)

public:
    /** @p lhs with the network of @p rhs if its own has no name, and the larger type. */
    [[nodiscard]] static RentalVehicle merge(const RentalVehicle &lhs, const RentalVehicle &rhs);
};

}

Q_DECLARE_OPERATORS_FOR_FLAGS(Movari::RentalVehicle::VehicleTypes)
MOVARI_DECLARE_GADGET(RentalVehicle)

// RentalVehicleNetwork needs the vehicle types, RentalVehicle the complete network.
#include "rentalvehiclenetwork.h"

#endif
