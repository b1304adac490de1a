#include "geojson_p.h"

#include <QJsonArray>
#include <QLatin1StringView>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

static QPointF readPosition(const QJsonValue &value)
{
    const auto position = value.toArray();
    // [longitude, latitude], optionally followed by an altitude we don't use
    if (position.size() < 2) {
        return {};
    }
    return QPointF(position.at(0).toDouble(), position.at(1).toDouble());
}

static QPolygonF readPositions(const QJsonValue &value)
{
    const auto positions = value.toArray();
    QPolygonF polygon;
    polygon.reserve(positions.size());
    for (const auto &position : positions) {
        polygon.push_back(readPosition(position));
    }
    return polygon;
}

// The first ring of a polygon's coordinates; further rings are holes.
static QPolygonF readOuterRing(const QJsonValue &coordinates)
{
    const auto rings = coordinates.toArray();
    if (rings.isEmpty()) {
        return {};
    }
    return readPositions(rings.at(0));
}

static QString geometryType(const QJsonObject &obj)
{
    return obj.value("type"_L1).toString();
}

QPointF Movari::readGeoJsonPoint(const QJsonObject &obj)
{
    if (geometryType(obj) != "Point"_L1) {
        return {};
    }
    return readPosition(obj.value("coordinates"_L1));
}

QPolygonF Movari::readGeoJsonLineString(const QJsonObject &obj)
{
    if (geometryType(obj) != "LineString"_L1) {
        return {};
    }
    return readPositions(obj.value("coordinates"_L1));
}

std::vector<QPolygonF> Movari::readGeoJsonPolygons(const QJsonObject &obj)
{
    const auto type = geometryType(obj);
    if (type == "Polygon"_L1) {
        return {readOuterRing(obj.value("coordinates"_L1))};
    }
    if (type != "MultiPolygon"_L1) {
        return {};
    }
    const auto polygons = obj.value("coordinates"_L1).toArray();
    std::vector<QPolygonF> rings;
    rings.reserve(polygons.size());
    for (const auto &polygon : polygons) {
        rings.push_back(readOuterRing(polygon));
    }
    return rings;
}

// Twice the signed area (shoelace formula); its sign is the ring's orientation.
static double signedArea2(const QPolygonF &ring)
{
    double area = 0.0;
    for (qsizetype i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        area += (ring[j].x() - ring[i].x()) * (ring[j].y() + ring[i].y());
    }
    return area;
}

/* Uniting the rings with QPolygonF::united (path clipping) costs far too much for
 * detailed coverage areas. What the union serves for is its bounding rectangle and
 * point containment under the winding fill rule, so the rings are chained instead:
 * every ring closed and turned the same way, each one joined to the start of the
 * first by an edge that is walked once in each direction. Such edges cancel out in
 * the winding number, which inside the chain is the number of rings around a point,
 * so a point is inside exactly when it is inside one of the rings. */
static QPolygonF chainRings(const std::vector<QPolygonF> &rings)
{
    qsizetype size = 1;
    for (const auto &ring : rings) {
        size += ring.size() + 1;
    }
    QPolygonF result;
    result.reserve(size);
    for (const auto &ring : rings) {
        // a ring with fewer than three points encloses nothing
        if (ring.size() < 3) {
            continue;
        }
        const auto start = result.size();
        result.append(ring);
        if (ring.front() != ring.back()) {
            result.push_back(ring.front());
        }
        if (signedArea2(ring) < 0.0) {
            std::reverse(result.begin() + start, result.end());
        }
        if (start > 0) {
            // back to the start of the first ring
            result.push_back(result.front());
        }
    }
    return result;
}

QPolygonF Movari::readGeoJsonPolygonUnion(const QJsonObject &obj)
{
    const auto type = geometryType(obj);
    if (type == "Polygon"_L1) {
        return readOuterRing(obj.value("coordinates"_L1));
    }
    if (type != "MultiPolygon"_L1) {
        return {};
    }

    auto rings = readGeoJsonPolygons(obj);
    rings.erase(std::remove_if(rings.begin(), rings.end(), [](const QPolygonF &ring) {
        return ring.isEmpty();
    }), rings.end());
    if (rings.empty()) {
        return {};
    }
    if (rings.size() == 1) {
        return rings.front();
    }
    return chainRings(rings);
}

QJsonObject Movari::writeGeoJsonLineString(const QPolygonF &lineString)
{
    QJsonArray coordinates;
    for (const auto &point : lineString) {
        coordinates.push_back(QJsonArray{point.x(), point.y()});
    }
    return QJsonObject{
        {"type"_L1, "LineString"_L1},
        {"coordinates"_L1, coordinates},
    };
}
