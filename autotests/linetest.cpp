/*
 * Exercises line and route handling with table-driven tests: name and mode matching, GTFS and text
 * mode parsing, merging, metadata lookup, logo assets and JSON. Qt Test runs the private slots in
 * order, calling init() before each row and feeding a test function from the _data slot of the
 * same name. Logging and file locations are process-wide state: initTestCase() redirects both, and
 * init() then empties the asset directory so that stored logos do not leak between tests. Lines
 * are built with makeLine(), and the metadata tests combine them with berlinTramStop(), because an
 * entry is found by location, name and mode together.
 */
#include "assetrepository.h"
#include "fakenetworkaccessmanager.h"
#include "line.h"
#include "lineutil_p.h"
#include "location.h"
#include "route.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Movari;

namespace {

// a stop on Berlin's tram M4, which the built-in table knows as #bb0000
Location berlinTramStop()
{
    Location loc;
    loc.setName(QStringLiteral("Alexanderplatz"));
    loc.setCoordinate(52.5219f, 13.4132f);
    return loc;
}

// Without the third argument the line gets a null mode string, which the merge and isSame rows use
// for a source that supplied only a name.
Line makeLine(Line::Mode mode, const QString &name, const QString &modeString = {})
{
    Line line;
    line.setMode(mode);
    line.setName(name);
    line.setModeString(modeString);
    return line;
}

// Collects the messages of one test function.
class MessageCapture
{
public:
    // The list is static and outlives a capture, so it is emptied before the handler goes in.
    // Otherwise a row would also count the messages of the row before it.
    MessageCapture()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    // Restoring in the destructor covers the early return that a failing QCOMPARE or QVERIFY
    // makes, so a failed row cannot leave the handler installed for later tests.
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
    }
    static QStringList messages()
    {
        return s_messages;
    }

private:
    // Qt takes a plain function pointer here, so the handler has to be static and can reach only
    // static storage. It ignores type and category and does not forward to the previous handler: a
    // message from any source counts, and none is printed while a capture is alive.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        s_messages.push_back(msg);
    }
    QtMessageHandler m_previous = nullptr;
    static inline QStringList s_messages;
};

// The test environment turns the library's debug output off; these tests read it.
QLoggingCategory::CategoryFilter s_previousFilter = nullptr;
// Installing a filter replaces the earlier one, so this one calls its predecessor first and then
// switches one category back on. In the reverse order the predecessor could turn the debug output
// off again.
void enableCoreDebug(QLoggingCategory *category)
{
    // Qt already runs a new filter over the existing categories inside installFilter(), before its
    // return value has been assigned, so the pointer can still be null here.
    if (s_previousFilter) {
        s_previousFilter(category);
    }
    if (qstrcmp(category->categoryName(), "org.halvo.movari") == 0) {
        category->setEnabled(QtDebugMsg, true);
    }
}

// The path depends on the test mode of QStandardPaths, so it is computed on each call and must not
// be used before initTestCase() has run. It ends in a slash because callers append the file name
// directly.
QString assetDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.halvo.movari/assets/");
}

// QVERIFY needs a function returning void, and on failure it leaves only this helper, not the
// calling test. Empty content still creates a file of size zero, which logos() relies on. The file
// is closed, and so flushed, when f goes out of scope.
void writeAsset(const QString &name, const QByteArray &content)
{
    QDir().mkpath(assetDir());
    QFile f(assetDir() + name);
    QVERIFY(f.open(QFile::WriteOnly | QFile::Truncate));
    f.write(content);
}

}

// Qt Test finds the test functions through the meta-object, so they must be private slots. As the
// class is declared in a source file, the moc output is included at the end.
class LineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first init(). Test mode must be on by then, because init() deletes the
    // asset directory and would otherwise delete the one in the user's real cache.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        s_previousFilter = QLoggingCategory::installFilter(enableCoreDebug);
    }

    // Files left by an earlier test or an earlier run would make hasLogo() true too soon and keep
    // downloadOnApply() from queueing requests. A missing directory is no problem for
    // removeRecursively().
    void init()
    {
        QDir(assetDir()).removeRecursively();
    }

    // Each pair has two expectations, one for strict and one for relaxed comparison. Relaxed
    // matching accepts additional whole words; in this table it never rejects a pair that strict
    // matching accepts.
    void lineName_data()
    {
        QTest::addColumn<QString>("lhs");
        QTest::addColumn<QString>("rhs");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<bool>("relaxed");

        QTest::newRow("equal ignoring case") << u"u2"_qs << u"U2"_qs << true << true;
        QTest::newRow("space and case") << u"S1"_qs << u"s 1"_qs << true << true;
        QTest::newRow("space in first name") << u"S 1"_qs << u"s1"_qs << true << true;
        QTest::newRow("punctuation") << u"S-1"_qs << u"S1"_qs << true << true;
        QTest::newRow("trailing punctuation") << u"S1-"_qs << u"S1"_qs << true << true;
        // A shared prefix is not enough in either mode: S1 must not match S12, since the extra
        // digit makes it another line.
        QTest::newRow("longer number") << u"S1"_qs << u"S12"_qs << false << false;
        QTest::newRow("longer number reversed") << u"S12"_qs << u"S1"_qs << false << false;
        // Relaxed mode accepts the leftover "123" because a space separates it from "ICE". Without
        // that space, as in the "no word break" row, the same leftover is rejected.
        QTest::newRow("continues after word break") << u"ICE 123"_qs << u"ICE"_qs << false << true;
        QTest::newRow("continues after word break reversed") << u"ICE"_qs << u"ICE 123"_qs << false << true;
        QTest::newRow("prefixed word") << u"42"_qs << u"STR 42"_qs << false << true;
        QTest::newRow("prefixed word reversed") << u"STR 42"_qs << u"42"_qs << false << true;
        QTest::newRow("no word break") << u"ICE"_qs << u"ICE123"_qs << false << false;
        // Punctuation is not simply removed before comparing, or both sides would become "5" and
        // match. Compare this with "S1-" and "S1", which do match.
        QTest::newRow("swapped punctuation") << u"5-"_qs << u"-5"_qs << false << false;
        // The additional text may also sit in the middle: "RE" and "7" agree at both ends and
        // "Express" is the surplus. When the surplus is a number, as in "Bus 5 Express" against
        // "Bus Express", the names stay different.
        QTest::newRow("inserted word") << u"RE 7"_qs << u"RE Express 7"_qs << false << true;
        QTest::newRow("inserted word reversed") << u"RE Express 7"_qs << u"RE 7"_qs << false << true;
        QTest::newRow("inserted digit") << u"Bus 5 Express"_qs << u"Bus Express"_qs << false << false;
        QTest::newRow("different") << u"U1"_qs << u"U2"_qs << false << false;
        // Two empty names are equal, but an empty name is no wildcard: against "S1" it fails even
        // in relaxed mode.
        QTest::newRow("both empty") << QString() << QString() << true << true;
        QTest::newRow("one empty") << QString() << u"S1"_qs << false << false;
        QTest::newRow("other empty") << u"S1"_qs << QString() << false << false;
        // Case folding has to be Unicode-aware; comparing only ASCII letters without case would
        // fail on this pair.
        QTest::newRow("non-ASCII case") << u"Ü 1"_qs << u"ü1"_qs << true << true;
    }

    void lineName()
    {
        QFETCH(QString, lhs);
        QFETCH(QString, rhs);
        QFETCH(bool, strict);
        QFETCH(bool, relaxed);

        QCOMPARE(isSameLineName(lhs, rhs, false), strict);
        // The strict function must agree with isSameLineName() when its last argument is false, so
        // both are checked against the same column.
        QCOMPARE(isSameLineNameStrict(lhs, rhs), strict);
        QCOMPARE(isSameLineName(lhs, rhs, true), relaxed);
    }

    // Unknown matches a mode on either side, and Train stands for the more specific rail kinds.
    // The remaining rows pair distinct modes that must stay apart.
    void compatibleMode_data()
    {
        QTest::addColumn<Line::Mode>("lhs");
        QTest::addColumn<Line::Mode>("rhs");
        QTest::addColumn<bool>("compatible");

        QTest::newRow("equal") << Line::Bus << Line::Bus << true;
        QTest::newRow("unknown left") << Line::Unknown << Line::Tramway << true;
        QTest::newRow("unknown right") << Line::Ferry << Line::Unknown << true;
        QTest::newRow("train and rapid transit") << Line::Train << Line::RapidTransit << true;
        QTest::newRow("local train and train") << Line::LocalTrain << Line::Train << true;
        QTest::newRow("train and long distance") << Line::Train << Line::LongDistanceTrain << true;
        // Compatibility is not transitive: both kinds are compatible with Train, yet not with each
        // other. Code that groups lines by mode cannot chain the results.
        QTest::newRow("two train kinds") << Line::LocalTrain << Line::LongDistanceTrain << false;
        QTest::newRow("train and metro") << Line::Train << Line::Metro << false;
        QTest::newRow("bus and tram") << Line::Bus << Line::Tramway << false;
        QTest::newRow("bus and coach") << Line::Bus << Line::Coach << false;
    }

    void compatibleMode()
    {
        QFETCH(Line::Mode, lhs);
        QFETCH(Line::Mode, rhs);
        QFETCH(bool, compatible);
        QCOMPARE(isCompatibleLineMode(lhs, rhs), compatible);
    }

    // The rows sit mostly at the edges of the number blocks and on exceptions inside them. For
    // example 198 still belongs to the block of 100, while 199 is Unknown and has to be logged.
    void gtfsRouteType_data()
    {
        QTest::addColumn<int>("routeType");
        QTest::addColumn<Line::Mode>("mode");
        QTest::addColumn<bool>("logged");

        // This is the one Unknown result here that must stay silent; the other unmapped numbers,
        // such as 11 or 99, are reported.
        QTest::newRow("-1") << -1 << Line::Unknown << false;
        QTest::newRow("0") << 0 << Line::Tramway << false;
        QTest::newRow("1") << 1 << Line::Metro << false;
        QTest::newRow("2") << 2 << Line::Train << false;
        QTest::newRow("3") << 3 << Line::Bus << false;
        QTest::newRow("4") << 4 << Line::Ferry << false;
        QTest::newRow("5") << 5 << Line::Tramway << false;
        QTest::newRow("6") << 6 << Line::Tramway << false;
        QTest::newRow("7") << 7 << Line::Funicular << false;
        QTest::newRow("11") << 11 << Line::Unknown << true;
        QTest::newRow("99") << 99 << Line::Unknown << true;
        QTest::newRow("100") << 100 << Line::Train << false;
        QTest::newRow("101") << 101 << Line::LongDistanceTrain << false;
        QTest::newRow("102") << 102 << Line::LongDistanceTrain << false;
        QTest::newRow("106") << 106 << Line::LocalTrain << false;
        QTest::newRow("109") << 109 << Line::RapidTransit << false;
        QTest::newRow("198") << 198 << Line::Train << false;
        QTest::newRow("199") << 199 << Line::Unknown << true;
        QTest::newRow("200") << 200 << Line::Coach << false;
        QTest::newRow("298") << 298 << Line::Coach << false;
        QTest::newRow("299") << 299 << Line::Unknown << true;
        QTest::newRow("400") << 400 << Line::RapidTransit << false;
        // 401 and 402 are exceptions within their block: the neighbours 400 and 403 give
        // RapidTransit, these two give Metro.
        QTest::newRow("401") << 401 << Line::Metro << false;
        QTest::newRow("402") << 402 << Line::Metro << false;
        QTest::newRow("403") << 403 << Line::RapidTransit << false;
        QTest::newRow("498") << 498 << Line::RapidTransit << false;
        QTest::newRow("499") << 499 << Line::Unknown << true;
        QTest::newRow("700") << 700 << Line::Bus << false;
        // An exception inside the bus block, which otherwise runs on to 898. A check for the block
        // placed ahead of this value would turn it into Bus.
        QTest::newRow("717") << 717 << Line::Taxi << false;
        QTest::newRow("898") << 898 << Line::Bus << false;
        QTest::newRow("899") << 899 << Line::Unknown << true;
        QTest::newRow("900") << 900 << Line::Tramway << false;
        QTest::newRow("998") << 998 << Line::Tramway << false;
        QTest::newRow("1000") << 1000 << Line::Boat << false;
        QTest::newRow("1099") << 1099 << Line::Unknown << true;
        QTest::newRow("1100") << 1100 << Line::Air << false;
        QTest::newRow("1200") << 1200 << Line::Ferry << false;
        QTest::newRow("1300") << 1300 << Line::Tramway << false;
        QTest::newRow("1400") << 1400 << Line::Funicular << false;
        QTest::newRow("1500") << 1500 << Line::Taxi << false;
        // Same pattern as 717: a single Boat value between taxi values, so it has to be tested
        // before its range.
        QTest::newRow("1502") << 1502 << Line::Boat << false;
        QTest::newRow("1598") << 1598 << Line::Taxi << false;
        QTest::newRow("1599") << 1599 << Line::Unknown << true;
        QTest::newRow("1699") << 1699 << Line::Unknown << true;
        // The value stands alone and is not the start of a range; 1701 is already unknown.
        QTest::newRow("1700") << 1700 << Line::RideShare << false;
        QTest::newRow("1701") << 1701 << Line::Unknown << true;
    }

    void gtfsRouteType()
    {
        QFETCH(int, routeType);
        QFETCH(Line::Mode, mode);
        QFETCH(bool, logged);

        // Installed right before the conversion and active until the function returns, so the list
        // holds just what the conversion and the checks after it emit.
        MessageCapture capture;
        QCOMPARE(lineModeFromGtfsRouteType(routeType), mode);

        const auto messages = MessageCapture::messages();
        if (logged) {
            // Exactly one message is required, and front() is read only after this check, as
            // QCOMPARE returns on failure. The message reaches the handler only while
            // enableCoreDebug() keeps the category on.
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages.front(), QLatin1String("encountered unknown GTFS (extended) route type: ") + QString::number(routeType));
        } else {
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
        }
    }

    // The rows fix the precedence of the lookups: a complete known name wins over a word that is
    // merely contained in the text, and case is ignored in both steps.
    void modeString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Line::Mode>("mode");

        QTest::newRow("empty") << QString() << Line::Unknown;
        QTest::newRow("submode") << u"suburbanRailway"_qs << Line::RapidTransit;
        // The text contains "train" as well, so a search for contained words could end at Train.
        // The complete name has to be looked up first.
        QTest::newRow("submode before contained word") << u"trainFerry"_qs << Line::Ferry;
        QTest::newRow("submode case") << u"LOCAL"_qs << Line::LocalTrain;
        QTest::newRow("tube") << u"tube"_qs << Line::Metro;
        QTest::newRow("mode name") << u"Metro"_qs << Line::Metro;
        QTest::newRow("subway") << u"subway"_qs << Line::Metro;
        QTest::newRow("rail") << u"rail"_qs << Line::Train;
        QTest::newRow("lift") << u"lift"_qs << Line::Tramway;
        QTest::newRow("unknown") << u"unknown"_qs << Line::Unknown;
        QTest::newRow("contains tram") << u"Tramway"_qs << Line::Tramway;
        QTest::newRow("contains bus") << u"trolleybus"_qs << Line::Bus;
        // With spaces the text is not recognized as the submode, so only "rail" within it counts
        // and the result is the generic Train. The next row, written as one word, gives
        // LongDistanceTrain.
        QTest::newRow("high speed with space") << u"High speed rail"_qs << Line::Train;
        QTest::newRow("highspeed") << u"highSpeedRail"_qs << Line::LongDistanceTrain;
        // Both "boat" and "bus" occur in the text, so the order of the contained-word checks
        // decides.
        QTest::newRow("contains boat before bus") << u"boatbus"_qs << Line::Boat;
        QTest::newRow("nothing") << u"hovercraft"_qs << Line::Unknown;
    }

    void modeString()
    {
        QFETCH(QString, text);
        QFETCH(Line::Mode, mode);
        QCOMPARE(lineModeFromModeString(text), mode);
    }

    // Two lines are the same when their modes are compatible and their names match, where the mode
    // string may be part of the name on one side.
    void isSame_data()
    {
        QTest::addColumn<Line>("lhs");
        QTest::addColumn<Line>("rhs");
        QTest::addColumn<bool>("same");

        QTest::newRow("train and rapid transit") << makeLine(Line::Train, u"S1"_qs) << makeLine(Line::RapidTransit, u"S1"_qs) << true;
        QTest::newRow("bus and tram") << makeLine(Line::Bus, u"5"_qs) << makeLine(Line::Tramway, u"5"_qs) << false;
        QTest::newRow("unknown and bus") << makeLine(Line::Unknown, u"5"_qs) << makeLine(Line::Bus, u"5"_qs) << true;
        QTest::newRow("different names") << makeLine(Line::Bus, u"5"_qs) << makeLine(Line::Bus, u"6"_qs) << false;
        // Neither plain name comparison nor equal mode strings help here: "ICE" and "599" have to
        // be joined to match "ICE 599". With 598 the joined name differs, so the last row expects
        // false.
        QTest::newRow("mode string and name") << makeLine(Line::LongDistanceTrain, u"599"_qs, u"ICE"_qs)
                                              << makeLine(Line::LongDistanceTrain, u"ICE 599"_qs) << true;
        QTest::newRow("name and mode string") << makeLine(Line::LongDistanceTrain, u"ICE 599"_qs)
                                              << makeLine(Line::LongDistanceTrain, u"599"_qs, u"ICE"_qs) << true;
        QTest::newRow("both combined") << makeLine(Line::Train, u"7"_qs, u"RE"_qs) << makeLine(Line::Train, u"7"_qs, u"RE"_qs) << true;
        QTest::newRow("other number") << makeLine(Line::Train, u"598"_qs, u"ICE"_qs) << makeLine(Line::Train, u"ICE 599"_qs) << false;
    }

    void isSame()
    {
        QFETCH(Line, lhs);
        QFETCH(Line, rhs);
        QFETCH(bool, same);
        QCOMPARE(Line::isSame(lhs, rhs), same);
        // The rows list most pairs in one order only; the swapped call checks that the result does
        // not depend on it.
        QCOMPARE(Line::isSame(rhs, lhs), same);
    }

    // A merged name should not repeat the mode string. The first two columns pairs are the inputs,
    // the last pair is the expected result.
    void mergeName_data()
    {
        QTest::addColumn<QString>("lhsName");
        QTest::addColumn<QString>("lhsModeString");
        QTest::addColumn<QString>("rhsName");
        QTest::addColumn<QString>("rhsModeString");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("modeString");

        QTest::newRow("mode string stripped") << u"ICE 599"_qs << u"ICE"_qs << u"599"_qs << u"ICE"_qs << u"599"_qs << u"ICE"_qs;
        // The left side has no mode string, so "ICE" comes from the right and is then stripped
        // from "ice 599" although the case differs. Stripping therefore has to follow the choice
        // of the merged mode string.
        QTest::newRow("stripped ignoring case") << u"ice 599"_qs << QString() << u"599"_qs << u"ICE"_qs << u"599"_qs << u"ICE"_qs;
        // The longer mode string is kept, and it is the one removed: "RE 7" without "RE" leaves
        // "7". Stripping "R" instead would leave "E 7".
        QTest::newRow("longer mode string") << u"RE 7"_qs << u"R"_qs << u"7"_qs << u"RE"_qs << u"7"_qs << u"RE"_qs;
        QTest::newRow("no mode string, trimmed") << u" 5 "_qs << QString() << u"5"_qs << QString() << u"5"_qs << QString();
        // a mode that is the first letter of the name is no prefix of it
        QTest::newRow("S") << u"S1"_qs << u"S"_qs << u"S1"_qs << u"S"_qs << u"S1"_qs << u"S"_qs;
        // The right side has no mode string, yet the left one's "U" survives the merge, and "U2"
        // is not cut down to "2" because no word break follows the letter.
        QTest::newRow("U") << u"U2"_qs << u"U"_qs << u"U2"_qs << QString() << u"U2"_qs << u"U"_qs;
        QTest::newRow("R") << u"RE7"_qs << u"R"_qs << u"RE7"_qs << u"R"_qs << u"RE7"_qs << u"R"_qs;
        // Removing the mode string here would leave an empty name, so the name is kept whole.
        QTest::newRow("name is the mode") << u"Bus"_qs << u"Bus"_qs << u"Bus"_qs << u"Bus"_qs << u"Bus"_qs << u"Bus"_qs;
    }

    void mergeName()
    {
        QFETCH(QString, lhsName);
        QFETCH(QString, lhsModeString);
        QFETCH(QString, rhsName);
        QFETCH(QString, rhsModeString);

        // Both modes are Unknown so that only names and mode strings influence the result.
        const auto merged = Line::merge(makeLine(Line::Unknown, lhsName, lhsModeString), makeLine(Line::Unknown, rhsName, rhsModeString));
        QTEST(merged.name(), "name");
        QTEST(merged.modeString(), "modeString");
    }

    // A specific rail kind replaces the generic Train in either order, and a known mode replaces
    // Unknown. When neither rule applies, as with Bus and Coach, the left side wins.
    void mergeMode_data()
    {
        QTest::addColumn<Line::Mode>("lhs");
        QTest::addColumn<Line::Mode>("rhs");
        QTest::addColumn<Line::Mode>("merged");

        QTest::newRow("generic train takes the kind") << Line::Train << Line::LongDistanceTrain << Line::LongDistanceTrain;
        QTest::newRow("kind stays") << Line::LongDistanceTrain << Line::Train << Line::LongDistanceTrain;
        QTest::newRow("train stays against unknown") << Line::Train << Line::Unknown << Line::Train;
        QTest::newRow("unknown takes other") << Line::Unknown << Line::Bus << Line::Bus;
        QTest::newRow("known stays") << Line::Bus << Line::Unknown << Line::Bus;
        QTest::newRow("lhs preferred") << Line::Bus << Line::Coach << Line::Bus;
    }

    void mergeMode()
    {
        QFETCH(Line::Mode, lhs);
        QFETCH(Line::Mode, rhs);
        QTEST(Line::merge(makeLine(lhs, u"1"_qs), makeLine(rhs, u"1"_qs)).mode(), "merged");
    }

    // The more saturated colour wins in both orders: grey has saturation 0, so red replaces it. An
    // invalid colour loses to a valid one, even to grey.
    void mergeColors_data()
    {
        QTest::addColumn<QColor>("lhs");
        QTest::addColumn<QColor>("rhs");
        QTest::addColumn<QColor>("merged");

        const QColor grey(0x80, 0x80, 0x80);
        const QColor red(0xff, 0, 0);
        QTest::newRow("grey and red") << grey << red << red;
        QTest::newRow("red and grey") << red << grey << red;
        QTest::newRow("only rhs") << QColor() << grey << grey;
        QTest::newRow("only lhs") << grey << QColor() << grey;
        QTest::newRow("none") << QColor() << QColor() << QColor();
        // Both colours are fully saturated, so brightness breaks the tie: red 0xff beats red 0x80.
        QTest::newRow("brighter at equal saturation") << QColor(0x80, 0, 0) << red << red;
    }

    void mergeColors()
    {
        QFETCH(QColor, lhs);
        QFETCH(QColor, rhs);
        auto l = makeLine(Line::Bus, u"1"_qs);
        l.setColor(lhs);
        l.setTextColor(lhs);
        auto r = makeLine(Line::Bus, u"1"_qs);
        r.setColor(rhs);
        r.setTextColor(rhs);
        l.setOperatorName(u"Short"_qs);
        r.setOperatorName(u"Longer name"_qs);

        const auto merged = Line::merge(l, r);
        QTEST(merged.color(), "merged");
        // Text colour follows a simpler rule than line colour: the left one stays whenever it is
        // valid. In the first row the merged colour is red, but the text colour remains grey.
        QCOMPARE(merged.textColor(), lhs.isValid() ? lhs : rhs);
        // The operator name comes from the right side here, because the longer of the two names is
        // kept.
        QCOMPARE(merged.operatorName(), u"Longer name"_qs);
    }

    void metaData()
    {
        auto line = makeLine(Line::Tramway, u"M4"_qs);
        QVERIFY(!line.hasColor());
        // Copied before the metadata is applied, so it must still be without a colour after the
        // original changes.
        const auto copy = line;

        // With false only the lookup takes place; downloadOnApply() passes true to have the logo
        // files fetched as well.
        line.applyMetaData(berlinTramStop(), false);
        QCOMPARE(line.color(), QColor(0xbb, 0, 0));
        QVERIFY(line.hasColor());
        // the copy shares no record with the changed line
        QVERIFY(!copy.hasColor());
        QVERIFY(!copy.color().isValid());

        // the entry's colour wins over one set by the service
        line.setColor(QColor(0, 0, 0xff));
        QCOMPARE(line.color(), QColor(0xbb, 0, 0));
        QCOMPARE(Line::toJson(line).value(u"color"_qs).toString(), u"#bb0000"_qs);

        // a merge keeps lhs's entry
        QCOMPARE(Line::merge(line, makeLine(Line::Tramway, u"M4"_qs)).color(), QColor(0xbb, 0, 0));

        // applying elsewhere drops the previous entry
        Location paris;
        paris.setCoordinate(48.8566f, 2.3522f);
        line.applyMetaData(paris, false);
        // The blue set earlier was stored underneath the entry and only hidden by it, so it shows
        // again once the entry is gone.
        QCOMPARE(line.color(), QColor(0, 0, 0xff));

        // nothing happens without a coordinate or a name
        auto noCoordinate = makeLine(Line::Tramway, u"M4"_qs);
        noCoordinate.applyMetaData(Location(), false);
        QVERIFY(!noCoordinate.hasColor());
        auto noName = makeLine(Line::Tramway, QString());
        noName.applyMetaData(berlinTramStop(), false);
        QVERIFY(!noName.hasColor());

        // an incompatible mode finds nothing
        auto bus = makeLine(Line::Bus, u"M4"_qs);
        bus.applyMetaData(berlinTramStop(), false);
        QVERIFY(!bus.hasColor());
    }

    // Lines and routes behave as values: setters on a copy must detach it first, or the source
    // would change too. The route half also checks that replacing the copy's line leaves the first
    // route's line in place.
    void copyOnWrite()
    {
        const auto line = makeLine(Line::Bus, u"5"_qs, u"Bus"_qs);
        auto copy = line;
        copy.setName(u"6"_qs);
        copy.setMode(Line::Tramway);
        copy.setColor(Qt::red);
        QCOMPARE(line.name(), u"5"_qs);
        QCOMPARE(line.mode(), Line::Bus);
        QVERIFY(!line.hasColor());

        Route route;
        route.setLine(line);
        auto routeCopy = route;
        routeCopy.setDirection(u"North"_qs);
        routeCopy.setLine(copy);
        QVERIFY(route.direction().isEmpty());
        QCOMPARE(route.line().name(), u"5"_qs);
    }

    // Logo state is read from the files at call time: the same line object reports no logo, then
    // one, without applying the metadata again. No AssetRepository is created here, so the lookup
    // has to work from the directory alone.
    void logos()
    {
        auto line = makeLine(Line::Tramway, u"M4"_qs);
        line.applyMetaData(berlinTramStop(), false);
        QVERIFY(!line.hasLogo());
        QVERIFY(!line.hasModeLogo());

        writeAsset(u"Berlin Tram M4.svg"_qs, "<svg/>");
        writeAsset(u"Tram-Logo.svg"_qs, {}); // known not to be fetchable
        QVERIFY(line.hasLogo());
        // The logo is a file URL in encoded form, not a path, so the spaces in the name appear as
        // %20.
        QCOMPARE(line.logo(), QUrl::fromLocalFile(assetDir() + u"Berlin Tram M4.svg"_qs).toString(QUrl::FullyEncoded));
        QVERIFY(line.logo().startsWith(u"file:"_qs));
        QVERIFY(line.logo().endsWith(u"Berlin%20Tram%20M4.svg"_qs));
        // The file exists but is empty, so existence alone must not count as having a logo;
        // modeLogo() likewise gives an empty string.
        QVERIFY(!line.hasModeLogo());
        QVERIFY(line.modeLogo().isEmpty());
    }

    void downloadOnApply()
    {
        // Declared before the repository so that it is destroyed after it. The provider lambda
        // captures it by reference and must not outlive it.
        Test::FakeNetworkAccessManager nam;
        nam.setDefaultReply(Test::CannedReply::withBody("<svg/>", "image/svg+xml"));
        AssetRepository repo;
        // applyMetaData() is given no repository, so the download request has to reach this object
        // through the instance pointer.
        QCOMPARE(AssetRepository::instance(), &repo);
        repo.setNetworkAccessManagerProvider([&nam]() { return &nam; });
        // The spy is connected before the download starts, so the signal cannot be missed.
        QSignalSpy finishedSpy(&repo, &AssetRepository::downloadFinished);

        auto line = makeLine(Line::Tramway, u"M4"_qs);
        line.applyMetaData(berlinTramStop(), true);
        // The files are queued and not fetched inside the call, which is why the logos are checked
        // only after waiting for the signal.
        QVERIFY(!repo.isQueueEmpty());
        QVERIFY(finishedSpy.wait());
        // One signal covers the whole queue: two files are requested, but the signal arrives once.
        QCOMPARE(finishedSpy.size(), 1);

        QCOMPARE(nam.requests().size(), 2);
        // The line logo is requested before the mode logo, and the file name is percent-encoded in
        // the URL.
        QCOMPARE(nam.requests()[0].url.toString(QUrl::FullyEncoded),
                 u"https://commons.wikimedia.org/wiki/Special:Redirect/file/Berlin%20Tram%20M4.svg"_qs);
        QCOMPARE(nam.requests()[1].url.toString(QUrl::FullyEncoded), u"https://commons.wikimedia.org/wiki/Special:Redirect/file/Tram-Logo.svg"_qs);
        QVERIFY(line.hasLogo());
        QVERIFY(line.hasModeLogo());

        // already stored: nothing more to fetch
        auto other = makeLine(Line::Tramway, u"M4"_qs);
        other.applyMetaData(berlinTramStop(), true);
        QVERIFY(repo.isQueueEmpty());
        QCOMPARE(nam.requests().size(), 2);
    }

    // Unset values are left out of the JSON, so a default line gives an empty object and a line
    // with only a mode gives a single key. The mode is written by its name, not its number.
    void lineJson()
    {
        QCOMPARE(Line::toJson(Line()), QJsonObject());

        const auto bus = Line::toJson(makeLine(Line::Bus, QString()));
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // comma inside the braces.
        QCOMPARE(bus, (QJsonObject{{u"mode"_qs, u"Bus"_qs}}));

        auto line = makeLine(Line::RapidTransit, u"S3"_qs, u"S-Bahn"_qs);
        line.setColor(QColor(0x12, 0x34, 0x56));
        line.setTextColor(Qt::white);
        line.setOperatorName(u"Operator"_qs);
        const auto obj = Line::toJson(line);
        QCOMPARE(obj.value(u"color"_qs).toString(), u"#123456"_qs);
        QCOMPARE(obj.value(u"textColor"_qs).toString(), u"#ffffff"_qs);
        QCOMPARE(obj.value(u"mode"_qs).toString(), u"RapidTransit"_qs);
        // No logo has been stored for this line, so no such key is written, and the derived
        // hasColor flag stays out as well.
        QVERIFY(!obj.contains(u"logo"_qs));
        QVERIFY(!obj.contains(u"hasColor"_qs));

        const auto back = Line::fromJson(obj);
        QCOMPARE(back.name(), line.name());
        QCOMPARE(back.modeString(), line.modeString());
        QCOMPARE(back.mode(), line.mode());
        QCOMPARE(back.color(), line.color());
        QCOMPARE(back.textColor(), line.textColor());
        QCOMPARE(back.operatorName(), line.operatorName());
        // Writing the parsed line again must give the same object, which also covers keys not
        // compared one by one above.
        QCOMPARE(Line::toJson(back), obj);
    }

    void routeDirection()
    {
        Route route;
        QVERIFY(route.direction().isEmpty());

        Location airport;
        airport.setName(u"Airport"_qs);
        route.setDestination(airport);
        // Without a direction of its own the route reports the name of its destination, and the
        // JSON carries this derived value too. An explicit direction, set below, takes precedence.
        QCOMPARE(route.direction(), u"Airport"_qs);
        QCOMPARE(Route::toJson(route).value(u"direction"_qs).toString(), u"Airport"_qs);

        route.setDirection(u"Terminal 2"_qs);
        QCOMPARE(route.direction(), u"Terminal 2"_qs);
    }

    // Direction and name are varied while the line stays equal, so each row depends on these two
    // alone.
    void routeIsSame_data()
    {
        QTest::addColumn<QString>("lhsDirection");
        QTest::addColumn<QString>("lhsName");
        QTest::addColumn<QString>("rhsDirection");
        QTest::addColumn<QString>("rhsName");
        QTest::addColumn<bool>("same");

        // "S1" and "X9" differ, yet the route counts as the same: names this short are not used to
        // tell routes apart. "Express 1" and "Regional 1" are long enough to do so.
        QTest::newRow("short names pass") << u"Airport"_qs << u"S1"_qs << u"Airport"_qs << u"X9"_qs << true;
        QTest::newRow("empty name passes") << u"Airport"_qs << QString() << u"Airport"_qs << u"Express 1"_qs << true;
        QTest::newRow("names differ") << u"Airport"_qs << u"Express 1"_qs << u"Airport"_qs << u"Regional 1"_qs << false;
        // Longer names may differ if one ends with the other, as "Airport Express" ends with
        // "Express".
        QTest::newRow("name ends with other") << u"Airport"_qs << u"Airport Express"_qs << u"Airport"_qs << u"Express"_qs << true;
        QTest::newRow("directions differ") << u"Airport"_qs << QString() << u"Harbour"_qs << QString() << false;
    }

    void routeIsSame()
    {
        QFETCH(QString, lhsDirection);
        QFETCH(QString, lhsName);
        QFETCH(QString, rhsDirection);
        QFETCH(QString, rhsName);

        Route lhs;
        lhs.setLine(makeLine(Line::Bus, u"5"_qs));
        lhs.setDirection(lhsDirection);
        lhs.setName(lhsName);
        Route rhs;
        rhs.setLine(makeLine(Line::Bus, u"5"_qs));
        rhs.setDirection(rhsDirection);
        rhs.setName(rhsName);

        QTEST(Route::isSame(lhs, rhs), "same");
        QTEST(Route::isSame(rhs, lhs), "same");

        // the lines decide once direction and name agree
        rhs.setLine(makeLine(Line::Tramway, u"5"_qs));
        // Bus and Tramway are incompatible, so the result must be false even with equal line
        // names. The check says something new only for the rows that expected true above.
        QVERIFY(!Route::isSame(lhs, rhs));
    }

    // Each side holds part of the data: the left one the mode string, the right one the specific
    // mode, the destination and the route name. The merged route has to combine them and then
    // survive a JSON round trip.
    void routeMergeAndJson()
    {
        Location airport;
        airport.setName(u"Airport"_qs);
        airport.setCoordinate(52.36f, 13.50f);

        Route lhs;
        lhs.setLine(makeLine(Line::Train, u"ICE 599"_qs, u"ICE"_qs));
        Route rhs;
        rhs.setLine(makeLine(Line::LongDistanceTrain, u"599"_qs));
        rhs.setDestination(airport);
        rhs.setName(u"Sprinter"_qs);

        const auto merged = Route::merge(lhs, rhs);
        // The mode string "ICE" from the left line is stripped from "ICE 599", which leaves the
        // same "599" that the right line has.
        QCOMPARE(merged.line().name(), u"599"_qs);
        QCOMPARE(merged.line().mode(), Line::LongDistanceTrain);
        // Neither input has an explicit direction, so this text comes from the destination taken
        // over from the right side.
        QCOMPARE(merged.direction(), u"Airport"_qs);
        QCOMPARE(merged.destination().name(), u"Airport"_qs);
        QCOMPARE(merged.name(), u"Sprinter"_qs);
        // merging left both inputs alone
        QCOMPARE(lhs.line().name(), u"ICE 599"_qs);
        QVERIFY(lhs.direction().isEmpty());

        const auto obj = Route::toJson(merged);
        QCOMPARE(obj.value(u"direction"_qs).toString(), u"Airport"_qs);
        QCOMPARE(obj.value(u"name"_qs).toString(), u"Sprinter"_qs);
        QCOMPARE(obj.value(u"line"_qs).toObject().value(u"name"_qs).toString(), u"599"_qs);
        QCOMPARE(obj.value(u"destination"_qs).toObject().value(u"name"_qs).toString(), u"Airport"_qs);

        const auto back = Route::fromJson(obj);
        QCOMPARE(back.line().name(), u"599"_qs);
        QCOMPARE(back.line().mode(), Line::LongDistanceTrain);
        QCOMPARE(back.destination().name(), u"Airport"_qs);
        QCOMPARE(back.destination().latitude(), 52.36f);
        QCOMPARE(back.direction(), u"Airport"_qs);
        // The first write stored the derived direction and reading it back sets it, so a second
        // write must still give an identical object.
        QCOMPARE(Route::toJson(back), obj);

        // an empty route writes neither line nor destination
        QCOMPARE(Route::toJson(Route()), QJsonObject());
    }
};

// No GUI application is needed, but an application object is: the wait for downloadFinished runs
// an event loop.
QTEST_GUILESS_MAIN(LineTest)

#include "linetest.moc"
