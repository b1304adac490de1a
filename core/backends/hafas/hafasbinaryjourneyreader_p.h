#ifndef MOVARI_HAFASBINARYJOURNEYREADER_P_H
#define MOVARI_HAFASBINARYJOURNEYREADER_P_H

#include <QByteArrayView>
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace Movari {

class HafasParser;
class Journey;
class JourneySection;
class Location;

/** Walks the tables of an inflated binary HAFAS journey answer.
 *
 *  Every offset and index in the answer is checked against the document before it is used.
 *  An answer that points outside itself, or that would take far more work than its size
 *  justifies (records referencing each other in loops or over and over), is unreadable
 *  and gives no journeys.
 */
class HafasBinaryJourneyReader
{
public:
    /** @p parser supplies the line modes and identifier rules; @p document must outlive the reader. */
    HafasBinaryJourneyReader(const HafasParser &parser, QByteArrayView document);
    ~HafasBinaryJourneyReader();
    HafasBinaryJourneyReader(const HafasBinaryJourneyReader &) = delete;
    HafasBinaryJourneyReader &operator=(const HafasBinaryJourneyReader &) = delete;

    [[nodiscard]] std::vector<Journey> read();
    /** The answer carried the service's error word instead of journeys. */
    [[nodiscard]] bool hasServiceError() const;
    /** The answer had no readable header: it is no journey answer at all. */
    [[nodiscard]] bool hasHeaderError() const;

private:
    struct StopTable {
        uint64_t offset = 0;
        uint16_t recordSize = 0;
        uint64_t nextRecord = 0;
    };

    // reads inside the document; outside, they mark the answer unreadable and give 0
    [[nodiscard]] uint16_t u16(uint64_t offset);
    [[nodiscard]] uint32_t u32(uint64_t offset);
    [[nodiscard]] int32_t i32(uint64_t offset);
    // reads for log output only, which never make an answer unreadable
    [[nodiscard]] bool peekU16(uint64_t offset, uint16_t &value) const;
    [[nodiscard]] bool contains(uint64_t offset, uint64_t length) const;
    void fail(const char *what);
    [[nodiscard]] bool charge(uint64_t work);
    [[nodiscard]] bool takeObject();

    [[nodiscard]] QString string(uint16_t offset);
    /** The string at @p offset, at most @p maximumLength bytes of it; @p length receives their count. */
    [[nodiscard]] QString decodeString(uint16_t offset, uint64_t &length, uint64_t maximumLength = std::numeric_limits<uint64_t>::max());
    [[nodiscard]] QDateTime time(uint16_t value) const;
    [[nodiscard]] Location station(uint16_t index, bool withIdentifier);
    void addNote(JourneySection &section, const QString &note);
    void logAttributes(const char *label, uint16_t index);

    [[nodiscard]] bool readJourney(uint16_t journeyIndex, std::vector<Journey> &journeys);
    void readPublicTransportSection(JourneySection &section, uint64_t record, uint64_t detailRecord);
    void readDisruptions(uint16_t journeyIndex, std::vector<JourneySection> &sections);

    const HafasParser &m_parser;
    const uchar *m_data = nullptr;
    uint64_t m_size = 0;
    bool m_failed = false;
    bool m_serviceError = false;
    bool m_headerError = false;
    // work and objects a sound answer of this size can need at most
    uint64_t m_workLeft = 0;
    uint64_t m_objectsLeft = 0;

    QDate m_baseDate;
    uint64_t m_stringTable = 0;
    uint64_t m_stationTable = 0;
    uint64_t m_commentLists = 0;
    uint64_t m_attributeTable = 0;
    uint64_t m_journeyAttributeIndex = 0;
    uint64_t m_disruptionTable = 0;
    uint64_t m_detailsBase = 0;
    uint64_t m_journeyDetailIndex = 0;
    uint16_t m_sectionDetailOffset = 0;
    uint16_t m_sectionDetailSize = 0;
    StopTable m_stops;
    std::optional<QStringDecoder> m_decoder;
    QHash<uint16_t, QString> m_strings;
    // note texts as read and as cleaned
    QHash<QString, QString> m_cleanNotes;
};

}

#endif
