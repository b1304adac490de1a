/*
 * Turns one JSON configuration object into a mapping, accepting each name field as a lone string
 * or as an array.
 */
#include "hafasmgateproductnamemapping.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Movari;

// a single pointer or a list of them
static QStringList readPointerList(const QJsonValue &value)
{
    if (value.isString()) {
        return {value.toString()};
    }
    QStringList result;
    if (value.isArray()) {
        const auto array = value.toArray();
        result.reserve(array.size());
        for (const auto &pointer : array) {
            result.push_back(pointer.toString());
        }
    }
    // Empty for a missing value or other type; non-string array entries stay as empty strings.
    return result;
}

HafasMgateProductNameMapping HafasMgateProductNameMapping::fromJson(const QJsonObject &obj)
{
    HafasMgateProductNameMapping mapping;
    // A missing or non-integer class becomes -1.
    mapping.cls = obj.value(QLatin1String("cls")).toInt(-1);
    mapping.lineName = readPointerList(obj.value(QLatin1String("lineName")));
    mapping.routeName = readPointerList(obj.value(QLatin1String("routeName")));
    return mapping;
}
