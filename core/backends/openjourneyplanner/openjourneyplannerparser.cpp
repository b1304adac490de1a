/*
 * Turns the XML answer of an OpenJourneyPlanner or TRIAS service into locations, stopovers or
 * journeys. The public parse methods share parseResponse(), which finds the delivery element and
 * hands it to the matching delivery method; from there on, each method reads one element and
 * returns what it built. Response contexts fill tables of places and situations that calls and
 * services look up by reference, so a context has to come before the results that use it. Errors
 * are kept in members that no parse clears: ask hasError() after parsing, and use a new parser for
 * each document.
 */
#include "openjourneyplannerparser.h"

#include "ifopt_p.h"
#include "journeysection.h"
#include "line.h"
#include "lineutil_p.h"
#include "notesutil_p.h"
#include "scopedxmlstreamreader.h"
#include "uic_p.h"

#include <QPolygonF>
#include <QXmlStreamReader>

#include <cmath>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// Qt's default is to raise an error on a child element inside the text, which would end the
// reading of the whole document. Skipping children loses only their own text.
QString elementText(ScopedXmlStreamReader &reader)
{
    return reader.readElementText(QXmlStreamReader::SkipChildElements);
}

// Text that isn't an ISO date gives an invalid QDateTime and no parser error. A UTC offset in the
// text, such as "Z" or "+02:00", is kept.
QDateTime parseDateTime(ScopedXmlStreamReader &reader)
{
    return QDateTime::fromString(elementText(reader), Qt::ISODate);
}

// Counterpart of parseGeoPosition(), which leaves NaN in a half it couldn't read. One bad half is
// enough to make the point unusable. A comparison with == can't find NaN, as it is unequal even to
// itself.
bool isValidPoint(const QPointF &point)
{
    return !std::isnan(point.x()) && !std::isnan(point.y());
}
}

// Must be set before parsing: references are stored in locations under this type, and the table of
// context places reads its keys back through it.
void OpenJourneyPlannerParser::setLocationIdentifierType(const QString &idType)
{
    m_locationIdentifierType = idType;
}

// Optional. While it is empty, no extra identifier is stored for UIC station codes.
void OpenJourneyPlannerParser::setUicLocationIdentifierType(const QString &idType)
{
    m_uicLocationIdentifierType = idType;
}

// The message doubles as the error flag, so whatever reports an error has to give it a non-empty
// text.
bool OpenJourneyPlannerParser::hasError() const
{
    return !m_errorMessage.isEmpty();
}

QString OpenJourneyPlannerParser::errorMessage() const
{
    return m_errorMessage;
}

// True once the service has sent a description of an error, as opposed to broken XML or a missing
// delivery. The backend reports the former as "not found" and the latter as another error.
bool OpenJourneyPlannerParser::isServiceError() const
{
    return m_serviceError;
}

// Both dialects are looked for in every document, so the parser needs no setting for which one is
// in use. The delivery argument is a pointer to a member function, called on this object so that
// it can fill the context tables and the error.
template <typename T, typename Delivery>
std::vector<T> OpenJourneyPlannerParser::parseResponse(const QByteArray &responseData, const char *ojpName, const char *triasName, Delivery delivery)
{
    std::vector<T> result;
    QXmlStreamReader xsr(responseData);
    ScopedXmlStreamReader reader(xsr);
    bool delivered = false;
    // Walks through nested elements and not just siblings, because the delivery sits inside
    // several envelope elements.
    while (reader.readNextElement()) {
        // the last delivery of a document wins
        if (reader.isElement(ojpName) || reader.isElement(triasName)) {
            result = (this->*delivery)(reader.subReader());
            delivered = true;
        }
    }
    // A description sent by the service takes precedence over the reader's own message. What was
    // read before the XML broke off is still returned, so callers have to check hasError() before
    // they use the result.
    if (xsr.hasError() && m_errorMessage.isEmpty()) {
        m_errorMessage = xsr.errorString();
    }
    // a well-formed page of something else is no empty answer
    if (!delivered && m_errorMessage.isEmpty()) {
        m_errorMessage = QLatin1StringView("Unexpected answer: no ") + QLatin1StringView(ojpName);
    }
    return result;
}

// This method and the next two only choose the element names of the two dialects and the delivery
// method; T has to match what that method returns.
std::vector<Location> OpenJourneyPlannerParser::parseLocationInformationResponse(const QByteArray &responseData)
{
    return parseResponse<Location>(responseData, "OJPLocationInformationDelivery", "LocationInformationResponse",
                                   &OpenJourneyPlannerParser::parseLocationInformationDelivery);
}

std::vector<Stopover> OpenJourneyPlannerParser::parseStopEventResponse(const QByteArray &responseData)
{
    return parseResponse<Stopover>(responseData, "OJPStopEventDelivery", "StopEventResponse", &OpenJourneyPlannerParser::parseStopEventDelivery);
}

std::vector<Journey> OpenJourneyPlannerParser::parseTripResponse(const QByteArray &responseData)
{
    return parseResponse<Journey>(responseData, "OJPTripDelivery", "TripResponse", &OpenJourneyPlannerParser::parseTripDelivery);
}

std::vector<Location> OpenJourneyPlannerParser::parseLocationInformationDelivery(ScopedXmlStreamReader &&reader)
{
    std::vector<Location> result;
    while (reader.readNextSibling()) {
        // At this level "Location" is the wrapper around a result, not the place itself. The place
        // is an inner element of the same name, which the called method looks for.
        if (reader.isElement("Location") || reader.isElement("LocationResult")) {
            auto loc = parseLocationInformationLocationResult(reader.subReader());
            // A wrapper with nothing usable inside gives an empty location, which would otherwise
            // show up as a blank entry.
            if (!loc.isEmpty()) {
                result.push_back(std::move(loc));
            }
        } else if (reader.isElement("ErrorCondition")) {
            parseError(reader.subReader());
        }
    }
    return result;
}

// If a result has more than one inner location, the last one counts.
Location OpenJourneyPlannerParser::parseLocationInformationLocationResult(ScopedXmlStreamReader &&reader) const
{
    Location loc;
    while (reader.readNextSibling()) {
        if (reader.isElement("Location")) {
            loc = parseLocationInformationLocation(reader.subReader());
        }
    }
    return loc;
}

// Used for location results as well as for the places of a response context, so both get the same
// identifiers, names and coordinates.
Location OpenJourneyPlannerParser::parseLocationInformationLocation(ScopedXmlStreamReader &&reader) const
{
    Location loc;
    while (reader.readNextSibling()) {
        if (reader.isElement("StopPlace") || reader.isElement("StopPoint")) {
            // Set only for stop elements; a result with just a name or a position keeps the
            // default type.
            loc.setType(Location::Stop);
            auto subReader = reader.subReader();
            while (subReader.readNextSibling()) {
                if (subReader.isElement("StopPlaceRef") || subReader.isElement("StopPointRef")) {
                    setLocationIdentifier(loc, elementText(subReader));
                } else if (subReader.isElement("StopPlaceName") || subReader.isElement("StopPointName")) {
                    loc.setName(parseTextElement(subReader.subReader()));
                }
            }
        } else if (reader.isElement("GeoPosition")) {
            const auto pos = parseGeoPosition(reader.subReader());
            // The point has longitude in x and latitude in y, while the coordinate is set with
            // latitude first.
            loc.setCoordinate(float(pos.y()), float(pos.x()));
        } else if (reader.isElement("LocationName")) {
            loc.setLocality(parseTextElement(reader.subReader()));
        }
    }

    // "<name> (<town>)" names the town
    const auto locality = loc.locality();
    if (locality.startsWith(loc.name()) && locality.endsWith(u')')) {
        // The last bracket is the one that counts, so a name with brackets of its own still works:
        // "Halt (Nord) (Bern)" gives "Bern".
        const auto open = locality.lastIndexOf(u'(');
        if (open > 0) {
            // With the name "Bahnhof" and the text "Bahnhof (Bern)", the bracket is at 8 and the
            // size is 14: four characters from position 9 are "Bern". The 2 stands for the two
            // brackets.
            loc.setLocality(locality.mid(open + 1, locality.size() - open - 2));
        }
    }
    return loc;
}

// Doesn't stop the delivery that is being read. Results are still collected, but hasError() is
// true from here on and the backend then drops them.
void OpenJourneyPlannerParser::parseError(ScopedXmlStreamReader &&reader)
{
    while (reader.readNextSibling()) {
        if (reader.isElement("Description")) {
            m_errorMessage = elementText(reader);
            m_serviceError = true;
        }
    }
}

// Returns nothing: its whole effect is on the two context tables, which stop events and trips use
// alike.
void OpenJourneyPlannerParser::parseResponseContext(ScopedXmlStreamReader &&reader)
{
    while (reader.readNextSibling()) {
        if (reader.isElement("Places")) {
            parseResponseContextPlaces(reader.subReader());
        } else if (reader.isElement("Situations")) {
            parseResponseContextSituations(reader.subReader());
        }
    }
}

void OpenJourneyPlannerParser::parseResponseContextPlaces(ScopedXmlStreamReader &&reader)
{
    while (reader.readNextSibling()) {
        if (reader.isElement("Location")) {
            auto loc = parseLocationInformationLocation(reader.subReader());
            // The key is read before the location is moved into the table. It is the reference
            // exactly as the service wrote it, which is what parseCallAtStop() searches for. A
            // later place with the same reference replaces the earlier one.
            const auto id = loc.identifier(m_locationIdentifierType);
            m_contextLocations.insert(id, std::move(loc));
        }
    }
}

void OpenJourneyPlannerParser::parseResponseContextSituations(ScopedXmlStreamReader &&reader)
{
    while (reader.readNextSibling()) {
        if (reader.isElement("PtSituation")) {
            parseSituation(reader.subReader());
        }
    }
}

// The table key joins participant and number, since the number alone need not be unique among
// participants: "abc" and "42" give "abc-42". parseSituationRef() must build its key in the same
// way, or references find nothing.
void OpenJourneyPlannerParser::parseSituation(ScopedXmlStreamReader &&reader)
{
    QString participantRef;
    QString situationNumber;
    QString summary;
    QString description;
    while (reader.readNextSibling()) {
        if (reader.isElement("ParticipantRef")) {
            participantRef = elementText(reader);
        } else if (reader.isElement("SituationNumber")) {
            situationNumber = elementText(reader);
        } else if (reader.isElement("Summary")) {
            summary = elementText(reader);
        } else if (reader.isElement("Description")) {
            description = elementText(reader);
        }
    }
    // The note shown to the user is the summary, a colon and the description, normalized once here
    // and not at each use.
    m_contextSituations.insert(participantRef + u'-' + situationNumber, normalizeNote(summary + ": "_L1 + description));
}

std::vector<Stopover> OpenJourneyPlannerParser::parseStopEventDelivery(ScopedXmlStreamReader &&reader)
{
    std::vector<Stopover> result;
    while (reader.readNextSibling()) {
        if (reader.isElement("StopEventResponseContext")) {
            parseResponseContext(reader.subReader());
        } else if (reader.isElement("StopEventResult")) {
            // Place and situation references are resolved while the result is read, against what
            // the tables hold at that moment.
            result.push_back(parseStopEventResult(reader.subReader()));
        } else if (reader.isElement("ErrorCondition")) {
            parseError(reader.subReader());
        }
    }
    return result;
}

Stopover OpenJourneyPlannerParser::parseStopEventResult(ScopedXmlStreamReader &&reader) const
{
    Stopover stopover;
    while (reader.readNextSibling()) {
        if (reader.isElement("StopEvent")) {
            stopover = parseStopEvent(reader.subReader());
        }
    }
    return stopover;
}

// Call and service may come in either order: route and notes are collected separately and put into
// the stopover after the loop.
Stopover OpenJourneyPlannerParser::parseStopEvent(ScopedXmlStreamReader &&reader) const
{
    Stopover stopover;
    Route route;
    NoteListBuilder notes;
    while (reader.readNextSibling()) {
        if (reader.isElement("ThisCall")) {
            auto subReader = reader.subReader();
            while (subReader.readNextSibling()) {
                if (subReader.isElement("CallAtStop")) {
                    // Fills the same stopover that gets the route below; the wrapper element has
                    // nothing else that is read here.
                    parseCallAtStop(subReader.subReader(), stopover);
                }
            }
        } else if (reader.isElement("Service")) {
            parseService(reader.subReader(), route, notes);
        }
    }
    stopover.setRoute(route);
    stopover.setNotes(notes.takeNotes());
    return stopover;
}

// Reads one call at a stop, for stop events and for the ends and intermediate stops of journey
// legs. Only times and platforms present in the element are set, while the stop point is replaced
// in any case.
void OpenJourneyPlannerParser::parseCallAtStop(ScopedXmlStreamReader &&reader, Stopover &stopover) const
{
    Location stop;
    while (reader.readNextSibling()) {
        if (reader.isElement("StopPointRef")) {
            const auto id = elementText(reader);
            const auto it = m_contextLocations.constFind(id);
            if (it != m_contextLocations.constEnd()) {
                // A known reference brings the whole place with name and coordinate, and replaces
                // what was read of the stop so far. An unknown one still leaves an identifier that
                // later queries can use.
                stop = it.value();
            } else {
                setLocationIdentifier(stop, id);
            }
        } else if (reader.isElement("GeoPosition")) {
            const auto pos = parseGeoPosition(reader.subReader());
            stop.setCoordinate(float(pos.y()), float(pos.x()));
            // Legs can also start or end at a bare position, which is no stop that could be
            // queried for departures.
            stop.setType(Location::Place);
        } else if (reader.isElement("LocationName") || reader.isElement("StopPointName")) {
            const auto name = parseTextElement(reader.subReader());
            // The name in the call only fills a gap: one that came with the context place stays.
            if (stop.name().isEmpty()) {
                stop.setName(name);
            }
        } else if (reader.isElement("ServiceDeparture")) {
            const auto [scheduled, expected] = parseTime(reader.subReader());
            stopover.setScheduledDepartureTime(scheduled);
            stopover.setExpectedDepartureTime(expected);
        } else if (reader.isElement("ServiceArrival")) {
            const auto [scheduled, expected] = parseTime(reader.subReader());
            stopover.setScheduledArrivalTime(scheduled);
            stopover.setExpectedArrivalTime(expected);
        } else if (reader.isElement("PlannedQuay") || reader.isElement("PlannedBay")) {
            // Quays and bays are treated alike; if a call has both, the later element wins.
            stopover.setScheduledPlatform(parseTextElement(reader.subReader()));
        } else if (reader.isElement("EstimatedQuay") || reader.isElement("EstimatedBay")) {
            stopover.setExpectedPlatform(parseTextElement(reader.subReader()));
        } else if (reader.isElement("NotServicedStop")) {
            if (elementText(reader) == "true"_L1) {
                stopover.setDisruptionEffect(Disruption::NoService);
            }
        }
    }
    stopover.setStopPoint(stop);
}

// Adds to the route and notes it is given, so that repeated and nested calls build up one result.
// It works on a copy of the line, which reaches the route only when it is written back.
void OpenJourneyPlannerParser::parseService(ScopedXmlStreamReader &&reader, Route &route, NoteListBuilder &notes) const
{
    auto line = route.line();
    while (reader.readNextSibling()) {
        if (reader.isElement("Mode")) {
            line.setMode(parseMode(reader.subReader()));
        } else if (reader.isElement("PublishedLineName")) {
            line.setName(parseTextElement(reader.subReader()));
        } else if (reader.isElement("Attribute")) {
            auto subReader = reader.subReader();
            while (subReader.readNextSibling()) {
                if (subReader.isElement("Text")) {
                    notes.add(normalizeNote(parseTextElement(subReader.subReader())));
                }
            }
        } else if (reader.isElement("DestinationText")) {
            route.setDirection(parseTextElement(reader.subReader()));
        } else if (reader.isElement("ServiceSection")) {
            // The nested call starts from the line stored in the route, so the current state has
            // to be stored before it and fetched again after it. Otherwise a mode read so far
            // would be missing inside, and the final setLine() would overwrite a name found there.
            route.setLine(line);
            parseService(reader.subReader(), route, notes);
            line = route.line();
        } else if (reader.isElement("SituationFullRef")) {
            // A reference that is not in the table gives an empty text here, not an error.
            notes.add(m_contextSituations.value(parseSituationRef(reader.subReader())));
        }
    }
    route.setLine(line);
}

// Returns the timetabled time first and the estimated one second. A missing time stays invalid and
// is not filled from the other, so callers can tell "no estimate" from "on time".
std::pair<QDateTime, QDateTime> OpenJourneyPlannerParser::parseTime(ScopedXmlStreamReader &&reader)
{
    std::pair<QDateTime, QDateTime> times;
    while (reader.readNextSibling()) {
        if (reader.isElement("TimetabledTime")) {
            times.first = parseDateTime(reader);
        } else if (reader.isElement("EstimatedTime")) {
            times.second = parseDateTime(reader);
        }
    }
    return times;
}

Line::Mode OpenJourneyPlannerParser::parseMode(ScopedXmlStreamReader &&reader)
{
    QString ptMode;
    QString subMode;
    while (reader.readNextSibling()) {
        if (reader.isElement("PtMode")) {
            // The general mode, used only if the finer one below leads to nothing.
            ptMode = elementText(reader);
        } else if (reader.name().endsWith("Submode"_L1)) {
            subMode = elementText(reader);
        }
    }
    // The finer mode wins if it is known. A missing one is an empty text and, like one that isn't
    // recognised, falls back to the general mode.
    const auto mode = lineModeFromModeString(subMode);
    return mode == Line::Unknown ? lineModeFromModeString(ptMode) : mode;
}

// Builds the key under which parseSituation() has stored the note, with the same separator and
// order.
QString OpenJourneyPlannerParser::parseSituationRef(ScopedXmlStreamReader &&reader)
{
    QString participantRef;
    QString situationNumber;
    while (reader.readNextSibling()) {
        if (reader.isElement("ParticipantRef")) {
            participantRef = elementText(reader);
        } else if (reader.isElement("SituationNumber")) {
            situationNumber = elementText(reader);
        }
    }
    return participantRef + u'-' + situationNumber;
}

std::vector<Journey> OpenJourneyPlannerParser::parseTripDelivery(ScopedXmlStreamReader &&reader)
{
    std::vector<Journey> result;
    while (reader.readNextSibling()) {
        if (reader.isElement("TripResponseContext")) {
            parseResponseContext(reader.subReader());
        } else if (reader.isElement("TripResult")) {
            result.push_back(parseTripResult(reader.subReader()));
        } else if (reader.isElement("ErrorCondition")) {
            parseError(reader.subReader());
        }
    }
    return result;
}

Journey OpenJourneyPlannerParser::parseTripResult(ScopedXmlStreamReader &&reader) const
{
    Journey journey;
    while (reader.readNextSibling()) {
        if (reader.isElement("Trip")) {
            journey = parseTrip(reader.subReader());
        }
    }
    return journey;
}

// Legs are appended in document order, which becomes the order of the journey's sections. Elements
// other than legs, and kinds of leg not named below, are passed over.
Journey OpenJourneyPlannerParser::parseTrip(ScopedXmlStreamReader &&reader) const
{
    std::vector<JourneySection> sections;
    while (reader.readNextSibling()) {
        if (!reader.isElement("TripLeg")) {
            continue;
        }
        auto legReader = reader.subReader();
        while (legReader.readNextSibling()) {
            if (legReader.isElement("TimedLeg")) {
                sections.push_back(parseTimedLeg(legReader.subReader()));
            } else if (legReader.isElement("TransferLeg") || legReader.isElement("InterchangeLeg")) {
                // Transfers, interchanges and continuous legs have the same content, so one method
                // reads them all. It leaves the mode open, and the caller must set it.
                auto section = parseTransferLeg(legReader.subReader());
                section.setMode(JourneySection::Transfer);
                sections.push_back(std::move(section));
            } else if (legReader.isElement("ContinuousLeg")) {
                auto section = parseTransferLeg(legReader.subReader());
                section.setMode(JourneySection::Walking);
                sections.push_back(std::move(section));
            }
        }
    }
    Journey journey;
    journey.setSections(std::move(sections));
    return journey;
}

// Reads one ride. Route and notes are collected over the whole leg and set after the loop, so it
// doesn't matter where the service stands among the stops.
JourneySection OpenJourneyPlannerParser::parseTimedLeg(ScopedXmlStreamReader &&reader) const
{
    JourneySection section;
    section.setMode(JourneySection::PublicTransport);
    Route route;
    NoteListBuilder notes;
    std::vector<Stopover> intermediateStops;
    while (reader.readNextSibling()) {
        if (reader.isElement("LegBoard")) {
            // A temporary stopover lets parseCallAtStop() do the reading; only its departure half
            // is kept, since the arrival at the boarding stop is not part of the ride.
            Stopover board;
            parseCallAtStop(reader.subReader(), board);
            section.setFrom(board.stopPoint());
            section.setScheduledDepartureTime(board.scheduledDepartureTime());
            section.setExpectedDepartureTime(board.expectedDepartureTime());
            section.setScheduledDeparturePlatform(board.scheduledPlatform());
            section.setExpectedDeparturePlatform(board.expectedPlatform());
        } else if (reader.isElement("LegIntermediates")) {
            Stopover stop;
            parseCallAtStop(reader.subReader(), stop);
            // Intermediate stops stay complete, with arrival and departure, in the order in which
            // the document lists them.
            intermediateStops.push_back(std::move(stop));
        } else if (reader.isElement("LegAlight")) {
            // Mirrors the boarding stop: only arrival time and platform are kept.
            Stopover alight;
            parseCallAtStop(reader.subReader(), alight);
            section.setTo(alight.stopPoint());
            section.setScheduledArrivalTime(alight.scheduledArrivalTime());
            section.setExpectedArrivalTime(alight.expectedArrivalTime());
            section.setScheduledArrivalPlatform(alight.scheduledPlatform());
            section.setExpectedArrivalPlatform(alight.expectedPlatform());
        } else if (reader.isElement("Service")) {
            parseService(reader.subReader(), route, notes);
        } else if (reader.isElement("LegTrack")) {
            section.setPath(parseLegTrack(reader.subReader()));
        }
    }
    section.setRoute(route);
    section.setNotes(notes.takeNotes());
    section.setIntermediateStops(std::move(intermediateStops));
    return section;
}

// Takes just the places from start and end; the times come from the time window and count as
// scheduled ones. The returned section has no mode yet.
JourneySection OpenJourneyPlannerParser::parseTransferLeg(ScopedXmlStreamReader &&reader) const
{
    JourneySection section;
    while (reader.readNextSibling()) {
        if (reader.isElement("LegStart")) {
            Stopover start;
            parseCallAtStop(reader.subReader(), start);
            section.setFrom(start.stopPoint());
        } else if (reader.isElement("LegEnd")) {
            Stopover end;
            parseCallAtStop(reader.subReader(), end);
            section.setTo(end.stopPoint());
        } else if (reader.isElement("TimeWindowStart")) {
            section.setScheduledDepartureTime(parseDateTime(reader));
        } else if (reader.isElement("TimeWindowEnd")) {
            section.setScheduledArrivalTime(parseDateTime(reader));
        } else if (reader.isElement("PathGuidance") || reader.isElement("NavigationPath")) {
            section.setPath(parsePathGuidance(reader.subReader()));
        }
    }
    return section;
}

Path OpenJourneyPlannerParser::parseLegTrack(ScopedXmlStreamReader &&reader)
{
    // one path section per track section: together they are the whole shape
    std::vector<PathSection> sections;
    while (reader.readNextSibling()) {
        if (reader.isElement("TrackSection")) {
            sections.push_back(parseTrackSection(reader.subReader()));
        }
    }
    Path path;
    path.setSections(std::move(sections));
    return path;
}

// Same idea as parseLegTrack() for footpaths, with one more level of elements in between. Each
// guidance section gives one path section.
Path OpenJourneyPlannerParser::parsePathGuidance(ScopedXmlStreamReader &&reader)
{
    std::vector<PathSection> sections;
    while (reader.readNextSibling()) {
        if (reader.isElement("PathGuidanceSection") || reader.isElement("NavigationSection")) {
            sections.push_back(parsePathGuildanceSection(reader.subReader()));
        }
    }
    Path path;
    path.setSections(std::move(sections));
    return path;
}

// A path section holds one line and one description, so if there are several track sections, the
// last one counts.
PathSection OpenJourneyPlannerParser::parsePathGuildanceSection(ScopedXmlStreamReader &&reader)
{
    PathSection section;
    while (reader.readNextSibling()) {
        if (reader.isElement("TrackSection")) {
            section = parseTrackSection(reader.subReader());
        }
    }
    return section;
}

PathSection OpenJourneyPlannerParser::parseTrackSection(ScopedXmlStreamReader &&reader)
{
    PathSection section;
    while (reader.readNextSibling()) {
        if (reader.isElement("LinkProjection") || reader.isElement("Projection")) {
            // Started anew for each projection, so a second one replaces the first and is not
            // joined to it.
            QPolygonF polyline;
            auto subReader = reader.subReader();
            while (subReader.readNextSibling()) {
                if (subReader.isElement("Position")) {
                    // a point without a usable position would draw a line to 0/0
                    if (const auto point = parseGeoPosition(subReader.subReader()); isValidPoint(point)) {
                        polyline.push_back(point);
                    }
                }
            }
            section.setPath(polyline);
        } else if (reader.isElement("RoadName")) {
            // The road name becomes the description of this part of the path.
            section.setDescription(elementText(reader));
        }
    }
    return section;
}

// Names and notes are wrapped in an inner "Text" element, so reading the outer element directly
// would skip it. With several texts the last one is returned, with none an empty string.
QString OpenJourneyPlannerParser::parseTextElement(ScopedXmlStreamReader &&reader)
{
    QString text;
    while (reader.readNextSibling()) {
        if (reader.isElement("Text")) {
            text = elementText(reader);
        }
    }
    return text;
}

// Longitude goes into x and latitude into y. Both start as NaN, so a missing half can be told from
// a real 0.
QPointF OpenJourneyPlannerParser::parseGeoPosition(ScopedXmlStreamReader &&reader)
{
    QPointF point(NAN, NAN);
    while (reader.readNextSibling()) {
        bool ok = false;
        if (reader.isElement("Longitude")) {
            const auto value = elementText(reader).toDouble(&ok);
            point.setX(ok ? value : NAN);
        } else if (reader.isElement("Latitude")) {
            const auto value = elementText(reader).toDouble(&ok);
            point.setY(ok ? value : NAN);
        }
    }
    return point;
}

// Stores one reference under up to three types. The service's own type always gets it, which the
// context table depends on. The shared types are added only if the text has their form, so that
// "de:08111:6115" also becomes an IFOPT identifier and can be matched with places from other
// services.
void OpenJourneyPlannerParser::setLocationIdentifier(Location &loc, const QString &id) const
{
    loc.setIdentifier(m_locationIdentifierType, id);
    if (isValidIfopt(id)) {
        loc.setIdentifier(ifoptIdentifierType(), id);
    }
    if (!m_uicLocationIdentifierType.isEmpty() && isUicStationCode(id)) {
        loc.setIdentifier(m_uicLocationIdentifierType, id);
    }
}
