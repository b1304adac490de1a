#ifndef MOVARI_PAGEDQUERYMODEL_P_H
#define MOVARI_PAGEDQUERYMODEL_P_H

#include "abstractquerymodel_p.h"
#include "logging_p.h"
#include "manager.h"

#include <vector>

namespace Movari {

/** The part the journey and the stopover model share: the request, the paging requests of
 *  the last finished reply, and the rows sorted by a time key. */
template <typename RequestT, typename ResultT, typename ReplyT>
class PagedQueryModelPrivate : public AbstractQueryModelPrivate
{
public:
    enum class Page {
        Next,
        Previous,
    };

    void doQuery() override
    {
        if (!manager || !request.isValid()) {
            return;
        }
        nextRequest = {};
        previousRequest = {};
        startReply(request, [this](ReplyT *reply) {
            if (reply->error() == Reply::NoError) {
                nextRequest = reply->nextRequest();
                previousRequest = reply->previousRequest();
            }
        });
    }

    void doClearResults() override
    {
        // the paging requests stay; without rows they are not offered
        rows.clear();
        keys.clear();
    }

    [[nodiscard]] bool canQuery(Page page) const
    {
        return !loading && !rows.empty() && (page == Page::Next ? nextRequest : previousRequest).isValid();
    }

    /** @p refusal is the warning when there is no such page, or no manager to ask for it. */
    void queryPage(Page page, const char *refusal)
    {
        if (!canQuery(page) || !manager) {
            qCWarning(coreLog) << refusal;
            return;
        }
        // only the page's own direction changes; a failed page makes it unavailable
        startReply(page == Page::Next ? nextRequest : previousRequest, [this, page](ReplyT *reply) {
            const bool ok = reply->error() == Reply::NoError;
            if (page == Page::Next) {
                nextRequest = ok ? reply->nextRequest() : RequestT();
            } else {
                previousRequest = ok ? reply->previousRequest() : RequestT();
            }
        });
    }

    RequestT request;
    RequestT nextRequest;
    RequestT previousRequest;
    /** Sorted by keys. */
    std::vector<ResultT> rows;
    /** The key each row was placed by. */
    std::vector<qint64> keys;

protected:
    [[nodiscard]] virtual ReplyT *send(Manager *manager, const RequestT &request) const = 0;
    /** The sort key of @p result of @p reply. */
    [[nodiscard]] virtual qint64 sortKey(const ReplyT *reply, const ResultT &result) const = 0;

private:
    template <typename StoreState>
    void startReply(const RequestT &req, StoreState storeState)
    {
        auto reply = send(manager, req);
        QObject::connect(reply, &Reply::updated, q_ptr, [this, reply]() {
            std::vector<ResultT> batch = reply->takeResult();
            mergeResults(reply, rows, keys, std::move(batch), [this, reply](const ResultT &result) {
                return sortKey(reply, result);
            });
        });
        monitorReply(reply, [storeState](Reply *finished) {
            storeState(static_cast<ReplyT *>(finished));
        });
    }
};

}

#endif
