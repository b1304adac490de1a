#ifndef MOVARI_VEHICLE_H
#define MOVARI_VEHICLE_H

#include "datatypes.h"
#include "feature.h"
#include "vehiclesection.h"

namespace Movari {

class VehiclePrivate;

/** The coach layout of a train standing at a stop. */
class MOVARI_EXPORT Vehicle
{
public:
    enum Direction : int {
        UnknownDirection,
        Forward,
        Backward,
    };

private:
    MOVARI_GADGET(Vehicle)
    Q_ENUM(Direction)

    /** Train name or number. */
    MOVARI_PROPERTY(QString, name, setName)
    MOVARI_PROPERTY(Movari::Vehicle::Direction, direction, setDirection)
    /** The coaches as variants, for QML. */
    Q_PROPERTY(QVariantList sections READ sectionsVariant STORED false)
    Q_PROPERTY(float platformPositionBegin READ platformPositionBegin STORED false)
    Q_PROPERTY(float platformPositionEnd READ platformPositionEnd STORED false)
    Q_PROPERTY(std::vector<Movari::Feature> features READ features STORED false)
    Q_PROPERTY(std::vector<Movari::Feature> combinedFeatures READ combinedFeatures STORED false)
    MOVARI_JSON_LIST(Vehicle)

public:
    /** The coaches, in the order they were set. */
    [[nodiscard]] std::vector<VehicleSection> sections() const;
    /** Moves the coaches out, leaving none. */
    [[nodiscard]] std::vector<VehicleSection> takeSections();
    void setSections(std::vector<VehicleSection> &&sections);
    void setSections(const std::vector<VehicleSection> &sections);

    /** Amenities of the whole train, as given. */
    [[nodiscard]] std::vector<Movari::Feature> features() const;
    [[nodiscard]] std::vector<Movari::Feature> takeFeatures();
    void setFeatures(std::vector<Movari::Feature> &&features);

    /** No name, coaches, direction or train features. */
    [[nodiscard]] bool isEmpty() const;

    /** Where the train begins along the platform; negative when any coach's position
     *  is not known, or there are no coaches. */
    [[nodiscard]] float platformPositionBegin() const;
    /** Where the train ends along the platform; negative when not known. */
    [[nodiscard]] float platformPositionEnd() const;
    /** Middle of the first coach named @p sectionName, -1 when there is none. */
    [[nodiscard]] Q_INVOKABLE float platformPositionForSection(const QString &sectionName) const;
    /** Every coach has a platform position (also true without coaches). */
    [[nodiscard]] bool hasPlatformPositions() const;
    /** Every coach names its platform sector (also true without coaches). */
    [[nodiscard]] bool hasPlatformSectionNames() const;

    /** The train's own features together with those of all coaches. */
    [[nodiscard]] std::vector<Movari::Feature> combinedFeatures() const;

    /** Combines two reports of the same train, preferring @p lhs; coach lists of
     *  different lengths are not matched up, the longer one is taken. */
    [[nodiscard]] static Vehicle merge(const Vehicle &lhs, const Vehicle &rhs);

private:
    [[nodiscard]] QVariantList sectionsVariant() const;
};

}

MOVARI_DECLARE_GADGET(Vehicle)

#endif
