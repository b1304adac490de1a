/*
 * Models one piece of a route as a polyline, with longitude in x and latitude in y, plus a
 * description, a maneuver and a floor change. Length and compass direction are computed from the
 * points on each call. JSON goes through the generic gadget conversion, except that the polyline
 * is handled separately as GeoJSON.
 */
#include "pathsection.h"
#include "datatypes_p.h"
#include "geojson_p.h"
#include "location.h"

#include <QLineF>

#include <cmath>
#include <limits>

using namespace Movari;

namespace Movari {
class PathSectionPrivate : public QSharedData
{
public:
    QPolygonF path;
    QString description;
    int floorLevelChange = 0;
    PathSection::Maneuver maneuver = PathSection::Move;
};
}

MOVARI_MAKE_GADGET(PathSection)
MOVARI_MAKE_PROPERTY(PathSection, QPolygonF, path, setPath)
MOVARI_MAKE_PROPERTY(PathSection, QString, description, setDescription)
MOVARI_MAKE_PROPERTY(PathSection, int, floorLevelChange, setFloorLevelChange)
MOVARI_MAKE_PROPERTY(PathSection, PathSection::Maneuver, maneuver, setManeuver)
MOVARI_MAKE_JSON_LIST(PathSection)

int PathSection::distance() const
{
    if (d->path.size() < 2) {
        return 0;
    }
    float dist = 0.0f;
    for (qsizetype i = 1; i < d->path.size(); ++i) {
        const auto &p1 = d->path[i - 1];
        const auto &p2 = d->path[i];
        dist += Location::distance(float(p1.y()), float(p1.x()), float(p2.y()), float(p2.x()));
    }
    // converting a float beyond the range of int is undefined
    if (!(dist < float(std::numeric_limits<int>::max()))) {
        // NaN fails the comparison as well, so it ends up here and counts as 0.
        return std::isnan(dist) ? 0 : std::numeric_limits<int>::max();
    }
    return int(dist);
}

// Direction in whole degrees clockwise from north, along the straight line from first to last
// point; -1 when there is none, as for a closed loop.
int PathSection::direction() const
{
    if (d->path.size() < 2) {
        return -1;
    }
    const auto &first = d->path.front();
    const auto &last = d->path.back();
    if (first == last) {
        return -1;
    }
    // latitude grows northwards, QLineF's y downwards
    const auto angle = QLineF(first.x(), -first.y(), last.x(), -last.y()).angle();
    if (!std::isfinite(angle)) {
        return -1;
    }
    // QLineF counts counter-clockwise from east. North is 90 there and gives 360 % 360 = 0; west
    // is 180 and gives 270. Starting from 450 instead of 90 keeps the difference positive.
    return int(450.0 - angle) % 360;
}

QPointF PathSection::startPoint() const
{
    return d->path.isEmpty() ? QPointF() : d->path.front();
}

QPointF PathSection::endPoint() const
{
    return d->path.isEmpty() ? QPointF() : d->path.back();
}

QJsonObject PathSection::toJson(const PathSection &section)
{
    auto obj = gadgetToJson(staticMetaObject, &section);
    obj.remove(QLatin1String("path"));
    if (!section.d->path.isEmpty()) {
        obj.insert(QLatin1String("path"), writeGeoJsonLineString(section.d->path));
    }
    // Move and 0 are what a new section starts with, so these keys are left out.
    if (section.d->maneuver == Move) {
        obj.remove(QLatin1String("maneuver"));
    }
    if (section.d->floorLevelChange == 0) {
        obj.remove(QLatin1String("floorLevelChange"));
    }
    return obj;
}

PathSection PathSection::fromJson(const QJsonObject &obj)
{
    PathSection section;
    gadgetFromJson(staticMetaObject, obj, &section);
    // Runs after the generic reader, so the GeoJSON result is the one that stays.
    section.d->path = readGeoJsonLineString(obj.value(QLatin1String("path")).toObject());
    return section;
}
