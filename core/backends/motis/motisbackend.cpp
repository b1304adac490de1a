/*
 * Turns location, stopover and journey requests into JSON envelopes, posts them to one endpoint
 * and feeds the parsed answers or errors to the waiting reply object. A query method builds the
 * content, envelope() and postRequest() send it, and onAnswer() later runs a fresh MotisParser on
 * the body and passes its result to that method's own delivery step. The query methods return
 * before the answer is there, so whatever delivery needs is captured by value. The configured
 * endpoint, identifier type and supported modes are only read here, so requests running side by
 * side share no changing state.
 */
#include "motisbackend.h"
#include "motisparser.h"
#include "motispathquerytask.h"

#include "cache.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "logging_p.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <chrono>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// own location results are reused for a month
constexpr std::chrono::seconds locationCacheLifetime{2592000};
// length of one search window
constexpr qint64 intervalLength = 1800;
// limit of access and egress legs, in seconds
constexpr int accessDurationLimit = 900;

// One row of the table below. Plain pairs let the relation run many to many: Funicular stands for
// classes 9 and 6, while class 6 is also reached from LocalTrain, RailShuttle and Shuttle.
struct LineModeClass {
    Line::Mode mode;
    // The number sent in "allowed_claszes". The parser's motisClaszModes reads the same numbers in
    // the other direction, by array index, so a renumbering has to touch both tables.
    int clasz;
};
// line mode to the server's service classes; a mode may have several
constexpr LineModeClass motisLineModeClasses[] = {
    {Line::Air, 0},
    {Line::Boat, 11},
    {Line::Bus, 10},
    {Line::BusRapidTransit, 10},
    {Line::Coach, 3},
    {Line::Ferry, 11},
    {Line::Funicular, 9},
    {Line::Funicular, 6},
    {Line::LocalTrain, 6},
    {Line::LocalTrain, 5},
    {Line::LongDistanceTrain, 1},
    {Line::LongDistanceTrain, 2},
    {Line::LongDistanceTrain, 4},
    {Line::Metro, 8},
    {Line::RailShuttle, 6},
    {Line::RapidTransit, 7},
    {Line::Shuttle, 6},
    {Line::Taxi, 12},
    {Line::Train, 5},
    {Line::Tramway, 9},
    {Line::RideShare, 12},
};

// Shared by the "FootPPR" mode and the walking part of "CarParking". The latter therefore carries
// two separate limits of 900 seconds, one for the drive and one for the walk.
QJsonObject footSearchOptions()
{
    return {{u"profile"_s, u"default"_s}, {u"duration_limit"_s, accessDurationLimit}};
}
}

MotisBackend::MotisBackend() = default;
MotisBackend::~MotisBackend() = default;

AbstractBackend::Capabilities MotisBackend::capabilities() const
{
    Capabilities caps = NextJourneys | PreviousJourneys | NextStopovers | PreviousStopovers | ArrivalQueries;
    // Worked out on each call, because the endpoint is a property that can be set after
    // construction. An empty URL has an empty scheme and so doesn't count as secure.
    if (m_endpoint.scheme() == "https"_L1) {
        caps |= Secure;
    }
    return caps;
}

bool MotisBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    // with access and egress modes the server routes from and to bare coordinates itself
    if (type == JourneyQuery && !m_supportedModes.isEmpty() && location.hasCoordinate()) {
        return false;
    }
    // Stopover queries always end up here, since queryStopover() can only name the station by its
    // identifier. The same goes for journeys while no access and egress modes are configured, even
    // if the location has a coordinate.
    return !location.hasIdentifier(m_locationIdentifierType);
}

// The target selects the server module and the content type names the kind of content. Answers
// come in the same wrapping; MotisParser::readContent() undoes it and recognises a refusal by its
// "content_type".
QJsonObject MotisBackend::envelope(QLatin1StringView target, QLatin1StringView contentType, const QJsonObject &content)
{
    return {
        {u"destination"_s, QJsonObject{{u"type"_s, u"Module"_s}, {u"target"_s, QString(target)}}},
        {u"content_type"_s, QString(contentType)},
        {u"content"_s, content},
    };
}

// The URL is the same for every request, as the target module is named inside the envelope. The
// network reply becomes a child of the owner, so destroying the owner also destroys a request that
// is still running.
template <typename Request>
QNetworkReply *MotisBackend::postRequest(const Request &request, QObject *owner, const QJsonObject &envelope, QNetworkAccessManager *nam) const
{
    QNetworkRequest netRequest(m_endpoint);
    applySslConfiguration(netRequest);
    applyUserAgent(netRequest);
    netRequest.setHeader(QNetworkRequest::ContentTypeHeader, "application/json"_ba);

    const auto body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    logRequest(request, netRequest, body);
    // holds the user's coordinates: debug level only, and formatted only when that is on
    qCDebug(coreLog).noquote() << QJsonDocument(envelope).toJson(QJsonDocument::Indented);

    auto netReply = sendPost(nam, netRequest, body);
    netReply->setParent(owner);
    return netReply;
}

// The template's body is in this source file, so other translation units can only link to the
// instances named here. A further request type needs its own line.
template QNetworkReply *MotisBackend::postRequest(const LocationRequest &, QObject *, const QJsonObject &, QNetworkAccessManager *) const;
template QNetworkReply *MotisBackend::postRequest(const StopoverRequest &, QObject *, const QJsonObject &, QNetworkAccessManager *) const;
template QNetworkReply *MotisBackend::postRequest(const JourneyRequest &, QObject *, const QJsonObject &, QNetworkAccessManager *) const;

// The error state lives in the parser, not in the parsed result. That is why the parser is created
// here and passed to the parse step by reference: it can still be asked for its error afterwards.
// The delivery step runs only when neither the network nor the parser reported one.
template <typename ReplyT, typename Parse, typename Deliver>
void MotisBackend::onAnswer(ReplyT *reply, QNetworkReply *netReply, Parse &&parse, Deliver &&deliver) const
{
    // The reply is the connection's context object: once it is destroyed, the lambda is no longer
    // called and its captured pointers can't dangle.
    QObject::connect(netReply, &QNetworkReply::finished, reply,
                     [this, reply, netReply, parse = std::forward<Parse>(parse), deliver = std::forward<Deliver>(deliver)]() mutable {
        // Deferred, because this runs inside a signal of that very object. It stays usable for the
        // reads below until control is back in the event loop.
        netReply->deleteLater();
        const auto data = readBody(netReply);
        logReply(reply, netReply, data);
        qCDebug(coreLog).noquote() << data << netReply->error();

        MotisParser parser(m_locationIdentifierType);
        // Parsing comes before the look at the network error, since a failed HTTP status may carry
        // a readable error body. After a broken connection the body is typically empty and the
        // parser reports OtherError; the network error is tested before that one, so the real
        // cause is shown.
        auto result = parse(parser, data);
        // the server's own error message says more than the HTTP status it came with
        if (parser.error() == Reply::InvalidRequestError) {
            reply->addError(this, Reply::InvalidRequestError, parser.errorMessage());
        } else if (netReply->error() != QNetworkReply::NoError) {
            reply->addError(this, Reply::NetworkError, networkErrorString(netReply));
        } else if (parser.hasError()) {
            reply->addError(this, parser.error(), parser.errorMessage());
        } else {
            deliver(std::move(result));
        }
    });
}

// Whole seconds in UTC, whatever time zone the value is in; MotisParser::parseTime() is the
// counterpart for answers.
qint64 MotisBackend::encodeTime(const QDateTime &dt)
{
    return dt.toSecsSinceEpoch();
}

// Callers check hasCoordinate() first, since JSON has no NaN and QJsonDocument would write one as
// null.
QJsonObject MotisBackend::encodePosition(const Location &location)
{
    return {{u"lat"_s, double(location.latitude())}, {u"lng"_s, double(location.longitude())}};
}

QJsonObject MotisBackend::encodeLocation(const Location &location, bool positionForm) const
{
    if (positionForm && location.hasCoordinate()) {
        return encodePosition(location);
    }
    return {{u"id"_s, location.identifier(m_locationIdentifierType)}, {u"name"_s, location.name()}};
}

// Keeps the order of the requested modes and silently leaves out what the server isn't configured
// for. With no supported modes the result is an empty array.
QJsonArray MotisBackend::encodeModes(const std::vector<IndividualTransport> &modes) const
{
    QJsonArray result;
    const auto add = [this, &result](const QString &modeType, const QJsonObject &mode) {
        if (m_supportedModes.contains(modeType)) {
            result.push_back(QJsonObject{{u"mode_type"_s, modeType}, {u"mode"_s, mode}});
        }
    };
    for (const auto &it : modes) {
        switch (it.mode()) {
        case IndividualTransport::Walk:
            add(u"FootPPR"_s, {{u"search_options"_s, footSearchOptions()}});
            break;
        case IndividualTransport::Bike:
            // A rented bike adds nothing; sending it as plain "Bike" would lose the qualifier.
            // Rented cars are treated the same way below.
            if (it.qualifier() != IndividualTransport::Rent) {
                add(u"Bike"_s, {{u"max_duration"_s, accessDurationLimit}});
            }
            break;
        case IndividualTransport::Car:
            // Parking has its own mode type and doesn't fall back to "Car": if only "Car" is
            // supported, a request with the Park qualifier adds nothing.
            if (it.qualifier() == IndividualTransport::Park) {
                add(u"CarParking"_s, {{u"max_car_duration"_s, accessDurationLimit}, {u"ppr_search_options"_s, footSearchOptions()}});
            } else if (it.qualifier() != IndividualTransport::Rent) {
                add(u"Car"_s, {{u"max_duration"_s, accessDurationLimit}});
            }
            break;
        }
    }
    return result;
}

// Collects the classes of all given modes, each once and in ascending order. Funicular and
// LocalTrain give 9, 6, 6, 5, which become 5, 6, 9. A mode without a row in the table adds
// nothing.
QJsonArray MotisBackend::encodeLineModes(const std::vector<Line::Mode> &lineModes)
{
    std::vector<int> classes;
    for (const auto mode : lineModes) {
        for (const auto &entry : motisLineModeClasses) {
            if (entry.mode == mode) {
                classes.push_back(entry.clasz);
            }
        }
    }
    // std::unique only removes equal neighbours, so the sorting has to come first.
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    QJsonArray result;
    for (const auto clasz : classes) {
        result.push_back(clasz);
    }
    return result;
}

bool MotisBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    // False means that no request was started and that the reply was left untouched.
    if (!(request.types() & Location::Stop)) {
        return false;
    }

    QJsonObject content;
    QLatin1StringView target;
    QLatin1StringView contentType;
    // A coordinate takes precedence: if the request has a name as well, the name isn't sent.
    if (request.hasCoordinate()) {
        target = "/lookup/geo_station"_L1;
        contentType = "LookupGeoStationRequest"_L1;
        content = {{u"pos"_s, encodePosition(request.location())}, {u"max_radius"_s, request.maximumDistance()}};
    } else {
        target = "/guesser"_L1;
        contentType = "StationGuesserRequest"_L1;
        content = {{u"input"_s, request.name()}, {u"guess_count"_s, request.maximumResults()}};
    }

    auto netReply = postRequest(request, reply, envelope(target, contentType, content), nam);
    onAnswer(
        reply, netReply,
        [](MotisParser &parser, const QByteArray &data) {
            return parser.parseStations(data);
        },
        [this, reply, cacheKey = request.cacheKey()](std::vector<Location> &&locations) {
            // Has to come before the next line, which moves the locations away. Errors never get
            // here, so only answers that could be read are cached; an empty list is one of them.
            Cache::addLocationCacheEntry(backendId(), cacheKey, locations, {}, locationCacheLifetime);
            reply->addResult(std::move(locations));
        });
    return true;
}

bool MotisBackend::queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const
{
    const auto context = request.context(this);
    // The first page starts from the request's own time, later ones from the time kept in the
    // context. Only a Previous page looks backwards; the initial query and Next both ask for later
    // events.
    const auto time = context.type == RequestContext::Initial ? request.dateTime() : context.dateTime;
    const QJsonObject content{
        {u"time"_s, encodeTime(time)},
        {u"direction"_s, context.type == RequestContext::Previous ? u"EARLIER"_s : u"LATER"_s},
        {u"station_id"_s, request.stop().identifier(m_locationIdentifierType)},
        {u"event_count"_s, request.maximumResults()},
        {u"by_schedule_time"_s, false},
    };

    auto netReply = postRequest(request, reply, envelope("/railviz/get_station"_L1, "RailVizStationRequest"_L1, content), nam);
    onAnswer(
        reply, netReply,
        [](MotisParser &parser, const QByteArray &data) {
            return parser.parseStationEvents(data);
        },
        [this, reply, mode = request.mode()](std::vector<Stopover> &&stopovers) {
            // the server answers departures and arrivals alike
            stopovers.erase(std::remove_if(stopovers.begin(), stopovers.end(),
                                           [mode](const Stopover &stop) {
                                               // The parser has already merged both events of a
                                               // trip, so a stop with both times passes in either
                                               // mode. A trip that ends here has no departure and
                                               // is dropped from a departure query, so fewer
                                               // stopovers than requested may remain.
                                               return mode == StopoverRequest::QueryDeparture ? !stop.scheduledDepartureTime().isValid()
                                                                                              : !stop.scheduledArrivalTime().isValid();
                                           }),
                            stopovers.end());
            reply->addResult(this, std::move(stopovers));
        });
    return true;
}

bool MotisBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    // The server's "start" is the end whose time is fixed. For an arrival query that is the
    // request's destination, so places and modes swap roles and the search runs "Backward".
    const bool departure = request.dateTimeMode() == JourneyRequest::Departure;
    const auto &start = departure ? request.from() : request.to();
    const auto &destination = departure ? request.to() : request.from();
    const auto &startModes = departure ? request.accessModes() : request.egressModes();
    const auto &destinationModes = departure ? request.egressModes() : request.accessModes();

    // signed: the interval arithmetic must not wrap
    const auto context = request.context(this);
    qint64 begin = 0;
    qint64 end = 0;
    bool extendEarlier = true;
    bool extendLater = true;
    // An empty or non-numeric context converts to 0, which stands for "no bound" from here on.
    qint64 pageBound = context.backendContext.toLongLong();
    if (pageBound == 0 && context.type != RequestContext::Initial && context.dateTime.isValid()) {
        // a page context without the server's bound: continue from its time
        pageBound = encodeTime(context.dateTime);
    }
    // A page may only grow away from what was already searched. With a bound of 10000, Next covers
    // 10000 to 11800 and extends later only, while Previous covers 8200 to 10000 and extends
    // earlier only.
    if (context.type == RequestContext::Next && pageBound != 0) {
        begin = pageBound;
        end = pageBound + intervalLength;
        extendEarlier = false;
    } else if (context.type == RequestContext::Previous && pageBound != 0) {
        begin = pageBound - intervalLength;
        end = pageBound;
        extendLater = false;
    } else {
        // First page, or a page context with neither bound nor valid time. For t = 10000 a
        // departure query searches 10000 to 11800 and an arrival query 8200 to 10000; the server
        // may extend either way.
        const auto t = encodeTime(request.dateTime());
        begin = departure ? t : t - intervalLength;
        end = departure ? t + intervalLength : t;
    }

    // without access and egress modes the server routes between stations only
    const bool intermodal = !m_supportedModes.isEmpty();
    // A known station identifier is preferred to the coordinate. The position form is used only
    // when the server routes intermodally and the identifier is missing, which is the case
    // needsLocationQuery() lets through.
    const bool startAtStation = !intermodal || start.hasIdentifier(m_locationIdentifierType);
    const bool destinationAtStation = !intermodal || destination.hasIdentifier(m_locationIdentifierType);

    QJsonObject content{
        {u"start_type"_s, startAtStation ? u"PretripStart"_s : u"IntermodalPretripStart"_s},
        {u"start"_s,
         QJsonObject{
             {startAtStation ? u"station"_s : u"position"_s, encodeLocation(start, !startAtStation)},
             {u"interval"_s, QJsonObject{{u"begin"_s, begin}, {u"end"_s, end}}},
             {u"min_connection_count"_s, request.maximumResults()},
             {u"extend_interval_earlier"_s, extendEarlier},
             {u"extend_interval_later"_s, extendLater},
         }},
        {u"start_modes"_s, encodeModes(startModes)},
        {u"destination_type"_s, destinationAtStation ? u"InputStation"_s : u"InputPosition"_s},
        {u"destination"_s, encodeLocation(destination, !destinationAtStation)},
        {u"destination_modes"_s, encodeModes(destinationModes)},
        {u"search_type"_s, u"Default"_s},
        {u"search_dir"_s, departure ? u"Forward"_s : u"Backward"_s},
        {u"router"_s, QString()},
    };
    // Without requested line modes the key is left out entirely instead of being sent as an empty
    // list.
    if (!request.lineModes().empty()) {
        content.insert(u"allowed_claszes"_s, encodeLineModes(request.lineModes()));
    }

    auto netReply = postRequest(request, reply, envelope("/intermodal"_L1, "IntermodalRoutingRequest"_L1, content), nam);
    onAnswer(
        reply, netReply,
        [](MotisParser &parser, const QByteArray &data) {
            return parser.parseConnections(data);
        },
        [this, reply, nam, includePaths = request.includePaths()](MotisParser::ConnectionsResult &&result) {
            // 0 is a bound the answer didn't have: no page in that direction
            if (result.intervalBegin != 0) {
                // Taken from the answer and not from the request, because the server may have
                // extended the interval. The next page then continues where this search really
                // ended.
                reply->setPreviousContext(this, QVariant::fromValue(quint64(result.intervalBegin)));
            }
            if (result.intervalEnd != 0) {
                reply->setNextContext(this, QVariant::fromValue(quint64(result.intervalEnd)));
            }
            if (!includePaths) {
                reply->addResult(this, std::move(result.journeys));
                return;
            }
            // The journeys move into the task, which adds the paths; the reply gets its result
            // only once the task is finished.
            auto task = new MotisPathQueryTask(reply, std::move(result.journeys), this, nam);
            QObject::connect(task, &MotisPathQueryTask::finished, reply, [this, reply, task]() {
                task->deleteLater();
                // A failed path request fails the whole query: the journeys already parsed are not
                // delivered without their paths.
                if (!task->errorString().isEmpty()) {
                    reply->addError(this, Reply::NetworkError, task->errorString());
                    return;
                }
                reply->addResult(this, task->takeJourneys());
            });
            // Started only after the connection above is made, so that a task finishing within
            // this call isn't missed.
            task->queryNextPath();
        });
    return true;
}
