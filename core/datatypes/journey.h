#ifndef MOVARI_JOURNEY_H
#define MOVARI_JOURNEY_H

#include "datatypes.h"
#include "disruption.h"
#include "journeysection.h"

#include <QDateTime>

namespace Movari {

class JourneyPrivate;

/** A trip from one place to another, as the sections travelled in order. */
class MOVARI_EXPORT Journey
{
    MOVARI_GADGET(Journey)
    /** The sections as variants, for QML. */
    Q_PROPERTY(QVariantList sections READ sectionsVariant STORED false)
    Q_PROPERTY(QDateTime scheduledDepartureTime READ scheduledDepartureTime STORED false)
    Q_PROPERTY(bool hasExpectedDepartureTime READ hasExpectedDepartureTime STORED false)
    Q_PROPERTY(QDateTime expectedDepartureTime READ expectedDepartureTime STORED false)
    Q_PROPERTY(int departureDelay READ departureDelay STORED false)
    Q_PROPERTY(QDateTime scheduledArrivalTime READ scheduledArrivalTime STORED false)
    Q_PROPERTY(bool hasExpectedArrivalTime READ hasExpectedArrivalTime STORED false)
    Q_PROPERTY(QDateTime expectedArrivalTime READ expectedArrivalTime STORED false)
    Q_PROPERTY(int arrivalDelay READ arrivalDelay STORED false)
    /** Scheduled travel time in seconds. */
    Q_PROPERTY(int duration READ duration STORED false)
    Q_PROPERTY(int numberOfChanges READ numberOfChanges STORED false)
    /** The worst disruption of any section. */
    Q_PROPERTY(Movari::Disruption::Effect disruptionEffect READ disruptionEffect STORED false)
    MOVARI_JSON_LIST(Journey)

public:
    [[nodiscard]] const std::vector<JourneySection> &sections() const;
    [[nodiscard]] std::vector<JourneySection> takeSections();
    void setSections(std::vector<JourneySection> &&sections);

    [[nodiscard]] QDateTime scheduledDepartureTime() const;
    [[nodiscard]] bool hasExpectedDepartureTime() const;
    [[nodiscard]] QDateTime expectedDepartureTime() const;
    [[nodiscard]] int departureDelay() const;
    [[nodiscard]] QDateTime scheduledArrivalTime() const;
    [[nodiscard]] bool hasExpectedArrivalTime() const;
    [[nodiscard]] QDateTime expectedArrivalTime() const;
    [[nodiscard]] int arrivalDelay() const;
    [[nodiscard]] int duration() const;
    /** Public-transport sections minus one, at least 0. */
    [[nodiscard]] int numberOfChanges() const;
    [[nodiscard]] Movari::Disruption::Effect disruptionEffect() const;

    /** Looks the lines of all sections up in the line table. */
    void applyMetaData(bool download);

    /** Whether two services found the same trip: the rides (public transport, rented
     *  and own vehicles) match one by one; walks, transfers and waits don't count. */
    [[nodiscard]] static bool isSame(const Journey &lhs, const Journey &rhs);
    /** Combines two reports of the same trip, preferring @p lhs. */
    [[nodiscard]] static Journey merge(const Journey &lhs, const Journey &rhs);

private:
    [[nodiscard]] QVariantList sectionsVariant() const;
};

}

MOVARI_DECLARE_GADGET(Journey)

#endif
