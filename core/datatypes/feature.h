#ifndef MOVARI_FEATURE_H
#define MOVARI_FEATURE_H

#include "datatypes.h"
#include "disruption.h"

namespace Movari {

class FeaturePrivate;

/** One amenity of a train, a coach or a place, and whether it can be used. */
class MOVARI_EXPORT Feature
{
public:
    enum Type : int {
        NoFeature,
        AirConditioning,
        Restaurant,
        ToddlerArea,
        FamilyArea,
        WheelchairAccessible,
        SilentArea,
        BusinessArea,
        BikeStorage,
        Toilet,
        WheelchairAccessibleToilet,
        InformationPoint,
        WiFi,
        PowerSockets,
        Other, ///< told apart by name
    };

    enum Availability : int {
        Unknown,
        Available,
        Unavailable,
        Limited,
        Conditional,
    };

private:
    MOVARI_GADGET(Feature)
    Q_ENUM(Type)
    Q_ENUM(Availability)

    /** Free-text name; what distinguishes features of type Other. */
    MOVARI_PROPERTY(QString, name, setName)
    MOVARI_PROPERTY(QString, description, setDescription)
    MOVARI_PROPERTY(Movari::Feature::Type, type, setType)
    MOVARI_PROPERTY(Movari::Feature::Availability, availability, setAvailability)
    MOVARI_PROPERTY(Movari::Disruption::Effect, disruptionEffect, setDisruptionEffect)
    /** Number of such amenities, 0 when not known. */
    MOVARI_PROPERTY(int, quantity, setQuantity)
    MOVARI_JSON_LIST(Feature)

public:
    Feature(Type type, Availability availability);

    /** Same type, and for Other the same name ignoring case. */
    [[nodiscard]] static bool isSame(const Feature &lhs, const Feature &rhs);
    /** Combines two reports of the same amenity; a known restriction wins over Available. */
    [[nodiscard]] static Feature merge(const Feature &lhs, const Feature &rhs);

    // Feature lists are kept sorted by type, features of type Other by name ignoring case.
    [[nodiscard]] static bool lessThan(const Feature &lhs, const Feature &rhs);
    /** Replaces @p features by @p source sorted into feature order. */
    static void assignSorted(std::vector<Feature> &features, std::vector<Feature> &&source);
    /** The first feature of @p type, a default feature when there is none. */
    [[nodiscard]] static Feature findByType(const std::vector<Feature> &features, Type type);
    /** Sorted union of two lists, same features merged (@p lhs preferred). */
    [[nodiscard]] static std::vector<Feature> mergeLists(const std::vector<Feature> &lhs, const std::vector<Feature> &rhs);
    /** Inserts @p feature in order, or merges it into the same feature already there. NoFeature is ignored. */
    static void addToList(std::vector<Feature> &features, const Feature &feature);
    /** Accumulates one coach's feature into the list of a whole train: an available amenity
     *  outweighs one out of order elsewhere, and quantities add up. */
    static void addToCombinedList(std::vector<Feature> &features, const Feature &feature);
};

}

MOVARI_DECLARE_GADGET(Feature)

#endif
