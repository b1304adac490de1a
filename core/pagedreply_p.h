#ifndef MOVARI_PAGEDREPLY_P_H
#define MOVARI_PAGEDREPLY_P_H

#include "reply_p.h"
#include "requestcontext.h"

#include <QDateTime>
#include <QVariant>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace Movari {

class AbstractBackend;

/** Private part of a reply whose answers come in pages (journeys, stopovers): the request,
 *  the requests for the page after and before it, and the results. */
template <typename Request, typename Result>
class PagedReplyPrivate : public ReplyPrivate
{
public:
    [[nodiscard]] bool needToWaitForAssets() const override
    {
        return request.downloadAssets();
    }

    void setRequest(const Request &req)
    {
        // settle "now" once, so that the page requests carry the query's own time
        Q_UNUSED(req.dateTime());
        request = req;
        nextRequest = req;
        previousRequest = req;
    }

    /** @p page, or an invalid request when no backend can go on. */
    [[nodiscard]] static Request pageRequest(const Request &page)
    {
        return page.contexts().empty() ? Request() : page;
    }

    /** Stores @p data as @p backend's own paging value for the page of @p type. */
    void setPageContext(const AbstractBackend *backend, RequestContext::Type type, const QVariant &data)
    {
        auto &page = type == RequestContext::Next ? nextRequest : previousRequest;
        auto context = page.context(backend);
        context.type = type;
        context.backendContext = data;
        page.setContext(backend, std::move(context));
    }

    /** Moves @p backend's contexts on to the times of its answer: the next page after the
     *  latest @p nextTime, the previous one (when @p withPrevious) before the earliest valid
     *  @p previousTime. */
    template <typename NextTime, typename PreviousTime>
    void updatePagingContexts(const AbstractBackend *backend, const std::vector<Result> &results, NextTime nextTime, PreviousTime previousTime, bool withPrevious)
    {
        // unset times come first in date-time order, so they never win the maximum
        auto next = nextRequest.context(backend);
        next.type = RequestContext::Next;
        for (const auto &res : results) {
            const QDateTime dt = nextTime(res);
            if (next.dateTime < dt) {
                next.dateTime = dt;
            }
        }
        nextRequest.setContext(backend, std::move(next));

        if (!withPrevious) {
            return;
        }
        // an unset time would come first, but a page before "no time" means nothing
        auto previous = previousRequest.context(backend);
        previous.type = RequestContext::Previous;
        previous.dateTime = {};
        for (const auto &res : results) {
            const QDateTime dt = previousTime(res);
            if (dt.isValid() && (!previous.dateTime.isValid() || dt < previous.dateTime)) {
                previous.dateTime = dt;
            }
        }
        previousRequest.setContext(backend, std::move(previous));
    }

    /** Appends the non-empty @p res to the results. */
    void appendResult(std::vector<Result> &&res)
    {
        if (result.empty()) {
            result = std::move(res);
        } else {
            result.insert(result.end(), std::make_move_iterator(res.begin()), std::make_move_iterator(res.end()));
        }
    }

    /** Orders the results by @p keyOf, ties in their order; returns the sorted keys. Keys
     *  are computed once per result, as comparing date-times in named zones is costly. */
    template <typename KeyOf>
    std::vector<qint64> sortResults(KeyOf keyOf)
    {
        struct Entry {
            qint64 key;
            std::size_t index;
            bool operator<(const Entry &other) const
            {
                return key < other.key || (key == other.key && index < other.index);
            }
        };
        std::vector<Entry> order(result.size());
        for (std::size_t i = 0; i < result.size(); ++i) {
            order[i] = {keyOf(result[i]), i};
        }
        std::sort(order.begin(), order.end());

        std::vector<Result> sorted;
        sorted.reserve(result.size());
        std::vector<qint64> keys;
        keys.reserve(result.size());
        for (const auto &entry : order) {
            sorted.push_back(std::move(result[entry.index]));
            keys.push_back(entry.key);
        }
        result = std::move(sorted);
        return keys;
    }

    /** Orders the results by @p keyOf and merges those Result::isSame() finds the same;
     *  only neighbours with the same key are compared. */
    template <typename KeyOf>
    void mergeSameResults(KeyOf keyOf)
    {
        auto keys = sortResults(keyOf);
        std::vector<bool> merged(result.size(), false);
        for (std::size_t i = 0; i < result.size(); ++i) {
            if (merged[i]) {
                continue;
            }
            for (std::size_t j = i + 1; j < result.size() && keys[j] == keys[i]; ++j) {
                if (merged[j] || !Result::isSame(result[i], result[j])) {
                    continue;
                }
                result[i] = Result::merge(result[i], result[j]);
                merged[j] = true;
                keys[i] = keyOf(result[i]);
            }
        }

        std::size_t out = 0;
        for (std::size_t i = 0; i < result.size(); ++i) {
            if (!merged[i]) {
                if (out != i) {
                    result[out] = std::move(result[i]);
                }
                ++out;
            }
        }
        result.resize(out);
    }

    Request request;
    Request nextRequest;
    Request previousRequest;
    std::vector<Result> result;
};

}

#endif
