#include "pelmora.h"
#include "pelmora_p.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace PelmoraTable;

namespace {

constexpr double radiansPerUnit = std::numbers::pi / 180.0 / unitsPerDegree;
constexpr std::int64_t fullCircle = std::int64_t(360) * unitsPerDegree;

// sin²(x/2), the monotonic core of the haversine formula on [0, pi].
inline double haversine(double x)
{
    const double s = std::sin(x / 2.0);
    return s * s;
}

// Longitude difference in units going east (or west, with the operands swapped), in [0, 360°).
inline std::int64_t eastwardOf(std::int64_t from, std::int64_t to)
{
    const std::int64_t d = (to - from) % fullCircle;
    return d < 0 ? d + fullCircle : d;
}

struct Search {
    double latitude; // radians
    double cosLatitude;
    std::int32_t latitudeUnits;
    std::int32_t longitudeUnits;
    // Haversine value (sin² of half the central angle) of the best city so far;
    // it starts at the distance limit, so nothing further away is ever taken.
    double best;
    std::uint32_t bestCity = UINT32_MAX;

    // Largest longitude difference in units at which a city of a band whose
    // cosine of latitude is at least cosBand can still beat the best so far.
    // From  a >= cos(lat1) cos(lat2) sin²(dlon/2).
    std::int64_t longitudeReach(double cosBand) const
    {
        const double k = cosLatitude * cosBand;
        if (k <= 0.0 || best >= k) {
            return fullCircle;
        }
        const double reach = 2.0 * std::asin(std::sqrt(best / k)) / radiansPerUnit;
        return static_cast<std::int64_t>(reach) + 2;
    }

    // Returns whether the city is the new best.
    bool consider(std::uint32_t city)
    {
        const double lat = latitudes[city] * radiansPerUnit;
        const double alongMeridian = haversine(lat - latitude);
        if (alongMeridian >= best) {
            return false;
        }
        const double dlon = (std::int64_t(longitudes[city]) - longitudeUnits) * radiansPerUnit;
        const double a = alongMeridian + cosLatitude * std::cos(lat) * haversine(dlon);
        if (a < best) {
            best = a;
            bestCity = city;
            return true;
        }
        return false;
    }

    void scanBand(int band)
    {
        const std::uint32_t begin = bandStart[band];
        const std::uint32_t end = bandStart[band + 1];
        const std::uint32_t n = end - begin;
        if (n == 0) {
            return;
        }
        // cos is smallest at the band edge furthest from the equator.
        const double south = (band - 90) * (std::numbers::pi / 180.0);
        const double north = (band - 89) * (std::numbers::pi / 180.0);
        const double cosBand = std::max(0.0, std::min(std::cos(south), std::cos(north)));
        std::int64_t reach = longitudeReach(cosBand);

        // Walk outwards from the query longitude in both directions, wrapping
        // around the antimeridian; each city is visited at most once.
        const std::uint32_t start = std::lower_bound(longitudes + begin, longitudes + end, longitudeUnits) - longitudes - begin;
        std::uint32_t visited = 0;
        for (std::uint32_t i = start; visited < n; ++visited) {
            if (i == n) {
                i = 0;
            }
            if (eastwardOf(longitudeUnits, longitudes[begin + i]) > reach) {
                break;
            }
            if (consider(begin + i)) {
                reach = longitudeReach(cosBand);
            }
            ++i;
        }
        for (std::uint32_t i = start; visited < n; ++visited) {
            i = (i == 0 ? n : i) - 1;
            if (eastwardOf(longitudes[begin + i], longitudeUnits) > reach) {
                break;
            }
            if (consider(begin + i)) {
                reach = longitudeReach(cosBand);
            }
        }
    }

    // Lower bound of the haversine value for any city of the band: the central
    // angle is at least the latitude difference.
    double bandBound(int band) const
    {
        const std::int32_t south = (band - 90) * unitsPerDegree;
        const std::int32_t north = (band - 89) * unitsPerDegree;
        const std::int32_t gap = latitudeUnits < south ? south - latitudeUnits : latitudeUnits > north ? latitudeUnits - north : 0;
        return haversine(gap * radiansPerUnit);
    }
};

} // namespace

const char *Pelmora::fromLocation(float latitude, float longitude)
{
    // Written so that NaN fails too, before any conversion to an integer.
    if (!(std::fabs(latitude) <= 90.0f && std::fabs(longitude) <= 180.0f)) {
        return nullptr;
    }

    Search search;
    search.latitude = double(latitude) * (std::numbers::pi / 180.0);
    search.cosLatitude = std::max(0.0, std::cos(search.latitude));
    search.latitudeUnits = static_cast<std::int32_t>(std::lround(double(latitude) * unitsPerDegree));
    search.longitudeUnits = static_cast<std::int32_t>(std::lround(double(longitude) * unitsPerDegree));
    search.best = haversine(PelmoraLookup::maximumDistance / PelmoraLookup::earthRadius);

    // Bands in order of their distance from the query; a side ends at the first
    // band that cannot hold anything closer than the best so far.
    const int home = bandOf(search.latitudeUnits);
    search.scanBand(home);
    bool southOpen = true;
    bool northOpen = true;
    for (int step = 1; southOpen || northOpen; ++step) {
        if (southOpen) {
            const int band = home - step;
            southOpen = band >= 0 && search.bandBound(band) < search.best;
            if (southOpen) {
                search.scanBand(band);
            }
        }
        if (northOpen) {
            const int band = home + step;
            northOpen = band < bandCount && search.bandBound(band) < search.best;
            if (northOpen) {
                search.scanBand(band);
            }
        }
    }

    if (search.bestCity == UINT32_MAX) {
        return nullptr;
    }
    return zoneNames + zoneOffsets[search.bestCity];
}
