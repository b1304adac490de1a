#ifndef MOVARI_RENTALVEHICLENETWORK_H
#define MOVARI_RENTALVEHICLENETWORK_H

#include "rentalvehicle.h"

namespace Movari {

class RentalVehicleNetworkPrivate;

/** The operator or system a sharing vehicle or station belongs to. */
class MOVARI_EXPORT RentalVehicleNetwork
{
    MOVARI_GADGET(RentalVehicleNetwork)
    MOVARI_PROPERTY(QString, name, setName)
    /** Kinds of vehicle the network offers. */
    MOVARI_PROPERTY(Movari::RentalVehicle::VehicleTypes, vehicleTypes, setVehicleTypes)
    Q_PROPERTY(bool isValid READ isValid STORED false)
    MOVARI_JSON(RentalVehicleNetwork)

public:
    /** Has a name. */
    [[nodiscard]] bool isValid() const;
    /** Same name (case-sensitive); two unnamed networks are the same. */
    [[nodiscard]] static bool isSame(const RentalVehicleNetwork &lhs, const RentalVehicleNetwork &rhs);
};

}

MOVARI_DECLARE_GADGET(RentalVehicleNetwork)

#endif
