/*
 * Finds a line's name, colour, mode and logos from a position, a line name and a mode, using a
 * compact read-only table. The position becomes a Z-order code, whose leading bits select a
 * quadtree cell at each level, and the cell leads to one record or a list of candidates. Name and
 * mode then decide whether a record fits. Results point into the table, so nothing is copied or
 * owned, and strings are decoded only when asked for. Offsets and indexes are checked against the
 * table's sizes before use.
 */
#include "linemetadata.h"
#include "linemetadata_p.h"
#include "lineutil_p.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <cmath>

using namespace Movari;
using namespace Movari::LineMetaDataLayout;

namespace Movari {
// generated from core/data/linemetadata/linemetadata.json
extern const LineMetaDataTable lineMetaDataBuiltin;
}

namespace {

// The media repository answers this with a redirect to the file itself.
constexpr QLatin1StringView logoUrlPrefix("https://commons.wikimedia.org/wiki/Special:Redirect/file/");

// The position in this array is the mode index stored in the records, so reordering it would
// change the meaning of existing tables.
constexpr Line::Mode lineMetaDataModes[] = {
    Line::Tramway,
    Line::Metro,
    Line::RapidTransit,
    Line::LocalTrain,
    Line::LongDistanceTrain,
};

// The sum is formed in 64 bits so that it cannot wrap around, and the length is limited to the
// rest of the pool in case a terminator is missing. An offset past the end gives an empty string.
QByteArrayView stringAt(const LineMetaDataTable &table, uint32_t poolStart, uint32_t offset)
{
    const auto pos = uint64_t(poolStart) + offset;
    if (pos >= table.stringsSize) {
        return {};
    }
    const char *begin = table.strings + pos;
    const auto maxLen = table.stringsSize - pos;
    const auto len = qstrnlen(begin, maxLen);
    return QByteArrayView(begin, len);
}

// Each candidate takes two bytes, so entry 3 starts at byte 6.
uint16_t readCandidate(const LineMetaDataTable &table, uint32_t idx)
{
    return readUInt16(table.candidates + 2 * idx);
}

// Cells of one level of the quadtree, as a half-open range.
bool levelCells(const LineMetaDataTable &table, int level, uint32_t &begin, uint32_t &end)
{
    // levels are stored in descending order
    uint32_t lo = 0;
    uint32_t hi = table.levelCount;
    while (lo < hi) {
        const auto mid = (lo + hi) / 2;
        const auto midLevel = LineMetaDataLayout::level(table.levels[mid]);
        if (midLevel == level) {
            begin = firstCell(table.levels[mid]);
            // A level's cells reach up to where the next stored level begins; the last level runs
            // to the end of the cell array.
            end = mid + 1 < table.levelCount ? firstCell(table.levels[mid + 1]) : table.cellCount;
            return begin <= end && end <= table.cellCount;
        }
        if (midLevel > level) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return false;
}

bool isMatch(const LineMetaDataTable &table, uint16_t recordIdx, QStringView name, Line::Mode mode)
{
    if (recordIdx >= table.recordCount) {
        return false;
    }
    const auto &record = table.records[recordIdx];
    // The mode is compared first because it is cheap and spares decoding the name of a record that
    // cannot match.
    if (!isCompatibleLineMode(lineMetaDataMode(modeIndex(record)), mode)) {
        return false;
    }

    // decode into a stack buffer, candidates are tried often and one at a time
    const auto utf8 = stringAt(table, 0, nameOffset(record));
    QStringDecoder decoder(QStringDecoder::Utf8);
    QVarLengthArray<QChar, 64> buffer(decoder.requiredSpace(utf8.size()));
    const auto end = decoder.appendToBuffer(buffer.data(), utf8);
    return isSameLineNameStrict(QStringView(buffer.data(), end), name);
}

}

// An index beyond the known modes gives Unknown instead of reading past the array.
Line::Mode Movari::lineMetaDataMode(uint8_t modeIndex)
{
    return modeIndex < std::size(lineMetaDataModes) ? lineMetaDataModes[modeIndex] : Line::Unknown;
}

const LineMetaDataTable &Movari::builtinLineMetaDataTable()
{
    return lineMetaDataBuiltin;
}

bool Movari::lineMetaDataZOrder(double latitude, double longitude, uint64_t &code)
{
    // the range check also keeps NaN and infinities away from the integer conversion
    if (!(latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0)) {
        return false;
    }
    // Shifting makes both values non-negative, and the scale gives steps of 1e-7 degrees. The
    // largest result, 360 * 10,000,000 = 3,600,000,000, still fits 32 bits. Latitude 52.5 becomes
    // 1,425,000,000.
    const auto lat32 = static_cast<uint32_t>((latitude + 90.0) * 10'000'000.0);
    const auto lon32 = static_cast<uint32_t>((longitude + 180.0) * 10'000'000.0);
    code = zOrder(lat32, lon32);
    return true;
}

const LineMetaDataContent *
Movari::findLineMetaData(const LineMetaDataTable &table, double latitude, double longitude, QStringView name, Line::Mode mode)
{
    uint64_t code = 0;
    if (name.isEmpty() || !lineMetaDataZOrder(latitude, longitude, code)) {
        return nullptr;
    }

    // finest level first: a match there beats any coarser one
    for (int level = minLevel; level <= maxLevel; ++level) {
        uint32_t begin = 0;
        uint32_t end = 0;
        if (!levelCells(table, level, begin, end)) {
            continue;
        }

        // Each level drops one more bit of latitude and of longitude, so a cell doubles its side
        // length from one level to the next.
        const auto key = uint32_t(code >> (2 * level));
        // Lower-bound search for the first cell whose key is not below the wanted one; it relies
        // on ascending keys within a level.
        while (begin < end) {
            const auto mid = begin + (end - begin) / 2;
            if (LineMetaDataLayout::key(table.cells[mid]) < key) {
                begin = mid + 1;
            } else {
                end = mid;
            }
        }
        // The search may end behind the last cell, so the bound is tested before the cell is read.
        if (begin >= table.cellCount || LineMetaDataLayout::key(table.cells[begin]) != key) {
            continue;
        }

        // The value has two meanings: below recordCount it is a record index, otherwise the start
        // of a candidate list. With 500 records, 499 is the last record and 507 starts at
        // candidate 7.
        const auto value = LineMetaDataLayout::value(table.cells[begin]);
        if (value < table.recordCount) {
            if (isMatch(table, value, name, mode)) {
                return table.records + value;
            }
            continue;
        }
        // The list runs to its end mark, or to the end of the array if there is none. When no
        // candidate fits, the search goes on with the next coarser level.
        for (uint32_t idx = value - table.recordCount; idx < table.candidateCount; ++idx) {
            const auto recordIdx = readCandidate(table, idx);
            if (recordIdx == candidateListEnd) {
                break;
            }
            if (isMatch(table, recordIdx, name, mode)) {
                return table.records + recordIdx;
            }
        }
    }
    return nullptr;
}

QUrl Movari::lineMetaDataFileUrl(QByteArrayView fileName)
{
    if (fileName.isEmpty()) {
        return {};
    }
    // Tolerant parsing accepts characters such as spaces in a file name and encodes them.
    return QUrl(logoUrlPrefix + QString::fromUtf8(fileName), QUrl::TolerantMode);
}

QString Movari::lineMetaDataString(const LineMetaDataTable &table, uint32_t poolStart, uint32_t offset)
{
    return QString::fromUtf8(stringAt(table, poolStart, offset));
}

QString LineMetaData::name() const
{
    if (!d) {
        return {};
    }
    return lineMetaDataString(lineMetaDataBuiltin, 0, nameOffset(*d));
}

// A record without a colour gives an invalid QColor, which callers can tell apart from black.
QColor LineMetaData::color() const
{
    if (!d || !LineMetaDataLayout::hasColor(*d)) {
        return {};
    }
    return QColor(d->bytes[6], d->bytes[7], d->bytes[8]);
}

Line::Mode LineMetaData::mode() const
{
    return d ? lineMetaDataMode(modeIndex(*d)) : Line::Unknown;
}

QUrl LineMetaData::logoUrl() const
{
    if (!d) {
        return {};
    }
    // Logo offsets count from the start of the file name pool, whereas name offsets count from the
    // start of all strings.
    return lineMetaDataFileUrl(stringAt(lineMetaDataBuiltin, lineMetaDataBuiltin.fileNamePoolStart, logoOffset(*d)));
}

QUrl LineMetaData::modeLogoUrl() const
{
    if (!d) {
        return {};
    }
    return lineMetaDataFileUrl(stringAt(lineMetaDataBuiltin, lineMetaDataBuiltin.fileNamePoolStart, modeLogoOffset(*d)));
}

// Without a match the result wraps a null record, for which the accessors return empty values and
// Unknown as the mode.
LineMetaData LineMetaData::find(double latitude, double longitude, const QString &name, Line::Mode mode)
{
    return LineMetaData(findLineMetaData(lineMetaDataBuiltin, latitude, longitude, name, mode));
}
