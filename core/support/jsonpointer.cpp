/*
 * Walks a JSON value along a slash-separated path, one object member per round of a loop.
 */
#include "jsonpointer_p.h"

#include <QDebug>
#include <QJsonObject>

using namespace Movari;

QJsonValue Movari::evaluateJsonPointer(const QJsonValue &value, QStringView pointer)
{
    QJsonValue current = value;
    while (true) {
        if (pointer.startsWith(QLatin1Char('/'))) {
            pointer = pointer.mid(1);
        }
        if (pointer.isEmpty()) {
            return current;
        }

        if (current.isObject()) {
            const auto idx = pointer.indexOf(QLatin1Char('/'));
            // A missing member gives an undefined value. As the last segment it is returned as
            // such; with more segments to follow, the next round finds no object, warns and
            // returns null.
            current = current.toObject().value(idx < 0 ? pointer : pointer.left(idx));
            if (idx < 0) {
                return current;
            }
            pointer = pointer.mid(idx + 1);
            continue;
        }

        if (current.isArray()) {
            qWarning("JSON Pointer array indexing not implemented yet!");
        } else {
            qWarning().noquote() << "JSON Pointer expression applied to primitive value!" << pointer;
        }
        return QJsonValue(QJsonValue::Null);
    }
}
