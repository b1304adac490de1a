/*
 * Answers location, departure and journey requests by sending GraphQL queries to an
 * OpenTripPlanner service and giving the answers to OpenTripPlannerParser. A query method returns
 * false without sending anything when the request lacks what it needs; otherwise it loads a query
 * document through makeGraphQLRequest, fills in the variables and hands it to post, whose callback
 * fills the reply. apiVersion picks the document variant, and the value "entur" also changes the
 * endpoint and the mode names. Paging contexts travel from a journey answer, by way of the reply,
 * into a later journey request.
 */
#include "opentripplannergraphqlbackend.h"
#include "opentripplannerparser.h"
#include "opentripplannerrequestcontext.h"

#include "cache.h"
#include "dorvistclient_p.h"
#include "dorvistreply_p.h"
#include "dorvistrequest_p.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"

#include <QFile>
#include <QJsonArray>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// own location results are reused for a month
constexpr std::chrono::seconds locationCacheLifetime{2592000};

// A Qt resource path, so the query documents are built into the binary and not read from disk.
constexpr auto documentDirectory = ":/org.halvo.movari/otp/"_L1;

// One pairing of a service's mode name with a line mode, in both dialects.
struct OtpMode {
    QLatin1StringView otp;
    // empty: the Norwegian dialect has no such mode
    QLatin1StringView entur;
    Line::Mode mode;
};
// The relation is many to many. RAIL has four rows, so asking for any one of the train modes
// selects all rail traffic, while Line::Tramway selects CABLE_CAR, GONDOLA and TRAM. The row order
// is also the order of the names sent.
constexpr OtpMode otpModeTable[] = {
    {"AIRPLANE"_L1, "air"_L1, Line::Air},
    {"BUS"_L1, "bus"_L1, Line::Bus},
    {"CABLE_CAR"_L1, "cableway"_L1, Line::Tramway},
    {"CARPOOL"_L1, {}, Line::RideShare},
    {"COACH"_L1, "coach"_L1, Line::Coach},
    {"FERRY"_L1, "water"_L1, Line::Ferry},
    {"FUNICULAR"_L1, "funicular"_L1, Line::Funicular},
    {"GONDOLA"_L1, "lift"_L1, Line::Tramway},
    {"RAIL"_L1, "rail"_L1, Line::LongDistanceTrain},
    {"RAIL"_L1, "rail"_L1, Line::Train},
    {"RAIL"_L1, "rail"_L1, Line::LocalTrain},
    {"RAIL"_L1, "rail"_L1, Line::RapidTransit},
    {"SUBWAY"_L1, "metro"_L1, Line::Metro},
    {"TRAM"_L1, "tram"_L1, Line::Tramway},
};

// line modes of a request are sorted
bool matches(const OtpMode &row, const std::vector<Line::Mode> &lineModes)
{
    return std::binary_search(lineModes.begin(), lineModes.end(), row.mode);
}

/** Names of the table rows the request's line modes select (all with none), first occurrences only. */
QStringList otpModeNames(const std::vector<Line::Mode> &lineModes, bool entur)
{
    // Train and LongDistanceTrain together collect "RAIL" twice, which removeDuplicates reduces to
    // one. A row without a name in the chosen dialect is skipped, so RideShare alone gives an
    // empty list for Entur.
    QStringList names;
    for (const auto &row : otpModeTable) {
        const auto name = entur ? row.entur : row.otp;
        if (!name.isEmpty() && (lineModes.empty() || matches(row, lineModes))) {
            names.push_back(name);
        }
    }
    names.removeDuplicates();
    return names;
}

QLatin1StringView otpIndividualTransportMode(IndividualTransport::Mode mode)
{
    switch (mode) {
    case IndividualTransport::Walk:
        return "WALK"_L1;
    case IndividualTransport::Bike:
        return "BICYCLE"_L1;
    case IndividualTransport::Car:
        return "CAR"_L1;
    }
    // Reached only by a value outside the enumeration, as each listed mode returns above.
    return {};
}

// An empty result means no qualifier, and queryJourney then leaves the key out of the mode object.
QLatin1StringView otpQualifier(IndividualTransport::Qualifier qualifier)
{
    switch (qualifier) {
    case IndividualTransport::None:
        return {};
    case IndividualTransport::Park:
        return "PARK"_L1;
    case IndividualTransport::Rent:
        return "RENT"_L1;
    case IndividualTransport::Dropoff:
        return "DROPOFF"_L1;
    case IndividualTransport::Pickup:
        return "PICKUP"_L1;
    }
    return {};
}

// the shortest decimal that reads back as the same single-precision value, not its double's long tail
double coordinateValue(float value)
{
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size() - 1, value).ptr;
    double result = 0.0;
    std::from_chars(text.data(), end, result);
    return result;
}

QJsonArray toJsonArray(const QStringList &names)
{
    return QJsonArray::fromStringList(names);
}
}

// The two lists are what queryJourney sends for public transport without line modes and for rented
// vehicles. Registering the context type makes it known to Qt's meta type system, as paging
// contexts are carried in a QVariant.
OpenTripPlannerGraphQLBackend::OpenTripPlannerGraphQLBackend()
    : supportedTransitModes({u"TRANSIT"_s})
    , supportedRentalModes({u"BICYCLE"_s})
{
    qRegisterMetaType<OpenTripPlannerRequestContext>();
}

OpenTripPlannerGraphQLBackend::~OpenTripPlannerGraphQLBackend() = default;

// Paging is offered for "otp2" only; other API versions get neither next nor previous journeys.
// Secure depends on the endpoint's scheme alone.
AbstractBackend::Capabilities OpenTripPlannerGraphQLBackend::capabilities() const
{
    Capabilities caps = {};
    if (endpoint.startsWith("https://"_L1)) {
        caps |= Secure;
    }
    if (apiVersion == "otp2"_L1) {
        caps |= NextJourneys | PreviousJourneys;
    }
    return caps;
}

// The stopover and journey queries send coordinates and no stop identifiers, so a location without
// a coordinate has to be looked up first, whatever the query type.
bool OpenTripPlannerGraphQLBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    Q_UNUSED(type)
    return !location.hasCoordinate();
}

QJsonValue OpenTripPlannerGraphQLBackend::extraHttpHeaders() const
{
    return {};
}

// Takes an array of objects with "name" and "value" and replaces the earlier headers. An entry
// lacking either one is skipped, and a value that is not an array leaves the list empty.
void OpenTripPlannerGraphQLBackend::setExtraHttpHeaders(const QJsonValue &headers)
{
    m_extraHeaders.clear();
    const auto array = headers.toArray();
    for (const auto &value : array) {
        const auto header = value.toObject();
        auto name = header.value("name"_L1).toString().toUtf8();
        auto headerValue = header.value("value"_L1).toString().toUtf8();
        if (name.isEmpty() || headerValue.isEmpty()) {
            continue;
        }
        // these headers are where services want their keys
        addConfidentialHeader(name);
        // Must follow addConfidentialHeader, since moving the name away leaves nothing dependable
        // in it.
        m_extraHeaders.emplace_back(std::move(name), std::move(headerValue));
    }
}

QJsonObject OpenTripPlannerGraphQLBackend::rentalVehicleNetworks() const
{
    return {};
}

// Replaces the whole map, keyed by the names in the JSON object. The location and journey queries
// hand it to their parsers.
void OpenTripPlannerGraphQLBackend::setRentalVehicleNetworks(const QJsonObject &networks)
{
    m_rentalVehicleNetworks.clear();
    for (auto it = networks.begin(); it != networks.end(); ++it) {
        m_rentalVehicleNetworks.insert(it.key(), RentalVehicleNetwork::fromJson(it.value().toObject()));
    }
}

bool OpenTripPlannerGraphQLBackend::isEntur() const
{
    return apiVersion == "entur"_L1;
}

// For Entur the endpoint is already the complete address. Otherwise the path is appended without a
// separator, so the configured endpoint has to end in a slash.
QUrl OpenTripPlannerGraphQLBackend::graphQLEndpoint() const
{
    return QUrl(isEntur() ? endpoint : endpoint + "index/graphql"_L1);
}

// A document in the API version's own subdirectory wins over the shared one: with "otp2",
// journey.graphql is looked for as otp2/journey.graphql first. The shared path is returned without
// checking that it exists.
QString OpenTripPlannerGraphQLBackend::graphQLPath(const QString &fileName) const
{
    if (!apiVersion.isEmpty()) {
        const QString path = documentDirectory + apiVersion + u'/' + fileName;
        if (QFile::exists(path)) {
            return path;
        }
    }
    return documentDirectory + fileName;
}

// Common start of the three queries: endpoint, extra headers, TLS settings and document are in
// place afterwards, and the caller adds just the variables.
DorvistRequest OpenTripPlannerGraphQLBackend::makeGraphQLRequest(const QString &fileName) const
{
    DorvistRequest request(graphQLEndpoint());
    // A reference, so the headers and TLS settings below land in the request itself. If two extra
    // headers share a name, setRawHeader keeps the later value.
    auto &netRequest = request.networkRequest();
    for (const auto &[name, value] : m_extraHeaders) {
        netRequest.setRawHeader(name, value);
    }
    applySslConfiguration(netRequest);
    request.setQueryFromFile(graphQLPath(fileName));
    return request;
}

// Appends to the names already present and may repeat them; queryJourney removes duplicates
// afterwards. The qualifier counts for Car only, and a rented car adds no name.
void OpenTripPlannerGraphQLBackend::enturIndividualTransportModes(const std::vector<IndividualTransport> &modes, QStringList &names)
{
    for (const auto &mode : modes) {
        switch (mode.mode()) {
        case IndividualTransport::Walk:
            names.push_back(u"foot"_s);
            break;
        case IndividualTransport::Bike:
            names.push_back(u"bicycle"_s);
            break;
        case IndividualTransport::Car:
            switch (mode.qualifier()) {
            case IndividualTransport::None:
                names.push_back(u"car"_s);
                break;
            case IndividualTransport::Park:
                names.push_back(u"car_park"_s);
                break;
            case IndividualTransport::Dropoff:
                names.push_back(u"car_dropoff"_s);
                break;
            case IndividualTransport::Pickup:
                names.push_back(u"car_pickup"_s);
                break;
            case IndividualTransport::Rent:
                break;
            }
            break;
        }
    }
}

// The instant stays the same, only its clock reading changes. This matters for the date and time
// variables of a journey, which carry no offset: 22:30 UTC is 00:30 of the next day for a backend
// at UTC+2. Without a valid time zone the value passes through unchanged.
QDateTime OpenTripPlannerGraphQLBackend::toBackendTime(const QDateTime &dt) const
{
    const auto tz = timeZone();
    return tz.isValid() ? dt.toTimeZone(tz) : dt;
}

// Sends the request and calls onData with the answer's data, but only if there was no error;
// otherwise the reply gets an error and onData is not run. The callback holds this and reply as
// plain pointers, so both must still exist when the answer arrives.
template <typename Request, typename ReplyT, typename OnData>
void OpenTripPlannerGraphQLBackend::post(const Request &request, const DorvistRequest &graphQLRequest, ReplyT *reply, QNetworkAccessManager *nam,
                                         OnData &&onData) const
{
    if (isLoggingEnabled()) {
        logRequest(request, graphQLRequest.networkRequest(), graphQLRequest.rawData());
    }
    postDorvistRequest(
        graphQLRequest, nam,
        [this, reply, onData = std::forward<OnData>(onData)](const DorvistReply &answer) {
            // Logged before the error check, so that failed answers are recorded too.
            logReply(reply, answer.networkReply(), answer.rawData());
            if (answer.error() != DorvistReply::NoError) {
                // The text comes from the network layer or from the GraphQL answer depending on
                // the kind of error, yet both are reported to the reply as NetworkError.
                auto message = answer.error() == DorvistReply::NetworkError ? networkErrorString(answer.networkReply()) : answer.errorString();
                if (message.isEmpty()) {
                    // an answer that is neither data nor GraphQL errors
                    message = answer.networkReply()->error() != QNetworkReply::NoError ? answer.networkReply()->errorString() : u"Invalid answer"_s;
                }
                reply->addError(this, Reply::NetworkError, message);
                return;
            }
            onData(answer.data());
        },
        reply);
}

// Handles stops and rental vehicles or their stations; a request for other types alone is
// declined. The types shape the query only in a coordinate search, since a search by name sends
// nothing but the name.
bool OpenTripPlannerGraphQLBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    const auto types = request.types();
    const bool sharing = types & (Location::RentedVehicleStation | Location::RentedVehicle);
    if (!(types & Location::Stop) && !sharing) {
        return false;
    }

    const bool byCoordinate = request.hasCoordinate();
    auto graphQLRequest = makeGraphQLRequest(byCoordinate ? u"stationByCoordinate.graphql"_s : u"stationByName.graphql"_s);
    if (byCoordinate) {
        graphQLRequest.setVariable(u"lat"_s, coordinateValue(request.latitude()));
        graphQLRequest.setVariable(u"lon"_s, coordinateValue(request.longitude()));
        graphQLRequest.setVariable(u"radius"_s, request.maximumDistance());
        graphQLRequest.setVariable(u"maxResults"_s, request.maximumResults());
        // Both place types can be asked for at once, each under the name of the dialect in use.
        QJsonArray placeTypes;
        if (types & Location::Stop) {
            placeTypes.push_back(isEntur() ? u"stopPlace"_s : u"STOP"_s);
        }
        if (sharing) {
            placeTypes.push_back(isEntur() ? u"bicycleRent"_s : u"BICYCLE_RENT"_s);
        }
        graphQLRequest.setVariable(u"placeType"_s, placeTypes);
    } else {
        graphQLRequest.setVariable(u"name"_s, request.name());
    }

    // The flags are captured by value because the callback runs after this method's locals are
    // gone. The request is read back from the reply for the same reason.
    post(request, graphQLRequest, reply, nam, [this, reply, byCoordinate, sharing](const QJsonObject &data) {
        OpenTripPlannerParser parser(backendId(), ifoptPrefix);
        parser.setKnownRentalVehicleNetworks(m_rentalVehicleNetworks);
        auto locations = byCoordinate ? parser.parseLocationsByCoordinate(data) : parser.parseLocationsByName(data);
        // sharing availability changes by the minute
        if (!sharing) {
            // Has to come before addResult, which takes the locations by move.
            Cache::addLocationCacheEntry(backendId(), reply->request().cacheKey(), locations, {}, locationCacheLifetime);
        }
        reply->addResult(std::move(locations));
    });
    return true;
}

bool OpenTripPlannerGraphQLBackend::queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const
{
    const auto &stop = request.stop();
    if (!stop.hasCoordinate()) {
        return false;
    }

    // departures only: the documents ask for nothing else
    auto graphQLRequest = makeGraphQLRequest(u"departure.graphql"_s);
    const auto dt = toBackendTime(request.dateTime());
    graphQLRequest.setVariable(u"lat"_s, coordinateValue(stop.latitude()));
    graphQLRequest.setVariable(u"lon"_s, coordinateValue(stop.longitude()));
    // The same moment in two forms, as seconds since the epoch and as ISO text, so that a document
    // can use whichever its schema takes. Only the text is affected by the backend's time zone.
    graphQLRequest.setVariable(u"startTime"_s, dt.toSecsSinceEpoch());
    graphQLRequest.setVariable(u"startDateTime"_s, dt.toString(Qt::ISODate));
    graphQLRequest.setVariable(u"maxResults"_s, request.maximumResults());
    // Without line modes in the request this lists each mode name of the dialect, not an empty
    // array.
    graphQLRequest.setVariable(u"modes"_s, toJsonArray(otpModeNames(request.lineModes(), isEntur())));

    post(request, graphQLRequest, reply, nam, [this, reply](const QJsonObject &data) {
        const OpenTripPlannerParser parser(backendId(), ifoptPrefix);
        reply->addResult(this, parser.parseDepartures(data));
    });
    return true;
}

bool OpenTripPlannerGraphQLBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    const auto &from = request.from();
    const auto &to = request.to();
    if (!from.hasCoordinate() || !to.hasCoordinate()) {
        return false;
    }

    auto dt = request.dateTime();
    // A context left by an earlier answer replaces the requested time, which is how next and
    // previous journeys are fetched. On a first request the variant does not hold this type, and
    // the request's own time stays in force.
    const auto backendContext = request.context(this).backendContext;
    if (backendContext.metaType() == QMetaType::fromType<OpenTripPlannerRequestContext>()) {
        const auto context = backendContext.value<OpenTripPlannerRequestContext>();
        if (context.dateTime.isValid()) {
            dt = context.dateTime;
        }
    }
    dt = toBackendTime(dt);

    auto graphQLRequest = makeGraphQLRequest(u"journey.graphql"_s);
    graphQLRequest.setVariable(u"fromLat"_s, coordinateValue(from.latitude()));
    graphQLRequest.setVariable(u"fromLon"_s, coordinateValue(from.longitude()));
    graphQLRequest.setVariable(u"toLat"_s, coordinateValue(to.latitude()));
    graphQLRequest.setVariable(u"toLon"_s, coordinateValue(to.longitude()));
    // Date and time are given separately and also combined, to serve documents with either form of
    // argument.
    graphQLRequest.setVariable(u"date"_s, dt.toString(u"yyyy-MM-dd"_s));
    graphQLRequest.setVariable(u"time"_s, dt.toString(u"hh:mm:ss"_s));
    graphQLRequest.setVariable(u"dateTime"_s, dt.toString(Qt::ISODate));
    graphQLRequest.setVariable(u"arriveBy"_s, request.dateTimeMode() == JourneyRequest::Arrival);
    graphQLRequest.setVariable(u"maxResults"_s, request.maximumResults());
    graphQLRequest.setVariable(u"lang"_s, preferredLanguage());
    graphQLRequest.setVariable(u"withIntermediateStops"_s, request.includeIntermediateStops());
    graphQLRequest.setVariable(u"withPaths"_s, request.includePaths());

    const auto modes = request.modes();
    if (isEntur()) {
        graphQLRequest.setVariable(u"allowBikeRental"_s, bool(modes & JourneySection::RentedVehicle));
        // Walking is always included. With public transport, no line modes, Bike access and Walk
        // egress the list becomes foot, transit, bicycle, foot, and the last entry is dropped as a
        // duplicate.
        QStringList names{u"foot"_s};
        if (modes & JourneySection::PublicTransport) {
            if (request.lineModes().empty()) {
                names.push_back(u"transit"_s);
            } else {
                names += otpModeNames(request.lineModes(), true);
            }
        }
        if (modes & JourneySection::RentedVehicle) {
            names.push_back(u"bicycle"_s);
        }
        enturIndividualTransportModes(request.accessModes(), names);
        enturIndividualTransportModes(request.egressModes(), names);
        // keeps the first occurrence of each
        names.removeDuplicates();
        graphQLRequest.setVariable(u"modes"_s, toJsonArray(names));
    } else {
        // Each pair is a mode and its qualifier, the latter empty if there is none. Collecting
        // pairs first lets duplicates be found before any JSON is built.
        std::vector<std::pair<QString, QString>> pairs;
        if (modes & JourneySection::PublicTransport) {
            const auto names = request.lineModes().empty() ? supportedTransitModes : otpModeNames(request.lineModes(), false);
            for (const auto &name : names) {
                pairs.emplace_back(name, QString());
            }
        }
        if (modes & JourneySection::RentedVehicle) {
            for (const auto &name : supportedRentalModes) {
                pairs.emplace_back(name, u"RENT"_s);
            }
        }
        // the egress modes have no place in this form
        for (const auto &mode : request.accessModes()) {
            pairs.emplace_back(otpIndividualTransportMode(mode.mode()), otpQualifier(mode.qualifier()));
        }
        // std::unique drops only neighbouring duplicates, so the sort has to come first. A rented
        // vehicle together with rented-bike access yields BICYCLE with RENT twice, and one
        // remains. The sort also makes the order independent of how the request listed its modes.
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        QJsonArray objects;
        for (const auto &[mode, qualifier] : pairs) {
            QJsonObject obj{{"mode"_L1, mode}};
            if (!qualifier.isEmpty()) {
                obj.insert("qualifier"_L1, qualifier);
            }
            objects.push_back(obj);
        }
        graphQLRequest.setVariable(u"modes"_s, objects);
    }

    post(request, graphQLRequest, reply, nam, [this, reply](const QJsonObject &data) {
        // Not const, unlike the departure parser: parseJourneys leaves the paging contexts in the
        // parser's members, so they can be read only after it has run. A context without a valid
        // time is not passed on.
        OpenTripPlannerParser parser(backendId(), ifoptPrefix);
        parser.setKnownRentalVehicleNetworks(m_rentalVehicleNetworks);
        auto journeys = parser.parseJourneys(data);
        // the paging values go in before the results, which update their times
        if (parser.nextJourneyContext.dateTime.isValid()) {
            reply->setNextContext(this, QVariant::fromValue(parser.nextJourneyContext));
        }
        if (parser.previousJourneyContext.dateTime.isValid()) {
            reply->setPreviousContext(this, QVariant::fromValue(parser.previousJourneyContext));
        }
        reply->addResult(this, std::move(journeys));
    });
    return true;
}
