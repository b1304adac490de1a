/*
 * Answers station and direct train queries from the operator's web interface, joined with the
 * bundled station list for proper names and coordinates. Both kinds of query need the station map;
 * while it is empty they wait for one shared download and are then run again. A journey query
 * first fetches the runs of a day, then the details of each run that fits the requested time. The
 * details answers collect their journeys in a shared state, which is reported once all of them
 * have ended. Operator names travel as location identifiers, while the map is keyed by normalized
 * names.
 */
#include "zpcgbackend.h"
#include "zpcgstation_p.h"

#include "asynctask.h"
#include "bundledstations_p.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "logging_p.h"
#include "networkreplycollection.h"
#include "stationnameutil_p.h"
#include "stopover.h"
#include "timezonetable_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// The identifier's value is the operator's own spelling of the station, which the train search
// gets back unchanged as "from" and "to".
constexpr auto identifierType = "zpcgname"_L1;

QTimeZone operatorTimeZone()
{
    return timeZoneForId("Europe/Podgorica");
}

Attribution operatorAttribution(const QString &name, const QString &url)
{
    Attribution attr;
    attr.setName(name);
    attr.setUrl(QUrl(url));
    return attr;
}

// What a train run found by the search hands to its details answer.
struct Run {
    QString name;
    QString type;
    // Both ends stay in the operator's spelling, because the details' stop names are compared with
    // them exactly.
    QString from;
    QString to;
    // These times come from the search and are used when the details do not give both ends.
    QDateTime departure;
    QDateTime arrival;
};

// Results of one journey query, shared by its details downloads.
struct SearchState {
    // Filled in the order in which the details answers arrive, which need not be the order of the
    // search.
    std::vector<Journey> journeys;
    // Holds the latest failure only; a later one overwrites it.
    QString error;
};
}

ZPCGBackend::ZPCGBackend()
    : m_bundledStationListPath(BundledStations::defaultPath())
{
}

ZPCGBackend::~ZPCGBackend() = default;

AbstractBackend::Capabilities ZPCGBackend::capabilities() const
{
    return Secure;
}

// Without the identifier queryJourney() turns the request down, so such a location has to go
// through a location query first.
bool ZPCGBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    Q_UNUSED(type)
    return !location.hasIdentifier(identifierType);
}

void ZPCGBackend::setBundledStationListPath(const QString &path)
{
    m_bundledStationListPath = path;
}

QDateTime ZPCGBackend::parseTime(const QString &text, QDate date, const QDateTime &previous)
{
    return clockTimeAfter(text, date, previous, operatorTimeZone());
}

// The station list, the search and the details share one endpoint; the "r" item tells them apart.
// A query already present in the endpoint is replaced.
QUrl ZPCGBackend::requestUrl(const QList<std::pair<QString, QString>> &items) const
{
    QUrl url(m_endpoint);
    QUrlQuery query;
    query.setQueryItems(items);
    url.setQuery(query);
    return url;
}

// Builds a new map in which the different names of a station are separate keys to one shared
// object. What is later set through one key is therefore seen through the others.
ZPCGBackend::StationMap ZPCGBackend::loadBundledStations() const
{
    StationMap map;
    const auto stations = BundledStations::read(m_bundledStationListPath);
    const QString keys[] = {
        "name:"_L1 + preferredLanguage(), u"name:en"_s, u"alt_name:en"_s, u"name:sr-Latn"_s, u"name"_s, u"alt_name"_s, u"name:sr"_s,
    };
    map.reserve(stations.size() * 3);
    for (const auto &value : stations) {
        const auto obj = value.toObject();
        auto station = std::make_shared<ZPCG::Station>();
        for (const auto &key : keys) {
            const auto it = obj.constFind(key);
            // The order of the keys decides the shown name: a station without a name in the
            // preferred language but with "name:en" is shown by its English name.
            if (it != obj.constEnd()) {
                station->name = it->toString();
                break;
            }
        }
        // the list keeps the coordinates under each other's key
        station->latitude = static_cast<float>(obj.value("longitude"_L1).toDouble(NAN));
        // A missing or non-numeric coordinate becomes NaN instead of 0, which would be a real
        // place.
        station->longitude = static_cast<float>(obj.value("latitude"_L1).toDouble(NAN));
        // This second pass does not stop at the first hit, as the operator may use a different
        // name form than the one shown.
        for (const auto &key : keys) {
            const auto it = obj.constFind(key);
            if (it == obj.constEnd()) {
                continue;
            }
            const auto nameKey = normalizeStationName(it->toString());
            // When two stations share a normalized name, the one earlier in the list keeps the
            // key; the later one can be found only by its other names.
            if (!map.contains(nameKey)) {
                map.insert(nameKey, station);
            }
        }
    }
    return map;
}

// Fetches the operator's station names and attaches them to the bundled stations. It runs as the
// start function of the shared download, so every outcome has to end in finish(), or the waiting
// queries would never hear back.
void ZPCGBackend::loadStations(QObject *task, QNetworkAccessManager *nam) const
{
    auto netReply = sendGet(nam, QNetworkRequest(requestUrl({{u"r"_s, u"api/stations"_s}, {u"locale"_s, u"sr"_s}})));
    // Ties the network reply to the download's task, so that deleting the task also ends the
    // request.
    netReply->setParent(task);
    QObject::connect(netReply, &QNetworkReply::finished, task, [this, task, netReply]() {
        // The deletion happens later, from the event loop, so the reply can still be read below.
        netReply->deleteLater();
        const auto data = readBody(netReply);
        logReply(task, netReply, data);
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(data, &error);
        QString errorString;
        // Tested before the parse result, since the body of a failed request may be no JSON and
        // would hide the actual cause.
        if (netReply->error() != QNetworkReply::NoError) {
            errorString = networkErrorString(netReply);
        } else if (error.error != QJsonParseError::NoError || !doc.isArray()) {
            errorString = u"Unreadable station list."_s;
        } else {
            // The new map is built aside and takes the place of the member only when complete.
            // After a failure the member stays as it was.
            auto map = loadBundledStations();
            for (const auto &value : doc.array()) {
                const auto name = value.toString();
                const auto key = normalizeStationName(name);
                const auto it = map.constFind(key);
                if (it != map.constEnd()) {
                    // Marks the station as known to the operator; entries without this name are
                    // left out of location searches.
                    it.value()->zpcgName = name;
                    continue;
                }
                // The name gets no entry, so a location search cannot find it. If it turns up in a
                // train's stops, stationToLocation() still makes a location from the bare name.
                qCWarning(coreLog) << "Missing station data for" << key << ".";
                qCWarning(coreLog) << "To fix this, look for the station on OpenStreetMap,"
                                   << "fix its properties and regenerate the data in lib/networks/stations/";
                qCWarning(coreLog) << "Usually, the issue is a name mismatch, or the railway=station property being set"
                                   << "on the station building instead of as a point";
            }
            m_nameMap = std::move(map);
        }
        // Has to come after the map is set, because the waiting queries run again from within this
        // call. The error kind matters only if they still find the map empty.
        m_download.finish(errorString, netReply->error() != QNetworkReply::NoError ? Reply::NetworkError : Reply::OtherError);
    });
}

// Turns a name from the operator's answers into a location. A name not in the map keeps the
// operator's spelling as both name and identifier, without coordinates, so it can still be used in
// a later journey query.
Location ZPCGBackend::stationToLocation(const QString &name) const
{
    Location loc;
    loc.setType(Location::Stop);
    const auto it = m_nameMap.constFind(normalizeStationName(name));
    if (it == m_nameMap.constEnd()) {
        loc.setName(name);
        loc.setIdentifier(identifierType, name);
        return loc;
    }
    return stationLocation(*it.value());
}

Location ZPCGBackend::stationLocation(const ZPCG::Station &station)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(station.name);
    loc.setCoordinate(station.latitude, station.longitude);
    // A bundled station that the operator does not list gets no identifier, so
    // needsLocationQuery() stays true for it.
    if (!station.zpcgName.isEmpty()) {
        loc.setIdentifier(identifierType, station.zpcgName);
    }
    return loc;
}

bool ZPCGBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    return !m_endpoint.isEmpty() && runLocationQuery(request, reply, nam, true);
}

bool ZPCGBackend::runLocationQuery(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam, bool mayLoad) const
{
    // An empty map stands for "not loaded yet". On the second run mayLoad is false, and a map that
    // is still empty leads to an error instead of another download.
    if (m_nameMap.isEmpty()) {
        return m_download.defer(this, &ZPCGBackend::loadStations, &ZPCGBackend::runLocationQuery, request, reply, nam, mayLoad);
    }

    const auto key = normalizeStationName(request.name());
    std::vector<Location> result;
    for (auto it = m_nameMap.constBegin(); it != m_nameMap.constEnd(); ++it) {
        // Matches anywhere in the key: "Podg" becomes "podg" and finds "podgorica". An empty key
        // is contained in every name.
        if (!it.value()->zpcgName.isEmpty() && it.key().contains(key)) {
            // the entry is the station its own key finds: no need to look it up again
            result.push_back(stationLocation(*it.value()));
        }
    }
    reply->addResult(std::move(result));
    // The result has been handed over already, so nothing is pending.
    return false;
}

bool ZPCGBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    // The search takes operator names only, so a request lacking one at either end is declined
    // before any download starts.
    if (m_endpoint.isEmpty() || request.from().identifier(identifierType).isEmpty() || request.to().identifier(identifierType).isEmpty()) {
        return false;
    }
    return runJourneyQuery(request, reply, nam, true);
}

bool ZPCGBackend::runJourneyQuery(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam, bool mayLoad) const
{
    if (m_nameMap.isEmpty()) {
        return m_download.defer(this, &ZPCGBackend::loadStations, &ZPCGBackend::runJourneyQuery, request, reply, nam, mayLoad);
    }

    // The interface expects a calendar day, which depends on the zone. A request for 23:30 UTC on
    // 1 May is 01:30 on 2 May in Podgorica, so 2 May is sent.
    const auto tz = timeZone().isValid() ? timeZone() : operatorTimeZone();
    const auto url = requestUrl({
        {u"r"_s, u"api/search"_s},
        {u"from"_s, request.from().identifier(identifierType)},
        {u"to"_s, request.to().identifier(identifierType)},
        {u"date"_s, request.dateTime().toTimeZone(tz).date().toString(Qt::ISODate)},
    });
    auto netReply = sendGet(nam, QNetworkRequest(url));
    // The request is captured by copy, since the answer arrives after this function has returned.
    handleReply(reply, netReply, [this, request, reply, nam](const QByteArray &data) {
        parseSearch(data, request, reply, nam);
    });
    return true;
}

namespace {
// A type other than these two, or an empty one, falls back to the general train mode.
Line::Mode lineMode(const QString &type)
{
    if (type == "fast"_L1) {
        return Line::LongDistanceTrain;
    }
    if (type == "local"_L1) {
        return Line::LocalTrain;
    }
    return Line::Train;
}
}

// Reads the runs of each connection, drops those that are incomplete or outside the requested
// time, and starts one details download for each remaining run. The journeys themselves are built
// in the handlers of those downloads.
void ZPCGBackend::parseSearch(const QByteArray &data, const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        // not "no trains": that would be remembered as an empty answer
        reply->addError(this, Reply::OtherError,
                        error.error != QJsonParseError::NoError ? error.errorString() : u"Unexpected train search answer."_s);
        return;
    }

    const auto tz = timeZone().isValid() ? timeZone() : operatorTimeZone();
    // Has to be the same day that runJourneyQuery() asked for, because the answer's times are read
    // as clock times on it.
    const auto date = request.dateTime().toTimeZone(tz).date();
    auto state = std::make_shared<SearchState>();
    std::vector<QNetworkReply *> detailReplies;
    for (const auto &connectionValue : doc.array()) {
        const auto connection = connectionValue.toObject();
        const auto from = connection.value("f"_L1).toString();
        const auto to = connection.value("t"_L1).toString();
        for (const auto &runValue : connection.value("s"_L1).toArray()) {
            const auto runObj = runValue.toObject();
            Run run{runObj.value("n"_L1).toString(), runObj.value("t"_L1).toString(), from, to, {}, {}};
            run.departure = parseTime(runObj.value("d"_L1).toString(), date, {});
            // Reading the arrival after the departure handles trains that run overnight: "22:40"
            // and "06:15" give an arrival on the following day.
            run.arrival = parseTime(runObj.value("a"_L1).toString(), date, run.departure);
            if (!run.departure.isValid() || !run.arrival.isValid() || run.departure == run.arrival || from.isEmpty() || to.isEmpty()) {
                qCDebug(coreLog) << "zpcg: Skipped one incomplete result";
                continue;
            }
            // Checked before the details are requested, which spares a download for each run that
            // would be dropped anyway.
            if (!isJourneyInRequestTime(run.departure, run.arrival, request)) {
                continue;
            }

            auto detailsReply = sendGet(nam, QNetworkRequest(requestUrl({
                {u"r"_s, u"api/details"_s},
                {u"timetable"_s, runObj.value("i"_L1).toString()},
                {u"locale"_s, preferredLanguage()},
            })));
            // Makes the download end with the journey reply, which is also the context of the
            // handler below.
            detailsReply->setParent(reply);
            detailReplies.push_back(detailsReply);
            // The handler keeps its own copy of the run and a share of the state, as both have to
            // outlive this function.
            QObject::connect(detailsReply, &QNetworkReply::finished, reply, [this, reply, detailsReply, run, state]() {
                detailsReply->deleteLater();
                const auto data = readBody(detailsReply);
                logReply(reply, detailsReply, data);
                if (detailsReply->error() != QNetworkReply::NoError) {
                    // the run is dropped; the error counts only when no run is left
                    state->error = networkErrorString(detailsReply);
                    return;
                }
                Line line;
                line.setName(run.name);
                line.setMode(lineMode(run.type));
                // Each element with a stop list becomes a journey of its own. A body that is no
                // JSON array gives an empty one and adds none.
                for (const auto &value : QJsonDocument::fromJson(data).array()) {
                    const auto stops = value.toObject().value("d"_L1).toArray();
                    Route route;
                    route.setLine(line);
                    if (!stops.isEmpty()) {
                        // The train's last stop, which can lie beyond the station where the
                        // traveller gets off.
                        route.setDestination(stationToLocation(stops.last().toObject().value("s"_L1).toString()));
                    }
                    JourneySection section;
                    section.setMode(JourneySection::PublicTransport);
                    section.setFrom(stationToLocation(run.from));
                    section.setTo(stationToLocation(run.to));
                    section.setRoute(route);

                    // the details' times, where they name both ends; the search's otherwise
                    QDateTime departure;
                    QDateTime arrival;
                    // The latest valid time so far. Stop times must not run backwards, so after
                    // 23:55 a stop at "00:20" falls on the next day, and a following "01:10" is
                    // read as that day too.
                    QDateTime previous;
                    bool inside = false;
                    std::vector<Stopover> intermediates;
                    for (const auto &stopValue : stops) {
                        const auto stop = stopValue.toObject();
                        const auto name = stop.value("s"_L1).toString();
                        // The order of the tests keeps both ends out of the intermediate stops:
                        // the destination is taken before the check for inside, and the origin
                        // sets inside only after it.
                        if (name == run.to) {
                            arrival = parseTime(stop.value("a"_L1).toString(), run.departure.date(), previous);
                            if (arrival.isValid()) {
                                previous = arrival;
                            }
                            inside = false;
                        } else if (inside) {
                            Stopover stopover;
                            stopover.setStopPoint(stationToLocation(name));
                            const auto arr = parseTime(stop.value("a"_L1).toString(), run.departure.date(), previous);
                            // A missing time leaves the reference as it was, so the next stop is
                            // still compared with the last known time.
                            if (arr.isValid()) {
                                previous = arr;
                            }
                            const auto dep = parseTime(stop.value("d"_L1).toString(), run.departure.date(), previous);
                            if (dep.isValid()) {
                                previous = dep;
                            }
                            stopover.setScheduledArrivalTime(arr);
                            stopover.setScheduledDepartureTime(dep);
                            intermediates.push_back(std::move(stopover));
                        }
                        if (name == run.from) {
                            // No previous time is given here: the departure defines the day and
                            // must not be moved by stops before it.
                            departure = parseTime(stop.value("d"_L1).toString(), run.departure.date(), {});
                            if (departure.isValid()) {
                                previous = departure;
                            }
                            inside = true;
                        }
                    }
                    // The times are taken as a pair, so a section never mixes a departure from one
                    // answer with an arrival from the other.
                    const bool complete = departure.isValid() && arrival.isValid();
                    section.setScheduledDepartureTime(complete ? departure : run.departure);
                    section.setScheduledArrivalTime(complete ? arrival : run.arrival);
                    section.setIntermediateStops(std::move(intermediates));

                    Journey journey;
                    // The journey consists of this one section, as the search yields direct trains
                    // only.
                    journey.setSections({section});
                    state->journeys.push_back(std::move(journey));
                }
            });
        }
    }

    // Created after the handlers above were connected; Qt calls the slots of a signal in the order
    // of connection.
    auto collection = new NetworkReplyCollection(std::move(detailReplies), reply);
    QObject::connect(collection, &NetworkReplyCollection::allFinished, reply, [this, reply, collection, state]() {
        collection->deleteLater();
        // One readable run is enough for a result. Without journeys and without a failed download,
        // the empty list below is reported as a regular answer.
        if (state->journeys.empty() && !state->error.isEmpty()) {
            reply->addError(this, Reply::NetworkError, state->error);
            return;
        }
        if (!state->journeys.empty()) {
            addAttributions(reply, {operatorAttribution(u"ŽPCG"_s, u"https://zpcg.me"_s), BundledStations::attribution()});
        }
        reply->addResult(this, std::move(state->journeys));
    });
}
