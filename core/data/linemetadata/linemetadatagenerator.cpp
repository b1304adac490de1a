// Host tool: turns a line list (linemetadata.json) into the packed line table
// compiled into libMovari (layout: core/support/linemetadata_p.h).
//
// usage: linemetadatagenerator <input.json> <output.cpp> <table symbol>
//
// Input: {"networks": [{"bbox": [west, south, east, north], "mode": ..., "modeLogo": ...,
//          "lines": [{"name": ..., "color": "#rrggbb", "logo": ..., "mode"/"modeLogo"/"bbox": ...}]}]}
// A line inherits mode, modeLogo and bbox from its network. The bbox is the area in
// which the line is to be found; each line is listed in every cell covering it at the
// finest quadtree level where that takes at most 2 x 2 cells.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// keep in sync with lineMetaDataModes in core/support/linemetadata.cpp
const char *const modeNames[] = {"Tramway", "Metro", "RapidTransit", "LocalTrain", "LongDistanceTrain"};

constexpr int minLevel = 16;
constexpr int maxLevel = 27;
constexpr uint32_t maxNameOffset = 0x1fff;
constexpr uint16_t listEnd = 0xffff;

struct Line {
    QByteArray name;
    int mode = -1;
    bool hasColor = false;
    uint8_t rgb[3] = {1, 1, 1};
    QByteArray logo;
    QByteArray modeLogo;
    double west = 0.0;
    double south = 0.0;
    double east = 0.0;
    double north = 0.0;
    int level = 0;
    QString context;
};

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "linemetadatagenerator: %s\n", qPrintable(message));
    std::exit(1);
}

uint32_t latitude32(double latitude)
{
    return static_cast<uint32_t>((latitude + 90.0) * 10'000'000.0);
}
uint32_t longitude32(double longitude)
{
    return static_cast<uint32_t>((longitude + 180.0) * 10'000'000.0);
}

uint64_t spreadBits(uint32_t v)
{
    uint64_t x = v;
    x = (x | (x << 16)) & 0x0000ffff0000ffffull;
    x = (x | (x << 8)) & 0x00ff00ff00ff00ffull;
    x = (x | (x << 4)) & 0x0f0f0f0f0f0f0f0full;
    x = (x | (x << 2)) & 0x3333333333333333ull;
    x = (x | (x << 1)) & 0x5555555555555555ull;
    return x;
}

// key of the cell (latIdx, lonIdx) of a level, as the lookup computes it from a z-order code
uint32_t cellKey(uint32_t latIdx, uint32_t lonIdx)
{
    return static_cast<uint32_t>(spreadBits(latIdx) | (spreadBits(lonIdx) << 1));
}

// Concatenated NUL-terminated strings where a string that is the tail of another one
// points into it instead of being written again.
class StringPool
{
public:
    void build(QList<QByteArray> strings)
    {
        for (auto &s : strings) {
            std::reverse(s.begin(), s.end());
        }
        std::sort(strings.begin(), strings.end(), std::greater<>());
        strings.erase(std::unique(strings.begin(), strings.end()), strings.end());

        // in descending order of reversed strings, every tail directly follows a string
        // it is the tail of, or another tail of that string
        QByteArray owner;
        uint32_t ownerOffset = 0;
        bool hasOwner = false;
        for (const auto &rev : std::as_const(strings)) {
            QByteArray s = rev;
            std::reverse(s.begin(), s.end());
            if (hasOwner && owner.startsWith(rev)) {
                m_offsets.insert(s, ownerOffset + uint32_t(owner.size() - rev.size()));
                continue;
            }
            owner = rev;
            ownerOffset = uint32_t(m_data.size());
            hasOwner = true;
            m_offsets.insert(s, ownerOffset);
            m_data += s;
            m_data += '\0';
        }
        if (m_data.isEmpty()) {
            m_data += '\0';
            m_offsets.insert(QByteArray(), 0);
        }
    }

    uint32_t offset(const QByteArray &s) const
    {
        return m_offsets.value(s);
    }
    const QByteArray &data() const
    {
        return m_data;
    }

private:
    QByteArray m_data;
    QHash<QByteArray, uint32_t> m_offsets;
};

QString lineContext(const QJsonObject &network, int networkIdx, int lineIdx)
{
    return QStringLiteral("network %1 (%2), line %3").arg(networkIdx).arg(network.value(QLatin1String("network")).toString()).arg(lineIdx);
}

void readBbox(const QJsonValue &value, Line &line)
{
    const auto bbox = value.toArray();
    if (bbox.size() != 4) {
        fail(line.context + QLatin1String(": bbox needs [west, south, east, north]"));
    }
    for (const auto &v : bbox) {
        if (!v.isDouble()) {
            fail(line.context + QLatin1String(": bbox components must be numbers"));
        }
    }
    line.west = bbox[0].toDouble();
    line.south = bbox[1].toDouble();
    line.east = bbox[2].toDouble();
    line.north = bbox[3].toDouble();
    if (!(line.west >= -180.0 && line.east <= 180.0 && line.west <= line.east && line.south >= -90.0 && line.north <= 90.0
          && line.south <= line.north)) {
        fail(line.context + QLatin1String(": invalid bbox"));
    }
}

int readMode(const QString &name, const Line &line)
{
    for (int i = 0; i < int(std::size(modeNames)); ++i) {
        if (name == QLatin1String(modeNames[i])) {
            return i;
        }
    }
    fail(line.context + QLatin1String(": mode must be one of Tramway, Metro, RapidTransit, LocalTrain, LongDistanceTrain, not ") + name);
}

void readColor(const QString &text, Line &line)
{
    if (text.isEmpty()) {
        return;
    }
    const auto isHex = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    };
    if (text.size() != 7 || !text.startsWith(QLatin1Char('#')) || !std::all_of(text.begin() + 1, text.end(), isHex)) {
        fail(line.context + QLatin1String(": colour must be #rrggbb, not ") + text);
    }
    const auto rgb = text.mid(1).toUInt(nullptr, 16);
    line.rgb[0] = uint8_t(rgb >> 16);
    line.rgb[1] = uint8_t(rgb >> 8);
    line.rgb[2] = uint8_t(rgb);
    // red = green = 1 is how the table says "no colour"
    if (line.rgb[0] == 1 && line.rgb[1] == 1) {
        fail(line.context + QLatin1String(": colour ") + text + QLatin1String(" cannot be represented"));
    }
    line.hasColor = true;
}

std::vector<Line> readLines(const QJsonObject &top)
{
    std::vector<Line> lines;
    const auto networks = top.value(QLatin1String("networks")).toArray();
    for (int n = 0; n < networks.size(); ++n) {
        const auto network = networks[n].toObject();
        const auto networkLines = network.value(QLatin1String("lines")).toArray();
        for (int l = 0; l < networkLines.size(); ++l) {
            const auto obj = networkLines[l].toObject();
            Line line;
            line.context = lineContext(network, n, l);

            line.name = obj.value(QLatin1String("name")).toString().toUtf8();
            if (line.name.isEmpty() || line.name.contains('\0')) {
                fail(line.context + QLatin1String(": a line needs a name"));
            }
            const auto value = [&](const char *key) {
                const auto k = QLatin1String(key);
                return obj.contains(k) ? obj.value(k) : network.value(k);
            };
            line.mode = readMode(value("mode").toString(), line);
            readColor(obj.value(QLatin1String("color")).toString(), line);
            line.logo = obj.value(QLatin1String("logo")).toString().toUtf8();
            line.modeLogo = value("modeLogo").toString().toUtf8();
            if (line.logo.contains('\0') || line.modeLogo.contains('\0')) {
                fail(line.context + QLatin1String(": invalid file name"));
            }
            readBbox(value("bbox"), line);
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// The finest level at which the bbox takes at most two cells in each direction.
int levelFor(const Line &line)
{
    for (int level = minLevel; level <= maxLevel; ++level) {
        const auto latCells = (latitude32(line.north) >> level) - (latitude32(line.south) >> level) + 1;
        const auto lonCells = (longitude32(line.east) >> level) - (longitude32(line.west) >> level) + 1;
        if (latCells <= 2 && lonCells <= 2) {
            return level;
        }
    }
    return maxLevel;
}

double area(const Line &line)
{
    return (line.east - line.west) * (line.north - line.south);
}

void writeBytes(QByteArray &out, std::initializer_list<unsigned> bytes)
{
    out += "    {{";
    bool first = true;
    for (auto b : bytes) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += "0x" + QByteArray::number(b & 0xff, 16).rightJustified(2, '0');
    }
    out += "}},\n";
}

QByteArray cStringLiteral(const QByteArray &data)
{
    QByteArray out = "    \"";
    for (const auto c : data) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '\0') {
            out += "\\000\"\n    \"";
        } else if (u < 0x20 || u >= 0x7f || u == '"' || u == '\\' || u == '?') {
            // octal escapes are never longer than three digits, unlike hex ones
            out += '\\' + QByteArray::number(u, 8).rightJustified(3, '0');
        } else {
            out += char(u);
        }
    }
    out += '"';
    return out;
}

}

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <input.json> <output.cpp> <table symbol>\n", argv[0]);
        return 1;
    }
    const auto symbol = QByteArray(argv[3]);

    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QFile::ReadOnly)) {
        fail(QLatin1String("cannot read ") + in.fileName() + QLatin1String(": ") + in.errorString());
    }
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(in.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        fail(in.fileName() + QLatin1String(": ") + error.errorString() + QLatin1String(" at offset ") + QString::number(error.offset));
    }
    auto lines = readLines(doc.object());
    if (lines.empty()) {
        fail(QStringLiteral("no lines"));
    }
    // record indexes and list ends share 16 bits with the list offsets
    if (lines.size() >= listEnd) {
        fail(QStringLiteral("too many lines"));
    }
    const auto recordCount = uint32_t(lines.size());

    // string pools: names first (13-bit offsets), then the file names
    QList<QByteArray> names;
    QList<QByteArray> files;
    for (const auto &line : lines) {
        names.push_back(line.name);
        files.push_back(line.logo);
        files.push_back(line.modeLogo);
    }
    StringPool namePool;
    namePool.build(names);
    StringPool filePool;
    filePool.build(files);
    for (const auto &line : lines) {
        if (namePool.offset(line.name) > maxNameOffset) {
            fail(QStringLiteral("name pool exceeds 13-bit offsets"));
        }
        if (filePool.offset(line.logo) > 0xffff || filePool.offset(line.modeLogo) > 0xffff) {
            fail(QStringLiteral("file-name pool exceeds 16-bit offsets"));
        }
    }

    // quadtree: level -> key -> candidate records
    std::map<int, std::map<uint32_t, std::vector<uint16_t>>, std::greater<>> cells;
    for (uint32_t i = 0; i < recordCount; ++i) {
        auto &line = lines[i];
        line.level = levelFor(line);
        const auto level = line.level;
        for (auto lat = latitude32(line.south) >> level; lat <= latitude32(line.north) >> level; ++lat) {
            for (auto lon = longitude32(line.west) >> level; lon <= longitude32(line.east) >> level; ++lon) {
                cells[level][cellKey(lat, lon)].push_back(uint16_t(i));
            }
        }
    }

    // candidate lists: the line with the smaller area first, it is the more specific one;
    // equal lists are written once
    std::vector<uint16_t> candidates;
    std::map<std::vector<uint16_t>, uint32_t> listOffsets;
    QByteArray levelData;
    QByteArray cellData;
    uint32_t cellCount = 0;
    for (auto &[level, levelCells] : cells) {
        if (cellCount > 0xffff) {
            fail(QStringLiteral("too many cells"));
        }
        writeBytes(levelData, {unsigned(level), cellCount, cellCount >> 8});
        for (auto &[key, records] : levelCells) {
            std::stable_sort(records.begin(), records.end(), [&lines](uint16_t lhs, uint16_t rhs) {
                return area(lines[lhs]) < area(lines[rhs]);
            });
            uint32_t value = records.front();
            if (records.size() > 1) {
                auto it = listOffsets.find(records);
                if (it == listOffsets.end()) {
                    it = listOffsets.emplace(records, uint32_t(candidates.size())).first;
                    candidates.insert(candidates.end(), records.begin(), records.end());
                    candidates.push_back(listEnd);
                }
                value = recordCount + it->second;
                if (value > 0xffff) {
                    fail(QStringLiteral("candidate lists exceed 16-bit cell values"));
                }
            }
            writeBytes(cellData, {key, key >> 8, key >> 16, key >> 24, value, value >> 8});
            ++cellCount;
        }
    }
    if (cellCount > 0xffff) {
        fail(QStringLiteral("too many cells"));
    }

    QByteArray out;
    out += "// Generated by linemetadatagenerator from " + QFile::encodeName(in.fileName()) + ", do not edit.\n\n";
    out += "#include \"linemetadata_p.h\"\n\nnamespace {\n\n";
    out += "using Movari::LineMetaDataCell;\nusing Movari::LineMetaDataContent;\nusing Movari::LineMetaDataLevel;\n\n";

    out += "const LineMetaDataContent lineMetaDataRecords[] = {\n";
    for (const auto &line : lines) {
        const auto nameField = namePool.offset(line.name) | (uint32_t(line.mode) << 13);
        const auto logo = filePool.offset(line.logo);
        const auto modeLogo = filePool.offset(line.modeLogo);
        writeBytes(out, {nameField, nameField >> 8, logo, logo >> 8, modeLogo, modeLogo >> 8, line.rgb[0], line.rgb[1], line.rgb[2]});
    }
    out += "};\n\n";

    const auto strings = namePool.data() + filePool.data();
    out += "// names from 0, file names from " + QByteArray::number(namePool.data().size()) + "\n";
    out += "const char lineMetaDataStrings[] =\n" + cStringLiteral(strings) + ";\n\n";

    out += "const LineMetaDataLevel lineMetaDataLevels[] = {\n" + levelData + "};\n\n";
    out += "const LineMetaDataCell lineMetaDataCells[] = {\n" + cellData + "};\n\n";

    out += "const uint8_t lineMetaDataCandidates[] = {\n";
    if (candidates.empty()) {
        out += "    0xff, 0xff, // unused\n";
    }
    for (const auto c : candidates) {
        out += "    0x" + QByteArray::number(c & 0xff, 16).rightJustified(2, '0') + ", 0x"
            + QByteArray::number(c >> 8, 16).rightJustified(2, '0') + ",\n";
    }
    out += "};\n\n}\n\n";

    out += "namespace Movari {\nextern const LineMetaDataTable " + symbol + ";\n";
    out += "const LineMetaDataTable " + symbol + " = {\n";
    out += "    lineMetaDataRecords, " + QByteArray::number(recordCount) + ",\n";
    out += "    lineMetaDataStrings, " + QByteArray::number(strings.size()) + ", " + QByteArray::number(namePool.data().size()) + ",\n";
    out += "    lineMetaDataLevels, " + QByteArray::number(cells.size()) + ",\n";
    out += "    lineMetaDataCells, " + QByteArray::number(cellCount) + ",\n";
    out += "    lineMetaDataCandidates, " + QByteArray::number(qulonglong(candidates.size())) + ",\n";
    out += "};\n}\n";

    QSaveFile outFile(QString::fromLocal8Bit(argv[2]));
    if (!outFile.open(QFile::WriteOnly) || outFile.write(out) != out.size() || !outFile.commit()) {
        fail(QLatin1String("cannot write ") + outFile.fileName() + QLatin1String(": ") + outFile.errorString());
    }

    int levelCounts[maxLevel + 1] = {};
    for (const auto &line : lines) {
        ++levelCounts[line.level];
    }
    QByteArray summary;
    for (int level = maxLevel; level >= minLevel; --level) {
        if (levelCounts[level]) {
            summary += ' ' + QByteArray::number(level) + ':' + QByteArray::number(levelCounts[level]);
        }
    }
    std::printf("linemetadatagenerator: %u lines, %u cells, %zu candidate entries, %lld string bytes; lines per level%s\n",
                unsigned(recordCount),
                unsigned(cellCount),
                candidates.size(),
                qlonglong(strings.size()),
                summary.constData());
    return 0;
}
