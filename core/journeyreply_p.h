#ifndef MOVARI_JOURNEYREPLY_P_H
#define MOVARI_JOURNEYREPLY_P_H

#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "pagedreply_p.h"

#include <vector>

namespace Movari {

class JourneyReplyPrivate : public PagedReplyPrivate<JourneyRequest, Journey>
{
public:
    void finalizeResult() override;

    /** Drops implausible sections and journeys, in place. */
    static void cleanup(std::vector<Journey> &journeys);
    /** Moves the backend's contexts on to the times of its answer (departure mode). */
    void updatePagingContexts(const AbstractBackend *backend, const std::vector<Journey> &journeys);
};

}

#endif
