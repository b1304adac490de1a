/*
 * Turns compact XML answers into locations, departures and journeys. Each of the three public
 * methods runs a stream reader over the whole answer, hands every matching record element to a
 * helper through a sub-reader, and keeps the record only if the stream has no error afterwards.
 * The helpers first gather values from child elements, whose order they do not rely on, and
 * combine them after their loop. Departure and trip answers also leave their session and request
 * ids in the request context the parser holds. checkDocument() gets the reader last, once the loop
 * has ended, and records completed before an error are still returned.
 */
#include "efacompactparser.h"

#include "ifopt_p.h"
#include "journey.h"
#include "journeysection.h"
#include "line.h"
#include "location.h"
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
// Child elements inside the text are skipped. The default mode of readElementText() would raise a
// stream error on them, and the callers drop a record once the stream has an error.
QString elementText(ScopedXmlStreamReader &reader)
{
    return reader.readElementText(QXmlStreamReader::SkipChildElements);
}

// fixed-width decimal digits; -1 when any character is no digit
int parseDigits(QStringView text)
{
    // Empty text yields 0, so callers check the length first. They pass at most four characters,
    // which keeps the value far below the int limit.
    int value = 0;
    for (const auto c : text) {
        // Compares with the ASCII digits because the subtraction below is right for those alone.
        // Signs and blanks are refused as well, which toInt() would let pass.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return -1;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// "yyyyMMdd", as QDate::fromString() reads it but without a format parser per call
QDate parseDate(QStringView text)
{
    if (text.size() != 8) {
        return {};
    }
    const auto year = parseDigits(text.left(4));
    const auto month = parseDigits(text.mid(4, 2));
    const auto day = parseDigits(text.mid(6, 2));
    if (year < 0 || month < 0 || day < 0) {
        return {};
    }
    // The calendar check is left to QDate: "20230230" passes the digit test but gives an invalid
    // date, which makeDateTime() turns into a null value.
    return QDate(year, month, day);
}

// "hhmm"
QTime parseTime(QStringView text)
{
    if (text.size() != 4) {
        return {};
    }
    const auto hour = parseDigits(text.left(2));
    const auto minute = parseDigits(text.mid(2, 2));
    if (hour < 0 || minute < 0) {
        return {};
    }
    // "0000" is a valid midnight, while "2400" gives an invalid QTime and so no date-time at all.
    return QTime(hour, minute);
}

// without time zone: the replies apply the backend's zone
QDateTime makeDateTime(QStringView date, QStringView time)
{
    const auto d = parseDate(date);
    const auto t = parseTime(time);
    // Both halves are needed. A date without a usable time gives a null value instead of midnight
    // of that day.
    if (!d.isValid() || !t.isValid()) {
        return {};
    }
    return QDateTime(d, t);
}

// strips the line name the services repeat in the product name ("S-Bahn S1")
QString cleanModeString(const QString &modeString, const QString &lineName)
{
    // An empty name counts as prefix and suffix of any text, so the checks below would cut a
    // leading or trailing blank. The text is returned as it came.
    if (lineName.isEmpty()) {
        return modeString;
    }
    // The size test keeps at() in range and leaves a product name equal to the line name alone.
    // The blank is required so that line "S1" does not cut into "S11 Bahn".
    if (modeString.size() > lineName.size() && modeString.startsWith(lineName) && modeString.at(lineName.size()) == QLatin1Char(' ')) {
        return modeString.mid(lineName.size() + 1);
    }
    // For "S-Bahn S1" and "S1" the sizes are 9 and 2, the character at index 6 is the blank, and
    // the first six characters, "S-Bahn", remain.
    if (modeString.size() > lineName.size() && modeString.endsWith(lineName)
        && modeString.at(modeString.size() - lineName.size() - 1) == QLatin1Char(' ')) {
        return modeString.left(modeString.size() - lineName.size() - 1);
    }
    return modeString;
}

// Result of parseMeansOfTransport(). The route already contains the line, and the type number lets
// parseTripSection() choose the section mode.
struct CompactLine {
    Route route;
    // Stays 0 for departures and when a trip section has no numeric ty. 0 matches none of the
    // special numbers in parseTripSection(), so such a section remains public transport.
    int type = 0;
};

// the m element of departures (mode in ty) and trip sections (mode in co, type number in ty)
CompactLine parseMeansOfTransport(ScopedXmlStreamReader &reader, bool isTripSection)
{
    Line line;
    Route route;
    int type = 0;
    while (reader.readNextSibling()) {
        if (reader.isElement("des")) {
            route.setDirection(elementText(reader));
        } else if (reader.isElement("nu")) {
            line.setName(elementText(reader));
        } else if (reader.isElement("n")) {
            line.setModeString(elementText(reader));
        } else if (reader.isElement("ty")) {
            // The same element name has two meanings: in a trip section it is the type number and
            // the line mode comes from co, in a departure it is the line mode itself.
            if (isTripSection) {
                type = elementText(reader).toInt();
            } else {
                line.setMode(EfaParser::motTypeToLineMode(elementText(reader).toInt()));
            }
        } else if (isTripSection && reader.isElement("co")) {
            line.setMode(EfaParser::motTypeToLineMode(elementText(reader).toInt()));
        }
    }
    // Done after the loop because the product name (n) may come before the line name (nu) it is
    // compared with. Departures keep the product name as received.
    if (isTripSection) {
        line.setModeString(cleanModeString(line.modeString(), line.name()));
    }
    route.setLine(line);
    return {route, type};
}
}

EfaCompactParser::EfaCompactParser() = default;
EfaCompactParser::~EfaCompactParser() = default;

// Reads "longitude,latitude", the reverse of the argument order of setCoordinate(): "8.68,50.11"
// becomes latitude 50.11 and longitude 8.68. Text without exactly one comma leaves the location as
// it was.
void EfaCompactParser::parseCompactCoordinate(QStringView text, Location &location)
{
    const auto comma = text.indexOf(QLatin1Char(','));
    if (comma < 0 || text.indexOf(QLatin1Char(','), comma + 1) >= 0) {
        return;
    }
    // an empty or broken value must not become a point at 0/0
    bool lonOk = false;
    bool latOk = false;
    const auto lon = text.left(comma).toFloat(&lonOk);
    const auto lat = text.mid(comma + 1).toFloat(&latOk);
    if (lonOk && latOk) {
        location.setCoordinate(lat, lon);
    }
}

// Meant as the last branch of a caller's element chain: it reads the text of pgid and gid and
// leaves other elements untouched. An identifier that is no valid IFOPT is dropped.
void EfaCompactParser::parseCompactGlobalId(ScopedXmlStreamReader &reader, Location &location)
{
    if (reader.isElement("pgid")) {
        const auto id = elementText(reader);
        if (isValidIfopt(id)) {
            location.setIdentifier(ifoptIdentifierType(), id);
        }
    } else if (reader.isElement("gid")) {
        // second choice: never replaces the stop's own global identifier
        const auto id = elementText(reader);
        if (isValidIfopt(id) && !location.hasIdentifier(ifoptIdentifierType())) {
            location.setIdentifier(ifoptIdentifierType(), id);
        }
    }
}

// Collects the four parts before building anything, since a date and its time are separate
// elements.
std::pair<QDateTime, QDateTime> EfaCompactParser::parseCompactDateTime(ScopedXmlStreamReader &reader)
{
    QString date;
    QString time;
    QString realtimeDate;
    QString realtimeTime;
    while (reader.readNextSibling()) {
        if (reader.isElement("da")) {
            date = elementText(reader);
        } else if (reader.isElement("t")) {
            time = elementText(reader);
        } else if (reader.isElement("rda")) {
            realtimeDate = elementText(reader);
        } else if (reader.isElement("rt")) {
            realtimeTime = elementText(reader);
        }
    }
    // The two values are independent. With rt but no rda the expected time is null; the scheduled
    // date is not borrowed for it.
    return {makeDateTime(date, time), makeDateTime(realtimeDate, realtimeTime)};
}

QStringList EfaCompactParser::parseNotes(ScopedXmlStreamReader &reader)
{
    QStringList notes;
    // Uses readNextElement(), not the sibling variant, so that tx elements nested deeper below the
    // notes element are found too.
    while (reader.readNextElement()) {
        if (reader.isElement("tx")) {
            notes.push_back(elementText(reader));
        }
    }
    return notes;
}

void EfaCompactParser::parsePagingParameters(ScopedXmlStreamReader &reader)
{
    // Turns the pa elements into a map from their n to their v. A key that is absent gives an
    // empty id, which replaces the one held before.
    const auto params = parseKeyValueList(reader, "pa", "n", "v");
    m_requestContext.sessionId = params.value(u"sessionID"_s);
    m_requestContext.requestId = params.value(u"requestID"_s);
}

std::vector<Location> EfaCompactParser::parseStopFinderResponse(const QByteArray &data)
{
    std::vector<Location> result;
    QXmlStreamReader xsr(data);
    ScopedXmlStreamReader reader(xsr);
    while (reader.readNextElement()) {
        if (reader.isElement("p")) {
            // The lambda ends the sub-reader's life before the error check below, so the check
            // sees the stream as it is once the whole element is done with.
            auto location = [&] {
                auto subReader = reader.subReader();
                return parseCompactSf(subReader);
            }();
            if (!xsr.hasError() && !location.isEmpty()) {
                result.push_back(std::move(location));
            }
        }
    }
    checkDocument(data, xsr, "efa"_L1);
    return result;
}

// Name and type are direct children of the record, while identifiers, coordinate and locality sit
// one level deeper in r, hence the second loop.
Location EfaCompactParser::parseCompactSf(ScopedXmlStreamReader &reader) const
{
    Location location;
    while (reader.readNextSibling()) {
        if (reader.isElement("n")) {
            location.setName(elementText(reader));
        } else if (reader.isElement("ty")) {
            const auto type = elementText(reader);
            if (type == "stop"_L1) {
                location.setType(Location::Stop);
            } else {
                // The location is still returned, with its default type.
                qCDebug(coreLog) << "unhandled location type:" << type;
            }
        } else if (reader.isElement("r")) {
            auto refReader = reader.subReader();
            while (refReader.readNextSibling()) {
                if (refReader.isElement("c")) {
                    parseCompactCoordinate(elementText(refReader), location);
                } else if (refReader.isElement("id")) {
                    const auto id = elementText(refReader);
                    // Placeholder ids are left out, as they would otherwise be taken for a real
                    // stop in later requests.
                    if (!id.isEmpty() && !isDummyStopId(id)) {
                        location.setIdentifier(m_locationIdentifierType, id);
                    }
                } else if (refReader.isElement("pc")) {
                    location.setLocality(elementText(refReader));
                } else {
                    parseCompactGlobalId(refReader, location);
                }
            }
        }
    }
    return location;
}

std::vector<Stopover> EfaCompactParser::parseDmResponse(const QByteArray &data)
{
    std::vector<Stopover> result;
    QXmlStreamReader xsr(data);
    ScopedXmlStreamReader reader(xsr);
    while (reader.readNextElement()) {
        if (reader.isElement("pas")) {
            auto subReader = reader.subReader();
            parsePagingParameters(subReader);
        } else if (reader.isElement("dp")) {
            auto departure = [&] {
                auto subReader = reader.subReader();
                return parseCompactDp(subReader);
            }();
            // a departure the answer breaks off in is left out
            if (!xsr.hasError()) {
                result.push_back(std::move(departure));
            }
        }
    }
    checkDocument(data, xsr, "efa"_L1);
    return result;
}

Stopover EfaCompactParser::parseCompactDp(ScopedXmlStreamReader &reader) const
{
    Stopover departure;
    // Filled from several elements at two levels, and handed to the departure after the loop.
    Location stopPoint;
    // Stays true when the element is missing, so an expected time is dropped only on an explicit
    // "0".
    bool hasRealtime = true;
    while (reader.readNextSibling()) {
        if (reader.isElement("n")) {
            stopPoint.setName(elementText(reader));
        } else if (reader.isElement("realtime")) {
            hasRealtime = elementText(reader) != "0"_L1;
        } else if (reader.isElement("rts")) {
            if (elementText(reader) == "TRIP_CANCELLED"_L1) {
                departure.setDisruptionEffect(Disruption::NoService);
            }
        } else if (reader.isElement("st")) {
            auto subReader = reader.subReader();
            const auto [scheduled, expected] = parseCompactDateTime(subReader);
            departure.setScheduledDepartureTime(scheduled);
            departure.setExpectedDepartureTime(expected);
        } else if (reader.isElement("m")) {
            auto subReader = reader.subReader();
            departure.setRoute(parseMeansOfTransport(subReader, false).route);
        } else if (reader.isElement("r")) {
            auto refReader = reader.subReader();
            while (refReader.readNextSibling()) {
                if (refReader.isElement("id")) {
                    const auto id = elementText(refReader);
                    if (!id.isEmpty() && !isDummyStopId(id)) {
                        stopPoint.setIdentifier(m_locationIdentifierType, id);
                        // The type is set along with a usable id; a departure point without one
                        // keeps the default type.
                        stopPoint.setType(Location::Stop);
                    }
                } else if (refReader.isElement("pl")) {
                    departure.setScheduledPlatform(elementText(refReader));
                }
            }
        } else if (reader.isElement("c")) {
            parseCompactCoordinate(elementText(reader), stopPoint);
        } else if (reader.isElement("ns")) {
            auto subReader = reader.subReader();
            departure.setNotes(parseNotes(subReader));
        } else {
            parseCompactGlobalId(reader, stopPoint);
        }
    }
    departure.setStopPoint(stopPoint);
    // Evaluated after the loop because the flag may stand before or after st. With "0" an expected
    // 09:33 is cleared and the scheduled 09:30 stays.
    if (!hasRealtime) {
        departure.setExpectedDepartureTime({});
    }
    return departure;
}

std::vector<Journey> EfaCompactParser::parseTripResponse(const QByteArray &data)
{
    std::vector<Journey> result;
    QXmlStreamReader xsr(data);
    ScopedXmlStreamReader reader(xsr);
    while (reader.readNextElement()) {
        if (reader.isElement("pas")) {
            auto subReader = reader.subReader();
            parsePagingParameters(subReader);
        } else if (reader.isElement("tp")) {
            auto journey = [&] {
                auto subReader = reader.subReader();
                return parseCompactTp(subReader);
            }();
            // a journey the answer breaks off in is left out
            if (!xsr.hasError()) {
                result.push_back(std::move(journey));
            }
        }
    }
    checkDocument(data, xsr, "efa"_L1);
    return result;
}

Journey EfaCompactParser::parseCompactTp(ScopedXmlStreamReader &reader) const
{
    std::vector<JourneySection> sections;
    // Sections are appended in document order, which becomes their order in the journey.
    while (reader.readNextElement()) {
        if (reader.isElement("l")) {
            auto subReader = reader.subReader();
            sections.push_back(parseTripSection(subReader));
        }
    }
    Journey journey;
    journey.setSections(std::move(sections));
    return journey;
}

JourneySection EfaCompactParser::parseTripSection(ScopedXmlStreamReader &reader) const
{
    JourneySection section;
    // The starting value holds for sections without an m element and for type numbers not listed
    // below.
    section.setMode(JourneySection::PublicTransport);
    bool hasRealtime = true;
    while (reader.readNextElement()) {
        if (reader.isElement("p")) {
            auto subReader = reader.subReader();
            parseTripSectionHalf(subReader, section);
        } else if (reader.isElement("m")) {
            auto subReader = reader.subReader();
            const auto mot = parseMeansOfTransport(subReader, true);
            if (mot.type == 99 || mot.type == 100) {
                section.setMode(JourneySection::Walking);
            } else if (mot.type == 98 || mot.type == 105) {
                section.setMode(JourneySection::Transfer);
            }
            // Walking and transfer sections get no route, even if m carried a name or direction.
            // The mode must therefore be settled before this test.
            if (section.mode() == JourneySection::PublicTransport) {
                section.setRoute(mot.route);
            }
        } else if (reader.isElement("ns")) {
            auto subReader = reader.subReader();
            section.setNotes(parseNotes(subReader));
        } else if (reader.isElement("realtime")) {
            hasRealtime = elementText(reader) != "0"_L1;
        } else if (reader.isElement("pss")) {
            auto subReader = reader.subReader();
            section.setIntermediateStops(parseIntermediateStops(subReader));
        } else if (reader.isElement("pt")) {
            section.setPath(polygonToPath(parsePathCoordinatesElement(reader)));
        }
    }
    // wherever the flag stands: the times of the section ends may come after it
    if (!hasRealtime) {
        section.setExpectedDepartureTime({});
        section.setExpectedArrivalTime({});
    }
    return section;
}

// Reads one end of a section. Whether it is the start or the destination is known only from u, so
// the values are held in locals until the loop is over.
void EfaCompactParser::parseTripSectionHalf(ScopedXmlStreamReader &reader, JourneySection &section) const
{
    Location location;
    // An end without u counts as the arrival; with u, any text other than "arrival" makes it the
    // departure.
    bool isArrival = true;
    QDateTime scheduled;
    QDateTime expected;
    QString platform;
    while (reader.readNextSibling()) {
        if (reader.isElement("n")) {
            const auto name = elementText(reader);
            // The de name takes precedence in either order: it overwrites an earlier n, and a
            // later n finds the name already set.
            if (location.name().isEmpty()) {
                location.setName(name);
            }
        } else if (reader.isElement("de")) {
            location.setName(elementText(reader));
        } else if (reader.isElement("u")) {
            isArrival = elementText(reader) == "arrival"_L1;
        } else if (reader.isElement("st")) {
            auto subReader = reader.subReader();
            std::tie(scheduled, expected) = parseCompactDateTime(subReader);
        } else if (reader.isElement("r")) {
            auto refReader = reader.subReader();
            while (refReader.readNextSibling()) {
                if (refReader.isElement("id")) {
                    const auto id = elementText(refReader);
                    if (!id.isEmpty() && !isDummyStopId(id)) {
                        location.setIdentifier(m_locationIdentifierType, id);
                        location.setType(Location::Stop);
                    }
                } else if (refReader.isElement("pc")) {
                    location.setLocality(elementText(refReader));
                } else if (refReader.isElement("pl") || refReader.isElement("divaPl")) {
                    platform = elementText(refReader);
                } else if (refReader.isElement("c")) {
                    parseCompactCoordinate(elementText(refReader), location);
                }
            }
        } else {
            parseCompactGlobalId(reader, location);
        }
    }

    if (isArrival) {
        section.setTo(location);
        section.setScheduledArrivalTime(scheduled);
        section.setExpectedArrivalTime(expected);
        section.setScheduledArrivalPlatform(platform);
    } else {
        section.setFrom(location);
        section.setScheduledDepartureTime(scheduled);
        section.setExpectedDepartureTime(expected);
        section.setScheduledDeparturePlatform(platform);
    }
}

std::vector<Stopover> EfaCompactParser::parseIntermediateStops(ScopedXmlStreamReader &reader) const
{
    std::vector<Stopover> stops;
    while (reader.readNextSibling()) {
        if (!reader.isElement("s")) {
            continue;
        }
        const auto record = elementText(reader);
        // The fields are views into the record text, so that string has to outlive them. Values
        // that are kept are copied with toString().
        const auto fields = QStringView(record).split(QLatin1Char(';'));
        // Index 13 is the highest one read below, so a shorter record is skipped as a whole.
        if (fields.size() < 14) {
            continue;
        }
        const auto coordinate = fields.at(4).split(QLatin1Char(':'));
        if (coordinate.size() < 2) {
            continue;
        }
        // date and time are read as one "yyyyMMddhhmm" text
        const QString dateTime = fields.at(2) + fields.at(3);
        // The length test guarantees eight date and four time characters: "20240517" and "0930"
        // give 17 May 2024, 09:30. A record without a valid time is skipped.
        const auto scheduled = dateTime.size() == 12 ? makeDateTime(QStringView(dateTime).left(8), QStringView(dateTime).mid(8)) : QDateTime();
        if (!scheduled.isValid()) {
            continue;
        }

        Location stopPoint;
        if (!fields.at(0).isEmpty()) {
            stopPoint.setIdentifier(m_locationIdentifierType, fields.at(0).toString());
        }
        stopPoint.setName(fields.at(1).toString());
        bool latOk = false;
        bool lonOk = false;
        // The coordinate is "longitude:latitude", so latitude is the second part. Parts that are
        // no numbers cost the stop its coordinate, not its place in the list.
        const auto lat = coordinate.at(1).toFloat(&latOk);
        const auto lon = coordinate.at(0).toFloat(&lonOk);
        if (latOk && lonOk) {
            stopPoint.setCoordinate(lat, lon);
        }
        // Field 13 is preferred, and field 12 is used only if 13 holds no valid IFOPT.
        if (isValidIfopt(fields.at(13))) {
            stopPoint.setIdentifier(ifoptIdentifierType(), fields.at(13).toString());
        } else if (isValidIfopt(fields.at(12))) {
            stopPoint.setIdentifier(ifoptIdentifierType(), fields.at(12).toString());
        }

        Stopover stop;
        stop.setStopPoint(stopPoint);
        stop.setScheduledPlatform(fields.at(7).toString());
        stop.setScheduledDepartureTime(scheduled);
        bool delayOk = false;
        const auto delay = fields.at(5).toInt(&delayOk);
        // A delay of 3 turns 09:30 into an expected 09:33, and 0 gives an expected time equal to
        // the scheduled one. Negative or non-numeric values leave it unset.
        if (delayOk && delay >= 0) {
            stop.setExpectedDepartureTime(scheduled.addSecs(qint64(delay) * 60)); // minutes of any int fit
        }
        stops.push_back(std::move(stop));
    }
    // the first and last records are the section's own ends
    if (stops.size() >= 2) {
        stops.pop_back();
        stops.erase(stops.begin());
    }
    return stops;
}
