/*
 * Turns journey, stopover and location requests into GET requests and hands the parsed answers to
 * the reply objects. Each query function checks its input, builds the URL and passes get() two
 * callables, one that picks the parser function and one that delivers its result. A return of
 * false means that nothing was sent; after true, the result or error reaches the reply later.
 * deliverPage() stores the service's next and previous links in the reply as contexts, and
 * queryJourney() uses such a link in place of a new query.
 */
#include "navitiabackend.h"
#include "navitiaparser.h"
#include "navitiaphysicalmodes_p.h"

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
#include <chrono>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// own location results are reused for a month
constexpr std::chrono::seconds locationCacheLifetime{2592000};

struct SectionMode {
    IndividualTransport::Mode mode;
    IndividualTransport::Qualifier qualifier;
    QLatin1StringView name;
};
// Rows differ in the pair of mode and qualifier, though names repeat: Bike with None and Bike with
// Park are both "bike". A pair without a row, such as Walk with Rent, has no name here.
constexpr std::array<SectionMode, 7> navitiaSectionModes{{
    {IndividualTransport::Walk, IndividualTransport::None, "walking"_L1},
    {IndividualTransport::Bike, IndividualTransport::None, "bike"_L1},
    {IndividualTransport::Bike, IndividualTransport::Park, "bike"_L1},
    {IndividualTransport::Bike, IndividualTransport::Rent, "bss"_L1},
    {IndividualTransport::Car, IndividualTransport::None, "car"_L1},
    {IndividualTransport::Car, IndividualTransport::Park, "car"_L1},
    {IndividualTransport::Car, IndividualTransport::Dropoff, "car_no_park"_L1},
}};

// longitude;latitude, six significant digits each
QString coordinatePair(float latitude, float longitude)
{
    // The arguments come latitude first, the text longitude first: latitude 52.5251 and longitude
    // 13.3694 give 13.3694;52.5251.
    return QString::number(double(longitude), 'g', 6) + u';' + QString::number(double(latitude), 'g', 6);
}

QString coordinatePair(const Location &loc)
{
    return coordinatePair(loc.latitude(), loc.longitude());
}

// The result is at least 1: 0 and -5 both become 1, 20 stays 20.
QString count(int n)
{
    return QString::number(std::max(n, 1));
}
}

NavitiaBackend::NavitiaBackend() = default;
NavitiaBackend::~NavitiaBackend() = default;

AbstractBackend::Capabilities NavitiaBackend::capabilities() const
{
    return Secure | NextJourneys | PreviousJourneys | ArrivalQueries;
}

// Journey and stopover queries address places by coordinate alone, so a place with just a name or
// identifier has to be looked up first.
bool NavitiaBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    Q_UNUSED(type)
    return !location.hasCoordinate();
}

// Adds one item per mode, all under the same key; Bike with Rent under first_section_mode[] gives
// first_section_mode[]=bss. Modes without a table row are left out silently.
void NavitiaBackend::addNavitiaSectionModes(QUrlQuery &query, const QString &key, const std::vector<IndividualTransport> &modes)
{
    for (const auto &it : modes) {
        const auto entry = std::find_if(navitiaSectionModes.begin(), navitiaSectionModes.end(), [&it](const auto &row) {
            return row.mode == it.mode() && row.qualifier == it.qualifier();
        });
        if (entry != navitiaSectionModes.end()) {
            query.addQueryItem(key, entry->name);
        }
    }
}

void NavitiaBackend::addNavitiaLineModeFilter(QUrlQuery &query, const std::vector<Line::Mode> &lineModes)
{
    // An empty list sets no limit. Without this return the loop would forbid every mode in the
    // table.
    if (lineModes.empty()) {
        return;
    }
    // everything not asked for is forbidden; the list is sorted
    for (const auto &entry : navitiaPhysicalModes) {
        if (!std::binary_search(lineModes.begin(), lineModes.end(), entry.mode)) {
            query.addQueryItem(u"forbidden_uris[]"_s, "physical_mode:"_L1 + entry.name);
        }
    }
}

// With coverage "north" the tail /journeys gives /v1/coverage/north/journeys, without one
// /v1/journeys.
QUrl NavitiaBackend::serviceUrl(const QString &tail) const
{
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(m_endpoint);
    url.setPath(u"/v1"_s + (m_coverage.isEmpty() ? QString() : "/coverage/"_L1 + m_coverage) + tail);
    return url;
}

bool NavitiaBackend::isOwnLink(const QUrl &link) const
{
    // the link is followed over https (the service may write its own links as http): what
    // goes there must have the service's origin, or the key would go to another server
    const auto scheme = link.scheme();
    const bool webScheme = scheme.compare("https"_L1, Qt::CaseInsensitive) == 0 || scheme.compare("http"_L1, Qt::CaseInsensitive) == 0;
    // A link without a port counts as 443, even an http one, since it is followed over https; an
    // explicit 80 or 8080 is refused. An empty URL is not valid, so a missing link or context
    // fails here too.
    return link.isValid() && webScheme && link.host().compare(m_endpoint, Qt::CaseInsensitive) == 0 && link.port(443) == 443;
}

// The text carries no offset, so the conversion must happen before: 10:00 UTC in July is written
// as T120000 for Europe/Berlin. Without a valid zone the time's own wall clock is written.
QString NavitiaBackend::encodeTime(const QDateTime &dt) const
{
    // the service reads the time in its own zone
    const auto tz = timeZone();
    return (tz.isValid() ? dt.toTimeZone(tz) : dt).toString(u"yyyyMMddThhmmss"_s);
}

// Returns once the request is under way; the callables move into the lambda and run when the
// answer is there. The reply then gets one error or the delivered result. The lambda holds this,
// so the backend must outlive the request.
template <typename Request, typename ReplyT, typename Parse, typename Deliver>
void NavitiaBackend::get(const Request &request, const QUrl &url, ReplyT *reply, QNetworkAccessManager *nam, Parse &&parse, Deliver &&deliver) const
{
    QNetworkRequest netRequest(url);
    if (!m_authorization.isEmpty()) {
        netRequest.setRawHeader("Authorization", m_authorization.toUtf8());
        // Qt copies the header into redirected requests: the key goes nowhere else
        netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    }
    logRequest(request, netRequest);

    auto netReply = sendGet(nam, netRequest);
    // As a child of the reply the network reply is deleted with it. The reply is also the context
    // of the connection, so the lambda doesn't run once the reply is gone.
    netReply->setParent(reply);
    QObject::connect(netReply, &QNetworkReply::finished, reply,
                     [this, reply, netReply, parse = std::forward<Parse>(parse), deliver = std::forward<Deliver>(deliver)]() mutable {
        netReply->deleteLater();
        const auto data = readBody(netReply);
        logReply(reply, netReply, data);
        // Tested before the general case: a 404 answer may have a body with the service's own
        // message, which says more than the network error.
        if (netReply->error() == QNetworkReply::ContentNotFoundError) {
            reply->addError(this, Reply::NotFoundError, NavitiaParser::parseErrorMessage(data));
            return;
        }
        if (netReply->error() != QNetworkReply::NoError) {
            reply->addError(this, Reply::NetworkError, networkErrorString(netReply));
            return;
        }
        // A new parser for each answer, as links, attributions and the error text collect in its
        // members.
        NavitiaParser parser;
        auto results = parse(parser, data);
        if (parser.hasError()) {
            reply->addError(this, Reply::OtherError, parser.errorMessage());
            return;
        }
        deliver(parser, std::move(results));
    });
}

template <typename ReplyT, typename Results>
void NavitiaBackend::deliverPage(ReplyT *reply, NavitiaParser &parser, Results &&results) const
{
    // paging values first: the reply reads them when the results arrive
    if (isOwnLink(parser.nextLink)) {
        reply->setNextContext(this, QVariant::fromValue(parser.nextLink));
    }
    if (isOwnLink(parser.prevLink)) {
        reply->setPreviousContext(this, QVariant::fromValue(parser.prevLink));
    }
    addAttributions(reply, std::move(parser.attributions));
    reply->addResult(this, std::forward<Results>(results));
}

bool NavitiaBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    if (!(request.modes() & JourneySection::PublicTransport) || !request.from().hasCoordinate() || !request.to().hasCoordinate()) {
        return false;
    }

    // A context from an earlier page holds the service's complete link, query included, so no
    // parameters are added to it. For a first request the URL is empty, isOwnLink() refuses it and
    // the query is built below.
    auto url = request.context(this).backendContext.toUrl();
    if (isOwnLink(url)) {
        url.setScheme(u"https"_s);
    } else {
        url = serviceUrl(u"/journeys"_s);
        QUrlQuery query;
        query.addQueryItem(u"from"_s, coordinatePair(request.from()));
        query.addQueryItem(u"to"_s, coordinatePair(request.to()));
        if (request.dateTime().isValid()) {
            query.addQueryItem(u"datetime"_s, encodeTime(request.dateTime()));
            query.addQueryItem(u"datetime_represents"_s, request.dateTimeMode() == JourneyRequest::Departure ? u"departure"_s : u"arrival"_s);
        }
        query.addQueryItem(u"count"_s, count(request.maximumResults()));
        addNavitiaLineModeFilter(query, request.lineModes());
        addNavitiaSectionModes(query, u"first_section_mode[]"_s, request.accessModes());
        addNavitiaSectionModes(query, u"last_section_mode[]"_s, request.egressModes());
        // The parameter is the reverse of the request's flag: paths wanted means geojson not
        // disabled.
        query.addQueryItem(u"disable_geojson"_s, request.includePaths() ? u"false"_s : u"true"_s);
        query.addQueryItem(u"depth"_s, u"0"_s);
        query.addQueryItem(u"add_poi_infos[]"_s, u"bss_stands"_s);
        url.setQuery(query);
    }

    get(
        request, url, reply, nam,
        [](NavitiaParser &parser, const QByteArray &data) {
            return parser.parseJourneys(data);
        },
        [this, reply](NavitiaParser &parser, std::vector<Journey> &&journeys) {
            deliverPage(reply, parser, std::move(journeys));
        });
    return true;
}

bool NavitiaBackend::queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const
{
    const auto &stop = request.stop();
    if (!stop.hasCoordinate()) {
        return false;
    }

    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(m_endpoint);
    const auto pair = coordinatePair(stop);
    // Without a configured coverage the coordinate takes its place, so the pair appears twice:
    // /v1/coverage/13.3694;52.5251/coord/13.3694;52.5251/departures.
    url.setPath("/v1/coverage/"_L1 + (m_coverage.isEmpty() ? pair : m_coverage) + "/coord/"_L1 + pair
                + (request.mode() == StopoverRequest::QueryDeparture ? "/departures"_L1 : "/arrivals"_L1));
    QUrlQuery query;
    query.addQueryItem(u"from_datetime"_s, encodeTime(request.dateTime()));
    query.addQueryItem(u"disable_geojson"_s, u"true"_s);
    query.addQueryItem(u"depth"_s, u"0"_s);
    query.addQueryItem(u"count"_s, count(request.maximumResults()));
    addNavitiaLineModeFilter(query, request.lineModes());
    url.setQuery(query);

    get(
        request, url, reply, nam,
        [](NavitiaParser &parser, const QByteArray &data) {
            return parser.parseDepartures(data);
        },
        [this, reply](NavitiaParser &parser, std::vector<Stopover> &&stopovers) {
            deliverPage(reply, parser, std::move(stopovers));
        });
    return true;
}

bool NavitiaBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    const auto types = request.types();
    if (!(types & (Location::Stop | Location::RentedVehicleStation))) {
        return false;
    }

    QUrlQuery query;
    query.addQueryItem(u"disable_geojson"_s, u"true"_s);
    query.addQueryItem(u"depth"_s, u"1"_s);
    query.addQueryItem(u"count"_s, count(request.maximumResults()));
    if (types & Location::Stop) {
        query.addQueryItem(u"type[]"_s, u"stop_point"_s);
    }
    if (types & Location::RentedVehicleStation) {
        query.addQueryItem(u"type[]"_s, u"poi"_s);
        query.addQueryItem(u"add_poi_infos[]"_s, u"bss_stands"_s);
        // Holds when rental stations, with or without RentedVehicle, are all that is asked for.
        // With stops in the request too, the filter on a POI type is left out.
        if (!(types & ~(Location::RentedVehicleStation | Location::RentedVehicle))) {
            query.addQueryItem(u"filter"_s, u"poi_type.id=poi_type:amenity:bicycle_rental"_s);
        }
    }

    QUrl url;
    const bool nearby = request.hasCoordinate();
    if (nearby) {
        url = serviceUrl("/coord/"_L1 + coordinatePair(request.latitude(), request.longitude()) + "/places_nearby"_L1);
        query.addQueryItem(u"distance"_s, count(request.maximumDistance()));
    } else {
        const auto name = request.name();
        // A search by text needs a text; nothing has been sent yet, so the query can still be
        // declined.
        if (name.isEmpty()) {
            return false;
        }
        url = serviceUrl(u"/places"_s);
        query.addQueryItem(u"q"_s, name);
    }
    url.setQuery(query);

    get(
        request, url, reply, nam,
        [nearby](NavitiaParser &parser, const QByteArray &data) {
            return nearby ? parser.parsePlacesNearby(data) : parser.parsePlaces(data);
        },
        [this, reply, cacheKey = request.cacheKey()](NavitiaParser &parser, std::vector<Location> &&locations) {
            // Comes first because the next two lines move the attributions and the locations away.
            // The cache key was made when the query was sent, as the request itself need not live
            // until the answer.
            Cache::addLocationCacheEntry(backendId(), cacheKey, locations, parser.attributions, locationCacheLifetime);
            addAttributions(reply, std::move(parser.attributions));
            reply->addResult(std::move(locations));
        });
    return true;
}
