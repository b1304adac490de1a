/*
 * Builds random locations from small pools of types, names, coordinates and identifiers, so that
 * many of them nearly or fully coincide. All randomness comes from the generator passed in, so the
 * same seed repeats the list within one build.
 */
#include "nearduplicatelocations.h"

#include <QRandomGenerator>

#include <cmath>

using namespace Movari;
using namespace Qt::StringLiterals;

std::vector<Location> Movari::Test::nearDuplicateLocations(QRandomGenerator &random, int count)
{
    struct Point {
        float lat;
        float lon;
    };
    // The pairs probe distance: the first two lie about 890 m apart, the next two are close
    // neighbours across the 180th meridian, and the last two face each other over the pole, about
    // 1.1 km apart.
    static constexpr Point points[] = {{48.137f, 11.575f}, {48.145f, 11.575f}, {0.5f, 179.9999f}, {0.5f, -179.9999f}, {89.995f, 0.0f}, {89.995f, 180.0f}};
    static const QString names[] = {QString(), u"Hauptbahnhof"_s, u"hauptbahnhof Nord"_s, u"M\u00fcnchen Hbf"_s, u"M\u00fcnchen Hauptbahnhof"_s,
                                    u"Marienplatz"_s, u"Gare de Lyon"_s, u"Lyon"_s, u"Haupt"_s, u"m"_s, u"LYON Part-Dieu"_s};
    static const QString ifopts[] = {u"de:09162:6"_s, u"de:09162:6:1:2"_s, u"de:09162:6:2"_s, u"de:09162:7"_s};
    // Stop is listed twice, so it is drawn in two of five cases.
    static constexpr Location::Type types[] = {Location::Place, Location::Stop, Location::Stop, Location::RentedVehicleStation, Location::RentedVehicle};

    std::vector<Location> locations;
    for (int i = 0; i < count; ++i) {
        Location loc;
        loc.setType(types[random.bounded(int(std::size(types)))]);
        loc.setName(names[random.bounded(int(std::size(names)))]);
        // About one location in ten gets no coordinate.
        if (random.bounded(10) > 0) {
            const auto &point = points[random.bounded(int(std::size(points)))];
            // up to about 40 m off the point, or (rarely) 1 km
            const float spread = random.bounded(8) == 0 ? 0.01f : 0.0004f;
            loc.setCoordinate(point.lat + spread * float(random.generateDouble() - 0.5), point.lon + spread * float(random.generateDouble() - 0.5));
            // half a coordinate counts as none, but a merge keeps its latitude
            if (random.bounded(20) == 0) {
                loc.setLongitude(NAN);
            }
        }
        for (const auto key : {u"xx_a", u"xx_b"}) {
            // With just three possible values, equal and conflicting identifiers both turn up
            // often.
            if (random.bounded(3) == 0) {
                loc.setIdentifier(QString::fromUtf16(key), QString::number(random.bounded(3)));
            }
        }
        if (random.bounded(4) == 0) {
            loc.setIdentifier(u"ifopt"_s, ifopts[random.bounded(int(std::size(ifopts)))]);
        }
        locations.push_back(std::move(loc));
    }
    return locations;
}
