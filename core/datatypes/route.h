#ifndef MOVARI_ROUTE_H
#define MOVARI_ROUTE_H

#include "datatypes.h"
#include "line.h"
#include "location.h"

namespace Movari {

class RoutePrivate;

/** A line run in one direction. */
class MOVARI_EXPORT Route
{
    MOVARI_GADGET(Route)
    MOVARI_PROPERTY(Movari::Line, line, setLine)
    /** The direction text; the destination's name when no text is set. */
    MOVARI_PROPERTY(QString, direction, setDirection)
    MOVARI_PROPERTY(Movari::Location, destination, setDestination)
    /** The name of this particular route, if the service has one. */
    MOVARI_PROPERTY(QString, name, setName)
    MOVARI_JSON(Route)

public:
    /** Whether two services report the same route. */
    [[nodiscard]] static bool isSame(const Route &lhs, const Route &rhs);
    /** Combines two reports of the same route, preferring @p lhs. */
    [[nodiscard]] static Route merge(const Route &lhs, const Route &rhs);
};

}

MOVARI_DECLARE_GADGET(Route)

#endif
