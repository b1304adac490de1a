/*
 * Reads the server's JSON answers into locations, stopovers, journeys and paths. The parse methods
 * for whole answers first pass the bytes to readContent(), which strips the envelope and records
 * any error, and then build their values from the shared station, event and route readers. A
 * failure yields an empty result, so callers have to ask hasError() to tell it from an answer that
 * simply holds nothing. The error is never reset, which makes a parser good for one answer only.
 */
#include "motisparser.h"

#include "individualtransport.h"
#include "journey.h"
#include "line.h"
#include "location.h"
#include "path.h"
#include "route.h"
#include "stopover.h"

#include <QColor>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// service class ("clasz") to line mode, indexed by class
constexpr std::array<Line::Mode, 13> motisClaszModes{{
    Line::Air,
    Line::LongDistanceTrain,
    Line::LongDistanceTrain,
    Line::Coach,
    Line::LongDistanceTrain,
    Line::LocalTrain,
    Line::LocalTrain,
    Line::RapidTransit,
    Line::Metro,
    Line::Tramway,
    Line::Bus,
    Line::Ferry,
    Line::Taxi,
}};

// Colours arrive without the leading "#": "ff0000" is read as "#ff0000". A missing or empty value
// gives an invalid QColor, meaning no colour is set.
QColor readColor(const QJsonValue &value)
{
    const auto text = value.toString();
    return text.isEmpty() ? QColor() : QColor(u'#' + text);
}

// a flat list of latitude, longitude pairs; a trailing odd value has no partner and is dropped
Path readFlatCoordinates(const QJsonArray &coords)
{
    // Too short for a single point: the result is a path without sections, not one with an empty
    // section.
    if (coords.size() < 2) {
        return {};
    }
    QPolygonF polyline;
    polyline.reserve(coords.size() / 2);
    for (qsizetype i = 0; i + 1 < coords.size(); i += 2) {
        // Latitude comes first in the list, but x is the longitude, so the two are swapped. The
        // list 54.7, 25.3, 54.8 gives the single point (25.3, 54.7).
        polyline.push_back(QPointF(coords.at(i + 1).toDouble(), coords.at(i).toDouble()));
    }
    PathSection section;
    section.setPath(polyline);
    Path path;
    path.setSections({std::move(section)});
    return path;
}

// what tells one trip of a station board from another: its "id" text, or, as in the answers
// of servers whose identifiers have none (station, train number, time, ...), the whole identifier
QString tripKey(const QJsonObject &tripId)
{
    // An "id" that isn't a string also reads as empty and leads to the whole identifier.
    const auto id = tripId.value("id"_L1).toString();
    if (!id.isEmpty()) {
        return id;
    }
    // compact and with sorted keys: equal identifiers give equal texts
    return QString::fromUtf8(QJsonDocument(tripId).toJson(QJsonDocument::Compact));
}
}

// The type has to be the one the backend uses for its requests, so that a station read from an
// answer can be named in the next query.
MotisParser::MotisParser(const QString &locationIdentifierType)
    : m_locationIdentifierType(locationIdentifierType)
{
}

Reply::Error MotisParser::error() const
{
    return m_error;
}

bool MotisParser::hasError() const
{
    return m_error != Reply::NoError;
}

QString MotisParser::errorMessage() const
{
    return m_errorMessage;
}

// Returns the envelope's content, or an empty object after setting the error. Content may be empty
// in a valid answer too, so callers test hasError() and not the returned object.
QJsonObject MotisParser::readContent(const QByteArray &data)
{
    QJsonParseError parseError;
    const auto doc = QJsonDocument::fromJson(data, &parseError);
    // For unreadable data this is an empty object, so the lookup below is harmless and the check
    // can cover both cases at once.
    const auto envelope = doc.object();
    const auto content = envelope.value("content"_L1);
    // without this an unreadable answer would pass for an empty one, and be cached as such
    if (!doc.isObject() || !content.isObject()) {
        // Kept apart from InvalidRequestError, because MotisBackend::onAnswer() ranks the two
        // differently: a network error takes precedence over this one, but not over a refusal by
        // the server.
        m_error = Reply::OtherError;
        m_errorMessage = parseError.error != QJsonParseError::NoError ? u"Unreadable answer: "_s + parseError.errorString()
                                                                      : u"Answer without content"_s;
        return {};
    }
    const auto obj = content.toObject();
    // A refusal is wrapped like any other answer and has a content object of its own, so only the
    // content type gives it away.
    if (envelope.value("content_type"_L1).toString() == "MotisError"_L1) {
        m_error = Reply::InvalidRequestError;
        m_errorMessage = obj.value("reason"_L1).toString();
        if (m_errorMessage.isEmpty()) {
            m_errorMessage = u"The server refused the request"_s;
        }
        return {};
    }
    return obj;
}

// 0 stands for "no time". Missing fields end up here as well, since toInteger() turns them into 0.
// Without this check they would show up as 1 January 1970.
QDateTime MotisParser::parseTime(qint64 secsSinceEpoch)
{
    return secsSinceEpoch == 0 ? QDateTime() : QDateTime::fromSecsSinceEpoch(secsSinceEpoch, Qt::UTC);
}

QDateTime MotisParser::parseScheduledTime(const QJsonObject &event)
{
    return parseTime(event.value("schedule_time"_L1).toInteger());
}

QDateTime MotisParser::parseExpectedTime(const QJsonObject &event)
{
    const auto reason = event.value("reason"_L1).toString();
    // With these two reasons the event carries no expectation of its own, and an invalid time says
    // so. Any other reason, even a missing one, makes "time" count as expected, also when it
    // equals the scheduled time.
    if (reason == "SCHEDULE"_L1 || reason == "REPAIR"_L1) {
        return {};
    }
    return parseTime(event.value("time"_L1).toInteger());
}

QString MotisParser::parseExpectedTrack(const QJsonObject &event)
{
    // Narrower than the rule for times: an event with the reason "REPAIR" has no expected time but
    // still gives its track.
    if (event.value("reason"_L1).toString() == "SCHEDULE"_L1) {
        return {};
    }
    return event.value("track"_L1).toString();
}

// Times are written to the given side only, while the platforms belong to the stop as a whole and
// are filled only if still empty. The order of calls therefore matters: departure track 3 followed
// by arrival track 4 leaves platform 3.
void MotisParser::readEvent(Stopover &stop, const QJsonObject &event, EventSide side)
{
    if (side == Departure) {
        stop.setScheduledDepartureTime(parseScheduledTime(event));
        stop.setExpectedDepartureTime(parseExpectedTime(event));
    } else {
        stop.setScheduledArrivalTime(parseScheduledTime(event));
        stop.setExpectedArrivalTime(parseExpectedTime(event));
    }
    // a platform already read from the other side of the stop is kept
    if (const auto track = event.value("schedule_track"_L1).toString(); !track.isEmpty() && stop.scheduledPlatform().isEmpty()) {
        stop.setScheduledPlatform(track);
    }
    if (const auto track = parseExpectedTrack(event); !track.isEmpty() && stop.expectedPlatform().isEmpty()) {
        stop.setExpectedPlatform(track);
    }
}

Location MotisParser::parseStation(const QJsonObject &obj) const
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setIdentifier(m_locationIdentifierType, obj.value("id"_L1).toString());
    loc.setName(obj.value("name"_L1).toString());
    const auto pos = obj.value("pos"_L1).toObject();
    loc.setCoordinate(float(pos.value("lat"_L1).toDouble()), float(pos.value("lng"_L1).toDouble()));
    return loc;
}

// Takes the "transport" of a station event's trip as well as the "move" of a connection, as both
// carry the same fields. The mode has to be set before the name is cleaned up, because the rules
// for that depend on it.
Route MotisParser::parseRoute(const QJsonObject &obj)
{
    Line line;
    line.setName(obj.value("name"_L1).toString());
    const auto provider = obj.value("provider"_L1).toString();
    if (!provider.isEmpty() && provider != "UNKNOWN_AGENCY"_L1) {
        line.setOperatorName(provider);
    }
    // The default is -1 because 0 is a valid class, Air. A missing class, or one beyond the
    // table's 13 entries, leaves the line's mode as it was constructed.
    const auto clasz = obj.value("clasz"_L1).toInteger(-1);
    if (clasz >= 0 && clasz < qint64(motisClaszModes.size())) {
        line.setMode(motisClaszModes[std::size_t(clasz)]);
    }
    line.setColor(readColor(obj.value("route_color"_L1)));
    line.setTextColor(readColor(obj.value("route_text_color"_L1)));

    Route route;
    route.setDirection(obj.value("direction"_L1).toString());
    const auto trainNumber = obj.value("train_nr"_L1).toInteger();
    // 0 is also what a missing number reads as; the route then stays without a name.
    if (trainNumber != 0) {
        route.setName(QString::number(trainNumber));
    }

    // the server pads some line numbers and prefixes tram lines
    auto name = line.name();
    // The padding sits at the end here: "U1 0" becomes "U1". For trams below, "Tram 12" becomes
    // "12".
    if (line.mode() == Line::Metro && name.endsWith(" 0"_L1)) {
        name.chop(2);
    } else if (line.mode() == Line::Tramway && name.startsWith("Tram "_L1)) {
        name.remove(0, 5);
    } else if (line.mode() == Line::LongDistanceTrain) {
        // Takes out one zero per round, right after the space: "ICE 0073" becomes "ICE 073", then
        // "ICE 73". The IC loop does the same one position earlier and can't match an ICE name, as
        // its pattern has a space in third place.
        while (name.startsWith("ICE 0"_L1)) {
            name.remove(4, 1);
        }
        while (name.startsWith("IC 0"_L1)) {
            name.remove(3, 1);
        }
    }
    line.setName(name);
    route.setLine(line);
    return route;
}

std::vector<Location> MotisParser::parseStations(const QByteArray &data)
{
    const auto content = readContent(data);
    if (hasError()) {
        return {};
    }
    // Search by name answers with "guesses", search by coordinate with "stations"; the entries
    // have the same form. If both are missing, the list is empty and no error is set.
    const auto stations = (content.contains("guesses"_L1) ? content.value("guesses"_L1) : content.value("stations"_L1)).toArray();
    std::vector<Location> result;
    result.reserve(stations.size());
    for (const auto &station : stations) {
        result.push_back(parseStation(station.toObject()));
    }
    return result;
}

std::vector<Stopover> MotisParser::parseStationEvents(const QByteArray &data)
{
    const auto content = readContent(data);
    if (hasError()) {
        return {};
    }
    // The answer names the station once for the whole board, so each stopover gets the same stop
    // point.
    const auto stopPoint = parseStation(content.value("station"_L1).toObject());
    const auto events = content.value("events"_L1).toArray();

    std::vector<Stopover> result;
    // position in result of each trip's stopover, so that departure and arrival meet
    QHash<QString, std::size_t> tripIndex;
    for (const auto &value : events) {
        const auto obj = value.toObject();
        const auto event = obj.value("event"_L1).toObject();
        // A missing flag reads as false, so an event has to be marked valid explicitly to be used.
        if (!event.value("valid"_L1).toBool()) {
            continue;
        }
        const auto type = obj.value("type"_L1).toString();
        if (type != "DEP"_L1 && type != "ARR"_L1) {
            continue;
        }
        Stopover stop;
        stop.setStopPoint(stopPoint);
        readEvent(stop, event, type == "DEP"_L1 ? Departure : Arrival);

        const auto trips = obj.value("trips"_L1).toArray();
        if (trips.isEmpty()) {
            continue;
        }
        // The first trip alone supplies both the route and the key; further trips of the same
        // event are not looked at.
        const auto trip = trips.at(0).toObject();
        stop.setRoute(parseRoute(trip.value("transport"_L1).toObject()));
        const auto key = tripKey(trip.value("id"_L1).toObject());

        // The second event of a trip completes the stopover of the first, which keeps its place in
        // the list. The hash stores positions and not pointers, because the vector may move its
        // elements as it grows.
        const auto it = tripIndex.constFind(key);
        if (it != tripIndex.constEnd()) {
            result[*it] = Stopover::merge(result[*it], stop);
        } else {
            tripIndex.insert(key, result.size());
            result.push_back(std::move(stop));
        }
    }
    return result;
}

namespace {
// Appends to @p out the stops of first..last that no earlier call gave out, in order, and
// records all of first..last as given out. @p given holds disjoint ranges of given-out indices
// (first to last, by first); the ranges the new one touches are merged with it, so a range is
// passed over once before it is merged away and the work stays linear in stops and sections.
void takeFreeStops(std::map<qint64, qint64> &given, qint64 first, qint64 last, const std::vector<Stopover> &stops, std::vector<Stopover> &out)
{
    // Finds the first range that begins after first; only its predecessor can still contain or
    // touch first. Take given ranges 1..3 and 6..7 and a new range 2..8: the walk starts at 1..3,
    // skips to 4, takes 4 and 5, skips 6 and 7, and takes 8. What remains is the single range
    // 1..8.
    auto it = given.upper_bound(first);
    if (it != given.begin() && std::prev(it)->second >= first - 1) {
        --it;
    }
    qint64 begin = first;
    qint64 end = last;
    qint64 next = first; // the first index not looked at yet
    // Only ever moves next forward and never past last, so no stop is taken twice, even when a
    // given range begins before first or ends after last.
    const auto takeUpTo = [&](qint64 stop) {
        for (; next <= std::min(stop, last); ++next) {
            out.push_back(stops[std::size_t(next)]);
        }
    };
    // The + 1 also catches a range that begins right after last. Adjacent ranges are thus joined,
    // which keeps the map small.
    while (it != given.end() && it->first <= last + 1) {
        takeUpTo(it->first - 1);
        next = std::max(next, it->second + 1);
        begin = std::min(begin, it->first);
        end = std::max(end, it->second);
        it = given.erase(it);
    }
    takeUpTo(last);
    // After the erasures the iterator points at the first range behind the merged one, which is
    // the exact hint for inserting it.
    given.emplace_hint(it, begin, end);
}
}

Journey MotisParser::parseConnection(const QJsonObject &con) const
{
    const auto stopsArray = con.value("stops"_L1).toArray();
    std::vector<Stopover> stops;
    stops.reserve(stopsArray.size());
    for (const auto &value : stopsArray) {
        const auto obj = value.toObject();
        Stopover stop;
        stop.setStopPoint(parseStation(obj.value("station"_L1).toObject()));

        // departure first: its platforms win
        if (const auto dep = obj.value("departure"_L1).toObject(); dep.value("valid"_L1).toBool()) {
            readEvent(stop, dep, Departure);
        }
        if (const auto arr = obj.value("arrival"_L1).toObject(); arr.value("valid"_L1).toBool()) {
            readEvent(stop, arr, Arrival);
        }
        // Stops without a valid event are appended too: the transports below refer to stops by
        // index, and leaving one out would shift all that follow.
        stops.push_back(std::move(stop));
    }

    const auto transports = con.value("transports"_L1).toArray();
    std::vector<JourneySection> sections;
    sections.reserve(transports.size());
    // the inner stops already given to a section, as disjoint ranges of first to last index
    std::map<qint64, qint64> givenStops;
    for (const auto &value : transports) {
        const auto obj = value.toObject();
        const auto move = obj.value("move"_L1).toObject();
        const auto range = move.value("range"_L1).toObject();
        const auto from = range.value("from"_L1).toInteger();
        const auto to = range.value("to"_L1).toInteger();
        // Guards the vector accesses below. A missing "to" reads as 0 and fails here as well. A
        // single bad range gives up the whole connection, and the journey returned has no
        // sections.
        if (from < 0 || from >= to || to >= qint64(stops.size())) {
            qWarning() << "invalid range indices!";
            return {};
        }

        JourneySection section;
        // Both ends are copied into the section. For ranges 0..3 and 3..5, stop 3 is the arrival
        // of one section and the departure of the next, and an inner stop of neither.
        section.setDeparture(stops[std::size_t(from)]);
        section.setArrival(stops[std::size_t(to)]);
        // sections follow one another along the stops: a stop is the intermediate stop of the
        // first section whose range holds it inside only, so transports over the same stretch
        // don't copy it again and again
        if (to - from > 1) {
            std::vector<Stopover> inner;
            takeFreeStops(givenStops, from + 1, to - 1, stops, inner);
            section.setIntermediateStops(std::move(inner));
        }

        const auto moveType = obj.value("move_type"_L1).toString();
        if (moveType == "Walk"_L1) {
            const auto mumoType = move.value("mumo_type"_L1).toString();
            if (mumoType == "car"_L1) {
                section.setMode(JourneySection::IndividualTransport);
                section.setIndividualTransport(IndividualTransport(IndividualTransport::Car));
            } else if (mumoType == "bike"_L1) {
                section.setMode(JourneySection::IndividualTransport);
                section.setIndividualTransport(IndividualTransport(IndividualTransport::Bike));
            } else {
                // Also taken when "mumo_type" is missing or unknown, so a "Walk" move without
                // further detail counts as walking.
                section.setMode(JourneySection::Walking);
            }
        } else if (moveType == "Transport"_L1) {
            section.setMode(JourneySection::PublicTransport);
            section.setRoute(parseRoute(move));
        } else {
            // The section is kept without a mode being set, so the chain of sections has no gap.
            qWarning() << "unknown move_type" << moveType;
        }
        sections.push_back(std::move(section));
    }

    Journey journey;
    journey.setSections(std::move(sections));
    return journey;
}

MotisParser::ConnectionsResult MotisParser::parseConnections(const QByteArray &data)
{
    ConnectionsResult result;
    const auto content = readContent(data);
    if (hasError()) {
        return result;
    }
    const auto connections = content.value("connections"_L1).toArray();
    result.journeys.reserve(connections.size());
    for (const auto &con : connections) {
        result.journeys.push_back(parseConnection(con.toObject()));
    }
    // A missing bound reads as 0, which queryJourney() takes as "no page in that direction".
    result.intervalBegin = content.value("interval_begin"_L1).toInteger();
    result.intervalEnd = content.value("interval_end"_L1).toInteger();
    return result;
}

// The routes are nested in two levels, and only the first route of the first group is read. An
// empty list at either level means no path was found and is not treated as an error.
Path MotisParser::parsePprPath(const QByteArray &data)
{
    const auto content = readContent(data);
    if (hasError()) {
        return {};
    }
    const auto outer = content.value("routes"_L1).toArray();
    if (outer.isEmpty()) {
        return {};
    }
    const auto inner = outer.at(0).toObject().value("routes"_L1).toArray();
    if (inner.isEmpty()) {
        return {};
    }
    return readFlatCoordinates(inner.at(0).toObject().value("path"_L1).toObject().value("coordinates"_L1).toArray());
}

// Here the content holds one polyline directly, with no alternatives to choose from. A missing
// polyline ends as an empty path.
Path MotisParser::parseOsrmPath(const QByteArray &data)
{
    const auto content = readContent(data);
    if (hasError()) {
        return {};
    }
    return readFlatCoordinates(content.value("polyline"_L1).toObject().value("coordinates"_L1).toArray());
}
