#ifndef MOVARI_PATHSECTION_H
#define MOVARI_PATHSECTION_H

#include "datatypes.h"

#include <QPointF>
#include <QPolygonF>

namespace Movari {

class PathSectionPrivate;

/** One piece of the way through a journey section: a polyline and how it is passed. */
class MOVARI_EXPORT PathSection
{
public:
    enum Maneuver : int {
        Move,
        Stairs,
        Elevator,
        Escalator,
    };

private:
    MOVARI_GADGET(PathSection)
    Q_ENUM(Maneuver)

    /** The polyline, x = longitude, y = latitude in degrees. */
    MOVARI_PROPERTY(QPolygonF, path, setPath)
    MOVARI_PROPERTY(QString, description, setDescription)
    Q_PROPERTY(int distance READ distance STORED false)
    Q_PROPERTY(int direction READ direction STORED false)
    /** Floors gained (positive) or lost (negative) along this piece. */
    MOVARI_PROPERTY(int, floorLevelChange, setFloorLevelChange)
    MOVARI_PROPERTY(Movari::PathSection::Maneuver, maneuver, setManeuver)
    MOVARI_JSON_LIST(PathSection)

public:
    /** Length in metres along the polyline. */
    [[nodiscard]] int distance() const;
    /** Compass bearing in degrees from the first to the last point (0 north, 90 east),
     *  -1 when there is no direction (fewer than two points, or a loop). */
    [[nodiscard]] int direction() const;
    /** First point, (0, 0) without one. */
    [[nodiscard]] QPointF startPoint() const;
    /** Last point, (0, 0) without one. */
    [[nodiscard]] QPointF endPoint() const;
};

}

MOVARI_DECLARE_GADGET(PathSection)

#endif
