/*
 * Keeps a docking station's total counts and its counts per vehicle type, and converts them to and
 * from JSON. The per-type counts sit in two vectors indexed by the position of a type in its enum,
 * so the helpers translate between flag values, positions and enumerator names through QMetaEnum.
 * Both vectors grow only as far as the highest position set, and readers treat a missing entry
 * like -1. In JSON the counts are keyed by enumerator name instead of position.
 */
#include "rentalvehiclestation.h"
#include "datatypes_p.h"

#include <QMetaEnum>

#include <algorithm>

using namespace Movari;

namespace Movari {
class RentalVehicleStationPrivate : public QSharedData
{
public:
    int availableVehicles = -1;
    int capacity = -1;
    RentalVehicleNetwork network;
    // indexed by the position of the type in RentalVehicle::VehicleType, -1 for not known
    std::vector<int> capacitiesByType;
    std::vector<int> availabilitiesByType;
};
}

MOVARI_MAKE_GADGET(RentalVehicleStation)
MOVARI_MAKE_PROPERTY(RentalVehicleStation, int, availableVehicles, setAvailableVehicles)
MOVARI_MAKE_PROPERTY(RentalVehicleStation, int, capacity, setCapacity)
MOVARI_MAKE_PROPERTY(RentalVehicleStation, RentalVehicleNetwork, network, setNetwork)

namespace {
QMetaEnum vehicleTypeEnum()
{
    return QMetaEnum::fromType<RentalVehicle::VehicleType>();
}

// Position of the enumerator with the value @p type, -1 for a value that has none.
int vehicleTypeIndex(RentalVehicle::VehicleType type)
{
    // The enum values are flag bits, not positions: Car has the value 16 but sits at position 5.
    const auto me = vehicleTypeEnum();
    for (int i = 0; i < me.keyCount(); ++i) {
        if (me.value(i) == type) {
            return i;
        }
    }
    return -1;
}

int countForType(const std::vector<int> &counts, RentalVehicle::VehicleType type)
{
    const auto idx = vehicleTypeIndex(type);
    return idx >= 0 && idx < (int)counts.size() ? counts[idx] : -1;
}

void setCountAt(std::vector<int> &counts, int idx, int count)
{
    // The gap is filled with -1 so that skipped types stay unknown instead of reading as 0:
    // setting position 3 in an empty vector gives -1, -1, -1, count. The caller must pass an index
    // of 0 or more.
    if ((int)counts.size() <= idx) {
        counts.resize(idx + 1, -1);
    }
    counts[idx] = count;
}

RentalVehicle::VehicleTypes knownTypes(const std::vector<int> &counts)
{
    const auto me = vehicleTypeEnum();
    RentalVehicle::VehicleTypes types;
    for (int i = 0; i < std::min<int>(me.keyCount(), counts.size()); ++i) {
        // A count of 0 is known and sets the flag. Counts of -1, 0 and 5 for the first three types
        // give Bicycle and Pedelec; Unknown has the value 0, so it adds no flag whatever its
        // count.
        if (counts[i] >= 0) {
            types |= static_cast<RentalVehicle::VehicleType>(me.value(i));
        }
    }
    return types;
}

QJsonObject countsToJson(const std::vector<int> &counts)
{
    const auto me = vehicleTypeEnum();
    QJsonObject obj;
    for (int i = 0; i < std::min<int>(me.keyCount(), counts.size()); ++i) {
        // Unknown counts are left out, so the counts -1, 0 and 5 become Bicycle: 0 and Pedelec: 5.
        if (counts[i] >= 0) {
            obj.insert(QLatin1String(me.key(i)), counts[i]);
        }
    }
    return obj;
}

std::vector<int> countsFromJson(const QJsonObject &obj)
{
    const auto me = vehicleTypeEnum();
    std::vector<int> counts;
    for (int i = 0; i < me.keyCount(); ++i) {
        const auto it = obj.constFind(QLatin1String(me.key(i)));
        // Types without a key are not set, so they read back as -1, and keys that match no
        // enumerator are not looked at.
        if (it != obj.constEnd()) {
            setCountAt(counts, i, it.value().toInt());
        }
    }
    return counts;
}
}

bool RentalVehicleStation::isValid() const
{
    return d->network.isValid() || d->capacity >= 0 || d->availableVehicles >= 0;
}

int RentalVehicleStation::capacity(RentalVehicle::VehicleType type) const
{
    return countForType(d->capacitiesByType, type);
}

void RentalVehicleStation::setCapacity(RentalVehicle::VehicleType type, int count)
{
    const auto idx = vehicleTypeIndex(type);
    // A value that is no single enumerator, such as Bicycle combined with Pedelec (3), has no
    // position and is ignored.
    if (idx >= 0) {
        setCountAt(d->capacitiesByType, idx, count);
    }
}

int RentalVehicleStation::availableVehicles(RentalVehicle::VehicleType type) const
{
    return countForType(d->availabilitiesByType, type);
}

void RentalVehicleStation::setAvailableVehicles(RentalVehicle::VehicleType type, int count)
{
    const auto idx = vehicleTypeIndex(type);
    if (idx >= 0) {
        setCountAt(d->availabilitiesByType, idx, count);
    }
}

RentalVehicle::VehicleTypes RentalVehicleStation::supportedVehicleTypes() const
{
    return knownTypes(d->capacitiesByType) | availableVehicleTypes();
}

RentalVehicle::VehicleTypes RentalVehicleStation::availableVehicleTypes() const
{
    return knownTypes(d->availabilitiesByType);
}

bool RentalVehicleStation::isSame(const RentalVehicleStation &lhs, const RentalVehicleStation &rhs)
{
    return RentalVehicleNetwork::isSame(lhs.d->network, rhs.d->network);
}

RentalVehicleStation RentalVehicleStation::merge(const RentalVehicleStation &lhs, const RentalVehicleStation &rhs)
{
    RentalVehicleStation result(lhs);
    if (!lhs.d->network.isValid()) {
        result.setNetwork(rhs.d->network);
    }
    // Since -1 is the unknown marker, the maximum lets a known count win over it, 0 included.
    result.setCapacity(std::max(lhs.d->capacity, rhs.d->capacity));
    result.setAvailableVehicles(std::max(lhs.d->availableVehicles, rhs.d->availableVehicles));
    return result;
}

QJsonObject RentalVehicleStation::toJson(const RentalVehicleStation &station)
{
    auto obj = gadgetToJson(staticMetaObject, &station);
    if (station.d->network.isValid()) {
        obj.insert(QLatin1String("network"), RentalVehicleNetwork::toJson(station.d->network));
    }
    const auto capacities = countsToJson(station.d->capacitiesByType);
    // When no count is known the object is empty and the key is left out.
    if (!capacities.isEmpty()) {
        obj.insert(QLatin1String("capacitiesByType"), capacities);
    }
    const auto availabilities = countsToJson(station.d->availabilitiesByType);
    if (!availabilities.isEmpty()) {
        obj.insert(QLatin1String("availabilitiesByType"), availabilities);
    }
    return obj;
}

RentalVehicleStation RentalVehicleStation::fromJson(const QJsonObject &obj)
{
    RentalVehicleStation station;
    gadgetFromJson(staticMetaObject, obj, &station);
    station.setNetwork(RentalVehicleNetwork::fromJson(obj.value(QLatin1String("network")).toObject()));
    station.d->capacitiesByType = countsFromJson(obj.value(QLatin1String("capacitiesByType")).toObject());
    station.d->availabilitiesByType = countsFromJson(obj.value(QLatin1String("availabilitiesByType")).toObject());
    return station;
}
