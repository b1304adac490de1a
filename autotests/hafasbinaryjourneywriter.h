/*
 * Encodes a description of journeys into one little-endian document and can wrap the result in
 * zlib or gzip. The encoder grows each table in its own buffer while it walks the journeys,
 * sharing one string table, then joins the buffers in a fixed order and writes their offsets into
 * the headers last, when all sizes are known. Structs hold plain values that are written as given,
 * without checks, so a test can also describe inconsistent content. The optional Layout tells
 * where tables and records ended up, so that putU16() and putU32() can overwrite single fields
 * before compression.
 */
#ifndef MOVARI_HAFASBINARYJOURNEYWRITER_H
#define MOVARI_HAFASBINARYJOURNEYWRITER_H

// Writes binary HAFAS journey answers for the tests, from a description of their content.

#include <QByteArray>
#include <QHash>

#include <zlib.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace Movari::Test::HafasBinary {

// The default of all time fields, written to the document unchanged.
constexpr uint16_t noTime = 0xFFFF;

using Attributes = std::vector<std::pair<QByteArray, QByteArray>>;

// Takes 14 bytes in the document: two for the name offset and four for each number.
struct Station {
    QByteArray name;
    uint32_t id = 0;
    int32_t longitude = 0; // millionths of a degree
    int32_t latitude = 0;
};

// The record stores each departure before its arrival, the reverse of the member order here.
struct Stop {
    uint16_t station = 0;
    uint16_t scheduledArrival = noTime;
    uint16_t scheduledDeparture = noTime;
    uint16_t expectedArrival = noTime;
    uint16_t expectedDeparture = noTime;
    QByteArray scheduledPlatform;
    QByteArray expectedPlatform;
};

// Split over two tables: the planned values go into a 20-byte section record, the expected ones
// and the number of stops into a 16-byte detail record.
struct Section {
    uint16_t type = 2; // 1 walk, 2 public transport, 3 and 4 transfer
    uint16_t from = 0;
    uint16_t to = 0;
    uint16_t departure = noTime;
    uint16_t arrival = noTime;
    QByteArray lineName;
    QByteArray departurePlatform;
    QByteArray arrivalPlatform;
    Attributes attributes;
    std::vector<QByteArray> comments;
    uint16_t expectedDeparture = noTime;
    uint16_t expectedArrival = noTime;
    QByteArray expectedDeparturePlatform;
    QByteArray expectedArrivalPlatform;
    std::vector<Stop> stops;
};

// Becomes a 20-byte record, linked to the next disruption of the same journey.
struct Disruption {
    uint16_t section = 0;
    QByteArray firstText;
    QByteArray secondText;
};

struct Journey {
    std::vector<Section> sections;
    std::vector<Disruption> disruptions;
    Attributes attributes;
};

struct Answer {
    uint16_t version = 6;
    // The default 1 is thus 1 January 1980, and 366 is 31 December of that leap year.
    uint16_t baseDate = 1; // days after 31 December 1979
    // Only the name is stored. Texts are copied byte for byte, so callers must supply them in this
    // encoding.
    QByteArray encoding = "iso-8859-1";
    uint16_t errorWord = 0;
    // The fields of a stop fill 26 bytes, which is the minimum. A larger value pads each record,
    // so 32 adds six bytes, and lets a test check that a reader steps by the stated size.
    uint16_t stopRecordSize = 26;
    // Number of filler bytes between the start of a journey's details and its first section detail
    // record.
    uint16_t sectionDetailOffset = 4;
    std::vector<Station> stations;
    std::vector<Journey> journeys;
};

/** Absolute offsets of the tables of a written document, for tests that damage it. */
struct Layout {
    // Constant, as the table directly follows the 74-byte header.
    uint32_t journeyTable = 74;
    uint32_t stringTable = 0;
    uint32_t stationTable = 0;
    uint32_t commentLists = 0;
    uint32_t attributeTable = 0;
    uint32_t journeyAttributeIndex = 0;
    uint32_t extendedHeader = 0;
    uint32_t detailsBase = 0;
    uint32_t stopTable = 0;
    uint32_t disruptionTable = 0;
    std::vector<uint32_t> sectionRecords; // every section of every journey, in order
    std::vector<uint32_t> sectionDetailRecords;
    std::vector<uint32_t> disruptionRecords;
};

// Low byte first: 0x1234 is appended as 34 12.
inline void appendU16(QByteArray &out, uint16_t value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

inline void appendU32(QByteArray &out, uint32_t value)
{
    appendU16(out, uint16_t(value & 0xFFFF));
    appendU16(out, uint16_t(value >> 16));
}

// Overwrites two bytes that must already exist; the array does not grow.
inline void putU16(QByteArray &out, qsizetype pos, uint16_t value)
{
    out[pos] = char(value & 0xFF);
    out[pos + 1] = char(value >> 8);
}

inline void putU32(QByteArray &out, qsizetype pos, uint32_t value)
{
    putU16(out, pos, uint16_t(value & 0xFFFF));
    putU16(out, pos + 2, uint16_t(value >> 16));
}

// Zero-terminated texts in one block, each distinct text stored once and named by its byte offset.
// Offsets have 16 bits, so the block has to stay below 65536 bytes.
class StringTable
{
public:
    StringTable()
    {
        // offset 0 is the empty string, and a key offset of 0 ends an attribute list
        m_data.append('\0');
    }
    // The first text added starts at 1. If that is "iso-8859-1", its ten characters and the
    // terminator move the next new text to 12.
    uint16_t add(const QByteArray &text)
    {
        if (text.isEmpty()) {
            return 0;
        }
        const auto it = m_offsets.constFind(text);
        if (it != m_offsets.constEnd()) {
            return it.value();
        }
        // Taken before appending, when the size is still the position of the new text.
        const auto offset = uint16_t(m_data.size());
        m_data.append(text);
        m_data.append('\0');
        m_offsets.insert(text, offset);
        return offset;
    }
    // Complete only after the last add(), so encode() reads it once all records, stations
    // included, are built.
    const QByteArray &data() const
    {
        return m_data;
    }

private:
    QByteArray m_data;
    QHash<QByteArray, uint16_t> m_offsets;
};

/** The uncompressed document. */
inline QByteArray encode(const Answer &answer, Layout *layoutOut = nullptr)
{
    Layout layout;
    StringTable strings;
    const auto encodingName = strings.add(answer.encoding);

    // Four zero bytes are a terminator without a preceding pair.
    QByteArray attributes(4, '\0'); // list 0: empty
    // Returns an index in units of four bytes, the size of a key and value pair. A first list of
    // two pairs gets index 1 and fills 12 bytes with its terminator, so the next list gets index
    // 4.
    const auto addAttributes = [&](const Attributes &list) -> uint16_t {
        if (list.empty()) {
            return 0;
        }
        const auto index = uint16_t(attributes.size() / 4);
        for (const auto &[key, value] : list) {
            appendU16(attributes, strings.add(key));
            appendU16(attributes, strings.add(value));
        }
        appendU32(attributes, 0);
        return index;
    };
    QByteArray comments(2, '\0'); // list at 0: no comments
    // Returns a byte offset, unlike addAttributes. A first list of two texts starts at 2 and takes
    // a count and two string offsets, six bytes, so the next starts at 8.
    const auto addComments = [&](const std::vector<QByteArray> &list) -> uint16_t {
        if (list.empty()) {
            return 0;
        }
        const auto offset = uint16_t(comments.size());
        appendU16(comments, uint16_t(list.size()));
        for (const auto &text : list) {
            appendU16(comments, strings.add(text));
        }
        return offset;
    };

    const auto journeyCount = answer.journeys.size();
    QByteArray document(74, '\0');
    QByteArray journeyTable;
    QByteArray sections;
    QByteArray journeyAttributeIndex;
    // Journey entries take 12 bytes each, so with two journeys the sections begin at 98.
    const uint32_t sectionsStart = uint32_t(74 + 12 * journeyCount);

    // details: header, journey detail index, each journey's section details, then the stop table
    QByteArray details(14, '\0');
    putU16(details, 0, 1);
    putU16(details, 4, 14);
    putU16(details, 6, answer.sectionDetailOffset);
    putU16(details, 8, 16);
    putU16(details, 10, answer.stopRecordSize);
    // The index slots must exist before any details are appended, since details.size() serves as
    // the offset of what follows.
    details.append(QByteArray(qsizetype(2 * journeyCount), '\0'));
    QByteArray stops;
    // Positions within the details block. Its place in the document depends on the string table,
    // which is still growing.
    std::vector<uint32_t> sectionDetailsRelative;

    // Two bytes, then one slot per journey for its first disruption. A slot left at zero means
    // that the journey has none.
    QByteArray disruptions(qsizetype(2 + 2 * journeyCount), '\0');
    std::vector<uint32_t> disruptionsRelative;

    for (std::size_t i = 0; i < journeyCount; ++i) {
        const auto &journey = answer.journeys[i];
        appendU16(journeyTable, 0);
        // Counted from the end of the header, not from the start of the document: with two
        // journeys the first entry holds 24.
        appendU32(journeyTable, uint32_t(sectionsStart + sections.size() - 74));
        appendU16(journeyTable, uint16_t(journey.sections.size()));
        appendU32(journeyTable, 0);
        appendU16(journeyAttributeIndex, addAttributes(journey.attributes));

        // Points at the filler, so a reader has to add sectionDetailOffset to reach the first
        // record.
        putU16(details, qsizetype(14 + 2 * i), uint16_t(details.size()));
        // Filler is 0x55 and not zero, so a reader that takes it for a value gets 0x5555 instead
        // of a plausible zero.
        details.append(QByteArray(answer.sectionDetailOffset, '\x55'));
        for (const auto &section : journey.sections) {
            layout.sectionRecords.push_back(uint32_t(sectionsStart + sections.size()));
            appendU16(sections, section.departure);
            appendU16(sections, section.from);
            appendU16(sections, section.arrival);
            appendU16(sections, section.to);
            appendU16(sections, section.type);
            appendU16(sections, strings.add(section.lineName));
            appendU16(sections, strings.add(section.departurePlatform));
            appendU16(sections, strings.add(section.arrivalPlatform));
            appendU16(sections, addAttributes(section.attributes));
            appendU16(sections, addComments(section.comments));

            sectionDetailsRelative.push_back(uint32_t(details.size()));
            appendU16(details, section.expectedDeparture);
            appendU16(details, section.expectedArrival);
            appendU16(details, strings.add(section.expectedDeparturePlatform));
            appendU16(details, strings.add(section.expectedArrivalPlatform));
            details.append(QByteArray(6, '\x55'));
            // The record has a count but no start index. The stops of all sections share one table
            // in this same order, so after a section with two stops the next section's stops begin
            // at record 2.
            appendU16(details, uint16_t(section.stops.size()));

            for (const auto &stop : section.stops) {
                QByteArray record;
                appendU16(record, stop.scheduledDeparture);
                appendU16(record, stop.scheduledArrival);
                appendU16(record, strings.add(stop.scheduledPlatform));
                record.append(QByteArray(6, '\x55'));
                appendU16(record, stop.expectedDeparture);
                appendU16(record, stop.expectedArrival);
                appendU16(record, strings.add(stop.expectedPlatform));
                record.append(QByteArray(6, '\x55'));
                appendU16(record, stop.station);
                // Pads to the size announced in the details header.
                record.append(QByteArray(answer.stopRecordSize - record.size(), '\x55'));
                stops.append(record);
            }
        }

        for (std::size_t k = 0; k < journey.disruptions.size(); ++k) {
            const auto &disruption = journey.disruptions[k];
            const auto offset = uint16_t(disruptions.size());
            // Only the first disruption is entered in the slot; the others are reached through the
            // links.
            if (k == 0) {
                putU16(disruptions, qsizetype(2 + 2 * i), offset);
            }
            disruptionsRelative.push_back(offset);
            appendU16(disruptions, 0);
            appendU16(disruptions, disruption.section);
            appendU16(disruptions, 7);
            appendU16(disruptions, 0);
            appendU16(disruptions, 0);
            appendU16(disruptions, 0);
            appendU16(disruptions, strings.add(disruption.firstText));
            appendU16(disruptions, strings.add(disruption.secondText));
            // Records of one journey are adjacent, so the next is 20 bytes on, and zero ends the
            // chain. With a single journey the first record is at 4 and links to 24.
            appendU16(disruptions, k + 1 < journey.disruptions.size() ? uint16_t(offset + 20) : uint16_t(0));
            appendU16(disruptions, 0);
        }
    }
    // The stop table starts where the section details end, hence after the loop. As its offset has
    // 16 bits, the details before it must stay below 65536 bytes.
    const auto stopTableRelative = uint16_t(details.size());
    putU16(details, 12, stopTableRelative);
    details.append(stops);

    QByteArray stations;
    for (const auto &station : answer.stations) {
        appendU16(stations, strings.add(station.name));
        appendU32(stations, station.id);
        // The casts keep the bit pattern, so western and southern coordinates are stored as two's
        // complement.
        appendU32(stations, uint32_t(station.longitude));
        appendU32(stations, uint32_t(station.latitude));
    }

    document.append(journeyTable);
    document.append(sections);
    // Each offset is read just before its table is appended, so the two statements must stay
    // paired.
    layout.stringTable = uint32_t(document.size());
    document.append(strings.data());
    layout.stationTable = uint32_t(document.size());
    document.append(stations);
    layout.commentLists = uint32_t(document.size());
    document.append(comments);
    layout.attributeTable = uint32_t(document.size());
    document.append(attributes);
    layout.journeyAttributeIndex = uint32_t(document.size());
    document.append(journeyAttributeIndex);
    layout.extendedHeader = uint32_t(document.size());
    // Reserved as zeros and filled in below; fields not written there stay zero.
    document.append(QByteArray(48, '\0'));
    layout.detailsBase = uint32_t(document.size());
    document.append(details);
    layout.disruptionTable = uint32_t(document.size());
    document.append(disruptions);
    layout.stopTable = layout.detailsBase + stopTableRelative;
    for (const auto offset : sectionDetailsRelative) {
        layout.sectionDetailRecords.push_back(layout.detailsBase + offset);
    }
    for (const auto offset : disruptionsRelative) {
        layout.disruptionRecords.push_back(layout.disruptionTable + offset);
    }

    // Header fields at fixed positions, patched now that the offsets are final.
    putU16(document, 0, answer.version);
    putU16(document, 30, uint16_t(journeyCount));
    putU32(document, 36, layout.stringTable);
    putU16(document, 40, answer.baseDate);
    putU32(document, 54, layout.stationTable);
    putU32(document, 58, layout.commentLists);
    putU32(document, 70, layout.extendedHeader);

    const auto ext = qsizetype(layout.extendedHeader);
    putU32(document, ext, 48);
    putU32(document, ext + 12, layout.detailsBase);
    putU16(document, ext + 16, answer.errorWord);
    putU32(document, ext + 20, layout.disruptionTable);
    putU16(document, ext + 32, encodingName);
    putU32(document, ext + 36, layout.attributeTable);
    putU32(document, ext + 44, layout.journeyAttributeIndex);

    // Moves the vectors out, so nothing may read layout after this.
    if (layoutOut) {
        *layoutOut = std::move(layout);
    }
    return document;
}

/** @p windowBits 15 for a zlib wrapper, 31 for gzip. */
inline QByteArray compress(const QByteArray &data, int windowBits)
{
    // Zeroed members make zlib use its own allocator.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    // An upper bound for the compressed size, valid only after initialisation. It lets one
    // deflate() call with Z_FINISH do all the work.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), '\0');
    // The zlib field is not const, but deflate() only reads its input.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const auto res = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    // An empty result means failure, as even empty input compresses to a few bytes.
    return res == Z_STREAM_END ? out : QByteArray();
}

inline QByteArray zlibCompress(const QByteArray &data)
{
    return compress(data, 15);
}

inline QByteArray gzipCompress(const QByteArray &data)
{
    // Adding 16 to the window bits makes zlib write a gzip header and trailer.
    return compress(data, 15 + 16);
}

}

#endif
