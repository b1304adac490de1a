/*
 * Collects the stopovers that backends report for one request and offers the requests for the next
 * and previous page. addResult() takes the paging contexts from the answer as it came, then
 * adjusts time zones and metadata, stores the stopovers, and at the end signals the update and the
 * finished operation. Empty answers and not-found errors also leave an entry in the negative
 * cache, under the backend's id and the request's cache key. finalizeResult() clears errors and
 * merges duplicates if there is a result.
 */
#include "stopoverreply.h"
#include "pagedreply_p.h"

#include "abstractbackend.h"
#include "cache.h"
#include "logging_p.h"
#include "resultorder_p.h"
#include "stopover.h"
#include "stopover_p.h"
#include "stopoverrequest.h"

#include <algorithm>
#include <chrono>

using namespace Movari;
using namespace std::chrono_literals;

namespace Movari {
class StopoverReplyPrivate : public PagedReplyPrivate<StopoverRequest, Stopover>
{
public:
    void finalizeResult() override;

    [[nodiscard]] QDateTime referenceTime(const Stopover &stopover) const;
    void updatePagingContexts(const AbstractBackend *backend, const std::vector<Stopover> &stopovers);
};
}

namespace {
constexpr auto NegativeCacheLifetime = 2592000s; // 30 days
}

// Unlike stopoverTimeKey() this keeps the seconds. Every mode but QueryArrival uses the departure.
QDateTime StopoverReplyPrivate::referenceTime(const Stopover &stopover) const
{
    return request.mode() == StopoverRequest::QueryArrival ? stopover.scheduledArrivalTime() : stopover.scheduledDepartureTime();
}

void StopoverReplyPrivate::updatePagingContexts(const AbstractBackend *backend, const std::vector<Stopover> &stopovers)
{
    const auto time = [this](const Stopover &stopover) {
        return referenceTime(stopover);
    };
    // A stopover has a single reference time, so the same function serves for both time arguments.
    PagedReplyPrivate::updatePagingContexts(backend, stopovers, time, time, backend->capabilities().testFlag(AbstractBackend::PreviousStopovers));
}

void StopoverReplyPrivate::finalizeResult()
{
    // Without a result the errors stay, and the page requests are left as they are.
    if (result.empty()) {
        return;
    }
    clearError();

    // only neighbours within the same minute are compared
    mergeSameResults([this](const Stopover &stopover) {
        // 10:15:05 and 10:15:42 share a key, 10:16:00 has another.
        return stopoverTimeKey(request, stopover);
    });

    nextRequest.purgeLoops(request);
    previousRequest.purgeLoops(request);
}

StopoverReply::StopoverReply(const StopoverRequest &req, QObject *parent)
    : Reply(new StopoverReplyPrivate, parent)
{
    Q_D(StopoverReply);
    d->setRequest(req);
}

StopoverReply::~StopoverReply() = default;

StopoverRequest StopoverReply::request() const
{
    Q_D(const StopoverReply);
    return d->request;
}

const std::vector<Stopover> &StopoverReply::result() const
{
    Q_D(const StopoverReply);
    return d->result;
}

std::vector<Stopover> &&StopoverReply::takeResult()
{
    Q_D(StopoverReply);
    // Hands out a reference to the stored vector; the stopovers leave this reply only when the
    // caller moves from it.
    return std::move(d->result);
}

StopoverRequest StopoverReply::nextRequest() const
{
    Q_D(const StopoverReply);
    return d->pageRequest(d->nextRequest);
}

StopoverRequest StopoverReply::previousRequest() const
{
    Q_D(const StopoverReply);
    return d->pageRequest(d->previousRequest);
}

void StopoverReply::setNextContext(const AbstractBackend *backend, const QVariant &data)
{
    Q_D(StopoverReply);
    d->setPageContext(backend, RequestContext::Next, data);
}

void StopoverReply::setPreviousContext(const AbstractBackend *backend, const QVariant &data)
{
    Q_D(StopoverReply);
    d->setPageContext(backend, RequestContext::Previous, data);
}

void StopoverReply::addResult(const AbstractBackend *backend, std::vector<Stopover> &&res)
{
    Q_D(StopoverReply);
    Q_ASSERT(backend);
    // Nothing below runs for a refused report, so it reaches neither the result nor the negative
    // cache.
    if (!d->acceptsReport(this, backend)) {
        return;
    }

    // Runs before the time zone steps below, so the contexts are built from the times as the
    // backend gave them.
    if (!res.empty()) {
        d->updatePagingContexts(backend, res);
    }

    if (const auto tz = backend->timeZone(); tz.isValid()) {
        for (auto &stopover : res) {
            applyTimeZoneToStopover(stopover, tz);
        }
    }

    if (!res.empty()) {
        for (auto &stopover : res) {
            applyStopPointTimeZone(stopover);
        }
        const auto downloadAssets = d->request.downloadAssets();
        for (auto &stopover : res) {
            stopover.applyMetaData(downloadAssets);
        }
    }

    addAttribution(backend->attribution());

    if (res.empty()) {
        Cache::addNegativeDepartureCacheEntry(backend->backendId(), d->request.cacheKey(), NegativeCacheLifetime);
    } else {
        d->appendResult(std::move(res));
    }

    // an empty answer is an answer too: it masks the errors of other backends
    d->emitUpdated(this);
    // Comes last: the stopovers or the cache entry, and the attribution, are in place by then.
    d->operationDone(this);
}

void StopoverReply::addError(const AbstractBackend *backend, Reply::Error error, const QString &errorMsg)
{
    Q_D(StopoverReply);
    Q_ASSERT(backend);
    if (!d->acceptsReport(this, backend)) {
        return;
    }
    // Only a not-found answer is remembered as negative; other errors are logged and leave the
    // cache alone. Both kinds go on to the base class.
    if (error == Reply::NotFoundError) {
        Cache::addNegativeDepartureCacheEntry(backend->backendId(), d->request.cacheKey(), NegativeCacheLifetime);
    } else {
        qCDebug(coreLog) << backend->backendId() << int(error) << errorMsg;
    }
    Reply::addError(error, errorMsg);
}
