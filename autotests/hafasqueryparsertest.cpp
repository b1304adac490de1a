/*
 * Feeds HafasQueryParser recorded files, hand-written fragments and built binary documents, then
 * compares the objects and the error state it leaves behind. The tests that parse a response
 * configure their parser through setUp, and a slot ending in _data supplies the rows for the slot
 * of the same name. For the binary format, an Answer is encoded to bytes, the encoder notes where
 * each table landed in a Layout, and tests patch bytes at those places before compressing and
 * parsing. Expected log output is part of many checks, so ignoreMessage and failOnWarning have to
 * be set before the parse they concern.
 */
#include "hafas/hafasqueryparser.h"
#include "hafasbinaryjourneywriter.h"

#include "journey.h"
#include "location.h"
#include "notesutil_p.h"
#include "stopover.h"
#include "testdata.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;
namespace Bin = Movari::Test::HafasBinary;

namespace {
// Kept distinct from "ibnr", so a check can tell the identifier as delivered from the normalised
// one the parser adds beside it.
constexpr auto ownType = "testquery"_L1;

// Gives a parser the configuration that the expected values in this file rest on; changing an
// entry here changes results in many tests.
void setUp(HafasQueryParser &parser)
{
    parser.setLocationIdentifierTypes(ownType, u"ibnr"_s);
    // Maps the class number of a line to its mode. 64 is left out on purpose for the checks: the
    // sample bus has class 64 and must come out as Line::Unknown.
    static const std::vector<HafasLineModeMapEntry> modes{
        {1, Line::LongDistanceTrain},
        {2, Line::LongDistanceTrain},
        {4, Line::LocalTrain},
        {16, Line::RapidTransit},
        {32, Line::Bus},
    };
    parser.setLineModeMap(modes);
    // Decides which identifiers are also reported as "ibnr": 8000105 is, while 123 and 100001 keep
    // just their own type.
    parser.setStandardLocationIdentfierCountries({80});
}

// the formats carry local times without a zone
QDateTime local(int year, int month, int day, int hour, int minute)
{
    // Without a zone argument Qt builds a local time, so expected and parsed values agree whatever
    // zone the test machine is in.
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Day 1 is 1 January 1980, hence the last day of 1979 as origin. 1 March 2024 gives 16132. The
// result has 16 bits, so dates must stay within 65535 days of the origin.
uint16_t daysSince1980(QDate date)
{
    return uint16_t(QDate(1979, 12, 31).daysTo(date));
}

// a small but complete answer: every section type, stops, comments, attributes and disruptions
Bin::Answer sampleAnswer()
{
    Bin::Answer answer;
    answer.baseDate = daysSince1980(QDate(2024, 3, 1));
    // Larger than the 26 bytes that a stop record needs up to and including its station index at
    // offset 24. The parser therefore has to step by the size given in the document to find the
    // second stop.
    answer.stopRecordSize = 30;
    // Sections and stops refer to these by position. The numbers after the identifier are
    // longitude, then latitude, in millionths of a degree: 8663785 is 8.663785. Names are Latin-1
    // bytes, and a hex escape runs on while hex digits follow, so a letter from a to f directly
    // after one would be swallowed.
    answer.stations = {
        {"Frankfurt(Main)Hbf", 8000105, 8663785, 50107149},
        {"Mainz Hbf", 8000240, 8258723, 50001112},
        {"K\xf6ln Hbf", 8000207, 6958730, 50943029},
        {"R\xfcsselsheim Opelwerk", 123, 8413000, 49993000},
        {"Bonn Hbf", 8000044, 7097136, 50732008},
    };

    Bin::Journey first;
    Bin::Section walk;
    // Types used in this answer: 1 is a walk, 2 public transport, 3 a transfer. The ICE and the
    // S-Bahn leave the type at its default, which must read back as public transport.
    walk.type = 1;
    walk.from = 3;
    walk.to = 0;
    walk.departure = 805;
    walk.arrival = 815;
    // Line name, platform, comment and expected time are filled in although they mean nothing for
    // a walk; binaryJourneys checks that none of them reaches the result.
    walk.lineName = "Fussweg";
    walk.departurePlatform = "1";
    walk.comments = {"XX - not for walks"};
    walk.expectedDeparture = 806;
    first.sections.push_back(walk);

    Bin::Section ice;
    ice.from = 0;
    ice.to = 2;
    ice.departure = 830;
    // Times are hours times 100 plus minutes, and hours may pass 23 to reach later days: 2515 is
    // 01:15 on the day after the base date.
    ice.arrival = 2515;
    // Padded with spaces, like the direction below, so the checks notice when trimming gets lost.
    ice.lineName = "  ICE 123 ";
    ice.departurePlatform = "7";
    ice.arrivalPlatform = "4";
    ice.attributes = {{"Class", "1"}, {"Operator", "DB Fernverkehr"}, {"Direction", "  K\xf6ln Hbf  "}};
    // One comment for each case: a two-letter prefix that is cut off, a prefix with nothing behind
    // it, and text without a prefix.
    ice.comments = {"BR - Bordrestaurant", "xy - ", "Fahrradmitnahme reservierungspflichtig"};
    ice.expectedDeparture = 835;
    ice.expectedArrival = 2520;
    // No expected arrival platform is set, so the result must leave that one empty instead of
    // copying the scheduled 4.
    ice.expectedDeparturePlatform = "8";
    // Fields are station index, scheduled arrival and departure, expected arrival and departure,
    // then scheduled and expected platform. The second stop has no expected values, so that absent
    // times and present ones sit side by side in the table.
    ice.stops = {
        {1, 915, 917, 920, 922, "4a", "5"},
        {4, 1000, 1002, Bin::noTime, Bin::noTime, "2", {}},
    };
    first.sections.push_back(ice);

    Bin::Section transfer;
    transfer.type = 3;
    transfer.from = 2;
    transfer.to = 2;
    transfer.departure = 2520;
    transfer.arrival = 2530;
    first.sections.push_back(transfer);

    Bin::Section unknown;
    // No mode exists for this number. The parser logs it once and keeps the section, so the bus
    // after it stays at index 4. Tests parsing this answer have to expect that warning.
    unknown.type = 7;
    unknown.from = 2;
    unknown.to = 4;
    unknown.departure = 2530;
    unknown.arrival = 2600;
    first.sections.push_back(unknown);

    Bin::Section bus;
    bus.type = 2;
    bus.from = 4;
    bus.to = 1;
    bus.departure = 2605;
    bus.arrival = 2650;
    bus.lineName = "Bus 68";
    // The direction made of dashes stands for no direction and must come out empty.
    bus.attributes = {{"Class", "64"}, {"Direction", "---"}};
    // The stops of this bus follow the two of the ICE in the shared table, so a wrong start or
    // count for either section shows up as a wrong station.
    bus.stops = {{3, 2620, 2621, Bin::noTime, Bin::noTime, {}, {}}};
    first.sections.push_back(bus);

    // The first number is the index of the section a disruption belongs to: 1 is the ICE, 0 the
    // walk. With five sections, 9 matches none and must leave no note anywhere. The order also
    // shows that entries need not follow the section order.
    first.disruptions = {
        {1, "Bauarbeiten", "Zwischen Mainz und K\xf6ln"},
        {0, "Aufzug defekt", {}},
        {9, "no such section", "neither"},
    };
    first.attributes = {{"Checksum", "abc"}};

    Bin::Journey second;
    Bin::Section sbahn;
    sbahn.from = 0;
    sbahn.to = 1;
    sbahn.departure = 2359;
    sbahn.arrival = 2410;
    sbahn.lineName = "S 8";
    sbahn.attributes = {{"Class", "16"}};
    // 5 and 6 are 00:05 and 00:06 on the base date itself. Each time is counted from the base date
    // alone, without regard to the 23:59 departure of the same section.
    sbahn.stops = {{3, 5, 6, Bin::noTime, Bin::noTime, {}, {}}};
    second.sections.push_back(sbahn);

    answer.journeys = {first, second};
    return answer;
}

// Has the signature of a Qt message handler and discards what it is given.
void dropMessages(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// hostile inputs log a lot; none of it matters there
class QuietScope
{
public:
    // The handler is process-wide and takes the place of the one Qt Test installs. While a
    // QuietScope lives, ignoreMessage and failOnWarning see nothing, so it must not be combined
    // with checks on warnings.
    QuietScope()
        : m_previous(qInstallMessageHandler(dropMessages))
    {
    }
    ~QuietScope()
    {
        // Puts back the replaced handler, also when a failed check returns early from the test, so
        // later tests get their messages again.
        qInstallMessageHandler(m_previous);
    }

private:
    // The handler active before this scope, kept so that the destructor can restore it.
    QtMessageHandler m_previous;
};

using Patch = std::function<void(QByteArray &document, const Bin::Layout &layout)>;
}

// Test columns travel as QVariant, which needs the type declared to the meta type system. The
// macro has to stand outside any namespace, therefore after the anonymous one is closed.
Q_DECLARE_METATYPE(Patch)

class HafasQueryParserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Both rows read the same file; the flag alone decides whether its times are taken as
    // departures or arrivals.
    void stationBoard_data()
    {
        QTest::addColumn<bool>("arrival");
        QTest::newRow("departures") << false;
        QTest::newRow("arrivals") << true;
    }

    // Checks each journey of one board in both directions. The two lambdas pick the arrival or
    // departure getters, so the same expectations serve both rows.
    void stationBoard()
    {
        QFETCH(bool, arrival);
        HafasQueryParser parser;
        setUp(parser);
        const auto result = parser.parseStationBoardResponse(readFile(u"hafasquery/stboard-departures.xml"_s), arrival);
        QCOMPARE(parser.error(), Reply::NoError);
        QCOMPARE(result.size(), 4u);

        const auto scheduled = [arrival](const Stopover &s) {
            return arrival ? s.scheduledArrivalTime() : s.scheduledDepartureTime();
        };
        const auto expected = [arrival](const Stopover &s) {
            return arrival ? s.expectedArrivalTime() : s.expectedDepartureTime();
        };
        for (const auto &s : result) {
            // The getter of the opposite direction: a time must land on one side only, never on
            // both.
            QVERIFY(!(arrival ? s.scheduledDepartureTime() : s.scheduledArrivalTime()).isValid());
            QCOMPARE(s.stopPoint().name(), u"Frankfurt(Main)Hbf"_s);
            QCOMPARE(s.stopPoint().identifier(ownType), u"8000105"_s);
            QCOMPARE(s.stopPoint().identifier(u"ibnr"_s), u"8000105"_s);
        }

        const auto &ice = result[0];
        QCOMPARE(scheduled(ice), local(2026, 12, 21, 14, 5));
        // Five minutes of delay are added to the scheduled 14:05.
        QCOMPARE(expected(ice), local(2026, 12, 21, 14, 10));
        QCOMPARE(ice.scheduledPlatform(), u"7"_s);
        QCOMPARE(ice.expectedPlatform(), u"8"_s);
        QCOMPARE(ice.disruptionEffect(), Disruption::NormalService);
        QCOMPARE(ice.route().line().name(), u"ICE 123"_s);
        QCOMPARE(ice.route().line().mode(), Line::LongDistanceTrain);
        QCOMPARE(ice.route().direction(), u"Hamburg-Altona"_s);

        const auto &sbahn = result[1];
        // A cancelled departure is marked through the disruption effect and has no expected time,
        // in contrast to an undisturbed one, whose expected time equals the scheduled one.
        QCOMPARE(sbahn.disruptionEffect(), Disruption::NoService);
        QVERIFY(!expected(sbahn).isValid());
        QCOMPARE(sbahn.route().line().name(), u"S 8"_s);
        QCOMPARE(sbahn.route().line().mode(), Line::RapidTransit);

        const auto &re = result[2];
        // The year has two digits in the source and is always placed in this century, here at its
        // last minute.
        QCOMPARE(scheduled(re), local(2099, 12, 31, 23, 59));
        QCOMPARE(expected(re), scheduled(re));
        QCOMPARE(re.route().direction(), u"Köln Hbf"_s);
        QCOMPARE(re.route().line().mode(), Line::LocalTrain);
        QVERIFY(re.scheduledPlatform().isEmpty());

        const auto &bus = result[3];
        QCOMPARE(scheduled(bus), local(2000, 1, 1, 0, 1));
        // a delay that is no number counts as none at all
        QCOMPARE(expected(bus), scheduled(bus));
        QCOMPARE(bus.route().line().name(), u"Bus 68"_s);
        QCOMPARE(bus.route().line().mode(), Line::Unknown);
    }

    // Reads a fragment whose elements stand side by side without an enclosing element. A station
    // applies to the journeys that come after it, not to those already read.
    void stationBoardWithoutRoot()
    {
        HafasQueryParser parser;
        setUp(parser);
        const auto result = parser.parseStationBoardResponse(readFile(u"hafasquery/stboard-journeys-only.xml"_s), false);
        QCOMPARE(result.size(), 2u);
        // before the station element there is no station yet
        QVERIFY(result[0].stopPoint().isEmpty());
        QCOMPARE(result[0].scheduledDepartureTime(), local(2024, 3, 1, 8, 30));
        QCOMPARE(result[0].expectedDepartureTime(), local(2024, 3, 1, 8, 32));
        QCOMPARE(result[0].route().line().mode(), Line::Bus);
        QCOMPARE(result[1].stopPoint().name(), u"Alexanderplatz"_s);
        QCOMPARE(result[1].stopPoint().identifier(ownType), u"100001"_s);
        // 100001 does not start with the country code 80 given in setUp, so no "ibnr" is derived
        // from it.
        QVERIFY(!result[1].stopPoint().hasIdentifier(u"ibnr"_s));
        // Without any delay attribute the expected time stays unset, which differs from a delay of
        // zero.
        QVERIFY(!result[1].hasExpectedDepartureTime());
    }

    // Each row is the attribute list of a single journey element, with the line name, scheduled
    // time and expected time that should result. An invalid QDateTime stands for a time that must
    // be missing.
    void stationBoardJourney_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QString>("lineName");
        QTest::addColumn<QDateTime>("scheduled");
        QTest::addColumn<QDateTime>("expected");

        const auto t = local(2024, 3, 1, 14, 5);
        // Ends in a space so that further attributes can be appended directly.
        const QByteArray when = "fpDate=\"01.03.24\" fpTime=\"14:05\" ";
        // When both attributes are present, hafasname wins and prod is ignored.
        QTest::newRow("hafasname first") << QByteArray(when + "hafasname=\"IC 2023\" prod=\"x#y\"") << u"IC 2023"_s << t << QDateTime();
        QTest::newRow("prod up to #") << QByteArray(when + "prod=\"ICE  123#ICE\"") << u"ICE 123"_s << t << QDateTime();
        // Any run of blanks inside the name, tabs included, shrinks to one space, and the ends are
        // trimmed.
        QTest::newRow("prod without #") << QByteArray(when + "prod=\"  RB \t 15  \"") << u"RB 15"_s << t << QDateTime();
        // The part before the # is empty, so there is no name; the text behind it is not used
        // instead.
        QTest::newRow("prod starting with #") << QByteArray(when + "prod=\"#ICE\"") << QString() << t << QDateTime();
        QTest::newRow("delay") << QByteArray(when + "e_delay=\"5\"") << QString() << t << local(2024, 3, 1, 14, 10);
        QTest::newRow("early") << QByteArray(when + "e_delay=\"-2\"") << QString() << t << local(2024, 3, 1, 14, 3);
        // minutes whose seconds don't fit in an int
        QTest::newRow("huge delay") << QByteArray(when + "e_delay=\"35791395\"") << QString() << t << t.addSecs(35791395LL * 60);
        // The same on the negative side: 35791395 minutes are 2147483700 seconds, and both signs
        // lie just outside the 32-bit range, so the product has to be formed in 64 bits.
        QTest::newRow("huge earliness") << QByteArray(when + "e_delay=\"-35791395\"") << QString() << t << t.addSecs(-35791395LL * 60);
        // The delay is added to date and time together, so 23:58 plus 3 minutes moves into the
        // next day, month and year.
        QTest::newRow("delay over midnight") << QByteArray("fpDate=\"31.12.25\" fpTime=\"23:58\" e_delay=\"3\"") << QString() << local(2025, 12, 31, 23, 58)
                                             << local(2026, 1, 1, 0, 1);
        QTest::newRow("end of century") << QByteArray("fpDate=\"31.12.99\" fpTime=\"12:00\"") << QString() << local(2099, 12, 31, 12, 0) << QDateTime();
        QTest::newRow("start of century") << QByteArray("fpDate=\"01.01.00\" fpTime=\"12:00\"") << QString() << local(2000, 1, 1, 12, 0) << QDateTime();
        // A date alone makes no departure time; it must not turn into midnight.
        QTest::newRow("no time") << QByteArray("fpDate=\"01.01.00\"") << QString() << QDateTime() << QDateTime();
    }

    void stationBoardJourney()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(QString, lineName);
        QFETCH(QDateTime, scheduled);
        QFETCH(QDateTime, expected);
        HafasQueryParser parser;
        setUp(parser);
        // The journey is itself the root element here. Missing times compare well because Qt
        // treats two invalid QDateTime values as equal.
        const auto result = parser.parseStationBoardResponse("<Journey " + attributes + "/>", false);
        QCOMPARE(result.size(), 1u);
        QCOMPARE(result[0].route().line().name(), lineName);
        QCOMPARE(result[0].scheduledDepartureTime(), scheduled);
        QCOMPARE(result[0].expectedDepartureTime(), expected);
    }

    // The count is the number of journeys that must survive. Zero also means that the parser has
    // to report an error.
    void brokenStationBoards_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("count");
        const auto board = readFile(u"hafasquery/stboard-departures.xml"_s);
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("not XML") << "Service temporarily unavailable"_ba << 0;
        QTest::newRow("HTML error page") << "<html><body><h1>Error</h1></body></html>"_ba << 0;
        // reading ends at the error, what was read stays
        QTest::newRow("cut after two journeys") << board.left(board.indexOf("<Journey fpTime=\"23:59\"") + 20) << 2;
        // Strict XML allows one root. The second element is still accepted, since fragments
        // without a root are a supported form.
        QTest::newRow("two roots") << "<Journey fpDate=\"01.03.24\" fpTime=\"14:05\"/><Journey fpDate=\"01.03.24\" fpTime=\"14:06\"/>"_ba << 2;
        QTest::newRow("garbage after journeys") << "<Journey fpDate=\"01.03.24\" fpTime=\"14:05\"/>&&<Journey/>"_ba << 1;
        // refused at the declaration, before its entity is used
        QTest::newRow("document type") << "<!DOCTYPE J [<!ENTITY d \"01.03.24\">]><J><Journey fpDate=\"&d;\" fpTime=\"14:05\"/></J>"_ba << 0;
        // refused at a fixed depth, as every reader of XML answers
        const auto journey = "<Journey fpDate=\"01.03.24\" fpTime=\"14:05\"/>"_ba;
        QTest::newRow("nested too deeply") << "<X>"_ba.repeated(300) + journey + "</X>"_ba.repeated(300) << 0;
        // Together with the row above, this puts the depth limit somewhere between the two: a
        // journey below 200 elements is found, one below 300 is not.
        QTest::newRow("nested deeply") << "<X>"_ba.repeated(200) + journey + "</X>"_ba.repeated(200) << 1;
    }

    void brokenStationBoards()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, count);
        HafasQueryParser parser;
        setUp(parser);
        // The pattern matches any text. Broken boards are reported through the error state,
        // without a warning in the log.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        const auto result = parser.parseStationBoardResponse(data, false);
        QCOMPARE(int(result.size()), count);
        // no board at all is an unreadable answer, not an empty board
        QCOMPARE(parser.error(), count > 0 ? Reply::NoError : Reply::OtherError);
        // The message has to be filled exactly when nothing could be read.
        QCOMPARE(parser.errorMessage().isEmpty(), count > 0);
    }

    // Reads a recorded answer in which JSON is wrapped in script code, so the parser has to strip
    // the wrapping before it can decode anything.
    void stopSuggestions()
    {
        HafasQueryParser parser;
        setUp(parser);
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        const auto result = parser.parseGetStopResponse(readFile(u"hafasquery/getstop-suggestions.js"_s));
        QCOMPARE(parser.error(), Reply::NoError);
        // the suggestion without identifier is left out
        QCOMPARE(result.size(), 3u);

        QCOMPARE(result[0].name(), u"Frankfurt(Main)Hbf"_s);
        // The own identifier keeps its leading zeros as delivered, while "ibnr" is cut to its
        // seven digits. Code comparing the two must not expect equal strings.
        QCOMPARE(result[0].identifier(ownType), u"008000105"_s);
        QCOMPARE(result[0].identifier(u"ibnr"_s), u"8000105"_s);
        QCOMPARE(result[0].latitude(), 50.107149f);
        QCOMPARE(result[0].longitude(), 8.663785f);

        // a missing coordinate is no coordinate, rather than 0, 0
        QCOMPARE(result[1].name(), u"Frankfurt Süd"_s);
        QCOMPARE(result[1].identifier(ownType), u"8002041"_s);
        QVERIFY(!result[1].hasCoordinate());

        QCOMPARE(result[2].identifier(ownType), u"123"_s);
        QVERIFY(!result[2].hasIdentifier(u"ibnr"_s));
        // West of Greenwich the value is negative, so the sign has to survive the scaling.
        QCOMPARE(result[2].longitude(), -8.54f);
    }

    // The warning flag marks input that cannot be decoded as JSON. Well-formed JSON with an
    // unexpected content yields no suggestions and needs no warning.
    void brokenStopSuggestions_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("warning");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("not JSON") << "<html>maintenance</html>"_ba << true;
        QTest::newRow("cut") << readFile(u"hafasquery/getstop-suggestions.js"_s).left(200) << true;
        // A valid answer that found nothing: empty result, but no error.
        QTest::newRow("no suggestions") << "SLs.sls={\"suggestions\":[]};SLs.showSuggestion();"_ba << false;
        QTest::newRow("suggestions not an array") << "SLs.sls={\"suggestions\":{\"extId\":\"1\"}};"_ba << false;
        // Decodes well, yet the top level is no object, so it is an error without an expected
        // warning. The test recognises this row by its name; renaming it here means changing the
        // comparison there too.
        QTest::newRow("array instead of object") << "SLs.sls=[{\"extId\":\"1\"}];"_ba << false;
    }

    void brokenStopSuggestions()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, warning);
        HafasQueryParser parser;
        setUp(parser);
        if (warning) {
            // An announced message that does not arrive fails the test, so this demands the
            // warning and does not merely tolerate it.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u".*"_s));
        }
        QVERIFY(parser.parseGetStopResponse(data).empty());
        // suggestions that are no JSON object are an unreadable answer, not an empty one
        QCOMPARE(parser.error(), warning || QByteArray(QTest::currentDataTag()) == "array instead of object" ? Reply::OtherError : Reply::NoError);
    }

    // The same kind of answer in two spellings: proper JSON, and script-style objects with
    // unquoted keys that need a second attempt.
    void stationList_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("bareKeys");
        QTest::newRow("quoted keys") << u"hafasquery/stop2json.json"_s << false;
        QTest::newRow("bare keys") << u"hafasquery/stop2json-unquoted.json"_s << true;
    }

    void stationList()
    {
        QFETCH(QString, file);
        QFETCH(bool, bareKeys);
        HafasQueryParser parser;
        setUp(parser);
        if (bareKeys) {
            // the first attempt fails and says so, without the answer
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^(?!.*stops)"_s));
        }
        // A message announced through ignoreMessage is used up first, so for bare keys one warning
        // passes and a second one fails. With quoted keys any warning fails.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        const auto result = parser.parseQueryLocationResponse(readFile(file));
        QCOMPARE(parser.error(), Reply::NoError);
        QCOMPARE(result.size(), 2u);
        QCOMPARE(result[0].name(), u"Frankfurt(Main)Hbf"_s);
        QCOMPARE(result[0].latitude(), 50.107149f);
        QCOMPARE(result[0].longitude(), 8.663785f);
        QCOMPARE(result[0].identifier(u"ibnr"_s), u"8000105"_s);
        // The two files differ in their second stop and in how the first identifier is written,
        // hence separate expectations.
        if (bareKeys) {
            QCOMPARE(result[0].identifier(ownType), u"008000105"_s);
            // a stop without identifier is kept
            QCOMPARE(result[1].name(), u"Frankfurt Taunusanlage"_s);
            QVERIFY(!result[1].hasIdentifier(ownType));
            QCOMPARE(result[1].latitude(), 50.11f);
        } else {
            QCOMPARE(result[1].name(), u"Frankfurt Süd"_s);
            QCOMPARE(result[1].identifier(ownType), u"8002041"_s);
        }
    }

    // Each row fails the first decoding attempt. The count tells whether the second attempt, after
    // quoting the keys, gets a stop out of it.
    void brokenStationLists_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("not JSON") << "Fehler: Dienst nicht verfügbar"_ba << 0;
        QTest::newRow("cut") << readFile(u"hafasquery/stop2json-unquoted.json"_s).left(120) << 0;
        // the key fix-up also quotes letters before a colon inside values
        QTest::newRow("colon in value") << "{stops:[{name:\"Bahnhof Gleis:1\",x:\"1\",y:\"2\"}]}"_ba << 0;
        // This one can be repaired, and the stop is kept although it has no position.
        QTest::newRow("coordinates missing") << "{stops:[{name:\"Irgendwo\",extId:\"5\"}]}"_ba << 1;
    }

    void brokenStationLists()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, count);
        HafasQueryParser parser;
        setUp(parser);
        // Demands at least one warning. Further ones are accepted, since no failOnWarning is set.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u".*"_s));
        const auto result = parser.parseQueryLocationResponse(data);
        QCOMPARE(int(result.size()), count);
        QCOMPARE(parser.error(), count > 0 ? Reply::NoError : Reply::OtherError);
        // Has something to check just for the row with a result: a missing position must stay
        // missing and not become 0, 0.
        for (const auto &loc : result) {
            QVERIFY(!loc.hasCoordinate());
        }
    }

    // Values are hours times 100 plus minutes, counted from the base date. They are held as int in
    // the table and narrowed to 16 bits for the call.
    void binaryTime_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QDateTime>("expected");
        const QDate base(2024, 3, 1);
        QTest::newRow("no time") << 0xFFFF << QDateTime();
        QTest::newRow("midnight") << 0 << QDateTime(base, QTime(0, 0));
        QTest::newRow("08:30") << 830 << QDateTime(base, QTime(8, 30));
        QTest::newRow("23:59") << 2359 << QDateTime(base, QTime(23, 59));
        // 24 hours make one full day and leave 00:00, so the date moves on by one.
        QTest::newRow("next midnight") << 2400 << QDateTime(base.addDays(1), QTime(0, 0));
        QTest::newRow("next day") << 2515 << QDateTime(base.addDays(1), QTime(1, 15));
        // 50 hours are two days and 2 hours, leaving 02:30.
        QTest::newRow("two days later") << 5030 << QDateTime(base.addDays(2), QTime(2, 30));
        // The expected value is built from the same impossible QTime. The parser thus has to hand
        // the 75 minutes to Qt as they are and not carry them over to 13:15.
        QTest::newRow("minutes out of range") << 1275 << QDateTime(base, QTime(12, 75));
    }

    void binaryTime()
    {
        QFETCH(int, value);
        QFETCH(QDateTime, expected);
        const auto dt = HafasQueryParser::parseBinaryTime(QDate(2024, 3, 1), uint16_t(value));
        QCOMPARE(dt, expected);
        if (dt.isValid()) {
            // Equality of QDateTime compares moments, so on a machine running in UTC a wrong time
            // specification would go unnoticed without this line.
            QCOMPARE(dt.timeSpec(), Qt::LocalTime);
        }
    }

    void binaryJourneys_data()
    {
        QTest::addColumn<bool>("gzip");
        QTest::newRow("zlib") << false;
        QTest::newRow("gzip") << true;
    }

    // Parses the complete sample answer, packed once as zlib and once as gzip, and compares it
    // section by section with what sampleAnswer put in.
    void binaryJourneys()
    {
        QFETCH(bool, gzip);
        const auto document = Bin::encode(sampleAnswer());
        HafasQueryParser parser;
        setUp(parser);
        // Covers exactly one message. The type 7 section occurs once, and the failOnWarning after
        // it turns any other warning into a failure.
        QTest::ignoreMessage(QtWarningMsg, "Unknown section mode: 7");
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        const auto journeys = parser.parseQueryJourneyResponse(gzip ? Bin::gzipCompress(document) : Bin::zlibCompress(document));
        QCOMPARE(parser.error(), Reply::NoError);
        QCOMPARE(journeys.size(), 2u);

        const auto &sections = journeys[0].sections();
        QCOMPARE(sections.size(), 5u);

        // a walk has its endpoints, times and mode, and disruption notes
        const auto &walk = sections[0];
        QCOMPARE(walk.mode(), JourneySection::Walking);
        QCOMPARE(walk.from().name(), u"Rüsselsheim Opelwerk"_s);
        QCOMPARE(walk.from().identifier(ownType), u"123"_s);
        QVERIFY(!walk.from().hasIdentifier(u"ibnr"_s));
        QCOMPARE(walk.from().latitude(), 49.993f);
        QCOMPARE(walk.from().longitude(), 8.413f);
        QCOMPARE(walk.scheduledDepartureTime(), local(2024, 3, 1, 8, 5));
        QCOMPARE(walk.scheduledArrivalTime(), local(2024, 3, 1, 8, 15));
        // The sample sets 806 as expected departure of the walk; it must not show up here.
        QVERIFY(!walk.hasExpectedDepartureTime());
        QVERIFY(walk.scheduledDeparturePlatform().isEmpty());
        QVERIFY(walk.route().line().name().isEmpty());
        QCOMPARE(walk.notes(), QStringList{u"Aufzug defekt"_s});

        const auto &ice = sections[1];
        QCOMPARE(ice.mode(), JourneySection::PublicTransport);
        QCOMPARE(ice.from().name(), u"Frankfurt(Main)Hbf"_s);
        QCOMPARE(ice.from().identifier(ownType), u"8000105"_s);
        QCOMPARE(ice.from().identifier(u"ibnr"_s), u"8000105"_s);
        QCOMPARE(ice.from().latitude(), 50.107149f);
        QCOMPARE(ice.from().longitude(), 8.663785f);
        QCOMPARE(ice.to().name(), u"Köln Hbf"_s);
        QCOMPARE(ice.scheduledDepartureTime(), local(2024, 3, 1, 8, 30));
        // 2515 in the sample: one day and 01:15 after the base date.
        QCOMPARE(ice.scheduledArrivalTime(), local(2024, 3, 2, 1, 15));
        QCOMPARE(ice.expectedDepartureTime(), local(2024, 3, 1, 8, 35));
        QCOMPARE(ice.expectedArrivalTime(), local(2024, 3, 2, 1, 20));
        QCOMPARE(ice.scheduledDeparturePlatform(), u"7"_s);
        QCOMPARE(ice.scheduledArrivalPlatform(), u"4"_s);
        QCOMPARE(ice.expectedDeparturePlatform(), u"8"_s);
        QVERIFY(ice.expectedArrivalPlatform().isEmpty());
        QCOMPARE(ice.route().line().name(), u"ICE 123"_s);
        QCOMPARE(ice.route().line().mode(), Line::LongDistanceTrain);
        QCOMPARE(ice.route().direction(), u"Köln Hbf"_s);
        // comments first, then the disruption texts; a five-character comment keeps its prefix
        const QStringList iceNotes{u"Bordrestaurant"_s,
                                   normalizeNote(u"xy - "_s),
                                   u"Fahrradmitnahme reservierungspflichtig"_s,
                                   u"Bauarbeiten"_s,
                                   u"Zwischen Mainz und Köln"_s};
        QCOMPARE(ice.notes(), iceNotes);

        const auto &stops = ice.intermediateStops();
        QCOMPARE(stops.size(), 2u);
        QCOMPARE(stops[0].stopPoint().name(), u"Mainz Hbf"_s);
        QCOMPARE(stops[0].stopPoint().latitude(), 50.001112f);
        // The station table does hold 8000240 for Mainz, but identifiers are not passed on for
        // intermediate stops, unlike for the ends of a section.
        QVERIFY(!stops[0].stopPoint().hasIdentifier(ownType));
        QVERIFY(!stops[0].stopPoint().hasIdentifier(u"ibnr"_s));
        QCOMPARE(stops[0].scheduledArrivalTime(), local(2024, 3, 1, 9, 15));
        QCOMPARE(stops[0].scheduledDepartureTime(), local(2024, 3, 1, 9, 17));
        QCOMPARE(stops[0].expectedArrivalTime(), local(2024, 3, 1, 9, 20));
        QCOMPARE(stops[0].expectedDepartureTime(), local(2024, 3, 1, 9, 22));
        QCOMPARE(stops[0].scheduledPlatform(), u"4a"_s);
        QCOMPARE(stops[0].expectedPlatform(), u"5"_s);
        QCOMPARE(stops[1].stopPoint().name(), u"Bonn Hbf"_s);
        QVERIFY(!stops[1].hasExpectedArrivalTime());
        QVERIFY(!stops[1].hasExpectedDepartureTime());

        const auto &transfer = sections[2];
        QCOMPARE(transfer.mode(), JourneySection::Transfer);
        QCOMPARE(transfer.scheduledDepartureTime(), local(2024, 3, 2, 1, 20));

        // an unknown type keeps the section, without a mode
        const auto &unknown = sections[3];
        QCOMPARE(unknown.mode(), JourneySection::Invalid);
        QCOMPARE(unknown.to().name(), u"Bonn Hbf"_s);

        const auto &bus = sections[4];
        QCOMPARE(bus.mode(), JourneySection::PublicTransport);
        QCOMPARE(bus.route().line().name(), u"Bus 68"_s);
        QCOMPARE(bus.route().line().mode(), Line::Unknown);
        QVERIFY(bus.route().direction().isEmpty());
        // The disruption for section 9 must not slide to the last section either.
        QVERIFY(bus.notes().isEmpty());
        // each section takes the next run of the one stop table
        QCOMPARE(bus.intermediateStops().size(), 1u);
        QCOMPARE(bus.intermediateStops()[0].stopPoint().name(), u"Rüsselsheim Opelwerk"_s);
        QCOMPARE(bus.intermediateStops()[0].scheduledArrivalTime(), local(2024, 3, 2, 2, 20));

        const auto &sbahn = journeys[1].sections();
        QCOMPARE(sbahn.size(), 1u);
        QCOMPARE(sbahn[0].route().line().name(), u"S 8"_s);
        QCOMPARE(sbahn[0].route().line().mode(), Line::RapidTransit);
        QCOMPARE(sbahn[0].scheduledDepartureTime(), local(2024, 3, 1, 23, 59));
        QCOMPARE(sbahn[0].scheduledArrivalTime(), local(2024, 3, 2, 0, 10));
        // Disruptions are attached per journey, so those of the first one may not leak into the
        // second.
        QVERIFY(sbahn[0].notes().isEmpty());
        QCOMPARE(sbahn[0].intermediateStops().size(), 1u);
        QCOMPARE(sbahn[0].intermediateStops()[0].stopPoint().name(), u"Rüsselsheim Opelwerk"_s);
        // The value 5 falls on the base date, although the train departs at 23:59 that day.
        QCOMPARE(sbahn[0].intermediateStops()[0].scheduledArrivalTime(), local(2024, 3, 1, 0, 5));
    }

    // The expected string is empty where the named encoding cannot be used.
    void binaryEncodings_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("latin-1") << "iso-8859-1"_ba << "K\xf6ln Hbf"_ba << u"Köln Hbf"_s;
        QTest::newRow("utf-8") << "UTF-8"_ba << "K\xc3\xb6ln Hbf"_ba << u"Köln Hbf"_s;
        // Byte 0x80 is the euro sign in this encoding but a control character in Latin-1, so the
        // row fails if the two are treated as one.
        QTest::newRow("windows-1252") << "windows-1252"_ba << "\x80-Tarif"_ba << u"€-Tarif"_s;
        QTest::newRow("unknown") << "no-such-encoding"_ba << "K\xf6ln Hbf"_ba << QString();
        QTest::newRow("none") << QByteArray() << "Bonn"_ba << QString();
    }

    void binaryEncodings()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, name);
        QFETCH(QString, expected);
        auto answer = sampleAnswer();
        answer.encoding = encoding;
        // Just this name is replaced. The other strings stay Latin-1 bytes whatever the encoding
        // row says, so the checks below avoid their text.
        answer.stations[0].name = name;
        HafasQueryParser parser;
        setUp(parser);
        QTest::ignoreMessage(QtWarningMsg, "Unknown section mode: 7");
        const auto journeys = parser.parseQueryJourneyResponse(Bin::zlibCompress(Bin::encode(answer)));
        QCOMPARE(journeys.size(), 2u);
        const auto &ice = journeys[0].sections()[1];
        QCOMPARE(ice.from().name(), expected);
        // without strings there are no attributes either, but the structure is all there
        QCOMPARE(ice.route().line().mode(), expected.isEmpty() ? Line::Unknown : Line::LongDistanceTrain);
        QCOMPARE(ice.intermediateStops().size(), 2u);
        QCOMPARE(ice.scheduledDepartureTime(), local(2024, 3, 1, 8, 30));
    }

    // The smallest sensible day number checks the origin itself: 1 has to be the first day of
    // 1980, not the second.
    void baseDate()
    {
        auto answer = sampleAnswer();
        answer.baseDate = 1;
        HafasQueryParser parser;
        setUp(parser);
        QTest::ignoreMessage(QtWarningMsg, "Unknown section mode: 7");
        const auto journeys = parser.parseQueryJourneyResponse(Bin::zlibCompress(Bin::encode(answer)));
        QCOMPARE(journeys.size(), 2u);
        QCOMPARE(journeys[0].sections()[1].scheduledDepartureTime(), local(1980, 1, 1, 8, 30));
    }

    void binaryServiceError()
    {
        auto answer = sampleAnswer();
        // A non-zero error word means the service found no answer, even though this document still
        // contains journeys.
        answer.errorWord = 890;
        HafasQueryParser parser;
        setUp(parser);
        // Parsing the sections would log the type 7 warning. Forbidding warnings thus proves that
        // the parser returns before it gets to them.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        QVERIFY(parser.parseQueryJourneyResponse(Bin::gzipCompress(Bin::encode(answer))).empty());
        QCOMPARE(parser.error(), Reply::NotFoundError);
        QVERIFY(parser.errorMessage().isEmpty());

        // the next parse starts afresh
        answer.errorWord = 0;
        // The same parser object is used again, so the error of the previous call must be cleared
        // and not reported a second time.
        QTest::ignoreMessage(QtWarningMsg, "Unknown section mode: 7");
        QCOMPARE(parser.parseQueryJourneyResponse(Bin::gzipCompress(Bin::encode(answer))).size(), 2u);
        QCOMPARE(parser.error(), Reply::NoError);
    }

    // Each row lists the exact warnings to expect. The rows stay at the edge of the sizes the
    // parser requires: 74 bytes for the header and 48 for the extended one.
    void binaryHeaderFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("warnings");

        Bin::Layout layout;
        const auto document = Bin::encode(sampleAnswer(), &layout);
        // The numbers are zlib's own result codes: -3 for data errors and, in the next row, -5
        // when there is no input to work with.
        QTest::newRow("not compressed") << document << QStringList{u"Zlib decoding failed! -3"_s, u"Response too small for header structure."_s};
        QTest::newRow("empty") << QByteArray() << QStringList{u"Zlib decoding failed! -5"_s, u"Response too small for header structure."_s};
        QTest::newRow("73 bytes") << Bin::zlibCompress(document.left(73)) << QStringList{u"Response too small for header structure."_s};

        auto beyond = document;
        // The position of the extended header is stored at offset 70. This value leaves 47 bytes
        // up to the end, one fewer than the structure needs.
        Bin::putU32(beyond, 70, uint32_t(document.size() - 47));
        QTest::newRow("extended header beyond the end") << Bin::zlibCompress(beyond) << QStringList{u"Response too short for extended header structure."_s};
        auto far = document;
        // Adding 48 to this in 32 bits would wrap round to 47 and look valid, so the bounds check
        // must not be done in that width.
        Bin::putU32(far, 70, 0xFFFFFFFF);
        QTest::newRow("extended header far away") << Bin::zlibCompress(far) << QStringList{u"Response too short for extended header structure."_s};

        auto shortHeader = document;
        // The extended header begins with its own length, and 47 is one below the minimum.
        Bin::putU32(shortHeader, qsizetype(layout.extendedHeader), 47);
        QTest::newRow("extended header too short") << Bin::gzipCompress(shortHeader) << QStringList{u"Extended header is shorter than expected 47"_s};

        // the part that inflates is still read
        auto corrupt = Bin::zlibCompress(document);
        corrupt.chop(4); // the checksum
        // The compressed data itself is intact and inflates completely; just the trailing checksum
        // no longer matches.
        corrupt.append("\xde\xad\xbe\xef");
        QTest::newRow("bad checksum") << corrupt << QStringList{u"Zlib decoding failed! -3"_s, u"Unknown section mode: 7"_s};
    }

    void binaryHeaderFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, warnings);
        HafasQueryParser parser;
        setUp(parser);
        for (const auto &warning : warnings) {
            QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
        }
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        const auto journeys = parser.parseQueryJourneyResponse(body);
        // The sections are reached only with a readable header, so the type 7 warning doubles as
        // the sign that both journeys must be there.
        const bool readable = warnings.contains(u"Unknown section mode: 7"_s);
        QCOMPARE(journeys.size(), readable ? 2u : 0u);
        // no readable header is no answer at all, not one without journeys
        QCOMPARE(parser.error(), readable ? Reply::NoError : Reply::OtherError);
    }

    // every offset of the answer pointed elsewhere: no read outside the document
    void binaryOutOfRange_data()
    {
        QTest::addColumn<Patch>("patch");
        // True when both journeys must survive, false when the result must be empty. Damage to a
        // text or log-only offset is tolerated, while damage to the structure discards the whole
        // answer.
        QTest::addColumn<bool>("readable");
        // For fields at fixed places in the main header or the first journey record. The lambdas
        // capture by value because the patch runs later, when these arguments are gone.
        const auto u16At = [](qsizetype pos, uint16_t value) -> Patch {
            return [=](QByteArray &doc, const Bin::Layout &) {
                Bin::putU16(doc, pos, value);
            };
        };
        const auto u32At = [](qsizetype pos, uint32_t value) -> Patch {
            return [=](QByteArray &doc, const Bin::Layout &) {
                Bin::putU32(doc, pos, value);
            };
        };
        using Field = std::function<qsizetype(const Bin::Layout &)>;
        // For fields whose place depends on the encoded content: the function is asked for the
        // position once the layout is known.
        const auto u16In = [](Field field, uint16_t value) -> Patch {
            return [=](QByteArray &doc, const Bin::Layout &layout) {
                Bin::putU16(doc, field(layout), value);
            };
        };
        const auto u32In = [](Field field, uint32_t value) -> Patch {
            return [=](QByteArray &doc, const Bin::Layout &layout) {
                Bin::putU32(doc, field(layout), value);
            };
        };

        QTest::newRow("journey count") << u16At(30, 0xFFFF) << false;
        // Strings that cannot be read become empty, and the journeys remain.
        QTest::newRow("string table") << u32At(36, 0xFFFFFFFF) << true;
        QTest::newRow("string table at the end") << Patch([](QByteArray &doc, const Bin::Layout &) {
            Bin::putU32(doc, 36, uint32_t(doc.size() - 1));
        }) << true;
        QTest::newRow("station table") << u32At(54, 0xFFFFFFFF) << false;
        // Starts a table of 14-byte records 7 bytes before the end, so the first record fits by
        // half.
        QTest::newRow("station table at the end") << Patch([](QByteArray &doc, const Bin::Layout &) {
            Bin::putU32(doc, 54, uint32_t(doc.size() - 7));
        }) << false;
        // the last station's last field ends exactly where the answer does
        QTest::newRow("station table ending with the answer") << Patch([](QByteArray &doc, const Bin::Layout &l) {
            const auto stations = doc.mid(l.stationTable, l.commentLists - l.stationTable);
            Bin::putU32(doc, 54, uint32_t(doc.size()));
            doc.append(stations);
        }) << true;
        QTest::newRow("comment lists") << u32At(58, 0xFFFFFFFF) << false;
        QTest::newRow("details header") << u32In([](const Bin::Layout &l) { return l.extendedHeader + 12; }, 0xFFFFFFFF) << false;
        QTest::newRow("disruption table") << u32In([](const Bin::Layout &l) { return l.extendedHeader + 20; }, 0xFFFFFFFF) << false;
        QTest::newRow("attribute table") << u32In([](const Bin::Layout &l) { return l.extendedHeader + 36; }, 0xFFFFFFFF) << false;
        // read for the log only
        QTest::newRow("journey attribute index") << u32In([](const Bin::Layout &l) { return l.extendedHeader + 44; }, 0xFFFFFFFF) << true;
        // Without a readable encoding name the texts are lost, but not the structure.
        QTest::newRow("encoding name") << u16In([](const Bin::Layout &l) { return l.extendedHeader + 32; }, 0xFFFF) << true;

        // Journey records start at offset 74, and their section offset counts from there. Added in
        // 32 bits, 0xFFFFFFF0 plus 74 would wrap to 58, inside the document.
        QTest::newRow("section offset") << u32At(74 + 2, 0xFFFFFFF0) << false;
        QTest::newRow("section count") << u16At(74 + 6, 0xFFFF) << false;
        QTest::newRow("station index") << u16In([](const Bin::Layout &l) { return l.sectionRecords[1] + 2; }, 0xFFFF) << false;
        QTest::newRow("line name") << u16In([](const Bin::Layout &l) { return l.sectionRecords[1] + 10; }, 0xFFFF) << true;
        QTest::newRow("attribute list") << u16In([](const Bin::Layout &l) { return l.sectionRecords[1] + 16; }, 0xFFFF) << false;
        QTest::newRow("comment list") << u16In([](const Bin::Layout &l) { return l.sectionRecords[1] + 18; }, 0xFFFF) << false;
        // Follows the link as a reader would: the list offset is two bytes in the section record,
        // low byte first, relative to the comment lists. The count at that place is then made too
        // large for the rest of the document.
        QTest::newRow("comment count") << Patch([](QByteArray &doc, const Bin::Layout &l) {
            const auto list = uint8_t(doc[l.sectionRecords[1] + 18]) | uint8_t(doc[l.sectionRecords[1] + 19]) << 8;
            Bin::putU16(doc, l.commentLists + list, 0xFFFF);
        }) << false;

        QTest::newRow("journey detail index") << u16In([](const Bin::Layout &l) { return l.detailsBase + 4; }, 0xFFFF) << false;
        // Offset 14 holds the entry of the first journey in the index, right after the 14 bytes of
        // fixed fields.
        QTest::newRow("journey detail offset") << u16In([](const Bin::Layout &l) { return l.detailsBase + 14; }, 0xFFFF) << false;
        QTest::newRow("section detail offset") << u16In([](const Bin::Layout &l) { return l.detailsBase + 6; }, 0xFFFF) << false;
        QTest::newRow("section detail size") << u16In([](const Bin::Layout &l) { return l.detailsBase + 8; }, 0xFFFF) << false;
        QTest::newRow("stop record size") << u16In([](const Bin::Layout &l) { return l.detailsBase + 10; }, 0xFFFF) << false;
        // A record has to reach past the two-byte station index at offset 24, so 26 is the
        // smallest size accepted.
        QTest::newRow("stop record too small") << u16In([](const Bin::Layout &l) { return l.detailsBase + 10; }, 25) << false;
        QTest::newRow("stop table") << u16In([](const Bin::Layout &l) { return l.detailsBase + 12; }, 0xFFFF) << false;
        QTest::newRow("stop count") << u16In([](const Bin::Layout &l) { return l.sectionDetailRecords[1] + 14; }, 0xFFFF) << false;
        QTest::newRow("stop station") << u16In([](const Bin::Layout &l) { return l.stopTable + 24; }, 0xFFFF) << false;

        QTest::newRow("first disruption") << u16In([](const Bin::Layout &l) { return l.disruptionTable + 2; }, 0xFFFF) << false;
        QTest::newRow("next disruption") << u16In([](const Bin::Layout &l) { return l.disruptionRecords[0] + 16; }, 0xFFF0) << false;
        // a chain that turns back ends there; the journeys stay
        QTest::newRow("disruption looping") << Patch([](QByteArray &doc, const Bin::Layout &l) {
            Bin::putU16(doc, l.disruptionRecords[0] + 16, uint16_t(l.disruptionRecords[0] - l.disruptionTable));
        }) << true;
        // a note for a section the journey does not have is dropped
        QTest::newRow("disruption section") << u16In([](const Bin::Layout &l) { return l.disruptionRecords[0] + 2; }, 0xFFFF) << true;
    }

    // Applies one patch to a fresh encoding of the sample answer and checks that the result is
    // complete or empty, without anything in between.
    void binaryOutOfRange()
    {
        QFETCH(Patch, patch);
        QFETCH(bool, readable);
        Bin::Layout layout;
        auto document = Bin::encode(sampleAnswer(), &layout);
        patch(document, layout);
        HafasQueryParser parser;
        setUp(parser);
        std::vector<Journey> journeys;
        {
            // Limited to the parse, so that the failure output of the checks below still appears.
            QuietScope quiet;
            journeys = parser.parseQueryJourneyResponse(Bin::zlibCompress(document));
        }
        // The header is intact in each of these rows, so even an answer emptied by later damage is
        // not reported as an error.
        QCOMPARE(parser.error(), Reply::NoError);
        QCOMPARE(journeys.size(), readable ? 2u : 0u);
    }

    // The disruption chain only moves forward through its table and has a bounded length; a
    // chain that turns back or goes on too long ends with a warning, keeping what it read.
    void binaryDisruptionChain_data()
    {
        QTest::addColumn<int>("disruptions");
        QTest::addColumn<int>("nextOfSecond"); // -1: as written, else the record index it points to
        QTest::addColumn<int>("notes");
        QTest::addColumn<QString>("warning");
        // The second record links to itself. The first two are read, then the chain ends, leaving
        // two notes.
        QTest::newRow("to itself") << 3 << 1 << 2 << u"^Disruption chain does not move forward"_s;
        QTest::newRow("backwards") << 3 << 0 << 2 << u"^Disruption chain does not move forward"_s;
        // The second of four records links to the last, so the first, second and fourth are read:
        // three notes. Gaps are fine as long as the chain moves on.
        QTest::newRow("forwards, skipping one") << 4 << 3 << 3 << QString();
        // Reading stops after 64 of the 300 records. The next row has exactly 64 and must pass
        // without a warning, which fixes the limit from both sides.
        QTest::newRow("long chain") << 300 << -1 << 64 << u"^Too many disruptions for one journey"_s;
        QTest::newRow("longest chain") << 64 << -1 << 64 << QString();
    }
    void binaryDisruptionChain()
    {
        QFETCH(int, disruptions);
        QFETCH(int, nextOfSecond);
        QFETCH(int, notes);
        QFETCH(QString, warning);
        Bin::Answer answer;
        Bin::Journey journey;
        Bin::Section walk;
        walk.type = 1;
        journey.sections.push_back(walk);
        for (int i = 0; i < disruptions; ++i) {
            // texts of one length, so that none contains another
            journey.disruptions.push_back({0, QByteArray::number(1000 + i), {}});
        }
        answer.stations = {{"A", 1, 0, 0}};
        answer.journeys.push_back(journey);
        Bin::Layout layout;
        auto document = Bin::encode(answer, &layout);
        if (nextOfSecond >= 0) {
            // Links are relative to the start of the disruption table, not to the document.
            Bin::putU16(document, layout.disruptionRecords[1] + 16, uint16_t(layout.disruptionRecords[nextOfSecond] - layout.disruptionTable));
        }

        HafasQueryParser parser;
        setUp(parser);
        if (!warning.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        }
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        const auto journeys = parser.parseQueryJourneyResponse(Bin::zlibCompress(document));
        QCOMPARE(journeys.size(), 1u);
        QCOMPARE(journeys[0].sections()[0].notes().size(), notes);
        QCOMPARE(journeys[0].sections()[0].notes().value(0), u"1000"_s);
    }

    // Cuts the answer at every length, first before compression and then after it. The first loop
    // tests the bounds checks of the parser, the second also the handling of an incomplete stream.
    void binaryTruncated()
    {
        const auto document = Bin::encode(sampleAnswer());
        const auto compressed = Bin::gzipCompress(document);
        HafasQueryParser parser;
        setUp(parser);
        QuietScope quiet;
        for (qsizetype size = 0; size < document.size(); ++size) {
            const auto journeys = parser.parseQueryJourneyResponse(Bin::zlibCompress(document.left(size)));
            // only the very last bytes are read for nothing but the log
            QVERIFY2(journeys.empty() || (size > document.size() - 4 && journeys.size() == 2), QByteArray::number(size).constData());
        }
        // A cut stream still delivers the part that could be inflated, so an error is required
        // only when that part is too short for the header.
        for (qsizetype size = 0; size < compressed.size(); ++size) {
            const auto journeys = parser.parseQueryJourneyResponse(compressed.left(size));
            QVERIFY(journeys.empty() || journeys.size() == 2);
            // read, or too short for a header and then no answer at all
            QVERIFY(parser.error() == Reply::NoError || (parser.error() == Reply::OtherError && journeys.empty()));
        }
    }

    void binaryRandomDamage()
    {
        const auto document = Bin::encode(sampleAnswer());
        HafasQueryParser parser;
        setUp(parser);
        QuietScope quiet;
        // The fixed seed repeats the same damage in each run, so a failure can be reproduced.
        QRandomGenerator random(4711);
        for (int i = 0; i < 3000; ++i) {
            auto damaged = document;
            // The bound is exclusive, giving one to four changed bytes per round.
            const auto changes = 1 + random.bounded(4);
            for (int j = 0; j < changes; ++j) {
                damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
            }
            const auto journeys = parser.parseQueryJourneyResponse(Bin::zlibCompress(damaged));
            // Holds for any result, as the count field has 16 bits. What the loop really tests is
            // that each parse returns without crashing.
            QVERIFY(journeys.size() <= 0xFFFF);
        }
    }

    // records referring to the same bytes over and over: work stays in proportion to the size
    void binaryAliasing()
    {
        // Expanded one by one, 20000 journeys with 15000 sections each would be 300 million
        // sections, from a document of well under a megabyte.
        constexpr uint32_t journeys = 20000;
        constexpr uint16_t sections = 15000;
        QByteArray doc(74, '\0');
        const uint32_t sectionTable = 74 + 12 * journeys;
        for (uint32_t i = 0; i < journeys; ++i) {
            Bin::appendU16(doc, 0);
            // Each journey points to the same section table; the offset counts from the end of the
            // 74-byte header.
            Bin::appendU32(doc, sectionTable - 74);
            Bin::appendU16(doc, sections);
            Bin::appendU32(doc, 0);
        }
        for (uint16_t j = 0; j < sections; ++j) {
            // A section record has 20 bytes with its type at offset 8. The remaining zeros refer
            // to the first station, the empty string and empty lists.
            QByteArray record(20, '\0');
            Bin::putU16(record, 8, 1); // walks
            doc.append(record);
        }
        const auto stringTable = uint32_t(doc.size());
        // The empty string sits at offset 0 and the encoding name at offset 1. The explicit length
        // is needed because the literal contains zero bytes, at which the plain constructor would
        // stop.
        doc.append(QByteArray("\0iso-8859-1\0", 12));
        const auto stationTable = uint32_t(doc.size());
        // A single zeroed station record, which also serves as comment lists and attribute table
        // further down.
        doc.append(QByteArray(14, '\0'));
        const auto ext = uint32_t(doc.size());
        doc.append(QByteArray(48, '\0'));
        const auto details = uint32_t(doc.size());
        // Fixed fields of 14 bytes, then a two-byte entry per journey, left at zero so that all
        // share one detail record.
        doc.append(QByteArray(14 + 2 * journeys, '\0'));
        Bin::putU16(doc, details + 4, 14);
        // The smallest stop record size that is accepted, so the answer is not refused for this
        // field instead.
        Bin::putU16(doc, details + 10, 26);
        const auto disruptions = uint32_t(doc.size());
        doc.append(QByteArray(2 + 2 * journeys, '\0'));
        Bin::putU16(doc, 30, uint16_t(journeys));
        Bin::putU32(doc, 36, stringTable);
        Bin::putU32(doc, 54, stationTable);
        Bin::putU32(doc, 58, stationTable);
        Bin::putU32(doc, 70, ext);
        Bin::putU32(doc, ext, 48);
        Bin::putU32(doc, ext + 12, details);
        Bin::putU32(doc, ext + 20, disruptions);
        Bin::putU16(doc, ext + 32, 1);
        Bin::putU32(doc, ext + 36, stationTable);
        Bin::putU32(doc, ext + 44, disruptions);

        HafasQueryParser parser;
        setUp(parser);
        QuietScope quiet;
        QElapsedTimer timer;
        timer.start();
        // The parser has to give up on the whole answer. Returning a part of it, or working
        // through all of it, would fail here or at the time limit.
        QVERIFY(parser.parseQueryJourneyResponse(Bin::gzipCompress(doc)).empty());
#if defined(__SANITIZE_ADDRESS__)
        // instrumented code on a loaded machine: the bound only has to tell linear from quadratic
        constexpr qint64 limit = 60000;
#else
        constexpr qint64 limit = 10000;
#endif
        QVERIFY2(timer.elapsed() < limit, QByteArray::number(timer.elapsed()).constData());

        // the same with one journey is a sound answer
        Bin::putU16(doc, 30, 1);
        const auto one = parser.parseQueryJourneyResponse(Bin::gzipCompress(doc));
        QCOMPARE(one.size(), 1u);
        // A single journey with the full 15000 sections passes, so it is the repetition that gets
        // refused, not a large section count.
        QCOMPARE(one[0].sections().size(), std::size_t(sections));
    }

    // The compressed size stays below 1 MiB while the content is 12 MiB, so the limit must act on
    // the inflated data as it grows.
    void binaryCompressionBomb()
    {
        HafasQueryParser parser;
        setUp(parser);
        const auto bomb = Bin::gzipCompress(QByteArray(12 * 1024 * 1024, '\0'));
        QVERIFY(bomb.size() < 1024 * 1024);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Response exceeds the size of any journey answer"_s));
        // Nothing of an oversized response is kept. The header check then sees too few bytes and
        // logs this second warning.
        QTest::ignoreMessage(QtWarningMsg, "Response too small for header structure.");
        QVERIFY(parser.parseQueryJourneyResponse(bomb).empty());
        QCOMPARE(parser.error(), Reply::OtherError);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(HafasQueryParserTest)

#include "hafasqueryparsertest.moc"
