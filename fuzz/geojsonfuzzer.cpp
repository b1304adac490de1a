// GeoJSON geometries, as coverage areas and services give them.
#include "fuzzsupport.h"

#include "geojson_p.h"

#include <QJsonDocument>

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Malformed JSON or a top-level array becomes an empty object here, so every reader below
    // still runs, just without members.
    const auto geometry = QJsonDocument::fromJson(Fuzz::input(data, size)).object();
    (void)readGeoJsonPoint(geometry);
    (void)writeGeoJsonLineString(readGeoJsonLineString(geometry));
    (void)readGeoJsonPolygonUnion(geometry);
    (void)readGeoJsonPolygons(geometry);
    // Zero leaves the input eligible for libFuzzer's corpus.
    return 0;
}
