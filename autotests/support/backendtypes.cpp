/*
 * Supplies inputs for tests that run over the backend types: a table of factory configurations,
 * backends built from them, and ready-made requests. config() and mgateConfig() turn JSON snippets
 * into configurations, allBackendTypes() lists them under row names, and createBackend() passes
 * one to the factory. The departure, journey and coach layout requests start from the place that
 * stop() builds. setUpSharingSystem() changes static state of GBFSServiceRepository, so it has to
 * be paired with tearDownSharingSystem().
 */
#include "backendtypes.h"

#include "abstractbackend.h"
#include "backendfactory_p.h"
#include "gbfsservice_p.h"
#include "gbfsservicerepository_p.h"
#include "line.h"
#include "location.h"
#include "route.h"
#include "stopover.h"
#include "testdata.h"
#include "timezonetable_p.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::Literals::StringLiterals;

namespace {
// a stop in Munich: inside the German coach-layout service's area
constexpr float stopLatitude = 48.1402f;
constexpr float stopLongitude = 11.5600f;

// The options are inserted as raw JSON and have to be a complete object; text that does not parse
// gives an empty configuration. For "gbfs" and "{}" the result is
// {"type":{"gbfs":true},"options":{},"timezone":"Europe/Berlin"}.
QJsonObject config(const char *type, const char *options)
{
    const auto text = "{\"type\":{\""_ba + type + "\":true},\"options\":"_ba + options + ",\"timezone\":\"Europe/Berlin\"}"_ba;
    return QJsonDocument::fromJson(text).object();
}

// the HAFAS options every mgate-based type needs; the credentials are placeholders
constexpr const char *mgateOptions =
    "{\"endpoint\":\"https://127.0.0.1/bin/mgate.exe\",\"ver\":\"1.45\",\"auth\":{\"type\":\"AID\",\"aid\":\"test\"},"
    "\"client\":{\"type\":\"WEB\",\"id\":\"TEST\",\"name\":\"test\"},\"standardLocationIdentifierType\":\"ibnr\","
    "\"products\":[{\"bitmasks\":[1],\"mode\":\"LongDistanceTrain\",\"name\":\"ICE\"}]";

QJsonObject mgateConfig(const char *type, const char *extraOption)
{
    // mgateOptions has no closing brace, so that one more member can follow after a comma before
    // the brace is added here. A null extraOption adds only the brace.
    const auto options = QByteArray(mgateOptions) + (extraOption ? QByteArray(",") + extraOption : QByteArray()) + "}";
    return config(type, options.constData());
}

Location stop(const QString &backendId)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(u"München Hbf"_s);
    loc.setCoordinate(stopLatitude, stopLongitude);
    // Each type gets the value 8000261 except ifopt, which has its own format. The list includes
    // the caller's backendId, so a backend that looks for an identifier under its own id finds one
    // too.
    for (const auto &type : {backendId, u"ibnr"_s, u"uic"_s, u"ifopt"_s, u"db"_s, u"test"_s}) {
        loc.setIdentifier(type, type == "ifopt"_L1 ? u"de:09162:6"_s : u"8000261"_s);
    }
    return loc;
}
}

// backendType() looks rows up by name, so the names have to stay unique: efa has two rows told
// apart by their suffix, while both configure the type efa.
std::vector<BackendType> Movari::Test::allBackendTypes()
{
    return {
        {"navitia", config("navitia", "{\"endpoint\":\"127.0.0.1\",\"coverage\":\"test\"}")},
        {"otpGraphQl", config("otpGraphQl", "{\"endpoint\":\"https://127.0.0.1/otp/routers/default/\"}")},
        {"otpRest", config("otpRest", "{\"endpoint\":\"https://127.0.0.1/otp/routers/default/\"}")},
        {"deutschebahn", mgateConfig("deutschebahn", "\"coachSequenceEndpoint\":\"https://127.0.0.1/wr\"")},
        {"oebb", mgateConfig("oebb", "\"trainInfoEndpoint\":\"https://127.0.0.1/ti\"")},
        {"hafasMgate", mgateConfig("hafasMgate", nullptr)},
        {"hafasQuery", config("hafasQuery", "{\"endpoint\":\"https://127.0.0.1/bin/\"}")},
        {"efa (full)", config("efa", "{\"endpoint\":\"https://127.0.0.1/efa/\",\"xmlOutputFormat\":\"full\"}")},
        {"efa (compact)", config("efa", "{\"endpoint\":\"https://127.0.0.1/efa/\",\"xmlOutputFormat\":\"compact\"}")},
        {"ivvass", config("ivvass", "{\"endpoint\":\"https://127.0.0.1/ass/\"}")},
        {"openJourneyPlanner", config("openJourneyPlanner", "{\"endpoint\":\"https://127.0.0.1/ojp\",\"requestorRef\":\"test\"}")},
        {"motis", config("motis", "{\"endpoint\":\"https://127.0.0.1/motis/\",\"locationIdentifierType\":\"test\"}")},
        {"gbfs", config("gbfs", "{}")},
        {"a11y_cloud", config("a11y_cloud", "{\"token\":\"test\"}")},
        {"ltglink", config("ltglink", "{\"endpoint\":\"https://127.0.0.1\",\"stationListEndpoint\":\"https://127.0.0.1\"}")},
        {"zpcg", config("zpcg", "{\"endpoint\":\"https://127.0.0.1/zpcg/\"}")},
        {"srbijavoz", config("srbijavoz", "{\"endpoint\":\"https://127.0.0.1\"}")},
    };
}

BackendType Movari::Test::backendType(const QByteArray &name)
{
    const auto types = allBackendTypes();
    const auto it = std::find_if(types.begin(), types.end(), [&name](const BackendType &t) {
        return t.name == name;
    });
    // Returned by value, since the list is a local of this call.
    return it == types.end() ? BackendType{} : *it;
}

std::unique_ptr<AbstractBackend> Movari::Test::createBackend(const BackendType &type, const QString &backendId)
{
    auto backend = BackendFactory::create(type.configuration);
    if (backend) {
        // The identifier is set before init(), so that init() can already read it, as
        // ConfigurableBackend::init() does. When the factory returns null, both steps are skipped
        // and the caller gets the null.
        backend->setBackendId(backendId);
        backend->init();
    }
    return backend;
}

QString Movari::Test::sharingSystemId()
{
    return u"movari_backendtypes"_s;
}

void Movari::Test::setUpSharingSystem()
{
    // The list path is replaced before the reset and the system stored after it, so that the reset
    // happens with the test list in place and cannot drop the new system.
    GBFSServiceRepository::setBuiltinListPathForTesting(dataPath(u"gbfs/builtin-empty.json"_s));
    GBFSServiceRepository::resetForTesting();
    GBFSService service;
    service.systemId = sharingSystemId();
    service.discoveryUrl = QUrl(u"https://127.0.0.1/gbfs/gbfs.json"_s);
    // Longitude is x and latitude is y. The smaller corner comes first, which keeps width and
    // height positive: about 11.46 to 11.66 and 48.04 to 48.24, with the stop in the middle.
    service.boudingBox = QRectF(QPointF(stopLongitude - 0.1, stopLatitude - 0.1), QPointF(stopLongitude + 0.1, stopLatitude + 0.1));
    GBFSServiceRepository::store(service);
}

void Movari::Test::tearDownSharingSystem()
{
    GBFSServiceRepository::setBuiltinListPathForTesting({});
    GBFSServiceRepository::resetForTesting();
}

LocationRequest Movari::Test::locationByName()
{
    Location loc;
    loc.setName(u"München"_s);
    LocationRequest request(loc);
    request.setTypes(Location::Stop);
    return request;
}

LocationRequest Movari::Test::locationByCoordinate()
{
    Location loc;
    loc.setCoordinate(stopLatitude, stopLongitude);
    LocationRequest request(loc);
    request.setTypes(Location::Stop | Location::RentedVehicleStation | Location::RentedVehicle | Location::Equipment);
    return request;
}

StopoverRequest Movari::Test::departures(const QString &backendId)
{
    StopoverRequest request(stop(backendId));
    request.setDateTime(QDateTime::currentDateTimeUtc());
    return request;
}

JourneyRequest Movari::Test::journey(const QString &backendId)
{
    // Copying the stop keeps its identifiers, so only the name and the coordinate tell the
    // destination from the start.
    auto to = stop(backendId);
    to.setName(u"Augsburg Hbf"_s);
    to.setCoordinate(48.3655f, 10.8855f);
    JourneyRequest request(stop(backendId), to);
    request.setDateTime(QDateTime::currentDateTimeUtc());
    return request;
}

VehicleLayoutRequest Movari::Test::coachLayout()
{
    Line line;
    line.setName(u"ICE 123"_s);
    line.setModeString(u"ICE"_s);
    Route route;
    route.setName(u"ICE 123"_s);
    route.setLine(line);
    Stopover stopover;
    auto loc = stop(QString());
    stopover.setStopPoint(loc);
    stopover.setRoute(route);
    // The departure is expressed in the local time of the stop, so its calendar day is the German
    // one even when the machine runs in another time zone.
    stopover.setScheduledDepartureTime(QDateTime::currentDateTime().toTimeZone(timeZoneForId("Europe/Berlin")));
    return VehicleLayoutRequest(stopover);
}
