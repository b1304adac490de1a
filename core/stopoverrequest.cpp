/*
 * Holds the parameters of a departure or arrival query in a private record and derives the key
 * under which its answer can be cached. Line modes are reduced to a canonical list when set,
 * because cacheKey() hashes them in stored order. Paging state is kept per backend in the
 * contexts, and its presence turns caching off. An unset query time is settled on first read,
 * which cacheKey() itself can trigger.
 */
#include "stopoverrequest.h"
#include "datatypes_p.h"
#include "location_p.h"
#include "requestcontext_p.h"
#include "requestutil_p.h"

#include <QCryptographicHash>

using namespace Movari;

namespace Movari {
class StopoverRequestPrivate : public QSharedData
{
public:
    Location stop;
    // filled in on first read by every copy sharing the record at once
    mutable QDateTime dateTime;
    StopoverRequest::Mode mode = StopoverRequest::QueryDeparture;
    std::vector<RequestContext> contexts;
    QStringList backendIds;
    std::vector<Line::Mode> lineModes;
    bool downloadAssets = false;
    int maximumResults = 12;
};
}

MOVARI_MAKE_GADGET(StopoverRequest)
MOVARI_MAKE_PROPERTY(StopoverRequest, Location, stop, setStop)
MOVARI_MAKE_PROPERTY(StopoverRequest, StopoverRequest::Mode, mode, setMode)
MOVARI_MAKE_PROPERTY(StopoverRequest, bool, downloadAssets, setDownloadAssets)
MOVARI_MAKE_PROPERTY(StopoverRequest, int, maximumResults, setMaximumResults)

StopoverRequest::StopoverRequest(const Location &stop)
    : d(new StopoverRequestPrivate)
{
    d->stop = stop;
}

// The time is written through the const record, which does not detach, so copies sharing it keep
// agreeing on the moment, and a key from cacheKey() fits the time that later reads return.
QDateTime StopoverRequest::dateTime() const
{
    const StopoverRequestPrivate *dd = d.constData();
    if (!dd->dateTime.isValid()) {
        dd->dateTime = QDateTime::currentDateTime();
    }
    return dd->dateTime;
}

// An invalid time counts as unset: the next dateTime() call replaces it with the current time.
void StopoverRequest::setDateTime(const QDateTime &dt)
{
    d->dateTime = dt;
}

const std::vector<Line::Mode> &StopoverRequest::lineModes() const
{
    return d->lineModes;
}

void StopoverRequest::setLineModes(std::vector<Line::Mode> &&lineModes)
{
    d->lineModes = std::move(lineModes);
    // Requests naming the same modes in another order or with repeats get equal lists here, and so
    // equal cache keys.
    RequestUtil::makeUnique(d->lineModes);
}

QVariantList StopoverRequest::lineModesVariant() const
{
    return RequestUtil::toVariantList(d->lineModes);
}

void StopoverRequest::setLineModesVariant(const QVariantList &modes)
{
    setLineModes(RequestUtil::lineModesFromVariant(modes));
}

QStringList StopoverRequest::backendIds() const
{
    return d->backendIds;
}

void StopoverRequest::setBackendIds(const QStringList &backendIds)
{
    d->backendIds = backendIds;
}

bool StopoverRequest::isValid() const
{
    return !d->stop.isEmpty();
}

const std::vector<RequestContext> &StopoverRequest::contexts() const
{
    return d->contexts;
}

RequestContext StopoverRequest::context(const AbstractBackend *backend) const
{
    return RequestContextUtil::context(d->contexts, backend);
}

void StopoverRequest::setContext(const AbstractBackend *backend, RequestContext &&context)
{
    RequestContextUtil::setContext(d->contexts, backend, std::move(context));
}

void StopoverRequest::purgeLoops(const StopoverRequest &other)
{
    RequestContext::purgeLoops(d->contexts, other.contexts());
}

QString StopoverRequest::cacheKey() const
{
    if (RequestContextUtil::hasPagingState(d->contexts)) {
        return {};
    }
    // Times within one minute share a key: seconds 120 to 179 since the epoch all divide to 2.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // "now" is resolved first: a timeless key would be shared by every later "now" query
    hash.addData(QByteArray::number(dateTime().toSecsSinceEpoch() / 60));
    hash.addData(locationCacheKey(d->stop).toUtf8());
    hash.addData(d->mode == QueryDeparture ? "D" : "A");
    hash.addData("MODES");
    RequestUtil::addKeyNames(hash, d->lineModes);
    return QString::fromLatin1(hash.result().toHex());
}

QJsonObject StopoverRequest::toJson(const StopoverRequest &req)
{
    auto obj = gadgetToJson(staticMetaObject, &req);
    // The stop is added with the location's own conversion; insert() replaces a value already held
    // under that key.
    obj.insert(QLatin1String("stop"), Location::toJson(req.d->stop));
    return obj;
}
