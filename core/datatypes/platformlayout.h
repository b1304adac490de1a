#ifndef MOVARI_PLATFORMLAYOUT_H
#define MOVARI_PLATFORMLAYOUT_H

#include "movari_export.h"
#include "vehiclesection.h"

#include <QMetaType>
#include <QString>

namespace Movari {

class Stopover;

/** Where along the platform a train, or parts of it, will stop, as sector names
 *  for display, e.g. "A-C,E" for sectors A to C and E. */
class MOVARI_EXPORT PlatformLayout
{
    Q_GADGET
public:
    /** Sectors the passenger coaches of @p stop's train stop at (engines and power cars left out). */
    [[nodiscard]] Q_INVOKABLE static QString sectionsForVehicle(const Movari::Stopover &stop);
    /** Sectors the coaches of class @p coachClass stop at. */
    [[nodiscard]] Q_INVOKABLE static QString sectionsForClass(const Movari::Stopover &stop, Movari::VehicleSection::Class coachClass);
    /** Sectors the coach named @p coachName stops at. */
    [[nodiscard]] Q_INVOKABLE static QString sectionsForVehicleSection(const Movari::Stopover &stop, const QString &coachName);
};

}

#endif
