/*
 * Turns the XML answers to stop, departure and trip queries into locations, stopovers and
 * journeys. Each of the three response methods walks the whole document with one reader, passes
 * the elements it wants to helpers through sub-readers, keeps a result only while the underlying
 * reader has no error, and finally calls checkDocument(). Departure and trip answers also leave
 * their session and request identifiers in m_requestContext. Stops listed in a departure answer
 * are collected in m_assignedStops, so they help only the departures that come after them. A trip
 * route is built from its partial routes, and one of these can yield two sections: a ride and the
 * transfer following it.
 */
#include "efaxmlparser.h"

#include "ifopt_p.h"
#include "journey.h"
#include "journeysection.h"
#include "line.h"
#include "loadinfo.h"
#include "logging_p.h"
#include "path.h"
#include "route.h"
#include "scopedxmlstreamreader.h"
#include "stopover.h"

#include <QLatin1StringView>
#include <QXmlStreamReader>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
constexpr auto wgs84MapName = "WGS84[DD.ddddd]"_L1;

// Gives 0 for text that is missing or no number, so callers cannot tell that from a real 0. QDate
// rejects such a year, month or day, which parseItdDateTime() relies on.
int toInt(QStringView text)
{
    return text.toInt();
}

// Moves the reader to the end of the element, so its attributes must be read before this call.
// Text inside child elements is left out instead of raising an error.
QString elementText(ScopedXmlStreamReader &reader)
{
    return reader.readElementText(QXmlStreamReader::SkipChildElements);
}

// Maps the occupancy words known here; any other word gives Unknown, so a new one does no harm but
// carries no load level.
Load::Category occupancyToLoad(QStringView occupancy)
{
    if (occupancy == "MANY_SEATS"_L1) {
        return Load::Low;
    }
    if (occupancy == "FEW_SEATS"_L1) {
        return Load::Medium;
    }
    if (occupancy == "STANDING_ONLY"_L1) {
        return Load::High;
    }
    return Load::Unknown;
}
}

EfaXmlParser::EfaXmlParser() = default;
EfaXmlParser::~EfaXmlParser() = default;

// Reads only the attributes of the current element and does not advance the reader, so callers can
// still read its text or children afterwards. Values that are absent leave the location as it was,
// which lets parseDmDeparture() lay a departure's own attributes over a stop collected earlier.
void EfaXmlParser::parseLocationCommon(ScopedXmlStreamReader &reader, Location &location) const
{
    const auto attrs = reader.attributes();

    const auto mapName = attrs.value("mapName"_L1);
    // A missing map name is taken as WGS84. With any other system x and y would not be degrees, so
    // the location then gets no coordinate from here.
    if (mapName.isEmpty() || mapName == wgs84MapName) {
        if (attrs.hasAttribute("x"_L1) && attrs.hasAttribute("y"_L1)) {
            // an empty or broken value must not become a point at 0/0
            bool latOk = false;
            bool lonOk = false;
            const auto lat = attrs.value("y"_L1).toFloat(&latOk);
            const auto lon = attrs.value("x"_L1).toFloat(&lonOk);
            if (latOk && lonOk) {
                location.setCoordinate(lat, lon);
            }
        }
    } else {
        qCWarning(coreLog) << "Coordinate system not supported!" << mapName;
    }

    if (const auto place = attrs.value("place"_L1); !place.isEmpty()) {
        location.setLocality(place.toString());
    }

    // stopID takes precedence and stateless is used only when it is empty. A placeholder stopID
    // such as 99999998 stores nothing and does not fall back to stateless either; storing it would
    // give unrelated places the same identifier.
    const auto stopId = attrs.value("stopID"_L1);
    if (stopId.isEmpty()) {
        // an empty value would only add an empty identifier entry
        if (const auto stateless = attrs.value("stateless"_L1); !stateless.isEmpty()) {
            location.setIdentifier(m_locationIdentifierType, stateless.toString());
        }
    } else if (!isDummyStopId(stopId)) {
        location.setIdentifier(m_locationIdentifierType, stopId.toString());
    }

    // The first valid identifier wins, in the order written here, so a valid pointGid hides
    // areaGid and gid. Empty or malformed values fail the check and the next attribute is tried.
    for (const auto attrName : {"pointGid"_L1, "areaGid"_L1, "gid"_L1}) {
        const auto gid = attrs.value(attrName);
        if (isValidIfopt(gid)) {
            location.setIdentifier(ifoptIdentifierType(), gid.toString());
            break;
        }
    }

    // An explicit anyType decides alone: with a value other than "stop" the type stays untouched
    // even if there is a real stopID. Only without anyType does a stopID that is no placeholder
    // make the location a stop.
    const auto anyType = attrs.value("anyType"_L1);
    if (!anyType.isEmpty()) {
        if (anyType == "stop"_L1) {
            location.setType(Location::Stop);
        } else {
            qCDebug(coreLog) << "Unhandled EFA location type:" << anyType;
        }
    } else if (!stopId.isEmpty() && !isDummyStopId(stopId)) {
        location.setType(Location::Stop);
    }
}

// Sets the type last because parseLocationCommon() may leave it unset, for example when the stopID
// is a placeholder; an assigned stop counts as a stop in any case.
Location EfaXmlParser::parseItdOdvAssignedStop(ScopedXmlStreamReader &reader) const
{
    Location location;
    parseLocationCommon(reader, location);
    location.setName(reader.attributes().value("nameWithPlace"_L1).toString());
    location.setType(Location::Stop);
    return location;
}

Location EfaXmlParser::parseOdvNameElem(ScopedXmlStreamReader &reader) const
{
    Location location;
    // The attributes have to be read first, as elementText() moves the reader off the start
    // element that carries them.
    parseLocationCommon(reader, location);
    location.setName(elementText(reader));
    return location;
}

std::vector<Location> EfaXmlParser::parseStopFinderResponse(const QByteArray &data)
{
    std::vector<Location> result;
    QXmlStreamReader xsr(data);
    ScopedXmlStreamReader reader(xsr);
    while (reader.readNextElement()) {
        if (reader.isElement("itdOdvAssignedStop")) {
            if (reader.attributes().hasAttribute("stopID"_L1)) {
                // The lambda ends the sub-reader's life before the error check below, so an error
                // met while reading this element keeps the location out of the result.
                auto location = [&] {
                    auto subReader = reader.subReader();
                    return parseItdOdvAssignedStop(subReader);
                }();
                if (!xsr.hasError()) {
                    result.push_back(std::move(location));
                }
            }
        } else if (reader.isElement("odvNameElem")) {
            const auto attrs = reader.attributes();
            // Name elements also occur for places that are no stops. One is taken if it has a
            // stopID, or if it is declared a stop and has a stateless identifier to refer to it
            // by.
            if (attrs.hasAttribute("stopID"_L1) || (attrs.value("anyType"_L1) == "stop"_L1 && attrs.hasAttribute("stateless"_L1))) {
                auto location = [&] {
                    auto subReader = reader.subReader();
                    return parseOdvNameElem(subReader);
                }();
                if (!xsr.hasError()) {
                    result.push_back(std::move(location));
                }
            }
        }
    }
    checkDocument(data, xsr, "itdRequest"_L1);
    return result;
}

std::vector<Stopover> EfaXmlParser::parseDmResponse(const QByteArray &data)
{
    std::vector<Stopover> result;
    QXmlStreamReader xsr(data);
    ScopedXmlStreamReader reader(xsr);
    while (reader.readNextElement()) {
        // The root and the request element are only looked at, not given a sub-reader, so the loop
        // goes on into their children and finds stops and departures there.
        if (reader.isElement("itdRequest")) {
            m_requestContext.sessionId = reader.attributes().value("sessionID"_L1).toString();
        } else if (reader.isElement("itdDepartureMonitorRequest")) {
            m_requestContext.requestId = reader.attributes().value("requestID"_L1).toString();
        } else if (reader.isElement("itdOdvAssignedStop")) {
            if (reader.attributes().hasAttribute("stopID"_L1)) {
                auto subReader = reader.subReader();
                auto stop = parseItdOdvAssignedStop(subReader);
                // The identifier is fetched in a statement of its own because the order in which
                // arguments are evaluated is not fixed: inside insert() the stop might already
                // have been moved from.
                const auto id = stop.identifier(m_locationIdentifierType);
                m_assignedStops.insert(id, std::move(stop));
            }
        } else if (reader.isElement("itdDeparture")) {
            auto departure = [&] {
                auto subReader = reader.subReader();
                return parseDmDeparture(subReader);
            }();
            // a departure the answer breaks off in is left out
            if (!xsr.hasError()) {
                result.push_back(std::move(departure));
            }
        }
    }
    checkDocument(data, xsr, "itdRequest"_L1);
    return result;
}

// Builds one departure in two steps: the attributes give platform, stop and occupancy, then the
// child elements give line, time and notes. The attributes come first because reading the children
// moves the reader on.
Stopover EfaXmlParser::parseDmDeparture(ScopedXmlStreamReader &reader) const
{
    Stopover departure;
    const auto attrs = reader.attributes();
    departure.setScheduledPlatform(attrs.value("platformName"_L1).toString());

    Location stopPoint;
    if (attrs.hasAttribute("stopID"_L1)) {
        // A stop not collected before gives a default Location, which the attributes of the
        // departure then fill as far as they can. value() returns a copy, so changes made here do
        // not reach the stored stop.
        stopPoint = m_assignedStops.value(attrs.value("stopID"_L1).toString());
    }
    parseLocationCommon(reader, stopPoint);
    stopPoint.setName(attrs.value("stopName"_L1).toString());
    stopPoint.setType(Location::Stop);

    if (const auto occupancy = attrs.value("occupancy"_L1); !occupancy.isEmpty()) {
        LoadInfo load;
        load.setLoad(occupancyToLoad(occupancy));
        departure.setLoadInformation({load});
    }

    while (reader.readNextSibling()) {
        if (reader.isElement("itdServingLine")) {
            // The attributes must be used before parseOperatorName() runs, since it reads on
            // through the children of this same element.
            const auto lineAttrs = reader.attributes();
            Line line;
            line.setName(lineAttrs.value("number"_L1).toString());
            line.setMode(motTypeToLineMode(toInt(lineAttrs.value("motType"_L1))));
            Route route;
            route.setDirection(lineAttrs.value("direction"_L1).toString());
            auto subReader = reader.subReader();
            line.setOperatorName(parseOperatorName(subReader));
            route.setLine(line);
            departure.setRoute(route);
        } else if (reader.isElement("itdDateTime")) {
            auto subReader = reader.subReader();
            departure.setScheduledDepartureTime(parseItdDateTime(subReader));
        } else if (reader.isElement("itdInfoLinkList")) {
            auto subReader = reader.subReader();
            departure.addNotes(parseInfoLink(subReader));
        }
    }

    departure.setStopPoint(stopPoint);
    return departure;
}

// Takes date and time from separate children, in either order. Without a valid pair the result is
// a null QDateTime, as for hour 24, which QTime rejects. The time carries no zone from the answer,
// so QDateTime treats it as local time.
QDateTime EfaXmlParser::parseItdDateTime(ScopedXmlStreamReader &reader)
{
    QDate date;
    QTime time;
    while (reader.readNextSibling()) {
        const auto attrs = reader.attributes();
        if (reader.isElement("itdDate")) {
            date = QDate(toInt(attrs.value("year"_L1)), toInt(attrs.value("month"_L1)), toInt(attrs.value("day"_L1)));
        } else if (reader.isElement("itdTime")) {
            time = QTime(toInt(attrs.value("hour"_L1)), toInt(attrs.value("minute"_L1)));
        }
    }
    // QDateTime would take a missing time as midnight
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(date, time);
}

// Searches at any depth, and if there are several name elements the last one counts. Without one
// the operator name is empty.
QString EfaXmlParser::parseOperatorName(ScopedXmlStreamReader &reader)
{
    QString name;
    while (reader.readNextElement()) {
        if (reader.isElement("name")) {
            name = elementText(reader);
        }
    }
    return name;
}

// Collects the texts of all four element kinds at any depth, in document order. The same message
// given both as plain and as HTML text therefore yields two entries.
QStringList EfaXmlParser::parseInfoLink(ScopedXmlStreamReader &reader)
{
    QStringList notes;
    while (reader.readNextElement()) {
        if (reader.isElement("infoLinkText") || reader.isElement("subtitle") || reader.isElement("wmlText") || reader.isElement("htmlText")) {
            notes.push_back(elementText(reader));
        }
    }
    return notes;
}

std::vector<Journey> EfaXmlParser::parseTripResponse(const QByteArray &data)
{
    std::vector<Journey> result;
    QXmlStreamReader xsr(data);
    ScopedXmlStreamReader reader(xsr);
    while (reader.readNextElement()) {
        if (reader.isElement("itdRequest")) {
            m_requestContext.sessionId = reader.attributes().value("sessionID"_L1).toString();
        } else if (reader.isElement("itdTripRequest")) {
            m_requestContext.requestId = reader.attributes().value("requestID"_L1).toString();
        } else if (reader.isElement("itdRoute")) {
            // As with departures, the sub-reader is gone before the error check, so a route cut
            // off halfway is never added with only some of its sections.
            auto journey = [&] {
                auto subReader = reader.subReader();
                return parseTripRoute(subReader);
            }();
            // a journey the answer breaks off in is left out
            if (!xsr.hasError()) {
                result.push_back(std::move(journey));
            }
        }
    }
    checkDocument(data, xsr, "itdRequest"_L1);
    return result;
}

Journey EfaXmlParser::parseTripRoute(ScopedXmlStreamReader &reader) const
{
    std::vector<JourneySection> sections;
    while (reader.readNextElement()) {
        if (reader.isElement("itdPartialRoute")) {
            auto subReader = reader.subReader();
            auto partial = parseTripPartialRoute(subReader);
            // A partial route may return a ride plus a transfer; appending them in the order
            // received keeps the journey's sections in travel order.
            std::move(partial.begin(), partial.end(), std::back_inserter(sections));
        }
    }
    Journey journey;
    journey.setSections(std::move(sections));
    return journey;
}

// Gathers all children of a partial route first and builds paths only after the loop, because the
// step descriptions, the section polygon and the interchange polygon are needed together. The mode
// set from the type attribute is a first assumption that a later itdMeansOfTransport can replace.
std::vector<JourneySection> EfaXmlParser::parseTripPartialRoute(ScopedXmlStreamReader &reader) const
{
    JourneySection section;
    if (reader.attributes().value("type"_L1) == "IT"_L1) {
        section.setMode(JourneySection::Walking);
    }

    QPolygonF polygon;
    QPolygonF interchangePolygon;
    std::vector<PathDescription> pathDescriptions;

    while (reader.readNextSibling()) {
        if (reader.isElement("itdPoint")) {
            const auto usage = reader.attributes().value("usage"_L1);
            if (usage == "departure"_L1) {
                auto subReader = reader.subReader();
                parseTripDeparture(subReader, section);
            } else if (usage == "arrival"_L1) {
                auto subReader = reader.subReader();
                parseTripArrival(subReader, section);
            }
        } else if (reader.isElement("itdMeansOfTransport")) {
            const auto attrs = reader.attributes();
            const auto type = toInt(attrs.value("type"_L1));
            if (type == 97) {
                section.setMode(JourneySection::Waiting);
            } else if (type == 98) {
                section.setMode(JourneySection::Transfer);
            } else if (type == 99 || type == 100) {
                section.setMode(JourneySection::Walking);
            }
            // Types 90 to 100 are no vehicles and get no route. Of these, 90 to 96 leave the mode
            // as it was, while 97 to 100 have just set it above.
            if (type >= 90 && type <= 100) {
                continue;
            }
            // Codes above 100 are looked up in the individual transport table, so 102 becomes
            // Bike. 100 never gets here, as it was already handled as walking.
            if (type > 100) {
                section.setIndividualTransport(motTypeToIndividualTransportMode(type));
                section.setMode(JourneySection::IndividualTransport);
                continue;
            }
            const auto productName = attrs.value("productName"_L1);
            // A footpath can be given as if it were a line. It then becomes a walking section and
            // its product name is not kept as the line's mode string, though the route is still
            // set.
            const bool isFootpath = productName == "Fussweg"_L1;
            Line line;
            line.setName(attrs.value("shortname"_L1).toString());
            line.setMode(motTypeToLineMode(toInt(attrs.value("motType"_L1))));
            if (!isFootpath) {
                line.setModeString(productName.toString());
            }
            Route route;
            route.setDirection(attrs.value("destination"_L1).toString());
            auto subReader = reader.subReader();
            line.setOperatorName(parseOperatorName(subReader));
            route.setLine(line);
            section.setRoute(route);
            section.setMode(isFootpath ? JourneySection::Walking : JourneySection::PublicTransport);
        } else if (reader.isElement("infoLink")) {
            auto subReader = reader.subReader();
            section.addNotes(parseInfoLink(subReader));
        } else if (reader.isElement("itdInfoTextList")) {
            auto subReader = reader.subReader();
            while (subReader.readNextSibling()) {
                if (subReader.isElement("infoTextListElem")) {
                    section.addNote(elementText(subReader));
                }
            }
        } else if (reader.isElement("itdStopSeq")) {
            // The sequence includes the boarding and alighting points, which
            // parsePartialTripStopSequence() removes.
            auto subReader = reader.subReader();
            section.setIntermediateStops(parsePartialTripStopSequence(subReader));
        } else if (reader.isElement("itdPathCoordinates")) {
            auto subReader = reader.subReader();
            polygon = parsePathCoordinates(subReader);
        } else if (reader.isElement("itdInterchangePathCoordinates")) {
            auto subReader = reader.subReader();
            while (subReader.readNextSibling()) {
                if (subReader.isElement("itdPathCoordinates")) {
                    auto coordReader = subReader.subReader();
                    interchangePolygon = parsePathCoordinates(coordReader);
                }
            }
        } else if (reader.isElement("itdITPathDescription")) {
            // the descriptions index into the section polygon, read before them
            if (polygon.isEmpty()) {
                continue;
            }
            auto subReader = reader.subReader();
            while (subReader.readNextSibling()) {
                if (subReader.isElement("itdITPathDescriptionList")) {
                    auto listReader = subReader.subReader();
                    pathDescriptions = parsePathDescriptionList(listReader);
                }
            }
        }
    }

    std::vector<JourneySection> result;
    JourneySection transfer;
    bool hasTransfer = false;
    if (!pathDescriptions.empty()) {
        resolvePathDescription(pathDescriptions);
        // A ride with an interchange path describes the walk after alighting. That walk becomes a
        // section of its own, so the steps do not end up in the path of the ride.
        if (!interchangePolygon.isEmpty() && section.mode() == JourneySection::PublicTransport) {
            hasTransfer = true;
            transfer.setMode(JourneySection::Transfer);
            const auto path = assemblePath(pathDescriptions, interchangePolygon);
            transfer.setPath(path);
            // The transfer starts at the scheduled arrival of the ride and lasts as long as its
            // steps together: arrival at 10:00:00 with steps of 60 and 90 gives 10:02:30. Steps
            // that assemblePath() drops still count here. Without an arrival time both times stay
            // invalid, as addSecs() keeps an invalid time invalid.
            int travelTime = 0;
            for (const auto &desc : pathDescriptions) {
                travelTime += desc.travelTime;
            }
            const auto departure = section.scheduledArrivalTime();
            transfer.setScheduledDepartureTime(departure);
            transfer.setScheduledArrivalTime(departure.addSecs(travelTime));
            // without any usable step there are no end points, rather than points at 0/0
            if (!path.isEmpty()) {
                Location from;
                // Polygon points hold the longitude in x and the latitude in y, while
                // setCoordinate() is given the latitude first, hence the swap.
                from.setCoordinate(float(path.startPoint().y()), float(path.startPoint().x()));
                transfer.setFrom(from);
                Location to;
                to.setCoordinate(float(path.endPoint().y()), float(path.endPoint().x()));
                transfer.setTo(to);
            }
        } else if (section.mode() == JourneySection::Walking) {
            section.setPath(assemblePath(pathDescriptions, polygon));
        }
    }
    // Fallback for rides, for walks without step descriptions and for walks whose steps were all
    // dropped: the whole polygon becomes one section without instructions.
    if (!polygon.isEmpty() && section.path().isEmpty()) {
        section.setPath(polygonToPath(polygon));
    }

    result.push_back(std::move(section));
    if (hasTransfer) {
        result.push_back(std::move(transfer));
    }
    return result;
}

Location EfaXmlParser::parseTripPoint(ScopedXmlStreamReader &reader) const
{
    Location location;
    parseLocationCommon(reader, location);
    location.setName(reader.attributes().value("name"_L1).toString());
    return location;
}

// Scheduled values come from itdDateTimeTarget and plannedPlatformName, expected ones from
// itdDateTime and platformName. Swapping them would turn delays around. If one is absent, nothing
// is copied over from the other.
void EfaXmlParser::parseTripDeparture(ScopedXmlStreamReader &reader, JourneySection &section) const
{
    const auto attrs = reader.attributes();
    section.setFrom(parseTripPoint(reader));
    section.setScheduledDeparturePlatform(attrs.value("plannedPlatformName"_L1).toString());
    section.setExpectedDeparturePlatform(attrs.value("platformName"_L1).toString());
    while (reader.readNextSibling()) {
        if (reader.isElement("itdDateTimeTarget")) {
            auto subReader = reader.subReader();
            section.setScheduledDepartureTime(parseItdDateTime(subReader));
        } else if (reader.isElement("itdDateTime")) {
            auto subReader = reader.subReader();
            section.setExpectedDepartureTime(parseItdDateTime(subReader));
        }
    }
}

// Mirrors parseTripDeparture() for the far end of the section. The scheduled arrival set here is
// what a following transfer is timed from.
void EfaXmlParser::parseTripArrival(ScopedXmlStreamReader &reader, JourneySection &section) const
{
    const auto attrs = reader.attributes();
    section.setTo(parseTripPoint(reader));
    section.setScheduledArrivalPlatform(attrs.value("plannedPlatformName"_L1).toString());
    section.setExpectedArrivalPlatform(attrs.value("platformName"_L1).toString());
    while (reader.readNextSibling()) {
        if (reader.isElement("itdDateTimeTarget")) {
            auto subReader = reader.subReader();
            section.setScheduledArrivalTime(parseItdDateTime(subReader));
        } else if (reader.isElement("itdDateTime")) {
            auto subReader = reader.subReader();
            section.setExpectedArrivalTime(parseItdDateTime(subReader));
        }
    }
}

std::vector<Stopover> EfaXmlParser::parsePartialTripStopSequence(ScopedXmlStreamReader &reader) const
{
    std::vector<Stopover> stops;
    while (reader.readNextSibling()) {
        if (reader.isElement("itdPoint")) {
            auto subReader = reader.subReader();
            stops.push_back(parsePartialTripIntermediateStop(subReader));
        }
    }
    // the first and last points are the section's own ends
    if (stops.size() >= 2) {
        stops.pop_back();
        stops.erase(stops.begin());
    }
    return stops;
}

Stopover EfaXmlParser::parsePartialTripIntermediateStop(ScopedXmlStreamReader &reader) const
{
    const auto attrs = reader.attributes();
    Stopover stop;
    stop.setStopPoint(parseTripPoint(reader));
    stop.setScheduledPlatform(attrs.value("platform"_L1).toString());
    // The flag separates a missing delay from a delay of 0: 0 gives an expected time equal to the
    // scheduled one, a missing or negative delay gives no expected time. A departure at 12:10 with
    // delay 3 is expected at 12:13.
    bool delayOk = false;
    const auto delay = attrs.value("depDelay"_L1).toInt(&delayOk);
    while (reader.readNextSibling()) {
        if (reader.isElement("itdDateTime")) {
            auto subReader = reader.subReader();
            const auto dt = parseItdDateTime(subReader);
            if (!dt.isValid()) {
                continue;
            }
            stop.setScheduledDepartureTime(dt);
            if (delayOk && delay >= 0) {
                stop.setExpectedDepartureTime(dt.addSecs(qint64(delay) * 60)); // minutes of any int fit
            }
        }
    }
    return stop;
}

// If there are several coordinate strings the last one counts, even when an out-of-range point
// makes it empty.
QPolygonF EfaXmlParser::parsePathCoordinates(ScopedXmlStreamReader &reader)
{
    QPolygonF polygon;
    while (reader.readNextSibling()) {
        if (reader.isElement("itdCoordinateString")) {
            polygon = parsePathCoordinatesElement(reader);
        }
    }
    return polygon;
}

// Makes one entry per step, in document order, which resolvePathDescription() needs to compare
// neighbours. Fields whose element is absent keep their defaults, and numbers that cannot be read
// become 0.
std::vector<EfaXmlParser::PathDescription> EfaXmlParser::parsePathDescriptionList(ScopedXmlStreamReader &reader)
{
    std::vector<PathDescription> descriptions;
    while (reader.readNextSibling()) {
        if (!reader.isElement("itdITPathDescriptionElem")) {
            continue;
        }
        PathDescription desc;
        auto elemReader = reader.subReader();
        while (elemReader.readNextSibling()) {
            if (elemReader.isElement("fromPathCoordIdx")) {
                desc.fromIndex = elementText(elemReader).toInt();
            } else if (elemReader.isElement("toPathCoordIdx")) {
                desc.toIndex = elementText(elemReader).toInt();
            } else if (elemReader.isElement("streetname")) {
                desc.streetName = elementText(elemReader);
            } else if (elemReader.isElement("traveltime")) {
                desc.travelTime = elementText(elemReader).toInt();
            } else if (elemReader.isElement("niveau")) {
                desc.level = elementText(elemReader).toInt();
            } else if (elemReader.isElement("genAttrList")) {
                auto attrReader = elemReader.subReader();
                const auto genAttrs = parseGenericAttributeList(attrReader);
                const auto indoorType = genAttrs.value(u"INDOOR_TYPE"_s);
                if (indoorType == "STAIRS"_L1) {
                    desc.maneuver = PathSection::Stairs;
                } else if (indoorType == "LIFT"_L1) {
                    desc.maneuver = PathSection::Elevator;
                } else if (indoorType == "ESCALATOR"_L1) {
                    desc.maneuver = PathSection::Escalator;
                }
                // Only a readable number replaces the floor change, so an absent attribute leaves
                // the field alone and resolvePathDescription() may derive it later.
                bool ok = false;
                const auto levelChange = genAttrs.value(u"FLOOR_LEVEL_DIFFERENCE"_s).toInt(&ok);
                if (ok) {
                    desc.floorLevelChange = levelChange;
                }
            }
        }
        descriptions.push_back(std::move(desc));
    }
    return descriptions;
}

QHash<QString, QString> EfaXmlParser::parseGenericAttributeList(ScopedXmlStreamReader &reader)
{
    return parseKeyValueList(reader, "genAttrElem", "name", "value");
}

// Fills in missing floor changes of stairs, lifts and escalators from the levels of the steps
// around them. With level 0 before and -1 after, the change is -1. The first and last step lack a
// neighbour and stay as they are.
void EfaXmlParser::resolvePathDescription(std::vector<PathDescription> &descriptions)
{
    if (descriptions.size() < 3) {
        return;
    }
    // Written as i + 1 < size() because size() is unsigned, so subtracting from it could wrap
    // around for an empty list.
    for (std::size_t i = 1; i + 1 < descriptions.size(); ++i) {
        auto &desc = descriptions[i];
        if (desc.maneuver == PathSection::Move || desc.floorLevelChange != 0) {
            continue;
        }
        const auto before = descriptions[i - 1].level;
        const auto after = descriptions[i + 1].level;
        if (before != after) {
            desc.floorLevelChange = after - before;
        }
    }
}

// Cuts the polygon into one section per step. A step with indexes outside the polygon or in
// reverse order is logged and skipped while the others are kept, so the path may have gaps or be
// empty.
Path EfaXmlParser::assemblePath(const std::vector<PathDescription> &descriptions, const QPolygonF &polygon)
{
    std::vector<PathSection> sections;
    sections.reserve(descriptions.size());
    const auto count = polygon.size();
    for (const auto &desc : descriptions) {
        if (desc.fromIndex < 0 || desc.toIndex < 0 || desc.fromIndex >= count || desc.toIndex >= count || desc.toIndex < desc.fromIndex) {
            qCWarning(coreLog) << "weird polygon indexes?" << desc.fromIndex << desc.toIndex << count;
            continue;
        }
        PathSection section;
        // Both indexes are inclusive, hence the + 1: from 2 to 5 takes four points. Equal indexes
        // give a section of a single point.
        section.setPath(polygon.mid(desc.fromIndex, desc.toIndex - desc.fromIndex + 1));
        section.setDescription(desc.streetName);
        section.setManeuver(desc.maneuver);
        section.setFloorLevelChange(desc.floorLevelChange);
        sections.push_back(std::move(section));
    }
    Path path;
    path.setSections(std::move(sections));
    return path;
}
