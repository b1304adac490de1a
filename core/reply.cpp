#include "reply.h"
#include "reply_p.h"

#include "assetrepository.h"

using namespace Movari;

ReplyPrivate::ReplyPrivate() = default;
ReplyPrivate::~ReplyPrivate() = default;

bool ReplyPrivate::needToWaitForAssets() const
{
    return false;
}

void ReplyPrivate::finish(Reply *q)
{
    finished = true;
    finalizeResult();
    QMetaObject::invokeMethod(q, &Reply::finished, Qt::QueuedConnection);
}

void ReplyPrivate::emitFinishedIfDone(Reply *q)
{
    if (finished || pendingOps != 0) {
        return;
    }
    if (needToWaitForAssets()) {
        // without a repository there is nothing to wait for
        const auto repo = AssetRepository::instance();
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

Reply::Reply(ReplyPrivate *dd, QObject *parent)
    : QObject(parent)
    , d_ptr(dd)
{
}

Reply::~Reply() = default;

Reply::Error Reply::error() const
{
    Q_D(const Reply);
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
    return std::move(d->attributions);
}

void Reply::addError(Error error, const QString &errorMsg)
{
    Q_D(Reply);
    d->error = error;
    d->errorMsg = errorMsg;
    --d->pendingOps;
    d->emitFinishedIfDone(this);
}

void Reply::setPendingOps(int ops)
{
    Q_D(Reply);
    d->pendingOps = ops;
    if (ops == 0) {
        if (!d->finished) {
            d->finish(this);
        }
        return;
    }
    if (d->needToWaitForAssets()) {
        if (const auto repo = AssetRepository::instance()) {
            connect(repo, &AssetRepository::downloadFinished, this, [this]() {
                Q_D(Reply);
                d->emitFinishedIfDone(this);
            });
        }
    }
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
