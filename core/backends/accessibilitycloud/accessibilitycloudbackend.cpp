/*
 * Asks an HTTPS service for the elevators and escalators around a coordinate and turns its answer
 * into location results. queryLocation() decides at once whether to ask; the rest happens in its
 * finished handler, which reads the body, has parseEquipmentInfos() decode it, writes the cache
 * entry and then moves the results into the reply. The token travels in the URL of the request, so
 * network error text goes through withoutToken() before it is attached to the reply.
 */
#include "accessibilitycloudbackend.h"
#include "accessibilitycloudparser.h"

#include "cache.h"
#include "locationreply.h"
#include "locationrequest.h"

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
// the service's content-delivery network, whose answers are at most a few minutes old
constexpr auto serviceHost = "accessibility-cloud-v2.freetls.fastly.net"_L1;
// equipment status is live: answers are reused for five minutes only
constexpr std::chrono::seconds resultCacheLifetime{300};
}

AccessibilityCloudBackend::AccessibilityCloudBackend() = default;
AccessibilityCloudBackend::~AccessibilityCloudBackend() = default;

AbstractBackend::Capabilities AccessibilityCloudBackend::capabilities() const
{
    return Secure;
}

QString AccessibilityCloudBackend::withoutToken(QString text) const
{
    // The value ends at the first '&', '#' or white space: "appToken=abc&x=1" becomes
    // "appToken=&x=1".
    static const QRegularExpression tokenItem(u"(appToken=)[^&#\\s]*"_s);
    text.replace(tokenItem, u"\\1"_s);
    // Catches the token where a text has it without its key.
    if (!m_token.isEmpty()) {
        text.remove(m_token);
    }
    return text;
}

bool AccessibilityCloudBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    // the service refuses requests without a token
    if (!(request.types() & Location::Equipment) || !request.hasCoordinate() || m_token.isEmpty()) {
        return false;
    }

    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(serviceHost);
    url.setPath(u"/equipment-infos"_s);
    QUrlQuery query;
    // Format 'g' counts significant digits, not decimals: 52.520008 is sent as "52.52" and
    // 13.404954 as "13.405".
    query.addQueryItem(u"latitude"_s, QString::number(double(request.latitude()), 'g', 6));
    query.addQueryItem(u"longitude"_s, QString::number(double(request.longitude()), 'g', 6));
    query.addQueryItem(u"accuracy"_s, QString::number(request.maximumDistance()));
    query.addQueryItem(u"appToken"_s, m_token);
    url.setQuery(query);

    QNetworkRequest netRequest(url);
    netRequest.setRawHeader("Accept", "application/json");
    logRequest(request, netRequest);

    auto netReply = sendGet(nam, netRequest);
    // The reply owns the network reply and is also the context of the connection, so the handler
    // can't run on a destroyed reply. The cache key is captured by value because the request is
    // just a reference that may be gone by then.
    netReply->setParent(reply);
    QObject::connect(netReply, &QNetworkReply::finished, reply, [this, reply, netReply, cacheKey = request.cacheKey()]() {
        netReply->deleteLater();
        const auto data = readBody(netReply);
        logReply(reply, netReply, data);
        if (netReply->error() != QNetworkReply::NoError) {
            reply->addError(this, Reply::NetworkError, withoutToken(networkErrorString(netReply)));
            return;
        }

        EquipmentInfoResult result;
        if (!parseEquipmentInfos(result, data)) {
            reply->addError(this, Reply::OtherError, u"Unreadable equipment answer"_s);
            return;
        }
        // nothing working or broken nearby is live news too: no month-long negative entry
        Cache::addLocationCacheEntry(backendId(), cacheKey, result.locations, result.attributions, resultCacheLifetime);
        // Moving empties both vectors, so the cache entry has to be written before this.
        addAttributions(reply, std::move(result.attributions));
        reply->addResult(std::move(result.locations));
    });
    return true;
}
