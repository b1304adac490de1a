/*
 * Sends location, board and journey requests to a single endpoint, where the "eID" parameter
 * selects the service. Each query method only builds its parameters and names a parser method; the
 * shared get() sends the request, parses the answer and passes on either an error or the result. A
 * new parser is made for each answer, so no parse state is shared between requests. Location
 * results are also cached unless they contain live data.
 */
#include "ivvassbackend.h"
#include "ivvassparser.h"

#include "cache.h"
#include "ifopt_p.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// own location results are reused for a month
constexpr std::chrono::seconds locationCacheLifetime{2592000};

// Six significant digits, not six decimals: 50.94131 becomes "50.9413". The decimal separator is a
// point in any locale, which keeps the comma free for coordinatePair().
QString coordinate(float value)
{
    return QString::number(double(value), 'g', 6);
}

// Latitude comes first, e.g. "50.9413,7.5".
QString coordinatePair(const Location &location)
{
    return coordinate(location.latitude()) + u',' + coordinate(location.longitude());
}

// elevator states and vehicle positions change by the minute
bool isLive(const std::vector<Location> &locations)
{
    // One live entry is enough to keep the whole list out of the cache, since a result is stored
    // as a unit.
    return std::any_of(locations.begin(), locations.end(), [](const Location &loc) {
        return loc.type() == Location::Equipment || loc.type() == Location::RentedVehicle;
    });
}
}

IvvAssBackend::IvvAssBackend() = default;
IvvAssBackend::~IvvAssBackend() = default;

AbstractBackend::Capabilities IvvAssBackend::capabilities() const
{
    return m_endpoint.scheme() == "https"_L1 ? Secure : Capabilities();
}

// A coordinate or an IFOPT identifier is enough for both boards and journeys, so the query type
// makes no difference. The query methods don't check this again and expect the location to be
// resolved by then.
bool IvvAssBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    Q_UNUSED(type)
    return !location.hasCoordinate() && !location.hasIdentifier(ifoptIdentifierType());
}

// A coordinate is preferred here, whereas queryStopover() prefers the identifier. With neither,
// the result is an empty text.
QString IvvAssBackend::locationParameter(const Location &location)
{
    return location.hasCoordinate() ? coordinatePair(location) : location.identifier(ifoptIdentifierType());
}

void IvvAssBackend::addProductFilter(const std::vector<Line::Mode> &lineModes, QUrlQuery &query)
{
    QStringList products;
    for (const auto &product : ivvAssProducts) {
        // The binary search requires the requested modes to be sorted ascending; in an unsorted
        // list some would be missed. Products are joined in the order of the table, not of the
        // request.
        if (std::binary_search(lineModes.begin(), lineModes.end(), product.mode)) {
            products.push_back(product.name);
        }
    }
    // Without a selected product the parameter is left out completely, so an empty mode list means
    // no restriction.
    if (!products.isEmpty()) {
        query.addQueryItem(u"p"_s, products.join(u','));
    }
}

QString IvvAssBackend::requestTime(const QDateTime &dt) const
{
    // With a zone of Europe/Berlin, 12:00 UTC on a summer day is sent as 14:00:00. The text
    // carries no offset, so the conversion has to happen here. Without a valid zone the time is
    // written as it stands.
    const auto tz = timeZone();
    // the wall-clock time of the backend's zone, written from its own fields: rebuilt as a
    // time of the machine's zone it would be lost in that zone's daylight-saving gap
    const auto local = tz.isValid() ? dt.toTimeZone(tz) : dt;
    return local.toString(u"yyyy-MM-dd'T'HH:mm:ss"_s);
}

// Common path of all three queries. Parse is a pointer to an IvvAssParser method and OnResult
// takes its result by move; onResult runs only if parsing gave no error message.
template <typename Request, typename ReplyT, typename Parse, typename OnResult>
void IvvAssBackend::get(const Request &request, ReplyT *reply, QNetworkAccessManager *nam, const QUrlQuery &query, Parse parse, OnResult onResult) const
{
    // Works on a copy, as the configured endpoint is shared by all requests.
    auto url = m_endpoint;
    url.setQuery(query);
    QNetworkRequest netRequest(url);
    // Has to be applied before sending, since the connection takes its settings from the request.
    applySslConfiguration(netRequest);
    logRequest(request, netRequest);

    auto netReply = sendGet(nam, netRequest);
    // parse and onResult are captured by value because the answer arrives after get() has
    // returned.
    handleReply(reply, netReply, [this, reply, parse, onResult](const QByteArray &data) {
        IvvAssParser parser(timeZone(), backendId());
        auto result = (parser.*parse)(data);
        // A non-empty message is the only sign of failure; the result is then discarded even if it
        // holds entries.
        if (!parser.errorMessage().isEmpty()) {
            reply->addError(this, Reply::OtherError, parser.errorMessage());
            return;
        }
        onResult(std::move(result));
    });
}

bool IvvAssBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    // A coordinate search is accepted for any location type, a name search only if stops are
    // wanted.
    if (!request.hasCoordinate() && !(request.types() & Location::Stop)) {
        return false;
    }

    QUrlQuery query;
    // The coordinate wins if the request has both. The two services differ in their parameters,
    // but both answers go through parseLocations().
    if (request.hasCoordinate()) {
        query.addQueryItem(u"eID"_s, u"tx_ekap_here"_s);
        query.addQueryItem(u"lat"_s, coordinate(request.latitude()));
        query.addQueryItem(u"lon"_s, coordinate(request.longitude()));
    } else {
        query.addQueryItem(u"eID"_s, u"tx_vrsinfo_ass2_objects"_s);
        query.addQueryItem(u"t"_s, u"s"_s);
        query.addQueryItem(u"q"_s, request.location().name());
    }
    query.addQueryItem(u"sc"_s, QString::number(request.maximumResults()));
    query.addQueryItem(u"ac"_s, u"0"_s);
    query.addQueryItem(u"pc"_s, u"0"_s);

    get(request, reply, nam, query, &IvvAssParser::parseLocations, [this, reply, request](std::vector<Location> &&locations) {
        // The request is captured by value because its cache key is needed only now. Caching comes
        // before addResult(), which moves the list away.
        if (!isLive(locations)) {
            Cache::addLocationCacheEntry(backendId(), request.cacheKey(), locations, {}, locationCacheLifetime);
        }
        reply->addResult(std::move(locations));
    });
    return true;
}

bool IvvAssBackend::queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const
{
    QUrlQuery query;
    query.addQueryItem(u"eID"_s, u"tx_vrsinfo_ass2_timetable"_s);
    // The identifier names the stop exactly; the coordinate is used only if there is none.
    if (const auto ifopt = request.stop().identifier(ifoptIdentifierType()); !ifopt.isEmpty()) {
        query.addQueryItem(u"i"_s, ifopt);
    } else {
        query.addQueryItem(u"r"_s, coordinatePair(request.stop()));
    }
    query.addQueryItem(u"c"_s, QString::number(request.maximumResults()));
    addProductFilter(request.lineModes(), query);
    query.addQueryItem(u"t"_s, requestTime(request.dateTime()));

    get(request, reply, nam, query, &IvvAssParser::parseStopovers, [this, reply](std::vector<Stopover> &&stopovers) {
        reply->addResult(this, std::move(stopovers));
    });
    return true;
}

bool IvvAssBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    QUrlQuery query;
    query.addQueryItem(u"eID"_s, u"tx_vrsinfo_ass2_router"_s);
    query.addQueryItem(u"f"_s, locationParameter(request.from()));
    query.addQueryItem(u"t"_s, locationParameter(request.to()));
    // The parameter's name carries the time mode: "d" for departure, "a" for arrival, with the
    // same time format.
    query.addQueryItem(request.dateTimeMode() == JourneyRequest::Departure ? u"d"_s : u"a"_s, requestTime(request.dateTime()));
    query.addQueryItem(u"c"_s, QString::number(request.maximumResults()));
    query.addQueryItem(u"s"_s, u"t"_s);
    addProductFilter(request.lineModes(), query);
    // One letter group per option: stops and paths together give "vdpa", neither gives "a". The
    // trailing "a" is always sent, so the parameter is never empty.
    QString options;
    if (request.includeIntermediateStops()) {
        options += u'v';
    }
    if (request.includePaths()) {
        options += "dp"_L1;
    }
    options += u'a';
    query.addQueryItem(u"o"_s, options);

    get(request, reply, nam, query, &IvvAssParser::parseJourneys, [this, reply](std::vector<Journey> &&journeys) {
        reply->addResult(this, std::move(journeys));
    });
    return true;
}
