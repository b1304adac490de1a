#ifndef MOVARI_OPENTRIPPLANNERREQUESTCONTEXT_H
#define MOVARI_OPENTRIPPLANNERREQUESTCONTEXT_H

#include "movari_export.h"

#include <QDateTime>
#include <QMetaType>

namespace Movari {

/** Paging position an OpenTripPlanner service hands out with a journey answer. */
class MOVARI_EXPORT OpenTripPlannerRequestContext
{
    Q_GADGET
    Q_PROPERTY(QDateTime dateTime MEMBER dateTime)
    Q_PROPERTY(int searchWindow MEMBER searchWindow)

public:
    /** Request time of the next or previous page; invalid when the service gave none. */
    QDateTime dateTime;
    /** The service's search window in seconds; kept for reference, never sent back. */
    int searchWindow = 0;

    // compared when the query core drops contexts that did not change
    [[nodiscard]] bool operator==(const OpenTripPlannerRequestContext &other) const;
    [[nodiscard]] bool operator!=(const OpenTripPlannerRequestContext &other) const;
};

}

Q_DECLARE_METATYPE(Movari::OpenTripPlannerRequestContext)

#endif
