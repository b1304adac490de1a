#ifndef MOVARI_IFOPT_P_H
#define MOVARI_IFOPT_P_H

#include "movari_export.h"

#include <QString>
#include <QStringView>

namespace Movari {

/** Identifier type under which locations store IFOPT stop identifiers. */
inline QString ifoptIdentifierType()
{
    return QStringLiteral("ifopt");
}

/** Whether @p ifopt looks like an IFOPT identifier: a two-letter country prefix and
 *  three to five non-empty colon-separated parts. */
MOVARI_AUTOTEST_EXPORT bool isValidIfopt(QStringView ifopt);

/** The first @p parts colon-separated parts of @p ifopt (all of it for @p parts <= 0). */
MOVARI_AUTOTEST_EXPORT QStringView truncateIfopt(QStringView ifopt, int parts);

/** Whether both identifiers denote the same stop place (the first three parts are equal). */
MOVARI_AUTOTEST_EXPORT bool isSameIfoptStopPlace(QStringView lhs, QStringView rhs);

/** The identifier describing what both have in common, at least the stop place of @p lhs. */
MOVARI_AUTOTEST_EXPORT QString mergeIfopt(QStringView lhs, QStringView rhs);

}

#endif
