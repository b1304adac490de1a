/*
 * Treats two paging positions as equal when both page time and search window match; inequality is
 * derived from that.
 */
#include "opentripplannerrequestcontext.h"

using namespace Movari;

bool OpenTripPlannerRequestContext::operator==(const OpenTripPlannerRequestContext &other) const
{
    return dateTime == other.dateTime && searchWindow == other.searchWindow;
}

bool OpenTripPlannerRequestContext::operator!=(const OpenTripPlannerRequestContext &other) const
{
    return !operator==(other);
}
