#include "movariqmlplugin.h"

#include "linemetadatawrapper.h"
#include "movariqmltypes_p.h"

#include "feature.h"
#include "loadinfo.h"
#include "rentalvehicle.h"

#include <QJSEngine>
#include <QQmlEngine>

using namespace Movari;

void MovariQmlPlugin::registerTypes(const char *uri)
{
    Q_UNUSED(uri)
    constexpr auto moduleUri = "org.halvo.movari";

    qRegisterMetaType<CoverageArea>();
    qRegisterMetaType<CoverageArea::Type>();
    qRegisterMetaType<Equipment>();
    qRegisterMetaType<Journey>();
    qRegisterMetaType<Line>();
    qRegisterMetaType<Line::Mode>();
    qRegisterMetaType<LoadInfo>();
    qRegisterMetaType<Location>();
    qRegisterMetaType<Platform>();
    qRegisterMetaType<RentalVehicle>();
    qRegisterMetaType<RentalVehicleStation>();
    qRegisterMetaType<Stopover>();
    qRegisterMetaType<IndividualTransport>();

    // the enumerations of the value classes, reachable by class name (Line.Bus)
    const QString noReason;
    qmlRegisterUncreatableMetaObject(CoverageArea::staticMetaObject, moduleUri, 1, 0, "CoverageArea", noReason);
    qmlRegisterUncreatableMetaObject(Equipment::staticMetaObject, moduleUri, 1, 0, "Equipment", noReason);
    qmlRegisterUncreatableMetaObject(IndividualTransport::staticMetaObject, moduleUri, 1, 0, "IndividualTransport", noReason);
    qmlRegisterUncreatableMetaObject(JourneyRequest::staticMetaObject, moduleUri, 1, 0, "JourneyRequest", noReason);
    qmlRegisterUncreatableMetaObject(JourneySection::staticMetaObject, moduleUri, 1, 0, "JourneySection", noReason);
    qmlRegisterUncreatableMetaObject(Feature::staticMetaObject, moduleUri, 1, 0, "Feature", noReason);
    qmlRegisterUncreatableMetaObject(Line::staticMetaObject, moduleUri, 1, 0, "Line", noReason);
    qmlRegisterUncreatableMetaObject(Location::staticMetaObject, moduleUri, 1, 0, "Location", noReason);
    qmlRegisterUncreatableMetaObject(LocationRequest::staticMetaObject, moduleUri, 1, 0, "LocationRequest", noReason);
    qmlRegisterUncreatableMetaObject(PathSection::staticMetaObject, moduleUri, 1, 0, "PathSection", noReason);
    qmlRegisterUncreatableMetaObject(Platform::staticMetaObject, moduleUri, 1, 0, "Platform", noReason);
    qmlRegisterUncreatableMetaObject(RentalVehicle::staticMetaObject, moduleUri, 1, 0, "RentalVehicle", noReason);
    qmlRegisterUncreatableMetaObject(StopoverRequest::staticMetaObject, moduleUri, 1, 0, "StopoverRequest", noReason);
    qmlRegisterUncreatableMetaObject(Vehicle::staticMetaObject, moduleUri, 1, 0, "Vehicle", noReason);
    qmlRegisterUncreatableMetaObject(VehicleLayoutRequest::staticMetaObject, moduleUri, 1, 0, "VehicleLayoutRequest", noReason);
    qmlRegisterUncreatableMetaObject(VehicleSection::staticMetaObject, moduleUri, 1, 0, "VehicleSection", noReason);

    // a value, not an object: one per engine
    qmlRegisterSingletonType(moduleUri, 1, 0, "LineMetaData", [](QQmlEngine *, QJSEngine *engine) {
        return engine->toScriptValue(LineMetaDataWrapper());
    });
}
