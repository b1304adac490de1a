/*
 * Selects a backend class from a fixed table and configures the new object from JSON. create takes
 * the first table entry whose key is true, lets a test constructor at the same index replace the
 * built-in one, and passes it the options. Those are written through the Qt property system, by
 * one shared loop for gadgets and QObjects alike. The general settings follow once the object
 * exists, and the caller receives ownership. The test constructors are process-wide state that
 * create and isTypeAvailable both consult.
 */
#include "backendfactory_p.h"

#include "abstractbackend.h"
#include "attribution.h"
#include "json_p.h"
#include "logging_p.h"
#include "timezonetable_p.h"

#include "accessibilitycloud/accessibilitycloudbackend.h"
#include "deutschebahn/deutschebahnbackend.h"
#include "efa/efabackend.h"
#include "gbfsbackend_p.h"
#include "hafas/hafasmgatebackend.h"
#include "hafas/hafasquerybackend.h"
#include "motis/motisbackend.h"
#include "navitia/navitiabackend.h"
#include "ivvass/ivvassbackend.h"
#include "oebb/oebbbackend.h"
#include "openjourneyplanner/openjourneyplannerbackend.h"
#include "srbijavoz/srbijavozbackend.h"
#include "ltglink/ltglinkbackend.h"
#include "zpcg/zpcgbackend.h"
#include "otp/opentripplannergraphqlbackend.h"
#include "otp/opentripplannerrestbackend.h"

#include <QJsonArray>
#include <QMetaProperty>
#include <QStringList>

#include <iterator>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {

struct BackendType {
    QLatin1StringView key;
    /** Null while the class is not part of this build. */
    BackendFactory::Constructor constructor;
};

// Tried in this order; the first key set to true picks the class. The railway operators'
// classes come before the plain HAFAS mgate one, so that a configuration setting both gets
// the operator's class.
constexpr BackendType backendTypes[] = {
    {"navitia"_L1, &BackendFactory::createGadgetBackend<NavitiaBackend>},
    {"otpGraphQl"_L1, &BackendFactory::createGadgetBackend<OpenTripPlannerGraphQLBackend>},
    {"otpRest"_L1, &BackendFactory::createGadgetBackend<OpenTripPlannerRestBackend>},
    {"deutschebahn"_L1, &BackendFactory::createGadgetBackend<DeutscheBahnBackend>},
    {"oebb"_L1, &BackendFactory::createGadgetBackend<OebbBackend>},
    {"hafasMgate"_L1, &BackendFactory::createGadgetBackend<HafasMgateBackend>},
    {"hafasQuery"_L1, &BackendFactory::createGadgetBackend<HafasQueryBackend>},
    {"efa"_L1, &BackendFactory::createGadgetBackend<EfaBackend>},
    {"ivvass"_L1, &BackendFactory::createGadgetBackend<IvvAssBackend>},
    {"openJourneyPlanner"_L1, &BackendFactory::createGadgetBackend<OpenJourneyPlannerBackend>},
    {"motis"_L1, &BackendFactory::createGadgetBackend<MotisBackend>},
    {"gbfs"_L1, &BackendFactory::createGadgetBackend<GBFSBackend>},
    {"a11y_cloud"_L1, &BackendFactory::createGadgetBackend<AccessibilityCloudBackend>},
    {"ltglink"_L1, &BackendFactory::createQObjectBackend<LTGLinkBackend>},
    {"zpcg"_L1, &BackendFactory::createQObjectBackend<ZPCGBackend>},
    {"srbijavoz"_L1, &BackendFactory::createGadgetBackend<SrbijavozBackend>},
};
constexpr auto backendTypeCount = std::size(backendTypes);

// Runs parallel to backendTypes: slot i overrides entry i, and null means the built-in constructor
// applies. Sizing it from the table keeps the two in step when a type is added.
BackendFactory::Constructor testConstructors[backendTypeCount] = {};

// Shapes a JSON value to suit the property it is meant for. An array becomes a string list only if
// the property is exactly a QStringList; otherwise arrays and objects stay QJsonArray and
// QJsonObject, where toVariant would turn them into a variant list or map. Scalars take the plain
// conversion.
QVariant optionValue(const QMetaProperty &prop, const QJsonValue &value)
{
    if (value.isArray()) {
        if (prop.metaType() == QMetaType::fromType<QStringList>()) {
            return jsonArrayToStringList(value);
        }
        return QVariant::fromValue(value.toArray());
    }
    if (value.isObject()) {
        return QVariant::fromValue(value.toObject());
    }
    return value.toVariant();
}

template <typename Write>
void applyOptionsWith(const QMetaObject &metaObject, const QJsonObject &options, Write write)
{
    for (auto it = options.begin(); it != options.end(); ++it) {
        // The lookup covers inherited properties too, so options declared in a base class of the
        // described type are found by the same key.
        const auto idx = metaObject.indexOfProperty(it.key().toUtf8().constData());
        if (idx < 0) {
            qCWarning(coreLog) << "Unknown backend setting:" << it.key();
            continue;
        }
        const auto prop = metaObject.property(idx);
        // a value the property system cannot convert leaves the property as it was
        write(prop, optionValue(prop, it.value()));
    }
}

void applyGeneralSettings(AbstractBackend &backend, const QJsonObject &configuration)
{
    backend.setAttribution(Attribution::fromJson(configuration.value("attribution"_L1).toObject()));

    const auto tzId = configuration.value("timezone"_L1).toString();
    // A missing or empty zone keeps the backend's default silently; only a non-empty identifier
    // that doesn't resolve is warned about, and it doesn't stop the creation.
    if (!tzId.isEmpty()) {
        const auto tz = timeZoneForId(tzId.toUtf8());
        if (tz.isValid()) {
            backend.setTimeZone(tz);
        } else {
            qCWarning(coreLog) << "Invalid timezone:" << tzId;
        }
    }

    backend.setSupportedLanguages(jsonArrayToStringList(configuration.value("supportedLanguages"_L1)));
}

}

void BackendFactory::applyOptions(void *gadget, const QMetaObject &metaObject, const QJsonObject &options)
{
    // The void pointer carries no type, so it must already point to the subobject that the
    // meta-object describes; the property setter casts it back unchecked.
    applyOptionsWith(metaObject, options, [gadget](const QMetaProperty &prop, const QVariant &value) {
        prop.writeOnGadget(gadget, value);
    });
}

void BackendFactory::applyOptions(QObject *object, const QJsonObject &options)
{
    applyOptionsWith(*object->metaObject(), options, [object](const QMetaProperty &prop, const QVariant &value) {
        prop.write(object, value);
    });
}

std::unique_ptr<AbstractBackend> BackendFactory::create(const QJsonObject &configuration, Result *result)
{
    const auto setResult = [result](Result r) {
        if (result) {
            *result = r;
        }
    };

    const auto type = configuration.value("type"_L1).toObject();
    for (std::size_t i = 0; i < backendTypeCount; ++i) {
        // Only a JSON boolean true counts; the string "true" or the number 1 reads as false. With
        // both "hafasMgate" and "oebb" true, the loop stops at index 4, "oebb", before reaching
        // index 5, whatever their order in the configuration.
        if (!type.value(backendTypes[i].key).toBool(false)) {
            continue;
        }
        const auto constructor = testConstructors[i] ? testConstructors[i] : backendTypes[i].constructor;
        // A null constructor ends the search at once; later keys that are also true are not tried.
        // The distinct result lets callers tell this case from a broken configuration.
        if (!constructor) {
            qCDebug(coreLog) << "Backend type not available in this build:" << backendTypes[i].key;
            setResult(Result::Unavailable);
            return {};
        }
        // Missing options arrive as an empty object, so the backend is still built and keeps its
        // property defaults.
        auto backend = constructor(configuration.value("options"_L1).toObject());
        if (!backend) {
            setResult(Result::Failed);
            return {};
        }
        // Applied after the options, so attribution and languages set here replace any values the
        // options gave them.
        applyGeneralSettings(*backend, configuration);
        setResult(Result::Created);
        return backend;
    }

    qCWarning(coreLog) << "Unknown backend type:" << type;
    setResult(Result::Failed);
    return {};
}

bool BackendFactory::setConstructorForTest(QLatin1StringView typeKey, Constructor constructor)
{
    for (std::size_t i = 0; i < backendTypeCount; ++i) {
        if (backendTypes[i].key == typeKey) {
            // Storing null is what restores the built-in class, since create falls back to the
            // table for an empty slot.
            testConstructors[i] = constructor;
            return true;
        }
    }
    return false;
}

bool BackendFactory::isTypeAvailable(QLatin1StringView typeKey)
{
    for (std::size_t i = 0; i < backendTypeCount; ++i) {
        if (backendTypes[i].key == typeKey) {
            // Looks at the same two sources as create, so a test constructor makes a type
            // available even where the table holds null. True means a constructor exists, not that
            // creation will succeed.
            return testConstructors[i] || backendTypes[i].constructor;
        }
    }
    return false;
}
