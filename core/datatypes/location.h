#ifndef MOVARI_LOCATION_H
#define MOVARI_LOCATION_H

#include "datatypes.h"
#include "equipment.h"
#include "rentalvehicle.h"
#include "rentalvehiclestation.h"

#include <QHash>
#include <QString>
#include <QTimeZone>

namespace Movari {

class LocationPrivate;

/** A place: an address or point, a stop, a sharing station or vehicle, a piece of
 *  equipment or a car-pool meeting point. */
class MOVARI_EXPORT Location
{
public:
    enum Type : int {
        Place = 0, ///< an address or a point
        Stop = 1, ///< a public-transport stop or station
        RentedVehicleStation = 2, ///< payload RentalVehicleStation
        RentedVehicle = 4, ///< payload RentalVehicle
        Equipment = 8, ///< payload Equipment
        CarpoolPickupDropoff = 16,
    };
    Q_DECLARE_FLAGS(Types, Type)

private:
    MOVARI_GADGET(Location)
    Q_ENUM(Type)
    Q_FLAG(Types)

    MOVARI_PROPERTY(Movari::Location::Type, type, setType)
    MOVARI_PROPERTY(QString, name, setName)
    /** Degrees (WGS 84), NaN when missing. */
    MOVARI_PROPERTY(float, latitude, setLatitude)
    /** Degrees (WGS 84), NaN when missing. */
    MOVARI_PROPERTY(float, longitude, setLongitude)
    MOVARI_PROPERTY(QString, streetAddress, setStreetAddress)
    MOVARI_PROPERTY(QString, postalCode, setPostalCode)
    MOVARI_PROPERTY(QString, locality, setLocality)
    MOVARI_PROPERTY(QString, region, setRegion)
    MOVARI_PROPERTY(QString, country, setCountry)
    Q_PROPERTY(bool hasCoordinate READ hasCoordinate STORED false)
    /** The payload: a RentalVehicleStation, RentalVehicle or Equipment, depending on the type. */
    MOVARI_PROPERTY(QVariant, data, setData)
    Q_PROPERTY(Movari::RentalVehicleStation rentalVehicleStation READ rentalVehicleStation STORED false)
    Q_PROPERTY(Movari::RentalVehicle rentalVehicle READ rentalVehicle STORED false)
    Q_PROPERTY(Movari::Equipment equipment READ equipment STORED false)
    MOVARI_JSON_LIST(Location)

public:
    void setCoordinate(float latitude, float longitude);
    /** Both components are numbers within ±90 and ±180 degrees. */
    [[nodiscard]] bool hasCoordinate() const;

    /** No coordinate, name, identifier or street address. */
    [[nodiscard]] bool isEmpty() const;

    /** The stored zone, or the zone at the coordinate when none is stored. */
    [[nodiscard]] QTimeZone timeZone() const;
    void setTimeZone(const QTimeZone &tz);

    [[nodiscard]] Q_INVOKABLE QString identifier(const QString &identifierType) const;
    /** Inserts or replaces the identifier of @p identifierType, also an empty one. */
    void setIdentifier(const QString &identifierType, const QString &id);
    /** There is a non-empty identifier of @p identifierType. */
    [[nodiscard]] bool hasIdentifier(const QString &identifierType) const;
    [[nodiscard]] QHash<QString, QString> identifiers() const;

    [[nodiscard]] Movari::RentalVehicleStation rentalVehicleStation() const;
    void setRentalVehicleStation(const Movari::RentalVehicleStation &station);
    [[nodiscard]] Movari::RentalVehicle rentalVehicle() const;
    [[nodiscard]] Movari::Equipment equipment() const;

    /** Whether two results from different services describe the same place. */
    [[nodiscard]] static bool isSame(const Location &lhs, const Location &rhs);
    /** Whether two place names name the same place, tolerant of abbreviations,
     *  word order, diacritics and transliteration. */
    [[nodiscard]] static bool isSameName(const QString &lhs, const QString &rhs);
    /** Combines two results for the same place, preferring @p lhs. */
    [[nodiscard]] static Location merge(const Location &lhs, const Location &rhs);
    /** Distance in metres below which two locations of the given type count as the same place. */
    [[nodiscard]] static float sameDistanceThreshold(Type type);

    /** Great-circle distance in metres between two points given in degrees. */
    [[nodiscard]] static float distance(float lat1, float lon1, float lat2, float lon2);
    /** Great-circle distance in metres; the largest finite float when either has no coordinate. */
    [[nodiscard]] static float distance(const Location &lhs, const Location &rhs);
};

}

Q_DECLARE_OPERATORS_FOR_FLAGS(Movari::Location::Types)
MOVARI_DECLARE_GADGET(Location)

#endif
