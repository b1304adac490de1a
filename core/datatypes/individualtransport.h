#ifndef MOVARI_INDIVIDUALTRANSPORT_H
#define MOVARI_INDIVIDUALTRANSPORT_H

#include "datatypes.h"

#include <QVariantList>

namespace Movari {

class IndividualTransportPrivate;

/** How the first or last part of a journey is covered without public transport. */
class MOVARI_EXPORT IndividualTransport
{
public:
    enum Mode : int {
        Walk = 0,
        Bike = 1,
        Car = 2,
    };
    /** What happens to the vehicle. */
    enum Qualifier : int {
        None = 0,
        Park = 1,
        Rent = 2,
        Dropoff = 3,
        Pickup = 4,
    };

private:
    MOVARI_GADGET(IndividualTransport)
    Q_ENUM(Mode)
    Q_ENUM(Qualifier)
    MOVARI_PROPERTY(Movari::IndividualTransport::Mode, mode, setMode)
    MOVARI_PROPERTY(Movari::IndividualTransport::Qualifier, qualifier, setQualifier)
    MOVARI_JSON_LIST(IndividualTransport)

public:
    explicit IndividualTransport(Mode mode, Qualifier qualifier = None);

    [[nodiscard]] bool operator==(const IndividualTransport &other) const;
    [[nodiscard]] bool operator!=(const IndividualTransport &other) const;

    /** Converts a list handed over from QML: values, property maps, anything else as default. */
    [[nodiscard]] static std::vector<IndividualTransport> fromVariant(const QVariantList &list);
};

}

MOVARI_DECLARE_GADGET(IndividualTransport)

#endif
