/*
 * Holds what is known about a halt at one stop: times, platforms, route, notes, load and layouts,
 * in a shared record that is copied on write. isSame() decides whether two records mean the same
 * halt, and merge() combines them field by field, handing nested records to the merge functions of
 * their own types. fromJson() fills the nested records first and then completes the line from its
 * metadata. The free functions at the end move times into the stop's time zone.
 */
#include "stopover.h"
#include "stopover_p.h"
#include "datatypes_p.h"
#include "mergeutil_p.h"
#include "notesutil_p.h"
#include "platformutil_p.h"

#include <algorithm>

using namespace Movari;

namespace Movari {
class StopoverPrivate : public QSharedData
{
public:
    Disruption::Effect disruptionEffect = Disruption::NormalService;
    QDateTime scheduledArrivalTime;
    QDateTime expectedArrivalTime;
    QDateTime scheduledDepartureTime;
    QDateTime expectedDepartureTime;
    QString scheduledPlatform;
    QString expectedPlatform;
    Route route;
    Location stopPoint;
    QStringList notes;
    std::vector<LoadInfo> loadInformation;
    Vehicle vehicleLayout;
    Platform platformLayout;
};
}

MOVARI_MAKE_GADGET(Stopover)
MOVARI_MAKE_PROPERTY(Stopover, QDateTime, scheduledArrivalTime, setScheduledArrivalTime)
MOVARI_MAKE_PROPERTY(Stopover, QDateTime, expectedArrivalTime, setExpectedArrivalTime)
MOVARI_MAKE_PROPERTY(Stopover, QDateTime, scheduledDepartureTime, setScheduledDepartureTime)
MOVARI_MAKE_PROPERTY(Stopover, QDateTime, expectedDepartureTime, setExpectedDepartureTime)
MOVARI_MAKE_PROPERTY(Stopover, Route, route, setRoute)
MOVARI_MAKE_PROPERTY(Stopover, Location, stopPoint, setStopPoint)
MOVARI_MAKE_PROPERTY(Stopover, Disruption::Effect, disruptionEffect, setDisruptionEffect)
MOVARI_MAKE_PROPERTY(Stopover, QStringList, notes, setNotes)
MOVARI_MAKE_PROPERTY(Stopover, Vehicle, vehicleLayout, setVehicleLayout)
MOVARI_MAKE_PROPERTY(Stopover, Platform, platformLayout, setPlatformLayout)
MOVARI_MAKE_JSON_LIST(Stopover)

static int delayMinutes(const QDateTime &scheduled, const QDateTime &expected)
{
    // A result of 0 means on time as well as no expected time; hasExpectedArrivalTime() and
    // hasExpectedDepartureTime() tell these apart. A train 119 s late has a delay of 1 minute.
    if (!expected.isValid()) {
        return 0;
    }
    // integer division truncates toward zero: 90 s early is one minute early
    return int(scheduled.secsTo(expected) / 60);
}

bool Stopover::hasExpectedArrivalTime() const
{
    return d->expectedArrivalTime.isValid();
}

int Stopover::arrivalDelay() const
{
    return delayMinutes(d->scheduledArrivalTime, d->expectedArrivalTime);
}

bool Stopover::hasExpectedDepartureTime() const
{
    return d->expectedDepartureTime.isValid();
}

int Stopover::departureDelay() const
{
    return delayMinutes(d->scheduledDepartureTime, d->expectedDepartureTime);
}

QString Stopover::scheduledPlatform() const
{
    return d->scheduledPlatform;
}

void Stopover::setScheduledPlatform(const QString &value)
{
    // Names are cleaned on the way in, as platformChanged() and isSame() work on the stored
    // strings.
    d->scheduledPlatform = cleanPlatformName(value);
}

QString Stopover::expectedPlatform() const
{
    return d->expectedPlatform;
}

void Stopover::setExpectedPlatform(const QString &value)
{
    d->expectedPlatform = cleanPlatformName(value);
}

bool Stopover::hasExpectedPlatform() const
{
    return !d->expectedPlatform.isEmpty();
}

bool Stopover::platformChanged() const
{
    return isPlatformChanged(d->scheduledPlatform, d->expectedPlatform);
}

void Stopover::addNote(const QString &note)
{
    addNormalizedNote(*this, normalizeNote(note));
}

void Stopover::addNotes(const QStringList &notes)
{
    // The Movari:: prefix is needed: inside the class, plain addNotes finds this one-argument
    // member, which hides the free function.
    Movari::addNotes(*this, notes);
}

const std::vector<LoadInfo> &Stopover::loadInformation() const
{
    // The reference points into the shared record, so it must not be kept across a change to this
    // stopover or beyond its lifetime.
    return d->loadInformation;
}

std::vector<LoadInfo> Stopover::takeLoadInformation()
{
    std::vector<LoadInfo> loadInfo;
    loadInfo.swap(d->loadInformation);
    return loadInfo;
}

void Stopover::setLoadInformation(std::vector<LoadInfo> &&loadInfo)
{
    d->loadInformation = std::move(loadInfo);
}

QVariantList Stopover::loadInformationVariant() const
{
    QVariantList l;
    l.reserve(qsizetype(d->loadInformation.size()));
    std::copy(d->loadInformation.begin(), d->loadInformation.end(), std::back_inserter(l));
    return l;
}

std::vector<Feature> Stopover::features() const
{
    // The features belong to the vehicle layout and have no field here, so setVehicleLayout()
    // replaces them too.
    return d->vehicleLayout.features();
}

std::vector<Feature> Stopover::takeFeatures()
{
    // the non-const access detaches this record, and Vehicle detaches its own
    return d->vehicleLayout.takeFeatures();
}

void Stopover::setFeatures(std::vector<Feature> &&features)
{
    d->vehicleLayout.setFeatures(std::move(features));
}

void Stopover::applyMetaData(bool download)
{
    // Reading through constData() avoids the copy that a non-const d-> makes when the record is
    // shared. cd must not be used after the write to d->route below, since that may move this
    // stopover to a new record.
    const auto *cd = d.constData();
    auto line = cd->route.line();
    if (line.name().isEmpty() || !cd->stopPoint.hasCoordinate()) {
        return; // nothing to look up; keep the record shared
    }
    line.applyMetaData(cd->stopPoint, download);
    d->route.setLine(line);
}

bool Stopover::isSame(const Stopover &lhs, const Stopover &rhs)
{
    const auto agree = [](const QDateTime &l, const QDateTime &r) {
        return l.isValid() && r.isValid() && alignedTimeDifference(l, r) < 60;
    };
    // One agreeing pair is enough, since the first stop of a trip may have no arrival and the last
    // no departure. A time missing on either side does not agree.
    if (!agree(lhs.d->scheduledDepartureTime, rhs.d->scheduledDepartureTime)
        && !agree(lhs.d->scheduledArrivalTime, rhs.d->scheduledArrivalTime)) {
        return false;
    }

    if (Route::isSame(lhs.d->route, rhs.d->route)) {
        return true;
    }

    // Reached only when the routes did not match, so a matching route outweighs different
    // platforms. From here on two different known platforms rule the match out; otherwise an equal
    // destination or direction text is enough, whatever the lines are.
    if (!lhs.d->scheduledPlatform.isEmpty() && !rhs.d->scheduledPlatform.isEmpty()
        && lhs.d->scheduledPlatform != rhs.d->scheduledPlatform) {
        return false;
    }

    const auto lhsDest = lhs.d->route.destination();
    const auto rhsDest = rhs.d->route.destination();
    if (!lhsDest.isEmpty() && !rhsDest.isEmpty() && Location::isSame(lhsDest, rhsDest)) {
        return true;
    }
    return Location::isSameName(lhs.d->route.direction(), rhs.d->route.direction());
}

Stopover Stopover::merge(const Stopover &lhs, const Stopover &rhs)
{
    Stopover result(lhs);
    // Dereferencing the non-const d gives result its own record, apart from the one it shared with
    // lhs. l therefore keeps the original values while r is written, and the setters called below
    // still act on the same record as r.
    auto &r = *result.d;
    const auto &l = *lhs.d;
    const auto &o = *rhs.d;

    r.scheduledDepartureTime = mergeScheduledTime(l.scheduledDepartureTime, o.scheduledDepartureTime);
    r.scheduledArrivalTime = mergeScheduledTime(l.scheduledArrivalTime, o.scheduledArrivalTime);
    r.expectedDepartureTime = mergeExpectedTime(l.expectedDepartureTime, o.expectedDepartureTime);
    r.expectedArrivalTime = mergeExpectedTime(l.expectedArrivalTime, o.expectedArrivalTime);

    if (l.scheduledPlatform.isEmpty()) {
        result.setScheduledPlatform(o.scheduledPlatform);
    }
    if (l.expectedPlatform.isEmpty()) {
        result.setExpectedPlatform(o.expectedPlatform);
    }

    r.route = Route::merge(l.route, o.route);
    r.stopPoint = Location::merge(l.stopPoint, o.stopPoint);
    // The two effects are ranked by their enum values, so the order of Disruption::Effect matters
    // here.
    r.disruptionEffect = std::max(l.disruptionEffect, o.disruptionEffect);
    r.notes = mergeNotes(l.notes, o.notes);
    r.loadInformation = LoadInfo::mergeLists(l.loadInformation, o.loadInformation);
    r.vehicleLayout = Vehicle::merge(l.vehicleLayout, o.vehicleLayout);
    r.platformLayout = Platform::merge(l.platformLayout, o.platformLayout);
    return result;
}

static QJsonObject fullJsonForm(const Stopover &stop)
{
    auto obj = gadgetToJson(Stopover::staticMetaObject, &stop);
    // Nested objects are added by hand and only when they hold something, so a stopover without
    // details gives the same object as a default one.
    const auto routeObj = Route::toJson(stop.route());
    if (!routeObj.isEmpty()) {
        obj.insert(QLatin1String("route"), routeObj);
    }
    const auto locObj = Location::toJson(stop.stopPoint());
    if (!locObj.isEmpty()) {
        obj.insert(QLatin1String("stopPoint"), locObj);
    }
    if (!stop.loadInformation().empty()) {
        obj.insert(QLatin1String("load"), LoadInfo::toJson(stop.loadInformation()));
    }
    const auto vehicle = stop.vehicleLayout();
    if (!vehicle.isEmpty()) {
        obj.insert(QLatin1String("vehicleLayout"), Vehicle::toJson(vehicle));
    }
    const auto platform = stop.platformLayout();
    if (!platform.isEmpty()) {
        obj.insert(QLatin1String("platformLayout"), Platform::toJson(platform));
    }
    return obj;
}

QJsonObject Stopover::toJson(const Stopover &stop)
{
    // Only a stopover without any information collapses to {}; one that carries
    // nothing but its disruption effect (a cancelled stop) must keep it.
    static const QJsonObject defaultForm = fullJsonForm(Stopover());
    auto obj = fullJsonForm(stop);
    // The size check is a cheap way out: an object with more keys than the default form cannot
    // equal it. Returning {} lets a caller simply test for emptiness.
    if (obj.size() <= defaultForm.size() && obj == defaultForm) {
        return {};
    }
    return obj;
}

Stopover Stopover::fromJson(const QJsonObject &obj)
{
    Stopover stop;
    gadgetFromJson(staticMetaObject, obj, &stop);
    auto &sd = *stop.d;
    sd.route = Route::fromJson(obj.value(QLatin1String("route")).toObject());
    sd.stopPoint = Location::fromJson(obj.value(QLatin1String("stopPoint")).toObject());
    sd.loadInformation = LoadInfo::fromJson(obj.value(QLatin1String("load")).toArray());
    sd.vehicleLayout = Vehicle::fromJson(obj.value(QLatin1String("vehicleLayout")).toObject());
    sd.platformLayout = Platform::fromJson(obj.value(QLatin1String("platformLayout")).toObject());
    // This has to come last: applyMetaData() returns early unless the route's line has a name and
    // the stop point a coordinate.
    stop.applyMetaData(false);
    return stop;
}

bool Movari::acceptsTimeZone(const QDateTime &dt)
{
    if (!dt.isValid()) {
        return false;
    }
    // Local, UTC and fixed-offset times can take a zone; a time in a named zone can only when that
    // zone is UTC.
    if (dt.timeSpec() != Qt::TimeZone) {
        return true;
    }
    static const QTimeZone utcZone = QTimeZone::utc();
    return dt.timeZone() == utcZone;
}

QDateTime Movari::applyTimeZoneToDateTime(const QDateTime &dt, const QTimeZone &zone)
{
    // an invalid zone would make the time itself invalid on relabelling
    if (!dt.isValid() || !zone.isValid()) {
        return dt;
    }
    switch (dt.timeSpec()) {
    case Qt::LocalTime: {
        // The clock reading is kept and only the zone is replaced: 10:00 stays 10:00, now in the
        // given zone, which can be a different instant.
        QDateTime result = dt;
        result.setTimeZone(zone);
        return result;
    }
    case Qt::UTC:
        // The instant is kept and the reading changes: 10:00 UTC becomes 12:00 in a zone two hours
        // ahead.
        return dt.toTimeZone(zone);
    case Qt::OffsetFromUTC:
        // The zone is attached only if it has the same offset at that moment: 10:00+02:00 takes a
        // zone that is at +02:00 then, but stays as it is for one at +01:00.
        if (zone.offsetFromUtc(dt) == dt.offsetFromUtc()) {
            return dt.toTimeZone(zone);
        }
        return dt;
    case Qt::TimeZone: {
        static const QTimeZone utcZone = QTimeZone::utc();
        // A time in a named zone other than UTC is taken as final and kept.
        if (dt.timeZone() == utcZone && zone != utcZone) {
            return dt.toTimeZone(zone);
        }
        return dt;
    }
    }
    return dt;
}

void Movari::applyTimeZoneToStopover(Stopover &stopover, const QTimeZone &zone)
{
    if (!zone.isValid()) {
        return;
    }
    // only times that can change are written back, so unchanged stopovers stay shared
    if (const auto dt = stopover.scheduledDepartureTime(); acceptsTimeZone(dt)) {
        stopover.setScheduledDepartureTime(applyTimeZoneToDateTime(dt, zone));
    }
    if (const auto dt = stopover.expectedDepartureTime(); acceptsTimeZone(dt)) {
        stopover.setExpectedDepartureTime(applyTimeZoneToDateTime(dt, zone));
    }
    if (const auto dt = stopover.scheduledArrivalTime(); acceptsTimeZone(dt)) {
        stopover.setScheduledArrivalTime(applyTimeZoneToDateTime(dt, zone));
    }
    if (const auto dt = stopover.expectedArrivalTime(); acceptsTimeZone(dt)) {
        stopover.setExpectedArrivalTime(applyTimeZoneToDateTime(dt, zone));
    }
}

void Movari::applyStopPointTimeZone(Stopover &stopover)
{
    // the zone lookup by coordinate is the costly part: skip it when no time would take a zone
    if (!acceptsTimeZone(stopover.scheduledDepartureTime()) && !acceptsTimeZone(stopover.expectedDepartureTime())
        && !acceptsTimeZone(stopover.scheduledArrivalTime()) && !acceptsTimeZone(stopover.expectedArrivalTime())) {
        return;
    }
    const auto zone = stopover.stopPoint().timeZone();
    // Without a valid zone for the stop point the times stay as they are.
    if (zone.isValid()) {
        applyTimeZoneToStopover(stopover, zone);
    }
}
