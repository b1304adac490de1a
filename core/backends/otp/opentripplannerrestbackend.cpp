/*
 * Answers stop, departure and journey queries by sending one GET request each and turning the JSON
 * answer into results. Each query method first checks whether it can serve the request and returns
 * false without sending anything if not. It then builds the query, and get() sends it and passes
 * the parsed document to a callback. The callback checks the JSON type before a parser made for
 * that one answer reads it. Identifiers are stored and looked up under backendId(), so a stop
 * found by a location query can be used in later departure and journey queries.
 */
#include "opentripplannerrestbackend.h"
#include "opentripplannerparser.h"

#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// six significant digits, like printf's "%g"
QString coordinateText(float value)
{
    // QString::number ignores the locale, so the decimal separator is a point, and trailing zeros
    // are dropped: 52.520008 becomes "52.52" and 13.404954 becomes "13.405".
    return QString::number(double(value), 'g', 6);
}

// Called when the document is not of the expected type. That also happens with well-formed JSON,
// for example an object in place of an array, and then there is no parser error to quote.
QString invalidAnswerMessage(const QJsonParseError &error)
{
    return error.error != QJsonParseError::NoError ? u"Invalid answer: "_s + error.errorString() : u"Invalid answer: unexpected JSON type"_s;
}
}

OpenTripPlannerRestBackend::OpenTripPlannerRestBackend() = default;
OpenTripPlannerRestBackend::~OpenTripPlannerRestBackend() = default;

AbstractBackend::Capabilities OpenTripPlannerRestBackend::capabilities() const
{
    return endpoint.startsWith("https://"_L1) ? Secure : Capabilities{};
}

bool OpenTripPlannerRestBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    // A departure query puts the stop identifier into the URL path, so a coordinate is not enough
    // there. A journey query can send either one.
    switch (type) {
    case StopoverQuery:
        return !location.hasIdentifier(backendId());
    case JourneyQuery:
        return !location.hasCoordinate() && !location.hasIdentifier(backendId());
    }
    return false;
}

QString OpenTripPlannerRestBackend::locationParameter(const Location &location) const
{
    // The coordinate wins even when the location also has an identifier.
    if (location.hasCoordinate()) {
        return coordinateText(location.latitude()) + u',' + coordinateText(location.longitude());
    }
    return location.identifier(backendId());
}

QUrl OpenTripPlannerRestBackend::requestUrl(const QString &path, const QUrlQuery &query) const
{
    // The two strings are joined as they are, without adding a slash. Strict mode keeps the
    // percent-encoding of the path instead of trying to correct it.
    QUrl url(endpoint + path, QUrl::StrictMode);
    url.setQuery(query);
    return url;
}

// A parse failure is not reported here: onData then gets a null document, so its isArray() or
// isObject() check fails and it can build the message from the error.
template <typename Request, typename ReplyT, typename OnData>
void OpenTripPlannerRestBackend::get(const Request &request, const QUrl &url, ReplyT *reply, QNetworkAccessManager *nam, OnData &&onData) const
{
    QNetworkRequest netRequest(url);
    logRequest(request, netRequest);

    auto netReply = sendGet(nam, netRequest);
    handleReply(reply, netReply, [onData = std::forward<OnData>(onData)](const QByteArray &data) mutable {
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(data, &error);
        onData(doc, error);
    });
}

bool OpenTripPlannerRestBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    if (!(request.types() & Location::Stop)) {
        return false;
    }

    QUrlQuery query;
    QString path;
    if (request.hasCoordinate()) {
        path = u"index/stops"_s;
        query.addQueryItem(u"lat"_s, coordinateText(request.latitude()));
        query.addQueryItem(u"lon"_s, coordinateText(request.longitude()));
        // A distance of zero or less is raised to a radius of 1.
        query.addQueryItem(u"radius"_s, QString::number(std::max(request.maximumDistance(), 1)));
    } else {
        const auto name = request.name();
        if (name.isEmpty()) {
            return false;
        }
        path = u"geocode"_s;
        query.addQueryItem(u"query"_s, name);
        query.addQueryItem(u"stops"_s, u"true"_s);
        query.addQueryItem(u"corners"_s, u"false"_s);
    }

    // Kept as a copy because the callback runs after this method has returned. It must pick the
    // parser that matches the path chosen above.
    const bool byCoordinate = request.hasCoordinate();
    get(request, requestUrl(path, query), reply, nam, [this, reply, byCoordinate](const QJsonDocument &doc, const QJsonParseError &error) {
        if (!doc.isArray()) {
            reply->addError(this, Reply::OtherError, invalidAnswerMessage(error));
            return;
        }
        const OpenTripPlannerParser parser(backendId());
        reply->addResult(byCoordinate ? parser.parseLocationsArray(doc.array()) : parser.parseGeocodeResult(doc.array()));
    });
    return true;
}

bool OpenTripPlannerRestBackend::queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const
{
    // one path segment, whatever the identifier holds: everything but the characters a segment may carry is encoded
    const auto stopId = QString::fromUtf8(QUrl::toPercentEncoding(request.stop().identifier(backendId()), "!$&'()*+,;=:@"));
    QUrlQuery query;
    // the board starts at "startTime"; the service reads no "date" here
    query.addQueryItem(u"startTime"_s, QString::number(request.dateTime().toSecsSinceEpoch()));
    query.addQueryItem(u"numberOfDepartures"_s, u"12"_s);
    // Stop times without boarding are of no use on a departure board, but they count for arrivals.
    query.addQueryItem(u"omitNonPickups"_s, request.mode() == StopoverRequest::QueryDeparture ? u"true"_s : u"false"_s);

    get(request, requestUrl("index/stops/"_L1 + stopId + "/stoptimes"_L1, query), reply, nam,
        [this, reply](const QJsonDocument &doc, const QJsonParseError &error) {
            if (!doc.isArray()) {
                reply->addError(this, Reply::OtherError, invalidAnswerMessage(error));
                return;
            }
            const OpenTripPlannerParser parser(backendId());
            auto stopovers = parser.parseDeparturesArray(doc.array());
            // The request is taken from the reply, since the method's own parameter may be gone
            // when the answer arrives.
            const auto &stop = reply->request().stop();
            for (auto &stopover : stopovers) {
                stopover.setStopPoint(stop);
            }
            reply->addResult(this, std::move(stopovers));
        });
    return true;
}

bool OpenTripPlannerRestBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    if (!(request.modes() & JourneySection::PublicTransport)) {
        return false;
    }

    auto dt = request.dateTime();
    // Date and time are sent as plain wall-clock values without an offset, so they must be in the
    // service's zone. With a zone two hours ahead of UTC, 23:30 UTC is sent as 01:30 of the next
    // day. Without a valid zone the request's own is kept.
    if (const auto tz = timeZone(); tz.isValid()) {
        dt = dt.toTimeZone(tz);
    }
    QUrlQuery query;
    query.addQueryItem(u"fromPlace"_s, locationParameter(request.from()));
    query.addQueryItem(u"toPlace"_s, locationParameter(request.to()));
    query.addQueryItem(u"date"_s, dt.date().toString(Qt::ISODate));
    query.addQueryItem(u"time"_s, dt.time().toString(u"hh:mm:ss"_s));
    query.addQueryItem(u"arriveBy"_s, request.dateTimeMode() == JourneyRequest::Arrival ? u"true"_s : u"false"_s);

    get(request, requestUrl(u"plan"_s, query), reply, nam, [this, reply](const QJsonDocument &doc, const QJsonParseError &error) {
        if (!doc.isObject()) {
            reply->addError(this, Reply::OtherError, invalidAnswerMessage(error));
            return;
        }
        const auto obj = doc.object();
        const auto planError = obj.value("error"_L1).toObject();
        // A plan is required only when there is no error object, because a "noPath" error may come
        // without one and then gives an empty journey list.
        if (planError.isEmpty() && !obj.value("plan"_L1).isObject()) {
            reply->addError(this, Reply::OtherError, u"Invalid answer: no plan"_s);
            return;
        }
        // only "no path" is an answer; any other error must not pass for an empty result
        if (!planError.isEmpty() && !planError.value("noPath"_L1).toBool()) {
            auto message = planError.value("msg"_L1).toString();
            reply->addError(this, Reply::NetworkError, message.isEmpty() ? u"Invalid answer: service error"_s : message);
            return;
        }
        OpenTripPlannerParser parser(backendId());
        reply->addResult(this, parser.parseJourneys(obj));
    });
    return true;
}
