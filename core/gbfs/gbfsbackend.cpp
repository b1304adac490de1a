/*
 * Answers location queries for rental stations and vehicles by starting one GBFSJob for each known
 * system whose area contains the requested point. The jobs of a query share one context, which
 * counts those still pending and gathers results, attributions and the latest error. readSystem
 * turns the feeds of each successful job into locations, and the job that brings the count to zero
 * reports to the reply. A job can fail while others are still being started, so reports are held
 * back until the setup phase is over.
 */
#include "gbfsbackend_p.h"
#include "gbfs_p.h"
#include "gbfsfeedcache_p.h"
#include "gbfsjob_p.h"
#include "gbfsquerycontext_p.h"
#include "gbfsservicerepository_p.h"
#include "gbfsvehicletypetable_p.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "logging_p.h"
#include "rentalvehicle.h"
#include "rentalvehiclestation.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QTimer>

#include <memory>

using namespace Movari;

namespace {

constexpr int expiryDelay = 10000; // ms

// Tells a written address from bare digits or punctuation: "12" has no letter and is dropped by
// readSystem, "Ring 12" is kept. Characters beyond ASCII, such as "Ö", are judged by their Unicode
// class.
bool containsLetter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c.unicode() > 127 && c.isLetter());
    });
}

// booleans also come as 0 and 1
bool readFlag(const QJsonValue &value)
{
    // toBool() gives false for any number, so a 1 has to be tested as a number. A missing flag
    // also ends as false.
    if (value.isDouble()) {
        return value.toDouble() != 0.0;
    }
    return value.toBool();
}

QString text(const QJsonObject &obj, QLatin1StringView key)
{
    return obj.value(key).toString();
}

/** Stations and vehicles of one system near the request's point, from the feeds the job read
 *  (which the feed cache holds as well). */
void readSystem(const GBFSJob &job, const LocationRequest &request, GBFSQueryContext &context)
{
    const auto service = job.service();
    const GBFSVehicleTypeTable vehicleTypes(job.feed(GBFS::VehicleTypesFeed));
    const auto systemInformation = GBFS::dataObject(job.feed(GBFS::SystemInformationFeed));

    RentalVehicleNetwork network;
    network.setName(text(systemInformation, QLatin1String("name")));

    // Missing or unreadable coordinates arrive as NaN and are never near, which lets the vehicle
    // loop fall back to the station's position.
    const auto isNear = [&request](double lat, double lon) {
        return !std::isnan(lat) && !std::isnan(lon)
            && Location::distance(float(lat), float(lon), request.latitude(), request.longitude()) <= float(request.maximumDistance());
    };
    const auto vehicleType = [&vehicleTypes](const QString &typeId) {
        return vehicleTypes.lookup(typeId).rentalVehicleType();
    };

    // kept stations by id, the first of an id counting
    QHash<QString, std::size_t> stationIndex;
    const auto stations = GBFS::dataValue(job.feed(GBFS::StationInformationFeed), QLatin1String("stations")).toArray();
    for (const auto &value : stations) {
        const auto obj = value.toObject();
        const auto lat = GBFS::latitude(obj);
        const auto lon = GBFS::longitude(obj);
        if (!isNear(lat, lon)) {
            continue;
        }
        Location loc;
        loc.setType(Location::RentedVehicleStation);
        loc.setCoordinate(float(lat), float(lon));
        loc.setName(text(obj, QLatin1String("name")));
        const auto stationId = GBFS::readIdentifier(obj.value(QLatin1String("station_id")));
        loc.setIdentifier(service.systemId, stationId);
        const auto address = text(obj, QLatin1String("address"));
        if (containsLetter(address)) {
            loc.setStreetAddress(address);
        }
        loc.setPostalCode(text(obj, QLatin1String("post_code")));
        loc.setLocality(text(obj, QLatin1String("city")));

        RentalVehicleStation station;
        station.setNetwork(network);
        // A missing capacity becomes -1, which keeps it apart from a real 0; the counts further
        // down follow the same rule.
        station.setCapacity(obj.value(QLatin1String("capacity")).toInt(-1));
        const auto capacities = obj.value(QLatin1String("vehicle_capacity")).toObject();
        for (auto it = capacities.begin(); it != capacities.end(); ++it) {
            station.setCapacity(vehicleType(it.key()), it.value().toInt(-1));
        }
        loc.setData(QVariant::fromValue(station));

        // a station without an id can't be named by status entries or vehicles
        if (!stationId.isEmpty() && !stationIndex.contains(stationId)) {
            // The position counts from the start of the shared results, which may already hold
            // other systems' locations. An index is stored rather than a pointer, because
            // push_back may move the elements. A second station with the same id still becomes a
            // result, but status entries and vehicles go to the first.
            stationIndex.insert(stationId, context.results.size());
        }
        context.results.push_back(std::move(loc));
    }
    // The returned pointer is good only until the next push_back into the results, so both loops
    // below finish with it before they add anything. Null means that the station is unknown or was
    // too far away.
    const auto keptStation = [&](const QJsonObject &obj) -> Location * {
        const auto it = stationIndex.constFind(GBFS::readIdentifier(obj.value(QLatin1String("station_id"))));
        return it == stationIndex.constEnd() ? nullptr : &context.results[it.value()];
    };

    const auto statuses = GBFS::dataValue(job.feed(GBFS::StationStatusFeed), QLatin1String("stations")).toArray();
    for (const auto &value : statuses) {
        const auto obj = value.toObject();
        const auto loc = keptStation(obj);
        if (!loc) {
            continue;
        }
        // This is a copy: the counts reach the result only through setData() at the end of the
        // loop body. Working on the station built earlier keeps its capacities and network.
        auto station = loc->rentalVehicleStation();
        station.setAvailableVehicles(obj.value(QLatin1String("num_bikes_available")).toInt(-1));
        const auto available = obj.value(QLatin1String("vehicle_types_available")).toArray();
        for (const auto &typeValue : available) {
            const auto typeObj = typeValue.toObject();
            station.setAvailableVehicles(vehicleType(text(typeObj, QLatin1String("vehicle_type_id"))), typeObj.value(QLatin1String("count")).toInt(-1));
        }
        loc->setData(QVariant::fromValue(station));
    }

    const auto vehicles = GBFS::dataValue(job.feed(GBFS::FreeBikeStatusFeed), QLatin1String("bikes")).toArray();
    for (const auto &value : vehicles) {
        const auto obj = value.toObject();
        if (readFlag(obj.value(QLatin1String("is_reserved"))) || readFlag(obj.value(QLatin1String("is_disabled")))) {
            continue;
        }
        const auto lat = GBFS::latitude(obj);
        const auto lon = GBFS::longitude(obj);
        const bool inRange = isNear(lat, lon);
        // A vehicle without a near position of its own still counts if it names a kept station,
        // and then takes that station's coordinates. The lookup is skipped for vehicles in range,
        // as their own position is used.
        const auto station = inRange ? nullptr : keptStation(obj);
        if (!inRange && !station) {
            continue;
        }

        Location loc;
        loc.setType(Location::RentedVehicle);
        loc.setName(network.name());
        if (inRange) {
            loc.setCoordinate(float(lat), float(lon));
        } else {
            loc.setCoordinate(station->latitude(), station->longitude());
        }
        loc.setIdentifier(service.systemId, GBFS::readIdentifier(obj.value(QLatin1String("bike_id"))));

        RentalVehicle vehicle;
        vehicle.setNetwork(network);
        auto typeId = text(obj, QLatin1String("vehicle_type_id"));
        if (typeId.isEmpty()) {
            typeId = text(obj, QLatin1String("vehicle_type"));
        }
        const auto typeInfo = vehicleTypes.lookup(typeId);
        vehicle.setType(typeInfo.rentalVehicleType());
        // The type's name is more telling than the network name set above, which stays for
        // vehicles of unknown or unnamed type.
        if (!typeInfo.name.isEmpty()) {
            loc.setName(typeInfo.name);
        }
        // Missing and zero ranges both end as 0 and leave the remaining range unset, so no vehicle
        // is reported with a range of 0.
        const auto range = obj.value(QLatin1String("current_range_meters")).toInt(0);
        if (range > 0) {
            vehicle.setRemainingRange(range);
        }
        loc.setData(QVariant::fromValue(vehicle));
        context.results.push_back(std::move(loc));
    }

    Attribution attribution;
    attribution.setLicense(text(systemInformation, QLatin1String("license_id")));
    attribution.setLicenseUrl(QUrl(text(systemInformation, QLatin1String("license_url"))));
    auto name = text(systemInformation, QLatin1String("attribution_organization_name"));
    attribution.setName(name.isEmpty() ? network.name() : name);
    QUrl url(text(systemInformation, QLatin1String("attribution_url")));
    attribution.setUrl(url.isEmpty() ? QUrl(text(systemInformation, QLatin1String("url"))) : url);
    // An attribution is passed on only with a licence or a licence address. The organization name
    // falls back to the network's name and its address to the system's own, but neither is enough
    // alone.
    if (!attribution.license().isEmpty() || !attribution.licenseUrl().isEmpty()) {
        context.attributions.push_back(std::move(attribution));
    }
}

}

GBFSBackend::GBFSBackend()
{
    // coarse: the clean-up can wait for whatever the event loop is doing
    if (const auto app = QCoreApplication::instance()) {
        QTimer::singleShot(expiryDelay, Qt::CoarseTimer, app, []() {
            GBFSFeedCache::expire();
        });
    }
}

GBFSBackend::~GBFSBackend() = default;

AbstractBackend::Capabilities GBFSBackend::capabilities() const
{
    return Secure;
}

bool GBFSBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    // False tells the caller that no answer will come through the reply, so it is returned only
    // where no job is left running.
    if (!(request.types() & (Location::RentedVehicleStation | Location::RentedVehicle)) || !request.hasCoordinate()) {
        return false;
    }
    const auto &services = GBFSServiceRepository::services();
    if (services.empty()) {
        return false;
    }
    // x is longitude and y is latitude, as in the services' boxes; top() is therefore the southern
    // edge and top() + height() the northern one.
    const QPointF point(request.longitude(), request.latitude());

    // shared by the completion handlers, whose context is the reply: destroying the reply
    // releases it together with the jobs
    std::shared_ptr<GBFSQueryContext> context;
    for (const auto &service : services) {
        const auto &box = service.boudingBox;
        // edges included; a rectangle without width or height holds nothing
        if (box.width() <= 0.0 || box.height() <= 0.0 || point.x() < box.left() || point.x() > box.left() + box.width() || point.y() < box.top()
            || point.y() > box.top() + box.height() || service.discoveryUrl.scheme() != QLatin1String("https")) {
            continue;
        }
        qCDebug(coreLog) << service.systemId << "applicable for request";
        if (!context) {
            context = std::make_shared<GBFSQueryContext>();
        }
        // Counted before the job starts, since discoverAndUpdate() can fail and emit finished
        // before it returns. For the same reason the handler is connected first.
        ++context->pending;

        auto job = new GBFSJob(nam, reply);
        job->setRequestedData({GBFS::StationInformationFeed, GBFS::StationStatusFeed, GBFS::FreeBikeStatusFeed, GBFS::VehicleTypesFeed});
        QObject::connect(job, &GBFSJob::finished, reply, [this, context, reply, job, request]() {
            --context->pending;
            job->deleteLater();
            if (job->error() != GBFSJob::NoError) {
                context->errorMessage = job->errorMessage();
                context->error = true;
            } else {
                readSystem(*job, request, *context);
            }
            // During setup a count of zero doesn't mean the end, as the loop may be about to start
            // another job. With two systems, the first failing at once would otherwise report an
            // error before the second was asked.
            if (context->pending > 0 || context->inSetup) {
                return;
            }
            // A failed system is reported only if no other one found anything; with some results
            // the error is dropped. If the other systems answered but had nothing near, the error
            // still goes out, as the empty result may be incomplete.
            if (context->error && context->results.empty()) {
                reply->addError(this, Reply::NetworkError, context->errorMessage);
            } else {
                // attributions credit results: none without them
                if (!context->results.empty()) {
                    addAttributions(reply, std::move(context->attributions));
                }
                reply->addResult(std::move(context->results));
            }
        });
        job->discoverAndUpdate(service);
    }

    if (!context) {
        return false;
    }
    if (context->pending > 0) {
        // From here on the last job to finish reports. This runs before control returns to the
        // event loop, where the remaining jobs go on.
        context->inSetup = false;
        return true;
    }
    // every job failed at once; there is no pending operation to report to
    return false;
}
