/*
 * Feeds hand-written JSON and three recorded answers to a HAFAS mgate parser and checks the
 * places, departures, journeys, errors and paging contexts that come out. TestBackend carries its
 * own parser: options are set on the backend first, init() hands them over, and the parse calls
 * follow. Test functions ending in _data supply rows of input and expected values to the function
 * of the same name. Small helpers wrap a result in the service's envelope, encode polylines and
 * translate decoded points back to their indexes. The later tests put broken indexes, wrong types
 * and cut-off bodies into whole answers, where the parser has to yield empty values or an error
 * instead of crashing.
 */
#include "hafas/hafasmgateparser.h"
#include "hafas/hafasbackend.h"
#include "journey.h"
#include "location.h"
#include "path.h"
#include "platform.h"
#include "stopover.h"
#include "gadgetoption.h"
#include "testdata.h"
#include "vehicle.h"
#include "polylineencoder.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMetaProperty>
#include <QTest>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace {
// the factory builds only subclasses; this one opens up what they hand to their parser
class TestBackend : public HafasBackend
{
public:
    using HafasBackend::lineModeMap;
    using HafasBackend::takeStandardLocationIdentifierCountries;
    using HafasBackend::m_locationIdentifierType;
    using HafasBackend::m_standardLocationIdentifierType;

    // Hands the backend's options to the parser, so the options must be written before this runs.
    // Taking the country list empties it in the backend, as countries() shows; a second init() on
    // the same backend would therefore pass on an empty list.
    void init() override
    {
        parser.setLocationIdentifierTypes(effectiveLocationIdentifierType(), m_standardLocationIdentifierType);
        parser.setLineModeMap(lineModeMap());
        parser.setStandardLocationIdentfierCountries(takeStandardLocationIdentifierCountries());
    }

    // Public so that tests can call it directly. It keeps the error, the error message and the
    // paging contexts of the last parse, which is why errors() and pagingContextsCleared() run
    // several parses on one instance.
    HafasMgateParser parser;
};

// Malformed text, or JSON whose top level is not an array, gives an empty array without a
// complaint. A typo in a test's literal therefore shows up as missing entries and not as a parse
// failure.
QJsonArray jsonArray(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

// Same rule as jsonArray(): text that is no JSON object silently becomes an empty object.
QJsonObject jsonObject(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Five bits in four products: 1 and 2 are long distance, 4 local, 8 rapid transit, 32 bus. Bit 16
// has no product, and the "not listed" row of parseLineMode_data() relies on that gap;
// productOptionThroughMetaObject() relies on the count of five.
const char *testProducts
    = "[{\"id\":\"ice\",\"name\":\"ICE\",\"bitmasks\":[1,2],\"mode\":\"LongDistanceTrain\"},"
      "{\"bitmasks\":[4],\"mode\":\"LocalTrain\"},{\"bitmasks\":[8],\"mode\":\"RapidTransit\"},{\"bitmasks\":[32],\"mode\":\"Bus\"}]";

// a parser set up as a backend's init() would
void setUp(TestBackend &backend)
{
    // With m_locationIdentifierType left empty, this id also becomes the type under which the
    // service's own location ids are stored, so tests read them back with identifier("test").
    backend.setBackendId(u"test"_s);
    backend.m_standardLocationIdentifierType = u"ibnr"_s;
    // Limits "ibnr" identifiers to codes that begin with 80. It has to be set before init(), which
    // moves the list into the parser.
    backend.setStandardLocationIdentifierCountries(QJsonArray{80});
    backend.setProducts(jsonArray(testProducts));
    backend.init();
}

// Wraps a result in the envelope the parser expects: a top-level status and a list of service
// results, here a single one named by meth. Both status fields say OK, so an error reported after
// parsing such an answer comes from the content of res.
QByteArray answer(const char *meth, const QJsonObject &res)
{
    const QJsonObject top{{u"ver"_s, u"1.45"_s}, {u"err"_s, u"OK"_s},
        {u"svcResL"_s, QJsonArray{QJsonObject{{u"meth"_s, QLatin1String(meth)}, {u"err"_s, u"OK"_s}, {u"res"_s, res}}}}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// A trip search result consists of the shared lists in "common" and the connections in "outConL",
// whose entries point into those lists by index.
QByteArray tripAnswer(const QJsonObject &common, const QJsonArray &connections)
{
    return answer("TripSearch", QJsonObject{{u"common"_s, common}, {u"outConL"_s, connections}});
}

// point i lies at (50 + i / 100, 8 + i / 50)
QPointF testPoint(int i)
{
    // QPointF takes x first, so the longitude comes before the latitude. Point 3 is (8.06, 50.03),
    // that is 50.03 north and 8.06 east.
    return QPointF(8.0 + i * 0.02, 50.0 + i * 0.01);
}

// Encodes the first count test points as differences, latitude before longitude, in units of 1e-5
// degrees. Point 0 gives 5000000 and 800000; point 1 lies at 5001000 and 802000, so it adds 1000
// and 2000. A count of 0 gives an empty text.
QByteArray encodeTestPolyline(int count)
{
    QByteArray out;
    int lat = 0;
    int lon = 0;
    for (int i = 0; i < count; ++i) {
        const auto p = testPoint(i);
        // Rounding is needed because a product such as 50.01 * 1e5 may land just below the whole
        // number, and truncation would then lose a unit and move the decoded point.
        const int newLat = qRound(p.y() * 1e5);
        const int newLon = qRound(p.x() * 1e5);
        out += Test::encodePolylineValue(newLat - lat) + Test::encodePolylineValue(newLon - lon);
        // The next difference starts from the rounded integers, not from the exact coordinates, so
        // rounding errors cannot add up along the line.
        lat = newLat;
        lon = newLon;
    }
    return out;
}

// the test points a polygon consists of, -1 for any other point
QList<int> pointIndexes(const QPolygonF &polygon)
{
    QList<int> indexes;
    for (const auto &p : polygon) {
        int idx = -1;
        // Searches the first 1000 test points, far more than the longest line used here. A result
        // of -1 therefore means a wrongly decoded point and not a point past the search range.
        for (int i = 0; i < 1000; ++i) {
            const auto t = testPoint(i);
            // Neighbouring test points are 0.02 and 0.01 degrees apart, so at most one can match.
            // The tolerance is a tenth of the encoding's unit of 1e-5, which means a decoding
            // error of a single unit already fails to match.
            if (std::abs(t.x() - p.x()) < 1e-6 && std::abs(t.y() - p.y()) < 1e-6) {
                idx = i;
                break;
            }
        }
        indexes.push_back(idx);
    }
    return indexes;
}

// The offset is in seconds, while the answers give it in minutes: an answer's 60 corresponds to
// 3600 here.
QDateTime withOffset(QDate date, QTime time, int offsetSeconds)
{
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds);
}

// Coaches without a name yield an empty entry, so the position in the list still equals the
// position in the vehicle. The engine in tripSearch() is such an entry.
QStringList sectionNames(const Vehicle &vehicle)
{
    QStringList names;
    for (const auto &section : vehicle.sections()) {
        names.push_back(section.name());
    }
    return names;
}

// Makes a list of loads comparable in one check, as the category's number, a slash and the seating
// class, with blanks between the entries. High load in second class reads "3/2"; a load without a
// class ends in the slash, as in "4/".
QString loadList(const std::vector<LoadInfo> &loads)
{
    QStringList entries;
    for (const auto &load : loads) {
        entries.push_back(QString::number(load.load()) + QLatin1Char('/') + load.seatingClass());
    }
    return entries.join(QLatin1Char(' '));
}
// every node of a JSON document, as the keys and indexes leading to it
void collectPaths(const QJsonValue &value, QVariantList &path, QList<QVariantList> &paths)
{
    // The node itself is recorded before its children, so the root comes first with an empty path.
    // The document {"a":[1]} yields three paths: the empty one, "a", and "a" followed by 0.
    paths.push_back(path);
    if (value.isObject()) {
        const auto obj = value.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            path.push_back(it.key());
            collectPaths(it.value(), path, paths);
            // Undoes the push above, so that path again names the current node before the next
            // member is visited. The list in paths holds copies and is not affected.
            path.pop_back();
        }
    } else if (value.isArray()) {
        const auto array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            path.push_back(i);
            collectPaths(array.at(i), path, paths);
            path.pop_back();
        }
    }
}

// Returns a copy of the document in which the node at path is exchanged. The call descends one
// step per depth and rebuilds each container on the way back; value itself stays as it was, so
// mutatedAnswers() can start from the same root each time. An empty path returns the replacement
// alone.
QJsonValue replaced(const QJsonValue &value, const QVariantList &path, qsizetype depth, const QJsonValue &replacement)
{
    if (depth == path.size()) {
        return replacement;
    }
    // A text step is an object key, other steps are array indexes. This relies on collectPaths()
    // storing keys as QString and indexes as integers.
    if (path[depth].metaType() == QMetaType::fromType<QString>()) {
        auto obj = value.toObject();
        const auto key = path[depth].toString();
        obj.insert(key, replaced(obj.value(key), path, depth + 1, replacement));
        return obj;
    }
    auto array = value.toArray();
    const auto idx = path[depth].toLongLong();
    // replace() needs an index inside the array, so a path may be used only with the document it
    // was collected from.
    array.replace(idx, replaced(array.at(idx), path, depth + 1, replacement));
    return array;
}

// Message handler that swallows its input. mutatedAnswers() installs it because thousands of
// broken documents would otherwise print a warning each.
void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) { }
}

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// fills the table for the slot it is named after. Tests that need a parser build their own
// TestBackend, so no parser state passes from one test or row to the next.
class HafasMgateParserTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // the remark diagnostics of the default category would flood the log
        QLoggingCategory::setFilterRules(u"default.debug=false"_s);
    }

    // common base

    void productMap()
    {
        // The first product lists bit 8 and the second bits 1 and 2. The map has to split the
        // masks into one entry per bit and sort them, giving 1, 2, 8, whatever the order of the
        // products.
        TestBackend backend;
        backend.setProducts(jsonArray("[{\"bitmasks\":[8],\"mode\":\"LocalTrain\"},{\"bitmasks\":[1,2],\"mode\":\"LongDistanceTrain\"}]"));
        const auto &map = backend.lineModeMap();
        QCOMPARE(map.size(), 3);
        QCOMPARE(map[0].bitmask, 1);
        QCOMPARE(map[0].mode, Line::LongDistanceTrain);
        QCOMPARE(map[1].bitmask, 2);
        QCOMPARE(map[1].mode, Line::LongDistanceTrain);
        QCOMPARE(map[2].bitmask, 8);
        QCOMPARE(map[2].mode, Line::LocalTrain);
    }

    void parseLineMode_data()
    {
        // The column is a QVariant because a product class arrives as a number or as text; its
        // stored type decides which overload parseLineMode() calls.
        QTest::addColumn<QVariant>("productClass");
        QTest::addColumn<Line::Mode>("mode");

        QTest::newRow("exact bit") << QVariant(4) << Line::LocalTrain;
        QTest::newRow("one of several bits") << QVariant(2) << Line::LongDistanceTrain;
        // 3 is 1 | 2, and both bits belong to long distance trains, yet the result is Unknown: the
        // whole value has to equal a listed bit, sharing bits with one is not enough.
        QTest::newRow("combination not listed") << QVariant(3) << Line::Unknown;
        QTest::newRow("not listed") << QVariant(16) << Line::Unknown;
        // Larger than the highest listed bit, 32, so a search in the sorted map runs to its end
        // and must not read the entry behind it.
        QTest::newRow("beyond the last") << QVariant(64) << Line::Unknown;
        // -1 has all bits set in two's complement and would match every product if the class were
        // tested bit by bit.
        QTest::newRow("negative") << QVariant(-1) << Line::Unknown;
        QTest::newRow("text") << QVariant(u"8"_s) << Line::RapidTransit;
        // The digit after the letter must not be picked up; the text counts as a whole or not at
        // all.
        QTest::newRow("not a number") << QVariant(u"x8"_s) << Line::Unknown;
        // 4294967300 is 2^32 + 4. Cut to 32 bits it would become 4 and wrongly give a local train.
        QTest::newRow("beyond 32 bits") << QVariant(u"4294967300"_s) << Line::Unknown;
        QTest::newRow("empty text") << QVariant(QString()) << Line::Unknown;
    }

    void parseLineMode()
    {
        QFETCH(QVariant, productClass);
        QFETCH(Line::Mode, mode);
        TestBackend backend;
        setUp(backend);
        // Number rows test the integer overload. Text rows go through both the QString and the
        // QStringView overload, which must agree.
        if (productClass.metaType() == QMetaType::fromType<int>()) {
            QCOMPARE(backend.parser.parseLineMode(productClass.toInt()), mode);
        } else {
            QCOMPARE(backend.parser.parseLineMode(productClass.toString()), mode);
            QCOMPARE(backend.parser.parseLineMode(QStringView(productClass.toString())), mode);
        }
    }

    void invalidProductMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("Unknown") << u"Unknown"_s;
        QTest::newRow("misspelt") << u"LocalTrian"_s;
        QTest::newRow("missing") << QString();
    }

    void invalidProductMode()
    {
        QFETCH(QString, mode);
        // Two bits in one product, so the invalid mode has to show up on both map entries.
        QJsonObject product{{u"bitmasks"_s, QJsonArray{16, 32}}};
        // A null text stands for a product without the "mode" member, unlike the row "Unknown",
        // where the member is there and spells out that value.
        if (!mode.isNull()) {
            product.insert(u"mode"_s, mode);
        }
        TestBackend backend;
        // Has to come before the call that warns. Qt Test also fails the test if the announced
        // message does not arrive, so this line checks that the warning is given.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Invalid product mode: QJsonObject"_s));
        backend.setProducts(QJsonArray{product, QJsonObject{{u"bitmasks"_s, QJsonArray{1}}, {u"mode"_s, u"Bus"_s}}});
        // The invalid product is kept, not dropped. Sorted by bit the map is 1, 16, 32, so entry 0
        // is the bus although it was given last, and entries 1 and 2 belong to the invalid
        // product.
        QCOMPARE(backend.lineModeMap().size(), 3);
        QCOMPARE(backend.lineModeMap()[1].mode, Line::Unknown);
        QCOMPARE(backend.lineModeMap()[2].mode, Line::Unknown);
        QCOMPARE(backend.lineModeMap()[0].mode, Line::Bus);
    }

    void productOptionThroughMetaObject()
    {
        // the configuration loader writes options by property name
        TestBackend backend;
        // The properties are those of HafasBackend itself, so lookup and writing go through its
        // meta object and not through the test's subclass.
        const auto &mo = HafasBackend::staticMetaObject;
        // A failing QVERIFY2 leaves only this lambda: the test is marked as failed but goes on
        // with the next write.
        const auto write = [&](const char *name, const QVariant &value) {
            const auto prop = mo.property(mo.indexOfProperty(name));
            QVERIFY2(prop.isValid() && prop.isWritable(), name);
            // writeOnGadget() takes a void pointer and cannot adjust it. The cast makes sure the
            // address handed over is that of the HafasBackend part the meta object describes.
            QVERIFY2(prop.writeOnGadget(static_cast<HafasBackend *>(&backend), value), name);
        };
        write("endpoint", u"https://example.invalid/bin/mgate.exe"_s);
        write("products", jsonArray(testProducts));
        write("locationIdentifierType", u"own"_s);
        write("standardLocationIdentifierType", u"uic"_s);
        write("standardLocationIdentifierCountries", jsonArray("[85, 81, 80]"));
        QCOMPARE(Test::readOption(backend, "endpoint").toString(), u"https://example.invalid/bin/mgate.exe"_s);
        // The four products of testProducts carry five bits, and the map has one entry per bit.
        QCOMPARE(backend.lineModeMap().size(), 5);
        QCOMPARE(Test::readOption(backend, "locationIdentifierType").toString(), u"own"_s);
        QCOMPARE(Test::readOption(backend, "standardLocationIdentifierType").toString(), u"uic"_s);
        // Written as 85, 81, 80 and handed out in ascending order.
        QCOMPARE(backend.takeStandardLocationIdentifierCountries(), (std::vector<uint8_t>{80, 81, 85}));
    }

    void countries()
    {
        TestBackend backend;
        // Out of order on purpose of the check on sorting. 336 is 256 + 80, so its low byte is 80,
        // and the text "x" counts as 0; sorted, the list becomes 0, 51, 53, 54, 80.
        backend.setStandardLocationIdentifierCountries(jsonArray("[54, 53, 51, \"x\", 336]"));
        // non-integers read as 0, only the low 8 bits count
        QCOMPARE(backend.takeStandardLocationIdentifierCountries(), (std::vector<uint8_t>{0, 51, 53, 54, 80}));
        // Taking moves the list out of the backend, so a second call finds nothing left.
        QVERIFY(backend.takeStandardLocationIdentifierCountries().empty());
    }

    void lineModeMapOutlivesProductRewrite()
    {
        // the parser must not look into the backend's list, which a later write reallocates
        TestBackend backend;
        setUp(backend);
        QJsonArray many;
        // The remainder keeps the shift between 0 and 30, within a positive int. The bits repeat
        // after 31 entries, and the map keeps such duplicates, which is why its size below is 200.
        for (int i = 0; i < 200; ++i) {
            many.push_back(QJsonObject{{u"bitmasks"_s, QJsonArray{1 << (i % 31)}}, {u"mode"_s, u"Ferry"_s}});
        }
        backend.setProducts(many);
        QCOMPARE(backend.lineModeMap().size(), 200);
        // The backend now maps bit 4 to a ferry, but the parser still answers with the products it
        // was given in init().
        QCOMPARE(backend.parser.parseLineMode(4), Line::LocalTrain);
        QCOMPARE(backend.parser.parseLineMode(32), Line::Bus);
    }

    void locationIdentifiers_data()
    {
        // The columns own and standard are the identifiers expected under the backend's type and
        // under the standard type; an empty text means that no such identifier may be stored.
        QTest::addColumn<QString>("standardType");
        QTest::addColumn<QJsonArray>("countries");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("standard");

        // The own identifier keeps its padding, since it goes back to the service as it came. For
        // the standard one the zeros are stripped: 008000105 becomes 8000105, seven digits
        // beginning with the listed country 80.
        QTest::newRow("padded UIC code") << u"ibnr"_s << QJsonArray{80} << u"008000105"_s << u"008000105"_s << u"8000105"_s;
        QTest::newRow("not a UIC code") << u"ibnr"_s << QJsonArray{80} << u"123"_s << u"123"_s << QString();
        // Seven digits like a UIC code, but its first two are 81, which is not in the list.
        QTest::newRow("other country") << u"ibnr"_s << QJsonArray{80} << u"8100001"_s << u"8100001"_s << QString();
        // The list is given in descending order. The backend sorts it, so the lookup of country 85
        // does not depend on the order in the configuration.
        QTest::newRow("countries in any order") << u"uic"_s << QJsonArray{85, 80} << u"8503000"_s << u"8503000"_s << u"8503000"_s;
        QTest::newRow("no country list") << u"uic"_s << QJsonArray{} << u"8503000"_s << u"8503000"_s << u"8503000"_s;
        // Without a country list the text is taken as a standard identifier only if it already has
        // the plain form; the padded 008503000 is not stripped, in contrast to the first row.
        QTest::newRow("no country list, padded") << u"uic"_s << QJsonArray{} << u"008503000"_s << u"008503000"_s << QString();
        QTest::newRow("no standard type") << QString() << QJsonArray{80} << u"8000105"_s << u"8000105"_s << QString();
        QTest::newRow("empty") << u"ibnr"_s << QJsonArray{80} << QString() << QString() << QString();
    }

    void locationIdentifiers()
    {
        QFETCH(QString, standardType);
        QFETCH(QJsonArray, countries);
        QFETCH(QString, id);
        QFETCH(QString, own);
        QFETCH(QString, standard);

        TestBackend backend;
        backend.setBackendId(u"de_test"_s);
        // Must be set before init(), which passes the type on. This test sets up its backend by
        // hand because setUp() would fix the type to "ibnr" and the country to 80.
        backend.m_standardLocationIdentifierType = standardType;
        backend.setStandardLocationIdentifierCountries(countries);
        backend.init();

        Location loc;
        backend.parser.setLocationIdentifier(loc, id);
        // without a configured type the backend identifier serves as the type
        QCOMPARE(loc.identifier(u"de_test"_s), own);
        // With no standard type configured there is no key to look up; the count below then shows
        // that no second identifier was stored.
        if (!standardType.isEmpty()) {
            QCOMPARE(loc.identifier(standardType), standard);
        }
        // Counts the expected identifiers, 2 for the padded code, 1 for an id without a standard
        // form and 0 for an empty id. An identifier stored under an unexpected type or with an
        // empty value would raise the count.
        QCOMPARE(loc.identifiers().size(), (own.isEmpty() ? 0 : 1) + (standard.isEmpty() ? 0 : 1));
    }

    void backendLocationIdentifier()
    {
        TestBackend backend;
        backend.setBackendId(u"de_test"_s);
        // The fallback to the backend id is worked out on request; the configured member stays
        // empty, as the next line checks.
        QCOMPARE(backend.effectiveLocationIdentifierType(), u"de_test"_s);
        QVERIFY(backend.m_locationIdentifierType.isEmpty());
        backend.m_standardLocationIdentifierType = u"ibnr"_s;

        Location loc;
        // Neither the own nor the standard type is present on the location yet, so there is
        // nothing to send to the service.
        QVERIFY(backend.locationIdentifier(loc).isEmpty());
        loc.setIdentifier(u"ibnr"_s, u"8000105"_s);
        // Only the standard identifier is known so far, and it serves as a substitute for the own
        // one.
        QCOMPARE(backend.locationIdentifier(loc), u"8000105"_s);
        loc.setIdentifier(u"de_test"_s, u"A=1@L=8000105"_s);
        // Once both are present, the backend's own identifier wins over the standard one.
        QCOMPARE(backend.locationIdentifier(loc), u"A=1@L=8000105"_s);

        backend.m_locationIdentifierType = u"own"_s;
        QCOMPARE(backend.effectiveLocationIdentifierType(), u"own"_s);
        // The own type is now "own", which this location lacks. The value stored under "de_test"
        // no longer counts, so the lookup falls back to the standard identifier.
        QCOMPARE(backend.locationIdentifier(loc), u"8000105"_s);
    }

    // answer envelope

    void errors_data()
    {
        // METH in the body is a placeholder. errors() replaces it with the method that fits the
        // parse call, so one row covers locations, boards and journeys.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Reply::Error>("error");
        QTest::addColumn<QString>("message");

        QTest::newRow("ok") << QByteArray("{\"err\":\"OK\",\"svcResL\":[{\"meth\":\"METH\",\"err\":\"OK\",\"res\":{}}]}") << Reply::NoError
                            << QString();
        // A missing status means success; an error needs an "err" that is present and not OK.
        QTest::newRow("no err member") << QByteArray("{\"svcResL\":[{\"meth\":\"METH\",\"res\":{}}]}") << Reply::NoError << QString();
        // The text is empty, so the error code itself becomes the message. This code is also the
        // one that turns into NotFoundError and not OtherError.
        QTest::newRow("location") << QByteArray("{\"err\":\"OK\",\"svcResL\":[{\"meth\":\"METH\",\"err\":\"LOCATION\",\"errTxt\":\"\"}]}")
                                  << Reply::NotFoundError << u"LOCATION"_s;
        // When the service sends a text, that text is the message and the code H890 is not shown.
        QTest::newRow("service error text") << QByteArray(
            "{\"err\":\"OK\",\"svcResL\":[{\"meth\":\"METH\",\"err\":\"H890\",\"errTxt\":\"Keine Verbindungen gefunden\"}]}")
                                            << Reply::OtherError << u"Keine Verbindungen gefunden"_s;
        // The error at the top counts although the result list is present and empty.
        QTest::newRow("top-level error") << QByteArray("{\"ver\":\"1.45\",\"err\":\"AUTH\",\"svcResL\":[]}") << Reply::OtherError
                                         << u"AUTH"_s;
        QTest::newRow("top-level error, no results")
            << QByteArray("{\"err\":\"VERSION\",\"errTxt\":\"Version mismatch\"}") << Reply::OtherError << u"Version mismatch"_s;
        // an answer to another request is no empty answer to this one
        QTest::newRow("other methods only") << QByteArray(
            "{\"err\":\"OK\",\"svcResL\":[{\"meth\":\"ServerInfo\",\"err\":\"OK\",\"res\":{}}]}")
                                            << Reply::OtherError << QString();
        QTest::newRow("empty results") << QByteArray("{\"err\":\"OK\",\"svcResL\":[]}") << Reply::OtherError << QString();
        // The failed entry belongs to a method that was not asked for. The parser has to walk past
        // it to the matching entry and must not report its error.
        QTest::newRow("error of a skipped method") << QByteArray(
            "{\"err\":\"OK\",\"svcResL\":[{\"meth\":\"ServerInfo\",\"err\":\"FAIL\"},{\"meth\":\"METH\",\"err\":\"OK\",\"res\":{}}]}")
                                                   << Reply::NoError << QString();

        // unreadable answers are errors, not empty successes
        QTest::newRow("not JSON") << QByteArray("<html><body>502 Bad Gateway</body></html>") << Reply::OtherError << QString();
        QTest::newRow("empty body") << QByteArray() << Reply::OtherError << QString();
        // A body cut off in the middle is no valid JSON at all, so the parts that were complete
        // before the cut are not used either.
        QTest::newRow("truncated") << QByteArray("{\"err\":\"OK\",\"svcResL\":[{\"meth\":\"METH\",\"err\":\"OK\",\"res\":{\"common\":{")
                                   << Reply::OtherError << QString();
        QTest::newRow("array") << QByteArray("[{\"meth\":\"METH\"}]") << Reply::OtherError << QString();
        QTest::newRow("no results") << QByteArray("{\"err\":\"OK\"}") << Reply::OtherError << QString();
        QTest::newRow("results not an array") << QByteArray("{\"err\":\"OK\",\"svcResL\":{\"meth\":\"METH\"}}") << Reply::OtherError
                                              << QString();
        // The matching entry claims success, but without an object in "res" there is no result to
        // read, which counts as an error and not as an empty list.
        QTest::newRow("res not an object") << QByteArray("{\"err\":\"OK\",\"svcResL\":[{\"meth\":\"METH\",\"err\":\"OK\",\"res\":[1,2]}]}")
                                           << Reply::OtherError << QString();
        QTest::newRow("no res") << QByteArray("{\"err\":\"OK\",\"svcResL\":[{\"meth\":\"METH\",\"err\":\"OK\"}]}") << Reply::OtherError
                                << QString();
        // A text equal to the method name is still not a result entry; entries that are not
        // objects are passed over, and then no answer for the method is left.
        QTest::newRow("results of other types")
            << QByteArray("{\"err\":\"OK\",\"svcResL\":[1,\"METH\",null]}") << Reply::OtherError << QString();
    }

    void errors()
    {
        QFETCH(QByteArray, body);
        QFETCH(Reply::Error, error);
        QFETCH(QString, message);

        TestBackend backend;
        setUp(backend);
        auto &parser = backend.parser;
        // Runs one parse function against the row's body. The checks inside return only from the
        // lambda when they fail, so the remaining methods are still tried.
        const auto check = [&](const char *meth, auto parse) {
            // a failed parse before must not leak into this one, and vice versa
            QCOMPARE(parser.parseLocations(QByteArray("{\"err\":\"LOCATION\"}")).size(), 0);
            QCOMPARE(parser.error(), Reply::NotFoundError);

            // Works on a copy, because the placeholder in body has to be there for the next method
            // too.
            auto b = body;
            b.replace("METH", meth);
            QVERIFY(parse(b).empty());
            QCOMPARE(parser.error(), error);
            if (!message.isEmpty()) {
                QCOMPARE(parser.errorMessage(), message);
            }
            // Ties message and error together: a success leaves no message behind, not even that
            // of the failed parse above, and an error comes with some text even if the service
            // sent none.
            QCOMPARE(parser.errorMessage().isEmpty(), error == Reply::NoError);
        };
        // The same function reads both location methods: LocMatch, a search by name, and
        // LocGeoPos, a search by position.
        check("LocMatch", [&](const QByteArray &b) { return parser.parseLocations(b); });
        check("LocGeoPos", [&](const QByteArray &b) { return parser.parseLocations(b); });
        check("StationBoard", [&](const QByteArray &b) { return parser.parseDepartures(b); });
        check("TripSearch", [&](const QByteArray &b) { return parser.parseJourneys(b); });
    }

    // The list a result is about must be a list: anything else is a malformed answer, not an
    // empty one (which would be kept as "nothing found" for a month). Absent it is empty.
    void expectedListTypes_data()
    {
        QTest::addColumn<QByteArray>("meth");
        QTest::addColumn<QByteArray>("res");
        QTest::addColumn<Reply::Error>("error");
        QTest::newRow("board list an object") << "StationBoard"_ba << "{\"jnyL\":{}}"_ba << Reply::OtherError;
        QTest::newRow("board list a text") << "StationBoard"_ba << "{\"jnyL\":\"x\"}"_ba << Reply::OtherError;
        QTest::newRow("board list absent") << "StationBoard"_ba << "{}"_ba << Reply::NoError;
        QTest::newRow("connections an object") << "TripSearch"_ba << "{\"outConL\":{}}"_ba << Reply::OtherError;
        QTest::newRow("connections a number") << "TripSearch"_ba << "{\"outConL\":3}"_ba << Reply::OtherError;
        // JSON null is treated like an absent list, so this is an empty success, unlike the number
        // and the object above.
        QTest::newRow("connections null") << "TripSearch"_ba << "{\"outConL\":null}"_ba << Reply::NoError;
        // The first connection is well formed. One malformed section list is still enough to
        // reject the whole answer, and the empty result shows that the first connection is not
        // returned alone.
        QTest::newRow("sections an object") << "TripSearch"_ba << "{\"outConL\":[{\"secL\":[]},{\"secL\":{}}]}"_ba << Reply::OtherError;
        // A connection without a section list is kept as a journey without sections, so one result
        // is expected here.
        QTest::newRow("sections absent") << "TripSearch"_ba << "{\"outConL\":[{\"date\":\"20240301\"}]}"_ba << Reply::NoError;
        QTest::newRow("locations a number") << "LocGeoPos"_ba << "{\"locL\":3}"_ba << Reply::OtherError;
        QTest::newRow("matched locations an object") << "LocMatch"_ba << "{\"match\":{\"locL\":{}}}"_ba << Reply::OtherError;
        QTest::newRow("matched locations absent") << "LocMatch"_ba << "{\"match\":{}}"_ba << Reply::NoError;
        // the results name their places, lines and remarks by index into the common lists
        for (const auto &meth : {"StationBoard"_ba, "TripSearch"_ba}) {
            // The method's own list is valid and empty, so the outcome of the rows below depends
            // on the common part alone.
            const auto list = meth == "StationBoard" ? "\"jnyL\":[]"_ba : "\"outConL\":[]"_ba;
            // "common" has to be an object, and inside it the lists for places, lines and remarks
            // have to be arrays. Otherwise the indexes in the results would point nowhere and
            // quietly produce empty names.
            QTest::addRow("%s: common an array", meth.constData()) << meth << "{\"common\":[]," + list + "}" << Reply::OtherError;
            QTest::addRow("%s: common places an object", meth.constData()) << meth << "{\"common\":{\"locL\":{}}," + list + "}" << Reply::OtherError;
            QTest::addRow("%s: common lines a text", meth.constData()) << meth << "{\"common\":{\"prodL\":\"x\"}," + list + "}" << Reply::OtherError;
            QTest::addRow("%s: common remarks a number", meth.constData()) << meth << "{\"common\":{\"remL\":1}," + list + "}" << Reply::OtherError;
            QTest::addRow("%s: common lists null", meth.constData())
                << meth << "{\"common\":{\"locL\":null,\"prodL\":null,\"remL\":null}," + list + "}" << Reply::NoError;
        }
    }
    void expectedListTypes()
    {
        QFETCH(QByteArray, meth);
        QFETCH(QByteArray, res);
        QFETCH(Reply::Error, error);
        TestBackend backend;
        setUp(backend);
        auto &parser = backend.parser;
        const auto body = answer(meth.constData(), QJsonDocument::fromJson(res).object());
        std::size_t count = 0;
        // The row's method picks the parse function; both location methods end up in the last
        // branch.
        if (meth == "StationBoard") {
            count = parser.parseDepartures(body).size();
        } else if (meth == "TripSearch") {
            count = parser.parseJourneys(body).size();
        } else {
            count = parser.parseLocations(body).size();
        }
        QCOMPARE(parser.error(), error);
        QCOMPARE(parser.errorMessage().isEmpty(), error == Reply::NoError);
        // The row "sections absent" is the one with a "date" and the one that yields a result. A
        // new row that contains a date must also produce exactly one entry, or this line has to
        // change.
        QCOMPARE(count, res.contains("\"date\"") ? 1u : 0u);
    }

    void pagingContextsCleared()
    {
        TestBackend backend;
        setUp(backend);
        auto &parser = backend.parser;
        // A real answer first, so that both contexts hold a value which the next parse has to
        // clear.
        QCOMPARE(parser.parseJourneys(Test::readFile(u"hafas/mgate-trip-search.json"_s)).size(), 2);
        QVERIFY(parser.previousPageContext().startsWith(u"3|OB|"_s));
        QVERIFY(parser.nextPageContext().startsWith(u"3|OF|"_s));
        // The failed parse must not leave the contexts of the previous search in place, or a
        // request for later journeys would continue the wrong search.
        QVERIFY(parser.parseJourneys("{\"err\":\"PARSE\"}").empty());
        QCOMPARE(parser.error(), Reply::OtherError);
        QVERIFY(parser.previousPageContext().isEmpty());
        QVERIFY(parser.nextPageContext().isEmpty());
        // A successful answer without contexts has to end with empty ones as well.
        QVERIFY(parser.parseJourneys(tripAnswer({}, {})).empty());
        QCOMPARE(parser.error(), Reply::NoError);
        QVERIFY(parser.nextPageContext().isEmpty());
    }

    // locations

    void locationSearch()
    {
        TestBackend backend;
        setUp(backend);
        const auto locations = backend.parser.parseLocations(Test::readFile(u"hafas/mgate-location-search.json"_s));
        QCOMPARE(backend.parser.error(), Reply::NoError);
        // One result per entry of the answer, including those that refer to a master location or
        // lack coordinates.
        QCOMPARE(locations.size(), 5);

        const auto &main = locations[0];
        QCOMPARE(main.name(), u"Hauptbahnhof"_s);
        QCOMPARE(main.type(), Location::Stop);
        // QCOMPARE on floats allows a small relative difference, which is needed because the
        // coordinates arrive as integers and are converted.
        QCOMPARE(main.latitude(), 52.525f);
        QCOMPARE(main.longitude(), 13.369f);
        QCOMPARE(main.identifier(u"test"_s), u"008000105"_s);
        QCOMPARE(main.identifier(u"ibnr"_s), u"8000105"_s);
        // setUp() configures the types "test" and "ibnr". The "ifopt" and "uic" identifiers are
        // read without being configured.
        QCOMPARE(main.identifier(u"ifopt"_s), u"de:08111:6118"_s);
        QCOMPARE(main.identifier(u"uic"_s), u"8000105"_s);

        // the master location stands in for its part
        QCOMPARE(locations[1].name(), u"Hauptbahnhof"_s);
        QCOMPARE(locations[1].identifier(u"test"_s), u"008000105"_s);

        QCOMPARE(locations[2].name(), u"Museum am Markt"_s);
        QCOMPARE(locations[2].type(), Location::Place);
        QCOMPARE(locations[2].identifier(u"test"_s), u"990001"_s);

        // a master index not yet read is ignored; five digits are no UIC code
        QCOMPARE(locations[3].name(), u"Nordkreuz"_s);
        QCOMPARE(locations[3].identifier(u"ifopt"_s), u"de:11000:100003"_s);
        QVERIFY(!locations[3].hasIdentifier(u"uic"_s));
        QVERIFY(!locations[3].hasIdentifier(u"ibnr"_s));

        QCOMPARE(locations[4].name(), u"Seestraße 1"_s);
        QCOMPARE(locations[4].type(), Location::Place);
        // A place without coordinates or an identifier is still a valid result; it must report
        // that they are absent and not lie at 0, 0.
        QVERIFY(!locations[4].hasCoordinate());
        QVERIFY(locations[4].identifiers().isEmpty());
    }

    void locationResultShapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::addColumn<Reply::Error>("error");

        // The coordinates are whole millionths of a degree: x 13410000 is 13.41 east and y
        // 52512000 is 52.512 north.
        const QByteArray loc = "{\"type\":\"S\",\"name\":\"Rathaus\",\"extId\":\"100006\",\"crd\":{\"x\":13410000,\"y\":52512000}}";
        QTest::newRow("geo position") << QByteArray("{\"svcResL\":[{\"meth\":\"LocGeoPos\",\"err\":\"OK\",\"res\":{\"locL\":[" + loc + ","
            + loc + "]}}]}") << 2 << Reply::NoError;
        QTest::newRow("match") << QByteArray("{\"svcResL\":[{\"meth\":\"LocMatch\",\"err\":\"OK\",\"res\":{\"match\":{\"locL\":[" + loc
            + "]}}}]}") << 1 << Reply::NoError;
        // A result with neither "match" nor "locL" is an empty success, since an absent list means
        // that nothing was found.
        QTest::newRow("neither") << QByteArray("{\"svcResL\":[{\"meth\":\"LocMatch\",\"err\":\"OK\",\"res\":{\"common\":{}}}]}") << 0 << Reply::NoError;
        QTest::newRow("locL not an array") << QByteArray("{\"svcResL\":[{\"meth\":\"LocGeoPos\",\"err\":\"OK\",\"res\":{\"locL\":7}}]}")
                                           << 0 << Reply::OtherError;
        // Entries of the wrong type become empty places and are not dropped. Other parts of an
        // answer refer to places by their index, so removing an entry would shift those behind it.
        QTest::newRow("elements not objects") << QByteArray(
            "{\"svcResL\":[{\"meth\":\"LocGeoPos\",\"err\":\"OK\",\"res\":{\"locL\":[1,\"x\",[]]}}]}")
                                              << 3 << Reply::NoError;
    }

    void locationResultShapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(Reply::Error, error);
        TestBackend backend;
        setUp(backend);
        QCOMPARE(backend.parser.parseLocations(body).size(), count);
        QCOMPARE(backend.parser.error(), error);
    }

    // date, time, platform

    void parseDateTime_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QJsonValue>("time");
        QTest::addColumn<QJsonValue>("offset");
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<Qt::TimeSpec>("spec");

        const QDate day(2024, 3, 1);
        const QDate next(2024, 3, 2);
        // An undefined value is what a lookup of a missing JSON member returns; it stands for "no
        // offset" or "no time" in the rows below.
        const QJsonValue none(QJsonValue::Undefined);
        // The last six digits are the time and what precedes them is a number of days: 1003000
        // splits into 1 and 003000, so 1 March becomes 2 March, 00:30. Without an offset the
        // result is in local time.
        QTest::newRow("day offset") << u"20240301"_s << QJsonValue(u"1003000"_s) << none << QDateTime(next, QTime(0, 30)) << Qt::LocalTime;
        QTest::newRow("day offset, UTC+1") << u"20240301"_s << QJsonValue(u"1003000"_s) << QJsonValue(60)
                                           << withOffset(next, QTime(0, 30), 3600) << Qt::OffsetFromUTC;
        // An offset of 0 gives a time in UTC and not one with a fixed offset of zero; the two
        // differ in their time spec.
        QTest::newRow("UTC") << u"20240301"_s << QJsonValue(u"1003000"_s) << QJsonValue(0) << QDateTime(next, QTime(0, 30), Qt::UTC)
                             << Qt::UTC;
        QTest::newRow("same day") << u"20240301"_s << QJsonValue(u"235900"_s) << none << QDateTime(day, QTime(23, 59)) << Qt::LocalTime;
        QTest::newRow("null offset") << u"20240301"_s << QJsonValue(u"235900"_s) << QJsonValue(QJsonValue::Null)
                                     << QDateTime(day, QTime(23, 59)) << Qt::LocalTime;
        QTest::newRow("negative offset") << u"20240301"_s << QJsonValue(u"081500"_s) << QJsonValue(-300)
                                         << withOffset(day, QTime(8, 15), -5 * 3600) << Qt::OffsetFromUTC;
        // The text is not read as a number and counts as 0, so the result is 08:15 UTC and not
        // 08:15 at UTC+1.
        QTest::newRow("offset as text") << u"20240301"_s << QJsonValue(u"081500"_s) << QJsonValue(u"60"_s)
                                        << QDateTime(day, QTime(8, 15), Qt::UTC) << Qt::UTC;
        // 2000000000 minutes is far beyond what a time zone can have, and turning it into seconds
        // would overflow 32 bits. Such an offset is ignored and the time stays local.
        QTest::newRow("offset beyond 16 hours")
            << u"20240301"_s << QJsonValue(u"081500"_s) << QJsonValue(2000000000) << QDateTime(day, QTime(8, 15)) << Qt::LocalTime;
        // 2024 is a leap year, so two days after 28 February is 1 March, with 29 February in
        // between.
        QTest::newRow("two days") << u"20240228"_s << QJsonValue(u"2120000"_s) << none << QDateTime(day, QTime(12, 0)) << Qt::LocalTime;
        // An unreadable day prefix counts as zero days; the time behind it is still used.
        QTest::newRow("day offset not a number")
            << u"20240301"_s << QJsonValue(u"x003000"_s) << none << QDateTime(day, QTime(0, 30)) << Qt::LocalTime;
        // The prefix does not fit into an integer. It is treated as zero days, so the date can
        // neither overflow nor jump.
        QTest::newRow("huge day offset") << u"20240301"_s << QJsonValue(u"99999999999999003000"_s) << none << QDateTime(day, QTime(0, 30))
                                         << Qt::LocalTime;

        QTest::newRow("no date") << QString() << QJsonValue(u"081500"_s) << none << QDateTime() << Qt::LocalTime;
        QTest::newRow("no time") << u"20240301"_s << QJsonValue(none) << none << QDateTime() << Qt::LocalTime;
        // A time has to be text. As a number, 081500 would have lost its leading zero and with it
        // the fixed width of six digits.
        QTest::newRow("time as number") << u"20240301"_s << QJsonValue(81500) << none << QDateTime() << Qt::LocalTime;
        QTest::newRow("short time") << u"20240301"_s << QJsonValue(u"8150"_s) << none << QDateTime() << Qt::LocalTime;
        QTest::newRow("letters") << u"20240301"_s << QJsonValue(u"08a500"_s) << none << QDateTime() << Qt::LocalTime;
        // 24 is not a valid hour; midnight at the end of a day has to come as a day prefix with
        // 000000.
        QTest::newRow("hour 24") << u"20240301"_s << QJsonValue(u"240000"_s) << none << QDateTime() << Qt::LocalTime;
        // The date has the right form but names 31 February, so the result is invalid and not
        // moved into March.
        QTest::newRow("bad date") << u"20240231"_s << QJsonValue(u"081500"_s) << none << QDateTime() << Qt::LocalTime;
        QTest::newRow("date with dashes") << u"2024-03-01"_s << QJsonValue(u"081500"_s) << none << QDateTime() << Qt::LocalTime;
    }

    void parseDateTime()
    {
        QFETCH(QString, date);
        QFETCH(QJsonValue, time);
        QFETCH(QJsonValue, offset);
        QFETCH(QDateTime, expected);
        QFETCH(Qt::TimeSpec, spec);

        // Static, so no backend and no configured types take part in reading a time.
        const auto dt = HafasMgateParser::parseDateTime(date, time, offset);
        QCOMPARE(dt.isValid(), expected.isValid());
        // Invalid results have no date or time worth comparing, so for those rows the check of
        // validity above is the whole test.
        if (expected.isValid()) {
            // Date, time and spec are compared one by one, since comparing two QDateTime values
            // looks at the instant alone: 08:15 UTC and 09:15 at UTC+1 would be equal.
            QCOMPARE(dt.date(), expected.date());
            QCOMPARE(dt.time(), expected.time());
            QCOMPARE(dt.timeSpec(), spec);
            // The offset of a local time depends on the zone of the machine that runs the test, so
            // it is checked for the other specs alone.
            if (spec != Qt::LocalTime) {
                QCOMPARE(dt.offsetFromUtc(), expected.offsetFromUtc());
            }
        }
    }

    void parsePlatform_data()
    {
        // The expected columns are named after side and kind: d or a for departure or arrival, S
        // or R for the two variants of the value that the member names distinguish.
        QTest::addColumn<QByteArray>("stop");
        QTest::addColumn<QString>("dS");
        QTest::addColumn<QString>("dR");
        QTest::addColumn<QString>("aS");
        QTest::addColumn<QString>("aR");

        QTest::newRow("texts") << QByteArray("{\"dPlatfS\":\"1\",\"dPlatfR\":\"2\",\"aPlatfS\":\"3\",\"aPlatfR\":\"4\"}") << u"1"_s
                               << u"2"_s << u"3"_s << u"4"_s;
        // The second spelling, "Pltf" instead of "Platf", holds an object whose "txt" is the
        // platform. Members that are absent give an empty text.
        QTest::newRow("objects") << QByteArray("{\"dPltfS\":{\"type\":\"PL\",\"txt\":\"5a\"},\"aPltfR\":{\"type\":\"PL\",\"txt\":\"7\"}}")
                                 << u"5a"_s << QString() << QString() << u"7"_s;
        // When both spellings are present the plain text wins, so the object's 9 is not used.
        QTest::newRow("text first") << QByteArray("{\"dPlatfS\":\"1\",\"dPltfS\":{\"txt\":\"9\"}}") << u"1"_s << QString() << QString()
                                    << QString();
        // An empty text counts as missing and lets the object take over.
        QTest::newRow("empty text, object") << QByteArray("{\"dPlatfS\":\"\",\"dPltfS\":{\"txt\":\"9\"}}") << u"9"_s << QString()
                                            << QString() << QString();
        // A number in place of the text, a text in place of the object and a number inside the
        // object are all ignored and not converted.
        QTest::newRow("wrong types") << QByteArray("{\"dPlatfS\":5,\"dPltfS\":\"6\",\"aPltfS\":{\"txt\":7}}") << QString() << QString()
                                     << QString() << QString();
    }

    void parsePlatform()
    {
        QFETCH(QByteArray, stop);
        const auto obj = QJsonDocument::fromJson(stop).object();
        // The two characters select the members to read: 'd' and 'S' mean "dPlatfS", then
        // "dPltfS". QTEST compares the result with the column of that name.
        QTEST(HafasMgateParser::parsePlatform(obj, 'd', 'S'), "dS");
        QTEST(HafasMgateParser::parsePlatform(obj, 'd', 'R'), "dR");
        QTEST(HafasMgateParser::parsePlatform(obj, 'a', 'S'), "aS");
        QTEST(HafasMgateParser::parsePlatform(obj, 'a', 'R'), "aR");
    }

    // common section

    void remarks_data()
    {
        QTest::addColumn<QByteArray>("remark");
        QTest::addColumn<QString>("note");
        QTest::addColumn<Load::Category>("load");
        QTest::addColumn<QString>("seatingClass");
        QTest::addColumn<Feature::Type>("featureType");
        QTest::addColumn<Feature::Availability>("availability");
        QTest::addColumn<Disruption::Effect>("effect");
        QTest::addColumn<QString>("operatorName");

        // The neutral values of the columns. A row replaces just the one its remark should set, so
        // it also checks that the others stay untouched.
        const auto none = Feature::NoFeature;
        const auto unknown = Feature::Unknown;
        const auto normal = Disruption::NormalService;
        QTest::newRow("plain note") << QByteArray("{\"type\":\"A\",\"code\":\"PB\",\"txtN\":\"Pendelbus\"}") << u"Pendelbus"_s
                                    << Load::Unknown << QString() << none << unknown << normal << QString();
        // The code carries the data: "2nd" is the class and the final 13 a high load. The remark
        // turns into a load, and its text must not appear as a note as well.
        QTest::newRow("occupancy 2nd class") << QByteArray("{\"type\":\"A\",\"code\":\"text.occup.jny.2nd.13\",\"txtN\":\"hoch\"}")
                                             << QString() << Load::High << u"2"_s << none << unknown << normal << QString();
        QTest::newRow("occupancy 1st class") << QByteArray("{\"type\":\"A\",\"code\":\"text.occup.loc.1st.11\",\"txtN\":\"gering\"}")
                                             << QString() << Load::Low << u"1"_s << none << unknown << normal << QString();
        // With "max" in place of a class the load applies to the whole train, so the seating class
        // stays empty.
        QTest::newRow("occupancy max") << QByteArray("{\"type\":\"A\",\"code\":\"text.occup.jny.max.14\",\"txtN\":\"voll\"}") << QString()
                                       << Load::Full << QString() << none << unknown << normal << QString();
        // A class other than first or second is not understood as occupancy. The remark then falls
        // back to an ordinary note, so its text is not lost.
        QTest::newRow("occupancy, other class") << QByteArray("{\"type\":\"A\",\"code\":\"text.occup.jny.3rd.12\",\"txtN\":\"mittel\"}")
                                                << u"mittel"_s << Load::Unknown << QString() << none << unknown << normal << QString();
        // 14 is the highest level in these rows; 15 is not mapped to a load, and the text is kept
        // as a note.
        QTest::newRow("occupancy out of range") << QByteArray("{\"type\":\"A\",\"code\":\"text.occup.jny.2nd.15\",\"txtN\":\"?\"}")
                                                << u"?"_s << Load::Unknown << QString() << none << unknown << normal << QString();
        // The same code under another type is no occupancy. Type and code have to match together.
        QTest::newRow("occupancy code, other type") << QByteArray("{\"type\":\"M\",\"code\":\"text.occup.jny.2nd.13\",\"txtN\":\"hoch\"}")
                                                    << u"hoch"_s << Load::Unknown << QString() << none << unknown << normal << QString();
        // The feature's state is part of what the code means: KG stands for a restaurant that is
        // not available, although the text just says Bistro.
        QTest::newRow("restaurant unavailable")
            << QByteArray("{\"type\":\"A\",\"code\":\"KG\",\"txtN\":\"Bistro\"}") << QString() << Load::Unknown << QString()
            << Feature::Restaurant << Feature::Unavailable << normal << QString();
        // The code is the letter with a blank behind it, as the service sends it.
        QTest::newRow("bikes, code with blank")
            << QByteArray("{\"type\":\"A\",\"code\":\"G \",\"txtN\":\"Fahrräder\"}") << QString() << Load::Unknown << QString()
            << Feature::BikeStorage << Feature::Limited << normal << QString();
        QTest::newRow("feature code, other type") << QByteArray("{\"type\":\"I\",\"code\":\"KG\",\"txtN\":\"Bistro\"}") << u"Bistro"_s
                                                  << Load::Unknown << QString() << none << unknown << normal << QString();
        // Codes are matched with their case. The lower-case "wi" is not recognised as a feature,
        // so its text is shown as a note.
        QTest::newRow("feature code, other case") << QByteArray("{\"type\":\"A\",\"code\":\"wi\",\"txtN\":\"WLAN\"}") << u"WLAN"_s
                                                  << Load::Unknown << QString() << none << unknown << normal << QString();
        QTest::newRow("wifi") << QByteArray("{\"type\":\"A\",\"code\":\"WV\",\"txtN\":\"WLAN\"}") << QString() << Load::Unknown << QString()
                              << Feature::WiFi << Feature::Available << normal << QString();
        QTest::newRow("cancelled") << QByteArray(
            "{\"type\":\"M\",\"code\":\"text.realtime.journey.cancelled\",\"txtN\":\"Fahrt fällt aus\"}")
                                   << u"Fahrt fällt aus"_s << Load::Unknown << QString() << none << unknown << Disruption::NoService
                                   << QString();
        // This remark has no type. The cancellation is recognised by its code, and the text is
        // kept as a note beside the effect.
        QTest::newRow("no entry or exit") << QByteArray(
            "{\"code\":\"text.realtime.stop.entry.exit.disabled\",\"txtN\":\"Kein Ein- und Ausstieg\"}")
                                          << u"Kein Ein- und Ausstieg"_s << Load::Unknown << QString() << none << unknown
                                          << Disruption::NoService << QString();
        // The code "zn" carries the name of the operator, which moves into its own field and is
        // not shown as a note.
        QTest::newRow("operator") << QByteArray("{\"type\":\"A\",\"code\":\"zn\",\"txtN\":\"Busbetrieb Süd\"}") << QString()
                                  << Load::Unknown << QString() << none << unknown << normal << u"Busbetrieb Süd"_s;
        // Ignored remarks give no note, although they do have a text; remarks() still expects a
        // message for them.
        QTest::newRow("ignored") << QByteArray("{\"type\":\"H\",\"code\":\"wagenstand_v2\",\"txtN\":\"Wagenstand\"}") << QString()
                                 << Load::Unknown << QString() << none << unknown << normal << QString();
        QTest::newRow("ignored, digit code") << QByteArray("{\"type\":\"A\",\"code\":\"3\",\"txtN\":\"3\"}") << QString() << Load::Unknown
                                             << QString() << none << unknown << normal << QString();
        QTest::newRow("empty") << QByteArray("{}") << QString() << Load::Unknown << QString() << none << unknown << normal << QString();
    }

    void remarks()
    {
        QFETCH(QByteArray, remark);
        QFETCH(QString, note);
        QFETCH(Load::Category, load);
        QFETCH(QString, seatingClass);
        QFETCH(Feature::Type, featureType);
        QFETCH(Feature::Availability, availability);
        QFETCH(Disruption::Effect, effect);
        QFETCH(QString, operatorName);

        const auto messages = HafasMgateParser::parseRemarks(QJsonArray{QJsonDocument::fromJson(remark).object()});
        // One message per remark, even for an ignored or empty one, because stops and sections
        // name remarks by their index in this list.
        QCOMPARE(messages.size(), 1);
        const auto &msg = messages[0];
        // The content is a variant that holds a note as text, a feature, or nothing. A row without
        // a note accepts the last two, or a text that is empty.
        if (!note.isEmpty()) {
            QCOMPARE(msg.content.metaType(), QMetaType::fromType<QString>());
        } else {
            QVERIFY(msg.content.metaType() != QMetaType::fromType<QString>() || msg.content.toString().isEmpty());
        }
        QCOMPARE(msg.content.metaType() == QMetaType::fromType<QString>() ? msg.content.toString() : QString(), note);
        QCOMPARE(msg.load.load(), load);
        QCOMPARE(msg.load.seatingClass(), seatingClass);
        // If the content is no feature, value() returns a default one, whose type is NoFeature.
        // The same comparisons therefore work for notes and for features.
        const auto feature = msg.content.value<Feature>();
        QCOMPARE(feature.type(), featureType);
        QCOMPARE(feature.availability(), availability);
        if (featureType != Feature::NoFeature) {
            QVERIFY(!feature.name().isEmpty());
        }
        QCOMPARE(msg.effect, effect);
        QCOMPARE(msg.operatorName, operatorName);
    }

    void warnings_data()
    {
        QTest::addColumn<QByteArray>("warning");
        QTest::addColumn<QString>("note");
        QTest::newRow("all parts") << QByteArray("{\"head\":\"H\",\"lead\":\"L\",\"text\":\"T\"}") << u"H\nL\nT"_s;
        // Head, lead and text are joined by line breaks, and a missing lead still keeps its place:
        // H, an empty line, T.
        QTest::newRow("no lead") << QByteArray("{\"head\":\"H\",\"text\":\"T\"}") << u"H\n\nT"_s;
        // cleaned once here, for every stop and section that names it
        QTest::newRow("nothing") << QByteArray("{}") << QString();
        // The entity is resolved and the two line breaks in a row shrink to a single one.
        QTest::newRow("markup") << QByteArray("{\"head\":\"H\",\"text\":\"a&nbsp;b<br><br>c\"}") << u"H\n\na b<br/>c"_s;
    }

    void warnings()
    {
        QFETCH(QByteArray, warning);
        QFETCH(QString, note);
        const auto messages = HafasMgateParser::parseWarnings(QJsonArray{QJsonDocument::fromJson(warning).object()});
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].content.toString(), note);
        QCOMPARE(messages[0].load.load(), Load::Unknown);
    }

    void products()
    {
        TestBackend backend;
        setUp(backend);
        // Applies to products of class 8, the "S 5" below; its line name tries "nameS" first and
        // then the line in "prodCtx".
        backend.parser.setProductNameMappings({HafasMgateProductNameMapping::fromJson(
            jsonObject("{\"cls\":8,\"lineName\":[\"nameS\",\"prodCtx/line\"],\"routeName\":\"prodCtx/num\"}"))});

        const auto icos
            = HafasMgateParser::parseIcos(jsonArray("[{\"bg\":{\"r\":236,\"g\":0,\"b\":22},\"fg\":{\"r\":255,\"g\":255,\"b\":255}},"
                                                    "{\"bg\":{\"r\":300,\"g\":0,\"b\":0},\"fg\":{}},{}]"));
        // Unusable icons stay in the list as entries without colours, because products refer to
        // icons by index. The red value of 300 exceeds 255, so that background is invalid and not
        // clamped.
        QCOMPARE(icos.size(), 3);
        QCOMPARE(icos[0].bg, QColor(236, 0, 22));
        QVERIFY(!icos[1].bg.isValid());
        QVERIFY(!icos[1].fg.isValid());
        QVERIFY(!icos[2].bg.isValid());
        const auto operators = HafasMgateParser::parseOperators(jsonArray("[{\"name\":\"Regionalbahn Nord\"},{}]"));
        QCOMPARE(operators.size(), 2);

        // The products cover, in order, valid indexes, a mapped name, no indexes, indexes outside
        // the lists, and indexes given as text. With three icons and two operators, icon 3 and
        // operator 2 are both one past the end.
        const auto routes = backend.parser.parseProducts(
            jsonArray("[{\"name\":\"RE 7\",\"cls\":4,\"icoX\":0,\"oprX\":0},"
                      "{\"name\":\"S 5\",\"cls\":8,\"icoX\":0,\"prodCtx\":{\"line\":\"5\",\"num\":\"25512\"}},"
                      "{\"name\":\"Bus 142\",\"cls\":32},"
                      "{\"name\":\"X\",\"icoX\":3,\"oprX\":-1},"
                      "{\"name\":\"Y\",\"cls\":\"4\",\"icoX\":\"0\",\"oprX\":2}]"),
            icos, operators);
        QCOMPARE(routes.size(), 5);
        // Class 4 has no name mapping, so the product's own name is used.
        QCOMPARE(routes[0].line().name(), u"RE 7"_s);
        QCOMPARE(routes[0].line().mode(), Line::LocalTrain);
        QCOMPARE(routes[0].line().color(), QColor(236, 0, 22));
        QCOMPARE(routes[0].line().textColor(), QColor(255, 255, 255));
        QCOMPARE(routes[0].line().operatorName(), u"Regionalbahn Nord"_s);

        // mapped names: the first pointer that gives a text
        QCOMPARE(routes[1].line().name(), u"5"_s);
        // The product has no "nameS", so the second pointer supplies "5" as the line name,
        // replacing "S 5". The number 25512 becomes the name of the route, a field separate from
        // the line.
        QCOMPARE(routes[1].name(), u"25512"_s);
        QCOMPARE(routes[1].line().mode(), Line::RapidTransit);

        // without "icoX" no colours (not the first icon's)
        QVERIFY(!routes[2].line().hasColor());
        QVERIFY(!routes[2].line().hasTextColor());
        QCOMPARE(routes[2].line().mode(), Line::Bus);

        QVERIFY(!routes[3].line().hasColor());
        QVERIFY(routes[3].line().operatorName().isEmpty());
        // This product has no class at all, which must not match a listed bit.
        QCOMPARE(routes[3].line().mode(), Line::Unknown);
        // indexes of the wrong type index nothing
        QVERIFY(!routes[4].line().hasColor());
        QVERIFY(routes[4].line().operatorName().isEmpty());
    }

    void productNameMappingOption_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("cls");
        QTest::addColumn<QStringList>("lineName");
        QTest::addColumn<QStringList>("routeName");

        // A single text is read as a list with one entry, so configurations can write either form.
        QTest::newRow("single strings") << QByteArray("{\"cls\":2,\"lineName\":\"nameS\",\"routeName\":\"prodCtx/num\"}") << 2
                                        << QStringList{u"nameS"_s} << QStringList{u"prodCtx/num"_s};
        // The number 5 becomes an empty entry and does not disappear, so the entries after it keep
        // their position.
        QTest::newRow("arrays") << QByteArray("{\"cls\":4,\"lineName\":[\"a\",5,\"b\"]}") << 4 << QStringList{u"a"_s, QString(), u"b"_s}
                                << QStringList();
        // -1 marks a mapping without a class. The object given as the line name is neither a text
        // nor a list and leaves the list empty.
        QTest::newRow("nothing") << QByteArray("{\"lineName\":{}}") << -1 << QStringList() << QStringList();
    }

    void productNameMappingOption()
    {
        QFETCH(QByteArray, json);
        const auto mapping = HafasMgateProductNameMapping::fromJson(QJsonDocument::fromJson(json).object());
        QTEST(mapping.cls, "cls");
        QTEST(mapping.lineName, "lineName");
        QTEST(mapping.routeName, "routeName");
    }

    // boards

    void stationBoard()
    {
        TestBackend backend;
        setUp(backend);
        // The recorded board holds three departures, checked one after the other below: a delayed
        // train, a cancelled one, and a bus with arrival data.
        const auto stopovers = backend.parser.parseDepartures(Test::readFile(u"hafas/mgate-station-board.json"_s));
        QCOMPARE(backend.parser.error(), Reply::NoError);
        QCOMPARE(stopovers.size(), 3);
        const QDate day(2024, 3, 1);

        const auto &re = stopovers[0];
        QCOMPARE(re.scheduledDepartureTime(), withOffset(day, QTime(10, 15), 3600));
        // Checked separately because comparing times looks at the instant and would not notice a
        // result converted to another zone.
        QCOMPARE(re.scheduledDepartureTime().timeSpec(), Qt::OffsetFromUTC);
        QCOMPARE(re.expectedDepartureTime(), withOffset(day, QTime(10, 17), 3600));
        QVERIFY(!re.scheduledArrivalTime().isValid());
        QCOMPARE(re.scheduledPlatform(), u"5"_s);
        QCOMPARE(re.expectedPlatform(), u"6"_s);
        QCOMPARE(re.stopPoint().name(), u"Hauptbahnhof"_s);
        QCOMPARE(re.stopPoint().identifier(u"ibnr"_s), u"8000105"_s);
        QCOMPARE(re.route().line().name(), u"RE 7"_s);
        QCOMPARE(re.route().line().mode(), Line::LocalTrain);
        QCOMPARE(re.route().line().operatorName(), u"Regionalbahn Nord"_s);
        QCOMPARE(re.route().direction(), u"Flughafen"_s);
        QCOMPARE(re.route().destination().name(), u"Flughafen"_s);
        QCOMPARE(re.disruptionEffect(), Disruption::NormalService);
        // The note consists of head and text with an empty line where the missing lead would be.
        // The bistro remark is not repeated here; it appears among the features.
        QCOMPARE(re.notes(), QStringList{u"Bauarbeiten\n\nZwischen Nordkreuz und Flughafen fahren Busse."_s});
        QCOMPARE(re.features().size(), 1);
        QCOMPARE(re.features()[0].type(), Feature::Restaurant);
        QCOMPARE(re.features()[0].availability(), Feature::Unavailable);
        QCOMPARE(re.features()[0].name(), u"Bistro"_s);

        // towards the board's stop: no destination
        const auto &s = stopovers[1];
        // The departure is ten past midnight on the day after the board's date.
        QCOMPARE(s.scheduledDepartureTime(), withOffset(day.addDays(1), QTime(0, 10), 3600));
        QCOMPARE(s.disruptionEffect(), Disruption::NoService);
        QVERIFY(s.route().destination().isEmpty());
        QCOMPARE(s.route().direction(), u"Hauptbahnhof"_s);
        // The category number 4 is a full train, and with no class behind the slash the load
        // covers the whole train.
        QCOMPARE(loadList(s.loadInformation()), u"4/"_s);
        QCOMPARE(s.notes(), QStringList{u"Fahrt fällt aus"_s});
        QVERIFY(!s.route().line().hasColor() || s.route().line().color() == QColor(0, 128, 64));

        // the arrival platform stands in; a message without "remX" is the first remark
        const auto &bus = stopovers[2];
        QCOMPARE(bus.scheduledPlatform(), u"B"_s);
        // Where the arrival side fills in the scheduled platform, the expected one stays empty and
        // is not copied from it.
        QVERIFY(bus.expectedPlatform().isEmpty());
        QCOMPARE(bus.scheduledArrivalTime(), withOffset(day, QTime(10, 20), 3600));
        QCOMPARE(bus.route().line().operatorName(), u"Busbetrieb Süd"_s);
        QVERIFY(!bus.route().line().hasColor());
        QVERIFY(bus.route().destination().isEmpty());
        QCOMPARE(bus.features().size(), 1);
        QCOMPARE(bus.notes(), QStringList{u"Aufzug außer Betrieb\nGleis 5"_s});
    }

    // a cancelled arrival shows on the board stop ("aCncl") or the whole journey ("isCncl")
    void boardCancellation_data()
    {
        QTest::addColumn<QByteArray>("jny");
        QTest::addColumn<Disruption::Effect>("effect");
        // The row has just an arrival and neither cancellation flag, so it is the baseline for the
        // others.
        QTest::newRow("running") << "{\"stbStop\":{\"aTimeS\":\"101000\"}}"_ba << Disruption::NormalService;
        QTest::newRow("departure cancelled") << "{\"stbStop\":{\"dTimeS\":\"101000\",\"dCncl\":true}}"_ba << Disruption::NoService;
        QTest::newRow("arrival cancelled") << "{\"stbStop\":{\"aTimeS\":\"101000\",\"aCncl\":true}}"_ba << Disruption::NoService;
        QTest::newRow("journey cancelled") << "{\"isCncl\":true,\"stbStop\":{\"aTimeS\":\"101000\"}}"_ba << Disruption::NoService;
        // Flags that are present but false must not count; their value decides, not their
        // existence.
        QTest::newRow("not cancelled") << "{\"isCncl\":false,\"stbStop\":{\"aTimeS\":\"101000\",\"aCncl\":false}}"_ba
                                       << Disruption::NormalService;
    }
    void boardCancellation()
    {
        QFETCH(QByteArray, jny);
        QFETCH(Disruption::Effect, effect);
        TestBackend backend;
        setUp(backend);
        auto j = QJsonDocument::fromJson(jny).object();
        // The rows leave out the date to stay short. It is added here, since a time without a date
        // gives no valid result.
        j.insert(u"date"_s, u"20240301"_s);
        const auto stopovers = backend.parser.parseDepartures(answer("StationBoard", QJsonObject{{u"jnyL"_s, QJsonArray{j}}}));
        QCOMPARE(stopovers.size(), 1);
        QCOMPARE(stopovers[0].disruptionEffect(), effect);
    }

    void boardDestination_data()
    {
        QTest::addColumn<QByteArray>("stopL");
        QTest::addColumn<QString>("destination");
        // The board's stop is place 0, named A, and the last stop is place 1. The last entry of
        // "stopL" supplies the destination, here B.
        QTest::newRow("away from the board") << QByteArray("[{\"locX\":0},{\"locX\":1}]") << u"B"_s;
        QTest::newRow("towards the board") << QByteArray("[{\"locX\":1},{\"locX\":0}]") << QString();
        // The last stop is B, but the board's own place appears again after the first entry. The
        // destination is then left empty.
        QTest::newRow("board stop later again") << QByteArray("[{\"locX\":0},{\"locX\":0},{\"locX\":1}]") << QString();
        QTest::newRow("last without locX") << QByteArray("[{\"locX\":0},{}]") << QString();
        // The common list has two places, so index 2 is one past its end and yields no
        // destination.
        QTest::newRow("last out of range") << QByteArray("[{\"locX\":0},{\"locX\":2}]") << QString();
        QTest::newRow("empty") << QByteArray("[]") << QString();
        QTest::newRow("not objects") << QByteArray("[1,2]") << QString();
    }

    void boardDestination()
    {
        QFETCH(QByteArray, stopL);
        QFETCH(QString, destination);
        TestBackend backend;
        setUp(backend);
        const QJsonObject res{{u"common"_s, jsonObject("{\"locL\":[{\"name\":\"A\"},{\"name\":\"B\"}]}")},
            {u"jnyL"_s,
                QJsonArray{QJsonObject{{u"date"_s, u"20240301"_s}, {u"stbStop"_s, QJsonObject{{u"locX"_s, 0}, {u"dTimeS"_s, u"100000"_s}}},
                    {u"stopL"_s, QJsonDocument::fromJson(stopL).array()}}}}};
        // Passes the bare result, without an envelope, to the function that reads boards; the
        // method name and the status fields play no part here.
        const auto stopovers = backend.parser.parseStationBoardResponse(res);
        QCOMPARE(stopovers.size(), 1);
        QCOMPARE(stopovers[0].route().destination().name(), destination);
    }

    // trip search

    void tripSearch()
    {
        TestBackend backend;
        setUp(backend);
        const auto journeys = backend.parser.parseJourneys(Test::readFile(u"hafas/mgate-trip-search.json"_s));
        QCOMPARE(backend.parser.error(), Reply::NoError);
        QCOMPARE(journeys.size(), 2);
        const QDate day(2024, 3, 1);

        const auto &sections = journeys[0].sections();
        // The first connection is made of a walk, a train, a transfer and a bus, taken in this
        // order below.
        QCOMPARE(sections.size(), 4);

        // walk, its path split by "segL"
        const auto &walk = sections[0];
        QCOMPARE(walk.mode(), JourneySection::Walking);
        QCOMPARE(walk.from().name(), u"Marktplatz"_s);
        QCOMPARE(walk.to().name(), u"Hauptbahnhof"_s);
        QCOMPARE(walk.scheduledDepartureTime(), withOffset(day, QTime(8, 45), 3600));
        QCOMPARE(walk.scheduledArrivalTime(), withOffset(day, QTime(8, 55), 3600));
        // The walk's line is cut at a shared point: the first part ends where the second begins,
        // so the parts join without a gap. Each part has its own instruction as its description.
        QCOMPARE(walk.path().sectionCount(), 2);
        const auto walkPath = walk.path().sections();
        QCOMPARE(walkPath[0].description(), u"Geradeaus auf Seestraße"_s);
        QCOMPARE(walkPath[0].path().size(), 3);
        QCOMPARE(walkPath[0].path().front(), QPointF(13.4, 52.5));
        QCOMPARE(walkPath[1].path().size(), 3);
        QCOMPARE(walkPath[1].path().front(), walkPath[0].path().back());
        QCOMPARE(walkPath[1].path().back(), QPointF(13.369, 52.525));
        QVERIFY(walk.distance() >= 650);

        // train
        const auto &train = sections[1];
        QCOMPARE(train.mode(), JourneySection::PublicTransport);
        QCOMPARE(train.route().line().name(), u"RE 7"_s);
        QCOMPARE(train.route().line().mode(), Line::LocalTrain);
        QCOMPARE(train.route().direction(), u"Flughafen"_s);
        QCOMPARE(train.from().identifier(u"ibnr"_s), u"8000105"_s);
        QCOMPARE(train.to().name(), u"Flughafen"_s);
        QCOMPARE(train.expectedDepartureTime(), withOffset(day, QTime(9, 2), 3600));
        QCOMPARE(train.expectedArrivalTime(), withOffset(day, QTime(9, 41), 3600));
        QCOMPARE(train.scheduledDeparturePlatform(), u"3"_s);
        QCOMPARE(train.expectedDeparturePlatform(), u"4"_s);
        QCOMPARE(train.scheduledArrivalPlatform(), u"1"_s);
        QCOMPARE(train.disruptionEffect(), Disruption::NormalService);
        // ranged messages go to the section, those of one stop to that stop
        QCOMPARE(train.notes(), QStringList{u"Bauarbeiten\nErsatzverkehr\nZwischen Nordkreuz und Ostbahnhof kurze Halte."_s});
        // the remarks' features survive the composition that replaces the departure layout
        QCOMPARE(train.features().size(), 2);
        QCOMPARE(Feature::findByType(train.features(), Feature::BikeStorage).availability(), Feature::Limited);
        QCOMPARE(Feature::findByType(train.features(), Feature::AirConditioning).availability(), Feature::Available);
        // Two loads, one per class: medium in first class and high in second. The order is that of
        // the list in the answer.
        QCOMPARE(loadList(train.loadInformation()), u"2/1 3/2"_s);
        // composition of the departure
        QCOMPARE(sectionNames(train.departureVehicleLayout()), (QStringList{QString(), u"1"_s, u"2"_s, u"3"_s}));
        const auto coaches = train.departureVehicleLayout().sections();
        QCOMPARE(coaches[0].type(), VehicleSection::Engine);
        QCOMPARE(coaches[1].classes(), VehicleSection::FirstClass);
        QCOMPARE(coaches[1].feature(Feature::WheelchairAccessible).availability(), Feature::Available);
        QCOMPARE(coaches[2].classes(), VehicleSection::SecondClass);
        QCOMPARE(coaches[2].feature(Feature::BikeStorage).availability(), Feature::Conditional);
        QCOMPARE(coaches[3].type(), VehicleSection::RestaurantCar);
        QCOMPARE(train.departurePlatformLayout().sections().size(), 2);
        // Positions on the platform are fractions of its length, so the second of the two sections
        // begins at the middle.
        QCOMPARE(train.departurePlatformLayout().sections()[1].begin(), 0.5f);
        // the formation remark names the arrival only
        QCOMPARE(sectionNames(train.arrivalVehicleLayout()), (QStringList{u"21"_s, u"22"_s}));
        QCOMPARE(train.arrivalVehicleLayout().sections()[1].feature(Feature::WheelchairAccessible).availability(), Feature::Available);
        // The arrival has coaches but no platform sections; one layout can be present without the
        // other.
        QVERIFY(train.arrivalPlatformLayout().isEmpty());

        const auto &stops = train.intermediateStops();
        QCOMPARE(stops.size(), 2);
        QCOMPARE(stops[0].stopPoint().name(), u"Nordkreuz"_s);
        QCOMPARE(stops[0].scheduledArrivalTime(), withOffset(day, QTime(9, 15), 3600));
        QCOMPARE(stops[0].expectedArrivalTime(), withOffset(day, QTime(9, 17), 3600));
        QCOMPARE(stops[0].expectedDepartureTime(), withOffset(day, QTime(9, 18), 3600));
        QCOMPARE(stops[0].scheduledPlatform(), u"2"_s); // departure side only
        QCOMPARE(loadList(stops[0].loadInformation()), u"3/2"_s);
        QCOMPARE(stops[0].platformLayout().sections().size(), 2);
        QCOMPARE(stops[0].platformLayout().sections()[0].name(), u"A"_s);
        QCOMPARE(stops[0].platformLayout().sections()[0].end(), 0.5f);
        QVERIFY(stops[0].notes().isEmpty());
        QCOMPARE(stops[1].stopPoint().name(), u"Ostbahnhof"_s);
        // The cancelled stop stays in the list, marked as having no service and with its own note.
        // Leaving it out would also break the match between stops and path sections.
        QCOMPARE(stops[1].disruptionEffect(), Disruption::NoService);
        QCOMPARE(stops[1].notes(), QStringList{u"Halt entfällt"_s});
        QVERIFY(stops[1].platformLayout().isEmpty());

        // hops between the stops, each starting where the previous one ended
        const auto hops = train.path().sections();
        // Two intermediate stops and the arrival make three hops, and each hop is described by the
        // stop it leads to. The point counts of 4, 3 and 3 include the shared ones.
        QCOMPARE(hops.size(), 3);
        QCOMPARE(hops[0].description(), u"Nordkreuz"_s);
        QCOMPARE(hops[0].path().size(), 4);
        QCOMPARE(hops[0].path().back(), QPointF(13.34, 52.55));
        QCOMPARE(hops[1].description(), u"Ostbahnhof"_s);
        QCOMPARE(hops[1].path().size(), 3);
        QCOMPARE(hops[1].path().front(), hops[0].path().back());
        QCOMPARE(hops[1].path().back(), QPointF(13.32, 52.57));
        QCOMPARE(hops[2].description(), u"Flughafen"_s);
        QCOMPARE(hops[2].path().size(), 3);
        QCOMPARE(hops[2].path().back(), QPointF(13.3, 52.59));

        const auto &transfer = sections[2];
        QCOMPARE(transfer.mode(), JourneySection::Transfer);
        // A transfer has a distance but no line, so the length has to come from the answer and
        // cannot be measured on a path.
        QCOMPARE(transfer.distance(), 120);
        QVERIFY(transfer.path().isEmpty());

        const auto &bus = sections[3];
        QCOMPARE(bus.route().line().name(), u"Bus 142"_s);
        QCOMPARE(bus.route().line().operatorName(), u"Busbetrieb Süd"_s);
        QVERIFY(bus.intermediateStops().empty());
        QCOMPARE(bus.to().type(), Location::Place);

        // second connection: rented bike, cancelled train past midnight, own bike
        const auto &second = journeys[1].sections();
        QCOMPARE(second.size(), 3);
        QCOMPARE(second[0].mode(), JourneySection::RentedVehicle);
        QCOMPARE(second[0].rentalVehicle().type(), RentalVehicle::Bicycle);
        QCOMPARE(second[0].rentalVehicle().network().name(), u"StadtRad"_s);
        // The start is a rental station that belongs to the same network as the vehicle, while the
        // end of the ride is an ordinary stop.
        QCOMPARE(second[0].from().type(), Location::RentedVehicleStation);
        QCOMPARE(second[0].from().rentalVehicleStation().network().name(), u"StadtRad"_s);
        QCOMPARE(second[0].to().type(), Location::Stop);
        QCOMPARE(second[0].path().sectionCount(), 1);
        QCOMPARE(second[0].path().sections()[0].description(), u"Hauptbahnhof"_s);
        QCOMPARE(second[0].path().sections()[0].path().size(), 3);

        QCOMPARE(second[1].disruptionEffect(), Disruption::NoService);
        // The train arrives five past midnight, one day after the connection's date, and the
        // section after it goes on from that new day.
        QCOMPARE(second[1].scheduledArrivalTime(), withOffset(day.addDays(1), QTime(0, 5), 3600));
        QCOMPARE(second[1].route().line().color(), QColor(0, 128, 64));

        QCOMPARE(second[2].mode(), JourneySection::IndividualTransport);
        // An own bike is individual transport. It must not be confused with the rented one in the
        // first section, which has a vehicle and a network.
        QCOMPARE(second[2].individualTransport(), IndividualTransport(IndividualTransport::Bike));
        QCOMPARE(second[2].from().type(), Location::Stop);
        QCOMPARE(second[2].scheduledDepartureTime(), withOffset(day.addDays(1), QTime(0, 10), 3600));
    }

    void sectionTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<JourneySection::Mode>("mode");
        // For example, 21 splits into mode 2 and qualifier 1, and 10 into mode 1 and qualifier 0.
        // This keeps both expectations in one column.
        QTest::addColumn<int>("individualTransport"); // mode * 10 + qualifier, -1 for none
        QTest::addColumn<RentalVehicle::VehicleType>("rentalVehicle");

        QTest::newRow("walk") << u"WALK"_s << JourneySection::Walking << -1 << RentalVehicle::Unknown;
        QTest::newRow("transfer") << u"TRSF"_s << JourneySection::Transfer << -1 << RentalVehicle::Unknown;
        QTest::newRow("check-out") << u"CHKO"_s << JourneySection::Transfer << -1 << RentalVehicle::Unknown;
        QTest::newRow("check-in") << u"CHKI"_s << JourneySection::Transfer << -1 << RentalVehicle::Unknown;
        QTest::newRow("walk between stops") << u"DEVI"_s << JourneySection::Walking << -1 << RentalVehicle::Unknown;
        QTest::newRow("own bike") << u"BIKE"_s << JourneySection::IndividualTransport << 10 << RentalVehicle::Unknown;
        QTest::newRow("park and ride") << u"PARK"_s << JourneySection::IndividualTransport << 21 << RentalVehicle::Unknown;
        // Being driven to the station is expressed as a rented car, but without a network, which
        // sectionTypes() checks for all rows.
        QTest::newRow("kiss and ride") << u"KISS"_s << JourneySection::RentedVehicle << -1 << RentalVehicle::Car;
        // A type the parser does not know gives an invalid section, which is still part of the
        // journey.
        QTest::newRow("unknown") << u"TETA"_s << JourneySection::Invalid << -1 << RentalVehicle::Unknown;
        QTest::newRow("missing") << QString() << JourneySection::Invalid << -1 << RentalVehicle::Unknown;
    }

    void sectionTypes()
    {
        QFETCH(QString, type);
        QFETCH(JourneySection::Mode, mode);
        QFETCH(int, individualTransport);
        QFETCH(RentalVehicle::VehicleType, rentalVehicle);

        TestBackend backend;
        setUp(backend);
        // Both ends name the same place, the one entry of the common list; the test is about the
        // type, and the ends just have to be readable.
        QJsonObject sec{{u"dep"_s, jsonObject("{\"locX\":0,\"dTimeS\":\"100000\"}")},
            {u"arr"_s, jsonObject("{\"locX\":0,\"aTimeS\":\"101000\"}")}, {u"gis"_s, jsonObject("{\"dist\":480}")}};
        if (!type.isNull()) {
            sec.insert(u"type"_s, type);
        }
        // The warning has to be announced before parsing. It quotes the type, and for the row
        // without one the null text becomes an empty pair of quotes.
        if (mode == JourneySection::Invalid) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Unhandled section mode: \"%1\"$"_s.arg(type)));
        }
        const auto journeys = backend.parser.parseJourneys(tripAnswer(jsonObject("{\"locL\":[{\"name\":\"A\",\"type\":\"S\"}]}"),
            QJsonArray{QJsonObject{{u"date"_s, u"20240301"_s}, {u"secL"_s, QJsonArray{sec}}}}));
        QCOMPARE(journeys.size(), 1);
        QCOMPARE(journeys[0].sections().size(), 1);
        const auto &section = journeys[0].sections()[0];
        QCOMPARE(section.mode(), mode);
        if (individualTransport >= 0) {
            QCOMPARE(section.individualTransport().mode(), IndividualTransport::Mode(individualTransport / 10));
            QCOMPARE(section.individualTransport().qualifier(), IndividualTransport::Qualifier(individualTransport % 10));
        }
        QCOMPARE(section.rentalVehicle().type(), rentalVehicle);
        QVERIFY(!section.rentalVehicle().network().isValid());
        // Ends and times are read whatever the type is, so an invalid section also has its place
        // names and the arrival at 10:10.
        QCOMPARE(section.from().name(), u"A"_s);
        QCOMPARE(section.scheduledArrivalTime().time(), QTime(10, 10));
    }

    // Some services give one end of a walk the offset 0 while every other time carries the local
    // one; that 0 is no offset (the stop's zone applies later), or the walk would last hours.
    void zeroOffsetOnOneEnd_data()
    {
        QTest::addColumn<QByteArray>("walkArrivalOffset");
        QTest::addColumn<int>("trainOffset");
        QTest::addColumn<Qt::TimeSpec>("spec");
        // The walk runs from 10:30 at UTC+1 to 10:40. Taking the 0 literally would end it at 10:40
        // UTC and make it last 70 minutes instead of 10.
        QTest::newRow("zero among local offsets") << "0"_ba << 60 << Qt::LocalTime;
        QTest::newRow("local offset") << "60"_ba << 60 << Qt::OffsetFromUTC;
        // When the trains carry 0 too, the zero is a real offset and the walk's arrival stays in
        // UTC.
        QTest::newRow("all zero: UTC") << "0"_ba << 0 << Qt::UTC;
        QTest::newRow("absent") << "null"_ba << 60 << Qt::LocalTime;
    }
    void zeroOffsetOnOneEnd()
    {
        QFETCH(QByteArray, walkArrivalOffset);
        QFETCH(int, trainOffset);
        QFETCH(Qt::TimeSpec, spec);
        TestBackend backend;
        setUp(backend);
        const auto offset = QByteArray::number(trainOffset);
        // A train followed by a walk. Three of the four times share the train's offset and just
        // the walk's arrival varies, so it is the single value that can stand out.
        const auto secL = "[{\"type\":\"JNY\",\"dep\":{\"dTimeS\":\"100000\",\"dTZOffset\":" + offset
            + "},\"arr\":{\"aTimeS\":\"103000\",\"aTZOffset\":" + offset + "},\"jny\":{}},"
              "{\"type\":\"WALK\",\"dep\":{\"dTimeS\":\"103000\",\"dTZOffset\":" + offset
            + "},\"arr\":{\"aTimeS\":\"104000\",\"aTZOffset\":" + walkArrivalOffset + "}}]";
        const auto journeys = backend.parser.parseJourneys(tripAnswer({}, QJsonArray{QJsonObject{{u"date"_s, u"20240301"_s},
                                                                                                  {u"secL"_s, QJsonDocument::fromJson(secL).array()}}}));
        QCOMPARE(journeys.size(), 1);
        const auto &walk = journeys[0].sections()[1];
        QCOMPARE(walk.scheduledArrivalTime().timeSpec(), spec);
        // Dropping the offset must not shift the clock time: it is 10:40 in all four rows, and
        // only the spec tells them apart.
        QCOMPARE(walk.scheduledArrivalTime().time(), QTime(10, 40));
        QCOMPARE(walk.scheduledDepartureTime().timeSpec(), trainOffset ? Qt::OffsetFromUTC : Qt::UTC);
    }

    // A time without day prefix after a section that ends past midnight is on the next day: no
    // section starts 12 hours or more before the previous one ends.
    void dayCarriedForward_data()
    {
        QTest::addColumn<QByteArray>("walkDeparture");
        QTest::addColumn<QByteArray>("walkArrival");
        QTest::addColumn<QDateTime>("departure");
        QTest::addColumn<QDateTime>("arrival");
        const QDate next(2024, 3, 2);
        // Read with the connection's date, 003500 is 1 March, 00:35, almost 24 hours before the
        // train's arrival on 2 March at 00:30. That exceeds the 12 hours, so the walk moves to 2
        // March.
        QTest::newRow("without prefix") << "003500"_ba << "004500"_ba << QDateTime(next, QTime(0, 35)) << QDateTime(next, QTime(0, 45));
        QTest::newRow("with prefix") << "01003500"_ba << "01004500"_ba << QDateTime(next, QTime(0, 35)) << QDateTime(next, QTime(0, 45));
        // The departure has to be moved by a day and the arrival already is on the right one; it
        // must not be moved a second time.
        QTest::newRow("arrival with prefix") << "003500"_ba << "01004500"_ba << QDateTime(next, QTime(0, 35)) << QDateTime(next, QTime(0, 45));
        // less than 12 hours before: kept as the service says
        QTest::newRow("a little earlier") << "01000000"_ba << "01001000"_ba << QDateTime(next, QTime(0, 0)) << QDateTime(next, QTime(0, 10));
        // The walk ends at 05:10, and the following train leaves at 00:50. Moved to 2 March it is
        // 4 hours 20 minutes early, which is under the limit, so it is not pushed on to 3 March.
        QTest::newRow("later") << "01050000"_ba << "01051000"_ba << QDateTime(next, QTime(5, 0)) << QDateTime(next, QTime(5, 10));
    }
    void dayCarriedForward()
    {
        QFETCH(QByteArray, walkDeparture);
        QFETCH(QByteArray, walkArrival);
        QFETCH(QDateTime, departure);
        QFETCH(QDateTime, arrival);
        TestBackend backend;
        setUp(backend);
        // The first train ends on the next day through its prefix 01. The last train has no
        // prefixes at all, neither on its ends nor on its middle stop, so its day can come only
        // from the sections before it.
        const auto secL = "[{\"type\":\"JNY\",\"dep\":{\"dTimeS\":\"233000\"},\"arr\":{\"aTimeS\":\"01003000\"},\"jny\":{}},"
                          "{\"type\":\"WALK\",\"dep\":{\"dTimeS\":\"" + walkDeparture + "\"},\"arr\":{\"aTimeS\":\"" + walkArrival + "\"}},"
                          "{\"type\":\"JNY\",\"dep\":{\"dTimeS\":\"005000\"},\"arr\":{\"aTimeS\":\"013000\"},"
                          "\"jny\":{\"stopL\":[{},{\"aTimeS\":\"010000\",\"dTimeS\":\"010100\",\"dTimeR\":\"010300\"},{}]}}]";
        const auto journeys = backend.parser.parseJourneys(tripAnswer({}, QJsonArray{QJsonObject{{u"date"_s, u"20240301"_s},
                                                                                                  {u"secL"_s, QJsonDocument::fromJson(secL).array()}}}));
        QCOMPARE(journeys.size(), 1);
        const auto &sections = journeys[0].sections();
        QCOMPARE(sections.size(), 3);
        QCOMPARE(sections[0].scheduledArrivalTime(), QDateTime(QDate(2024, 3, 2), QTime(0, 30)));
        QCOMPARE(sections[1].scheduledDepartureTime(), departure);
        QCOMPARE(sections[1].scheduledArrivalTime(), arrival);
        // a train after it: its stops carried on too
        const QDate next(2024, 3, 2);
        QCOMPARE(sections[2].scheduledDepartureTime(), QDateTime(next, QTime(0, 50)));
        QCOMPARE(sections[2].scheduledArrivalTime(), QDateTime(next, QTime(1, 30)));
        QCOMPARE(sections[2].intermediateStops().size(), 1u);
        QCOMPARE(sections[2].intermediateStops()[0].scheduledArrivalTime(), QDateTime(next, QTime(1, 0)));
        // The real-time value is carried on along with the scheduled one; otherwise the stop would
        // appear to be a day early.
        QCOMPARE(sections[2].intermediateStops()[0].expectedDepartureTime(), QDateTime(next, QTime(1, 3)));
    }

    void intermediateStopCount_data()
    {
        QTest::addColumn<int>("stops");
        QTest::addColumn<int>("intermediate");
        QTest::newRow("none") << 0 << 0;
        // The first and last entries of the stop list are the section's own ends, so n stops leave
        // n - 2 in between. With none or one the result has to be 0 and must not wrap around to a
        // huge count.
        QTest::newRow("one") << 1 << 0;
        QTest::newRow("two") << 2 << 0;
        QTest::newRow("three") << 3 << 1;
        QTest::newRow("five") << 5 << 3;
    }

    void intermediateStopCount()
    {
        QFETCH(int, stops);
        QFETCH(int, intermediate);
        TestBackend backend;
        setUp(backend);
        QJsonArray stopL;
        for (int i = 0; i < stops; ++i) {
            // Stop i gets place i and the minute i, so a shifted result shows in both the name and
            // the time. Stop 3 departs at 100300.
            stopL.push_back(QJsonObject{{u"locX"_s, i}, {u"dTimeS"_s, u"10"_s + QString::number(i).rightJustified(2, u'0') + u"00"_s}});
        }
        // The section has neither "dep" nor "arr", so the stop list is the sole source of stops
        // here.
        const QJsonObject sec{{u"type"_s, u"JNY"_s}, {u"jny"_s, QJsonObject{{u"stopL"_s, stopL}}}};
        const auto journeys = backend.parser.parseJourneys(
            tripAnswer(jsonObject("{\"locL\":[{\"name\":\"0\"},{\"name\":\"1\"},{\"name\":\"2\"},{\"name\":\"3\"},{\"name\":\"4\"}]}"),
                QJsonArray{QJsonObject{{u"date"_s, u"20240301"_s}, {u"secL"_s, QJsonArray{sec}}}}));
        const auto &result = journeys.at(0).sections().at(0).intermediateStops();
        QCOMPARE(int(result.size()), intermediate);
        for (int i = 0; i < intermediate; ++i) {
            // Result i is entry i + 1 of the list, because the departure is skipped. Five stops
            // give the names 1, 2 and 3 with departures at 10:01 to 10:03.
            QCOMPARE(result[i].stopPoint().name(), QString::number(i + 1));
            QCOMPARE(result[i].scheduledDepartureTime().time(), QTime(10, i + 1));
        }
    }

    void polylineHops_data()
    {
        // ppIdx lists the points at which the stops lie, and hops the point indexes expected in
        // each section of the path.
        QTest::addColumn<int>("points");
        QTest::addColumn<QList<int>>("ppIdx");
        QTest::addColumn<QList<QList<int>>>("hops");

        // every hop after the first starts with the point the previous one ended with
        QTest::newRow("0, 3, 5") << 7 << QList<int>{0, 3, 5} << QList<QList<int>>{{0, 1, 2, 3}, {3, 4, 5}};
        QTest::newRow("four stops") << 8 << QList<int>{0, 3, 5, 7} << QList<QList<int>>{{0, 1, 2, 3}, {3, 4, 5}, {5, 6, 7}};
        QTest::newRow("one point per hop") << 4 << QList<int>{0, 1, 2, 3} << QList<QList<int>>{{0, 1}, {1, 2}, {2, 3}};
        // The first hop begins at point 0 wherever the first reference lies. A reference of 2
        // therefore closes a hop of its own, 0 to 2, while a first reference of 0 closes none.
        QTest::newRow("first reference not 0") << 6 << QList<int>{2, 5} << QList<QList<int>>{{0, 1, 2}, {2, 3, 4, 5}};
        // Two stops at the same point still make a hop. It consists of that one point, which keeps
        // the number of sections in step with the number of stops.
        QTest::newRow("repeated index") << 6 << QList<int>{0, 3, 3, 5} << QList<QList<int>>{{0, 1, 2, 3}, {3}, {3, 4, 5}};
        // Index 3 lies behind the point already reached, 5. The reference is dropped, and the next
        // hop continues from 5 to 6.
        QTest::newRow("going back is skipped") << 7 << QList<int>{0, 5, 3, 6} << QList<QList<int>>{{0, 1, 2, 3, 4, 5}, {5, 6}};
        QTest::newRow("negative is skipped") << 4 << QList<int>{0, -2, 3} << QList<QList<int>>{{0, 1, 2, 3}};
        // The text holds points 0 to 4. The hop to 9 gets what is left, 3 and 4, and the hop to 12
        // just the point where the previous one ended.
        QTest::newRow("text ends early") << 5 << QList<int>{0, 3, 9, 12} << QList<QList<int>>{{0, 1, 2, 3}, {3, 4}, {4}};
        QTest::newRow("empty text") << 0 << QList<int>{0, 3} << QList<QList<int>>{{}};
        // Adding one to the largest int would overflow, so the end of the hop has to be limited by
        // the points that exist.
        QTest::newRow("huge index") << 5 << QList<int>{0, std::numeric_limits<int>::max()} << QList<QList<int>>{{0, 1, 2, 3, 4}};
        QTest::newRow("no references") << 5 << QList<int>{} << QList<QList<int>>{};
    }

    void polylineHops()
    {
        QFETCH(int, points);
        QFETCH(QList<int>, ppIdx);
        QFETCH(QList<QList<int>>, hops);

        QJsonArray refs;
        for (const auto idx : ppIdx) {
            refs.push_back(QJsonObject{{u"ppIdx"_s, idx}, {u"locX"_s, 0}});
        }
        // All references name place 0, so each hop is described by the single stop in the list
        // passed below.
        const QJsonArray polyL{QJsonObject{{u"crdEncYX"_s, QString::fromLatin1(encodeTestPolyline(points))}, {u"ppLocRefL"_s, refs}}};
        Location stop;
        stop.setName(u"Stop"_s);
        const auto paths = HafasMgateParser::parsePolylines(polyL, {stop});
        // One path per entry of "polyL", since journeys refer to these paths by index.
        QCOMPARE(paths.size(), 1);
        const auto sections = paths[0].sections();
        QCOMPARE(sections.size(), hops.size());
        for (qsizetype i = 0; i < hops.size(); ++i) {
            QCOMPARE(pointIndexes(sections[i].path()), hops[i]);
            QCOMPARE(sections[i].description(), u"Stop"_s);
        }
    }

    void polylineSegments_data()
    {
        QTest::addColumn<QByteArray>("segL");
        QTest::addColumn<QList<QList<int>>>("sections");

        // Both ends belong to the segment: 0 to 2 are three points, and point 2 appears in both
        // segments.
        QTest::newRow("sharing a point") << QByteArray("[{\"polyS\":0,\"polyE\":2},{\"polyS\":2,\"polyE\":4}]")
                                         << QList<QList<int>>{{0, 1, 2}, {2, 3, 4}};
        // Five points have the indexes 0 to 4, so 5 is one past the end. The segment is kept with
        // an empty line, and its end is not cut back to 4.
        QTest::newRow("end beyond the path") << QByteArray("[{\"polyS\":0,\"polyE\":5}]") << QList<QList<int>>{{}};
        QTest::newRow("start after end") << QByteArray("[{\"polyS\":3,\"polyE\":1}]") << QList<QList<int>>{{}};
        QTest::newRow("negative") << QByteArray("[{\"polyS\":-1,\"polyE\":1}]") << QList<QList<int>>{{}};
        // Missing members count as 0, and the segment from 0 to 0 is the first point alone.
        QTest::newRow("missing members") << QByteArray("[{}]") << QList<QList<int>>{{0}};
        QTest::newRow("empty list keeps the path") << QByteArray("[]") << QList<QList<int>>{{0, 1, 2, 3, 4}};
    }

    void polylineSegments()
    {
        QFETCH(QByteArray, segL);
        QFETCH(QList<QList<int>>, sections);

        // The one reference, at point 4, makes the whole line a single hop of five points, which
        // is the form that can be split into segments.
        const QJsonArray polyL{
            QJsonObject{{u"crdEncYX"_s, QString::fromLatin1(encodeTestPolyline(5))}, {u"ppLocRefL"_s, jsonArray("[{\"ppIdx\":4}]")}}};
        const auto paths = HafasMgateParser::parsePolylines(polyL, {});
        const QJsonObject gis{{u"polyG"_s, jsonObject("{\"polyXL\":[0]}")}, {u"segL"_s, QJsonDocument::fromJson(segL).array()}};
        const auto path = HafasMgateParser::parsePolylineGroups(gis, paths);
        const auto result = path.sections();
        QCOMPARE(qsizetype(result.size()), sections.size());
        for (qsizetype i = 0; i < sections.size(); ++i) {
            QCOMPARE(pointIndexes(result[i].path()), sections[i]);
        }
    }

    void polylineGroups_data()
    {
        QTest::addColumn<QByteArray>("obj");
        QTest::addColumn<int>("sections");
        QTest::newRow("one path") << QByteArray("{\"polyG\":{\"polyXL\":[1]}}") << 2;
        // A group has to name exactly one path; two paths are not joined but give an empty result.
        QTest::newRow("two paths") << QByteArray("{\"polyG\":{\"polyXL\":[0,1]}}") << 0;
        QTest::newRow("out of range") << QByteArray("{\"polyG\":{\"polyXL\":[2]}}") << 0;
        QTest::newRow("negative") << QByteArray("{\"polyG\":{\"polyXL\":[-1]}}") << 0;
        // The index is a text, and although its digit would be valid, it selects no path.
        QTest::newRow("not a number") << QByteArray("{\"polyG\":{\"polyXL\":[\"1\"]}}") << 0;
        QTest::newRow("no group") << QByteArray("{}") << 0;
        // segments split only a path of one section
        QTest::newRow("segments of a path of two hops")
            << QByteArray("{\"polyG\":{\"polyXL\":[1]},\"segL\":[{\"polyS\":0,\"polyE\":1}]}") << 2;
        // Segments describe parts of a path, so without a group there is nothing to split.
        QTest::newRow("segments without path") << QByteArray("{\"segL\":[{\"polyS\":0,\"polyE\":1}]}") << 0;
    }

    void polylineGroups()
    {
        QFETCH(QByteArray, obj);
        QFETCH(int, sections);
        // Path 0 has one hop, up to point 3, and path 1 has two, up to points 1 and 3. The number
        // of sections therefore tells which of the two was chosen.
        const auto polyL = QJsonArray{
            QJsonObject{{u"crdEncYX"_s, QString::fromLatin1(encodeTestPolyline(4))}, {u"ppLocRefL"_s, jsonArray("[{\"ppIdx\":3}]")}},
            QJsonObject{
                {u"crdEncYX"_s, QString::fromLatin1(encodeTestPolyline(4))}, {u"ppLocRefL"_s, jsonArray("[{\"ppIdx\":1},{\"ppIdx\":3}]")}}};
        const auto paths = HafasMgateParser::parsePolylines(polyL, {});
        QCOMPARE(HafasMgateParser::parsePolylineGroups(QJsonDocument::fromJson(obj).object(), paths).sectionCount(), sections);
    }

    void occupancy()
    {
        const auto loads
            = HafasMgateParser::parseLoads(jsonArray("[{\"c\":\"FIRST\",\"r\":2},{\"r\":3},{\"c\":\"FIRST\"},{\"r\":5},{\"r\":0},7]"));
        // One entry per element, with unusable ones left empty, because compositions refer to
        // loads by index. A missing "c" means second class. A missing "r", a level of 5 and the
        // bare number 7 give no load, while level 0 is a load whose category is Unknown.
        QCOMPARE(loads.size(), 6);
        QCOMPARE(loads[0]->load(), Load::Medium);
        QCOMPARE(loads[0]->seatingClass(), u"1"_s);
        QCOMPARE(loads[1]->load(), Load::High);
        QCOMPARE(loads[1]->seatingClass(), u"2"_s);
        QVERIFY(!loads[2]);
        QVERIFY(!loads[3]);
        QCOMPARE(loads[4]->load(), Load::Unknown);
        QVERIFY(!loads[5]);
    }

    void messageRanges_data()
    {
        QTest::addColumn<QByteArray>("msg");
        QTest::addColumn<bool>("onSection");
        QTest::addColumn<QList<bool>>("onStops");

        // stops 1, 2, 3 between departure 0 and arrival 4
        QTest::newRow("one stop") << QByteArray("{\"type\":\"REM\",\"remX\":0,\"fLocX\":2,\"tLocX\":2}") << false
                                  << QList<bool>{false, true, false};
        // A message that spans several stops belongs to the section as a whole and is not repeated
        // at the stops it covers.
        QTest::newRow("range") << QByteArray("{\"type\":\"REM\",\"remX\":0,\"fLocX\":1,\"tLocX\":4}") << true
                               << QList<bool>{false, false, false};
        // The departure is not one of the intermediate stops, so its message is attached to the
        // section. The next row expects the same for the arrival.
        QTest::newRow("departure") << QByteArray("{\"type\":\"REM\",\"remX\":0,\"fLocX\":0,\"tLocX\":0}") << true
                                   << QList<bool>{false, false, false};
        QTest::newRow("arrival") << QByteArray("{\"type\":\"REM\",\"remX\":0,\"fLocX\":4,\"tLocX\":4}") << true
                                 << QList<bool>{false, false, false};
        // Without a range the message concerns the whole section.
        QTest::newRow("no range") << QByteArray("{\"type\":\"REM\",\"remX\":0}") << true << QList<bool>{false, false, false};
        QTest::newRow("warning on one stop") << QByteArray("{\"type\":\"HIM\",\"himX\":0,\"fLocX\":3,\"tLocX\":3}") << false
                                             << QList<bool>{false, false, true};
        // the stop of a location outside the section: applied nowhere
        QTest::newRow("other stop") << QByteArray("{\"type\":\"REM\",\"remX\":0,\"fLocX\":5,\"tLocX\":5}") << false
                                    << QList<bool>{false, false, false};
        // The common part has one remark, so index 1 is one past its end and the message is
        // dropped.
        QTest::newRow("invalid remark") << QByteArray("{\"type\":\"REM\",\"remX\":1,\"fLocX\":2,\"tLocX\":2}") << false
                                        << QList<bool>{false, false, false};
        // Warnings are found through "himX". The "remX" given here must not be used in its place,
        // although a remark 0 exists.
        QTest::newRow("warning without index") << QByteArray("{\"type\":\"HIM\",\"remX\":0}") << false << QList<bool>{false, false, false};
        QTest::newRow("other type") << QByteArray("{\"type\":\"TXT\",\"remX\":0}") << false << QList<bool>{false, false, false};
    }

    void messageRanges()
    {
        QFETCH(QByteArray, msg);
        QFETCH(bool, onSection);
        QFETCH(QList<bool>, onStops);

        TestBackend backend;
        setUp(backend);
        // the middle stop has no "locX": a message without range must not land there
        QJsonArray stopL{QJsonObject{{u"locX"_s, 0}}, QJsonObject{{u"locX"_s, 1}}, QJsonObject{{u"locX"_s, 2}}, QJsonObject{{u"locX"_s, 3}},
            QJsonObject{}, QJsonObject{{u"locX"_s, 4}}};
        // The ends are places 0 and 4, the same as the first and last stop of the list, and the
        // message under test is the journey's only one.
        const QJsonObject sec{{u"type"_s, u"JNY"_s}, {u"dep"_s, jsonObject("{\"locX\":0}")}, {u"arr"_s, jsonObject("{\"locX\":4}")},
            {u"jny"_s, QJsonObject{{u"stopL"_s, stopL}, {u"msgL"_s, QJsonArray{QJsonDocument::fromJson(msg).object()}}}}};
        const auto common = jsonObject(
            "{\"locL\":[{\"name\":\"0\"},{\"name\":\"1\"},{\"name\":\"2\"},{\"name\":\"3\"},{\"name\":\"4\"},{\"name\":\"5\"}],"
            "\"remL\":[{\"type\":\"A\",\"code\":\"XX\",\"txtN\":\"Note\"}],\"himL\":[{\"head\":\"Note\"}]}");
        const auto journeys = backend.parser.parseJourneys(
            tripAnswer(common, QJsonArray{QJsonObject{{u"date"_s, u"20240301"_s}, {u"secL"_s, QJsonArray{sec}}}}));
        const auto &section = journeys.at(0).sections().at(0);
        QCOMPARE(!section.notes().isEmpty(), onSection);
        const auto &stops = section.intermediateStops();
        // Six entries in the stop list minus both ends: places 1, 2 and 3, and the stop without a
        // place.
        QCOMPARE(stops.size(), 4);
        QVERIFY(stops[3].stopPoint().isEmpty());
        QVERIFY(stops[3].notes().isEmpty());
        // onStops covers the first three stops; the fourth, without a place, was checked above.
        for (qsizetype i = 0; i < onStops.size(); ++i) {
            QCOMPARE(!stops[i].notes().isEmpty(), onStops[i]);
        }
    }

    void outOfRangeIndexes_data()
    {
        QTest::addColumn<QJsonValue>("index");
        QTest::newRow("beyond the lists") << QJsonValue(99);
        // The lists of the test have one entry, so 1 equals their size and catches a comparison
        // that lets the end through.
        QTest::newRow("one past the end") << QJsonValue(1);
        QTest::newRow("one past the end, as double") << QJsonValue(1.0);
        QTest::newRow("negative") << QJsonValue(-1);
        // Written as a difference because 2147483648 does not fit into an int, so the smallest int
        // cannot be written as one negated literal.
        QTest::newRow("very negative") << QJsonValue(-2147483647 - 1);
        // No integer type can hold 1e300, so it has to be rejected before it is converted to an
        // index.
        QTest::newRow("huge") << QJsonValue(1e300);
        // Cut to a whole number, 0.5 would be 0 and select the existing entry.
        QTest::newRow("fraction") << QJsonValue(0.5);
        QTest::newRow("text") << QJsonValue(u"0"_s);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("object") << QJsonValue(QJsonObject{{u"x"_s, 0}});
    }

    // every list index of the answers at once, none of them valid
    void outOfRangeIndexes()
    {
        QFETCH(QJsonValue, index);
        TestBackend backend;
        setUp(backend);

        // one entry per list: index 0 would be valid, none of the rows is 0
        const auto common = QJsonObject{
            {u"locL"_s, QJsonArray{QJsonObject{{u"name"_s, u"A"_s}, {u"mMastLocX"_s, index}}}},
            {u"prodL"_s, QJsonArray{QJsonObject{{u"name"_s, u"RE 7"_s}, {u"cls"_s, 4}, {u"icoX"_s, index}, {u"oprX"_s, index}}}},
            {u"icoL"_s, jsonArray("[{\"bg\":{\"r\":1,\"g\":2,\"b\":3}}]")},
            {u"opL"_s, jsonArray("[{\"name\":\"Op\"}]")},
            {u"remL"_s, jsonArray("[{\"type\":\"A\",\"code\":\"XX\",\"txtN\":\"Note\"}]")},
            {u"himL"_s, jsonArray("[{\"head\":\"Warning\"}]")},
            {u"tcocL"_s, jsonArray("[{\"r\":2}]")},
            {u"tcpdL"_s, jsonArray("[{\"PS\":[{\"n\":\"A\",\"e\":10}]}]")},
            {u"polyL"_s,
                QJsonArray{QJsonObject{{u"crdEncYX"_s, QString::fromLatin1(encodeTestPolyline(3))},
                    {u"ppLocRefL"_s, QJsonArray{QJsonObject{{u"ppIdx"_s, 2}, {u"locX"_s, index}}}}}}},
            {u"stcLiL"_s, jsonArray("[{\"id\":\"WR\"}]")},
            {u"stcCarL"_s, QJsonArray{QJsonObject{{u"number"_s, u"1"_s}, {u"type"_s, index}}}},
            {u"stcGrpL"_s, QJsonArray{QJsonObject{{u"carL"_s, QJsonArray{index}}}}},
        };
        // Uses the bad index for both loads, the platform layout and the vehicle group, so a
        // single stop covers the composition lookups.
        const auto composition = QJsonObject{{u"tcocX"_s, QJsonArray{index, index}}, {u"tcpdX"_s, index}, {u"stcGX"_s, QJsonArray{index}}};
        const auto stop = QJsonObject{{u"locX"_s, index}, {u"dTimeS"_s, u"100000"_s}, {u"dTrnCmpSX"_s, composition},
            {u"msgL"_s,
                QJsonArray{
                    QJsonObject{{u"type"_s, u"REM"_s}, {u"remX"_s, index}}, QJsonObject{{u"type"_s, u"HIM"_s}, {u"himX"_s, index}}}}};
        // The range is bad as well as the message index, so neither the choice of the remark nor
        // that of the stop has a valid value to work with.
        const auto msgL = QJsonArray{QJsonObject{{u"type"_s, u"REM"_s}, {u"remX"_s, index}, {u"fLocX"_s, index}, {u"tLocX"_s, index}},
            QJsonObject{{u"type"_s, u"HIM"_s}, {u"himX"_s, index}, {u"fLocX"_s, index}, {u"tLocX"_s, index}}};
        const auto jny = QJsonObject{{u"prodX"_s, index}, {u"stopL"_s, QJsonArray{stop, stop, stop}}, {u"msgL"_s, msgL},
            {u"polyG"_s, QJsonObject{{u"polyXL"_s, QJsonArray{index}}}}};
        const auto sections = QJsonArray{
            QJsonObject{{u"type"_s, u"JNY"_s}, {u"dep"_s, stop}, {u"arr"_s, stop}, {u"jny"_s, jny}},
            QJsonObject{{u"type"_s, u"WALK"_s}, {u"dep"_s, stop}, {u"arr"_s, stop},
                {u"gis"_s,
                    QJsonObject{{u"polyG"_s, QJsonObject{{u"polyXL"_s, QJsonArray{index}}}},
                        {u"segL"_s, jsonArray("[{\"polyS\":0,\"polyE\":99}]")}}}},
        };

        const auto journeys
            = backend.parser.parseJourneys(tripAnswer(common, QJsonArray{QJsonObject{{u"date"_s, u"20240301"_s}, {u"secL"_s, sections}}}));
        // Bad indexes inside a readable answer are no error. The journey is returned, and just the
        // details that could not be looked up stay empty.
        QCOMPARE(backend.parser.error(), Reply::NoError);
        QCOMPARE(journeys.size(), 1);
        const auto &jnySection = journeys[0].sections().at(0);
        QVERIFY(jnySection.from().isEmpty());
        QVERIFY(jnySection.to().isEmpty());
        QVERIFY(jnySection.route().line().name().isEmpty());
        QVERIFY(jnySection.notes().isEmpty());
        QVERIFY(jnySection.loadInformation().empty());
        QVERIFY(jnySection.departurePlatformLayout().isEmpty());
        QVERIFY(jnySection.departureVehicleLayout().isEmpty());
        QVERIFY(jnySection.path().isEmpty());
        // Three stops were given, so the one in the middle remains, even though its place is
        // unknown.
        QCOMPARE(jnySection.intermediateStops().size(), 1);
        const auto &intermediate = jnySection.intermediateStops()[0];
        QVERIFY(intermediate.stopPoint().isEmpty());
        QVERIFY(intermediate.notes().isEmpty());
        QVERIFY(intermediate.loadInformation().empty());
        QVERIFY(intermediate.platformLayout().isEmpty());
        QVERIFY(intermediate.vehicleLayout().isEmpty());
        QVERIFY(journeys[0].sections().at(1).path().isEmpty());

        // the common section read on its own
        const auto locations = backend.parser.parseLocations(common.value(u"locL"_s).toArray());
        // The place keeps its own name when the index of its master location is unusable.
        QCOMPARE(locations.size(), 1);
        QCOMPARE(locations[0].name(), u"A"_s);
        const auto routes = backend.parser.parseProducts(common.value(u"prodL"_s).toArray(),
            HafasMgateParser::parseIcos(common.value(u"icoL"_s).toArray()),
            HafasMgateParser::parseOperators(common.value(u"opL"_s).toArray()));
        // Icon and operator lists have one valid entry each. Falling back to the first entry would
        // show up here as a colour or as the name Op.
        QVERIFY(!routes[0].line().hasColor());
        QVERIFY(routes[0].line().operatorName().isEmpty());
        const auto vehicles = HafasMgateParser::parseTrainComposition(common);
        // The group still gives a vehicle, which keeps the list's indexes intact, but the coach it
        // names does not exist.
        QVERIFY(vehicles[0].sections().empty());
        const auto paths = HafasMgateParser::parsePolylines(common.value(u"polyL"_s).toArray(), locations);
        // The path is built although its reference names no valid place; the hop just has no
        // description.
        for (const auto &section : paths[0].sections()) {
            QVERIFY(section.description().isEmpty());
        }

        // and the board
        const auto res = QJsonObject{{u"common"_s, common},
            {u"jnyL"_s,
                QJsonArray{QJsonObject{{u"date"_s, u"20240301"_s}, {u"prodX"_s, index}, {u"stbStop"_s, stop},
                    {u"stopL"_s, QJsonArray{stop, stop}}, {u"msgL"_s, msgL}}}}};
        const auto stopovers = backend.parser.parseDepartures(answer("StationBoard", res));
        QCOMPARE(backend.parser.error(), Reply::NoError);
        QCOMPARE(stopovers.size(), 1);
        // The departure is listed even though its stop, line and destination could not be found.
        QVERIFY(stopovers[0].stopPoint().isEmpty());
        QVERIFY(stopovers[0].route().line().name().isEmpty());
        QVERIFY(stopovers[0].route().destination().isEmpty());
        QVERIFY(stopovers[0].notes().isEmpty());
    }

    // every node of the realistic answers replaced by values of the wrong type or range
    void mutatedAnswers_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("locations") << u"hafas/mgate-location-search.json"_s;
        QTest::newRow("board") << u"hafas/mgate-station-board.json"_s;
        QTest::newRow("trip") << u"hafas/mgate-trip-search.json"_s;
    }

    void mutatedAnswers()
    {
        QFETCH(QString, fixture);
        // Read once and left unchanged; replaced() builds a new document for each mutation.
        const QJsonValue root = Test::readJsonObject(fixture);
        QVariantList path;
        QList<QVariantList> paths;
        collectPaths(root, path, paths);
        // Guards the test itself: if the recorded answer could not be read there would be one
        // path, the root, and the loops below would pass without having tried much.
        QVERIFY(paths.size() > 50);

        TestBackend backend;
        setUp(backend);
        // The second pointer, "name/x", asks for a member inside a text, so the lookup of names is
        // exercised on values of the wrong type too.
        backend.parser.setProductNameMappings(
            {HafasMgateProductNameMapping::fromJson(jsonObject("{\"cls\":4,\"lineName\":[\"prodCtx/num\",\"name/x\"]}"))});
        // A negative number, the largest int, a text, an empty array and an empty object. Whatever
        // type a node had before, some of these do not fit it.
        const QJsonValue replacements[]
            = {QJsonValue(-7), QJsonValue(2147483647), QJsonValue(u"x"_s), QJsonValue(QJsonArray()), QJsonValue(QJsonObject())};
        // Also replaces the handler of Qt Test, so it has to be put back before the final check,
        // whose messages would otherwise be lost.
        const auto previousHandler = qInstallMessageHandler(dropMessages);
        int parsed = 0;
        for (const auto &p : std::as_const(paths)) {
            for (const auto &replacement : replacements) {
                // At the root the replacement may be no object at all; toObject() then yields an
                // empty one, and the body becomes an answer without results. Each body goes
                // through all three parse functions, also those for other methods. Their results
                // are not looked at: the test passes if the parser gets through the input.
                const auto body = QJsonDocument(replaced(root, p, 0, replacement).toObject()).toJson(QJsonDocument::Compact);
                (void)backend.parser.parseLocations(body);
                (void)backend.parser.parseDepartures(body);
                (void)backend.parser.parseJourneys(body);
                ++parsed;
            }
        }
        qInstallMessageHandler(previousHandler);
        // Confirms that the loops covered each combination: the number of nodes times the five
        // replacements.
        QCOMPARE(parsed, paths.size() * qsizetype(std::size(replacements)));
    }

    void truncatedAnswers()
    {
        TestBackend backend;
        setUp(backend);
        const auto body = Test::readFile(u"hafas/mgate-trip-search.json"_s);
        // Starts with an empty body and cuts at steps of 13 bytes, which keeps the run short. The
        // bound leaves out cuts at the very end, because losing just a final line break would
        // leave a complete document that parses well.
        for (qsizetype size = 0; size < body.size() - 2; size += 13) {
            QVERIFY(backend.parser.parseJourneys(body.left(size)).empty());
            QCOMPARE(backend.parser.error(), Reply::OtherError);
        }
    }

    void emptyCommonSection()
    {
        // index 0 everywhere, but nothing to index
        TestBackend backend;
        setUp(backend);
        // The indexes are of the right type and value for a list with one entry, but "common" is
        // empty. A check for negative or huge values alone would let them through.
        const auto stop = jsonObject("{\"locX\":0,\"dTrnCmpSX\":{\"tcocX\":[0],\"tcpdX\":0,\"stcGX\":[0]},\"msgL\":[{\"type\":\"REM\","
                                     "\"remX\":0},{\"type\":\"HIM\",\"himX\":0}]}");
        const auto jny
            = QJsonObject{{u"prodX"_s, 0}, {u"stopL"_s, QJsonArray{stop, stop, stop}}, {u"polyG"_s, jsonObject("{\"polyXL\":[0]}")}};
        const auto sec = QJsonObject{{u"type"_s, u"JNY"_s}, {u"dep"_s, stop}, {u"arr"_s, stop}, {u"jny"_s, jny}};
        // The connection has no date either, so its times are invalid as well; that too is
        // accepted without an error.
        const auto journeys = backend.parser.parseJourneys(tripAnswer({}, QJsonArray{QJsonObject{{u"secL"_s, QJsonArray{sec}}}}));
        QCOMPARE(backend.parser.error(), Reply::NoError);
        // The number of stops comes from the journey's own list and does not depend on the empty
        // common lists.
        QCOMPARE(journeys.at(0).sections().at(0).intermediateStops().size(), 1);
        QVERIFY(journeys.at(0).sections().at(0).from().isEmpty());
    }
};

// Runs the tests with a core application, without a display; the QColor values compared above do
// not need one. The generated moc file has to be included below because the class with Q_OBJECT is
// declared in a source file.
QTEST_GUILESS_MAIN(HafasMgateParserTest)

#include "hafasmgateparsertest.moc"
