#ifndef MOVARI_VEHICLELAYOUTREQUEST_H
#define MOVARI_VEHICLELAYOUTREQUEST_H

#include "datatypes.h"
#include "stopover.h"

#include <QStringList>

namespace Movari {

class VehicleLayoutRequestPrivate;

/** The coach layout of one train at one stop. */
class MOVARI_EXPORT VehicleLayoutRequest
{
    MOVARI_GADGET(VehicleLayoutRequest)
    /** The departure or arrival of the train whose layout is wanted. */
    MOVARI_PROPERTY(Movari::Stopover, stopover, setStopover)

public:
    explicit VehicleLayoutRequest(const Stopover &stopover);

    [[nodiscard]] QStringList backendIds() const;
    void setBackendIds(const QStringList &backendIds);

    /** A scheduled departure or arrival time, and a line name. */
    [[nodiscard]] bool isValid() const;
    /** Minutes since the epoch of the scheduled departure, "_" and the stop point's location key.
     *  Without a departure the arrival is used, marked "A" after the minutes, so that a train ending
     *  here and one leaving in the same minute do not share entries; empty without either time. */
    [[nodiscard]] QString cacheKey() const;

    [[nodiscard]] static QJsonObject toJson(const VehicleLayoutRequest &req);
};

}

MOVARI_DECLARE_GADGET(VehicleLayoutRequest)

#endif
