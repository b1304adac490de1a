#ifndef MOVARI_BACKENDQUERYOUTCOME_H
#define MOVARI_BACKENDQUERYOUTCOME_H

#include "cache.h"
#include "reply.h"

#include <QString>

class QNetworkAccessManager;

namespace Movari {
class AbstractBackend;
class JourneyRequest;
class LocationRequest;
class StopoverRequest;
class VehicleLayoutRequest;
}

namespace Movari::Test {

/** What one query of one backend ended in. */
struct BackendQueryOutcome {
    /** The backend took the query and its reply finished exactly once. */
    bool finishedOnce = false;
    Reply::Error error = Reply::NoError;
    QString errorString;
    /** Results; for a vehicle layout the coaches of the layout. */
    int results = 0;
    /** The cache entry the query left for its request. */
    CacheHitType cached = CacheHitType::Miss;
};

/** Runs @p request on @p backend alone through @p nam (e.g. a fake answering it) to the end. */
BackendQueryOutcome runBackendQuery(const AbstractBackend &backend, QNetworkAccessManager &nam, const LocationRequest &request);
BackendQueryOutcome runBackendQuery(const AbstractBackend &backend, QNetworkAccessManager &nam, const StopoverRequest &request);
BackendQueryOutcome runBackendQuery(const AbstractBackend &backend, QNetworkAccessManager &nam, const JourneyRequest &request);
BackendQueryOutcome runBackendQuery(const AbstractBackend &backend, QNetworkAccessManager &nam, const VehicleLayoutRequest &request);

}

#endif
