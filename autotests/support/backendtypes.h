#ifndef MOVARI_BACKENDTYPES_H
#define MOVARI_BACKENDTYPES_H

#include "journeyrequest.h"
#include "locationrequest.h"
#include "stopoverrequest.h"
#include "vehiclelayoutrequest.h"

#include <QByteArray>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace Movari {
class AbstractBackend;
}

namespace Movari::Test {

/** One backend class of the factory, configured as a configuration file would, with its
 *  services on 127.0.0.1 (requests only ever reach a fake or a local server). */
struct BackendType {
    /** Row name: the configuration type, and the answer form where a type has two. */
    QByteArray name;
    QJsonObject configuration;
};

/** Every backend type the factory knows, EFA in both answer forms. The sharing type asks a
 *  system at 127.0.0.1 that setUpSharingSystem() adds. */
std::vector<BackendType> allBackendTypes();

/** The type of allBackendTypes() with the row name @p name; empty when there is none. */
BackendType backendType(const QByteArray &name);

/** Created by the factory with the backend identifier @p backendId and initialised. */
std::unique_ptr<AbstractBackend> createBackend(const BackendType &type, const QString &backendId);

/** Makes the sharing backend's only known system one at 127.0.0.1 around queryPoint(). */
void setUpSharingSystem();
/** The identifier of that system, whose feeds the sharing backend caches under it. */
QString sharingSystemId();
/** Restores the built-in sharing systems. */
void tearDownSharingSystem();

/** Requests every backend type can serve one way or another, for a stop every one of them
 *  can read (coordinate, identifiers of the usual types, a train for the coach layouts). */
LocationRequest locationByName();
LocationRequest locationByCoordinate();
StopoverRequest departures(const QString &backendId);
JourneyRequest journey(const QString &backendId);
VehicleLayoutRequest coachLayout();

}

#endif
