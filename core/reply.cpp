/*
 * Tracks how many backend operations a reply still waits for and ends it when none is left.
 * setPendingOps() sets the count, operationDone() and addError() lower it, and
 * emitFinishedIfDone() decides whether finish() may run, which can also depend on the asset
 * download queue. This state sits in ReplyPrivate, and Reply mostly forwards to it.
 */
#include "reply.h"
#include "reply_p.h"

#include "abstractbackend.h"
#include "assetrepository.h"
#include "logging_p.h"

#include <algorithm>

using namespace Movari;

ReplyPrivate::ReplyPrivate() = default;
ReplyPrivate::~ReplyPrivate() = default;

bool ReplyPrivate::needToWaitForAssets() const
{
    return false;
}

void ReplyPrivate::finish(Reply *q)
{
    // Set before the tidy-up step, so that a check triggered from within it or by a later download
    // signal cannot finish the reply twice.
    finished = true;
    finalizeResult();
    // Queued, so a caller can still connect when the reply ends before it was even returned.
    QMetaObject::invokeMethod(q, &Reply::finished, Qt::QueuedConnection);
}

void ReplyPrivate::emitFinishedIfDone(Reply *q)
{
    // below zero only when a backend reported more often than it promised: nothing is left
    // to wait for then either, and the reply must not hang
    if (finished || !countSet || pendingOps > 0) {
        return;
    }
    if (needToWaitForAssets()) {
        // without a repository there is nothing to wait for
        const auto repo = AssetRepository::instance();
        // The downloadFinished connection made in setPendingOps() repeats this check later.
        if (repo && !repo->isQueueEmpty()) {
            return;
        }
    }
    finish(q);
}

void ReplyPrivate::emitUpdated(Reply *q)
{
    hasResults = true;
    QMetaObject::invokeMethod(q, &Reply::updated, Qt::QueuedConnection);
}

void ReplyPrivate::setPendingOps(Reply *q, int ops)
{
    pendingOps = std::max(ops, 0);
    countSet = true;
    if (pendingOps == 0) {
        // A count of 0 ends the reply without looking at the download queue.
        if (!finished) {
            finish(q);
        }
        return;
    }
    if (needToWaitForAssets() && !assetsConnected) {
        if (const auto repo = AssetRepository::instance()) {
            assetsConnected = true;
            QObject::connect(repo, &AssetRepository::downloadFinished, q, [q]() {
                ReplyPrivate::get(q)->emitFinishedIfDone(q);
            });
            // a repository that goes away leaves nothing to wait for
            QObject::connect(repo, &QObject::destroyed, q, [q]() {
                ReplyPrivate::get(q)->emitFinishedIfDone(q);
            });
        }
    }
}

void ReplyPrivate::operationDone(Reply *q)
{
    // From 2 pending, the first report leaves 1 and the reply waits; the second leaves 0 and may
    // finish it.
    --pendingOps;
    emitFinishedIfDone(q);
}

void ReplyPrivate::addError(Reply *q, Reply::Error error, const QString &errorMsg)
{
    if (!acceptsReport(q, nullptr)) {
        return;
    }
    // Stored before counting down, as that may run finalizeResult(), which then finds this error
    // in place.
    this->error = error;
    this->errorMsg = errorMsg;
    operationDone(q);
}

bool ReplyPrivate::acceptsReport(const Reply *q, const AbstractBackend *backend) const
{
    if (!finished) {
        return true;
    }
    qCWarning(coreLog) << "Ignoring report to a finished reply" << q->metaObject()->className() << (backend ? backend->backendId() : QString());
    return false;
}

void ReplyPrivate::clearError()
{
    error = Reply::NoError;
    errorMsg.clear();
}

Reply::Reply(ReplyPrivate *dd, QObject *parent)
    : QObject(parent)
    , d_ptr(dd)
{
}

Reply::~Reply() = default;

Reply::Error Reply::error() const
{
    Q_D(const Reply);
    // One backend's results hide another's error, in whichever order they arrive.
    return d->hasResults ? NoError : d->error;
}

QString Reply::errorString() const
{
    Q_D(const Reply);
    return d->hasResults ? QString() : d->errorMsg;
}

const std::vector<Attribution> &Reply::attributions() const
{
    Q_D(const Reply);
    return d->attributions;
}

std::vector<Attribution> &&Reply::takeAttributions()
{
    Q_D(Reply);
    // Only a cast: the list empties once the caller moves from it.
    return std::move(d->attributions);
}

void Reply::addError(Error error, const QString &errorMsg)
{
    Q_D(Reply);
    d->addError(this, error, errorMsg);
}

void Reply::setPendingOps(int ops)
{
    Q_D(Reply);
    d->setPendingOps(this, ops);
}

void Reply::addAttributions(std::vector<Attribution> &&attributions)
{
    Q_D(Reply);
    Attribution::mergeLists(d->attributions, std::move(attributions));
}

void Reply::addAttributions(const std::vector<Attribution> &attributions)
{
    Q_D(Reply);
    for (const auto &attr : attributions) {
        Attribution::addToList(d->attributions, attr);
    }
}

void Reply::addAttribution(const Attribution &attribution)
{
    Q_D(Reply);
    Attribution::addToList(d->attributions, attribution);
}
