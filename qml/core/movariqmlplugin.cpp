/*
 * Registers at run time what the declared QML types don't cover: first the meta types, then one
 * enumeration holder per class in the shared list, and last a singleton that is a plain value.
 */
#include "movariqmlplugin.h"

#include "linemetadatawrapper.h"
#include "movariqmltypeinfo_p.h"
#include "movariqmltypes_p.h"

#include "loadinfo.h"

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
#define MOVARI_QML_REGISTER_ENUMS(Class) \
    qmlRegisterUncreatableMetaObject(Class::staticMetaObject, moduleUri, 1, 0, #Class, noReason);
    // Expands to one registration per listed class: Line becomes "Line" 1.0 with
    // Line::staticMetaObject, so a class without a meta-object can't be listed.
    MOVARI_QML_ENUM_CLASSES(MOVARI_QML_REGISTER_ENUMS)
#undef MOVARI_QML_REGISTER_ENUMS

    // a value, not an object: one per engine
    qmlRegisterSingletonType(moduleUri, 1, 0, "LineMetaData", [](QQmlEngine *, QJSEngine *engine) {
        // The gadget holds no state, so a fresh copy serves each engine.
        return engine->toScriptValue(LineMetaDataWrapper());
    });
}
