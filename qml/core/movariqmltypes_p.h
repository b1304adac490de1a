/*
 * Makes C++ types usable from QML without touching their own headers. Two macros generate small
 * carrier structs that are never used as objects themselves: their macros only tell the QML type
 * registration which foreign type to expose, and under which name. The list below applies one
 * macro per class, while enumeration namespaces are written out by hand. The enumerations of the
 * value classes are not reachable by class name through these declarations; the plug-in registers
 * those separately.
 */
#ifndef MOVARI_MOVARIQMLTYPES_P_H
#define MOVARI_MOVARIQMLTYPES_P_H

// Declarations that put the core library's types into the "org.halvo.movari" module:
// object types creatable by class name, value types under their lower-case names with their
// list types as sequences, and the two enumeration namespaces.

#include "backendmodel.h"
#include "coveragearea.h"
#include "disruption.h"
#include "equipment.h"
#include "individualtransport.h"
#include "journey.h"
#include "journeyquerymodel.h"
#include "journeyrequest.h"
#include "journeysection.h"
#include "line.h"
#include "load.h"
#include "location.h"
#include "locationhistorymodel.h"
#include "locationquerymodel.h"
#include "locationrequest.h"
#include "manager.h"
#include "path.h"
#include "pathmodel.h"
#include "platform.h"
#include "rentalvehicle.h"
#include "route.h"
#include "stopover.h"
#include "stopoverquerymodel.h"
#include "stopoverrequest.h"
#include "vehicle.h"
#include "vehiclelayoutquerymodel.h"
#include "vehiclelayoutrequest.h"
#include "vehiclesection.h"

#include <QtQml/qqml.h>

// The carrier's name is derived from the class, so BackendModel gives BackendModelForeign,
// registered in QML as BackendModel. The class must be complete here, which is why its header is
// included above.
#define MOVARI_QML_OBJECT(Class)                                                                                                 \
    struct Class##Foreign {                                                                                                      \
        Q_GADGET                                                                                                                 \
        QML_FOREIGN(Movari::Class)                                                                                               \
        QML_NAMED_ELEMENT(Class)                                                                                                 \
    };

// Declares two carriers per class. For Line and line, LineForeign exposes the value type line, and
// LineListForeign exposes QList<Movari::Line> as a sequence, so that QML can index such a list and
// read its length. The list type is anonymous: QML code can use a list it is given but can't name
// its type.
#define MOVARI_QML_VALUE(Class, name)                                                                                            \
    struct Class##Foreign {                                                                                                      \
        Q_GADGET                                                                                                                 \
        QML_FOREIGN(Movari::Class)                                                                                               \
        QML_VALUE_TYPE(name)                                                                                                     \
    };                                                                                                                           \
    struct Class##ListForeign {                                                                                                  \
        Q_GADGET                                                                                                                 \
        QML_FOREIGN(QList<Movari::Class>)                                                                                        \
        QML_ANONYMOUS                                                                                                            \
        QML_SEQUENTIAL_CONTAINER(Movari::Class)                                                                                  \
    };

namespace MovariQml {

// Each class may appear only once in this list, as a second entry would define the same carrier
// struct again.
MOVARI_QML_OBJECT(BackendModel)
MOVARI_QML_VALUE(CoverageArea, coverageArea)

namespace DisruptionForeign {
// A namespace is not a type, so QML_FOREIGN can't take it and neither macro fits; the carrier has
// to be a namespace with its own meta-object.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Movari::Disruption)
QML_NAMED_ELEMENT(Disruption)
}

// A new value class needs its header above and an entry here, and also one in
// MOVARI_QML_ENUM_CLASSES if its enumerations are to be reached by class name.
MOVARI_QML_VALUE(Equipment, equipment)
MOVARI_QML_VALUE(IndividualTransport, individualTransport)
MOVARI_QML_VALUE(Journey, journey)
MOVARI_QML_OBJECT(JourneyQueryModel)
MOVARI_QML_VALUE(JourneyRequest, journeyRequest)
MOVARI_QML_VALUE(JourneySection, journeySection)
MOVARI_QML_VALUE(Line, line)

namespace LoadForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Movari::Load)
QML_NAMED_ELEMENT(Load)
}

// The lower-case name leaves the class name free: location is the value type, while Location is
// what the plug-in registers for the enumerations.
MOVARI_QML_VALUE(Location, location)
MOVARI_QML_OBJECT(LocationHistoryModel)
MOVARI_QML_OBJECT(LocationQueryModel)
MOVARI_QML_VALUE(LocationRequest, locationRequest)
MOVARI_QML_OBJECT(Manager)
MOVARI_QML_OBJECT(PathModel)
MOVARI_QML_VALUE(PathSection, pathSection)
MOVARI_QML_VALUE(Platform, platform)
MOVARI_QML_VALUE(RentalVehicle, rentalVehicle)
MOVARI_QML_VALUE(Route, route)
MOVARI_QML_VALUE(Stopover, stopover)
MOVARI_QML_OBJECT(StopoverQueryModel)
MOVARI_QML_VALUE(StopoverRequest, stopoverRequest)
MOVARI_QML_VALUE(Vehicle, vehicle)
MOVARI_QML_OBJECT(VehicleLayoutQueryModel)
MOVARI_QML_VALUE(VehicleLayoutRequest, vehicleLayoutRequest)
MOVARI_QML_VALUE(VehicleSection, vehicleSection)

}

#endif
