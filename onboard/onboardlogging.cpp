/*
 * Defines the log category; messages from info level upwards are shown.
 */
#include "onboardlogging_p.h"

namespace Movari {
Q_LOGGING_CATEGORY(onboardLog, "org.halvo.movari.onboard", QtInfoMsg)
}
