#ifndef MOVARI_GBFSQUERYCONTEXT_P_H
#define MOVARI_GBFSQUERYCONTEXT_P_H

#include "attribution.h"
#include "location.h"

#include <QString>

#include <vector>

namespace Movari {

/** What the discovery jobs of one location query share; released with the last of them. */
class GBFSQueryContext
{
public:
    bool inSetup = true; ///< jobs are still being started
    bool error = false; ///< a job failed
    int pending = 0; ///< jobs started and not yet complete
    std::vector<Location> results;
    std::vector<Attribution> attributions;
    QString errorMessage; ///< of the last failed job
};

}

#endif
