/*
 * Sends one request to a single backend and condenses what came back into a BackendQueryOutcome.
 * The four runBackendQuery() overloads differ only in the reply type, backend method and cache
 * lookup they hand to run(), which waits for the reply before reading it. The cache is read last,
 * so it shows what the query left there.
 */
#include "backendqueryoutcome.h"

#include "abstractbackend.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "scriptedbackend.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "vehiclelayoutreply.h"
#include "vehiclelayoutrequest.h"

#include <QSignalSpy>
#include <QTest>

using namespace Movari;
using namespace Movari::Test;

namespace {
template <typename ReplyT>
int resultCount(const ReplyT &reply)
{
    return int(reply.result().size());
}

// Overload resolution prefers this plain function to the template, so a vehicle layout reply is
// counted by the sections of its one layout.
int resultCount(const VehicleLayoutReply &reply)
{
    return int(reply.stopover().vehicleLayout().sections().size());
}

template <typename ReplyT, typename Request, typename Query, typename Lookup>
BackendQueryOutcome run(const AbstractBackend &backend, QNetworkAccessManager &nam, const Request &request, Query query, Lookup lookup)
{
    BackendQueryOutcome outcome;
    ReplyT reply(request);
    QSignalSpy finished(&reply, &Reply::finished);
    // The member pointer still dispatches virtually, so the override of the concrete backend runs.
    // A refused query returns the defaults, as a timeout does: finishedOnce is false and error
    // stays NoError.
    if (!(backend.*query)(reply.request(), &reply, &nam)) {
        return outcome;
    }
    setPendingOps(&reply, 1);
    // beyond the longest request deadline a test sets
    if (finished.isEmpty() && !finished.wait(5000)) {
        return outcome;
    }
    // Lets a second finished signal arrive: two signals make finishedOnce false, while the other
    // fields are still filled.
    QTest::qWait(10);
    outcome.finishedOnce = finished.size() == 1;
    outcome.error = reply.error();
    outcome.errorString = reply.errorString();
    outcome.results = resultCount(reply);
    outcome.cached = lookup(backend.backendId(), reply.request().cacheKey()).type;
    return outcome;
}
}

BackendQueryOutcome Movari::Test::runBackendQuery(const AbstractBackend &backend, QNetworkAccessManager &nam, const LocationRequest &request)
{
    return run<LocationReply>(backend, nam, request, &AbstractBackend::queryLocation, &Cache::lookupLocation);
}

BackendQueryOutcome Movari::Test::runBackendQuery(const AbstractBackend &backend, QNetworkAccessManager &nam, const StopoverRequest &request)
{
    return run<StopoverReply>(backend, nam, request, &AbstractBackend::queryStopover, &Cache::lookupDeparture);
}

BackendQueryOutcome Movari::Test::runBackendQuery(const AbstractBackend &backend, QNetworkAccessManager &nam, const JourneyRequest &request)
{
    return run<JourneyReply>(backend, nam, request, &AbstractBackend::queryJourney, &Cache::lookupJourney);
}

BackendQueryOutcome Movari::Test::runBackendQuery(const AbstractBackend &backend, QNetworkAccessManager &nam, const VehicleLayoutRequest &request)
{
    return run<VehicleLayoutReply>(backend, nam, request, &AbstractBackend::queryVehicleLayout, &Cache::lookupVehicleLayout);
}
