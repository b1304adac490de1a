/*
 * Defines the category that the library's qCDebug calls log to.
 */
#include "logging_p.h"

namespace Movari {
Q_LOGGING_CATEGORY(coreLog, "org.halvo.movari", QtInfoMsg)
}
