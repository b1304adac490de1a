// Feeds of sharing systems (GBFS) as the feed readers take them: vehicle types, the feeds the
// service area is measured from (stations, free vehicles, geofencing zones) and the feed names
// of a discovery document.
#include "fuzzsupport.h"

#include "gbfs_p.h"
#include "gbfsjob_p.h"
#include "gbfsvehicletypeinfo_p.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto doc = QJsonDocument::fromJson(Fuzz::input(data, size));

    const auto types = GBFS::dataValue(doc, QLatin1String("vehicle_types")).toArray();
    for (const auto &type : types) {
        (void)GBFSVehicleTypeInfo::fromJson(type.toObject()).rentalVehicleType();
    }

    const auto languages = GBFS::dataObject(doc);
    for (const auto &language : languages) {
        const auto feeds = language.toObject().value(QLatin1String("feeds")).toArray();
        for (const auto &feed : feeds) {
            (void)GBFS::fileTypeForName(feed.toObject().value(QLatin1String("name")).toString());
        }
    }

    // a job without a system id measures the area but stores nothing
    GBFSJob job(nullptr);
    job.parseStationInformation(doc);
    job.parseFreeBikeStatus(doc);
    job.parseGeofencingZones(doc);
    job.finalize();
    (void)job.service();
    return 0;
}
