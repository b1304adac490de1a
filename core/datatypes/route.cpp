/*
 * Describes a line in one direction, and decides whether two reports mean the same route and how
 * to join them. direction() falls back to the destination's name when there is no direction text,
 * and isSame() and merge() both read the direction through it. In JSON, line and destination are
 * nested objects that are added only when they are not empty.
 */
#include "route.h"
#include "datatypes_p.h"

#include "mergeutil_p.h"

using namespace Movari;

namespace Movari {
class RoutePrivate : public QSharedData
{
public:
    Line line;
    QString direction;
    Location destination;
    QString name;
};
}

MOVARI_MAKE_GADGET(Route)
MOVARI_MAKE_PROPERTY(Route, Movari::Line, line, setLine)
MOVARI_MAKE_PROPERTY(Route, Movari::Location, destination, setDestination)
MOVARI_MAKE_PROPERTY(Route, QString, name, setName)

QString Route::direction() const
{
    if (d->direction.isEmpty() && !d->destination.isEmpty()) {
        return d->destination.name();
    }
    return d->direction;
}

void Route::setDirection(const QString &value)
{
    d->direction = value;
}

bool Route::isSame(const Route &lhs, const Route &rhs)
{
    const auto &lhsDest = lhs.d->destination;
    const auto &rhsDest = rhs.d->destination;
    // The destination check needs both sides; if either is missing, or they differ, matching
    // direction names still suffice.
    const bool sameDirection = (!lhsDest.isEmpty() && !rhsDest.isEmpty() && Location::isSame(lhsDest, rhsDest))
        || Location::isSameName(lhs.direction(), rhs.direction());
    if (!sameDirection) {
        return false;
    }

    // route names are compared only when both are long enough to mean something
    const auto &lhsName = lhs.d->name;
    const auto &rhsName = rhs.d->name;
    // A name that ends with the other counts as equal, so "RE 4711" and "4711" agree while "4711"
    // and "4712" do not; a two-character name is not compared at all.
    if (lhsName.size() >= 3 && rhsName.size() >= 3 && !lhsName.endsWith(rhsName) && !rhsName.endsWith(lhsName)) {
        return false;
    }

    return Line::isSame(lhs.d->line, rhs.d->line);
}

Route Route::merge(const Route &lhs, const Route &rhs)
{
    Route r(lhs);
    r.setLine(Line::merge(lhs.d->line, rhs.d->line));
    r.setName(mergeString(lhs.d->name, rhs.d->name));
    // The direction is taken through the accessor, so a destination's name can become the stored
    // direction text.
    r.setDirection(mergeString(lhs.direction(), rhs.direction()));
    r.setDestination(Location::merge(lhs.d->destination, rhs.d->destination));
    return r;
}

QJsonObject Route::toJson(const Route &route)
{
    auto obj = gadgetToJson(staticMetaObject, &route);
    const auto lineObj = Line::toJson(route.d->line);
    if (!lineObj.isEmpty()) {
        obj.insert(QLatin1String("line"), lineObj);
    }
    if (!route.d->destination.isEmpty()) {
        obj.insert(QLatin1String("destination"), Location::toJson(route.d->destination));
    }
    return obj;
}

Route Route::fromJson(const QJsonObject &obj)
{
    Route route;
    gadgetFromJson(staticMetaObject, obj, &route);
    route.setLine(Line::fromJson(obj.value(QLatin1String("line")).toObject()));
    route.setDestination(Location::fromJson(obj.value(QLatin1String("destination")).toObject()));
    return route;
}
