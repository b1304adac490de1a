/*
 * Stores one leg of a journey and derives its delays, length and emissions from what was reported.
 * Every section refers to a shared record d: const access reads it in place, non-const access
 * first makes a private copy if another section uses it too. isSame() decides by points whether
 * two reports describe one leg, and merge() combines two reports without checking that itself, so
 * callers have to test first. jsonForm() builds the full object that toJson() may reduce to {}. In
 * fromJson() the line lookup comes last, because applyMetaData() needs the mode, departure
 * location, route and stops already in place.
 */
#include "journeysection.h"
#include "datatypes_p.h"
#include "mergeutil_p.h"
#include "notesutil_p.h"
#include "platformutil_p.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace Movari;

namespace Movari {
// The shared record behind a section. Its defaults define the empty section that toJson() compares
// against, so changing a default also changes which sections collapse to {}.
class JourneySectionPrivate : public QSharedData
{
public:
    JourneySection::Mode mode = JourneySection::Invalid;
    QDateTime scheduledDepartureTime;
    QDateTime expectedDepartureTime;
    QDateTime scheduledArrivalTime;
    QDateTime expectedArrivalTime;
    Location from;
    Location to;
    // The intermediate stops carry copies of this route, so a changed line does not reach them by
    // itself; applyMetaData() hands the route on to them.
    Route route;
    // The four platform names are stored already cleaned, because isSame() compares them as plain
    // strings. Write them through the setters, not directly, unless the value comes from another
    // record.
    QString scheduledDeparturePlatform;
    QString expectedDeparturePlatform;
    QString scheduledArrivalPlatform;
    QString expectedArrivalPlatform;
    // Only the figure that was set. distance() may return more, when the path or the way along the
    // stops is longer.
    int distance = 0;
    Disruption::Effect disruptionEffect = Disruption::NormalService;
    QStringList notes;
    std::vector<Stopover> intermediateStops;
    // Negative means that no figure was given, which makes co2Emission() estimate one. A stored 0
    // is a real figure and is returned as it is.
    int co2Emission = -1;
    std::vector<LoadInfo> loadInformation;
    RentalVehicle rentalVehicle;
    Path path;
    // Also holds the section's features, so replacing this layout replaces them as well.
    Vehicle departureVehicleLayout;
    Platform departurePlatformLayout;
    Vehicle arrivalVehicleLayout;
    Platform arrivalPlatformLayout;
    Movari::IndividualTransport individualTransport;

    // Length of path, measured once when the path is set: distance() runs for every
    // section of every reply, and walking the polyline each time would be wasted.
    int pathDistance = 0;

    // Builds the object without the check for an empty section. toJson() calls it both for the
    // section at hand and for a default one.
    static QJsonObject jsonForm(const JourneySection &section);
};
}

// Properties whose getter or setter does more than pass a field through, such as distance, CO2
// emission, path and the platform names, are left out of this list and written by hand below.
MOVARI_MAKE_GADGET(JourneySection)
MOVARI_MAKE_PROPERTY(JourneySection, JourneySection::Mode, mode, setMode)
MOVARI_MAKE_PROPERTY(JourneySection, QDateTime, scheduledDepartureTime, setScheduledDepartureTime)
MOVARI_MAKE_PROPERTY(JourneySection, QDateTime, expectedDepartureTime, setExpectedDepartureTime)
MOVARI_MAKE_PROPERTY(JourneySection, QDateTime, scheduledArrivalTime, setScheduledArrivalTime)
MOVARI_MAKE_PROPERTY(JourneySection, QDateTime, expectedArrivalTime, setExpectedArrivalTime)
MOVARI_MAKE_PROPERTY(JourneySection, Location, from, setFrom)
MOVARI_MAKE_PROPERTY(JourneySection, Location, to, setTo)
MOVARI_MAKE_PROPERTY(JourneySection, Route, route, setRoute)
MOVARI_MAKE_PROPERTY(JourneySection, Disruption::Effect, disruptionEffect, setDisruptionEffect)
MOVARI_MAKE_PROPERTY(JourneySection, QStringList, notes, setNotes)
MOVARI_MAKE_PROPERTY(JourneySection, RentalVehicle, rentalVehicle, setRentalVehicle)
MOVARI_MAKE_PROPERTY(JourneySection, Vehicle, departureVehicleLayout, setDepartureVehicleLayout)
MOVARI_MAKE_PROPERTY(JourneySection, Platform, departurePlatformLayout, setDeparturePlatformLayout)
MOVARI_MAKE_PROPERTY(JourneySection, Vehicle, arrivalVehicleLayout, setArrivalVehicleLayout)
MOVARI_MAKE_PROPERTY(JourneySection, Platform, arrivalPlatformLayout, setArrivalPlatformLayout)
MOVARI_MAKE_PROPERTY(JourneySection, Movari::IndividualTransport, individualTransport, setIndividualTransport)
MOVARI_MAKE_JSON_LIST(JourneySection)

static int delayMinutes(const QDateTime &scheduled, const QDateTime &expected)
{
    // Without this check a missing forecast would depend on what secsTo() makes of an invalid
    // time; here it plainly counts as no delay.
    if (!expected.isValid()) {
        return 0;
    }
    // Integer division drops the odd seconds towards zero: 119 seconds late gives 1, 59 seconds
    // gives 0 and 90 seconds early gives -1. An invalid scheduled time gives 0, as secsTo()
    // returns 0 for it.
    return int(scheduled.secsTo(expected) / 60);
}

bool JourneySection::hasExpectedDepartureTime() const
{
    return d->expectedDepartureTime.isValid();
}

int JourneySection::departureDelay() const
{
    return delayMinutes(d->scheduledDepartureTime, d->expectedDepartureTime);
}

bool JourneySection::hasExpectedArrivalTime() const
{
    return d->expectedArrivalTime.isValid();
}

int JourneySection::arrivalDelay() const
{
    return delayMinutes(d->scheduledArrivalTime, d->expectedArrivalTime);
}

int JourneySection::duration() const
{
    // Uses the scheduled times only, so delays never change it. It is 0 when either time is
    // invalid, and negative if the arrival lies before the departure.
    return int(d->scheduledDepartureTime.secsTo(d->scheduledArrivalTime));
}

QString JourneySection::scheduledDeparturePlatform() const
{
    return d->scheduledDeparturePlatform;
}

void JourneySection::setScheduledDeparturePlatform(const QString &value)
{
    d->scheduledDeparturePlatform = cleanPlatformName(value);
}

QString JourneySection::expectedDeparturePlatform() const
{
    return d->expectedDeparturePlatform;
}

void JourneySection::setExpectedDeparturePlatform(const QString &value)
{
    d->expectedDeparturePlatform = cleanPlatformName(value);
}

bool JourneySection::hasExpectedDeparturePlatform() const
{
    return !d->expectedDeparturePlatform.isEmpty();
}

bool JourneySection::departurePlatformChanged() const
{
    // Both names were cleaned when stored, so a mere difference in spelling such as "Gleis 5" and
    // "5" does not reach this comparison.
    return isPlatformChanged(d->scheduledDeparturePlatform, d->expectedDeparturePlatform);
}

QString JourneySection::scheduledArrivalPlatform() const
{
    return d->scheduledArrivalPlatform;
}

void JourneySection::setScheduledArrivalPlatform(const QString &value)
{
    d->scheduledArrivalPlatform = cleanPlatformName(value);
}

QString JourneySection::expectedArrivalPlatform() const
{
    return d->expectedArrivalPlatform;
}

void JourneySection::setExpectedArrivalPlatform(const QString &value)
{
    d->expectedArrivalPlatform = cleanPlatformName(value);
}

bool JourneySection::hasExpectedArrivalPlatform() const
{
    return !d->expectedArrivalPlatform.isEmpty();
}

bool JourneySection::arrivalPlatformChanged() const
{
    return isPlatformChanged(d->scheduledArrivalPlatform, d->expectedArrivalPlatform);
}

// Adds one leg the way an int accumulator does it (in float, then truncated), without overflowing.
static int addLeg(int total, float leg)
{
    // Each leg is truncated on its own: legs of 100.7 and 50.6 give 100 and then 150, not 151.
    const float sum = float(total) + leg;
    // The negated comparison is also true for NaN, which would fail a plain >= test and reach the
    // cast. The limit becomes 2147483648 as a float, so any sum below it fits into an int at the
    // upper end.
    if (!(sum < float(std::numeric_limits<int>::max()))) {
        // A leg that is not a number adds nothing, while a sum that is too large stays at the
        // maximum.
        return std::isnan(sum) ? total : std::numeric_limits<int>::max();
    }
    return int(sum);
}

int JourneySection::distance() const
{
    // A wait covers no ground, even if a distance or two slightly different locations were
    // reported for it.
    if (d->mode == Waiting) {
        return 0;
    }

    int geometric = 0;
    // Without both ends the way along the stops would be incomplete, so it stays 0 and only the
    // path length and the given figure count.
    if (d->from.hasCoordinate() && d->to.hasCoordinate()) {
        float lat = d->from.latitude();
        float lon = d->from.longitude();
        for (const auto &stop : d->intermediateStops) {
            const auto loc = stop.stopPoint();
            // A stop without coordinates is skipped, and the next leg starts at the last known
            // point. The sum is then shorter than the real way but has no gap.
            if (!loc.hasCoordinate()) {
                continue;
            }
            geometric = addLeg(geometric, Location::distance(lat, lon, loc.latitude(), loc.longitude()));
            lat = loc.latitude();
            lon = loc.longitude();
        }
        geometric = addLeg(geometric, Location::distance(lat, lon, d->to.latitude(), d->to.longitude()));
    }
    // Straight legs between stops cut corners, so the largest figure wins: 900 m along the stops,
    // 1150 m of path and a given 1000 m result in 1150. A negative given figure can never win, as
    // the way along the stops starts at 0.
    return std::max({geometric, d->pathDistance, d->distance});
}

void JourneySection::setDistance(const int &value)
{
    d->distance = value;
}

// Grams of CO2 per passenger kilometre by line mode; -1 where there is no figure.
static constexpr std::array<int, 18> Co2PerKm = {
    -1, // Unknown
    285, // Air
    245, // Boat
    68, // Bus
    68, // BusRapidTransit
    68, // Coach
    245, // Ferry
    -1, // Funicular
    14, // LocalTrain
    14, // LongDistanceTrain
    11, // Metro
    -1, // RailShuttle
    11, // RapidTransit
    -1, // Shuttle
    158, // Taxi
    14, // Train
    11, // Tramway
    -1, // RideShare
};
// The table is indexed by the numeric line mode, so each row has to stay at its mode's position.
// This check notices a mode inserted before RideShare without a new row, but it cannot tell
// whether the rows are in the right order.
static_assert(Co2PerKm.size() == Line::RideShare + 1);

int JourneySection::co2Emission() const
{
    if (d->co2Emission >= 0) {
        return d->co2Emission;
    }
    const auto mode = d->route.line().mode();
    // The range is checked before the table is read, and the sign before the cast, which would
    // turn a negative mode into a huge index. A mode beyond the table counts as one without a
    // figure.
    if (mode < 0 || std::size_t(mode) >= Co2PerKm.size() || Co2PerKm[mode] < 0) {
        return -1;
    }
    // Grams per kilometre times metres, hence the division by 1000: a bus ride of 12500 m gives 68
    // * 12500 / 1000 = 850 g. The product needs 64 bits, since 285 g over 10000 km is already
    // 2850000000 before the division.
    return int(qint64(Co2PerKm[mode]) * distance() / 1000);
}

void JourneySection::setCo2Emission(const int &value)
{
    d->co2Emission = value;
}

Path JourneySection::path() const
{
    return d->path;
}

void JourneySection::setPath(const Path &value)
{
    d->path = value;
    // Has to be updated together with the path, because distance() reads only this number and
    // never the path itself.
    d->pathDistance = value.distance();
}

void JourneySection::addNote(const QString &note)
{
    addNormalizedNote(*this, normalizeNote(note));
}

void JourneySection::addNotes(const QStringList &notes)
{
    // The qualification is needed: inside the class the plain name finds the member function,
    // which hides the free one with two parameters.
    Movari::addNotes(*this, notes);
}

const std::vector<Stopover> &JourneySection::intermediateStops() const
{
    // The reference points into the shared record, so do not keep it beyond a change to the
    // section or its end.
    return d->intermediateStops;
}

std::vector<Stopover> JourneySection::takeIntermediateStops()
{
    std::vector<Stopover> stops;
    // The swap leaves this section with an empty list and moves the stops out without copying each
    // one. If the record is shared it is copied first, so other sections keep their stops.
    stops.swap(d->intermediateStops);
    return stops;
}

void JourneySection::setIntermediateStops(std::vector<Stopover> &&stops)
{
    d->intermediateStops = std::move(stops);
}

QVariantList JourneySection::intermediateStopsVariant() const
{
    QVariantList l;
    l.reserve(qsizetype(d->intermediateStops.size()));
    // Works because each Stopover converts implicitly to QVariant on insertion.
    std::copy(d->intermediateStops.begin(), d->intermediateStops.end(), std::back_inserter(l));
    return l;
}

const std::vector<LoadInfo> &JourneySection::loadInformation() const
{
    return d->loadInformation;
}

std::vector<LoadInfo> JourneySection::takeLoadInformation()
{
    std::vector<LoadInfo> loadInfo;
    loadInfo.swap(d->loadInformation);
    return loadInfo;
}

void JourneySection::setLoadInformation(std::vector<LoadInfo> &&loadInfo)
{
    d->loadInformation = std::move(loadInfo);
}

QVariantList JourneySection::loadInformationVariant() const
{
    QVariantList l;
    l.reserve(qsizetype(d->loadInformation.size()));
    std::copy(d->loadInformation.begin(), d->loadInformation.end(), std::back_inserter(l));
    return l;
}

std::vector<Feature> JourneySection::features() const
{
    return d->departureVehicleLayout.features();
}

std::vector<Feature> JourneySection::takeFeatures()
{
    // the non-const access detaches this record, and Vehicle detaches its own
    return d->departureVehicleLayout.takeFeatures();
}

void JourneySection::setFeatures(std::vector<Feature> &&features)
{
    d->departureVehicleLayout.setFeatures(std::move(features));
}

Stopover JourneySection::departure() const
{
    Stopover dep;
    dep.setStopPoint(d->from);
    dep.setRoute(d->route);
    dep.setScheduledDepartureTime(d->scheduledDepartureTime);
    dep.setExpectedDepartureTime(d->expectedDepartureTime);
    dep.setScheduledPlatform(d->scheduledDeparturePlatform);
    dep.setExpectedPlatform(d->expectedDeparturePlatform);
    dep.addNotes(d->notes);
    dep.setDisruptionEffect(d->disruptionEffect);
    dep.setVehicleLayout(d->departureVehicleLayout);
    dep.setPlatformLayout(d->departurePlatformLayout);
    return dep;
}

void JourneySection::setDeparture(const Stopover &departure)
{
    // Goes through the setters so that the platform names get cleaned. The route, notes and
    // disruption effect of the stop are not taken over, as they belong to the section as a whole.
    setFrom(departure.stopPoint());
    setScheduledDepartureTime(departure.scheduledDepartureTime());
    setExpectedDepartureTime(departure.expectedDepartureTime());
    setScheduledDeparturePlatform(departure.scheduledPlatform());
    setExpectedDeparturePlatform(departure.expectedPlatform());
    setDeparturePlatformLayout(departure.platformLayout());
    // Features set on the section earlier are replaced here by those of the new layout, so call
    // setFeatures() after this.
    setDepartureVehicleLayout(departure.vehicleLayout());
}

Stopover JourneySection::arrival() const
{
    Stopover arr;
    arr.setStopPoint(d->to);
    arr.setRoute(d->route);
    arr.setScheduledArrivalTime(d->scheduledArrivalTime);
    arr.setExpectedArrivalTime(d->expectedArrivalTime);
    arr.setScheduledPlatform(d->scheduledArrivalPlatform);
    arr.setExpectedPlatform(d->expectedArrivalPlatform);
    arr.setDisruptionEffect(d->disruptionEffect);
    arr.setVehicleLayout(d->arrivalVehicleLayout);
    arr.setPlatformLayout(d->arrivalPlatformLayout);
    return arr;
}

void JourneySection::setArrival(const Stopover &arrival)
{
    setTo(arrival.stopPoint());
    setScheduledArrivalTime(arrival.scheduledArrivalTime());
    setExpectedArrivalTime(arrival.expectedArrivalTime());
    setScheduledArrivalPlatform(arrival.scheduledPlatform());
    setExpectedArrivalPlatform(arrival.expectedPlatform());
    setArrivalPlatformLayout(arrival.platformLayout());
    setArrivalVehicleLayout(arrival.vehicleLayout());
}

void JourneySection::applyMetaData(bool download)
{
    // Reads through constData() because even a read through the non-const d would copy a shared
    // record. The pointer may refer to the old record once d is written to below, so it is not
    // used after that.
    const auto *cd = d.constData();
    if (cd->mode != PublicTransport || !cd->from.hasCoordinate()) {
        return; // keep the record shared when nothing changes
    }
    // Works on a copy of the line, which is put back into the route once the lookup is done.
    auto line = cd->route.line();
    line.applyMetaData(cd->from, download);
    d->route.setLine(line);
    for (auto &stop : d->intermediateStops) {
        // The stops hold their own routes and would otherwise keep the line as it was before the
        // lookup.
        stop.setRoute(d->route);
    }
}

bool JourneySection::isSame(const JourneySection &lhs, const JourneySection &rhs)
{
    const auto &l = *lhs.d;
    const auto &r = *rhs.d;
    if (l.mode != r.mode) {
        return false;
    }
    if (l.mode == IndividualTransport && l.individualTransport != r.individualTransport) {
        return false;
    }

    // At most six points can be earned: two for times, two for places, one for the route and one
    // for the platform. A single mismatch therefore always pushes the sum far below zero.
    constexpr int Mismatch = -1000;
    const auto timeScore = [](const QDateTime &a, const QDateTime &b) {
        const auto diff = alignedTimeDifference(a, b);
        // A difference of exactly 60 is tolerated but earns nothing, so it has to be made up for
        // by other evidence.
        return diff < 60 ? 1 : diff == 60 ? 0 : Mismatch;
    };
    const auto locationScore = [](const Location &a, const Location &b) {
        if (Location::isSame(a, b)) {
            return 1;
        }
        // Different places less than 200 m apart may be two entries for one stop, so they are
        // neither a point nor a reason to reject.
        return Location::distance(a, b) < 200.0f ? 0 : Mismatch;
    };

    int score = timeScore(l.scheduledDepartureTime, r.scheduledDepartureTime);
    score += timeScore(l.scheduledArrivalTime, r.scheduledArrivalTime);
    if (score < 0) {
        return false; // the rest cannot make up for a -1000 term
    }
    score += locationScore(l.from, r.from);
    score += locationScore(l.to, r.to);
    if (score < 0) {
        return false;
    }

    // Routes that differ are still accepted without a point if at least the line or the direction
    // agrees. Only when both differ is the pair rejected.
    if (Route::isSame(l.route, r.route)) {
        score += 1;
    } else if (!Line::isSame(l.route.line(), r.route.line()) && !Location::isSameName(l.route.direction(), r.route.direction())) {
        return false;
    }

    // A platform that only one side knows says nothing against a match, so the comparison needs
    // both.
    if (!l.scheduledDeparturePlatform.isEmpty() && !r.scheduledDeparturePlatform.isEmpty()) {
        if (l.scheduledDeparturePlatform != r.scheduledDeparturePlatform) {
            return false;
        }
        score += 1;
    }
    // Four points are needed. Equal times and places are enough, 2 + 2 = 4. If both times are off
    // by 60, equal places and the same route give only 3, and an equal platform is needed to reach
    // 4.
    return score > 3;
}

JourneySection JourneySection::merge(const JourneySection &lhs, const JourneySection &rhs)
{
    // Starts as a copy of lhs, so whatever is not set below, such as the mode and the individual
    // transport, comes from lhs.
    JourneySection result(lhs);
    const auto &l = *lhs.d;
    const auto &o = *rhs.d;
    // Taken through the getter, so these include the way along the stops and the path, not just
    // the stored figure.
    const auto lhsDistance = lhs.distance();
    const auto rhsDistance = rhs.distance();
    // This access separates the result from the record of lhs, so writing to r leaves l untouched.
    // The setters called later find an unshared record and keep r valid.
    auto &r = *result.d;

    r.scheduledDepartureTime = mergeScheduledTime(l.scheduledDepartureTime, o.scheduledDepartureTime);
    r.scheduledArrivalTime = mergeScheduledTime(l.scheduledArrivalTime, o.scheduledArrivalTime);
    r.expectedDepartureTime = mergeExpectedTime(l.expectedDepartureTime, o.expectedDepartureTime);
    r.expectedArrivalTime = mergeExpectedTime(l.expectedArrivalTime, o.expectedArrivalTime);

    // A forecast from rhs only fills a gap; where both sides have one, lhs wins.
    if (l.expectedDeparturePlatform.isEmpty()) {
        result.setExpectedDeparturePlatform(o.expectedDeparturePlatform);
    }
    if (l.expectedArrivalPlatform.isEmpty()) {
        result.setExpectedArrivalPlatform(o.expectedArrivalPlatform);
    }

    r.from = Location::merge(l.from, o.from);
    r.to = Location::merge(l.to, o.to);
    r.route = Route::merge(l.route, o.route);

    result.setScheduledDeparturePlatform(mergeString(l.scheduledDeparturePlatform, o.scheduledDeparturePlatform));
    result.setScheduledArrivalPlatform(mergeString(l.scheduledArrivalPlatform, o.scheduledArrivalPlatform));

    // Compares the numeric enum values, so this yields the worse effect only as long as the enum
    // is ordered by severity.
    r.disruptionEffect = std::max(l.disruptionEffect, o.disruptionEffect);
    r.notes = mergeNotes(l.notes, o.notes);
    // Keeps the longer way even if the path or stops it was measured on are not taken over: with
    // 900 m from lhs and 1200 m from rhs, the result stores 1200.
    r.distance = std::max(lhsDistance, rhsDistance);

    // Stops are paired by position, which only makes sense when both lists are equally long.
    // Otherwise the stops of lhs stay.
    if (l.intermediateStops.size() == o.intermediateStops.size()) {
        for (std::size_t i = 0; i < r.intermediateStops.size(); ++i) {
            auto stop = Stopover::merge(l.intermediateStops[i], o.intermediateStops[i]);
            // Needs the merged route, so the routes have to be merged before this loop.
            stop.setRoute(r.route);
            r.intermediateStops[i] = std::move(stop);
        }
    }

    // A missing figure is -1 and loses to any real one. The stored fields are compared, not the
    // getters, so an estimate never becomes a stored figure.
    r.co2Emission = std::max(l.co2Emission, o.co2Emission);
    r.loadInformation = LoadInfo::mergeLists(l.loadInformation, o.loadInformation);
    r.rentalVehicle = RentalVehicle::merge(l.rentalVehicle, o.rentalVehicle);
    // The path with more sections wins, and a tie keeps that of lhs. Its measured length has to
    // move along with it.
    if (o.path.sectionCount() > l.path.sectionCount()) {
        r.path = o.path;
        r.pathDistance = o.pathDistance;
    }
    r.departureVehicleLayout = Vehicle::merge(l.departureVehicleLayout, o.departureVehicleLayout);
    r.arrivalVehicleLayout = Vehicle::merge(l.arrivalVehicleLayout, o.arrivalVehicleLayout);
    r.departurePlatformLayout = Platform::merge(l.departurePlatformLayout, o.departurePlatformLayout);
    r.arrivalPlatformLayout = Platform::merge(l.arrivalPlatformLayout, o.arrivalPlatformLayout);
    return result;
}

QJsonObject JourneySectionPrivate::jsonForm(const JourneySection &section)
{
    auto obj = gadgetToJson(JourneySection::staticMetaObject, &section);
    const auto &d = *section.d;

    // The locations of a wait are not written, so they are empty after reading it back.
    if (d.mode != JourneySection::Waiting) {
        if (const auto from = Location::toJson(d.from); !from.isEmpty()) {
            obj.insert(QLatin1String("from"), from);
        }
        if (const auto to = Location::toJson(d.to); !to.isEmpty()) {
            obj.insert(QLatin1String("to"), to);
        }
    }
    if (d.mode == JourneySection::PublicTransport) {
        if (const auto route = Route::toJson(d.route); !route.isEmpty()) {
            obj.insert(QLatin1String("route"), route);
        }
        if (!d.intermediateStops.empty()) {
            obj.insert(QLatin1String("intermediateStops"), Stopover::toJson(d.intermediateStops));
        }
        if (!d.loadInformation.empty()) {
            obj.insert(QLatin1String("load"), LoadInfo::toJson(d.loadInformation));
        }
    }
    // an estimate is never written, it is derived again when read
    if (d.co2Emission < 0) {
        obj.remove(QLatin1String("co2Emission"));
    }
    if (d.rentalVehicle.type() != RentalVehicle::Unknown) {
        obj.insert(QLatin1String("rentalVehicle"), RentalVehicle::toJson(d.rentalVehicle));
    }
    if (!d.path.isEmpty()) {
        obj.insert(QLatin1String("path"), Path::toJson(d.path));
    }
    if (!d.departureVehicleLayout.isEmpty()) {
        obj.insert(QLatin1String("departureVehicleLayout"), Vehicle::toJson(d.departureVehicleLayout));
    }
    if (!d.departurePlatformLayout.isEmpty()) {
        obj.insert(QLatin1String("departurePlatformLayout"), Platform::toJson(d.departurePlatformLayout));
    }
    if (!d.arrivalVehicleLayout.isEmpty()) {
        obj.insert(QLatin1String("arrivalVehicleLayout"), Vehicle::toJson(d.arrivalVehicleLayout));
    }
    if (!d.arrivalPlatformLayout.isEmpty()) {
        obj.insert(QLatin1String("arrivalPlatformLayout"), Platform::toJson(d.arrivalPlatformLayout));
    }
    // Written for this mode even if it holds nothing, unlike the values above, which are left out
    // when empty or unknown.
    if (d.mode == JourneySection::IndividualTransport) {
        obj.insert(QLatin1String("individualTransport"), Movari::IndividualTransport::toJson(d.individualTransport));
    }
    return obj;
}

QJsonObject JourneySection::toJson(const JourneySection &section)
{
    // Only a section without any information collapses to {}; one with a mode,
    // a distance or a disruption effect but nothing else must keep them.
    static const QJsonObject defaultForm = JourneySectionPrivate::jsonForm(JourneySection());
    auto obj = JourneySectionPrivate::jsonForm(section);
    // Comparing the sizes first is a shortcut: an object with more keys than the default form
    // cannot be equal to it.
    if (obj.size() <= defaultForm.size() && obj == defaultForm) {
        return {};
    }
    return obj;
}

JourneySection JourneySection::fromJson(const QJsonObject &obj)
{
    JourneySection section;
    gadgetFromJson(staticMetaObject, obj, &section);
    // This access makes the record unshared, and no copy of the section is made below, so the
    // reference stays valid across setPath().
    auto &sd = *section.d;
    sd.from = Location::fromJson(obj.value(QLatin1String("from")).toObject());
    sd.to = Location::fromJson(obj.value(QLatin1String("to")).toObject());
    sd.route = Route::fromJson(obj.value(QLatin1String("route")).toObject());
    sd.intermediateStops = Stopover::fromJson(obj.value(QLatin1String("intermediateStops")).toArray());
    sd.loadInformation = LoadInfo::fromJson(obj.value(QLatin1String("load")).toArray());
    sd.rentalVehicle = RentalVehicle::fromJson(obj.value(QLatin1String("rentalVehicle")).toObject());
    // Uses the setter instead of writing the field, as the path length is not read from the JSON
    // and has to be measured here.
    section.setPath(Path::fromJson(obj.value(QLatin1String("path")).toObject()));
    sd.departureVehicleLayout = Vehicle::fromJson(obj.value(QLatin1String("departureVehicleLayout")).toObject());
    sd.departurePlatformLayout = Platform::fromJson(obj.value(QLatin1String("departurePlatformLayout")).toObject());
    sd.arrivalVehicleLayout = Vehicle::fromJson(obj.value(QLatin1String("arrivalVehicleLayout")).toObject());
    sd.arrivalPlatformLayout = Platform::fromJson(obj.value(QLatin1String("arrivalPlatformLayout")).toObject());
    sd.individualTransport = Movari::IndividualTransport::fromJson(obj.value(QLatin1String("individualTransport")).toObject());
    // Runs without permission to download, so that reading stored data does not request any.
    section.applyMetaData(false);
    return section;
}
