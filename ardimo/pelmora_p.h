#ifndef PELMORA_P_H
#define PELMORA_P_H

#include <cstdint>

// Layout of the generated city table, shared by the table generator, the lookup
// and the autotest's exhaustive reference search.
//
// Cities are grouped into one-degree latitude bands, south to north, and sorted
// by longitude within a band; a band is one contiguous slice of the arrays.
// Coordinates are fixed-point millionths of a degree (about 0.1 m).
namespace PelmoraTable {

constexpr int bandCount = 180;
constexpr std::int32_t unitsPerDegree = 1000000;

// Band of a latitude in fixed-point units; the north pole belongs to the last band.
constexpr int bandOf(std::int32_t latitude)
{
    const std::int32_t degrees = latitude >= 0 ? latitude / unitsPerDegree : -((-latitude + unitsPerDegree - 1) / unitsPerDegree);
    const int band = static_cast<int>(degrees) + 90;
    return band < 0 ? 0 : band >= bandCount ? bandCount - 1 : band;
}

// Cities of band b are the indices [bandStart[b], bandStart[b + 1]).
extern const std::uint32_t bandStart[bandCount + 1];
extern const std::int32_t latitudes[];
extern const std::int32_t longitudes[];
// Per city: offset of its zone identifier in zoneNames, a pool of
// zero-terminated strings.
extern const std::uint16_t zoneOffsets[];
extern const char zoneNames[];

}

namespace PelmoraLookup {

// Mean earth radius in metres.
constexpr double earthRadius = 6371000.0;

// Beyond this distance from the nearest city no zone is given. The table holds
// towns of about 15,000 inhabitants and more: in the sparsest inhabited
// interiors (Outback, Sahara, Yakutia) the gaps between them stay under about
// 450 km, whereas further out the nearest town is often across a zone border
// (Iqaluit to Nuuk 820 km, inland Western Australia to Alice Springs 900 km,
// Galápagos to the mainland 1,050 km), and the open ocean lies mostly further
// than this from any town.
constexpr double maximumDistance = 500000.0;

}

#endif
