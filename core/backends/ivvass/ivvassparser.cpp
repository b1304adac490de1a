/*
 * Turns the JSON answers of the web service into locations, departures and journeys. The three
 * public parse methods pass their bytes through readDocument before anything else; it refuses
 * malformed JSON, non-objects and answers that carry an error text, and leaves the reason in
 * m_errorMessage. A caller that gets an empty list has to look at errorMessage() to tell a failure
 * from an answer that found nothing. The helpers each read one JSON object or value, and
 * parseLocation and parseTimes serve several kinds of answer. Absent keys read as empty strings,
 * arrays or objects, so loops over them do nothing.
 */
#include "ivvassparser.h"

#include "equipment.h"
#include "ifopt_p.h"
#include "journeysection.h"
#include "path.h"
#include "pathsection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPolygonF>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

Line::Mode Movari::productToLineMode(const QString &product)
{
    // The names in the table differ from one another, so the first match is the only one. A
    // product missing from the answer arrives here as an empty string and ends in the warning
    // below.
    for (const auto &entry : ivvAssProducts) {
        if (product == entry.name) {
            return entry.mode;
        }
    }
    qWarning() << "Unknown IVV ASS product type:" << product;
    return Line::Unknown;
}

void Movari::adoptTimeZone(QDateTime &dt, const QTimeZone &tz)
{
    // Equal offsets mean that the conversion changes neither the instant nor the clock time.
    // 12:00+02:00 with Europe/Berlin becomes 12:00 Berlin time in July, but in January the zone is
    // at +01:00 and the value keeps its fixed offset. Times parsed without an offset, or with "Z",
    // have another time spec and stay as they are.
    if (dt.timeSpec() == Qt::OffsetFromUTC && tz.isValid() && tz.offsetFromUtc(dt) == dt.offsetFromUtc()) {
        dt = dt.toTimeZone(tz);
    }
}

IvvAssParser::IvvAssParser(const QTimeZone &timeZone, const QString &identifierType)
    : m_timeZone(timeZone)
    , m_identifierType(identifierType)
{
}

QString IvvAssParser::errorMessage() const
{
    return m_errorMessage;
}

bool IvvAssParser::readDocument(const QByteArray &data, QJsonObject &top)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(data, &error);
    // anything else would pass for "nothing found" and be remembered as such
    if (error.error != QJsonParseError::NoError) {
        m_errorMessage = error.errorString();
        return false;
    }
    if (!doc.isObject()) {
        m_errorMessage = u"Unexpected answer: not a JSON object."_s;
        return false;
    }
    // The caller's object is written only here, after both checks, so it stays untouched when the
    // data cannot be read. It is already filled when parseError reports a service error.
    top = doc.object();
    return parseError(top);
}

bool IvvAssParser::parseError(const QJsonObject &top)
{
    // The assignment also clears a message left by an earlier call, since an answer without
    // "error" yields an empty string.
    m_errorMessage = top.value("error"_L1).toString();
    return m_errorMessage.isEmpty();
}

std::pair<Location, QString> IvvAssParser::parseLocation(const QJsonObject &obj) const
{
    Location loc;
    // NAN as the default keeps a missing number from turning into the valid position 0/0. The
    // second form of coordinate, tried when this one gives none, has the latitude in "x" and the
    // longitude in "y".
    loc.setCoordinate(float(obj.value("lat"_L1).toDouble(NAN)), float(obj.value("lon"_L1).toDouble(NAN)));
    if (!loc.hasCoordinate()) {
        loc.setCoordinate(float(obj.value("x"_L1).toDouble(NAN)), float(obj.value("y"_L1).toDouble(NAN)));
    }
    auto name = obj.value("name"_L1).toString();
    if (name.isEmpty()) {
        name = obj.value("description"_L1).toString();
    }
    auto locality = obj.value("city"_L1).toString();
    if (locality.isEmpty()) {
        locality = obj.value("municipality"_L1).toString();
    }
    loc.setLocality(locality);
    // A plain coordinate ends here: it keeps position, name and locality, but gets neither an
    // identifier nor the type Stop, and its platform is empty.
    if (obj.value("type"_L1).toString() == "coordinate"_L1) {
        loc.setName(name);
        return {loc, {}};
    }

    // "as text": the service also sends numbers here
    const auto id = obj.value("ifopt"_L1).toVariant().toString();
    if (!id.isEmpty()) {
        // The value itself decides the identifier type: a well-formed IFOPT gets the shared type,
        // anything else under the same key gets the backend's own type, so the two kinds are not
        // mixed up.
        loc.setIdentifier(isValidIfopt(id) ? ifoptIdentifierType() : m_identifierType, id);
    }

    QString platform;
    if (obj.value("subtype"_L1).toString() == "Post"_L1) {
        // Splits the platform off the name: "Aachen Hbf (Gleis 3)" gives the name "Aachen Hbf" and
        // the platform "Gleis 3". A name without such an ending stays whole and the platform
        // empty. The expression is static, so it is compiled once and not for each location.
        static const QRegularExpression postName(u"(.*) \\(((:?Gleis|Bahnsteig) .*)\\)$"_s);
        const auto match = postName.match(name);
        if (match.hasMatch()) {
            platform = match.captured(2);
            name = match.captured(1);
        }
    }
    loc.setName(name);
    // A default that callers may replace: parseLocations sets another type afterwards for
    // equipment and vehicles, so their setType has to stay behind the call to this method.
    loc.setType(Location::Stop);
    return {loc, platform};
}

std::pair<QDateTime, QDateTime> IvvAssParser::parseTimes(const QJsonObject &obj, QLatin1StringView expectedKey, QLatin1StringView scheduledKey) const
{
    auto scheduled = QDateTime::fromString(obj.value(scheduledKey).toString(), Qt::ISODate);
    auto expected = QDateTime::fromString(obj.value(expectedKey).toString(), Qt::ISODate);
    // A lone time counts as the scheduled one. With "departure" at 10:05 and no
    // "departureScheduled", the result is scheduled 10:05 and an invalid expected time, so a stop
    // without realtime data still has a schedule.
    if (!scheduled.isValid() && expected.isValid()) {
        std::swap(scheduled, expected);
    }
    adoptTimeZone(scheduled, m_timeZone);
    adoptTimeZone(expected, m_timeZone);
    return {scheduled, expected};
}

Route IvvAssParser::parseLine(const QJsonObject &obj)
{
    Line line;
    line.setName(obj.value("number"_L1).toString());
    line.setMode(productToLineMode(obj.value("product"_L1).toString()));
    Route route;
    route.setLine(line);
    route.setDirection(obj.value("direction"_L1).toString());
    return route;
}

std::vector<LoadInfo> IvvAssParser::parseLoad(const QJsonValue &value)
{
    static constexpr Load::Category loads[] = {Load::Low, Load::Medium, Load::High};
    if (!value.isDouble()) {
        return {};
    }
    // a fraction reads as 0
    const auto level = value.toInt();
    // This check guards the array access below: 0 gives Low, 1 Medium and 2 High. Whoever adds a
    // level to the array has to raise the bound with it.
    if (level < 0 || level > 2) {
        return {};
    }
    LoadInfo info;
    info.setLoad(loads[level]);
    return {info};
}

std::vector<Location> IvvAssParser::parseLocations(const QByteArray &data)
{
    QJsonObject top;
    if (!readDocument(data, top)) {
        return {};
    }
    std::vector<Location> result;
    for (const auto &value : top.value("stops"_L1).toArray()) {
        // Only the location is kept; a platform split off the name of a "Post" is dropped in this
        // kind of result.
        result.push_back(parseLocation(value.toObject()).first);
    }
    for (const auto &value : top.value("objects"_L1).toArray()) {
        const auto obj = value.toObject();
        // Skipping an object also skips the elevators and escalators listed in it, because they
        // are read further down in the same pass.
        if (obj.value("type"_L1).toString() != "stop"_L1) {
            continue;
        }
        result.push_back(parseLocation(obj).first);
        // Each stop is followed directly by its elevators and then its escalators, as separate
        // locations of the one flat result list.
        for (const auto &[key, type] : {std::pair{"elevators"_L1, Equipment::Elevator}, std::pair{"escalators"_L1, Equipment::Escalator}}) {
            for (const auto &equipmentValue : obj.value(key).toArray()) {
                const auto equipmentObj = equipmentValue.toObject();
                auto loc = parseLocation(equipmentObj).first;
                Equipment equipment;
                equipment.setType(type);
                // Just the exact text "active" counts as working; any other status, and a missing
                // one, is reported as out of service.
                equipment.setDisruptionEffect(equipmentObj.value("status"_L1).toString() == "active"_L1 ? Disruption::NormalService : Disruption::NoService);
                loc.setData(QVariant::fromValue(equipment));
                loc.setType(Location::Equipment);
                result.push_back(std::move(loc));
            }
        }
    }
    for (const auto &value : top.value("vehicles"_L1).toArray()) {
        auto loc = parseLocation(value.toObject()).first;
        loc.setType(Location::RentedVehicle);
        result.push_back(std::move(loc));
    }
    return result;
}

std::vector<Stopover> IvvAssParser::parseStopovers(const QByteArray &data)
{
    QJsonObject top;
    if (!readDocument(data, top)) {
        return {};
    }
    std::vector<Stopover> result;
    for (const auto &value : top.value("timetable"_L1).toArray()) {
        const auto entry = value.toObject();
        // Read once per timetable entry and copied into each of its events. The platform comes
        // from the event's own "post" instead, as the departures of one stop can leave from
        // different ones.
        const auto stop = parseLocation(entry.value("stop"_L1).toObject()).first;
        for (const auto &eventValue : entry.value("events"_L1).toArray()) {
            const auto event = eventValue.toObject();
            Stopover stopover;
            stopover.setStopPoint(stop);
            const auto [scheduled, expected] = parseTimes(event, "departure"_L1, "departureScheduled"_L1);
            stopover.setScheduledDepartureTime(scheduled);
            stopover.setExpectedDepartureTime(expected);
            stopover.setRoute(parseLine(event.value("line"_L1).toObject()));
            auto post = event.value("post"_L1).toObject().value("name"_L1).toString();
            // Strips one pair of enclosing parentheses: "(Gleis 2)" becomes "Gleis 2" and "()"
            // becomes empty. Text without both parentheses is used unchanged.
            if (post.size() >= 2 && post.startsWith(u'(') && post.endsWith(u')')) {
                post = post.mid(1, post.size() - 2);
            }
            stopover.setScheduledPlatform(post);
            result.push_back(std::move(stopover));
        }
    }
    return result;
}

Path IvvAssParser::parsePath(const QJsonObject &segment)
{
    // "lat,lon lat,lon ...": plain ASCII numbers, read without the locale-aware conversion
    QPolygonF polyline;
    // Kept in a local variable because the loop below walks through it with raw pointers, which
    // are valid only as long as this byte array lives and is not changed.
    const auto polygon = segment.value("polygon"_L1).toString().toLatin1();
    const auto readNumber = [](const char *begin, const char *end, double &value) {
        // Demanding ptr == end refuses trailing text, so "50.7x" is no number, and isfinite is
        // needed because from_chars also accepts "inf" and "nan".
        const auto [ptr, ec] = std::from_chars(begin, end, value);
        // an unreadable number would draw a line to 0/0
        return ec == std::errc() && ptr == end && std::isfinite(value);
    };
    // Each round handles the text up to the next space. The condition has to be "<", as pos stands
    // one past end after the last pair. Two spaces in a row give an empty pair without a comma,
    // which is skipped.
    for (const char *pos = polygon.constBegin(), *end = polygon.constEnd(); pos < end;) {
        const auto pairEnd = std::find(pos, end, ' ');
        const auto comma = std::find(pos, pairEnd, ',');
        double lat = 0.0;
        double lon = 0.0;
        // Takes pairs with exactly one comma; the first test must come first, since comma + 1 lies
        // within the pair only if a comma was found. Points are stored as x = longitude and y =
        // latitude, the reverse of the text: "50.77,6.08" becomes QPointF(6.08, 50.77).
        if (comma != pairEnd && std::find(comma + 1, pairEnd, ',') == pairEnd && readNumber(pos, comma, lat) && readNumber(comma + 1, pairEnd, lon)) {
            polyline.push_back(QPointF(lon, lat));
        }
        pos = pairEnd + 1;
    }
    if (polyline.isEmpty()) {
        return {};
    }

    const auto directions = segment.value("directions"_L1).toArray();
    std::vector<PathSection> sections;
    if (directions.isEmpty()) {
        PathSection section;
        section.setPath(polyline);
        sections.push_back(std::move(section));
    } else {
        // each piece runs from one direction point to the next; the search only moves forward
        qsizetype start = 0;
        QString description;
        // Example with points P0 to P4 and directions "A" at P0 and "B" at P2: A is found at 0,
        // which opens no piece and just sets the description. B is found at 2 and closes the piece
        // P0, P1, B's point, described as "A". The rest, P2 to P4, is added after the loop as "B".
        for (const auto &value : directions) {
            const auto direction = value.toObject();
            const auto lat = direction.value("x"_L1).toDouble(0.0);
            const auto lon = direction.value("y"_L1).toDouble(0.0);
            // The size of the polyline stands for "not found". The piece then takes all remaining
            // points, and later directions add none.
            auto found = polyline.size();
            for (auto i = start; i < polyline.size(); ++i) {
                // a latitude a ten-thousandth of a degree off is more than 10 m away: no need for the exact distance
                if (std::abs(polyline[i].y() - lat) < 1e-4
                    && Location::distance(float(lat), float(lon), float(polyline[i].y()), float(polyline[i].x())) < 1.0f) {
                    found = i;
                    break;
                }
            }
            if (found > start) {
                QPolygonF piece(polyline.begin() + start, polyline.begin() + found);
                // The range above excludes the point found, so the direction's own point closes
                // the piece. The next piece begins at the matching polyline point, less than a
                // metre away, and no gap shows.
                piece.push_back(QPointF(lon, lat));
                PathSection section;
                section.setPath(piece);
                section.setDescription(description);
                sections.push_back(std::move(section));
                start = found;
            }
            // Set after the piece is stored, because a street name belongs to the stretch that
            // starts at its direction. Points ahead of the first direction therefore get an empty
            // description.
            description = direction.value("street"_L1).toString();
        }
        if (start < polyline.size()) {
            PathSection section;
            section.setPath(QPolygonF(polyline.begin() + start, polyline.end()));
            section.setDescription(description);
            sections.push_back(std::move(section));
        }
    }
    Path path;
    path.setSections(std::move(sections));
    return path;
}

std::vector<Journey> IvvAssParser::parseJourneys(const QByteArray &data)
{
    QJsonObject top;
    if (!readDocument(data, top)) {
        return {};
    }
    std::vector<Journey> result;
    for (const auto &routeValue : top.value("routes"_L1).toArray()) {
        std::vector<JourneySection> sections;
        for (const auto &segmentValue : routeValue.toObject().value("segments"_L1).toArray()) {
            const auto segment = segmentValue.toObject();
            JourneySection section;
            const auto [from, departurePlatform] = parseLocation(segment.value("origin"_L1).toObject());
            section.setFrom(from);
            section.setScheduledDeparturePlatform(departurePlatform);
            const auto [to, arrivalPlatform] = parseLocation(segment.value("destination"_L1).toObject());
            section.setTo(to);
            section.setScheduledArrivalPlatform(arrivalPlatform);
            const auto [scheduledDeparture, expectedDeparture] = parseTimes(segment, "departure"_L1, "departureScheduled"_L1);
            section.setScheduledDepartureTime(scheduledDeparture);
            section.setExpectedDepartureTime(expectedDeparture);
            const auto [scheduledArrival, expectedArrival] = parseTimes(segment, "arrival"_L1, "arrivalScheduled"_L1);
            section.setScheduledArrivalTime(scheduledArrival);
            section.setExpectedArrivalTime(expectedArrival);
            // Everything that is not exactly "walk" is treated as public transport and gets a
            // route, even if the segment has no "line" object.
            if (segment.value("type"_L1).toString() == "walk"_L1) {
                section.setMode(JourneySection::Walking);
            } else {
                section.setMode(JourneySection::PublicTransport);
                section.setRoute(parseLine(segment.value("line"_L1).toObject()));
            }

            std::vector<Stopover> vias;
            for (const auto &viaValue : segment.value("vias"_L1).toArray()) {
                const auto via = viaValue.toObject();
                Stopover stopover;
                // A via holds the stop's data and its times side by side in one object, so the
                // same object goes to parseLocation and to parseTimes.
                const auto [stop, platform] = parseLocation(via);
                stopover.setStopPoint(stop);
                stopover.setScheduledPlatform(platform);
                const auto [depScheduled, depExpected] = parseTimes(via, "departure"_L1, "departureScheduled"_L1);
                stopover.setScheduledDepartureTime(depScheduled);
                stopover.setExpectedDepartureTime(depExpected);
                const auto [arrScheduled, arrExpected] = parseTimes(via, "arrival"_L1, "arrivalScheduled"_L1);
                stopover.setScheduledArrivalTime(arrScheduled);
                stopover.setExpectedArrivalTime(arrExpected);
                stopover.setLoadInformation(parseLoad(via.value("demandEstimated"_L1)));
                vias.push_back(std::move(stopover));
            }
            section.setIntermediateStops(std::move(vias));
            // toInt gives 0 for a missing distance and also for one with a fraction.
            section.setDistance(segment.value("distance"_L1).toInt());
            section.setPath(parsePath(segment));
            section.setLoadInformation(parseLoad(segment.value("highestDemandEstimated"_L1)));
            QStringList infos;
            for (const auto &info : segment.value("infos"_L1).toArray()) {
                infos.push_back(info.toObject().value("text"_L1).toString());
            }
            section.addNotes(infos);
            sections.push_back(std::move(section));
        }
        Journey journey;
        journey.setSections(std::move(sections));
        result.push_back(std::move(journey));
    }
    return result;
}
