/*
 * Turns an entry of the vehicle_types feed into a form factor and a propulsion, and that pair into
 * the data model's vehicle kind. fromJson() looks both names up in fixed tables that fold several
 * spellings into one value, and rentalVehicleType() searches a third table for the exact pair. A
 * name or pair that no table has leaves a debug message and gives the unknown value instead of an
 * error.
 */
#include "gbfsvehicletypeinfo_p.h"
#include "logging_p.h"

#include <QDebug>

using namespace Movari;

namespace {

template <typename T>
struct NameEntry {
    const char *name;
    T value;
};

// tried in order
constexpr NameEntry<GBFSVehicleTypeInfo::FormFactor> formFactorNames[] = {
    {"bicycle", GBFSVehicleTypeInfo::Bicycle},
    {"car", GBFSVehicleTypeInfo::Car},
    {"cargo_bicycle", GBFSVehicleTypeInfo::CargoBicycle},
    {"moped", GBFSVehicleTypeInfo::Moped},
    {"scooter", GBFSVehicleTypeInfo::Scooter},
    {"scooter_seating", GBFSVehicleTypeInfo::Scooter},
    {"scooter_standing", GBFSVehicleTypeInfo::Scooter},
    {"other", GBFSVehicleTypeInfo::OtherFormFactor},
};

// Diesel and both hybrid names fold into Combustion, so a "hybrid" car finds the same row of
// vehicleTypeMap as a "combustion" one.
constexpr NameEntry<GBFSVehicleTypeInfo::Propulsion> propulsionNames[] = {
    {"human", GBFSVehicleTypeInfo::Human},
    {"electric_assist", GBFSVehicleTypeInfo::ElectricAssist},
    {"electric", GBFSVehicleTypeInfo::Electric},
    {"combustion", GBFSVehicleTypeInfo::Combustion},
    {"combustion_diesel", GBFSVehicleTypeInfo::Combustion},
    {"hybrid", GBFSVehicleTypeInfo::Combustion},
    {"plug_in_hybrid", GBFSVehicleTypeInfo::Combustion},
};

struct VehicleTypeMapping {
    GBFSVehicleTypeInfo::FormFactor formFactor;
    GBFSVehicleTypeInfo::Propulsion propulsion;
    RentalVehicle::VehicleType type;
};

// UnknownPropulsion is an ordinary value here, not a wildcard: its rows serve entries that give a
// form factor but no known propulsion, such as a bare "moped". The first row lets a wholly unknown
// pair return Unknown without the debug message in rentalVehicleType().
constexpr VehicleTypeMapping vehicleTypeMap[] = {
    {GBFSVehicleTypeInfo::UnknownFormFactor, GBFSVehicleTypeInfo::UnknownPropulsion, RentalVehicle::Unknown},
    {GBFSVehicleTypeInfo::Bicycle, GBFSVehicleTypeInfo::Human, RentalVehicle::Bicycle},
    {GBFSVehicleTypeInfo::Bicycle, GBFSVehicleTypeInfo::ElectricAssist, RentalVehicle::Pedelec},
    {GBFSVehicleTypeInfo::Scooter, GBFSVehicleTypeInfo::Electric, RentalVehicle::ElectricKickScooter},
    {GBFSVehicleTypeInfo::Scooter, GBFSVehicleTypeInfo::ElectricAssist, RentalVehicle::ElectricKickScooter},
    {GBFSVehicleTypeInfo::Scooter, GBFSVehicleTypeInfo::UnknownPropulsion, RentalVehicle::ElectricKickScooter},
    {GBFSVehicleTypeInfo::Moped, GBFSVehicleTypeInfo::Electric, RentalVehicle::ElectricMoped},
    {GBFSVehicleTypeInfo::Moped, GBFSVehicleTypeInfo::UnknownPropulsion, RentalVehicle::ElectricMoped},
    {GBFSVehicleTypeInfo::Car, GBFSVehicleTypeInfo::Electric, RentalVehicle::Car},
    {GBFSVehicleTypeInfo::Car, GBFSVehicleTypeInfo::Combustion, RentalVehicle::Car},
};

// Compares whole names, so "cargo_bicycle" doesn't stop at "bicycle". T{} is the enum's zero
// value, which must therefore stay the unknown one in both enums; a missing key arrives as an
// empty string and ends there too.
template <typename T, std::size_t N>
T lookupName(const NameEntry<T> (&table)[N], const QString &text)
{
    for (const auto &entry : table) {
        if (text.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            return entry.value;
        }
    }
    qCDebug(coreLog) << "unknown value:" << text;
    return T{};
}

}

// A key that is absent or not a string reads as empty, so typeId can be empty in the result and
// callers have to check it.
GBFSVehicleTypeInfo GBFSVehicleTypeInfo::fromJson(const QJsonObject &obj)
{
    GBFSVehicleTypeInfo info;
    info.typeId = obj.value(QLatin1String("vehicle_type_id")).toString();
    info.name = obj.value(QLatin1String("name")).toString();
    info.formFactor = lookupName(formFactorNames, obj.value(QLatin1String("form_factor")).toString());
    info.propulsion = lookupName(propulsionNames, obj.value(QLatin1String("propulsion_type")).toString());
    return info;
}

// For example "Scooter_Standing" with "electric" is read as Scooter and Electric, which matches
// the fourth row and gives ElectricKickScooter.
RentalVehicle::VehicleType GBFSVehicleTypeInfo::rentalVehicleType() const
{
    for (const auto &entry : vehicleTypeMap) {
        if (entry.formFactor == formFactor && entry.propulsion == propulsion) {
            return entry.type;
        }
    }
    qCDebug(coreLog) << "unhandled vehicle type:" << formFactor << propulsion;
    return RentalVehicle::Unknown;
}
