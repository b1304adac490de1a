#ifndef MOVARI_RESTONBOARDBACKEND_P_H
#define MOVARI_RESTONBOARDBACKEND_P_H

#include "movarionboard_export.h"

#include <chrono>

namespace Movari {

/** The overall deadline of every portal request, from sending it to its last byte: Qt's
 *  transfer timeout only counts silence, so an answer that trickles in would keep the
 *  request open for ever, and with it the poll of its kind. */
namespace PortalRequestDeadline {

[[nodiscard]] MOVARI_ONBOARD_AUTOTEST_EXPORT std::chrono::milliseconds value();
/** For tests: a shorter deadline; zero restores the usual 20 s. */
MOVARI_ONBOARD_AUTOTEST_EXPORT void setForTest(std::chrono::milliseconds deadline);

}

}

#endif
