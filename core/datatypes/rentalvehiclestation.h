#ifndef MOVARI_RENTALVEHICLESTATION_H
#define MOVARI_RENTALVEHICLESTATION_H

#include "rentalvehicle.h"

namespace Movari {

class RentalVehicleStationPrivate;

/** A docking station of a sharing system, with its capacity and available vehicles,
 *  in total and per vehicle type. Counts of -1 mean not known. */
class MOVARI_EXPORT RentalVehicleStation
{
    MOVARI_GADGET(RentalVehicleStation)
    /** Vehicles available now, all types together. */
    MOVARI_PROPERTY(int, availableVehicles, setAvailableVehicles)
    /** Docking places, all types together. */
    MOVARI_PROPERTY(int, capacity, setCapacity)
    MOVARI_PROPERTY(Movari::RentalVehicleNetwork, network, setNetwork)
    Q_PROPERTY(bool isValid READ isValid STORED false)
    Q_PROPERTY(Movari::RentalVehicle::VehicleTypes supportedVehicleTypes READ supportedVehicleTypes STORED false)
    Q_PROPERTY(Movari::RentalVehicle::VehicleTypes availableVehicleTypes READ availableVehicleTypes STORED false)
    MOVARI_JSON(RentalVehicleStation)

public:
    /** Has a named network or a known capacity or availability. */
    [[nodiscard]] bool isValid() const;

    /** Docking places for vehicles of @p type, -1 when not known. */
    [[nodiscard]] Q_INVOKABLE int capacity(Movari::RentalVehicle::VehicleType type) const;
    void setCapacity(RentalVehicle::VehicleType type, int count);
    /** Vehicles of @p type available now, -1 when not known. */
    [[nodiscard]] Q_INVOKABLE int availableVehicles(Movari::RentalVehicle::VehicleType type) const;
    void setAvailableVehicles(RentalVehicle::VehicleType type, int count);

    /** Types with a known capacity or availability. */
    [[nodiscard]] RentalVehicle::VehicleTypes supportedVehicleTypes() const;
    /** Types with a known availability, also when none is available right now. */
    [[nodiscard]] RentalVehicle::VehicleTypes availableVehicleTypes() const;

    /** Stations of the same network. */
    [[nodiscard]] static bool isSame(const RentalVehicleStation &lhs, const RentalVehicleStation &rhs);
    /** @p lhs with a network where it lacks one and the larger total counts. */
    [[nodiscard]] static RentalVehicleStation merge(const RentalVehicleStation &lhs, const RentalVehicleStation &rhs);
};

}

MOVARI_DECLARE_GADGET(RentalVehicleStation)

#endif
