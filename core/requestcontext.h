#ifndef MOVARI_REQUESTCONTEXT_H
#define MOVARI_REQUESTCONTEXT_H

#include "movari_export.h"

#include <QDateTime>
#include <QVariant>

#include <vector>

namespace Movari {

class AbstractBackend;

/** The paging state one backend leaves in a journey or stopover request. */
class MOVARI_EXPORT RequestContext
{
public:
    enum Type : int {
        Initial = 0, ///< no paging state
        Next = 1, ///< state for the next, later page
        Previous = 2, ///< state for the previous, earlier page
    };

    /** Identity of the owning backend only; never called through. */
    const AbstractBackend *backend = nullptr;
    Type type = Initial;
    /** Reference time of the page. */
    QDateTime dateTime;
    /** The backend's own paging value, opaque to everyone else. */
    QVariant backendContext;

    /** All four fields are equal. */
    [[nodiscard]] bool operator==(const RequestContext &other) const;
    [[nodiscard]] bool operator!=(const RequestContext &other) const;
    /** Order of context lists: by backend address only. */
    [[nodiscard]] bool operator<(const RequestContext &other) const;

    /** Removes from @p contexts every context equal to the one of the same backend in @p queryContexts. */
    static void purgeLoops(std::vector<RequestContext> &contexts, const std::vector<RequestContext> &queryContexts);
};

}

#endif
