/*
 * Checks the packed line tables, the built-in one and a small fixture, against the JSON sources
 * they come from, and then the lookup that runs on them. readSource flattens a source into one
 * entry per line, and a line's position there must equal its record index in the table. Decoder
 * reads the packed bytes without using the library's accessors, while coveringKeys works out
 * afresh which cells a line belongs in, so that the generator and the library are judged by a
 * second reading. Record numbers in the lookup and file name tests refer to the fixture's order,
 * so inserting a line there shifts them.
 */
#include "linemetadata.h"
#include "linemetadata_p.h"
#include "testdata.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QSet>
#include <QTest>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

using namespace Movari;

namespace Movari {
// generated from autotests/data/line/linemetadata-test.json
extern const LineMetaDataTable lineMetaDataTest;
}

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// One line of a source file, with what it inherits from its network.
struct SourceLine {
    QString name;
    Line::Mode mode = Line::Unknown;
    // Stays invalid if the source gives no colour; unlike the mode or the area it is not taken
    // from the network.
    QColor color;
    QString logo;
    QString modeLogo;
    // The area in degrees, stored in the source as west, south, east, north.
    double west = 0;
    double south = 0;
    double east = 0;
    double north = 0;
};

// Goes through the networks and their lines in file order, which is the order of the records.
// Unreadable data gives an empty result, which the records test rejects.
std::vector<SourceLine> readSource(const QByteArray &data)
{
    const auto me = QMetaEnum::fromType<Line::Mode>();
    std::vector<SourceLine> lines;
    const auto networks = QJsonDocument::fromJson(data).object().value(u"networks"_qs).toArray();
    for (const auto &networkValue : networks) {
        const auto network = networkValue.toObject();
        for (const auto &lineValue : network.value(u"lines"_qs).toArray()) {
            const auto obj = lineValue.toObject();
            // A key on the line beats the network's, even if its value is empty, because presence
            // is what counts. It serves the mode, mode logo and area; name, colour and logo are
            // read from the line alone.
            const auto value = [&](const QString &key) {
                return obj.contains(key) ? obj.value(key) : network.value(key);
            };
            SourceLine line;
            line.name = obj.value(u"name"_qs).toString();
            // An unknown mode name becomes -1, which matches no mode in the table and so fails the
            // comparison.
            line.mode = static_cast<Line::Mode>(me.keyToValue(value(u"mode"_qs).toString().toUtf8().constData()));
            if (obj.contains(u"color"_qs)) {
                line.color = QColor::fromString(obj.value(u"color"_qs).toString());
            }
            line.logo = obj.value(u"logo"_qs).toString();
            line.modeLogo = value(u"modeLogo"_qs).toString();
            const auto bbox = value(u"bbox"_qs).toArray();
            line.west = bbox[0].toDouble();
            line.south = bbox[1].toDouble();
            line.east = bbox[2].toDouble();
            line.north = bbox[3].toDouble();
            lines.push_back(line);
        }
    }
    return lines;
}

// The table decoded byte by byte, independently of the library's accessors.
class Decoder
{
public:
    explicit Decoder(const LineMetaDataTable &table)
        : t(table)
    {
    }

    // Put together from single bytes, so neither the byte order nor the alignment rules of the
    // machine matter. Bytes 0x34, 0x12 give 52 + 256 * 18 = 4660.
    static uint16_t le16(const uint8_t *p)
    {
        return uint16_t(p[0] + 256 * p[1]);
    }
    static uint32_t le32(const uint8_t *p)
    {
        // The unsigned factors keep the sum out of signed overflow when the top byte is 128 or
        // more.
        return p[0] + 256u * p[1] + 65536u * p[2] + 16777216u * p[3];
    }

    // A record takes 9 bytes: two for name offset and mode, two each for logo and mode logo, three
    // for the colour.
    const uint8_t *record(int i) const
    {
        return reinterpret_cast<const uint8_t *>(t.records) + 9 * i;
    }
    QString string(uint32_t pos) const
    {
        // A bad offset gives a visible marker, so the comparison fails instead of reading past the
        // pool.
        if (pos >= t.stringsSize) {
            return u"<out of range>"_qs;
        }
        return QString::fromUtf8(t.strings + pos);
    }
    QString name(int i) const
    {
        // The low 13 bits hold the name offset, 0 to 8191, and the top three the mode index.
        // 0x2005 means offset 5 and mode index 1.
        return string(le16(record(i)) & 0x1fff);
    }
    int modeIndex(int i) const
    {
        return le16(record(i)) >> 13;
    }
    QString logo(int i) const
    {
        // File name offsets count from the start of their own pool, whereas name offsets count
        // from the start of the strings.
        return string(t.fileNamePoolStart + le16(record(i) + 2));
    }
    QString modeLogo(int i) const
    {
        return string(t.fileNamePoolStart + le16(record(i) + 4));
    }
    QColor color(int i) const
    {
        const auto r = record(i);
        // Red 1 with green 1 marks "no colour" whatever blue is, so a colour starting with these
        // two bytes cannot be represented.
        return (r[6] == 1 && r[7] == 1) ? QColor() : QColor(r[6], r[7], r[8]);
    }

    int level(int l) const
    {
        // A level entry takes 3 bytes: the level number, then the 16-bit index of its first cell.
        return reinterpret_cast<const uint8_t *>(t.levels)[3 * l];
    }
    int firstCell(int l) const
    {
        return le16(reinterpret_cast<const uint8_t *>(t.levels) + 3 * l + 1);
    }
    int cellEnd(int l) const
    {
        // Entries hold no end of their own: a level stops where the next begins, and the last one
        // at the end of the cell array.
        return l + 1 < t.levelCount ? firstCell(l + 1) : t.cellCount;
    }
    uint32_t key(int c) const
    {
        // A cell takes 6 bytes, a 32-bit key followed by a 16-bit value.
        return le32(reinterpret_cast<const uint8_t *>(t.cells) + 6 * c);
    }
    uint16_t value(int c) const
    {
        return le16(reinterpret_cast<const uint8_t *>(t.cells) + 6 * c + 4);
    }
    uint16_t candidate(uint32_t idx) const
    {
        return le16(t.candidates + 2 * idx);
    }

    /** Records listed in cell @p c, in list order. */
    std::vector<int> cellRecords(int c) const
    {
        const auto v = value(c);
        // Values below the record count are a record index; higher ones point into the candidate
        // array. With 14 records, 5 means record 5, and 16 means the list starting at candidate 2,
        // which runs up to the next 0xffff.
        if (v < t.recordCount) {
            return {v};
        }
        std::vector<int> records;
        for (auto idx = uint32_t(v - t.recordCount); idx < t.candidateCount && candidate(idx) != 0xffff; ++idx) {
            records.push_back(candidate(idx));
        }
        return records;
    }

    // Held by reference, so the table must outlive the decoder.
    const LineMetaDataTable &t;
};

uint32_t latitude32(double lat)
{
    // Shifts to a range without negative numbers and scales to ten-millionths of a degree: 50.2
    // becomes 1402000000. The largest longitude, 180, gives 3600000000, which needs the unsigned
    // type.
    return uint32_t((lat + 90.0) * 10000000.0);
}
uint32_t longitude32(double lon)
{
    return uint32_t((lon + 180.0) * 10000000.0);
}

// the cell key of the cell (latIdx, lonIdx), one bit at a time
uint32_t interleave(uint32_t latIdx, uint32_t lonIdx)
{
    // Latitude bits go to the even positions and longitude bits to the odd ones: indices 1 and 2
    // give 1 + 8 = 9. The 64-bit type is needed for shifts up to 63. From level 16 up, an index
    // has at most 16 bits, so the final cast loses nothing.
    uint64_t key = 0;
    for (int j = 0; j < 32; ++j) {
        key |= uint64_t((latIdx >> j) & 1) << (2 * j);
        key |= uint64_t((lonIdx >> j) & 1) << (2 * j + 1);
    }
    return uint32_t(key);
}

// Shifting by the level turns a coordinate into a cell index. A cell is 65536 units wide at level
// 16, about 0.0066 degrees, and about 13.4 degrees at level 27. Both ends are inclusive, so a line
// on a cell border belongs to both sides.
QSet<uint32_t> coveringKeys(const SourceLine &line, int level)
{
    QSet<uint32_t> keys;
    for (auto lat = latitude32(line.south) >> level; lat <= latitude32(line.north) >> level; ++lat) {
        for (auto lon = longitude32(line.west) >> level; lon <= longitude32(line.east) >> level; ++lon) {
            keys.insert(interleave(lat, lon));
        }
    }
    return keys;
}

bool fitsTwoByTwo(const SourceLine &line, int level)
{
    // A difference below 2 means at most two rows or columns. The subtraction is unsigned, so
    // north must not lie below south, nor east below west.
    return (latitude32(line.north) >> level) - (latitude32(line.south) >> level) < 2
        && (longitude32(line.east) >> level) - (longitude32(line.west) >> level) < 2;
}

const LineMetaDataTable *tableByName(const QString &name)
{
    return name == QLatin1String("builtin") ? &builtinLineMetaDataTable() : &lineMetaDataTest;
}

QByteArray sourceByName(const QString &name)
{
    if (name != QLatin1String("builtin")) {
        return Test::readFile(u"line/linemetadata-test.json"_qs);
    }
    // A file that cannot be opened yields empty data, which shows up as an empty source.
    QFile f(QStringLiteral(MOVARI_LINEMETADATA_SOURCE));
    return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

}

class LineMetaDataTest : public QObject
{
    Q_OBJECT

    static void addTables()
    {
        // Shared by the tests that run against both tables. It stands outside the slots section,
        // so Qt Test does not take it for a test.
        QTest::addColumn<QString>("table");
        QTest::newRow("builtin") << u"builtin"_qs;
        QTest::newRow("fixture") << u"fixture"_qs;
    }

private Q_SLOTS:
    // What the generator wrote is what the source says, in the layout the lookup reads.
    void records_data()
    {
        addTables();
    }
    void records()
    {
        QFETCH(QString, table);
        const auto &t = *tableByName(table);
        const auto source = readSource(sourceByName(table));
        QVERIFY(!source.empty());
        // Checked before the loop, which walks the source and the table with the same index.
        QCOMPARE(size_t(t.recordCount), source.size());

        // the pools end in NUL bytes, the names first
        QVERIFY(t.fileNamePoolStart > 0 && t.fileNamePoolStart < t.stringsSize);
        // With this byte in place a name cannot run on into the file names.
        QCOMPARE(t.strings[t.fileNamePoolStart - 1], '\0');
        QCOMPARE(t.strings[t.stringsSize - 1], '\0');

        const Decoder dec(t);
        for (int i = 0; i < t.recordCount; ++i) {
            const auto &line = source[i];
            QCOMPARE(dec.name(i), line.name);
            // A name offset has to stay within the first pool, before the file names begin.
            QVERIFY(uint32_t(Decoder::le16(dec.record(i)) & 0x1fff) < t.fileNamePoolStart);
            QCOMPARE(lineMetaDataMode(uint8_t(dec.modeIndex(i))), line.mode);
            QCOMPARE(dec.color(i), line.color);
            if (!line.color.isValid()) {
                // Blue does not matter for recognising a missing colour, so the comparison above
                // would not notice a different byte there.
                QCOMPARE(dec.record(i)[8], 1); // 1, 1, 1
            }
            QCOMPARE(dec.logo(i), line.logo);
            QCOMPARE(dec.modeLogo(i), line.modeLogo);

            // the library's own view of the record agrees
            const LineMetaData entry(t.records + i);
            QCOMPARE(entry.color(), line.color);
            QCOMPARE(entry.mode(), line.mode);
            // Names use pool start 0, matching the decoder's view.
            QCOMPARE(lineMetaDataString(t, 0, LineMetaDataLayout::nameOffset(t.records[i])), line.name);
        }
    }

    void quadtree_data()
    {
        addTables();
    }
    void quadtree()
    {
        QFETCH(QString, table);
        const auto &t = *tableByName(table);
        const Decoder dec(t);

        QVERIFY(t.levelCount > 0);
        // Together with the non-empty ranges checked below, this means the levels divide the cell
        // array without gaps.
        QCOMPARE(dec.firstCell(0), 0);
        std::map<int, std::map<int, QSet<uint32_t>>> listed; // record -> level -> keys
        for (int l = 0; l < t.levelCount; ++l) {
            QVERIFY(dec.level(l) >= 16 && dec.level(l) <= 27);
            if (l > 0) {
                // Levels are stored from large cells to small ones, without repeats.
                QVERIFY(dec.level(l) < dec.level(l - 1));
            }
            QVERIFY(dec.firstCell(l) < dec.cellEnd(l));
            QVERIFY(dec.cellEnd(l) <= t.cellCount);
            for (int c = dec.firstCell(l); c < dec.cellEnd(l); ++c) {
                if (c > dec.firstCell(l)) {
                    // Strictly ascending keys rule out duplicates within a level and are what a
                    // binary search depends on.
                    QVERIFY(dec.key(c - 1) < dec.key(c));
                }
                const auto records = dec.cellRecords(c);
                QVERIFY(!records.empty());
                if (dec.value(c) >= t.recordCount) {
                    // A cell with a single line stores its index directly, so a list has to hold
                    // at least two.
                    QVERIFY(records.size() > 1);
                }
                for (const auto r : records) {
                    QVERIFY(r < t.recordCount);
                    listed[r][dec.level(l)].insert(dec.key(c));
                }
            }
        }
        // If the array opens with a real candidate, its last entry must be the end marker, or the
        // final list would stop only at the array's bound.
        if (t.candidateCount > 0 && dec.candidate(0) != 0xffff) {
            QCOMPARE(dec.candidate(t.candidateCount - 1), 0xffff);
        }

        // every line is listed in exactly the cells covering its area, at the finest
        // level where those fit into 2 x 2 cells
        const auto source = readSource(sourceByName(table));
        for (int i = 0; i < t.recordCount; ++i) {
            const auto &line = source[i];
            // A line is listed on one level only, even when it spans several cells there.
            QCOMPARE(listed[i].size(), 1);
            const auto level = listed[i].begin()->first;
            // Compares whole sets, so a superfluous cell fails just like a missing one.
            QCOMPARE(listed[i].begin()->second, coveringKeys(line, level));
            QVERIFY(fitsTwoByTwo(line, level) || level == 27);
            // Level 16 is the finest allowed and 27 the coarsest, so the size rule is relaxed at
            // those ends. An area 100000 units wide can touch three columns at level 16 but at
            // most two at level 17.
            QVERIFY(level == 16 || !fitsTwoByTwo(line, level - 1));
        }
    }

    // The lookup finds each line in its own area.
    void findOwnLines_data()
    {
        addTables();
    }
    void findOwnLines()
    {
        QFETCH(QString, table);
        const auto &t = *tableByName(table);
        const auto source = readSource(sourceByName(table));
        for (int i = 0; i < t.recordCount; ++i) {
            const auto &line = source[i];
            const auto lat = (line.south + line.north) / 2.0;
            const auto lon = (line.west + line.east) / 2.0;
            const auto found = findLineMetaData(t, lat, lon, line.name, line.mode);
            // Compares addresses, so another record with the same content would not do. The
            // message names the line, as the loop covers many.
            QVERIFY2(found == t.records + i, qPrintable(line.name));
            // The corners lie on the edge of the area and confirm that its borders are included.
            QCOMPARE(findLineMetaData(t, line.south, line.west, line.name, line.mode), t.records + i);
            QCOMPARE(findLineMetaData(t, line.north, line.east, line.name, line.mode), t.records + i);
        }
    }

    void lookup_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Line::Mode>("mode");
        // Index of the expected record in the fixture, or -1 for no match.
        QTest::addColumn<int>("record");

        // Two lines share the name X1 and both areas hold this point; the one on the finer level
        // is preferred, while the next row lies outside it.
        QTest::newRow("finer level wins") << 50.2005 << 10.2005 << u"X1"_qs << Line::Tramway << 1;
        QTest::newRow("coarse level around it") << 49.6 << 9.6 << u"X1"_qs << Line::Tramway << 0;
        QTest::newRow("unknown mode matches") << 50.2005 << 10.2005 << u"X1"_qs << Line::Unknown << 1;
        QTest::newRow("incompatible everywhere") << 50.2005 << 10.2005 << u"X1"_qs << Line::Metro << -1;
        QTest::newRow("first candidate") << 51.0005 << 11.0005 << u"T5"_qs << Line::Tramway << 2;
        // A candidate with the right name but an incompatible mode does not end the search in that
        // cell.
        QTest::newRow("incompatible first candidate passed over") << 51.0005 << 11.0005 << u"T5"_qs << Line::Metro << 3;
        QTest::newRow("unknown mode takes first candidate") << 51.0005 << 11.0005 << u"T5"_qs << Line::Unknown << 2;
        QTest::newRow("train is no tram") << 51.0005 << 11.0005 << u"T5"_qs << Line::Train << -1;
        // The search also goes on past a whole level: record 4 is a tram, so the metro is found in
        // a larger cell.
        QTest::newRow("falls through to coarser level") << 52.0005 << 12.0005 << u"M2"_qs << Line::Metro << 5;
        QTest::newRow("fine level for its own mode") << 52.0005 << 12.0005 << u"M2"_qs << Line::Tramway << 4;
        QTest::newRow("fine line not outside its area") << 51.6 << 11.6 << u"M2"_qs << Line::Tramway << -1;
        // "70" is stored as the end of "U70", but the two stay separate names with their own
        // modes.
        QTest::newRow("tail of another name") << 54.0005 << 14.0005 << u"70"_qs << Line::Tramway << 9;
        QTest::newRow("longer name") << 54.0005 << 14.0005 << u"U70"_qs << Line::Metro << 8;
        QTest::newRow("no prefix match") << 54.0005 << 14.0005 << u"70"_qs << Line::Metro << -1;
        // The general train mode accepts long-distance and local trains alike, though those two do
        // not match each other, as the third row here shows.
        QTest::newRow("train finds long distance") << 55.25 << 15.25 << u"ic1"_qs << Line::Train << 10;
        QTest::newRow("train finds local") << 55.25 << 15.25 << u"RB12"_qs << Line::Train << 11;
        QTest::newRow("kinds of trains differ") << 55.25 << 15.25 << u"RB 12"_qs << Line::LongDistanceTrain << -1;
        QTest::newRow("strict names") << 55.25 << 15.25 << u"IC"_qs << Line::Unknown << -1;
        // Case and spaces are ignored beyond ASCII too; apart from that, names must match in full.
        QTest::newRow("non-ASCII name ignoring case and space") << 56.0005 << 16.0005 << u"ü 1"_qs << Line::Tramway << 12;
        QTest::newRow("large area") << 47.0 << 8.0 << u"EU 9"_qs << Line::LongDistanceTrain << 13;
        QTest::newRow("in no cell") << -33.9 << 18.4 << u"X1"_qs << Line::Unknown << -1;
        QTest::newRow("empty name") << 50.2005 << 10.2005 << QString() << Line::Unknown << -1;
        // Positions that are not finite or lie off the globe must be turned away before scaling,
        // because converting such a double to an unsigned integer is undefined. The rows up to
        // "huge" cover this.
        QTest::newRow("latitude not a number") << notANumber << 10.0 << u"X1"_qs << Line::Unknown << -1;
        QTest::newRow("longitude not a number") << 50.0 << notANumber << u"X1"_qs << Line::Unknown << -1;
        QTest::newRow("infinite") << infinity << -infinity << u"X1"_qs << Line::Unknown << -1;
        QTest::newRow("beyond the pole") << 90.5 << 10.0 << u"X1"_qs << Line::Unknown << -1;
        QTest::newRow("beyond the antimeridian") << 50.0 << -180.5 << u"X1"_qs << Line::Unknown << -1;
        QTest::newRow("huge") << 1e300 << -1e300 << u"X1"_qs << Line::Unknown << -1;
        // Both values are on the limit and still valid; there is simply no line there.
        QTest::newRow("corner of the world") << -90.0 << 180.0 << u"X1"_qs << Line::Unknown << -1;
    }

    void lookup()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QString, name);
        QFETCH(Line::Mode, mode);
        QFETCH(int, record);

        const auto found = findLineMetaData(lineMetaDataTest, lat, lon, name, mode);
        // Turns the returned pointer into an index by its distance from the first record, with -1
        // for null.
        QCOMPARE(found ? int(found - lineMetaDataTest.records) : -1, record);
    }

    void colorBytes_data()
    {
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::addColumn<QColor>("color");

        QTest::newRow("none") << 1 << 1 << 1 << QColor();
        QTest::newRow("none whatever blue") << 1 << 1 << 248 << QColor();
        QTest::newRow("black") << 0 << 0 << 0 << QColor(0, 0, 0);
        // Red 1 alone is an ordinary colour, and so is green 1 in the next row; it takes both to
        // mean none.
        QTest::newRow("red 1") << 1 << 2 << 3 << QColor(1, 2, 3);
        QTest::newRow("green 1") << 0 << 1 << 1 << QColor(0, 1, 1);
        QTest::newRow("white") << 255 << 255 << 255 << QColor(255, 255, 255);
    }

    void colorBytes()
    {
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        // The first six bytes are irrelevant for the colour and stay zero.
        const LineMetaDataContent record{{0, 0, 0, 0, 0, 0, uint8_t(red), uint8_t(green), uint8_t(blue)}};
        QTEST(LineMetaData(&record).color(), "color");
    }

    void modeIndex()
    {
        for (int i = 0; i < 8; ++i) {
            // The second byte is the high half of the 16-bit field, so a shift by 5 puts i into
            // its top three bits: 2 gives 0x40, the field is 0x4000, and 0x4000 >> 13 is 2.
            const LineMetaDataContent record{{0, uint8_t(i << 5), 0, 0, 0, 0, 1, 1, 1}};
            static constexpr Line::Mode modes[] =
                {Line::Tramway, Line::Metro, Line::RapidTransit, Line::LocalTrain, Line::LongDistanceTrain, Line::Unknown, Line::Unknown, Line::Unknown};
            // Three bits allow eight indices but five are assigned; 5 to 7 must read as Unknown.
            QCOMPARE(LineMetaData(&record).mode(), modes[i]);
        }
    }

    void fileNames()
    {
        const auto &t = lineMetaDataTest;
        const auto poolStart = t.fileNamePoolStart;

        // no logo, but a mode logo
        const auto &l7 = t.records[7];
        QCOMPARE(lineMetaDataString(t, 0, LineMetaDataLayout::nameOffset(l7)), u"L7"_qs);
        // A missing file name is an offset to an empty string in the pool, so no special value is
        // needed.
        QVERIFY(lineMetaDataString(t, poolStart, LineMetaDataLayout::logoOffset(l7)).isEmpty());
        QCOMPARE(lineMetaDataString(t, poolStart, LineMetaDataLayout::modeLogoOffset(l7)), u"S.svg"_qs);

        // a tail shares the longer name's bytes
        QCOMPARE(LineMetaDataLayout::nameOffset(t.records[9]), LineMetaDataLayout::nameOffset(t.records[8]) + 1);

        // out of range reads nothing
        QVERIFY(lineMetaDataString(t, poolStart, 0xffff).isEmpty());

        // Without a file name there must be no URL at all, not the bare address of the directory.
        QVERIFY(lineMetaDataFileUrl({}).isEmpty());
        const auto url = lineMetaDataFileUrl(QByteArrayView("Straßenbahn Ü1.svg"));
        QVERIFY(url.isValid());
        QCOMPARE(url.toString(), u"https://commons.wikimedia.org/wiki/Special:Redirect/file/Straßenbahn Ü1.svg"_qs);
        // The UTF-8 bytes are percent-encoded one by one: ß is C3 9F, and a space becomes %20. The
        // decoded form above and the file name below keep the original characters.
        QCOMPARE(url.toEncoded(), QByteArray("https://commons.wikimedia.org/wiki/Special:Redirect/file/Stra%C3%9Fenbahn%20%C3%9C1.svg"));
        QCOMPARE(url.fileName(), u"Straßenbahn Ü1.svg"_qs);
    }

    void builtinEntries()
    {
        // Berlin's tram M4 at Alexanderplatz
        const auto m4 = LineMetaData::find(52.5219, 13.4132, u"M4"_qs, Line::Tramway);
        QVERIFY(!m4.isNull());
        QCOMPARE(m4.name(), u"M4"_qs);
        QCOMPARE(m4.mode(), Line::Tramway);
        // These expectations are tied to the built-in data and need adjusting when its source
        // changes.
        QCOMPARE(m4.color(), QColor(0xbb, 0, 0));
        QCOMPARE(m4.logoUrl().toString(QUrl::FullyEncoded),
                 u"https://commons.wikimedia.org/wiki/Special:Redirect/file/Berlin%20Tram%20M4.svg"_qs);
        QCOMPARE(m4.modeLogoUrl().toString(QUrl::FullyEncoded), u"https://commons.wikimedia.org/wiki/Special:Redirect/file/Tram-Logo.svg"_qs);

        // the same name elsewhere is another line, or none
        QVERIFY(LineMetaData::find(43.2630, -2.9350, u"M4"_qs, Line::Tramway).isNull());
        const auto l1 = LineMetaData::find(43.2630, -2.9350, u"L1"_qs, Line::Metro);
        QCOMPARE(l1.color(), QColor(0xff, 0, 0));
        QCOMPARE(l1.logoUrl().fileName(), u"Metro de Bilbao L1.svg"_qs);
        // no mode logo
        QVERIFY(l1.modeLogoUrl().isEmpty());
        // The reverse of the check above: the metro line is not found at the tram's location.
        QVERIFY(LineMetaData::find(52.5219, 13.4132, u"L1"_qs, Line::Metro).isNull());
    }

    void nullEntry()
    {
        // No line covers this point, so the search itself yields a null entry.
        const auto entry = LineMetaData::find(0.0, 0.0, u"M4"_qs, Line::Tramway);
        QVERIFY(entry.isNull());
        QVERIFY(LineMetaData().isNull());
        // A failed search and a default-constructed entry must behave the same: accessors return
        // empty values without a record to read from.
        for (const auto &e : {entry, LineMetaData()}) {
            QVERIFY(e.name().isEmpty());
            QVERIFY(!e.color().isValid());
            QCOMPARE(e.mode(), Line::Unknown);
            QVERIFY(e.logoUrl().isEmpty());
            QVERIFY(e.modeLogoUrl().isEmpty());
        }
        // The public entry point has to reject such positions as well, not just the function that
        // takes a table.
        QVERIFY(LineMetaData::find(notANumber, notANumber, u"M4"_qs, Line::Tramway).isNull());
    }
};

QTEST_GUILESS_MAIN(LineMetaDataTest)

#include "linemetadatatest.moc"
