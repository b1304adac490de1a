#ifndef MOVARI_JOURNEYSECTION_H
#define MOVARI_JOURNEYSECTION_H

#include "datatypes.h"
#include "disruption.h"
#include "feature.h"
#include "individualtransport.h"
#include "loadinfo.h"
#include "location.h"
#include "path.h"
#include "platform.h"
#include "rentalvehicle.h"
#include "route.h"
#include "stopover.h"
#include "vehicle.h"

#include <QDateTime>
#include <QStringList>

namespace Movari {

class JourneySectionPrivate;

/** One leg of a journey: a ride, a walk, a transfer, a wait, a rented vehicle or one's own. */
class MOVARI_EXPORT JourneySection
{
public:
    enum Mode : int {
        Invalid = 0,
        PublicTransport = 1,
        Transfer = 2,
        Walking = 4,
        Waiting = 8,
        RentedVehicle = 16,
        IndividualTransport = 32,
    };
    Q_DECLARE_FLAGS(Modes, Mode)

private:
    MOVARI_GADGET(JourneySection)
    Q_ENUM(Mode)
    Q_FLAG(Modes)

    MOVARI_PROPERTY(Movari::JourneySection::Mode, mode, setMode)
    MOVARI_PROPERTY(QDateTime, scheduledDepartureTime, setScheduledDepartureTime)
    MOVARI_PROPERTY(QDateTime, expectedDepartureTime, setExpectedDepartureTime)
    Q_PROPERTY(bool hasExpectedDepartureTime READ hasExpectedDepartureTime STORED false)
    /** Minutes late (negative when early); 0 without an expected time. */
    Q_PROPERTY(int departureDelay READ departureDelay STORED false)
    MOVARI_PROPERTY(QDateTime, scheduledArrivalTime, setScheduledArrivalTime)
    MOVARI_PROPERTY(QDateTime, expectedArrivalTime, setExpectedArrivalTime)
    Q_PROPERTY(bool hasExpectedArrivalTime READ hasExpectedArrivalTime STORED false)
    Q_PROPERTY(int arrivalDelay READ arrivalDelay STORED false)
    /** Scheduled travel time in seconds. */
    Q_PROPERTY(int duration READ duration STORED false)
    /** Metres; the largest of the service's figure, the path length and the way along the stops. */
    MOVARI_PROPERTY(int, distance, setDistance)
    MOVARI_PROPERTY(Movari::Location, from, setFrom)
    MOVARI_PROPERTY(Movari::Location, to, setTo)
    MOVARI_PROPERTY(Movari::Route, route, setRoute)
    /** Cleaned on write ("Gleis 5" is stored as "5"), as are the other platforms. */
    MOVARI_PROPERTY(QString, scheduledDeparturePlatform, setScheduledDeparturePlatform)
    MOVARI_PROPERTY(QString, expectedDeparturePlatform, setExpectedDeparturePlatform)
    Q_PROPERTY(bool hasExpectedDeparturePlatform READ hasExpectedDeparturePlatform STORED false)
    Q_PROPERTY(bool departurePlatformChanged READ departurePlatformChanged STORED false)
    MOVARI_PROPERTY(QString, scheduledArrivalPlatform, setScheduledArrivalPlatform)
    MOVARI_PROPERTY(QString, expectedArrivalPlatform, setExpectedArrivalPlatform)
    Q_PROPERTY(bool hasExpectedArrivalPlatform READ hasExpectedArrivalPlatform STORED false)
    Q_PROPERTY(bool arrivalPlatformChanged READ arrivalPlatformChanged STORED false)
    MOVARI_PROPERTY(Movari::Disruption::Effect, disruptionEffect, setDisruptionEffect)
    MOVARI_PROPERTY(QStringList, notes, setNotes)
    /** The intermediate stops as variants, for QML. */
    Q_PROPERTY(QVariantList intermediateStops READ intermediateStopsVariant STORED false)
    Q_PROPERTY(Movari::Stopover departure READ departure STORED false)
    Q_PROPERTY(Movari::Stopover arrival READ arrival STORED false)
    /** Grams of CO2; the service's figure, else an estimate by line mode and distance, -1 when unknown. */
    MOVARI_PROPERTY(int, co2Emission, setCo2Emission)
    Q_PROPERTY(QVariantList loadInformation READ loadInformationVariant STORED false)
    MOVARI_PROPERTY(Movari::RentalVehicle, rentalVehicle, setRentalVehicle)
    MOVARI_PROPERTY(Movari::Path, path, setPath)
    MOVARI_PROPERTY(Movari::Vehicle, departureVehicleLayout, setDepartureVehicleLayout)
    MOVARI_PROPERTY(Movari::Platform, departurePlatformLayout, setDeparturePlatformLayout)
    MOVARI_PROPERTY(Movari::Vehicle, arrivalVehicleLayout, setArrivalVehicleLayout)
    MOVARI_PROPERTY(Movari::Platform, arrivalPlatformLayout, setArrivalPlatformLayout)
    MOVARI_PROPERTY(Movari::IndividualTransport, individualTransport, setIndividualTransport)
    Q_PROPERTY(std::vector<Movari::Feature> features READ features STORED false)
    MOVARI_JSON_LIST(JourneySection)

public:
    [[nodiscard]] bool hasExpectedDepartureTime() const;
    [[nodiscard]] int departureDelay() const;
    [[nodiscard]] bool hasExpectedArrivalTime() const;
    [[nodiscard]] int arrivalDelay() const;
    [[nodiscard]] int duration() const;
    [[nodiscard]] bool hasExpectedDeparturePlatform() const;
    [[nodiscard]] bool departurePlatformChanged() const;
    [[nodiscard]] bool hasExpectedArrivalPlatform() const;
    [[nodiscard]] bool arrivalPlatformChanged() const;

    /** Cleans @p note and adds it, unless an existing note already says as much. */
    void addNote(const QString &note);
    void addNotes(const QStringList &notes);

    [[nodiscard]] const std::vector<Stopover> &intermediateStops() const;
    [[nodiscard]] std::vector<Stopover> takeIntermediateStops();
    void setIntermediateStops(std::vector<Stopover> &&stops);

    [[nodiscard]] const std::vector<LoadInfo> &loadInformation() const;
    [[nodiscard]] std::vector<LoadInfo> takeLoadInformation();
    void setLoadInformation(std::vector<LoadInfo> &&loadInfo);

    /** The amenities of the train, kept in the departure vehicle layout. */
    [[nodiscard]] std::vector<Movari::Feature> features() const;
    [[nodiscard]] std::vector<Movari::Feature> takeFeatures();
    void setFeatures(std::vector<Movari::Feature> &&features);

    /** The start of this section seen as a stop, with the section's notes. */
    [[nodiscard]] Stopover departure() const;
    /** Takes the stop point, departure times, platforms and layouts of @p departure. */
    void setDeparture(const Stopover &departure);
    /** The end of this section seen as a stop (without the section's notes). */
    [[nodiscard]] Stopover arrival() const;
    void setArrival(const Stopover &arrival);

    /** For a public-transport section, looks the line up in the line table at the
     *  departure and gives every intermediate stop the section's route. */
    void applyMetaData(bool download);

    /** Whether two services report the same leg. */
    [[nodiscard]] static bool isSame(const JourneySection &lhs, const JourneySection &rhs);
    /** Combines two reports of the same leg, preferring @p lhs. */
    [[nodiscard]] static JourneySection merge(const JourneySection &lhs, const JourneySection &rhs);

private:
    [[nodiscard]] QVariantList intermediateStopsVariant() const;
    [[nodiscard]] QVariantList loadInformationVariant() const;
};

}

Q_DECLARE_OPERATORS_FOR_FLAGS(Movari::JourneySection::Modes)
MOVARI_DECLARE_GADGET(JourneySection)

#endif
