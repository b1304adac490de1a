#ifndef MOVARI_NAVITIAPHYSICALMODES_P_H
#define MOVARI_NAVITIAPHYSICALMODES_P_H

#include "line.h"

#include <QLatin1StringView>

#include <array>

namespace Movari {

struct NavitiaPhysicalMode {
    QLatin1StringView name;
    Line::Mode mode;
};

/** The service's physical modes, named like the line modes they stand for; their order is the
 *  order in which the line-mode filter names them. */
inline constexpr std::array<NavitiaPhysicalMode, 16> navitiaPhysicalModes{{
    {QLatin1StringView("Air"), Line::Air},
    {QLatin1StringView("Boat"), Line::Boat},
    {QLatin1StringView("Bus"), Line::Bus},
    {QLatin1StringView("BusRapidTransit"), Line::BusRapidTransit},
    {QLatin1StringView("Coach"), Line::Coach},
    {QLatin1StringView("Ferry"), Line::Ferry},
    {QLatin1StringView("Funicular"), Line::Funicular},
    {QLatin1StringView("LocalTrain"), Line::LocalTrain},
    {QLatin1StringView("LongDistanceTrain"), Line::LongDistanceTrain},
    {QLatin1StringView("Metro"), Line::Metro},
    {QLatin1StringView("RailShuttle"), Line::RailShuttle},
    {QLatin1StringView("RapidTransit"), Line::RapidTransit},
    {QLatin1StringView("Shuttle"), Line::Shuttle},
    {QLatin1StringView("Taxi"), Line::Taxi},
    {QLatin1StringView("Train"), Line::Train},
    {QLatin1StringView("Tramway"), Line::Tramway},
}};

}

#endif
