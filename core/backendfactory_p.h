#ifndef MOVARI_BACKENDFACTORY_P_H
#define MOVARI_BACKENDFACTORY_P_H

#include "movari_export.h"

#include <QJsonObject>
#include <QLatin1StringView>

#include <memory>

class QObject;
struct QMetaObject;

namespace Movari {

class AbstractBackend;

/** Turns a backend configuration into a backend object: picks the class from "type", writes
 *  "options" into it by property name, then the attribution, time zone and languages. */
namespace BackendFactory {

enum class Result {
    Created,
    /** A known type whose class is not part of this build: skipped without a warning. */
    Unavailable,
    /** No type key set, or the configuration could not be turned into a backend. */
    Failed,
};

/** The backend for @p configuration (a whole configuration file); null unless Created. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT std::unique_ptr<AbstractBackend> create(const QJsonObject &configuration, Result *result = nullptr);

/** Writes every key of @p options into the same-named property of @p gadget, a pointer to an object
 *  of the class of @p metaObject; unknown keys are warned about and skipped. */
MOVARI_AUTOTEST_EXPORT void applyOptions(void *gadget, const QMetaObject &metaObject, const QJsonObject &options);
/** The same for a class derived from QObject, through the object's own meta-object. */
MOVARI_AUTOTEST_EXPORT void applyOptions(QObject *object, const QJsonObject &options);

/** Makes a backend of class T and writes the options through the meta-object of OptionsT
 *  (T itself or one of its bases). */
template <typename T, typename OptionsT = T>
std::unique_ptr<AbstractBackend> createGadgetBackend(const QJsonObject &options)
{
    auto backend = std::make_unique<T>();
    applyOptions(static_cast<OptionsT *>(backend.get()), OptionsT::staticMetaObject, options);
    return backend;
}

/** Makes a backend of class T, which derives from QObject first and AbstractBackend second, without
 *  a QObject parent; the options go through T's QObject meta-object. */
template <typename T>
std::unique_ptr<AbstractBackend> createQObjectBackend(const QJsonObject &options)
{
    auto backend = std::make_unique<T>();
    applyOptions(static_cast<QObject *>(backend.get()), options);
    return backend;
}

using Constructor = std::unique_ptr<AbstractBackend> (*)(const QJsonObject &options);

/** Tests only: constructs the backends of the type @p typeKey (one of the fixed keys) with
 *  @p constructor instead of the built-in class; null restores the built-in one.
 *  Returns false for a key that is not a backend type. */
MOVARI_AUTOTEST_EXPORT bool setConstructorForTest(QLatin1StringView typeKey, Constructor constructor);
/** Whether configurations of the type @p typeKey get a backend (built-in or set for a test). */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT bool isTypeAvailable(QLatin1StringView typeKey);

}

}

#endif
