#ifndef MOVARI_REQUESTCONTEXT_P_H
#define MOVARI_REQUESTCONTEXT_P_H

#include "requestcontext.h"

namespace Movari::RequestContextUtil {

/** Context of @p backend in a list sorted by backend, or a new Initial one for it. */
[[nodiscard]] RequestContext context(const std::vector<RequestContext> &contexts, const AbstractBackend *backend);
/** Replaces the context of @p backend or inserts it in order. */
void setContext(std::vector<RequestContext> &contexts, const AbstractBackend *backend, RequestContext &&context);
/** Whether any context carries paging state (Next or Previous). */
[[nodiscard]] bool hasPagingState(const std::vector<RequestContext> &contexts);

}

#endif
