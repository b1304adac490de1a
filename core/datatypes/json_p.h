#ifndef MOVARI_JSON_P_H
#define MOVARI_JSON_P_H

#include "movari_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QVariantMap>

#include <vector>

class QDateTime;
struct QMetaObject;

namespace Movari {

/** Generic JSON form of a gadget: every stored, writable property by name. */
MOVARI_AUTOTEST_EXPORT QJsonObject gadgetToJson(const QMetaObject &mo, const void *gadget);
/** Writes every key of @p obj that names a stored, writable property into @p gadget. */
MOVARI_AUTOTEST_EXPORT void gadgetFromJson(const QMetaObject &mo, const QJsonObject &obj, void *gadget);
/** One value in its JSON form; a null result means "leave the key out". */
MOVARI_AUTOTEST_EXPORT QJsonValue variantToJson(const QVariant &value);
/** Fills stored properties from a property map, as QML hands them over. */
MOVARI_AUTOTEST_EXPORT void gadgetFromVariantMap(const QMetaObject &mo, const QVariantMap &map, void *gadget);

/** @p key in the current locale: key[de_DE], then key[de], then the bare key. */
MOVARI_AUTOTEST_EXPORT QString localizedJsonString(const QJsonObject &obj, QLatin1StringView key);
MOVARI_AUTOTEST_EXPORT QStringList jsonArrayToStringList(const QJsonValue &value);

/** Date-times: ISO 8601 text, or {"value", "timezone"} for a time in a named zone. */
MOVARI_AUTOTEST_EXPORT QJsonValue dateTimeToJson(const QDateTime &dt);
MOVARI_AUTOTEST_EXPORT QDateTime dateTimeFromJson(const QJsonValue &value);

template <typename T>
QJsonArray toJsonArray(const std::vector<T> &values)
{
    QJsonArray array;
    for (const auto &value : values) {
        array.push_back(T::toJson(value));
    }
    return array;
}

template <typename T>
std::vector<T> fromJsonArray(const QJsonArray &array)
{
    std::vector<T> values;
    values.reserve(array.size());
    for (const auto &value : array) {
        values.push_back(T::fromJson(value.toObject()));
    }
    return values;
}

}

#endif
