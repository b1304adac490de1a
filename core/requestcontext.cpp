/*
 * Keeps paging contexts in vectors sorted by backend address, so that the context of a backend is
 * found by binary search. setContext() builds and preserves that order, while context() and
 * purgeLoops() rely on it. Equality covers every field but the order looks at the backend alone,
 * so two contexts that sort as equivalent can still be unequal.
 */
#include "requestcontext.h"
#include "requestcontext_p.h"

#include <algorithm>

using namespace Movari;

bool RequestContext::operator==(const RequestContext &other) const
{
    return backend == other.backend && type == other.type && dateTime == other.dateTime && backendContext == other.backendContext;
}

bool RequestContext::operator!=(const RequestContext &other) const
{
    return !operator==(other);
}

bool RequestContext::operator<(const RequestContext &other) const
{
    // std::less gives a total order even for pointers to unrelated objects, where the built-in <
    // promises none.
    return std::less<const AbstractBackend *>()(backend, other.backend);
}

namespace {
auto lowerBound(const std::vector<RequestContext> &contexts, const AbstractBackend *backend)
{
    return std::lower_bound(contexts.begin(), contexts.end(), backend, [](const RequestContext &lhs, const AbstractBackend *rhs) {
        return std::less<const AbstractBackend *>()(lhs.backend, rhs);
    });
}
}

void RequestContext::purgeLoops(std::vector<RequestContext> &contexts, const std::vector<RequestContext> &queryContexts)
{
    contexts.erase(std::remove_if(contexts.begin(), contexts.end(),
                                  [&queryContexts](const RequestContext &context) {
                                      // Only queryContexts has to be sorted by backend; contexts
                                      // may come in any order, and what remains keeps its order.
                                      const auto it = lowerBound(queryContexts, context.backend);
                                      return it != queryContexts.end() && (*it) == context;
                                  }),
                   contexts.end());
}

RequestContext RequestContextUtil::context(const std::vector<RequestContext> &contexts, const AbstractBackend *backend)
{
    const auto it = lowerBound(contexts, backend);
    // lower_bound() stops at the first backend not below the wanted one, which may be a different
    // backend.
    if (it != contexts.end() && (*it).backend == backend) {
        return *it;
    }
    RequestContext context;
    context.backend = backend;
    return context;
}

void RequestContextUtil::setContext(std::vector<RequestContext> &contexts, const AbstractBackend *backend, RequestContext &&context)
{
    // Set before the search, since operator< compares this field.
    context.backend = backend;
    const auto it = std::lower_bound(contexts.begin(), contexts.end(), context);
    if (it != contexts.end() && (*it).backend == backend) {
        *it = std::move(context);
    } else {
        contexts.insert(it, std::move(context));
    }
}

bool RequestContextUtil::hasPagingState(const std::vector<RequestContext> &contexts)
{
    return std::any_of(contexts.begin(), contexts.end(), [](const auto &c) { return c.type != RequestContext::Initial; });
}
