/*
 * Adds coach layouts to a HAFAS backend by asking a second service about one train at one time.
 * queryVehicleLayout() turns away stops outside a fixed area and stopovers without a train number
 * or time, then builds the URL from trainNumber() and the time in Berlin. The body of the answer
 * goes to a DeutscheBahnVehicleLayoutParser, whose stopover or error ends up in the reply.
 */
#include "deutschebahnbackend.h"
#include "deutschebahnvehiclelayoutparser.h"

#include "cache.h"
#include "location.h"
#include "logging_p.h"
#include "stopover.h"
#include "timezonetable_p.h"
#include "vehiclelayoutreply.h"
#include "vehiclelayoutrequest.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPolygonF>
#include <QRegularExpression>
#include <QUrl>

#include <chrono>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// A layout that was found is reused for two minutes, a not-found answer for a day.
constexpr std::chrono::seconds layoutCacheLifetime{120};
constexpr std::chrono::seconds negativeLayoutCacheLifetime{86400};

// where the service has coach sequences, (longitude, latitude)
const QPolygonF &serviceArea()
{
    static const QPolygonF area({{5.56384, 55.0492}, {6.131, 47.2565}, {15.4307, 47.4737}, {14.6794, 54.7568}});
    return area;
}

// The route name is tried first: "ICE 599" and "599" both give "599". Without a number there, the
// line is used, but only behind one of the listed prefixes, so a line "RE 5" gives an empty result
// and not "5".
QString trainNumber(const Stopover &stopover)
{
    const auto route = stopover.route();
    if (!route.name().isEmpty()) {
        static const QRegularExpression routeRx(u"(?:[A-Z]+)?\\s*(\\d+)"_s);
        const auto match = routeRx.match(route.name());
        if (match.hasMatch()) {
            return match.captured(1);
        }
    }
    static const QRegularExpression lineRx(u"(?:ICE|IC|EC|RJ|NJ)\\s*(\\d+)"_s);
    const auto line = route.line();
    const auto match = lineRx.match(line.modeString() + line.name());
    return match.hasMatch() ? match.captured(1) : QString();
}
}

DeutscheBahnBackend::~DeutscheBahnBackend() = default;

AbstractBackend::Capabilities DeutscheBahnBackend::capabilities() const
{
    // The base class judges its own endpoint; the second one can only take the flag away, never
    // add it.
    auto caps = HafasMgateBackend::capabilities();
    if (QUrl(m_coachSequenceEndpoint).scheme() != "https"_L1) {
        caps.setFlag(Secure, false);
    }
    return caps;
}

bool DeutscheBahnBackend::queryVehicleLayout(const VehicleLayoutRequest &request, VehicleLayoutReply *reply, QNetworkAccessManager *nam) const
{
    const auto stopover = request.stopover();
    const auto stop = stopover.stopPoint();
    if (!stop.hasCoordinate() || !serviceArea().containsPoint(QPointF(stop.longitude(), stop.latitude()), Qt::WindingFill)) {
        qCDebug(coreLog) << "request outside of bounding box";
        return false;
    }

    // The arrival stands in where no departure is known, as at a train's last stop.
    auto dt = stopover.scheduledDepartureTime().isValid() ? stopover.scheduledDepartureTime() : stopover.scheduledArrivalTime();
    const auto number = trainNumber(stopover);
    if (number.isEmpty() || !dt.isValid()) {
        return false;
    }

    const auto berlin = timeZoneForId("Europe/Berlin");
    // The URL carries a bare local time without a zone, so the conversion has to come before
    // formatting. Using the same zone for the current time makes both sides of the day count below
    // change date at the same midnight.
    dt = dt.toTimeZone(berlin);
    const auto now = QDateTime::currentDateTime().toTimeZone(berlin);
    const auto days = now.daysTo(dt);
    // Yesterday, today and tomorrow are kept. A departure at 14:05 a week ahead is asked for as
    // 14:05 today.
    if (days > 1 || days < -1) {
        qCDebug(coreLog) << "adjusting departure time to today:" << dt;
        dt.setDate(now.date());
    }

    // For train 599 at 14:05 the path ends in "/599/", eight digits of date and "1405".
    const QUrl url(m_coachSequenceEndpoint + "/wagenreihung/1.0/"_L1 + number + QLatin1Char('/') + dt.toString(u"yyyyMMddHHmm"_s));
    if (!url.isValid() || (url.scheme() != "https"_L1 && url.scheme() != "http"_L1)) {
        return false;
    }
    const QNetworkRequest netRequest(url);
    logRequest(request, netRequest);
    handleReply(reply, sendGet(nam, netRequest), [this, reply, cacheKey = request.cacheKey()](const QByteArray &data) {
        DeutscheBahnVehicleLayoutParser parser;
        if (parser.parse(data)) {
            Cache::addVehicleLayoutCacheEntry(backendId(), cacheKey, parser.stopover, {}, layoutCacheLifetime);
            reply->addResult(parser.stopover);
            return;
        }
        // Other errors, such as an unreadable body, leave no cache entry, so they don't block the
        // next attempt.
        if (parser.error == Reply::NotFoundError) {
            Cache::addNegativeVehicleLayoutCacheEntry(backendId(), cacheKey, negativeLayoutCacheLifetime);
        }
        reply->addError(this, parser.error, parser.errorMessage);
    });
    return true;
}
