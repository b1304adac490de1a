/*
 * Looks up the vehicle layout of a train at a station over HTTP, on top of the Hafas backend it
 * extends. A query is reduced to a train number, a station code and a date, and is refused before
 * anything is sent if the number or code is unusable. Otherwise the answer is handled
 * asynchronously and ends in one result or one error on the reply, with layouts and 404 answers
 * cached.
 */
#include "oebbbackend.h"
#include "oebbvehiclelayoutparser.h"

#include "cache.h"
#include "line.h"
#include "location.h"
#include "route.h"
#include "stopover.h"
#include "uic_p.h"
#include "vehiclelayoutreply.h"
#include "vehiclelayoutrequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
constexpr std::chrono::seconds layoutCacheLifetime{120};
// 30 days, against two minutes for a layout that was found.
constexpr std::chrono::seconds negativeLayoutCacheLifetime{2592000};

// The route name comes first and gives its first run of digits, so "RJX 162" yields "162". Failing
// that, the line's mode and name are searched, where a listed prefix must precede the digits.
// Empty if neither matches.
QString trainNumber(const Stopover &stopover)
{
    const auto route = stopover.route();
    if (!route.name().isEmpty()) {
        static const QRegularExpression routeRx(u"[A-Z]*\\s*(\\d+)"_s);
        const auto match = routeRx.match(route.name());
        if (match.hasMatch()) {
            return match.captured(1);
        }
    }
    static const QRegularExpression lineRx(u"(?:ICE|IC|EC|RJ|RJX|NJ|CAT|D)\\s*(\\d+)"_s);
    const auto line = route.line();
    const auto match = lineRx.match(line.modeString() + line.name());
    return match.hasMatch() ? match.captured(1) : QString();
}
}

OebbBackend::~OebbBackend() = default;

AbstractBackend::Capabilities OebbBackend::capabilities() const
{
    auto caps = HafasMgateBackend::capabilities();
    // Secure is only ever cleared here; an HTTPS endpoint leaves the inherited value alone.
    if (QUrl(m_trainInfoEndpoint).scheme() != "https"_L1) {
        caps.setFlag(Secure, false);
    }
    return caps;
}

bool OebbBackend::queryVehicleLayout(const VehicleLayoutRequest &request, VehicleLayoutReply *reply, QNetworkAccessManager *nam) const
{
    const auto stopover = request.stopover();
    const auto stationId = stopover.stopPoint().identifier(u"ibnr"_s);
    if (!isUicStationCode(stationId)) {
        return false;
    }
    const auto number = trainNumber(stopover);
    if (number.isEmpty()) {
        return false;
    }
    auto dt = stopover.scheduledDepartureTime().isValid() ? stopover.scheduledDepartureTime() : stopover.scheduledArrivalTime();
    if (dt.isValid()) {
        // The date sent must be the local one: 22:30 UTC is already the next day in a zone at
        // UTC+2.
        dt = dt.toTimeZone(OebbVehicleLayoutParser::timeZone());
    }

    QUrl url(m_trainInfoEndpoint + "/backend/info"_L1);
    if (!url.isValid() || (url.scheme() != "https"_L1 && url.scheme() != "http"_L1)) {
        return false;
    }
    QUrlQuery query;
    query.addQueryItem(u"trainNr"_s, number);
    query.addQueryItem(u"station"_s, stationId);
    query.addQueryItem(u"date"_s, dt.isValid() ? dt.toString(u"yyyy-MM-dd"_s) : QString());
    url.setQuery(query);

    const QNetworkRequest netRequest(url);
    logRequest(request, netRequest);
    auto netReply = sendGet(nam, netRequest);
    netReply->setParent(reply);
    // With the reply as context, the handler can't run once the reply is destroyed. The key is
    // copied because the request is only a reference.
    QObject::connect(netReply, &QNetworkReply::finished, reply, [this, reply, netReply, cacheKey = request.cacheKey()]() {
        const auto data = readBody(netReply);
        logReply(reply, netReply, data);
        netReply->deleteLater();
        if (netReply->error() != QNetworkReply::NoError) {
            if (netReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 404) {
                // Only a 404 is remembered; other failures may be temporary, so they leave no
                // cache entry.
                Cache::addNegativeVehicleLayoutCacheEntry(backendId(), cacheKey, negativeLayoutCacheLifetime);
                reply->addError(this, Reply::NotFoundError, netReply->errorString());
            } else {
                reply->addError(this, Reply::NetworkError, networkErrorString(netReply));
            }
            return;
        }
        Stopover result;
        if (!OebbVehicleLayoutParser::parse(result, data)) {
            reply->addError(this, Reply::OtherError, QString());
            return;
        }
        Cache::addVehicleLayoutCacheEntry(backendId(), cacheKey, result, {}, layoutCacheLifetime);
        reply->addResult(result);
    });
    return true;
}
