#ifndef MOVARI_GBFSSERVICEREPOSITORY_P_H
#define MOVARI_GBFSSERVICEREPOSITORY_P_H

#include "gbfsservice_p.h"

#include <vector>

namespace Movari {

/** The sharing systems known to the process: records stored after earlier discoveries,
 *  then the built-in list's entries they don't replace. Main thread only. */
class MOVARI_AUTOTEST_EXPORT GBFSServiceRepository
{
public:
    /** The list, loaded first while it is empty. */
    [[nodiscard]] static const std::vector<GBFSService> &services();
    static void load();
    /** Writes the service file of @p service; refuses ids that are no plain file name.
     *  The list itself only changes with the next load. */
    static void store(const GBFSService &service);

    // for tests only
    static void resetForTesting();
    static void setBuiltinListPathForTesting(const QString &path);

private:
    [[nodiscard]] static QString serviceStorePath();

    static std::vector<GBFSService> m_services;
};

}

#endif
