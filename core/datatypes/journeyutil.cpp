/*
 * Puts time zones on the times of a journey's sections and compares journeys by their first
 * public-transport departure. Both zone functions take the section list out of the journey, change
 * the times in place and hand the list back at the end, and do the same one level down with a
 * section's intermediate stops. applyTimeZone() uses one given zone throughout, while
 * propagateTimeZones() asks the departure and arrival points for theirs. Which times may take a
 * zone is decided by acceptsTimeZone().
 */
#include "journeyutil.h"
#include "journeyutil_p.h"
#include "journey.h"
#include "stopover_p.h"

using namespace Movari;

void JourneyUtil::applyTimeZone(Journey &journey, const QTimeZone &zone)
{
    if (!zone.isValid()) {
        return; // relabelling with an invalid zone would invalidate the times
    }
    // The changes are made on this local list and reach the journey only through setSections() at
    // the end, so the loop must not return early.
    auto sections = journey.takeSections();
    for (auto &section : sections) {
        if (const auto dt = section.scheduledDepartureTime(); acceptsTimeZone(dt)) {
            section.setScheduledDepartureTime(applyTimeZoneToDateTime(dt, zone));
        }
        if (const auto dt = section.expectedDepartureTime(); acceptsTimeZone(dt)) {
            section.setExpectedDepartureTime(applyTimeZoneToDateTime(dt, zone));
        }
        if (const auto dt = section.scheduledArrivalTime(); acceptsTimeZone(dt)) {
            section.setScheduledArrivalTime(applyTimeZoneToDateTime(dt, zone));
        }
        if (const auto dt = section.expectedArrivalTime(); acceptsTimeZone(dt)) {
            section.setExpectedArrivalTime(applyTimeZoneToDateTime(dt, zone));
        }
        if (!section.intermediateStops().empty()) {
            auto stops = section.takeIntermediateStops();
            for (auto &stop : stops) {
                applyTimeZoneToStopover(stop, zone);
            }
            section.setIntermediateStops(std::move(stops));
        }
    }
    journey.setSections(std::move(sections));
}

void JourneyUtil::propagateTimeZones(Journey &journey)
{
    auto sections = journey.takeSections();
    for (auto &section : sections) {
        // The zone by coordinate is looked up only when a time would take it:
        // services that report real zones pay nothing.
        const auto schedDep = section.scheduledDepartureTime();
        const auto expDep = section.expectedDepartureTime();
        // One accepting time is enough to get here, and then both times are passed on. Keeping a
        // time that already has a real zone is therefore left to applyTimeZoneToDateTime().
        if (acceptsTimeZone(schedDep) || acceptsTimeZone(expDep)) {
            if (const auto zone = section.from().timeZone(); zone.isValid()) {
                section.setScheduledDepartureTime(applyTimeZoneToDateTime(schedDep, zone));
                section.setExpectedDepartureTime(applyTimeZoneToDateTime(expDep, zone));
            }
        }
        const auto schedArr = section.scheduledArrivalTime();
        const auto expArr = section.expectedArrivalTime();
        if (acceptsTimeZone(schedArr) || acceptsTimeZone(expArr)) {
            // Arrival uses the zone of its own end point, so a section that crosses a zone border
            // gets two different zones.
            if (const auto zone = section.to().timeZone(); zone.isValid()) {
                section.setScheduledArrivalTime(applyTimeZoneToDateTime(schedArr, zone));
                section.setExpectedArrivalTime(applyTimeZoneToDateTime(expArr, zone));
            }
        }
        if (!section.intermediateStops().empty()) {
            auto stops = section.takeIntermediateStops();
            for (auto &stop : stops) {
                applyStopPointTimeZone(stop);
            }
            section.setIntermediateStops(std::move(stops));
        }
    }
    journey.setSections(std::move(sections));
}

QDateTime JourneyUtil::firstPublicTransportDeparture(const Journey &journey)
{
    for (const auto &section : journey.sections()) {
        // Leading walks or other transfers are passed over: a walk at 10:00 followed by a train at
        // 10:12 gives 10:12.
        if (section.mode() == JourneySection::PublicTransport) {
            return section.scheduledDepartureTime();
        }
    }
    return journey.scheduledDepartureTime();
}

bool JourneyUtil::firstPublicTransportDepartureLessThan(const Journey &lhs, const Journey &rhs)
{
    return firstPublicTransportDeparture(lhs) < firstPublicTransportDeparture(rhs);
}

bool JourneyUtil::firstPublicTransportDepartureEqual(const Journey &lhs, const Journey &rhs)
{
    // QDateTime compares instants, so 10:00+02:00 equals 08:00Z here.
    return firstPublicTransportDeparture(lhs) == firstPublicTransportDeparture(rhs);
}
