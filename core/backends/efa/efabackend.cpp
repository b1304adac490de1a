/*
 * Translates location, departure and journey requests into URL queries for an EFA server and has
 * the answers read by one of two XML parsers. Each query method checks whether it can ask at all,
 * starts from commonQuery(), adds its own items and passes the URL from requestUrl() to get()
 * together with a handler. The handler makes a fresh parser and reports either its error or its
 * results. Departures and journeys also keep the parser's session context in the reply; a later
 * request that brings it back sends paging items in place of the search.
 */
#include "efabackend.h"
#include "efacompactparser.h"
#include "efarequestcontext.h"
#include "efaxmlparser.h"

#include "cache.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// own location results are reused for a month
constexpr std::chrono::seconds locationCacheLifetime{2592000};

// One row ties a mode and its qualifier to the code used in the query. Both must match: a rented
// bike has no row and so no code, while rented and drop-off cars share 103.
struct IndividualTransportMot {
    IndividualTransport::Mode mode;
    IndividualTransport::Qualifier qualifier;
    int code;
};
constexpr std::array<IndividualTransportMot, 6> individualTransportMots{{
    {IndividualTransport::Walk, IndividualTransport::None, 100},
    {IndividualTransport::Bike, IndividualTransport::Park, 101},
    {IndividualTransport::Bike, IndividualTransport::None, 102},
    {IndividualTransport::Car, IndividualTransport::Rent, 103},
    {IndividualTransport::Car, IndividualTransport::Dropoff, 103},
    {IndividualTransport::Car, IndividualTransport::Park, 104},
}};

// six significant digits without trailing zeros, like printf's "%g"; always a decimal point
QString coordinateText(const Location &location)
{
    return QString::number(double(location.longitude()), 'g', 6) + u':' + QString::number(double(location.latitude()), 'g', 6)
        + ":WGS84[DD.ddddd]"_L1;
}

// The context comes back as an untyped QVariant. One that is unset or of another type gives a
// default context, so that callers can tell a first page from a continued one with isEmpty().
EfaRequestContext efaContext(const QVariant &backendContext)
{
    return backendContext.metaType() == QMetaType::fromType<EfaRequestContext>() ? backendContext.value<EfaRequestContext>() : EfaRequestContext{};
}

// Continues a search the server already knows: the ids from the earlier answer stand in for place,
// time and options, and the command picks the direction. A type other than Next pages backwards.
void addPagingItems(QUrlQuery &query, const EfaRequestContext &context, RequestContext::Type type, QLatin1StringView nextCommand, QLatin1StringView previousCommand)
{
    query.addQueryItem(u"stateless"_s, u"1"_s);
    query.addQueryItem(u"sessionID"_s, context.sessionId);
    query.addQueryItem(u"requestID"_s, context.requestId);
    query.addQueryItem(u"command"_s, type == RequestContext::Next ? QString(nextCommand) : QString(previousCommand));
}

// A first page has no session yet, which is expressed by 0 for both ids.
void addFirstPageSessionItems(QUrlQuery &query)
{
    query.addQueryItem(u"stateless"_s, u"1"_s);
    query.addQueryItem(u"sessionID"_s, u"0"_s);
    query.addQueryItem(u"requestID"_s, u"0"_s);
}
}

EfaBackend::EfaBackend()
{
    qRegisterMetaType<EfaRequestContext>();
}

EfaBackend::~EfaBackend() = default;

AbstractBackend::Capabilities EfaBackend::capabilities() const
{
    Capabilities caps = NextJourneys | PreviousJourneys | NextStopovers | PreviousStopovers;
    if (m_endpoint.startsWith("https"_L1)) {
        caps |= Secure;
    }
    return caps;
}

// Either a coordinate or an identifier of this backend's type is enough, because departure and
// journey queries can send both kinds. The query type makes no difference.
bool EfaBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    Q_UNUSED(type)
    return !location.hasCoordinate() && !location.hasIdentifier(effectiveLocationIdentifierType());
}

QString EfaBackend::xmlOutputFormat() const
{
    return {};
}

void EfaBackend::setXmlOutputFormat(const QString &format)
{
    // Exactly "compact" selects the compact parser; other values, the empty one included, select
    // the full one. The choice affects only how answers are read, since commonQuery() asks for
    // "XML" either way.
    m_compactXmlResponse = format == "compact"_L1;
}

QString EfaBackend::effectiveLocationIdentifierType() const
{
    // The parser is given this same type in makeParser(), so identifiers found in one answer can
    // be sent back in later queries.
    return m_locationIdentifierType.isEmpty() ? backendId() : m_locationIdentifierType;
}

// Made anew for each answer, because error state and session context are read from the parser
// after parsing and must not carry over from another answer.
std::unique_ptr<EfaParser> EfaBackend::makeParser() const
{
    std::unique_ptr<EfaParser> parser;
    if (m_compactXmlResponse) {
        parser = std::make_unique<EfaCompactParser>();
    } else {
        parser = std::make_unique<EfaXmlParser>();
    }
    parser->setLocationIdentifierType(effectiveLocationIdentifierType());
    return parser;
}

QUrlQuery EfaBackend::commonQuery() const
{
    QUrlQuery query;
    query.addQueryItem(u"outputFormat"_s, u"XML"_s);
    // The same notation coordinateText() uses for sending, so coordinates go both ways in decimal
    // degrees.
    query.addQueryItem(u"coordOutputFormat"_s, u"WGS84[DD.ddddd]"_s);
    query.addQueryItem(u"language"_s, preferredLanguage());
    if (!m_mId.isEmpty()) {
        query.addQueryItem(u"mId"_s, m_mId);
    }
    return query;
}

// Without modes no filter item is added.
void EfaBackend::addLineModeFilter(QUrlQuery &query, const std::vector<Line::Mode> &lineModes)
{
    // Several type numbers can map to one mode, so the inner loop goes on after a match. The bits
    // keep a mode that is listed twice from adding its items twice.
    std::bitset<EfaParser::motTypeCount> added;
    for (const auto mode : lineModes) {
        for (int i = 0; i < EfaParser::motTypeCount; ++i) {
            if (!added.test(i) && EfaParser::motTypeToLineMode(i) == mode) {
                added.set(i);
                query.addQueryItem("inclMOT_"_L1 + QString::number(i), u"on"_s);
            }
        }
    }
}

// Only the first mode with a code is sent and the rest are ignored: a rented bike followed by
// walking gives 100. If none has a code, the item is left out.
void EfaBackend::addIndividualTransportMot(QUrlQuery &query, const QString &key, const std::vector<IndividualTransport> &modes)
{
    for (const auto &mode : modes) {
        const auto it = std::find_if(individualTransportMots.begin(), individualTransportMots.end(), [&mode](const auto &entry) {
            return entry.mode == mode.mode() && entry.qualifier == mode.qualifier();
        });
        if (it != individualTransportMots.end()) {
            query.addQueryItem(key, QString::number(it->code));
            return;
        }
    }
}

QUrl EfaBackend::requestUrl(const QString &command, const QString &defaultCommand, const QUrlQuery &query) const
{
    QUrl url(m_endpoint, QUrl::TolerantMode);
    // The command is appended without a separator, so the endpoint's path has to bring its own
    // slash: "/efa/" gives "/efa/XML_DM_REQUEST", "/efa" would give "/efaXML_DM_REQUEST". Reading
    // and writing the path decoded keeps existing escapes from being encoded twice.
    url.setPath(url.path(QUrl::FullyDecoded) + (command.isEmpty() ? defaultCommand : command), QUrl::DecodedMode);
    url.setQuery(query);
    return url;
}

// Queries carry date and time without a zone, so they must be in the backend's own. Both parts
// have to come from the converted value: 22:30 UTC is 00:30 of the next day at UTC+2. Without a
// valid zone the time is sent as given.
QDateTime EfaBackend::toBackendTime(const QDateTime &dt) const
{
    const auto tz = timeZone();
    return tz.isValid() ? dt.toTimeZone(tz) : dt;
}

// Shared path of the three queries. The handler runs after this call has returned, which is why it
// is moved into the callback and why the callers capture what they need by value.
template <typename Request, typename ReplyT, typename OnData>
void EfaBackend::get(const Request &request, QNetworkRequest &&netRequest, ReplyT *reply, QNetworkAccessManager *nam, OnData &&onData) const
{
    // Has to be part of the request before it is sent.
    applySslConfiguration(netRequest);
    logRequest(request, netRequest);

    auto netReply = sendGet(nam, netRequest);
    handleReply(reply, netReply, [onData = std::forward<OnData>(onData)](const QByteArray &data) mutable {
        onData(data);
    });
}

bool EfaBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    // Something to search for is needed, a name or a coordinate, and stops must be among the
    // wanted types.
    if ((request.name().isEmpty() && !request.hasCoordinate()) || !(request.types() & Location::Stop)) {
        return false;
    }

    auto query = commonQuery();
    query.addQueryItem(u"locationServerActive"_s, u"1"_s);
    // A coordinate wins when the request has a name as well.
    if (request.hasCoordinate()) {
        query.addQueryItem(u"type_sf"_s, u"coord"_s);
        query.addQueryItem(u"name_sf"_s, coordinateText(request.location()));
    } else {
        query.addQueryItem(u"type_sf"_s, u"any"_s);
        query.addQueryItem(u"name_sf"_s, request.name());
    }
    query.addQueryItem(u"anyObjFilter_sf"_s, u"2"_s);
    query.addQueryItem(u"anyMaxSizeHitList"_s, QString::number(std::max(request.maximumResults(), 1)));

    get(request, QNetworkRequest(requestUrl(m_stopfinderRequestCommand, u"XML_STOPFINDER_REQUEST"_s, query)), reply, nam, [this, reply, request](const QByteArray &data) {
        const auto parser = makeParser();
        auto locations = parser->parseStopFinderResponse(data);
        // not an empty answer: that would be remembered for a month
        if (parser->hasError()) {
            reply->addError(this, Reply::OtherError, parser->errorMessage());
            return;
        }
        // Stored before the list is moved into the reply, which would leave nothing to cache.
        Cache::addLocationCacheEntry(backendId(), request.cacheKey(), locations, {}, locationCacheLifetime);
        reply->addResult(std::move(locations));
    });
    return true;
}

bool EfaBackend::queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const
{
    const auto &stop = request.stop();
    const auto stopId = stop.identifier(effectiveLocationIdentifierType());
    // An identifier is preferred below; the coordinate is the substitute for stops known only from
    // elsewhere.
    if (stopId.isEmpty() && !stop.hasCoordinate()) {
        return false;
    }

    const auto requestContext = request.context(this);
    const auto context = efaContext(requestContext.backendContext);

    auto query = commonQuery();
    // The search is described in full for the first page only; with a context the session ids
    // replace it.
    if (context.isEmpty()) {
        const auto dt = toBackendTime(request.dateTime());
        if (!stopId.isEmpty()) {
            query.addQueryItem(u"type_dm"_s, u"stop"_s);
            query.addQueryItem(u"name_dm"_s, stopId);
        } else {
            query.addQueryItem(u"type_dm"_s, u"coord"_s);
            query.addQueryItem(u"name_dm"_s, coordinateText(stop));
        }
        query.addQueryItem(u"itdDate"_s, dt.date().toString(u"yyyyMMdd"_s));
        query.addQueryItem(u"itdTime"_s, dt.time().toString(u"hhmm"_s));
        query.addQueryItem(u"useRealtime"_s, u"1"_s);
        query.addQueryItem(u"limit"_s, QString::number(request.maximumResults()));
        query.addQueryItem(u"mode"_s, u"direct"_s);
        query.addQueryItem(u"ptOptionsActive"_s, u"1"_s);
        query.addQueryItem(u"merge_dep"_s, u"1"_s);
        addFirstPageSessionItems(query);
    } else {
        addPagingItems(query, context, requestContext.type, "dmNext"_L1, "dmPrev"_L1);
    }

    get(request, QNetworkRequest(requestUrl(m_dmRequestCommand, u"XML_DM_REQUEST"_s, query)), reply, nam, [this, reply](const QByteArray &data) {
        const auto parser = makeParser();
        auto stopovers = parser->parseDmResponse(data);
        if (parser->hasError()) {
            reply->addError(this, Reply::OtherError, parser->errorMessage());
            return;
        }
        // Filled in by parsing, so it can't be fetched earlier. Both directions get the same
        // context, as the direction is chosen later from the request's type in addPagingItems().
        const auto context = QVariant::fromValue(parser->requestContext());
        reply->setNextContext(this, context);
        reply->setPreviousContext(this, context);
        reply->addResult(this, std::move(stopovers));
    });
    return true;
}

bool EfaBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    const auto idType = effectiveLocationIdentifierType();
    const auto &from = request.from();
    const auto &to = request.to();
    // Both ends need an identifier of this backend's type or a coordinate, and public transport
    // must be wanted.
    if (!(request.modes() & JourneySection::PublicTransport) || (!from.hasIdentifier(idType) && !from.hasCoordinate())
        || (!to.hasIdentifier(idType) && !to.hasCoordinate())) {
        return false;
    }

    const auto requestContext = request.context(this);
    const auto context = efaContext(requestContext.backendContext);

    auto query = commonQuery();
    if (context.isEmpty()) {
        // Writes a pair of items per end: an origin with identifier 123 gives type_origin=stop and
        // name_origin=123, one without gives type_origin=coord and the coordinate text.
        const auto addLocation = [&query, &idType](const Location &loc, const QString &suffix) {
            if (loc.hasIdentifier(idType)) {
                query.addQueryItem("type_"_L1 + suffix, u"stop"_s);
                query.addQueryItem("name_"_L1 + suffix, loc.identifier(idType));
            } else {
                query.addQueryItem("type_"_L1 + suffix, u"coord"_s);
                query.addQueryItem("name_"_L1 + suffix, coordinateText(loc));
            }
        };
        const auto dt = toBackendTime(request.dateTime());
        query.addQueryItem(u"locationServerActive"_s, u"1"_s);
        query.addQueryItem(u"useRealtime"_s, u"1"_s);
        addLocation(from, u"origin"_s);
        addLocation(to, u"destination"_s);
        query.addQueryItem(u"itdDate"_s, dt.date().toString(u"yyyyMMdd"_s));
        query.addQueryItem(u"itdTime"_s, dt.time().toString(u"hhmm"_s));
        // Tells whether the date and time above limit the departure or the arrival; a mode other
        // than Departure is sent as arrival.
        query.addQueryItem(u"itdTripDateTimeDepArr"_s, request.dateTimeMode() == JourneyRequest::Departure ? u"dep"_s : u"arr"_s);
        addLineModeFilter(query, request.lineModes());
        query.addQueryItem(u"itOptionsActive"_s, u"1"_s);
        // Access modes lead to the first stop and go into the departure item, egress modes lead
        // away from the last one and go into the arrival item.
        addIndividualTransportMot(query, u"trITDepMOT"_s, request.accessModes());
        addIndividualTransportMot(query, u"trITArrMOT"_s, request.egressModes());
        // At least one trip is asked for, even when the request's maximum is 0 or negative.
        query.addQueryItem(u"calcNumberOfTrips"_s, QString::number(std::max(request.maximumResults(), 1)));
        query.addQueryItem(u"calcCO2"_s, u"1"_s);
        query.addQueryItem(u"coordListOutputFormat"_s, u"STRING"_s);
        addFirstPageSessionItems(query);
    } else {
        addPagingItems(query, context, requestContext.type, "tripNext"_L1, "tripPrev"_L1);
    }

    get(request, QNetworkRequest(requestUrl(m_tripRequestCommand, u"XML_TRIP_REQUEST2"_s, query)), reply, nam, [this, reply](const QByteArray &data) {
        const auto parser = makeParser();
        auto journeys = parser->parseTripResponse(data);
        // A failed answer ends here, before its context could replace a usable one in the reply.
        if (parser->hasError()) {
            reply->addError(this, Reply::OtherError, parser->errorMessage());
            return;
        }
        const auto context = QVariant::fromValue(parser->requestContext());
        reply->setNextContext(this, context);
        reply->setPreviousContext(this, context);
        reply->addResult(this, std::move(journeys));
    });
    return true;
}
