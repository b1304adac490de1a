#ifndef MOVARI_STOPOVER_H
#define MOVARI_STOPOVER_H

#include "datatypes.h"
#include "disruption.h"
#include "feature.h"
#include "loadinfo.h"
#include "location.h"
#include "platform.h"
#include "route.h"
#include "vehicle.h"

#include <QDateTime>
#include <QStringList>

namespace Movari {

class StopoverPrivate;

/** One stop of a vehicle at a stop point: a departure or arrival board entry,
 *  an intermediate stop, or one end of a journey section. */
class MOVARI_EXPORT Stopover
{
    MOVARI_GADGET(Stopover)

    MOVARI_PROPERTY(QDateTime, scheduledArrivalTime, setScheduledArrivalTime)
    MOVARI_PROPERTY(QDateTime, expectedArrivalTime, setExpectedArrivalTime)
    Q_PROPERTY(bool hasExpectedArrivalTime READ hasExpectedArrivalTime STORED false)
    /** Minutes late (negative when early); 0 without an expected time. */
    Q_PROPERTY(int arrivalDelay READ arrivalDelay STORED false)
    MOVARI_PROPERTY(QDateTime, scheduledDepartureTime, setScheduledDepartureTime)
    MOVARI_PROPERTY(QDateTime, expectedDepartureTime, setExpectedDepartureTime)
    Q_PROPERTY(bool hasExpectedDepartureTime READ hasExpectedDepartureTime STORED false)
    /** Minutes late (negative when early); 0 without an expected time. */
    Q_PROPERTY(int departureDelay READ departureDelay STORED false)
    /** Cleaned on write ("Gleis 5" is stored as "5"). */
    MOVARI_PROPERTY(QString, scheduledPlatform, setScheduledPlatform)
    MOVARI_PROPERTY(QString, expectedPlatform, setExpectedPlatform)
    Q_PROPERTY(bool hasExpectedPlatform READ hasExpectedPlatform STORED false)
    Q_PROPERTY(bool platformChanged READ platformChanged STORED false)
    MOVARI_PROPERTY(Movari::Route, route, setRoute)
    MOVARI_PROPERTY(Movari::Location, stopPoint, setStopPoint)
    MOVARI_PROPERTY(Movari::Disruption::Effect, disruptionEffect, setDisruptionEffect)
    MOVARI_PROPERTY(QStringList, notes, setNotes)
    /** The load entries as variants, for QML. */
    Q_PROPERTY(QVariantList loadInformation READ loadInformationVariant STORED false)
    /** Coach sequence of the train at this stop. */
    MOVARI_PROPERTY(Movari::Vehicle, vehicleLayout, setVehicleLayout)
    /** Sectors of the platform at this stop. */
    MOVARI_PROPERTY(Movari::Platform, platformLayout, setPlatformLayout)
    Q_PROPERTY(std::vector<Movari::Feature> features READ features STORED false)
    MOVARI_JSON_LIST(Stopover)

public:
    [[nodiscard]] bool hasExpectedArrivalTime() const;
    [[nodiscard]] int arrivalDelay() const;
    [[nodiscard]] bool hasExpectedDepartureTime() const;
    [[nodiscard]] int departureDelay() const;
    [[nodiscard]] bool hasExpectedPlatform() const;
    /** Both platforms are known and differ. */
    [[nodiscard]] bool platformChanged() const;

    /** Cleans @p note and adds it, unless an existing note already says as much;
     *  replaces an existing note that @p note contains. */
    void addNote(const QString &note);
    void addNotes(const QStringList &notes);

    [[nodiscard]] const std::vector<LoadInfo> &loadInformation() const;
    [[nodiscard]] std::vector<LoadInfo> takeLoadInformation();
    void setLoadInformation(std::vector<LoadInfo> &&loadInfo);

    /** The amenities of the train, kept in the vehicle layout. */
    [[nodiscard]] std::vector<Movari::Feature> features() const;
    [[nodiscard]] std::vector<Movari::Feature> takeFeatures();
    void setFeatures(std::vector<Movari::Feature> &&features);

    /** Looks the route's line up in the line table at the stop point;
     *  with @p download, also queues the logo downloads. */
    void applyMetaData(bool download);

    /** Whether two services report the same stop of the same vehicle. */
    [[nodiscard]] static bool isSame(const Stopover &lhs, const Stopover &rhs);
    /** Combines two reports of the same stopover, preferring @p lhs. */
    [[nodiscard]] static Stopover merge(const Stopover &lhs, const Stopover &rhs);

private:
    [[nodiscard]] QVariantList loadInformationVariant() const;
};

}

MOVARI_DECLARE_GADGET(Stopover)

#endif
