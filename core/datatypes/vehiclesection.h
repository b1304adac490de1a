#ifndef MOVARI_VEHICLESECTION_H
#define MOVARI_VEHICLESECTION_H

#include "datatypes.h"
#include "disruption.h"
#include "feature.h"
#include "load.h"

namespace Movari {

class VehicleSectionPrivate;

/** One coach, engine or power car of a train, as it stands along a platform. */
class MOVARI_EXPORT VehicleSection
{
public:
    enum Type : int {
        UnknownType,
        Engine,
        PowerCar,
        ControlCar,
        PassengerCar,
        RestaurantCar,
        SleepingCar,
        CouchetteCar,
        CarTransportCar,
    };

    enum Class : int {
        UnknownClass = 0,
        FirstClass = 1,
        SecondClass = 2,
        ThirdClass = 4,
    };
    Q_DECLARE_FLAGS(Classes, Class)

    /** Older flag form of the amenities, derived from the feature list. */
    enum Feature : int {
        NoFeatures = 0,
        AirConditioning = 1,
        Restaurant = 2,
        ToddlerArea = 4,
        WheelchairAccessible = 8,
        SilentArea = 16,
        BikeStorage = 32,
    };
    Q_DECLARE_FLAGS(Features, Feature)

    enum Side : int {
        NoSide = 0,
        Front = 1,
        Back = 2,
    };
    Q_DECLARE_FLAGS(Sides, Side)

private:
    MOVARI_GADGET(VehicleSection)
    Q_ENUM(Type)
    Q_FLAG(Classes)
    Q_FLAG(Features)
    Q_FLAG(Sides)

    /** Coach name or number as shown to passengers. */
    MOVARI_PROPERTY(QString, name, setName)
    /** Relative position along the platform (0 to 1) where the coach begins; negative when not known. */
    MOVARI_PROPERTY(float, platformPositionBegin, setPlatformPositionBegin)
    MOVARI_PROPERTY(float, platformPositionEnd, setPlatformPositionEnd)
    MOVARI_PROPERTY(Movari::VehicleSection::Type, type, setType)
    MOVARI_PROPERTY(Movari::VehicleSection::Classes, classes, setClasses)
    Q_PROPERTY(Movari::VehicleSection::Features features READ features WRITE setFeatures STORED false)
    /** The set flags of the flag form as integers, for QML. */
    Q_PROPERTY(QVariantList featureList READ featureList STORED false)
    Q_PROPERTY(std::vector<Movari::Feature> sectionFeatures READ sectionFeatures STORED false)
    MOVARI_PROPERTY(int, deckCount, setDeckCount)
    /** Sides with a passage to the neighbouring coach. */
    MOVARI_PROPERTY(Movari::VehicleSection::Sides, connectedSides, setConnectedSides)
    /** NoService marks a closed or locked coach. */
    MOVARI_PROPERTY(Movari::Disruption::Effect, disruptionEffect, setDisruptionEffect)
    MOVARI_PROPERTY(Movari::Load::Category, load, setLoad)
    /** Platform sector the coach stops at, when positions are not known. */
    MOVARI_PROPERTY(QString, platformSectionName, setPlatformSectionName)
    MOVARI_JSON_LIST(VehicleSection)

public:
    /** Flags of the listed amenities that are not out of order. */
    [[nodiscard]] Features features() const;
    /** Replaces the whole feature list by one available feature per flag. */
    void setFeatures(Features features);
    [[nodiscard]] QVariantList featureList() const;

    /** The amenities, in feature order. */
    [[nodiscard]] std::vector<Movari::Feature> sectionFeatures() const;
    /** Moves the list out, leaving this coach without amenities. */
    [[nodiscard]] std::vector<Movari::Feature> takeSectionFeatures();
    /** Stores @p features sorted into feature order. */
    void setSectionFeatures(std::vector<Movari::Feature> &&features);
    /** The first amenity of @p type, a default feature when there is none. */
    [[nodiscard]] Q_INVOKABLE Movari::Feature feature(Movari::Feature::Type type) const;

    /** Begin and end are both known. */
    [[nodiscard]] bool hasPlatformPosition() const;

    /** Combines two reports of the same coach (same name), preferring @p lhs;
     *  coaches of different names give @p lhs. */
    [[nodiscard]] static VehicleSection merge(const VehicleSection &lhs, const VehicleSection &rhs);
};

}

Q_DECLARE_OPERATORS_FOR_FLAGS(Movari::VehicleSection::Classes)
Q_DECLARE_OPERATORS_FOR_FLAGS(Movari::VehicleSection::Features)
Q_DECLARE_OPERATORS_FOR_FLAGS(Movari::VehicleSection::Sides)
MOVARI_DECLARE_GADGET(VehicleSection)

#endif
