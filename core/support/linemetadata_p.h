#ifndef MOVARI_LINEMETADATA_P_H
#define MOVARI_LINEMETADATA_P_H

#include "line.h"
#include "movari_export.h"

#include <QByteArrayView>
#include <QStringView>
#include <QUrl>

#include <cstdint>

/* The packed line table generated at build time from core/data/linemetadata/.
 *
 * All arrays are little-endian and byte-packed, so the records are byte arrays read
 * through the accessors below: a 9-byte record has no usable alignment for 16-bit loads.
 *
 * record (9 bytes):   0-1 name offset (bits 0-12) | mode index (bits 13-15),
 *                     2-3 logo offset, 4-5 mode logo offset (both into the file-name pool),
 *                     6-8 red, green, blue (red = green = 1: no colour)
 * level (3 bytes):    0 quadtree level, 1-2 index of its first cell; descending levels
 * cell (6 bytes):     0-3 z-order key, 4-5 record index, or record count + candidate list start
 * candidates:         16-bit record indexes, each list ended by 0xFFFF
 */

namespace Movari {

struct LineMetaDataContent {
    uint8_t bytes[9];
};
struct LineMetaDataLevel {
    uint8_t bytes[3];
};
struct LineMetaDataCell {
    uint8_t bytes[6];
};
static_assert(sizeof(LineMetaDataContent) == 9 && alignof(LineMetaDataContent) == 1);
static_assert(sizeof(LineMetaDataLevel) == 3 && alignof(LineMetaDataLevel) == 1);
static_assert(sizeof(LineMetaDataCell) == 6 && alignof(LineMetaDataCell) == 1);

namespace LineMetaDataLayout {
constexpr uint16_t nameOffsetMask = 0x1fff;
constexpr int modeShift = 13;
constexpr uint16_t candidateListEnd = 0xffff;
constexpr int minLevel = 16;
constexpr int maxLevel = 27;

constexpr uint16_t readUInt16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
constexpr uint32_t readUInt32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr uint16_t nameOffset(const LineMetaDataContent &r)
{
    return readUInt16(r.bytes) & nameOffsetMask;
}
constexpr uint8_t modeIndex(const LineMetaDataContent &r)
{
    return uint8_t(readUInt16(r.bytes) >> modeShift);
}
constexpr uint16_t logoOffset(const LineMetaDataContent &r)
{
    return readUInt16(r.bytes + 2);
}
constexpr uint16_t modeLogoOffset(const LineMetaDataContent &r)
{
    return readUInt16(r.bytes + 4);
}
constexpr bool hasColor(const LineMetaDataContent &r)
{
    return !(r.bytes[6] == 1 && r.bytes[7] == 1);
}

constexpr uint8_t level(const LineMetaDataLevel &l)
{
    return l.bytes[0];
}
constexpr uint16_t firstCell(const LineMetaDataLevel &l)
{
    return readUInt16(l.bytes + 1);
}

constexpr uint32_t key(const LineMetaDataCell &c)
{
    return readUInt32(c.bytes);
}
constexpr uint16_t value(const LineMetaDataCell &c)
{
    return readUInt16(c.bytes + 4);
}

/** Spreads the 32 bits of @p v to the even bits of the result. */
constexpr uint64_t spreadBits(uint32_t v)
{
    uint64_t x = v;
    x = (x | (x << 16)) & 0x0000ffff0000ffffull;
    x = (x | (x << 8)) & 0x00ff00ff00ff00ffull;
    x = (x | (x << 4)) & 0x0f0f0f0f0f0f0f0full;
    x = (x | (x << 2)) & 0x3333333333333333ull;
    x = (x | (x << 1)) & 0x5555555555555555ull;
    return x;
}
/** Latitude bits on the even, longitude bits on the odd positions. */
constexpr uint64_t zOrder(uint32_t latitude32, uint32_t longitude32)
{
    return spreadBits(latitude32) | (spreadBits(longitude32) << 1);
}
}

/** One generated table; the arrays are those of the layout above. */
struct LineMetaDataTable {
    const LineMetaDataContent *records;
    uint16_t recordCount;
    /** Both string pools, NUL-terminated UTF-8; the file-name pool starts at fileNamePoolStart. */
    const char *strings;
    uint32_t stringsSize;
    uint32_t fileNamePoolStart;
    const LineMetaDataLevel *levels;
    uint8_t levelCount;
    const LineMetaDataCell *cells;
    uint16_t cellCount;
    const uint8_t *candidates; // 2 bytes per entry
    uint32_t candidateCount;
};

/** Mode of a record's mode index; indexes beyond the table read as Unknown. */
MOVARI_AUTOTEST_EXPORT Line::Mode lineMetaDataMode(uint8_t modeIndex);

/** The table compiled into the library. */
MOVARI_AUTOTEST_EXPORT const LineMetaDataTable &builtinLineMetaDataTable();

/** z-order code of a coordinate; false for a coordinate that is not a number or out of range. */
MOVARI_AUTOTEST_EXPORT bool lineMetaDataZOrder(double latitude, double longitude, uint64_t &code);

/** The lookup of LineMetaData::find on any generated table; null when nothing matches. */
MOVARI_AUTOTEST_EXPORT const LineMetaDataContent *
findLineMetaData(const LineMetaDataTable &table, double latitude, double longitude, QStringView name, Line::Mode mode);

/** Download address of a logo file of the media repository; empty for an empty name. */
MOVARI_AUTOTEST_EXPORT QUrl lineMetaDataFileUrl(QByteArrayView fileName);

/** The string at @p offset of the pool starting at @p poolStart; empty when out of range. */
MOVARI_AUTOTEST_EXPORT QString lineMetaDataString(const LineMetaDataTable &table, uint32_t poolStart, uint32_t offset);

}

#endif
