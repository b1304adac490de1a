#include "locationreply.h"
#include "reply_p.h"

#include "abstractbackend.h"
#include "cache.h"
#include "location.h"
#include "locationrequest.h"
#include "logging_p.h"
#include "resultorder_p.h"

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace Movari;
using namespace std::chrono_literals;

namespace Movari {
class LocationReplyPrivate : public ReplyPrivate
{
public:
    void finalizeResult() override;

    void mergeDuplicates();
    void sortResult();

    LocationRequest request;
    std::vector<Location> result;
};
}

namespace {
constexpr auto NegativeCacheLifetime = 2592000s; // 30 days

// Nothing is served south of this; such results are bogus coordinates.
constexpr float SouthernmostLatitude = -65.0f;

// Location::isSame() refuses places more than 1 km apart; a latitude difference of this
// many degrees is more than that already (a degree of latitude is over 111 km), which
// rules most pairs out without computing a distance.
constexpr float SameLatitudeWindow = 0.01f;
}

void LocationReplyPrivate::mergeDuplicates()
{
    const auto count = result.size();
    std::vector<bool> merged(count, false);
    std::vector<bool> hasCoordinate(count);
    for (std::size_t i = 0; i < count; ++i) {
        hasCoordinate[i] = result[i].hasCoordinate();
    }

    for (std::size_t i = 0; i < count; ++i) {
        if (merged[i]) {
            continue;
        }
        for (std::size_t j = i + 1; j < count; ++j) {
            if (merged[j]) {
                continue;
            }
            // a merge moves the earlier place, so its coordinate is read afresh
            if (hasCoordinate[i] && hasCoordinate[j] && std::abs(result[i].latitude() - result[j].latitude()) > SameLatitudeWindow) {
                continue;
            }
            if (!Location::isSame(result[i], result[j])) {
                continue;
            }
            result[i] = Location::merge(result[i], result[j]);
            hasCoordinate[i] = result[i].hasCoordinate();
            merged[j] = true;
        }
    }

    std::size_t out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!merged[i]) {
            if (out != i) {
                result[out] = std::move(result[i]);
            }
            ++out;
        }
    }
    result.resize(out);
}

void LocationReplyPrivate::sortResult()
{
    // the rank is computed once per place; ties go by name, then by arrival
    struct Key {
        LocationRank rank;
        QString name;
        std::size_t index = 0;
    };
    std::vector<Key> keys(result.size());
    for (std::size_t i = 0; i < result.size(); ++i) {
        keys[i] = {locationResultRank(request, result[i]), result[i].name(), i};
    }

    std::sort(keys.begin(), keys.end(), [](const Key &lhs, const Key &rhs) {
        if (locationRankLessThan(lhs.rank, rhs.rank)) {
            return true;
        }
        if (locationRankLessThan(rhs.rank, lhs.rank)) {
            return false;
        }
        const auto cmp = QString::compare(lhs.name, rhs.name, Qt::CaseInsensitive);
        if (cmp != 0) {
            return cmp < 0;
        }
        return lhs.index < rhs.index;
    });

    std::vector<Location> sorted;
    sorted.reserve(result.size());
    for (const auto &key : keys) {
        sorted.push_back(std::move(result[key.index]));
    }
    result = std::move(sorted);
}

void LocationReplyPrivate::finalizeResult()
{
    if (result.empty()) {
        return;
    }
    clearError();
    mergeDuplicates();
    sortResult();
}

LocationReply::LocationReply(const LocationRequest &req, QObject *parent)
    : Reply(new LocationReplyPrivate, parent)
{
    Q_D(LocationReply);
    d->request = req;
}

LocationReply::~LocationReply() = default;

LocationRequest LocationReply::request() const
{
    Q_D(const LocationReply);
    return d->request;
}

const std::vector<Location> &LocationReply::result() const
{
    Q_D(const LocationReply);
    return d->result;
}

std::vector<Location> &&LocationReply::takeResult()
{
    Q_D(LocationReply);
    return std::move(d->result);
}

void LocationReply::addResult(std::vector<Location> &&res)
{
    Q_D(LocationReply);
    if (!d->acceptsReport(this, nullptr)) {
        return;
    }

    res.erase(std::remove_if(res.begin(), res.end(),
                             [](const Location &loc) {
                                 if (loc.hasCoordinate() && loc.latitude() < SouthernmostLatitude) {
                                     qCDebug(coreLog) << "Dropping location in Antarctica" << loc.name() << loc.latitude() << loc.longitude();
                                     return true;
                                 }
                                 return false;
                             }),
              res.end());

    if (!res.empty()) {
        if (d->result.empty()) {
            d->result = std::move(res);
        } else {
            d->result.insert(d->result.end(), std::make_move_iterator(res.begin()), std::make_move_iterator(res.end()));
        }
        d->emitUpdated(this);
    }

    d->operationDone(this);
}

void LocationReply::addError(const AbstractBackend *backend, Reply::Error error, const QString &errorMsg)
{
    Q_D(LocationReply);
    Q_ASSERT(backend);
    if (!d->acceptsReport(this, backend)) {
        return;
    }
    if (error == Reply::NotFoundError) {
        Cache::addNegativeLocationCacheEntry(backend->backendId(), d->request.cacheKey(), NegativeCacheLifetime);
    } else {
        qCDebug(coreLog) << backend->backendId() << int(error) << errorMsg;
    }
    Reply::addError(error, errorMsg);
}
