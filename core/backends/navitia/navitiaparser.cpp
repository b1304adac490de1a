/*
 * Turns the service's JSON answers into locations, stopovers and journeys. A parse function for
 * results reads the document once, converts its entries with the helpers below and collects paging
 * links and attributions in members for the caller. For stopovers and journeys the disruption
 * table has to be stored first, since parseRoute() looks up disruption links in it while it builds
 * a stopover or section. Times carry no zone in the text, so places are parsed before times and
 * lend them theirs. An unreadable document sets the error message and yields an empty result.
 */
#include "navitiaparser.h"
#include "navitiaphysicalmodes_p.h"

#include "feature.h"
#include "geojson_p.h"
#include "individualtransport.h"
#include "journey.h"
#include "line.h"
#include "location.h"
#include "nearestpointsearch_p.h"
#include "notesutil_p.h"
#include "path.h"
#include "rentalvehicle.h"
#include "rentalvehiclenetwork.h"
#include "rentalvehiclestation.h"
#include "route.h"
#include "stopover.h"
#include "timezonetable_p.h"
#include "uic_p.h"

#include <QColor>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPolygonF>
#include <QTimeZone>

#include <array>
#include <cmath>
#include <limits>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto physicalModePrefix = "physical_mode:"_L1;
constexpr auto osmNodePrefix = "poi:osm:node:"_L1;
constexpr auto bicycleRentalPoiType = "poi_type:amenity:bicycle_rental"_L1;

struct EquipmentFeature {
    QLatin1StringView name;
    Feature::Type type;
};
constexpr EquipmentFeature navitiaEquipmentFeatures[] = {
    {"has_wheelchair_accessibility"_L1, Feature::WheelchairAccessible},
    {"has_wheelchair_boarding"_L1, Feature::WheelchairAccessible},
};

// The part after the prefix is compared exactly, case included: physical_mode:Bus is looked up as
// Bus. An id without the prefix or without a table row gives Unknown.
Line::Mode parseNavitiaPhysicalMode(const QString &id)
{
    if (!id.startsWith(physicalModePrefix)) {
        return Line::Unknown;
    }
    const auto name = QStringView(id).mid(physicalModePrefix.size());
    for (const auto &entry : navitiaPhysicalModes) {
        if (name == entry.name) {
            return entry.mode;
        }
    }
    return Line::Unknown;
}

// coordinates come as texts; anything else counts as missing
std::pair<double, double> parseNavitiaCoordinate(const QJsonObject &coord)
{
    // The pair is latitude, then longitude. One unreadable value voids both, so no point with half
    // a position comes out.
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    bool ok = false;
    const auto lat = coord.value("lat"_L1).toString().toDouble(&ok);
    if (!ok) {
        return {nan, nan};
    }
    const auto lon = coord.value("lon"_L1).toString().toDouble(&ok);
    if (!ok) {
        return {nan, nan};
    }
    return {lat, lon};
}

// "yyyyMMddTHHmmss", read by hand: a local time made by the text parser would consult the
// system's zone database for every value
QDateTime parseNavitiaDateTime(const QJsonValue &value, const QTimeZone &tz)
{
    const auto text = value.toString();
    // Fifteen characters with the T at index 8; a text with fractions or an offset is longer and
    // is refused. T081500 at the end is read as 8, 15 and 0 from positions 9, 11 and 13.
    if (text.size() != 15 || text.at(8) != u'T') {
        return {};
    }
    bool ok = true;
    const auto number = [&text, &ok](qsizetype pos, qsizetype length) {
        bool digitsOk = false;
        const auto n = QStringView(text).mid(pos, length).toInt(&digitsOk);
        // toInt() alone would take a sign, so +8 could pass as an hour; the first character must
        // be a digit. One bad part turns ok false for good.
        ok = ok && digitsOk && text.at(pos).isDigit();
        return n;
    };
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    const QTime time(number(9, 2), number(11, 2), number(13, 2));
    if (!ok || !date.isValid() || !time.isValid()) {
        return {};
    }
    // the service writes wall-clock times of the stop's zone
    return tz.isValid() ? QDateTime(date, time, tz) : QDateTime(date, time);
}

// A missing data_freshness counts as realtime too, as only base_schedule says otherwise.
bool isRealtime(const QJsonObject &section)
{
    return section.value("data_freshness"_L1).toString() != "base_schedule"_L1;
}

// A section's times, its departure read in @p departureZone and its arrival in @p arrivalZone.
// Walks, transfers and waits have no base times: their one pair of times is their schedule.
void readSectionTimes(JourneySection &section, const QJsonObject &obj, const QTimeZone &departureZone, const QTimeZone &arrivalZone)
{
    // The base key wins if it has a value; missing or null falls back to the plain one.
    const auto scheduled = [&obj](QLatin1StringView baseKey, QLatin1StringView key) {
        const auto base = obj.value(baseKey);
        return base.isUndefined() || base.isNull() ? obj.value(key) : base;
    };
    section.setScheduledDepartureTime(parseNavitiaDateTime(scheduled("base_departure_date_time"_L1, "departure_date_time"_L1), departureZone));
    section.setScheduledArrivalTime(parseNavitiaDateTime(scheduled("base_arrival_date_time"_L1, "arrival_date_time"_L1), arrivalZone));
    // For a base schedule the expected times are not touched, so that the plain schedule doesn't
    // pass for live data.
    if (isRealtime(obj)) {
        section.setExpectedArrivalTime(parseNavitiaDateTime(obj.value("arrival_date_time"_L1), arrivalZone));
        section.setExpectedDepartureTime(parseNavitiaDateTime(obj.value("departure_date_time"_L1), departureZone));
    }
}

Location parseNavitiaLocation(const QJsonObject &obj)
{
    Location loc;
    loc.setName(obj.value("label"_L1).toString());
    const auto [lat, lon] = parseNavitiaCoordinate(obj.value("coord"_L1).toObject());
    loc.setCoordinate(float(lat), float(lon));

    const auto stopArea = obj.value("stop_area"_L1).toObject();
    auto tzId = obj.value("timezone"_L1).toString();
    // The object's own zone goes before that of its stop area. With neither, the location has none
    // and parseJourney() later finds a zone for the section's times.
    if (tzId.isEmpty()) {
        tzId = stopArea.value("timezone"_L1).toString();
    }
    if (!tzId.isEmpty()) {
        loc.setTimeZone(timeZoneForId(tzId.toUtf8()));
    }

    const auto regions = obj.value("administrative_regions"_L1).toArray();
    for (const auto &value : regions) {
        const auto region = value.toObject();
        switch (region.value("level"_L1).toInt()) {
        case 10:
            loc.setPostalCode(region.value("zip_code"_L1).toString());
            break;
        case 8:
            loc.setLocality(region.value("name"_L1).toString());
            break;
        default:
            break;
        }
    }

    auto codes = obj.value("codes"_L1).toArray();
    // Falls back to the stop area only when the object lists no codes at all, not when its codes
    // are of other types.
    if (codes.isEmpty()) {
        codes = stopArea.value("codes"_L1).toArray();
    }
    for (const auto &value : codes) {
        const auto code = value.toObject();
        if (code.value("type"_L1).toString() != "UIC8"_L1) {
            continue;
        }
        // a wrong station code would merge unrelated stops
        const auto uic = code.value("value"_L1).toString().left(7);
        // Eight characters were cut to seven before this test: 87654321 is checked, and if valid
        // stored, as 8765432.
        if (isUicStationCode(uic)) {
            loc.setIdentifier(uicIdentifierType(), uic);
        }
    }

    const auto id = obj.value("id"_L1).toString();
    if (id.startsWith(osmNodePrefix)) {
        // The prefix becomes the letter n: poi:osm:node:123 is stored as n123.
        loc.setIdentifier(u"osm"_s, u'n' + QStringView(id).mid(osmNodePrefix.size()));
    }

    if (obj.value("poi_type"_L1).toObject().value("id"_L1).toString() == bicycleRentalPoiType) {
        RentalVehicleNetwork network;
        network.setName(obj.value("properties"_L1).toObject().value("network"_L1).toString());
        const auto stands = obj.value("stands"_L1).toObject();
        RentalVehicleStation station;
        station.setNetwork(network);
        // -1 marks a number the answer doesn't give, as 0 would say that no bike is there.
        station.setAvailableVehicles(stands.value("available_bikes"_L1).toInt(-1));
        station.setCapacity(stands.value("total_stands"_L1).toInt(-1));
        loc.setType(Location::RentedVehicleStation);
        loc.setRentalVehicleStation(station);
    }
    return loc;
}

// embedded_type names the key under which the actual object sits, for example stop_point. The name
// set here replaces the label from parseNavitiaLocation(). If there is no such object, what is
// left is a location with a name but no zone.
Location parseNavitiaPlace(const QJsonObject &obj)
{
    const auto embeddedType = obj.value("embedded_type"_L1).toString();
    auto loc = parseNavitiaLocation(obj.value(embeddedType).toObject());
    loc.setName(obj.value("name"_L1).toString());
    if (embeddedType == "stop_point"_L1 || embeddedType == "stop_area"_L1) {
        loc.setType(Location::Stop);
    }
    return loc;
}

// The stop point must be set beforehand, because the times are read in its zone. Without base
// times the scheduled ones are invalid; unlike in readSectionTimes() there is no fallback.
void parseNavitiaStopDateTime(const QJsonObject &obj, Stopover &stop)
{
    const auto tz = stop.stopPoint().timeZone();
    stop.setScheduledDepartureTime(parseNavitiaDateTime(obj.value("base_departure_date_time"_L1), tz));
    stop.setScheduledArrivalTime(parseNavitiaDateTime(obj.value("base_arrival_date_time"_L1), tz));
    if (obj.value("data_freshness"_L1).toString() != "base_schedule"_L1) {
        stop.setExpectedDepartureTime(parseNavitiaDateTime(obj.value("departure_date_time"_L1), tz));
        stop.setExpectedArrivalTime(parseNavitiaDateTime(obj.value("arrival_date_time"_L1), tz));
    }
}

// The value is expected without the leading #, so FF0000 is read as #FF0000. A missing value
// leaves just #, which gives an invalid color.
QColor readColor(const QJsonValue &value)
{
    return QColor(u'#' + value.toString());
}

// the points first..last of polyline, clipped to it; empty when the range lies beyond it
QPolygonF pointRange(const QPolygonF &polyline, qsizetype first, qsizetype last)
{
    // Both ends count: 1 to 3 gives three points. With four points a range of 2 to 5 is cut to 2
    // to 3, and a range from 4 on is empty.
    last = std::min(last, polyline.size() - 1);
    if (first > last) {
        return {};
    }
    return polyline.mid(first, last - first + 1);
}

// Measures between points k-1 and k, so k must run from 1 to the last index. x is the longitude
// and y the latitude.
float segmentLength(const QPolygonF &polyline, qsizetype k)
{
    const auto &a = polyline.at(k - 1);
    const auto &b = polyline.at(k);
    return Location::distance(float(a.y()), float(a.x()), float(b.y()), float(b.x()));
}

QString pathDescription(const QJsonObject &element)
{
    auto text = element.value("instruction"_L1).toString();
    if (text.isEmpty()) {
        text = element.value("name"_L1).toString();
    }
    return text;
}

// each instruction starts at the polyline point nearest to its start coordinate
std::vector<PathSection> splitByCoordinates(const QPolygonF &polyline, const QJsonArray &elements)
{
    // held is the instruction whose end isn't known yet: it ends where the next one starts. Point
    // b is the last of one section and the first of the next, so the pieces join. The list must
    // not be empty, which parseNavitiaPath() sees to.
    std::vector<PathSection> sections;
    sections.reserve(elements.size());
    NearestPointSearch search(polyline, elements.size());
    qsizetype s = 0;
    PathSection held;
    held.setDescription(pathDescription(elements.at(0).toObject()));
    for (qsizetype j = 1; j < elements.size(); ++j) {
        const auto element = elements.at(j).toObject();
        const auto [lat, lon] = parseNavitiaCoordinate(element.value("instruction_start_coordinate"_L1).toObject());
        const auto b = search.nearest(s, float(lat), float(lon));
        held.setPath(pointRange(polyline, s, b));
        sections.push_back(std::move(held));
        s = b;
        held = PathSection();
        held.setDescription(pathDescription(element));
    }
    held.setPath(pointRange(polyline, s, polyline.size() - 1));
    sections.push_back(std::move(held));
    return sections;
}

// each instruction covers the points along which its length is best reached
std::vector<PathSection> splitByLengths(const QPolygonF &polyline, const QJsonArray &elements)
{
    // Adds up segments until the instruction's length is reached. With segments of 40 each, a
    // length of 50 stops at sum 80; 40 is 10 away and 80 is 30 away, so it ends at the first point
    // after its start. A length of 70 ends at the second.
    std::vector<PathSection> sections;
    sections.reserve(elements.size());
    const auto last = polyline.size() - 1;
    qsizetype s = 0;
    qsizetype e = 0;
    for (const auto &value : elements) {
        const auto element = value.toObject();
        const auto length = float(element.value("length"_L1).toInt());
        float sum = 0.0f;
        qsizetype k = s + 1;
        for (;; ++k) {
            // The polyline ran out before the length was reached. e then lies past the last point:
            // pointRange() clips this section, and those after it get an empty path but keep their
            // description.
            if (k > last) {
                e = k;
                break;
            }
            const auto before = sum;
            sum += segmentLength(polyline, k);
            if (sum >= length) {
                // the nearer of the two points; a tie takes the later one
                e = (length - before) < (sum - length) ? k - 1 : k;
                break;
            }
        }
        // a section ends at least one point after its start while points remain
        e = std::max(e, s + 1);
        PathSection section;
        section.setDescription(pathDescription(element));
        section.setPath(pointRange(polyline, s, e));
        sections.push_back(std::move(section));
        s = e;
    }
    // the path runs to the polyline's end
    if (e < last && !sections.empty()) {
        auto &back = sections.back();
        auto points = back.path();
        // Starts one past e, since point e is already the last of this section.
        points += pointRange(polyline, std::max<qsizetype>(e + 1, 0), last);
        back.setPath(points);
    }
    return sections;
}

// The first instruction decides how all are split: by start coordinates if it has one, else by
// lengths. Without instructions the whole polyline is one section with no description, and without
// either the path is empty.
Path parseNavitiaPath(const QJsonObject &section)
{
    const auto polyline = readGeoJsonLineString(section.value("geojson"_L1).toObject());
    const auto elements = section.value("path"_L1).toArray();
    std::vector<PathSection> sections;
    if (elements.isEmpty()) {
        if (polyline.isEmpty()) {
            return {};
        }
        PathSection whole;
        whole.setPath(polyline);
        sections.push_back(std::move(whole));
    } else if (elements.at(0).toObject().contains("instruction_start_coordinate"_L1)) {
        sections = splitByCoordinates(polyline, elements);
    } else {
        sections = splitByLengths(polyline, elements);
    }
    Path path;
    path.setSections(std::move(sections));
    return path;
}

}

NavitiaParser::NavitiaParser() = default;

// The text itself is the error flag, so an error has to set a non-empty one. Nothing here clears
// it; a parser is for one answer.
bool NavitiaParser::hasError() const
{
    return !m_errorMessage.isEmpty();
}

QString NavitiaParser::errorMessage() const
{
    return m_errorMessage;
}

QJsonObject NavitiaParser::readDocument(const QByteArray &data)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(data, &error);
    // without this an unreadable answer would pass for an empty one, and be cached as such
    if (!doc.isObject()) {
        // A readable JSON array has no parse error but is no object either, hence the second text.
        // Callers then go on with an empty object and return empty lists.
        m_errorMessage = error.error != QJsonParseError::NoError ? u"Unreadable answer: "_s + error.errorString() : u"Answer is no JSON object"_s;
    }
    return doc.object();
}

// The first message with web among its channel types is taken and the rest are ignored. Without
// one the text is empty.
static QString navitiaDisruptionMessage(const QJsonObject &disruption)
{
    const auto messages = disruption.value("messages"_L1).toArray();
    for (const auto &value : messages) {
        const auto message = value.toObject();
        if (message.value("channel"_L1).toObject().value("types"_L1).toArray().contains("web"_L1)) {
            return message.value("text"_L1).toString();
        }
    }
    return {};
}

// Has to run before disruption links are parsed. The index maps an id to a position in the array,
// and m_disruptionEffects has one entry per array element, duplicates included, so the same
// position fits both. Preparing the text here spares doing it again for each link.
void NavitiaParser::setDisruptions(const QJsonArray &array)
{
    disruptions = array;
    m_disruptionIndex.clear();
    m_disruptionIndex.reserve(array.size());
    m_disruptionEffects.clear();
    m_disruptionEffects.reserve(std::size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        const auto disruption = array.at(i).toObject();
        // the first of equal ids wins
        const auto uri = disruption.value("uri"_L1).toString();
        if (!m_disruptionIndex.contains(uri)) {
            m_disruptionIndex.insert(uri, i);
        }
        m_disruptionEffects.push_back({normalizeNote(navitiaDisruptionMessage(disruption)),
                                       disruption.value("severity"_L1).toObject().value("effect"_L1).toString() == "NO_SERVICE"_L1});
    }
}

// Reads the body of an error answer. A body that is no JSON or lacks these keys gives an empty
// text.
QString NavitiaParser::parseErrorMessage(const QByteArray &data)
{
    return QJsonDocument::fromJson(data).object().value("error"_L1).toObject().value("message"_L1).toString();
}

// Links are stored as they come; whether a link may be followed is up to the caller. If a rel
// appears twice the last one counts.
void NavitiaParser::parseLinks(const QJsonArray &links)
{
    for (const auto &value : links) {
        const auto link = value.toObject();
        const auto rel = link.value("rel"_L1).toString();
        if (rel == "next"_L1) {
            nextLink = QUrl(link.value("href"_L1).toString(), QUrl::TolerantMode);
        } else if (rel == "prev"_L1) {
            prevLink = QUrl(link.value("href"_L1).toString(), QUrl::TolerantMode);
        }
    }
}

void NavitiaParser::parseAttributions(const QJsonArray &publishers)
{
    for (const auto &value : publishers) {
        const auto publisher = value.toObject();
        Attribution attr;
        attr.setName(publisher.value("name"_L1).toString());
        QUrl url(publisher.value("url"_L1).toString(), QUrl::TolerantMode);
        // A scheme on an empty URL would make it non-empty, so a publisher without a link keeps
        // none.
        if (!url.isEmpty()) {
            url.setScheme(u"https"_s);
        }
        attr.setUrl(url);
        attr.setLicense(publisher.value("license"_L1).toString());
        attributions.push_back(std::move(attr));
    }
}

// Sets the effect only for NO_SERVICE and never resets it, so one such link among several is
// enough. The message is added whatever the effect. An id without an entry in the table is
// ignored.
template <typename T>
void NavitiaParser::parseDisruptionLink(T &target, NoteListBuilder &notes, const QJsonObject &link) const
{
    if (link.value("type"_L1).toString() != "disruption"_L1) {
        return;
    }
    const auto it = m_disruptionIndex.constFind(link.value("id"_L1).toString());
    if (it == m_disruptionIndex.constEnd()) {
        return;
    }
    const auto &effect = m_disruptionEffects[std::size_t(*it)];
    if (effect.noService) {
        target.setDisruptionEffect(Disruption::NoService);
    }
    notes.add(effect.message);
}

// The template body is in this file, so the instances other translation units can link to are made
// here.
template void NavitiaParser::parseDisruptionLink(Stopover &, NoteListBuilder &, const QJsonObject &) const;
template void NavitiaParser::parseDisruptionLink(JourneySection &, NoteListBuilder &, const QJsonObject &) const;

// Besides returning the route, this writes the disruption effect and notes into target; the caller
// still has to set the route on it. Disruption links are read from the item and from its
// display_informations.
template <typename T>
Route NavitiaParser::parseRoute(const QJsonObject &item, T &target) const
{
    const auto info = item.value("display_informations"_L1).toObject();
    Line line;
    line.setName(info.value("label"_L1).toString());
    line.setColor(readColor(info.value("color"_L1)));
    line.setTextColor(readColor(info.value("text_color"_L1)));
    line.setModeString(info.value("commercial_mode"_L1).toString());
    line.setOperatorName(info.value("network"_L1).toString());

    // one walk over the links: physical mode and disruptions alike
    NoteListBuilder notes(target.notes());
    const auto links = item.value("links"_L1).toArray();
    for (const auto &value : links) {
        const auto link = value.toObject();
        if (link.value("type"_L1).toString() == "physical_mode"_L1) {
            line.setMode(parseNavitiaPhysicalMode(link.value("id"_L1).toString()));
        }
        parseDisruptionLink(target, notes, link);
    }
    const auto infoLinks = info.value("links"_L1).toArray();
    for (const auto &value : infoLinks) {
        parseDisruptionLink(target, notes, value.toObject());
    }
    // The builder started with the notes target had, so they are kept.
    target.setNotes(notes.takeNotes());

    Route route;
    route.setDirection(info.value("direction"_L1).toString());
    route.setLine(line);
    return route;
}

std::vector<Location> NavitiaParser::parsePlaceList(const QByteArray &data, QLatin1StringView key)
{
    const auto top = readDocument(data);
    const auto places = top.value(key).toArray();
    std::vector<Location> result;
    result.reserve(places.size());
    for (const auto &place : places) {
        result.push_back(parseNavitiaPlace(place.toObject()));
    }
    parseAttributions(top.value("feed_publishers"_L1).toArray());
    return result;
}

std::vector<Location> NavitiaParser::parsePlacesNearby(const QByteArray &data)
{
    return parsePlaceList(data, "places_nearby"_L1);
}

std::vector<Location> NavitiaParser::parsePlaces(const QByteArray &data)
{
    return parsePlaceList(data, "places"_L1);
}

Stopover NavitiaParser::parseDeparture(const QJsonObject &obj) const
{
    Stopover stop;
    auto route = parseRoute(obj, stop);
    route.setDestination(parseNavitiaPlace(obj.value("route"_L1).toObject().value("direction"_L1).toObject()));
    stop.setRoute(route);
    // Goes before the times, which need the stop point's zone.
    stop.setStopPoint(parseNavitiaLocation(obj.value("stop_point"_L1).toObject()));
    parseNavitiaStopDateTime(obj.value("stop_date_time"_L1).toObject(), stop);
    return stop;
}

std::vector<Stopover> NavitiaParser::parseDepartures(const QByteArray &data)
{
    const auto top = readDocument(data);
    setDisruptions(top.value("disruptions"_L1).toArray());
    // arrival answers list their stop times under "arrivals"
    const auto departuresValue = top.value("departures"_L1);
    // An empty departures array stays empty; arrivals is read only if departures is missing or no
    // array.
    const auto departures = departuresValue.isArray() ? departuresValue.toArray() : top.value("arrivals"_L1).toArray();
    std::vector<Stopover> result;
    result.reserve(departures.size());
    for (const auto &departure : departures) {
        result.push_back(parseDeparture(departure.toObject()));
    }
    parseLinks(top.value("links"_L1).toArray());
    parseAttributions(top.value("feed_publishers"_L1).toArray());
    return result;
}

JourneySection NavitiaParser::parseJourneySection(const QJsonObject &obj) const
{
    JourneySection section;
    section.setFrom(parseNavitiaPlace(obj.value("from"_L1).toObject()));
    section.setTo(parseNavitiaPlace(obj.value("to"_L1).toObject()));
    section.setRoute(parseRoute(obj, section));

    const auto info = obj.value("display_informations"_L1).toObject();
    std::vector<Feature> features;
    const auto equipments = info.value("equipments"_L1).toArray();
    for (const auto &value : equipments) {
        const auto name = value.toString();
        for (const auto &entry : navitiaEquipmentFeatures) {
            if (name == entry.name) {
                Feature::addToList(features, Feature(entry.type, Feature::Available));
            }
        }
    }
    section.setFeatures(std::move(features));

    const bool realtime = isRealtime(obj);
    // from and to are set by now. Either zone may be invalid, in which case parseJourney() reads
    // the times again.
    readSectionTimes(section, obj, section.from().timeZone(), section.to().timeZone());

    const auto type = obj.value("type"_L1).toString();
    if (type == "public_transport"_L1) {
        section.setMode(JourneySection::PublicTransport);
    } else if (type == "park"_L1 || type == "transfer"_L1 || type == "bss_rent"_L1 || type == "bss_put_back"_L1) {
        section.setMode(JourneySection::Transfer);
    } else if (type == "waiting"_L1) {
        section.setMode(JourneySection::Waiting);
    } else if (type == "walking"_L1 || type == "crow_fly"_L1 || type == "street_network"_L1) {
        const auto mode = obj.value("mode"_L1).toString();
        if (mode == "car"_L1) {
            section.setMode(JourneySection::IndividualTransport);
            section.setIndividualTransport(IndividualTransport(IndividualTransport::Car));
        } else if (mode == "bike"_L1 && section.from().type() == Location::RentedVehicleStation) {
            // A bike ride that starts at a rental station is a rented one. This test must stay
            // ahead of the plain bike case below, which would take it too.
            section.setMode(JourneySection::RentedVehicle);
            RentalVehicle vehicle;
            vehicle.setType(RentalVehicle::Bicycle);
            vehicle.setNetwork(section.from().rentalVehicleStation().network());
            section.setRentalVehicle(vehicle);
        } else if (mode == "bike"_L1) {
            section.setMode(JourneySection::IndividualTransport);
            section.setIndividualTransport(IndividualTransport(IndividualTransport::Bike));
        } else {
            section.setMode(JourneySection::Walking);
        }
        // The length is in the first element of the properties array; if a step of this chain is
        // missing, the distance is 0.
        section.setDistance(obj.value("geojson"_L1).toObject().value("properties"_L1).toArray().at(0).toObject().value("length"_L1).toInt());
    }

    const auto stopTimes = obj.value("stop_date_times"_L1).toArray();
    // The first and last entries are the section's own ends, so four entries give the two in the
    // middle and fewer than three give none.
    if (stopTimes.size() >= 3) {
        std::vector<Stopover> stops;
        stops.reserve(stopTimes.size() - 2);
        for (qsizetype i = 1; i + 1 < stopTimes.size(); ++i) {
            const auto stopTime = stopTimes.at(i).toObject();
            Stopover stop;
            stop.setStopPoint(parseNavitiaLocation(stopTime.value("stop_point"_L1).toObject()));
            parseNavitiaStopDateTime(stopTime, stop);
            // parseNavitiaStopDateTime() looks at the entry's own data_freshness, and an entry
            // without one gets expected times. Clearing them makes a base schedule of the section
            // decide.
            if (!realtime) {
                stop.setExpectedArrivalTime({});
                stop.setExpectedDepartureTime({});
            }
            stops.push_back(std::move(stop));
        }
        section.setIntermediateStops(std::move(stops));
    }

    const auto co2 = obj.value("co2_emission"_L1).toObject().value("value"_L1);
    // Cuts the fraction off: 12.9 becomes 12. A missing or non-numeric value ends as -1.
    const auto grams = std::trunc(co2.toDouble());
    // a number no int holds is as unknown as none
    section.setCo2Emission(co2.isDouble() && std::abs(grams) <= double(std::numeric_limits<int>::max()) ? int(grams) : -1);

    section.setPath(parseNavitiaPath(obj));
    return section;
}

Journey NavitiaParser::parseJourney(const QJsonObject &obj) const
{
    const auto sectionsArray = obj.value("sections"_L1).toArray();
    std::vector<JourneySection> sections;
    sections.reserve(sectionsArray.size());
    for (const auto &value : sectionsArray) {
        sections.push_back(parseJourneySection(value.toObject()));
    }

    // a section without places of its own (waiting) is where the one before it ended: its
    // times are read in that zone rather than left floating in the device's
    QTimeZone zone;
    // Finds the first known zone of the journey, which serves the sections ahead of the first
    // place that has one.
    for (const auto &section : sections) {
        zone = section.from().timeZone();
        if (!zone.isValid()) {
            zone = section.to().timeZone();
        }
        if (zone.isValid()) {
            break;
        }
    }
    // Carries the zone along: each section leaves its arrival zone for the next. A wait after a
    // train that ended in Europe/London has no zone itself and is read as Europe/London at both
    // ends. If no zone was found at all the loop doesn't run and the times stay as first read.
    for (std::size_t i = 0; zone.isValid() && i < sections.size(); ++i) {
        auto &section = sections[i];
        auto departureZone = section.from().timeZone();
        auto arrivalZone = section.to().timeZone();
        if (!departureZone.isValid() || !arrivalZone.isValid()) {
            if (!departureZone.isValid()) {
                departureZone = zone;
            }
            if (!arrivalZone.isValid()) {
                arrivalZone = departureZone;
            }
            // sections and sectionsArray run in step, one section per element, so i fits both.
            // This replaces the times parseJourneySection() had read without a zone.
            readSectionTimes(section, sectionsArray.at(qsizetype(i)).toObject(), departureZone, arrivalZone);
        }
        zone = arrivalZone;
    }
    Journey journey;
    journey.setSections(std::move(sections));
    return journey;
}

std::vector<Journey> NavitiaParser::parseJourneys(const QByteArray &data)
{
    const auto top = readDocument(data);
    setDisruptions(top.value("disruptions"_L1).toArray());
    const auto journeys = top.value("journeys"_L1).toArray();
    std::vector<Journey> result;
    result.reserve(journeys.size());
    for (const auto &journey : journeys) {
        result.push_back(parseJourney(journey.toObject()));
    }
    parseLinks(top.value("links"_L1).toArray());
    parseAttributions(top.value("feed_publishers"_L1).toArray());
    return result;
}
