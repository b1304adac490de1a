#ifndef MOVARI_PLATFORMUTIL_P_H
#define MOVARI_PLATFORMUTIL_P_H

#include "movari_export.h"

#include <QString>

namespace Movari {

/** @p name without a leading platform word ("Gleis 5" gives "5"); the placeholder "---" gives an empty name. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QString cleanPlatformName(const QString &name);

/** Both platforms are known and differ. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT bool isPlatformChanged(const QString &scheduledPlatform, const QString &expectedPlatform);

}

#endif
