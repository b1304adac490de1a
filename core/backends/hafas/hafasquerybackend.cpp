/*
 * Turns journey, board and location requests into GET requests on the service's CGI programs and
 * feeds the answers to one shared parser. A query method returns false, with nothing sent, when
 * the request can't be expressed; otherwise it returns true and the outcome reaches the reply
 * object later, from a callback. init() has to run before the first answer is parsed, because it
 * hands the parser its identifier types and line modes. The parser holds only the error of its
 * latest parse, so each callback reads error() directly after parsing and before any other parse.
 */
#include "hafasquerybackend.h"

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

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>

using namespace Movari;

namespace {
// own location results are reused for a month
constexpr std::chrono::seconds locationCacheLifetime{2592000};

// micro-degrees, computed in single precision like the coordinates themselves
QString microDegrees(float degrees)
{
    // The cast drops the fraction toward zero: 7.5 becomes "7500000" and -0.5 becomes "-500000".
    return QString::number(static_cast<int>(degrees * 1000000.0f));
}

// Two-digit year, so 5 March 2024 is sent as "05.03.24". The date is taken from the value's own
// fields, without a time zone conversion.
QString formatDate(const QDateTime &dt)
{
    return dt.date().toString(QStringLiteral("dd.MM.yy"));
}

// 24-hour clock without seconds or zone, e.g. "18:05". It has to come from the same QDateTime as
// formatDate(), or the pair could name different days around midnight.
QString formatTime(const QDateTime &dt)
{
    return dt.time().toString(QStringLiteral("hh:mm"));
}

// the stop suggestions come in whatever charset the Content-Type names
QByteArray toUtf8(const QByteArray &data, const QByteArray &contentType)
{
    // The match is case-sensitive, and everything behind "charset=" (8 characters) counts as the
    // charset name. Without a charset, or with one that Qt has no decoder for, the bytes are
    // passed on unchanged.
    const auto idx = contentType.indexOf("charset=");
    if (idx < 0) {
        return data;
    }
    const auto charset = contentType.mid(idx + 8);
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid()) {
        return data;
    }
    const QString text = decoder.decode(data);
    return text.toUtf8();
}
}

HafasQueryBackend::HafasQueryBackend() = default;
HafasQueryBackend::~HafasQueryBackend() = default;

// The parser works on what it is given here, so the identifier types and product map have to be
// configured before this call. Without it, identifiers in answers would be stored without their
// type names and product classes would have no modes to map to.
void HafasQueryBackend::init()
{
    m_parser.setLocationIdentifierTypes(effectiveLocationIdentifierType(), m_standardLocationIdentifierType);
    m_parser.setLineModeMap(lineModeMap());
    m_parser.setStandardLocationIdentfierCountries(takeStandardLocationIdentifierCountries());
}

AbstractBackend::Capabilities HafasQueryBackend::capabilities() const
{
    Capabilities caps = ArrivalQueries;
    if (m_endpoint.startsWith(QLatin1String("https://"))) {
        caps |= Secure;
    }
    return caps;
}

// Only an identifier of this service satisfies a board or journey query. A location with just a
// name or a coordinate is reported as needing a lookup first, even though locationToQueryString()
// could express it.
bool HafasQueryBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    switch (type) {
    case StopoverQuery:
    case JourneyQuery:
        return locationIdentifier(location).isEmpty();
    }
    return false;
}

// The most precise form wins: identifier, then coordinate, then name. Longitude goes first, as X:
// longitude 7.5 and latitude 50.25 give "A=1@X=7500000@Y=50250000". An empty result makes
// queryJourney() turn the request down.
QString HafasQueryBackend::locationToQueryString(const Location &location) const
{
    if (const auto id = locationIdentifier(location); !id.isEmpty()) {
        return QLatin1String("A=1@L=") + id;
    }
    if (location.hasCoordinate()) {
        return QLatin1String("A=1@X=") + microDegrees(location.longitude()) + QLatin1String("@Y=") + microDegrees(location.latitude());
    }
    if (!location.name().isEmpty()) {
        return QLatin1String("A=1@G=") + location.name();
    }
    return {};
}

QUrl HafasQueryBackend::programUrl(const QString &program, const QString &suffix) const
{
    // Path "/bin/", program "query.exe", language "d" and suffix "y" give "/bin//query.exe/dy".
    // The path is read decoded and written in decoded mode, so that escaped characters aren't
    // escaped twice. Each caller then sets its own query, which replaces one carried by the
    // endpoint.
    QUrl url(m_endpoint);
    // the configured endpoints end in "/", and the service takes the double slash
    url.setPath(url.path(QUrl::FullyDecoded) + QLatin1Char('/') + program + QLatin1Char('/') + preferredLanguage() + suffix, QUrl::DecodedMode);
    return url;
}

bool HafasQueryBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    // Requests that don't include public transport are declined before anything is built or sent.
    if (!(request.modes() & JourneySection::PublicTransport)) {
        return false;
    }
    const auto from = locationToQueryString(request.from());
    const auto to = locationToQueryString(request.to());
    if (from.isEmpty() || to.isEmpty()) {
        return false;
    }

    // Date and time go out as two separate items and carry no zone, so the service sees the
    // wall-clock fields of this value.
    const auto dt = request.dateTime();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("REQ0JourneyStopsS0ID"), from);
    query.addQueryItem(QStringLiteral("REQ0JourneyStopsZ0ID"), to);
    query.addQueryItem(QStringLiteral("REQ0JourneyDate"), formatDate(dt));
    query.addQueryItem(QStringLiteral("REQ0JourneyTime"), formatTime(dt));
    // "1" makes the given time the departure; in any other mode "0" makes it the arrival.
    query.addQueryItem(QStringLiteral("REQ0HafasSearchForw"), request.dateTimeMode() == JourneyRequest::Departure ? QStringLiteral("1") : QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("REQ0JourneyProduct_prod_list_1"), QStringLiteral("1111111111"));
    query.addQueryItem(QStringLiteral("start"), QStringLiteral("Suchen"));
    // the compressed binary answer
    query.addQueryItem(QStringLiteral("h2g-direct"), QStringLiteral("11"));
    query.addQueryItem(QStringLiteral("clientType"), QStringLiteral("ANDROID"));

    auto url = programUrl(QStringLiteral("query.exe"));
    url.setQuery(query);
    const QNetworkRequest netRequest(url);
    logRequest(request, netRequest);
    // Runs once the answer is there, long after this method has returned. It therefore captures
    // the reply pointer and not the request, which is only a reference.
    handleReply(reply, sendGet(nam, netRequest), [this, reply](const QByteArray &data) {
        auto journeys = m_parser.parseQueryJourneyResponse(data);
        if (m_parser.error() != Reply::NoError) {
            reply->addError(this, m_parser.error(), m_parser.errorMessage());
            return;
        }
        reply->addResult(this, std::move(journeys));
    });
    return true;
}

bool HafasQueryBackend::queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const
{
    // The board program is addressed by identifier alone; there is no fallback to coordinate or
    // name here, unlike in queryJourney().
    const auto stopId = locationIdentifier(request.stop());
    if (stopId.isEmpty()) {
        qCDebug(coreLog) << "no station identifier found for departure stop" << backendId();
        return false;
    }

    const auto dt = request.dateTime();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("boardType"), request.mode() == StopoverRequest::QueryDeparture ? QStringLiteral("dep") : QStringLiteral("arr"));
    query.addQueryItem(QStringLiteral("disableEquivs"), QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("maxJourneys"), QString::number(request.maximumResults()));
    query.addQueryItem(QStringLiteral("input"), stopId);
    query.addQueryItem(QStringLiteral("date"), formatDate(dt));
    query.addQueryItem(QStringLiteral("time"), formatTime(dt));
    query.addQueryItem(QStringLiteral("L"), QStringLiteral("vs_java3"));
    query.addQueryItem(QStringLiteral("start"), QStringLiteral("yes"));

    auto url = programUrl(QStringLiteral("stboard.exe"));
    url.setQuery(query);
    const QNetworkRequest netRequest(url);
    logRequest(request, netRequest);
    // Copied out for the callback, which can't rely on the request still existing. It has to agree
    // with the boardType sent above: the parser reads the same attributes for both kinds of board
    // and files them as arrival or departure times according to this flag.
    const bool isArrival = request.mode() == StopoverRequest::QueryArrival;
    handleReply(reply, sendGet(nam, netRequest), [this, reply, isArrival](const QByteArray &data) {
        auto stopovers = m_parser.parseStationBoardResponse(data, isArrival);
        if (m_parser.error() != Reply::NoError) {
            reply->addError(this, m_parser.error(), m_parser.errorMessage());
            return;
        }
        reply->addResult(this, std::move(stopovers));
    });
    return true;
}

// A coordinate takes precedence over a name. The two searches use different programs with
// different answer formats, so the choice is remembered in byCoordinate and picks the matching
// parser method later. A request with neither is declined.
bool HafasQueryBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    if (!(request.types() & Location::Stop)) {
        return false;
    }

    QUrl url;
    QUrlQuery query;
    const bool byCoordinate = request.hasCoordinate();
    if (byCoordinate) {
        url = programUrl(QStringLiteral("query.exe"), QStringLiteral("y"));
        query.addQueryItem(QStringLiteral("performLocating"), QStringLiteral("2"));
        query.addQueryItem(QStringLiteral("tpl"), QStringLiteral("stop2json"));
        query.addQueryItem(QStringLiteral("look_x"), microDegrees(request.longitude()));
        query.addQueryItem(QStringLiteral("look_y"), microDegrees(request.latitude()));
        // Distance and result count are raised to at least 1, so an unset or negative value never
        // reaches the service.
        query.addQueryItem(QStringLiteral("look_maxdist"), QString::number(std::max(request.maximumDistance(), 1)));
        query.addQueryItem(QStringLiteral("look_maxno"), QString::number(std::max(request.maximumResults(), 1)));
    } else if (const auto name = request.name(); !name.isEmpty()) {
        url = programUrl(QStringLiteral("ajax-getstop.exe"));
        query.addQueryItem(QStringLiteral("getstop"), QStringLiteral("1"));
        query.addQueryItem(QStringLiteral("REQ0JourneyStopsS0A"), QStringLiteral("255"));
        query.addQueryItem(QStringLiteral("REQ0JourneyStopsS0G"), name);
        query.addQueryItem(QStringLiteral("REQ0JourneyStopsB"), QString::number(std::max(request.maximumResults(), 1)));
        query.addQueryItem(QStringLiteral("js"), QStringLiteral("true"));
    } else {
        return false;
    }

    url.setQuery(query);
    const QNetworkRequest netRequest(url);
    logRequest(request, netRequest);
    // The finished signal is handled here directly because the charset conversion needs the
    // Content-Type header, which the data-only callbacks of the other queries don't receive.
    auto netReply = sendGet(nam, netRequest);
    // The reply owns the network reply and is also the context of the connection: if it is
    // destroyed early, the transfer goes with it and the callback doesn't run.
    netReply->setParent(reply);
    QObject::connect(netReply, &QNetworkReply::finished, reply, [this, reply, netReply, byCoordinate, cacheKey = request.cacheKey()]() {
        auto data = readBody(netReply);
        // Only the name search is converted; the answer to a coordinate search goes to its parser
        // as received.
        if (!byCoordinate) {
            data = toUtf8(data, netReply->rawHeader("Content-Type"));
        }
        logReply(reply, netReply, data);
        // Deletion waits for the event loop, so reading the error state of netReply below is still
        // valid.
        netReply->deleteLater();
        if (netReply->error() != QNetworkReply::NoError) {
            reply->addError(this, Reply::NetworkError, networkErrorString(netReply));
            return;
        }
        auto locations = byCoordinate ? m_parser.parseQueryLocationResponse(data) : m_parser.parseGetStopResponse(data);
        // Returning here keeps an unreadable answer out of the cache, where it would hide the real
        // result for the whole cache lifetime.
        if (m_parser.error() != Reply::NoError) {
            reply->addError(this, m_parser.error(), m_parser.errorMessage());
            return;
        }
        // Has to come before addResult(), which takes the list by move. A readable answer without
        // any stops is handed to the cache as well.
        Cache::addLocationCacheEntry(backendId(), cacheKey, locations, {}, locationCacheLifetime);
        reply->addResult(std::move(locations));
    });
    return true;
}
