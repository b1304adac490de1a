#ifndef MOVARI_JSONPOINTER_P_H
#define MOVARI_JSONPOINTER_P_H

#include "movari_export.h"

#include <QJsonValue>
#include <QStringView>

namespace Movari {

/** Follows a JSON Pointer through object members of @p value.
 *  Member names are taken literally ("~0"/"~1" are not decoded); array indexing is not supported.
 *  @returns the value found, undefined for a missing member, null (with a warning) for a
 *  pointer that cannot be followed. */
MOVARI_AUTOTEST_EXPORT QJsonValue evaluateJsonPointer(const QJsonValue &value, QStringView pointer);

}

#endif
