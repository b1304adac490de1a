/*
 * Sends location, departure and journey queries to an OpenJourneyPlanner or TRIAS service and
 * passes the results on to the reply objects. The three query methods differ only in the builder
 * method, the parser method and the handling of results they give to post(), which does the rest.
 * That method builds the document, sends it and, once the answer is in, parses it with a new
 * parser and reports either an error or the results.
 */
#include "openjourneyplannerbackend.h"
#include "openjourneyplannerparser.h"
#include "openjourneyplannerrequestbuilder.h"

#include "cache.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "uic_p.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// own location results are reused for a month
constexpr std::chrono::seconds locationCacheLifetime{2592000};
}

OpenJourneyPlannerBackend::OpenJourneyPlannerBackend()
    : m_requestorRef(u"Movari"_s)
    , m_contentType("application/xml")
{
}

OpenJourneyPlannerBackend::~OpenJourneyPlannerBackend() = default;

AbstractBackend::Capabilities OpenJourneyPlannerBackend::capabilities() const
{
    Capabilities caps = ArrivalQueries;
    // Goes by the configured endpoint, so the answer changes with the setting.
    if (m_endpoint.scheme() == "https"_L1) {
        caps |= Secure;
    }
    return caps;
}

bool OpenJourneyPlannerBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    Q_UNUSED(type)
    // the request documents reference a place only by a UIC code or a coordinate
    return !location.hasCoordinate() && !location.hasIdentifier(uicIdentifierType());
}

// Called anew for each answer, because a parser keeps its error and the places and situations of
// the document it has read.
OpenJourneyPlannerParser OpenJourneyPlannerBackend::makeParser() const
{
    OpenJourneyPlannerParser parser;
    parser.setLocationIdentifierType(backendId());
    parser.setUicLocationIdentifierType(m_uicLocationIdentifierType);
    return parser;
}

// The definition can stay in this source file because it is used only by the query methods below;
// a call from another source file would not link.
template <typename Request, typename ReplyT, typename Build, typename Parse, typename OnResult>
void OpenJourneyPlannerBackend::post(const Request &request, ReplyT *reply, QNetworkAccessManager *nam, Build build, Parse parse, OnResult onResult) const
{
    OpenJourneyPlannerRequestBuilder builder;
    builder.setRequestorRef(m_requestorRef);
    builder.setUseTrias(m_useTrias);
    const QByteArray body = (builder.*build)(request);

    QNetworkRequest netRequest(m_endpoint);
    netRequest.setHeader(QNetworkRequest::ContentTypeHeader, m_contentType);
    if (!m_authorization.isEmpty()) {
        netRequest.setRawHeader("Authorization", m_authorization.toUtf8());
    }
    if (isLoggingEnabled()) {
        // Only the logged copy has the requestor reference blanked; the body sent below keeps it.
        logRequest(request, netRequest, builder.blankRequestorRef(body));
    }

    auto netReply = sendPost(nam, netRequest, body);
    // Runs later, when the answer arrives: backend and reply must both live until then, as they
    // are captured by pointer. The parser settings are read at that time too.
    handleReply(reply, netReply, [this, reply, parse, onResult](const QByteArray &data) {
        auto parser = makeParser();
        auto result = (parser.*parse)(data);
        if (parser.hasError()) {
            // "nothing found" is remembered; an unreadable answer is not
            reply->addError(this, parser.isServiceError() ? Reply::NotFoundError : Reply::OtherError, parser.errorMessage());
            return;
        }
        onResult(std::move(result));
    });
}

bool OpenJourneyPlannerBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    // A request that doesn't ask for stops is declined before anything is sent.
    if (!(request.types() & Location::Stop)) {
        return false;
    }
    post(request, reply, nam, &OpenJourneyPlannerRequestBuilder::buildLocationInformationRequest,
         &OpenJourneyPlannerParser::parseLocationInformationResponse, [this, reply, request](std::vector<Location> &&locations) {
             // Stored before addResult(), which is given the list by move and may leave it empty.
             // Errors return earlier in post(), so they don't reach this entry.
             Cache::addLocationCacheEntry(backendId(), request.cacheKey(), locations, {}, locationCacheLifetime);
             reply->addResult(std::move(locations));
         });
    return true;
}

bool OpenJourneyPlannerBackend::queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const
{
    post(request, reply, nam, &OpenJourneyPlannerRequestBuilder::buildStopEventRequest, &OpenJourneyPlannerParser::parseStopEventResponse,
         [this, reply](std::vector<Stopover> &&stopovers) {
             reply->addResult(this, std::move(stopovers));
         });
    return true;
}

bool OpenJourneyPlannerBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    post(request, reply, nam, &OpenJourneyPlannerRequestBuilder::buildTripRequest, &OpenJourneyPlannerParser::parseTripResponse,
         [this, reply](std::vector<Journey> &&journeys) {
             reply->addResult(this, std::move(journeys));
         });
    return true;
}
