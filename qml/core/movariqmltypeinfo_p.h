#ifndef MOVARI_MOVARIQMLTYPEINFO_P_H
#define MOVARI_MOVARIQMLTYPEINFO_P_H

// What MovariQmlPlugin::registerTypes registers by hand, declared for the module's type
// information only (see movari_qml_type_information in cmake/MovariQmlModule.cmake): the QML
// tools read nothing but the .qmltypes file, which qmltyperegistrar writes from declarations.
// The plug-in compiles this header without its meta-object code; it uses the class list.

#include "coveragearea.h"
#include "equipment.h"
#include "feature.h"
#include "individualtransport.h"
#include "journeyrequest.h"
#include "journeysection.h"
#include "line.h"
#include "linemetadatawrapper.h"
#include "location.h"
#include "locationrequest.h"
#include "path.h"
#include "platform.h"
#include "rentalvehicle.h"
#include "stopoverrequest.h"
#include "vehicle.h"
#include "vehiclelayoutrequest.h"
#include "vehiclesection.h"

#include <QtQml/qqml.h>

// The value classes whose enumerations are reachable by class name (Line.Bus), in the order
// of their registration.
#define MOVARI_QML_ENUM_CLASSES(X)                                                                                               \
    X(CoverageArea)                                                                                                              \
    X(Equipment)                                                                                                                 \
    X(IndividualTransport)                                                                                                       \
    X(JourneyRequest)                                                                                                            \
    X(JourneySection)                                                                                                            \
    X(Feature)                                                                                                                   \
    X(Line)                                                                                                                      \
    X(Location)                                                                                                                  \
    X(LocationRequest)                                                                                                           \
    X(PathSection)                                                                                                               \
    X(Platform)                                                                                                                  \
    X(RentalVehicle)                                                                                                             \
    X(StopoverRequest)                                                                                                           \
    X(Vehicle)                                                                                                                   \
    X(VehicleLayoutRequest)                                                                                                      \
    X(VehicleSection)

// An uncreatable type with a gadget's meta-object is, to the tools, a namespace with the
// gadget's enumerations: described as such, it does not clash with the value type of the
// same class.
#define MOVARI_QML_ENUMS(Class)                                                                                                  \
    namespace Class##Enums {                                                                                                     \
    Q_NAMESPACE                                                                                                                  \
    QML_NAMED_ELEMENT(Class)                                                                                                     \
    QML_NAMESPACE_EXTENDED(Movari::Class)                                                                                        \
    QML_UNCREATABLE("")                                                                                                          \
    }

namespace MovariQmlTypeInfo {

MOVARI_QML_ENUM_CLASSES(MOVARI_QML_ENUMS)

struct LineMetaDataForeign {
    Q_GADGET
    QML_FOREIGN(Movari::LineMetaDataWrapper)
    QML_NAMED_ELEMENT(LineMetaData)
    QML_SINGLETON
};

}

#endif
