#ifndef MOVARI_GBFSVEHICLETYPEINFO_P_H
#define MOVARI_GBFSVEHICLETYPEINFO_P_H

#include "rentalvehicle.h"

#include <QJsonObject>
#include <QString>

namespace Movari {

/** One entry of a sharing system's vehicle_types feed. */
class MOVARI_AUTOTEST_EXPORT GBFSVehicleTypeInfo
{
public:
    enum FormFactor : int {
        UnknownFormFactor = 0,
        Bicycle = 1,
        Car = 2,
        Moped = 3,
        Scooter = 4,
        OtherFormFactor = 5,
        CargoBicycle = 6,
    };
    enum Propulsion : int {
        UnknownPropulsion = 0,
        Human = 1,
        ElectricAssist = 2,
        Electric = 3,
        Combustion = 4,
    };

    QString typeId;
    QString name;
    FormFactor formFactor = UnknownFormFactor;
    Propulsion propulsion = UnknownPropulsion;

    /** Form factor and propulsion names are compared ignoring case. */
    [[nodiscard]] static GBFSVehicleTypeInfo fromJson(const QJsonObject &obj);
    /** The data model's kind for this pair; Unknown for a pair it has none for. */
    [[nodiscard]] RentalVehicle::VehicleType rentalVehicleType() const;
};

}

#endif
