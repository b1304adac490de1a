/*
 * Decodes a binary journey answer by following little-endian offsets from the main header through
 * the extended header to tables of journeys, sections, stations, strings and stops. read() checks
 * the headers, stores the table positions and sets up the text decoder, then readJourney() builds
 * the journeys in order. That order matters, because sections with stops take consecutive runs
 * from one shared stop table. The first failure sets m_failed for good; methods read a group of
 * fields, then test the flag before using them. Work and object budgets are shared by the whole
 * answer.
 */
#include "hafasbinaryjourneyreader_p.h"
#include "hafasparser.h"
#include "hafasqueryparser.h"

#include "journey.h"
#include "journeysection.h"
#include "line.h"
#include "location.h"
#include "logging_p.h"
#include "notesutil_p.h"
#include "route.h"
#include "stopover.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <limits>

using namespace Movari;

namespace {
// Sizes in bytes, each reaching to the end of the last field read from its structure: the main
// header's last field is four bytes at 70, a stop record's is two bytes at 24.
constexpr uint64_t mainHeaderSize = 74;
constexpr uint64_t journeyRecordSize = 12;
constexpr uint64_t sectionRecordSize = 20;
constexpr uint64_t stationRecordSize = 14;
constexpr uint64_t extendedHeaderMinimumSize = 48;
constexpr uint16_t stopRecordMinimumSize = 26;

enum SectionType : uint16_t {
    WalkSection = 1,
    PublicTransportSection = 2,
    TransferSection = 3,
    TransferSection2 = 4,
};

// Sound answers need far less: each section, stop and note refers to bytes of its own.
constexpr uint64_t workPerByte = 16;
constexpr uint64_t minimumWork = 65536;
constexpr uint64_t bytesPerObject = 10;
constexpr uint64_t minimumObjects = 256;
// note clean-up reads each note a few times, and each note is compared with those present
constexpr uint64_t noteBaseWork = 64;
// a journey has a handful of disruptions; far more is a damaged or hostile chain
constexpr int maximumDisruptionsPerJourney = 64;
// attribute lists written to the log only; their work is charged whether logged or not
constexpr int maximumLoggedAttributes = 16;
constexpr uint64_t maximumLoggedStringLength = 64;
constexpr uint64_t loggedAttributesWork = 2 * maximumLoggedAttributes;
}

// Both budgets are computed from m_size, so it has to stay declared before them in the class. A
// document of 1000 bytes gets 1000 * 16 + 65536 = 81536 units of work and 1000 / 10 + 256 = 356
// objects.
HafasBinaryJourneyReader::HafasBinaryJourneyReader(const HafasParser &parser, QByteArrayView document)
    : m_parser(parser)
    , m_data(reinterpret_cast<const uchar *>(document.data()))
    , m_size(static_cast<uint64_t>(document.size()))
    , m_workLeft(m_size * workPerByte + minimumWork)
    , m_objectsLeft(m_size / bytesPerObject + minimumObjects)
{
}

HafasBinaryJourneyReader::~HafasBinaryJourneyReader() = default;

bool HafasBinaryJourneyReader::hasServiceError() const
{
    return m_serviceError;
}

bool HafasBinaryJourneyReader::hasHeaderError() const
{
    return m_headerError;
}

// Subtracts instead of adding offset and length, so that a huge offset cannot wrap around and
// pass. With 100 bytes, offset 99 and length 2 fail because 2 > 1.
bool HafasBinaryJourneyReader::contains(uint64_t offset, uint64_t length) const
{
    return offset <= m_size && length <= m_size - offset;
}

// Logs the first reason only; later failures are usually consequences of it. Nothing resets the
// flag, so a reader that has failed stays failed.
void HafasBinaryJourneyReader::fail(const char *what)
{
    if (!m_failed) {
        qCWarning(coreLog) << "Unreadable journey answer:" << what;
        m_failed = true;
    }
}

// Low byte first: the bytes 0x34 0x12 give 0x1234. The 0 returned on failure is also a valid
// value, so callers must look at m_failed to tell the two apart.
uint16_t HafasBinaryJourneyReader::u16(uint64_t offset)
{
    if (!contains(offset, 2)) {
        fail("offset out of range");
        return 0;
    }
    return static_cast<uint16_t>(m_data[offset] | (m_data[offset + 1] << 8));
}

uint32_t HafasBinaryJourneyReader::u32(uint64_t offset)
{
    if (!contains(offset, 4)) {
        fail("offset out of range");
        return 0;
    }
    // Each byte is widened before shifting; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(m_data[offset]) | (static_cast<uint32_t>(m_data[offset + 1]) << 8) | (static_cast<uint32_t>(m_data[offset + 2]) << 16)
        | (static_cast<uint32_t>(m_data[offset + 3]) << 24);
}

// Reinterprets the same four bytes as signed, as coordinates west or south of zero need:
// 0xFFFFFFFF becomes -1.
int32_t HafasBinaryJourneyReader::i32(uint64_t offset)
{
    return static_cast<int32_t>(u32(offset));
}

// Leaves value untouched when it returns false, so callers initialise it first.
bool HafasBinaryJourneyReader::peekU16(uint64_t offset, uint16_t &value) const
{
    if (!contains(offset, 2)) {
        return false;
    }
    value = static_cast<uint16_t>(m_data[offset] | (m_data[offset + 1] << 8));
    return true;
}

// A charge beyond the budget marks the answer unreadable and empties the budget, so that smaller
// charges after it fail too. Callers charge before the work they pay for, or right after it where
// the cost is not known earlier.
bool HafasBinaryJourneyReader::charge(uint64_t work)
{
    if (work > m_workLeft) {
        fail("more work than its size allows");
        m_workLeft = 0;
        return false;
    }
    m_workLeft -= work;
    return true;
}

// Sections and intermediate stops draw on this one count, whichever journey they belong to.
bool HafasBinaryJourneyReader::takeObject()
{
    if (m_objectsLeft == 0) {
        fail("more records than its size allows");
        return false;
    }
    --m_objectsLeft;
    return true;
}

// An offset beyond the document gives an empty string without failing the answer. The length
// counts bytes before the terminator, not characters, and is set even when no text can be decoded,
// so that string() can still charge for the scan.
QString HafasBinaryJourneyReader::decodeString(uint16_t offset, uint64_t &length, uint64_t maximumLength)
{
    length = 0;
    const uint64_t begin = m_stringTable + offset;
    if (begin >= m_size) {
        return {};
    }
    const auto start = m_data + begin;
    const auto available = std::min(m_size - begin, maximumLength);
    const auto end = static_cast<const uchar *>(std::memchr(start, 0, available));
    // a string the document does not terminate ends with the document
    length = end ? static_cast<uint64_t>(end - start) : available;
    if (!m_decoder || !m_decoder->isValid()) {
        return {};
    }
    return m_decoder->decode(QByteArrayView(start, static_cast<qsizetype>(length)));
}

// Texts are cached by offset because many records name the same one. A string of three bytes costs
// 1 + 4 = 5 units the first time and 1 unit on each later use.
QString HafasBinaryJourneyReader::string(uint16_t offset)
{
    if (!charge(1)) {
        return {};
    }
    const auto it = m_strings.constFind(offset);
    if (it != m_strings.constEnd()) {
        return it.value();
    }
    uint64_t length = 0;
    auto text = decodeString(offset, length);
    if (!charge(length + 1)) {
        return {};
    }
    m_strings.insert(offset, text);
    return text;
}

QDateTime HafasBinaryJourneyReader::time(uint16_t value) const
{
    return HafasQueryParser::parseBinaryTime(m_baseDate, value);
}

// Record 3 starts 42 bytes into the station table. The record holds longitude before latitude,
// both in millionths of a degree, whereas setCoordinate() is given latitude first: 52520000
// becomes 52.52.
Location HafasBinaryJourneyReader::station(uint16_t index, bool withIdentifier)
{
    const uint64_t record = m_stationTable + index * stationRecordSize;
    const auto name = u16(record);
    const auto id = u32(record + 2);
    const auto longitude = i32(record + 6);
    const auto latitude = i32(record + 10);
    // One check covers the four reads above; without it, a failed read would yield a station at
    // coordinate 0.
    if (m_failed) {
        return {};
    }
    Location loc;
    loc.setName(string(name));
    loc.setCoordinate(static_cast<float>(latitude / 1000000.0), static_cast<float>(longitude / 1000000.0));
    if (withIdentifier) {
        m_parser.setLocationIdentifier(loc, QString::number(id));
    }
    return loc;
}

void HafasBinaryJourneyReader::addNote(JourneySection &section, const QString &note)
{
    if (note.isEmpty()) {
        return;
    }
    // The price grows with the notes already present, since the new one is compared with them: a
    // 20-character note for a section that has two costs 64 + 3 * 21 = 127. It is charged even if
    // the cleaned text is already cached.
    if (!charge(noteBaseWork + (static_cast<uint64_t>(section.notes().size()) + 1) * (static_cast<uint64_t>(note.size()) + 1))) {
        return;
    }
    // the same comment is often named by many sections: clean it once
    auto cleaned = m_cleanNotes.constFind(note);
    if (cleaned == m_cleanNotes.constEnd()) {
        cleaned = m_cleanNotes.insert(note, normalizeNote(note));
    }
    addNormalizedNote(section, cleaned.value());
}

void HafasBinaryJourneyReader::logAttributes(const char *label, uint16_t index)
{
    // The charge must come before the test for debug output; otherwise an answer near its limit
    // could be readable or not depending on the log settings.
    if (!charge(loggedAttributesWork) || !coreLog().isDebugEnabled()) {
        return;
    }
    uint64_t length = 0;
    uint64_t pair = m_attributeTable + 4 * static_cast<uint64_t>(index);
    for (int i = 0; i < maximumLoggedAttributes; ++i, pair += 4) {
        uint16_t key = 0;
        uint16_t value = 0;
        // Pairs are two 16-bit string offsets, four bytes together, and a key of 0 ends the list.
        // The end of the document ends it quietly as well.
        if (!peekU16(pair, key) || key == 0 || !peekU16(pair + 2, value)) {
            return;
        }
        // Uses decodeString() and not string(), so that logging neither fills the cache nor
        // changes the budget.
        qCDebug(coreLog) << label << decodeString(key, length, maximumLoggedStringLength) << decodeString(value, length, maximumLoggedStringLength);
    }
}

// An empty result has several meanings: hasHeaderError() and hasServiceError() tell two of them
// apart, and with neither set the answer was unreadable or listed no journeys.
std::vector<Journey> HafasBinaryJourneyReader::read()
{
    if (m_size < mainHeaderSize) {
        qCWarning(coreLog) << "Response too small for header structure.";
        m_headerError = true;
        return {};
    }
    const auto version = u16(0);
    const auto journeyCount = u16(30);
    qCDebug(coreLog) << "binary journey answer version" << version << "journeys" << journeyCount;

    // Kept in 64 bits so that adding the minimum size to a large 32-bit offset cannot wrap around.
    const uint64_t extendedHeader = u32(70);
    if (m_size < extendedHeader + extendedHeaderMinimumSize) {
        qCWarning(coreLog) << "Response too short for extended header structure.";
        m_headerError = true;
        return {};
    }
    const auto extendedHeaderSize = u32(extendedHeader);
    // The header also states its own size, which has to cover the last field read below, four
    // bytes at 44.
    if (extendedHeaderSize < extendedHeaderMinimumSize) {
        qCWarning(coreLog) << "Extended header is shorter than expected" << extendedHeaderSize;
        m_headerError = true;
        return {};
    }
    const auto errorWord = u16(extendedHeader + 16);
    if (errorWord != 0) {
        qCDebug(coreLog) << "Journey query returned error" << errorWord;
        m_serviceError = true;
        return {};
    }

    m_stringTable = u32(36);
    // Days are counted from the last day of 1979: 1 is 1 January 1980 and 366 is 31 December 1980.
    // time() depends on this date, so it has to be set before any journey is read.
    m_baseDate = QDate(1979, 12, 31).addDays(u16(40));
    m_stationTable = u32(54);
    m_commentLists = u32(58);
    m_detailsBase = u32(extendedHeader + 12);
    m_disruptionTable = u32(extendedHeader + 20);
    const auto encodingName = u16(extendedHeader + 32);
    m_attributeTable = u32(extendedHeader + 36);
    m_journeyAttributeIndex = u32(extendedHeader + 44);

    const auto detailsVersion = u16(m_detailsBase);
    // Positions inside the details part are relative to its start, not to the document.
    m_journeyDetailIndex = m_detailsBase + u16(m_detailsBase + 4);
    m_sectionDetailOffset = u16(m_detailsBase + 6);
    m_sectionDetailSize = u16(m_detailsBase + 8);
    m_stops.recordSize = u16(m_detailsBase + 10);
    m_stops.offset = m_detailsBase + u16(m_detailsBase + 12);
    // Covers all table positions read since the error word; a single one out of range would make
    // the rest meaningless.
    if (m_failed) {
        return {};
    }
    qCDebug(coreLog) << "details header:" << detailsVersion;

    // the encoding's name is plain ASCII in the string table itself
    const uint64_t nameBegin = m_stringTable + encodingName;
    // When the name lies outside the document no decoder is created, and texts come out empty
    // while times and coordinates are still read.
    if (nameBegin < m_size) {
        const auto start = reinterpret_cast<const char *>(m_data + nameBegin);
        const auto end = static_cast<const char *>(std::memchr(start, 0, m_size - nameBegin));
        // Copied with an explicit length because the name may run to the end of the document
        // without a terminator, which constData() then supplies.
        const QByteArray name(start, end ? end - start : static_cast<qsizetype>(m_size - nameBegin));
        m_decoder.emplace(name.constData(), QStringDecoder::Flag::Stateless);
    }

    std::vector<Journey> journeys;
    // The count comes from the answer, so the reservation is capped by the records that fit: 65535
    // journeys claimed in 1274 bytes reserve (1274 - 74) / 12 = 100.
    journeys.reserve(std::min<uint64_t>(journeyCount, (m_size - mainHeaderSize) / journeyRecordSize));
    for (uint16_t i = 0; i < journeyCount; ++i) {
        // One unreadable journey discards those already built, so callers get a complete list or
        // none.
        if (!readJourney(i, journeys)) {
            return {};
        }
    }
    return journeys;
}

// Appends one journey, or returns false with m_failed set and the list unchanged.
bool HafasBinaryJourneyReader::readJourney(uint16_t journeyIndex, std::vector<Journey> &journeys)
{
    if (!charge(journeyRecordSize)) {
        return false;
    }
    const uint64_t record = mainHeaderSize + journeyIndex * journeyRecordSize;
    // Section positions count from the end of the main header, where the journey records begin;
    // journey 1 has its record at 74 + 12 = 86.
    const uint64_t sectionTable = mainHeaderSize + u32(record + 2);
    const auto sectionCount = u16(record + 6);
    const uint64_t journeyDetails = m_detailsBase + u16(m_journeyDetailIndex + 2 * static_cast<uint64_t>(journeyIndex));
    if (m_failed) {
        return false;
    }
    qCDebug(coreLog) << "section count: " << sectionCount;
    uint16_t journeyAttributes = 0;
    // Needed for log output alone, so a missing index is skipped; running out of work in
    // logAttributes() still fails the journey, hence the check below.
    if (peekU16(m_journeyAttributeIndex + 2 * static_cast<uint64_t>(journeyIndex), journeyAttributes)) {
        logAttributes("journey attr", journeyAttributes);
    }
    if (m_failed) {
        return false;
    }

    std::vector<JourneySection> sections;
    // Capped by the remaining objects, since each section has to take one.
    sections.reserve(std::min<uint64_t>(sectionCount, m_objectsLeft));
    for (uint16_t j = 0; j < sectionCount; ++j) {
        if (!takeObject() || !charge(sectionRecordSize)) {
            return false;
        }
        const uint64_t sectionRecord = sectionTable + j * sectionRecordSize;
        const auto departureTime = u16(sectionRecord);
        const auto departureStation = u16(sectionRecord + 2);
        const auto arrivalTime = u16(sectionRecord + 4);
        const auto arrivalStation = u16(sectionRecord + 6);
        const auto type = u16(sectionRecord + 8);
        const auto lineName = string(u16(sectionRecord + 10));
        if (m_failed) {
            return false;
        }
        qCDebug(coreLog) << "section" << j << lineName << type;

        JourneySection section;
        section.setFrom(station(departureStation, true));
        section.setTo(station(arrivalStation, true));
        section.setScheduledDepartureTime(time(departureTime));
        section.setScheduledArrivalTime(time(arrivalTime));

        switch (type) {
        case TransferSection:
        case TransferSection2:
            section.setMode(JourneySection::Transfer);
            break;
        case WalkSection:
            section.setMode(JourneySection::Walking);
            break;
        case PublicTransportSection:
            // Details are stored apart from the section records, with a step size given by the
            // answer: with details at 500, offset 16 and size 16, section 2 has its details at
            // 548.
            readPublicTransportSection(section, sectionRecord, journeyDetails + m_sectionDetailOffset + j * static_cast<uint64_t>(m_sectionDetailSize));
            break;
        default:
            // The section is kept with its stations and times. Dropping it would shift the indexes
            // by which disruptions refer to sections.
            qCWarning(coreLog) << "Unknown section mode:" << type;
            break;
        }
        // readPublicTransportSection() returns nothing and reports failure through the flag, so a
        // half-filled section is caught here.
        if (m_failed) {
            return false;
        }
        sections.push_back(std::move(section));
    }

    // Has to follow the loop, as disruptions name their section by index and need the full list,
    // and precede the move into the journey.
    readDisruptions(journeyIndex, sections);
    if (m_failed) {
        return false;
    }
    Journey journey;
    journey.setSections(std::move(sections));
    journeys.push_back(std::move(journey));
    return true;
}

// Fills in a public transport section from two places: the section record leads to line,
// direction, notes and scheduled platforms, the detail record to expected values and the number of
// stops. On failure it returns with the section partly filled.
void HafasBinaryJourneyReader::readPublicTransportSection(JourneySection &section, uint64_t record, uint64_t detailRecord)
{
    Line line;
    line.setName(string(u16(record + 10)).trimmed());
    Route route;

    uint64_t pair = m_attributeTable + 4 * static_cast<uint64_t>(u16(record + 16));
    // The charge bounds a list that lacks its closing zero key; otherwise it would run on to the
    // end of the document.
    while (!m_failed && charge(4)) {
        const auto key = u16(pair);
        if (m_failed || key == 0) {
            break;
        }
        const auto keyText = string(key);
        const auto value = string(u16(pair + 2));
        qCDebug(coreLog) << "section attr" << keyText << value;
        if (keyText == QLatin1String("Class")) {
            line.setMode(m_parser.parseLineMode(value));
        } else if (keyText == QLatin1String("Direction")) {
            // Three hyphens stand for no direction, which then stays unset.
            if (value != QLatin1String("---")) {
                route.setDirection(value.trimmed());
            }
        }
        pair += 4;
    }
    if (m_failed) {
        return;
    }

    // A list starts with its count, followed by that many 16-bit string offsets.
    const uint64_t commentList = m_commentLists + u16(record + 18);
    const auto commentCount = u16(commentList);
    for (uint16_t i = 0; i < commentCount && !m_failed; ++i) {
        if (!charge(2)) {
            return;
        }
        const auto comment = string(u16(commentList + 2 + 2 * static_cast<uint64_t>(i)));
        // a two-letter code, a blank, a hyphen and a blank in front of the text
        if (comment.size() >= 6 && QStringView(comment).mid(2, 3) == QLatin1String(" - ")) {
            addNote(section, comment.mid(5));
        } else {
            addNote(section, comment);
        }
    }
    if (m_failed) {
        return;
    }

    // The line goes into the route only now, after the attributes have had their chance to set its
    // mode.
    route.setLine(line);
    section.setRoute(route);
    section.setMode(JourneySection::PublicTransport);
    section.setScheduledDeparturePlatform(string(u16(record + 12)));
    section.setScheduledArrivalPlatform(string(u16(record + 14)));

    const auto expectedDeparture = u16(detailRecord);
    const auto expectedArrival = u16(detailRecord + 2);
    const auto expectedDeparturePlatform = string(u16(detailRecord + 4));
    const auto expectedArrivalPlatform = string(u16(detailRecord + 6));
    const auto stopCount = u16(detailRecord + 14);
    if (m_failed) {
        return;
    }
    qCDebug(coreLog) << "section detail" << expectedDeparturePlatform << expectedArrivalPlatform;
    section.setExpectedDeparturePlatform(expectedDeparturePlatform);
    section.setExpectedArrivalPlatform(expectedArrivalPlatform);
    section.setExpectedDepartureTime(time(expectedDeparture));
    section.setExpectedArrivalTime(time(expectedArrival));

    // Comes before the size check, so an answer whose sections have no stops may state any record
    // size.
    if (stopCount == 0) {
        return;
    }
    if (m_stops.recordSize < stopRecordMinimumSize) {
        fail("stop records too small");
        return;
    }
    // one stop table for the whole answer: each section takes the next run of records
    std::vector<Stopover> stops;
    stops.reserve(std::min<uint64_t>(stopCount, m_objectsLeft));
    for (uint16_t i = 0; i < stopCount; ++i) {
        if (!takeObject() || !charge(m_stops.recordSize)) {
            return;
        }
        // nextRecord lives in the reader and keeps counting across sections and journeys: if the
        // first section takes three stops, records 0 to 2, the next one starts at record 3.
        // Skipping or reordering sections would assign stops to the wrong ones.
        const uint64_t stopRecord = m_stops.offset + m_stops.nextRecord++ * m_stops.recordSize;
        const auto scheduledDeparture = u16(stopRecord);
        const auto scheduledArrival = u16(stopRecord + 2);
        const auto scheduledPlatform = u16(stopRecord + 4);
        const auto expectedStopDeparture = u16(stopRecord + 12);
        const auto expectedStopArrival = u16(stopRecord + 14);
        const auto expectedPlatform = u16(stopRecord + 16);
        const auto stationIndex = u16(stopRecord + 24);
        if (m_failed) {
            return;
        }
        Stopover stop;
        // Intermediate stops get name and coordinate but no identifier, unlike the two ends of a
        // section.
        stop.setStopPoint(station(stationIndex, false));
        stop.setScheduledArrivalTime(time(scheduledArrival));
        stop.setScheduledDepartureTime(time(scheduledDeparture));
        stop.setExpectedArrivalTime(time(expectedStopArrival));
        stop.setExpectedDepartureTime(time(expectedStopDeparture));
        stop.setScheduledPlatform(string(scheduledPlatform));
        stop.setExpectedPlatform(string(expectedPlatform));
        if (m_failed) {
            return;
        }
        stops.push_back(std::move(stop));
    }
    section.setIntermediateStops(std::move(stops));
}

// Follows a journey's chain of disruption records and adds their two texts as notes to the section
// each record names. The table holds one 16-bit start per journey after its first two bytes;
// starts and links are offsets from the beginning of the table, and 0 means none.
void HafasBinaryJourneyReader::readDisruptions(uint16_t journeyIndex, std::vector<JourneySection> &sections)
{
    const auto first = u16(m_disruptionTable + 2 + 2 * static_cast<uint64_t>(journeyIndex));
    if (m_failed || first == 0) {
        return;
    }
    uint16_t current = first;
    for (int count = 0;; ++count) {
        // The limit ends the chain without failing the answer: notes from the first 64 records are
        // kept.
        if (count == maximumDisruptionsPerJourney) {
            qCWarning(coreLog) << "Too many disruptions for one journey, ignoring the rest:" << journeyIndex;
            return;
        }
        if (!charge(1)) {
            return;
        }
        const uint64_t record = m_disruptionTable + current;
        const auto sectionIndex = u16(record + 2);
        const auto firstText = string(u16(record + 12));
        const auto secondText = string(u16(record + 14));
        const auto next = u16(record + 16);
        if (m_failed) {
            return;
        }
        uint16_t code = 0;
        (void)peekU16(record + 4, code);
        qCDebug(coreLog) << "disruption" << sectionIndex << code << firstText << secondText;
        uint16_t attributes = 0;
        if (peekU16(record + 18, attributes)) {
            logAttributes("disruption attr", attributes);
        }
        if (m_failed) {
            return;
        }
        // A section index beyond the journey loses just this record's texts; the chain goes on.
        if (sectionIndex < sections.size()) {
            addNote(sections[sectionIndex], firstText);
            addNote(sections[sectionIndex], secondText);
        } else {
            qCDebug(coreLog) << "disruption for section" << sectionIndex << "of a journey with" << sections.size() << "sections";
        }
        if (next == 0) {
            return;
        }
        // records follow each other in the table; a chain that turns back would repeat itself
        if (next <= current) {
            qCWarning(coreLog) << "Disruption chain does not move forward, ending it:" << current << "to" << next;
            return;
        }
        current = next;
    }
}
