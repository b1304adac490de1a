/*
 * Answers journey, stopover, location and vehicle layout queries by picking the backends whose
 * coverage area fits and gathering what they deliver in one reply. A query creates its reply
 * first, makes sure the backends are loaded, asks the candidates with the cache consulted before
 * the network, and tells the reply last how many operations are still under way. Journey and
 * stopover requests that carry paging contexts go back to the backends named there instead of
 * searching the areas. Where a backend cannot use a place as given, a location query to the same
 * backend comes first and its result is merged into the request. The backend list, the
 * attributions, the enabled and disabled lists and the network access manager are state shared by
 * all queries.
 */
#include "manager.h"
#include "manager_p.h"
#include "requestwatch_p.h"

#include "assetrepository.h"
#include "backend_p.h"
#include "backendfactory_p.h"
#include "cache.h"
#include "coveragearea.h"
#include "disruption.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "logging_p.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "vehiclelayoutreply.h"
#include "vehiclelayoutrequest.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

// Registers the library's resource trees again; loading the library did it once already,
// but an application may have unregistered them. One line per resource file of core/data.
static void initMovariResources()
{
    // Q_INIT_RESOURCE declares the function it calls and does not work inside a namespace, so this
    // helper has to stay at global scope.
    Q_INIT_RESOURCE(assets);
    Q_INIT_RESOURCE(networks);
    Q_INIT_RESOURCE(gbfs);
    Q_INIT_RESOURCE(otp);
}

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {

// The leading colon addresses Qt's resource system, so initMovariResources() must have run before
// this path is listed.
constexpr auto networksPath = ":/org.halvo.movari/networks"_L1;

// In order of preference: the walks go through the types from left to right and stop once one has
// brought enough, so the later types are a fallback.
constexpr CoverageArea::Type coverageTypes[] = {CoverageArea::Realtime, CoverageArea::Regular, CoverageArea::Any};

// Inserts at the lower bound unless the value is there already, which keeps the list sorted and
// free of duplicates. removeSorted() and containsSorted() use binary searches and depend on that
// order. With a and c in the list, b finds c and goes in front of it.
void insertSorted(QStringList &list, const QString &value)
{
    const auto it = std::lower_bound(list.begin(), list.end(), value);
    if (it == list.end() || *it != value) {
        list.insert(it, value);
    }
}

void removeSorted(QStringList &list, const QString &value)
{
    const auto it = std::lower_bound(list.begin(), list.end(), value);
    // For a value not in the list, the lower bound is the next greater entry or the end, so it has
    // to be compared before anything is erased.
    if (it != list.end() && *it == value) {
        list.erase(it);
    }
}

bool containsSorted(const QStringList &list, const QString &value)
{
    return std::binary_search(list.begin(), list.end(), value);
}

// Location types a journey pre-query looks for, from the journey's modes.
Location::Types journeyPreQueryTypes(const JourneyRequest &request)
{
    // Starts out empty. A request with neither mode yields an empty set, which then replaces the
    // default types of the LocationRequest it is set on.
    Location::Types types;
    if (request.modes() & JourneySection::PublicTransport) {
        types |= Location::Stop;
    }
    if (request.modes() & JourneySection::RentedVehicle) {
        types |= Location::RentedVehicleStation;
    }
    return types;
}

}

// The Manager's own network access manager, told apart from one handed in (which may have the
// Manager as parent too).
class Movari::OwnNetworkAccessManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;
};

namespace {

// The walk state of one query operation.
struct Walk {
    // The count has to be the size of the backend list that pass() runs over, because tried is
    // indexed by position in that list.
    explicit Walk(std::size_t backendCount)
        : tried(backendCount, false)
    {
    }
    // the walk ends once something is under way and not everything came from world-wide areas
    [[nodiscard]] bool done() const
    {
        return pending != 0 && nonGlobalFound;
    }

    /** One pass over the backends not tried yet: each one whose non-empty area of @p type
     *  satisfies @p covers is asked through @p query (true when an operation is pending).
     *  Returns whether the walk is done.
     */
    template <typename Covers, typename Query>
    bool pass(const ManagerPrivate *d, const QStringList &requestBackends, CoverageArea::Type type, Covers covers, Query query)
    {
        const auto &list = d->backends;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto &backend = list[i];
            if (tried[i] || d->shouldSkipBackend(backend, requestBackends)) {
                continue;
            }
            const auto area = backend.coverageArea(type);
            if (area.isEmpty() || !covers(backend, area)) {
                continue;
            }
            // Marked whatever the query returns, so a backend whose area also fits a later, looser
            // pass is not asked again and does not add its results twice.
            tried[i] = true;
            // Set even if the query leaves nothing pending. A regional backend answered from the
            // cache therefore does not end the walk by itself, but a world-wide one with an
            // operation under way then does.
            nonGlobalFound |= !area.isGlobal();
            if (query(backend)) {
                ++pending;
            }
        }
        // Evaluated after the whole list, so that every backend fitting this pass gets its turn,
        // not just those up to the first pending one.
        return done();
    }

    std::vector<bool> tried; // by index into the sorted backend list
    int pending = 0;
    bool nonGlobalFound = false;
};

}

ManagerPrivate::ManagerPrivate(Manager *q)
    : q(q)
{
}

// Creates the network access manager on first use and returns the same one afterwards. One set
// through Manager::setNetworkAccessManager() is returned as it is, without the settings made
// below; after a null was set there, the next call creates a new one.
QNetworkAccessManager *ManagerPrivate::nam()
{
    if (!m_nam) {
        m_nam = new OwnNetworkAccessManager(q);
        // an encrypted address must not lead on to an unencrypted one
        m_nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        // Hosts that demanded encrypted connections are remembered, and the store on disk keeps
        // this beyond the end of the process. The generic cache location is not specific to one
        // application.
        m_nam->setStrictTransportSecurityEnabled(true);
        m_nam->enableStrictTransportSecurityStore(true,
                                                  QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                                                      + "/org.halvo.movari/hsts/"_L1);
        // Paired with the release() in Manager::setNetworkAccessManager() or in the Manager's
        // destructor.
        RequestWatch::retain(m_nam);
    }
    return m_nam;
}

void ManagerPrivate::retireNetworkAccessManager(OwnNetworkAccessManager *nam)
{
    // its requests have ended (release); the manager itself goes once the handlers that ran
    // are done with it
    nam->setParent(nullptr);
    // Deletion waits for the event loop. Having no parent by then, the object is not deleted
    // together with the Manager if that goes first.
    nam->deleteLater();
}

// Fills the backend list from the configuration files in the resources. A list with entries is
// left alone, while one that stayed empty is tried again on the next call. A file that cannot be
// opened, parsed or turned into a backend is logged and skipped, and the others still load.
void ManagerPrivate::loadNetworks()
{
    if (!backends.empty()) {
        return;
    }

    QSet<QString> loadedIds;
    QDirIterator it(networksPath, {u"*.json"_s}, QDir::Files);
    while (it.hasNext()) {
        it.next();
        const auto fileName = it.fileName();
        // The identifier is the file name up to its first dot: xy_city.json and xy_city.v2.json
        // both give xy_city.
        const auto id = fileName.left(fileName.indexOf(u'.'));
        // An identifier counts as taken once its backend has loaded, at the end of the loop. After
        // a file that failed, another one with the same identifier still gets its chance.
        if (loadedIds.contains(id)) {
            continue;
        }

        QFile f(it.filePath());
        if (!f.open(QFile::ReadOnly)) {
            qCWarning(coreLog) << "Failed to open public transport network configuration:" << f.errorString();
            continue;
        }
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(f.readAll(), &error);
        if (error.error != QJsonParseError::NoError) {
            qCWarning(coreLog) << "Failed to parse public transport network configuration:" << error.errorString() << fileName;
            continue;
        }
        const auto config = doc.object();

        BackendFactory::Result result = BackendFactory::Result::Failed;
        auto impl = BackendFactory::create(config, &result);
        if (!impl) {
            // A backend type left out of the build is an expected case and gets a debug line;
            // other failures are worth a warning.
            if (result == BackendFactory::Result::Unavailable) {
                qCDebug(coreLog) << "Skipping configuration of a backend type not in this build:" << fileName;
            } else {
                qCWarning(coreLog) << "Failed to load public transport network configuration config:" << fileName;
            }
            continue;
        }
        // Set before init(), so that the backend is initialized with its identifier in place.
        impl->setBackendId(id);
        impl->init();
        // keeps the list sorted and free of duplicates when several backends share a source
        Attribution::addToList(attributions, impl->attribution());

        auto backend = BackendPrivate::fromJson(config);
        // impl is moved from here, which is why its attribution is read before this line.
        BackendPrivate::setImpl(backend, std::move(impl));
        backends.push_back(std::move(backend));
        loadedIds.insert(id);
    }

    // Sorting by identifier makes the order in which backends are asked independent of the order
    // of the directory listing.
    std::stable_sort(backends.begin(), backends.end(), [](const Backend &lhs, const Backend &rhs) {
        return lhs.identifier() < rhs.identifier();
    });
    Attribution::sortList(attributions);
    qCDebug(coreLog) << backends.size() << "public transport network configurations loaded";
}

// Leads from the pointer kept in a paging context back to the entry of the backend list that holds
// it, or gives null, on which the paging methods drop the context. The result points into the
// vector and must not be kept across a change of that list.
const Backend *ManagerPrivate::findBackend(const AbstractBackend *backend) const
{
    // compared by address only: a context from elsewhere is never dereferenced
    const auto it = std::find_if(backends.begin(), backends.end(), [backend](const Backend &b) {
        return BackendPrivate::impl(b) == backend;
    });
    return it != backends.end() ? &(*it) : nullptr;
}

// Checks the request's own selection first, then transport security, then the settings. Naming a
// backend in the request narrows the choice but does not override the other two: a disabled
// backend is skipped even if the request asks for it.
bool ManagerPrivate::shouldSkipBackend(const Backend &backend, const QStringList &requestBackendIds) const
{
    const auto id = backend.identifier();
    if (!requestBackendIds.isEmpty() && !requestBackendIds.contains(id)) {
        return true;
    }
    if (!backend.isSecure() && !allowInsecureBackends) {
        qCDebug(coreLog) << "Skipping insecure backend:" << id;
        return true;
    }
    return !q->isBackendEnabled(id);
}

// Returns true when one operation for this backend remains under way and will report to the reply
// later, false when there is nothing to wait for. Callers add up the true ones for
// setPendingOps(). After a cache miss, places the backend cannot use as given are looked up first,
// origin before destination, and the backend then gets the completed request.
bool ManagerPrivate::queryJourney(const AbstractBackend *backend, const JourneyRequest &request, JourneyReply *reply)
{
    auto cache = Cache::lookupJourney(backend->backendId(), request.cacheKey());
    switch (cache.type) {
    case CacheHitType::PositiveHit:
        qCDebug(coreLog) << "Positive cache hit for backend" << backend->backendId();
        reply->addAttributions(std::move(cache.attributions));
        reply->addResult(backend, std::move(cache.data));
        return false;
    // The cache has it on record that this backend has nothing for the request, so it is not
    // asked, and no error is added to the reply.
    case CacheHitType::NegativeHit:
        qCDebug(coreLog) << "Negative cache hit for backend" << backend->backendId();
        return false;
    case CacheHitType::Miss:
        qCDebug(coreLog) << "Cache miss for backend" << backend->backendId();
        break;
    }

    const auto needsFrom = backend->needsLocationQuery(request.from(), AbstractBackend::JourneyQuery);
    const auto needsTo = backend->needsLocationQuery(request.to(), AbstractBackend::JourneyQuery);
    // Nothing has been promised to the caller yet, so the backend's own return value can be passed
    // on. In the continuations below it is too late for that.
    if (!needsFrom && !needsTo) {
        return backend->queryJourney(request, reply, nam());
    }

    const auto types = journeyPreQueryTypes(request);
    // The continuations can run after this method has returned. They therefore hold request data
    // by value, while backend and reply are plain pointers; preQueryLocation() ties the
    // continuation to the reply, so it is dropped when the reply is deleted.
    const auto ask = [this, backend, reply](const JourneyRequest &req) {
        // the operation counted for this backend has to report in any case
        if (!backend->queryJourney(req, reply, nam())) {
            reply->addError(Reply::NotFoundError, QString());
        }
    };
    const auto resolveDestination = [this, backend, reply, types, ask](const JourneyRequest &req) {
        // Checked here and not up front, because this step also follows an origin lookup, where
        // the destination may be usable as it is.
        if (!backend->needsLocationQuery(req.to(), AbstractBackend::JourneyQuery)) {
            ask(req);
            return;
        }
        LocationRequest locReq(req.to());
        locReq.setTypes(types);
        preQueryLocation(locReq, backend, reply, [req, ask](const Location &loc) {
            auto completed = req;
            // Empty means that the lookup found nothing. The backend is then asked with the place
            // as requested, since its operation has already been counted.
            if (!loc.isEmpty()) {
                completed.setTo(Location::merge(req.to(), loc));
            }
            ask(completed);
        });
    };

    if (needsFrom) {
        LocationRequest locReq(request.from());
        locReq.setTypes(types);
        preQueryLocation(locReq, backend, reply, [request, resolveDestination](const Location &loc) {
            auto completed = request;
            if (!loc.isEmpty()) {
                completed.setFrom(Location::merge(request.from(), loc));
            }
            resolveDestination(completed);
        });
    } else {
        resolveDestination(request);
    }
    // Stands for the whole chain of up to two lookups and the final question: the caller counts it
    // as one operation, however many network requests it takes.
    return true;
}

// Follows the same scheme as queryJourney() with a single place to complete: cache first, then a
// lookup of the stop if the backend needs one, then the backend itself. True again means one
// pending operation.
bool ManagerPrivate::queryStopover(const AbstractBackend *backend, const StopoverRequest &request, StopoverReply *reply)
{
    auto cache = Cache::lookupDeparture(backend->backendId(), request.cacheKey());
    switch (cache.type) {
    case CacheHitType::PositiveHit:
        qCDebug(coreLog) << "Positive cache hit for backend" << backend->backendId();
        reply->addAttributions(std::move(cache.attributions));
        reply->addResult(backend, std::move(cache.data));
        return false;
    case CacheHitType::NegativeHit:
        qCDebug(coreLog) << "Negative cache hit for backend" << backend->backendId();
        return false;
    case CacheHitType::Miss:
        qCDebug(coreLog) << "Cache miss for backend" << backend->backendId();
        break;
    }

    if (!backend->needsLocationQuery(request.stop(), AbstractBackend::StopoverQuery)) {
        return backend->queryStopover(request, reply, nam());
    }

    qCDebug(coreLog) << "Backend needs location query first:" << backend->backendId();
    LocationRequest locReq(request.stop());
    // Replaces the default types, which include rental stations, so that the single result of the
    // lookup is a stop.
    locReq.setTypes(Location::Stop);
    preQueryLocation(locReq, backend, reply, [this, backend, reply, request](const Location &loc) {
        auto completed = request;
        if (!loc.isEmpty()) {
            completed.setStop(Location::merge(request.stop(), loc));
        }
        // The method has already returned true for this backend, so a refusal at this point has to
        // be reported as an error, or the reply would wait for an operation that does not exist.
        if (!backend->queryStopover(completed, reply, nam())) {
            reply->addError(Reply::NotFoundError, QString());
        }
    });
    return true;
}

// Needs no lookup beforehand, as finding the location is the question itself. The backend's own
// attribution is added on a cache miss; on a positive hit the stored attributions are used
// instead.
bool ManagerPrivate::queryLocation(const LocationRequest &request, LocationReply *reply, const Backend &backend)
{
    const auto impl = BackendPrivate::impl(backend);
    auto cache = Cache::lookupLocation(impl->backendId(), request.cacheKey());
    switch (cache.type) {
    case CacheHitType::PositiveHit:
        qCDebug(coreLog) << "Positive cache hit for backend" << impl->backendId();
        reply->addAttributions(std::move(cache.attributions));
        reply->addResult(std::move(cache.data));
        return false;
    case CacheHitType::NegativeHit:
        qCDebug(coreLog) << "Negative cache hit for backend" << impl->backendId();
        return false;
    case CacheHitType::Miss:
        qCDebug(coreLog) << "Cache miss for backend" << impl->backendId();
        break;
    }
    reply->addAttribution(impl->attribution());
    return impl->queryLocation(request, reply, nam());
}

// Looks up one place with one backend and hands the match to the callback, or an empty Location if
// there is none. The work is bound to the owner reply, and the callback is wrapped so that it does
// nothing once the Manager is gone.
void ManagerPrivate::preQueryLocation(LocationRequest request,
                                      const AbstractBackend *backend,
                                      Reply *owner,
                                      std::function<void(const Location &)> callback)
{
    // Has to happen before the cache lookup, because the limit is part of cacheKey(): a search for
    // 10 results and this one for 1 have different keys.
    request.setMaximumResults(1);
    // a reply the application moved away from us must not run into a Manager that is gone
    callback = [guard = QPointer<Manager>(q), callback = std::move(callback)](const Location &loc) {
        if (guard) {
            callback(loc);
        }
    };

    // Everything below has the outer reply as context (or parent): a reply deleted meanwhile
    // drops the continuation, and with it the pre-query's own work.
    auto cache = Cache::lookupLocation(backend->backendId(), request.cacheKey());
    // A positive entry without data matches neither this condition nor the next, and goes on to
    // the network query, as there is no first element to take.
    if (cache.type == CacheHitType::PositiveHit && !cache.data.empty()) {
        // The zero timer defers the callback to the event loop. By then the query operation has
        // counted its backends and called setPendingOps(), so no result or error arrives ahead of
        // the count.
        QTimer::singleShot(0, owner, [callback = std::move(callback), loc = cache.data.front()]() {
            callback(loc);
        });
        return;
    }
    if (cache.type == CacheHitType::NegativeHit) {
        QTimer::singleShot(0, owner, [callback = std::move(callback)]() {
            callback(Location());
        });
        return;
    }

    // not created through the query operations: its attributions stay out of the Manager's list
    auto locReply = new LocationReply(request, owner);
    QObject::connect(locReply, &Reply::finished, owner, [locReply, callback = std::move(callback)]() {
        // The reply is the sender of the signal being handled and must not be deleted on the spot.
        // Deferring this also keeps its result readable for the lines below.
        locReply->deleteLater();
        const auto &result = locReply->result();
        // The error state is not looked at: a failed lookup without results continues like one
        // that found nothing.
        callback(result.empty() ? Location() : result.front());
    });
    // Set after the connection is made, so that a reply with nothing pending cannot finish
    // unnoticed.
    locReply->setPendingOps(backend->queryLocation(request, locReply, nam()) ? 1 : 0);
}

// Continues an earlier answer by asking the backends named in the request's contexts. A backend
// that can page in the wanted direction gets the request as it stands. If it cannot, or if that
// leaves nothing pending, a copy of the request is moved to the time stored in the context.
// Returns the number of operations under way.
int ManagerPrivate::pageJourneys(const JourneyRequest &request, JourneyReply *reply)
{
    int pending = 0;
    for (const auto &context : request.contexts()) {
        const auto backend = findBackend(context.backend);
        if (!backend) {
            qCDebug(coreLog) << "Dropping paging context of an unknown backend";
            continue;
        }
        // the settings may have changed since the first page
        if (shouldSkipBackend(*backend, request.backendIds())) {
            continue;
        }
        const auto impl = BackendPrivate::impl(*backend);
        const auto caps = impl->capabilities();
        if ((context.type == RequestContext::Next && (caps & AbstractBackend::NextJourneys))
            || (context.type == RequestContext::Previous && (caps & AbstractBackend::PreviousJourneys))) {
            if (queryJourney(impl, request, reply)) {
                ++pending;
                continue;
            }
        }

        // a page relative to no time at all would be the first page again
        if (request.dateTimeMode() != JourneyRequest::Departure || !context.dateTime.isValid()) {
            continue;
        }
        // A context time of 10:40 becomes the departure time for Next and the arrival time for
        // Previous. The change is made to a copy, as the next context starts from the original
        // request again.
        auto shifted = request;
        if (context.type == RequestContext::Next) {
            shifted.setDepartureTime(context.dateTime);
        } else if (context.type == RequestContext::Previous) {
            shifted.setArrivalTime(context.dateTime);
        } else {
            continue;
        }
        if (queryJourney(impl, shifted, reply)) {
            ++pending;
        }
    }
    return pending;
}

// Works like pageJourneys(), except that the fallback by time exists for Next alone. A Previous
// context for a backend without PreviousStopovers is passed over and adds nothing to the count.
int ManagerPrivate::pageStopovers(const StopoverRequest &request, StopoverReply *reply)
{
    int pending = 0;
    for (const auto &context : request.contexts()) {
        const auto backend = findBackend(context.backend);
        if (!backend) {
            qCDebug(coreLog) << "Dropping paging context of an unknown backend";
            continue;
        }
        if (shouldSkipBackend(*backend, request.backendIds())) {
            continue;
        }
        const auto impl = BackendPrivate::impl(*backend);
        const auto caps = impl->capabilities();
        if ((context.type == RequestContext::Next && (caps & AbstractBackend::NextStopovers))
            || (context.type == RequestContext::Previous && (caps & AbstractBackend::PreviousStopovers))) {
            if (queryStopover(impl, request, reply)) {
                ++pending;
                continue;
            }
        }

        if (context.type != RequestContext::Next || !context.dateTime.isValid()) {
            continue;
        }
        auto shifted = request;
        shifted.setDateTime(context.dateTime);
        if (queryStopover(impl, shifted, reply)) {
            ++pending;
        }
    }
    return pending;
}

// Called right after a reply is created, so the connection exists before the reply can finish.
// When it does, its attributions are merged into the Manager's list. The signal goes out whenever
// the reply brought any, even if all of them were known already.
void ManagerPrivate::watchReply(Reply *reply)
{
    QObject::connect(reply, &Reply::finished, q, [this, reply]() {
        if (reply->attributions().empty()) {
            return;
        }
        Attribution::mergeLists(attributions, reply->attributions());
        Q_EMIT q->attributionsChanged();
    });
}

void ManagerPrivate::addAssetAttributions(Reply *reply) const
{
    // Without a repository the reply simply gets no asset attributions.
    if (const auto repo = AssetRepository::instance()) {
        reply->addAttributions(repo->attributions());
    }
}

// Queued because the callers are getters: a receiver that reads the attributions directly in its
// slot would otherwise re-enter the getter while it is still running.
void ManagerPrivate::notifyAttributionsChangedLater()
{
    QMetaObject::invokeMethod(q, &Manager::attributionsChanged, Qt::QueuedConnection);
}

Manager::Manager(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<ManagerPrivate>(this))
{
    initMovariResources();
    qRegisterMetaType<Disruption::Effect>();

    // The repository is shared through instance(), so a further Manager finds the existing one and
    // does not create its own.
    if (!AssetRepository::instance()) {
        auto repo = new AssetRepository(this);
        // Given as a function and not as a pointer: nothing is created here, and each call returns
        // the network access manager in use at that time.
        repo->setNetworkAccessManagerProvider([this]() {
            return d->nam();
        });
    }

    Cache::expire();
}

Manager::~Manager()
{
    // Replies and the continuations they carry refer to backends and to the network access
    // manager: let them go while both are still there.
    const auto replies = findChildren<Reply *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(replies);
    if (d->m_nam) {
        // Gives back the hold on whichever manager is current. One created by nam() is a child of
        // this object and is deleted with it afterwards.
        RequestWatch::release(d->m_nam);
    }
}

void Manager::setNetworkAccessManager(QNetworkAccessManager *nam)
{
    if (d->m_nam == nam) {
        return;
    }
    // A guarded pointer, because release() ends replies, and a handler running on that may delete
    // the old manager. The cast at the end then yields null and nothing is retired.
    const QPointer<QNetworkAccessManager> previous = d->m_nam;
    // The new manager is in place before the old one is released, so that a query started from a
    // handler of an ending reply already uses the new one.
    d->m_nam = nam;
    if (nam) {
        RequestWatch::retain(nam);
    }
    if (!previous) {
        return;
    }
    // the library replies waiting on the previous one get a network error now, rather than an
    // answer from a manager the application may delete next (or never any answer)
    RequestWatch::release(previous);
    // only the one it created itself goes; one handed in stays the application's, whatever its parent
    if (const auto own = dynamic_cast<OwnNetworkAccessManager *>(previous.data())) {
        ManagerPrivate::retireNetworkAccessManager(own);
    }
}

// Loads the configurations on first use, and tries again on later calls as long as the list is
// empty. The change signal is scheduled if loading has added attributions.
const std::vector<Backend> &Manager::backends() const
{
    if (d->backends.empty()) {
        const auto count = d->attributions.size();
        d->loadNetworks();
        if (d->attributions.size() != count) {
            d->notifyAttributionsChangedLater();
        }
    }
    return d->backends;
}

// Combines the attributions of the loaded backends with those stored alongside cached results. The
// reference is to the live list, which watchReply() extends whenever a reply finishes, so take a
// copy before returning to the event loop.
const std::vector<Attribution> &Manager::attributions() const
{
    // Called for its side effect of loading the backends; the query operations do the same before
    // they touch the list.
    Q_UNUSED(backends());
    if (!d->hasCachedAttributions) {
        // Set before the cache is read and whatever is found there, so the cache is searched once
        // per Manager.
        d->hasCachedAttributions = true;
        const auto count = d->attributions.size();
        Cache::allCachedAttributions(d->attributions);
        if (d->attributions.size() != count) {
            d->notifyAttributionsChangedLater();
        }
    }
    return d->attributions;
}

// A snapshot, wrapped entry by entry for callers that work with QVariant, such as QML. Unlike
// attributions() it does not follow later changes.
QVariantList Manager::attributionsVariant() const
{
    const auto &attrs = attributions();
    QVariantList l;
    l.reserve(qsizetype(attrs.size()));
    for (const auto &attr : attrs) {
        l.push_back(QVariant::fromValue(attr));
    }
    return l;
}

QVariantList Manager::backendsVariant() const
{
    const auto &list = backends();
    QVariantList l;
    l.reserve(qsizetype(list.size()));
    for (const auto &backend : list) {
        l.push_back(QVariant::fromValue(backend));
    }
    return l;
}

// An explicit setting beats the default. With the default off and a in the enabled list, a is
// enabled, while an identifier in neither list is not.
bool Manager::isBackendEnabled(const QString &backendId) const
{
    if (containsSorted(d->disabledBackends, backendId)) {
        return false;
    }
    if (containsSorted(d->enabledBackends, backendId)) {
        return true;
    }
    return d->backendsEnabledByDefault;
}

// Puts the identifier into one list and takes it out of the other, so that it is never in both. It
// is not compared with the loaded backends, so settings can be applied before these are loaded.
// The signal is emitted even if nothing has changed.
void Manager::setBackendEnabled(const QString &backendId, bool enabled)
{
    if (enabled) {
        insertSorted(d->enabledBackends, backendId);
        removeSorted(d->disabledBackends, backendId);
    } else {
        removeSorted(d->enabledBackends, backendId);
        insertSorted(d->disabledBackends, backendId);
    }
    Q_EMIT configurationChanged();
}

QStringList Manager::enabledBackends() const
{
    return d->enabledBackends;
}

// Adds to the enabled list and does not replace it: with a enabled before, passing b leaves both
// enabled. Identifiers that were disabled move over.
void Manager::setEnabledBackends(const QStringList &backendIds)
{
    // Keeps setBackendEnabled() from emitting once per identifier; no configurationChanged()
    // follows at the end either. The earlier state is restored afterwards, so blocking set up by
    // the caller stays in force.
    const auto wasBlocked = blockSignals(true);
    for (const auto &id : backendIds) {
        setBackendEnabled(id, true);
    }
    blockSignals(wasBlocked);
}

QStringList Manager::disabledBackends() const
{
    return d->disabledBackends;
}

// Mirrors setEnabledBackends(). For an identifier passed to both setters, the later call decides.
void Manager::setDisabledBackends(const QStringList &backendIds)
{
    const auto wasBlocked = blockSignals(true);
    for (const auto &id : backendIds) {
        setBackendEnabled(id, false);
    }
    blockSignals(wasBlocked);
}

bool Manager::backendsEnabledByDefault() const
{
    return d->backendsEnabledByDefault;
}

void Manager::setBackendsEnabledByDefault(bool byDefault)
{
    d->backendsEnabledByDefault = byDefault;
    Q_EMIT configurationChanged();
}

bool Manager::allowInsecureBackends() const
{
    return d->allowInsecureBackends;
}

// Emits on an actual change alone, unlike setBackendsEnabledByDefault(). The flag is read each
// time a backend is considered, so it applies from the next query on and does not stop operations
// under way.
void Manager::setAllowInsecureBackends(bool insecure)
{
    if (d->allowInsecureBackends == insecure) {
        return;
    }
    d->allowInsecureBackends = insecure;
    Q_EMIT configurationChanged();
}

// Makes up to six passes over the backends: for each coverage type, first those covering both ends
// of the journey, then those covering at least one. A regional backend that covers both ends with
// realtime data and has an operation pending ends the search after the first pass.
JourneyReply *Manager::queryJourney(const JourneyRequest &request) const
{
    request.validate();
    // This method is const, so the parent is taken from the private object, which holds a
    // non-const pointer. As children of the Manager, replies left over are found by its
    // destructor.
    auto reply = new JourneyReply(request, d->q);
    d->watchReply(reply);
    if (!request.isValid()) {
        reply->addError(Reply::InvalidRequestError, QString());
        // An invalid request still yields a reply, with the error in it. Announcing zero
        // operations lets it finish like any other.
        reply->setPendingOps(0);
        return reply;
    }
    Q_UNUSED(backends());

    int pending = 0;
    if (!request.contexts().empty()) {
        pending = d->pageJourneys(request, reply);
    } else {
        const auto requestBackends = request.backendIds();
        const auto from = request.from();
        const auto to = request.to();
        // Created after the backends are loaded, because the size of its table is fixed here.
        Walk walk(d->backends.size());
        for (const auto type : coverageTypes) {
            for (const bool both : {true, false}) {
                const auto covers = [&](const Backend &, const CoverageArea &area) {
                    const auto coversFrom = area.coversLocation(from);
                    const auto coversTo = area.coversLocation(to);
                    // Backends asked in the stricter pass are marked as tried, so the looser test
                    // brings in those covering just one end.
                    return both ? (coversFrom && coversTo) : (coversFrom || coversTo);
                };
                const auto query = [&](const Backend &backend) {
                    return d->queryJourney(BackendPrivate::impl(backend), request, reply);
                };
                if (walk.pass(d.get(), requestBackends, type, covers, query)) {
                    break;
                }
            }
            // The break above leaves the inner loop alone; this one ends the search over the
            // coverage types.
            if (walk.done()) {
                break;
            }
        }
        pending = walk.pending;
    }

    if (request.downloadAssets()) {
        d->addAssetAttributions(reply);
    }
    // Comes last, when cached results and attributions are in the reply and the number of
    // operations is known.
    reply->setPendingOps(pending);
    return reply;
}

// Makes one pass per coverage type, so three at most, unless the request has contexts and is paged
// instead.
StopoverReply *Manager::queryStopover(const StopoverRequest &request) const
{
    auto reply = new StopoverReply(request, d->q);
    d->watchReply(reply);
    if (!request.isValid()) {
        reply->addError(Reply::InvalidRequestError, QString());
        reply->setPendingOps(0);
        return reply;
    }
    Q_UNUSED(backends());

    int pending = 0;
    if (!request.contexts().empty()) {
        pending = d->pageStopovers(request, reply);
    } else {
        const auto requestBackends = request.backendIds();
        const auto stop = request.stop();
        const auto arrivals = request.mode() == StopoverRequest::QueryArrival;
        Walk walk(d->backends.size());
        const auto covers = [&](const Backend &backend, const CoverageArea &area) {
            // Checked as part of the coverage test and not in the query, so that a backend without
            // arrival support is neither marked as tried nor able to end the walk early.
            if (arrivals && !(BackendPrivate::impl(backend)->capabilities() & AbstractBackend::ArrivalQueries)) {
                qCDebug(coreLog) << "Skipping backend due to not supporting arrival queries:" << backend.identifier();
                return false;
            }
            return area.coversLocation(stop);
        };
        const auto query = [&](const Backend &backend) {
            return d->queryStopover(BackendPrivate::impl(backend), request, reply);
        };
        for (const auto type : coverageTypes) {
            if (walk.pass(d.get(), requestBackends, type, covers, query)) {
                break;
            }
        }
        pending = walk.pending;
    }

    if (request.downloadAssets()) {
        d->addAssetAttributions(reply);
    }
    reply->setPendingOps(pending);
    return reply;
}

LocationReply *Manager::queryLocation(const LocationRequest &request) const
{
    auto reply = new LocationReply(request, d->q);
    d->watchReply(reply);
    if (!request.isValid()) {
        reply->addError(Reply::InvalidRequestError, QString());
        reply->setPendingOps(0);
        return reply;
    }
    Q_UNUSED(backends());

    const auto requestBackends = request.backendIds();
    const auto place = request.location();
    // True when a country is the finest the address fields checked here get, as for a name with a
    // country but no region and no coordinate.
    const auto countryOnly = !place.hasCoordinate() && !place.country().isEmpty() && place.region().isEmpty();
    Walk walk(d->backends.size());
    const auto query = [&](const Backend &backend) {
        return d->queryLocation(request, reply, backend);
    };
    for (const auto type : coverageTypes) {
        for (const bool nationWide : {true, false}) {
            const auto covers = [&](const Backend &, const CoverageArea &area) {
                // For such a place the first pass of a type demands an area covering the whole
                // country, and the second drops that demand. For other places both passes apply
                // the same test, so the second finds nothing that has not been tried.
                return area.coversLocation(place) && !(nationWide && countryOnly && !area.hasNationWideCoverage(place.country()));
            };
            if (walk.pass(d.get(), requestBackends, type, covers, query)) {
                break;
            }
        }
        if (walk.done()) {
            break;
        }
    }

    reply->setPendingOps(walk.pending);
    return reply;
}

// Uses a simpler search than the other queries: realtime areas, then regular ones, ending with the
// first type that leaves an operation pending. Areas of type Any are not considered, and
// world-wide areas count like regional ones.
VehicleLayoutReply *Manager::queryVehicleLayout(const VehicleLayoutRequest &request) const
{
    auto reply = new VehicleLayoutReply(request, d->q);
    d->watchReply(reply);
    if (!request.isValid()) {
        reply->addError(Reply::InvalidRequestError, QString());
        reply->setPendingOps(0);
        return reply;
    }
    Q_UNUSED(backends());

    const auto &list = d->backends;
    const auto requestBackends = request.backendIds();
    const auto stop = request.stopover().stopPoint();
    const auto cacheKey = request.cacheKey();
    for (const auto type : {CoverageArea::Realtime, CoverageArea::Regular}) {
        int pending = 0;
        for (const auto &backend : list) {
            if (d->shouldSkipBackend(backend, requestBackends)) {
                continue;
            }
            const auto area = backend.coverageArea(type);
            if (area.isEmpty() || !area.coversLocation(stop)) {
                continue;
            }
            const auto impl = BackendPrivate::impl(backend);
            // Added ahead of the cache lookup, so the backend is credited on a negative hit as
            // well.
            reply->addAttribution(impl->attribution());
            auto cache = Cache::lookupVehicleLayout(impl->backendId(), cacheKey);
            if (cache.type == CacheHitType::NegativeHit) {
                qCDebug(coreLog) << "Negative cache hit for backend" << impl->backendId();
                continue;
            }
            if (cache.type == CacheHitType::PositiveHit) {
                qCDebug(coreLog) << "Positive cache hit for backend" << impl->backendId();
                // A usable entry holds exactly one layout. With any other number the entry is
                // passed over and the backend is asked as after a miss.
                if (cache.data.size() == 1) {
                    reply->addAttributions(std::move(cache.attributions));
                    reply->addResult(cache.data.front());
                    continue;
                }
            } else {
                qCDebug(coreLog) << "Cache miss for backend" << impl->backendId();
            }
            if (impl->queryVehicleLayout(request, reply, d->nam())) {
                ++pending;
            }
        }
        if (pending != 0) {
            reply->setPendingOps(pending);
            return reply;
        }
    }

    // Reached when neither type left anything pending; the reply may still hold results from the
    // cache.
    reply->setPendingOps(0);
    return reply;
}
