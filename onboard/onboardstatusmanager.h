#ifndef MOVARI_ONBOARDSTATUSMANAGER_H
#define MOVARI_ONBOARDSTATUSMANAGER_H

#include "movarionboard_export.h"

#include <memory>

class QString;

namespace Movari {

class AbstractOnboardBackend;

/** The process-wide onboard state behind every OnboardStatus. */
class OnboardStatusManager
{
public:
    /** The backend that the portal configuration @p id describes; null (with a warning)
     *  when there is no such configuration or it names no known backend class. */
    [[nodiscard]] MOVARI_ONBOARD_EXPORT static std::unique_ptr<AbstractOnboardBackend> createBackend(const QString &id);
};

}

#endif
