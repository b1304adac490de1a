#ifndef MOVARI_LOGGING_P_H
#define MOVARI_LOGGING_P_H

#include "movari_export.h"

#include <QLoggingCategory>

namespace Movari {
/** The core library's logging category, "org.halvo.movari"; debug output is off by default. */
MOVARI_AUTOTEST_EXPORT const QLoggingCategory &coreLog();
}

#endif
