#ifndef MOVARI_GEOJSON_P_H
#define MOVARI_GEOJSON_P_H

#include "movari_export.h"

#include <QJsonObject>
#include <QPointF>
#include <QPolygonF>

#include <vector>

namespace Movari {

// GeoJSON geometry objects; points are x = longitude, y = latitude.

/** A "Point"; (0, 0) for anything else. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QPointF readGeoJsonPoint(const QJsonObject &obj);
/** A "LineString"; empty for anything else. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QPolygonF readGeoJsonLineString(const QJsonObject &obj);
/** The outer ring of a "Polygon", or all outer rings of a "MultiPolygon" as one polygon
 *  that covers the union of their areas under the winding fill rule (holes ignored). */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QPolygonF readGeoJsonPolygonUnion(const QJsonObject &obj);
/** The outer rings of a "Polygon" or "MultiPolygon", one per polygon. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT std::vector<QPolygonF> readGeoJsonPolygons(const QJsonObject &obj);

/** @p lineString as a "LineString" geometry. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QJsonObject writeGeoJsonLineString(const QPolygonF &lineString);

}

#endif
