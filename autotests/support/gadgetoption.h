#ifndef MOVARI_GADGETOPTION_H
#define MOVARI_GADGETOPTION_H

#include <QJsonObject>
#include <QMetaObject>
#include <QVariant>

namespace Movari::Test {

/** Writes the property @p name of @p gadget (of meta-object @p mo), as the configuration
 *  loader does; false, with a warning, when there is no such property or it
 *  refuses the value. */
bool writeOption(void *gadget, const QMetaObject &mo, const char *name, const QVariant &value);
/** Writes every member of @p options to the property of that name: arrays and objects as
 *  QJsonArray and QJsonObject, everything else as its variant; false at the first one that
 *  fails. */
bool writeOptions(void *gadget, const QMetaObject &mo, const QJsonObject &options);
/** The property @p name of @p gadget (of meta-object @p mo); invalid when there is none. */
[[nodiscard]] QVariant readOption(const void *gadget, const QMetaObject &mo, const char *name);

/** Backend options are properties without public accessors; tests reach them by name. */
template <typename Gadget>
bool writeOption(Gadget &gadget, const char *name, const QVariant &value)
{
    return writeOption(static_cast<void *>(&gadget), Gadget::staticMetaObject, name, value);
}

template <typename Gadget>
bool writeOptions(Gadget &gadget, const QJsonObject &options)
{
    return writeOptions(static_cast<void *>(&gadget), Gadget::staticMetaObject, options);
}

template <typename Gadget>
[[nodiscard]] QVariant readOption(const Gadget &gadget, const char *name)
{
    return readOption(static_cast<const void *>(&gadget), Gadget::staticMetaObject, name);
}

}

#endif
