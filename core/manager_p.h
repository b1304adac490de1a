#ifndef MOVARI_MANAGER_P_H
#define MOVARI_MANAGER_P_H

#include "abstractbackend.h"
#include "attribution.h"
#include "backend.h"
#include "locationrequest.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QNetworkAccessManager;

namespace Movari {

class JourneyReply;
class JourneyRequest;
class Location;
class LocationReply;
class Manager;
class OwnNetworkAccessManager;
class Reply;
class StopoverReply;
class StopoverRequest;

class ManagerPrivate
{
public:
    explicit ManagerPrivate(Manager *q);

    /** The network access manager in use, the Manager's own one created on first use. */
    [[nodiscard]] QNetworkAccessManager *nam();
    /** Hands the Manager's own network access manager over to deletion, ending what runs on it. */
    static void retireNetworkAccessManager(OwnNetworkAccessManager *nam);

    /** Loads every configuration once; nothing while backends are loaded. */
    void loadNetworks();
    /** The loaded backend whose implementation is @p backend; null for one this Manager does not have. */
    [[nodiscard]] const Backend *findBackend(const AbstractBackend *backend) const;

    /** The request's backend list, insecure backends and disabled backends. */
    [[nodiscard]] bool shouldSkipBackend(const Backend &backend, const QStringList &requestBackendIds) const;

    /** Asks one backend; true when it started an operation that reports to @p reply later. */
    bool queryJourney(const AbstractBackend *backend, const JourneyRequest &request, JourneyReply *reply);
    bool queryStopover(const AbstractBackend *backend, const StopoverRequest &request, StopoverReply *reply);
    bool queryLocation(const LocationRequest &request, LocationReply *reply, const Backend &backend);

    /** Resolves one place on @p backend and hands the first result (or an empty place) to @p callback,
     *  always later through the event loop. The work belongs to @p owner: once it is destroyed,
     *  nothing more happens. */
    void preQueryLocation(LocationRequest request, const AbstractBackend *backend, Reply *owner, std::function<void(const Location &)> callback);

    /** The backends named by the paging contexts of @p request; returns the pending count. */
    int pageJourneys(const JourneyRequest &request, JourneyReply *reply);
    int pageStopovers(const StopoverRequest &request, StopoverReply *reply);

    /** Merges @p reply's attributions into the list when it finishes. */
    void watchReply(Reply *reply);
    void addAssetAttributions(Reply *reply) const;

    /** Emits attributionsChanged() through the event loop, for changes made inside getters. */
    void notifyAttributionsChangedLater();

    Manager *q = nullptr;
    // guarded: an application's network access manager may be deleted before us
    QPointer<QNetworkAccessManager> m_nam;
    std::vector<Backend> backends;
    std::vector<Attribution> attributions;
    QStringList enabledBackends;
    QStringList disabledBackends;
    bool allowInsecureBackends = false;
    bool hasCachedAttributions = false;
    bool backendsEnabledByDefault = true;
};

}

#endif
