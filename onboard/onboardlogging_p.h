#ifndef MOVARI_ONBOARDLOGGING_P_H
#define MOVARI_ONBOARDLOGGING_P_H

#include "movarionboard_export.h"

#include <QLoggingCategory>

namespace Movari {
/** The onboard library's logging category, "org.halvo.movari.onboard"; debug output is off by default. */
MOVARI_ONBOARD_AUTOTEST_EXPORT const QLoggingCategory &onboardLog();
}

#endif
