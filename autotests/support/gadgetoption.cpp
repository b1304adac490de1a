/*
 * Reads and writes gadget properties by name through their meta-object, with writeOptions()
 * passing each JSON member to writeOption().
 */
#include "gadgetoption.h"

#include <QDebug>
#include <QJsonArray>
#include <QMetaProperty>

using namespace Movari;

bool Test::writeOption(void *gadget, const QMetaObject &mo, const char *name, const QVariant &value)
{
    // An unknown name gives index -1, for which property() returns an invalid property.
    const auto prop = mo.property(mo.indexOfProperty(name));
    if (!prop.isValid()) {
        qWarning() << "no such option" << name;
        return false;
    }
    if (!prop.writeOnGadget(gadget, value)) {
        qWarning() << "option not written" << name;
        return false;
    }
    return true;
}

bool Test::writeOptions(void *gadget, const QMetaObject &mo, const QJsonObject &options)
{
    // Options written before a failing one keep their new values.
    for (auto it = options.begin(); it != options.end(); ++it) {
        const auto value = it.value();
        // toVariant() would turn arrays and objects into QVariantList and QVariantMap, so these
        // are wrapped as JSON types.
        const auto variant = value.isArray() ? QVariant(value.toArray()) : value.isObject() ? QVariant(value.toObject()) : value.toVariant();
        if (!writeOption(gadget, mo, it.key().toUtf8().constData(), variant)) {
            return false;
        }
    }
    return true;
}

QVariant Test::readOption(const void *gadget, const QMetaObject &mo, const char *name)
{
    const auto prop = mo.property(mo.indexOfProperty(name));
    return prop.isValid() ? prop.readOnGadget(gadget) : QVariant();
}
