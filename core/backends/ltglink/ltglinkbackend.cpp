/*
 * Answers location and journey queries for LTG Link from a station list and a journey search
 * service. The list is downloaded on demand into m_stations; while that is empty, both kinds of
 * query are handed to m_download together with loadStations. Location queries are answered from
 * the list alone. A journey query sends a search, from which parseSearch builds the sections and
 * starts one route download per suitable journey to get its intermediate stops; the last download
 * to finish delivers all journeys at once. Without a station list endpoint neither query sends
 * anything.
 */
#include "ltglinkbackend.h"

#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "logging_p.h"
#include "stationnameutil_p.h"
#include "stopover.h"
#include "timezonetable_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
constexpr auto identifierType = "ltglinkint"_L1;
constexpr auto defaultEndpoint = "https://bilietas.ltglink.lt"_L1;
constexpr auto stationListPath = "/api/turnit/search"_L1;
constexpr auto searchPath = "/api/v2021/en-gb/journeys/search"_L1;

// Results of one journey query, shared by its route downloads.
struct SearchState {
    std::vector<Journey> journeys;
    // Route downloads started but not yet finished. The handler that brings it to 0 delivers the
    // journeys, so each download has to be counted down exactly once, whether it succeeds or
    // fails.
    int pendingRoutes = 0;
};

// A value that is missing, is no string or names no valid zone gives the fallback.
QTimeZone zoneOf(const QJsonValue &id, const QTimeZone &fallback)
{
    const auto tz = timeZoneForId(id.toString().toUtf8());
    return tz.isValid() ? tz : fallback;
}

// The answer's wall-clock time in the zone of its stop, whatever offset the text carries.
QDateTime readTime(const QJsonValue &value, const QTimeZone &tz)
{
    // The offset is parsed but then ignored: "2024-05-01T08:15:00+00:00" with Europe/Vilnius
    // becomes 08:15 in Vilnius, not 11:15. A missing or unreadable text gives an invalid time,
    // which is how an absent actual time stays unset.
    const auto dt = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!dt.isValid()) {
        return {};
    }
    return QDateTime(dt.date(), dt.time(), tz);
}

// expected where given, else scheduled
QDateTime departureOf(const JourneySection &section)
{
    return section.hasExpectedDepartureTime() ? section.expectedDepartureTime() : section.scheduledDepartureTime();
}

QDateTime arrivalOf(const JourneySection &section)
{
    return section.hasExpectedArrivalTime() ? section.expectedArrivalTime() : section.scheduledArrivalTime();
}

int stopId(const QJsonObject &end)
{
    // Gives -1 where the stop or its id is missing, so that it is not taken for id 0.
    return end.value("Stop"_L1).toObject().value("Id"_L1).toInt(-1);
}
}

LTGLinkBackend::LTGLinkBackend()
    : m_endpoint(defaultEndpoint)
{
}

LTGLinkBackend::~LTGLinkBackend() = default;

AbstractBackend::Capabilities LTGLinkBackend::capabilities() const
{
    return Secure;
}

bool LTGLinkBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    // The query type makes no difference, since both ends of a journey search are sent as this
    // service's own stop ids. A location without one has to be looked up by name beforehand.
    Q_UNUSED(type)
    return !location.hasIdentifier(identifierType);
}

Location LTGLinkBackend::stationToLocation(const Station &station)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setCoordinate(station.latitude, station.longitude);
    loc.setIdentifier(identifierType, QString::number(station.id));
    loc.setName(station.name);
    return loc;
}

Location LTGLinkBackend::stopLocation(int id, const QString &name, const JourneyRequest &request) const
{
    // The sources are tried from the most complete to the poorest: the station list with name and
    // coordinate, then the ends of the request, which may know more than the answer, and last a
    // bare stop made of the id and the name in the answer.
    const auto it = m_stations.find(id);
    if (it != m_stations.end()) {
        return stationToLocation(it->second);
    }
    const auto idText = QString::number(id);
    // Identifiers are stored as text, so the number is compared in the same form that
    // stationToLocation writes: 17 matches "17".
    for (const auto &end : {request.from(), request.to()}) {
        if (end.identifier(identifierType) == idText) {
            return end;
        }
    }
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(name);
    loc.setIdentifier(identifierType, idText);
    return loc;
}

void LTGLinkBackend::loadStations(QObject *task, QNetworkAccessManager *nam) const
{
    QUrl url(m_stationListEndpoint);
    url.setPath(stationListPath);
    QUrlQuery query;
    query.addQueryItem(u"locale"_s, preferredLanguage());
    url.setQuery(query);
    auto netReply = sendGet(nam, QNetworkRequest(url));
    // The task owns the network reply and is also the context of the connection below. If the task
    // is destroyed early, the download goes with it and the handler does not run.
    netReply->setParent(task);
    QObject::connect(netReply, &QNetworkReply::finished, task, [this, task, netReply]() {
        netReply->deleteLater();
        const auto data = readBody(netReply);
        logReply(task, netReply, data);
        // Each way through this handler ends in one call of finish; a new early return needs one
        // too, or the deferred queries are never told that the download has ended.
        if (netReply->error() != QNetworkReply::NoError) {
            m_download.finish(networkErrorString(netReply));
            return;
        }
        // Parse errors are not checked separately: unreadable data gives an empty document, the
        // loops find nothing and m_stations stays empty.
        const auto countries = QJsonDocument::fromJson(data).object().value("Stops"_L1).toObject().value("Countries"_L1).toArray();
        for (const auto &country : countries) {
            for (const auto &city : country.toObject().value("Cities"_L1).toArray()) {
                for (const auto &stopValue : city.toObject().value("BusStops"_L1).toArray()) {
                    const auto stop = stopValue.toObject();
                    Station station;
                    station.id = stop.value("BusStopId"_L1).toInt();
                    station.name = stop.value("BusStopName"_L1).toString();
                    // Normalized once on loading, with the same function as the search key in
                    // runLocationQuery. Both sides have to use it, or names would no longer match.
                    station.normalizedName = normalizeStationName(station.name);
                    const auto coordinates = stop.value("Coordinates"_L1).toObject();
                    // NAN marks a missing coordinate; 0 would place the station at a real
                    // position.
                    station.latitude = static_cast<float>(coordinates.value("Latitude"_L1).toDouble(NAN));
                    station.longitude = static_cast<float>(coordinates.value("Longitude"_L1).toDouble(NAN));
                    // try_emplace keeps the entry that is already there, so when a BusStopId
                    // occurs several times the first one wins.
                    m_stations.try_emplace(station.id, std::move(station));
                }
            }
        }
        // a list that held none is no list this backend can read
        m_download.finish(u"No stations in the station list."_s, Reply::OtherError);
    });
}

bool LTGLinkBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    return !m_stationListEndpoint.isEmpty() && runLocationQuery(request, reply, nam, true);
}

bool LTGLinkBackend::runLocationQuery(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam, bool mayLoad) const
{
    if (m_stations.empty()) {
        // Passes on the complete query, together with the method that fills m_stations and this
        // method itself, so the search below never works on an empty list.
        return m_download.defer(this, &LTGLinkBackend::loadStations, &LTGLinkBackend::runLocationQuery, request, reply, nam, mayLoad);
    }

    const auto key = normalizeStationName(request.name());
    std::vector<Location> result;
    for (const auto &[id, station] : m_stations) {
        // Matches the key anywhere in the name, not just at its start: "oro" finds "vilnius oro
        // uostas". An empty key would match every station.
        if (station.normalizedName.contains(key)) {
            result.push_back(stationToLocation(station));
        }
    }
    reply->addResult(std::move(result));
    // The result has already been added, so no request is under way; runJourneyQuery returns true
    // after sending one.
    return false;
}

bool LTGLinkBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    if (m_stationListEndpoint.isEmpty()) {
        return false;
    }
    return runJourneyQuery(request, reply, nam, true);
}

bool LTGLinkBackend::runJourneyQuery(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam, bool mayLoad) const
{
    // The search itself needs just the two identifiers, but the stops in its answer are completed
    // from the station list by stopLocation, so the list has to be there first.
    if (m_stations.empty()) {
        return m_download.defer(this, &LTGLinkBackend::loadStations, &LTGLinkBackend::runJourneyQuery, request, reply, nam, mayLoad);
    }

    QUrl url(m_endpoint);
    // The service is asked for a whole day, and the day depends on the zone: 22:30 UTC on 1 May is
    // 01:30 on 2 May in Vilnius, so departureDate is 2 May. The time of day is not sent;
    // parseSearch applies it to the journeys in the answer.
    url.setPath(searchPath);
    // the comma of the passenger list goes out encoded, exactly so
    url.setQuery("departureDate="_L1 + request.dateTime().toTimeZone(timeZone().isValid() ? timeZone() : timeZoneForId("Europe/Vilnius")).date().toString(Qt::ISODate)
                     + "&currencyId=CURRENCY.EUR&Passengers=BONUS_SCHEME_GROUP.ADULT%2C1&OriginStopId="_L1
                     + QString::fromLatin1(QUrl::toPercentEncoding(request.from().identifier(identifierType)))
                     + "&DestinationStopId="_L1 + QString::fromLatin1(QUrl::toPercentEncoding(request.to().identifier(identifierType))),
                 QUrl::StrictMode);
    auto netReply = sendGet(nam, QNetworkRequest(url));
    // The request is captured by value, because the answer arrives after this method has returned
    // and the caller's object may be gone by then.
    handleReply(reply, netReply, [this, request, reply, nam](const QByteArray &data) {
        parseSearch(data, request, reply, nam);
    });
    return true;
}

void LTGLinkBackend::parseSearch(const QByteArray &data, const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // not "no journeys": that would be remembered as an empty answer
        reply->addError(this, Reply::OtherError,
                        error.error != QJsonParseError::NoError ? error.errorString() : u"Unexpected journey search answer."_s);
        return;
    }

    // The same zone as for the date in runJourneyQuery; it applies to stops whose own zone is
    // missing or unknown.
    const auto fallbackZone = timeZone().isValid() ? timeZone() : timeZoneForId("Europe/Vilnius");
    // Shared ownership lets the state outlive this method: each route handler holds a reference,
    // and the last one to go frees it.
    auto state = std::make_shared<SearchState>();
    for (const auto &journeyValue : doc.object().value("Journeys"_L1).toArray()) {
        const auto journeyObj = journeyValue.toObject();
        std::vector<JourneySection> sections;
        for (const auto &legValue : journeyObj.value("Legs"_L1).toArray()) {
            const auto leg = legValue.toObject();
            const auto origin = leg.value("Origin"_L1).toObject();
            const auto destination = leg.value("Destination"_L1).toObject();
            const auto originZone = zoneOf(origin.value("TimeZone"_L1), fallbackZone);
            const auto destinationZone = zoneOf(destination.value("TimeZone"_L1), fallbackZone);

            const auto lineObj = leg.value("Line"_L1).toObject();
            Line line;
            line.setName(lineObj.value("Number"_L1).toString());
            line.setMode(Line::Train);
            const auto type = lineObj.value("TransportationType"_L1).toObject().value("Id"_L1);
            // An unknown type is merely logged and the mode stays Train. A leg without any type is
            // accepted silently.
            if (!type.isUndefined() && type.toString() != "LINE_TRANSPORTATION_TYPE.TRAIN"_L1) {
                qCDebug(coreLog) << "ltglink: Unknown transportation type" << type.toString() << ", falling back to train";
            }
            Route route;
            route.setLine(line);

            JourneySection section;
            section.setMode(JourneySection::PublicTransport);
            // Departure and arrival are read in the zones of their own stops, so a trip across a
            // zone border keeps the right duration although the answer is read as plain clock
            // times.
            section.setFrom(stopLocation(stopId(origin), origin.value("Stop"_L1).toObject().value("Name"_L1).toString(), request));
            section.setTo(stopLocation(stopId(destination), destination.value("Stop"_L1).toObject().value("Name"_L1).toString(), request));
            section.setScheduledDepartureTime(readTime(origin.value("PlannedDepartureDateTime"_L1), originZone));
            section.setExpectedDepartureTime(readTime(origin.value("ActualDepartureDateTime"_L1), originZone));
            section.setScheduledArrivalTime(readTime(destination.value("PlannedArrivalDateTime"_L1), destinationZone));
            section.setExpectedArrivalTime(readTime(destination.value("ActualArrivalDateTime"_L1), destinationZone));
            section.setRoute(route);
            const auto tripName = leg.value("Trip"_L1).toObject().value("Name"_L1).toString();
            if (!tripName.isEmpty()) {
                section.addNote(tripName);
            }
            sections.push_back(std::move(section));
        }

        // the journey as a whole fits the time asked for, or is not asked about further
        if (sections.empty()
            || !isJourneyInRequestTime(departureOf(sections.front()), arrivalOf(sections.back()), request)) {
            // The test for empty sections has to stay first in the condition, because front() and
            // back() need at least one element. A skipped journey starts no download and is not
            // counted in pendingRoutes.
            continue;
        }

        QUrl url(m_endpoint);
        url.setPath("/api/v2021/en-gb/journeys/"_L1 + journeyObj.value("Id"_L1).toString() + "/route"_L1);
        url.setQuery(u"includeIntermediateStops=true"_s);
        auto routeReply = sendGet(nam, QNetworkRequest(url));
        routeReply->setParent(reply);
        // Counted while the loop is still sending. The handlers run later from the event loop, so
        // the count cannot drop to 0 before all requests are in it.
        ++state->pendingRoutes;
        // The sections move into the handler, which is mutable so that it can add the stops and
        // move them on into the journey. This works because a reply finishes once.
        QObject::connect(routeReply, &QNetworkReply::finished, reply, [this, reply, routeReply, state, sections = std::move(sections)]() mutable {
            routeReply->deleteLater();
            const auto data = readBody(routeReply);
            logReply(reply, routeReply, data);
            // a failed route leaves its journey without intermediate stops
            const auto routeLegs = routeReply->error() == QNetworkReply::NoError
                ? QJsonDocument::fromJson(data).object().value("Legs"_L1).toArray()
                : QJsonArray();
            // Legs and sections are matched by index, which holds because the search loop adds one
            // section per leg and skips none. Both bounds are needed: with three route legs and
            // two sections the third leg is ignored, with one leg the second section gets no
            // stops.
            for (qsizetype i = 0; i < routeLegs.size() && i < static_cast<qsizetype>(sections.size()); ++i) {
                std::vector<Stopover> stops;
                for (const auto &stopValue : routeLegs.at(i).toObject().value("IntermediateStops"_L1).toArray()) {
                    const auto stop = stopValue.toObject();
                    const auto arrivalZone = timeZoneForId(stop.value("ArrivalDateTimeZone"_L1).toString().toUtf8());
                    // A stop without a usable departure zone departs in the zone it arrives in.
                    const auto departureZone = zoneOf(stop.value("DepartureDateTimeZone"_L1), arrivalZone);
                    Location loc;
                    loc.setName(stop.value("StopName"_L1).toString());
                    if (arrivalZone.isValid()) {
                        // The country is derived from the zone: Europe/Vilnius gives "LT".
                        loc.setCountry(QLocale::territoryToCode(arrivalZone.territory()));
                        loc.setTimeZone(arrivalZone);
                    }
                    Stopover stopover;
                    stopover.setStopPoint(loc);
                    stopover.setScheduledArrivalTime(readTime(stop.value("ArrivalDateTime"_L1), arrivalZone));
                    stopover.setScheduledDepartureTime(readTime(stop.value("DepartureDateTime"_L1), departureZone));
                    stops.push_back(std::move(stopover));
                }
                sections[i].setIntermediateStops(std::move(stops));
            }
            Journey journey;
            journey.setSections(std::move(sections));
            // Journeys are collected in the order their downloads finish, which can differ from
            // the order in the search answer.
            state->journeys.push_back(std::move(journey));
            // With three journeys found and one skipped, the count starts at 2: the first handler
            // lowers it to 1 and just stores its journey, the second reaches 0 and delivers both
            // along with the attribution.
            if (--state->pendingRoutes == 0) {
                Attribution attribution;
                attribution.setName(u"LTG Link"_s);
                addAttributions(reply, {attribution});
                reply->addResult(this, std::move(state->journeys));
            }
        });
    }
    // If no journey was suitable, no handler exists that could deliver anything, so the empty
    // result is added here. Otherwise the count is above 0 and the reply is left to the handlers.
    if (state->pendingRoutes == 0) {
        reply->addResult(this, {});
    }
}
