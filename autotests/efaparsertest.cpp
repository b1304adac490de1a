/*
 * Feeds fixture files and small snippets to EfaXmlParser and EfaCompactParser, the two answer
 * forms behind the common EfaParser interface, and checks the locations, departures and journeys
 * that come out. The helpers at the top wrap snippets into whole answers and build the expected
 * times, while MessageCapture records the library's messages so that they can be counted. The
 * tests go from the static tables and readers of EfaParser over the full form and the compact form
 * to damaged input for both. A test that needs a parser makes its own, sets the identifier type
 * before parsing if it looks at stop identifiers, and reads requestContext() after parsing.
 */
#include "efa/efacompactparser.h"
#include "efa/efaparser.h"
#include "efa/efaxmlparser.h"

#include "journey.h"
#include "journeysection.h"
#include "location.h"
#include "path.h"
#include "pathsection.h"
#include "scopedxmlstreamreader.h"
#include "stopover.h"
#include "testdata.h"

#include <QLoggingCategory>
#include <QTest>

#include <memory>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// The type under which the parsers file a service's own stop identifiers. Tests that don't look at
// these identifiers leave it unset.
constexpr auto idType = "efatest"_L1;

// collects the core library's messages, debug ones included, while it exists
class MessageCapture
{
public:
    // Sets s_current before the handler is installed, so the first message already has a place to
    // go. There may be just one capture at a time, because the handler and the filter are plain
    // functions that find their object through static members.
    MessageCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageCapture::handler);
        // a filter, since the test environment's logging rules win over setFilterRules()
        s_previousFilter = QLoggingCategory::installFilter(&MessageCapture::filter);
    }
    // Undoes the installation in reverse order. Giving the old filter back also returns the
    // category's debug setting to what the environment's rules say, so a later test isn't
    // affected.
    ~MessageCapture()
    {
        QLoggingCategory::installFilter(s_previousFilter);
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // A copy would put the old handler and filter back a second time when it is destroyed, and
    // s_current can point to just one object.
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    // The type must match exactly, the text may stand anywhere in the message. An empty text is
    // contained in every message, so count(QtWarningMsg, QString()) counts all warnings.
    [[nodiscard]] int count(QtMsgType type, const QString &text) const
    {
        int n = 0;
        for (const auto &[msgType, msg] : m_messages) {
            n += (msgType == type && msg.contains(text)) ? 1 : 0;
        }
        return n;
    }
    [[nodiscard]] bool isEmpty() const
    {
        return m_messages.empty();
    }
    // Used for failure output and for looking for a text in whatever arrived. A text searched for
    // must lie within one message, since " | " stands between two of them.
    [[nodiscard]] QString all() const
    {
        QStringList l;
        for (const auto &m : m_messages) {
            l.push_back(m.second);
        }
        return l.join(u" | "_s);
    }

private:
    // Messages of other categories are dropped and not handed to the previous handler. While a
    // capture exists, Qt Test's own handler therefore sees nothing, and QTest::ignoreMessage()
    // can't be used together with it.
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
    {
        // The category is a C string, so it is wrapped to compare its text and not its address; a
        // null one is sorted out first.
        if (s_current && context.category && QLatin1StringView(context.category) == "org.halvo.movari"_L1) {
            s_current->m_messages.emplace_back(type, msg);
        }
    }

    // The earlier filter goes first and keeps its say over the other categories. The debug setting
    // comes after it, because the last call to setEnabled() wins.
    static void filter(QLoggingCategory *category)
    {
        // Null is possible: installFilter() already runs this function for the registered
        // categories before its return value has been stored.
        if (s_previousFilter) {
            s_previousFilter(category);
        }
        if (QLatin1StringView(category->categoryName()) == "org.halvo.movari"_L1) {
            category->setEnabled(QtDebugMsg, true);
        }
    }

    // Null outside the lifetime of a capture, which the handler checks before it stores anything.
    static inline MessageCapture *s_current = nullptr;
    // Static like s_current, since filter() gets nothing but the category and has no object to
    // ask.
    static inline QLoggingCategory::CategoryFilter s_previousFilter = nullptr;
    QtMessageHandler m_previous = nullptr;
    // In order of arrival, with the type kept so that count() can tell debug messages from
    // warnings.
    std::vector<std::pair<QtMsgType, QString>> m_messages;
};

// Returns either parser as an EfaParser, so that a test can choose the form from a data column at
// run time. The identifier type is already set.
template <typename Parser>
std::unique_ptr<EfaParser> makeParser()
{
    auto parser = std::make_unique<Parser>();
    parser->setLocationIdentifierType(idType);
    return parser;
}

// Without a time zone, like the times the parsers return; xmlDateTime() checks that they are local
// times. The fixtures and snippets use this same day.
QDateTime localTime(int hour, int minute)
{
    return QDateTime(QDate(2024, 3, 1), QTime(hour, minute));
}

// one full-form trip answer with one route made of the given partial routes
QByteArray fullTrip(const QByteArray &partialRoutes)
{
    // Each itdPartialRoute passed in becomes a section of the single journey, and one with public
    // transport and an interchange path gives a transfer section as well.
    return "<itdRequest sessionID=\"S1\"><itdTripRequest requestID=\"2\"><itdItinerary><itdRouteList><itdRoute><itdPartialRouteList>" + partialRoutes
        + "</itdPartialRouteList></itdRoute></itdRouteList></itdItinerary></itdTripRequest></itdRequest>";
}

// Everything in the point follows from i, so a test can tell which one it got back: i = 2 gives
// stop 2002, "Stop 2" and 10:12. The delay is in minutes and is passed as text, so that unreadable
// values can be tried too.
QByteArray fullStopSeqPoint(int i, const QByteArray &delay = "0")
{
    return "<itdPoint stopID=\"" + QByteArray::number(2000 + i) + "\" name=\"Stop " + QByteArray::number(i) + "\" depDelay=\"" + delay
        + "\"><itdDateTime><itdDate year=\"2024\" month=\"3\" day=\"1\"/><itdTime hour=\"10\" minute=\"" + QByteArray::number(10 + i)
        + "\"/></itdDateTime></itdPoint>";
}

// one compact trip answer with one journey made of the given sections
QByteArray compactTripAnswer(const QByteArray &sections)
{
    // Each l element passed in becomes one section of the single journey.
    return "<efa><ts><tp><ls>" + sections + "</ls></tp></ts></efa>";
}

// A record has fourteen fields separated by semicolons; the six semicolons at the end make the
// last six fields empty. For i = 2 it begins with 3002;Stop 2;20240301;1012. The minute is
// appended to "10" as text, so i must stay between 0 and 49 to give a valid time. Field 5, counted
// from 0, is the delay in minutes.
QByteArray compactRecord(int i, const QByteArray &delay = "0")
{
    return "<s>" + QByteArray::number(3000 + i) + ";Stop " + QByteArray::number(i) + ";20240301;10" + QByteArray::number(10 + i) + ";7.1:51.4;" + delay
        + ";;" + QByteArray::number(i) + ";;;;;;</s>";
}

// The result points into the given vector, so the caller has to keep the journeys in a variable
// for as long as it uses the section. Passing the parser's return value in directly would leave a
// dangling reference.
const JourneySection &onlySection(const std::vector<Journey> &journeys)
{
    // Static, so that a reference to it stays valid after the return when the number of journeys
    // or sections isn't one.
    static const JourneySection empty;
    if (journeys.size() != 1 || journeys.front().sections().size() != 1) {
        qWarning() << "expected exactly one section";
        return empty;
    }
    return journeys.front().sections().front();
}
}

// Has no members, so the tests don't depend on each other or on their order. A function ending in
// _data() supplies the rows for the test of the same name, and its column names and types must
// match the QFETCH calls there.
class EfaParserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // shared tables and helpers

    void motTypeToLineMode_data()
    {
        // The last column tells whether the value has to be reported as unknown, which the
        // returned mode alone can't show.
        QTest::addColumn<int>("motType");
        QTest::addColumn<Line::Mode>("mode");
        QTest::addColumn<bool>("message");
        QTest::newRow("0") << 0 << Line::Train << false;
        QTest::newRow("1") << 1 << Line::RapidTransit << false;
        QTest::newRow("2") << 2 << Line::Metro << false;
        QTest::newRow("3") << 3 << Line::RapidTransit << false;
        QTest::newRow("4") << 4 << Line::Tramway << false;
        QTest::newRow("7") << 7 << Line::BusRapidTransit << false;
        QTest::newRow("10") << 10 << Line::Taxi << false;
        // Gives Unknown like 20 and -1 below, but without a message, because this value is known
        // and just has no matching mode.
        QTest::newRow("11 is a known index") << 11 << Line::Unknown << false;
        QTest::newRow("13") << 13 << Line::LocalTrain << false;
        QTest::newRow("16") << 16 << Line::LongDistanceTrain << false;
        QTest::newRow("18") << 18 << Line::Train << false;
        QTest::newRow("19") << 19 << Line::Bus << false;
        // 20 and -1 lie just beyond the two ends of the known values. Both must give Unknown and a
        // message and must not be used to look anything up.
        QTest::newRow("20") << 20 << Line::Unknown << true;
        QTest::newRow("-1") << -1 << Line::Unknown << true;
    }

    // The capture has to exist before the call, or the message would be lost. Rows without an
    // expected message demand complete silence from the library, not just the absence of this one
    // text.
    void motTypeToLineMode()
    {
        QFETCH(int, motType);
        QFETCH(Line::Mode, mode);
        QFETCH(bool, message);
        MessageCapture messages;
        QCOMPARE(EfaParser::motTypeToLineMode(motType), mode);
        QCOMPARE(messages.count(QtDebugMsg, u"Unknown means of transport:"_s), message ? 1 : 0);
        if (message) {
            // The message has to name the value, so that a new number can be found from the log.
            QVERIFY(messages.all().contains(QString::number(motType)));
        } else {
            QVERIFY2(messages.isEmpty(), qPrintable(messages.all()));
        }
    }

    void motTypeToIndividualTransportMode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<IndividualTransport>("expected");
        QTest::addColumn<bool>("message");
        // 101 and 102 both give a bike, 103 and 104 both a car, so the code can't be worked out
        // again from the mode.
        QTest::newRow("100") << 100 << IndividualTransport(IndividualTransport::Walk) << false;
        QTest::newRow("101") << 101 << IndividualTransport(IndividualTransport::Bike) << false;
        QTest::newRow("102") << 102 << IndividualTransport(IndividualTransport::Bike) << false;
        QTest::newRow("103") << 103 << IndividualTransport(IndividualTransport::Car) << false;
        QTest::newRow("104") << 104 << IndividualTransport(IndividualTransport::Car) << false;
        // 105 and 99 enclose the known range from both sides. Unknown codes fall back to walking,
        // but not silently.
        QTest::newRow("105") << 105 << IndividualTransport(IndividualTransport::Walk) << true;
        QTest::newRow("99") << 99 << IndividualTransport(IndividualTransport::Walk) << true;
    }

    // Compares mode and qualifier separately, since the qualifier must stay None whatever the code
    // is.
    void motTypeToIndividualTransportMode()
    {
        QFETCH(int, code);
        QFETCH(IndividualTransport, expected);
        QFETCH(bool, message);
        MessageCapture messages;
        const auto it = EfaParser::motTypeToIndividualTransportMode(code);
        QCOMPARE(it.mode(), expected.mode());
        // answers carry no qualifier
        QCOMPARE(it.qualifier(), IndividualTransport::None);
        QCOMPARE(messages.count(QtDebugMsg, u"Unknown means of individual transport:"_s), message ? 1 : 0);
    }

    void isDummyStopId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("dummy");
        // Two exact identifiers are placeholders. The rows after them show that the whole string
        // counts: neither 99999999 nor a longer or shorter run of nines is taken for one.
        QTest::newRow("99999997") << u"99999997"_s << true;
        QTest::newRow("99999998") << u"99999998"_s << true;
        QTest::newRow("99999999") << u"99999999"_s << false;
        QTest::newRow("longer") << u"999999970"_s << false;
        QTest::newRow("shorter") << u"9999997"_s << false;
        // An empty identifier is no placeholder either; code that wants to leave out both has to
        // test for both.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("real stop") << u"20000131"_s << false;
    }

    void isDummyStopId()
    {
        QFETCH(QString, id);
        QFETCH(bool, dummy);
        QCOMPARE(EfaParser::isDummyStopId(id), dummy);
    }

    void pathCoordinates_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QPolygonF>("polygon");
        QTest::addColumn<bool>("warning");
        // Points are separated by spaces, with the longitude before the comma. The double space
        // does no harm, and "bad" and "7.3", which have no comma, are skipped without a warning.
        QTest::newRow("sloppy") << "7.1,51.4  7.2,51.5 bad 7.3"_ba << QPolygonF({QPointF(7.1, 51.4), QPointF(7.2, 51.5)}) << false;
        // Splitting at the commas gives three parts instead of two, so this piece is skipped and
        // the next one still counts.
        QTest::newRow("three pieces skipped") << "7.1,51.4,0 7.2,51.5"_ba << QPolygonF({QPointF(7.2, 51.5)}) << false;
        // A failed conversion yields 0.0, which lies within the range, so the point stays.
        QTest::newRow("not a number reads as 0") << "x,51.4"_ba << QPolygonF({QPointF(0.0, 51.4)}) << false;
        // A value out of range costs the whole polygon, not just its point: 7,50 would be valid
        // but is dropped along with 181,50. Compare the skipped pieces above, which leave the rest
        // alone.
        QTest::newRow("longitude out of range") << "181,50 7,50"_ba << QPolygonF() << true;
        QTest::newRow("latitude out of range") << "7,50 7,-90.5"_ba << QPolygonF() << true;
        // "nan" does convert, to a value for which every range comparison is false. A check that
        // asks whether the value is too small or too large would let it through, so it has to ask
        // whether the value lies inside.
        QTest::newRow("not a number at all") << "7,50 nan,50"_ba << QPolygonF() << true;
        // The limits themselves belong to the valid range.
        QTest::newRow("bounds") << "-180,-90 180,90"_ba << QPolygonF({QPointF(-180, -90), QPointF(180, 90)}) << false;
        QTest::newRow("empty") << QByteArray() << QPolygonF() << false;
    }

    // Also checks where the reader stands afterwards, because the parsers go on reading from
    // there.
    void pathCoordinates()
    {
        QFETCH(QByteArray, text);
        QFETCH(QPolygonF, polygon);
        QFETCH(bool, warning);
        QXmlStreamReader xsr("<doc><pt>" + text + "</pt><after/></doc>");
        ScopedXmlStreamReader reader(xsr);
        // The first step reaches doc, the second one pt, which is where the function expects the
        // reader to be.
        QVERIFY(reader.readNextElement());
        QVERIFY(reader.readNextElement());
        QVERIFY(reader.isElement("pt"));
        MessageCapture messages;
        QCOMPARE(EfaParser::parsePathCoordinatesElement(reader), polygon);
        QCOMPARE(messages.count(QtWarningMsg, u"discarding path with invalid coordinates!"_s), warning ? 1 : 0);
        // the element is consumed
        QVERIFY(reader.readNextElement());
        QVERIFY(reader.isElement("after"));
    }

    // An empty polygon still gives one section, with no points in it. The number of sections
    // therefore doesn't tell whether there is any geometry.
    void polygonToPath()
    {
        const auto empty = EfaParser::polygonToPath({});
        QCOMPARE(empty.sectionCount(), 1);
        QVERIFY(empty.sections().front().path().isEmpty());

        const QPolygonF polygon({QPointF(7.1, 51.4), QPointF(7.2, 51.5)});
        const auto path = EfaParser::polygonToPath(polygon);
        QCOMPARE(path.sectionCount(), 1);
        QCOMPARE(path.sections().front().path(), polygon);
        QCOMPARE(path.sections().front().maneuver(), PathSection::Move);
        QVERIFY(path.sections().front().description().isEmpty());
    }

    void keyValueList_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("expected"); // key=value, sorted
        // The pairs end up in a hash, where the second sessionID replaces A with B.
        QTest::newRow("later key wins") << "<pa><n>sessionID</n><v>A</v></pa><pa><n>sessionID</n><v>B</v></pa><pa><n>requestID</n><v>1</v></pa>"_ba
                                        << QStringList{u"requestID=1"_s, u"sessionID=B"_s};
        // A missing half isn't an error: the entry is kept with an empty value, or in the next row
        // with an empty key.
        QTest::newRow("missing value") << "<pa><n>command</n></pa>"_ba << QStringList{u"command="_s};
        QTest::newRow("missing key") << "<pa><v>x</v></pa>"_ba << QStringList{u"=x"_s};
        // Within one entry too the last value counts, and it doesn't matter whether it comes
        // before or after the name.
        QTest::newRow("later value within an entry") << "<pa><v>1</v><n>k</n><v>2</v></pa>"_ba << QStringList{u"k=2"_s};
        // Just direct children count. The entry inside other and the value inside x lie one level
        // too deep, so neither "deep" nor "no" may appear.
        QTest::newRow("other elements skipped") << "<other><pa><n>deep</n><v>1</v></pa></other><pa><n>k</n><x><v>no</v></x><v>yes</v></pa>"_ba
                                                << QStringList{u"k=yes"_s};
        QTest::newRow("empty") << QByteArray() << QStringList();
    }

    // The element names are passed in by the caller, here pa, n and v.
    void keyValueList()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, expected);
        QXmlStreamReader xsr("<doc><pas>" + xml + "</pas><after/></doc>");
        ScopedXmlStreamReader reader(xsr);
        QVERIFY(reader.readNextElement());
        QVERIFY(reader.readNextElement());
        QHash<QString, QString> hash;
        {
            // The sub-reader covers just the content of pas. It ends with this block, before the
            // outer reader moves on, and the check for "after" below shows that the outer one then
            // stands behind the whole list.
            auto sub = reader.subReader();
            hash = EfaParser::parseKeyValueList(sub, "pa", "n", "v");
        }
        // A QHash has no fixed order, so the pairs are turned into text and sorted before they are
        // compared.
        QStringList actual;
        for (auto it = hash.begin(); it != hash.end(); ++it) {
            actual.push_back(it.key() + u'=' + it.value());
        }
        actual.sort();
        QCOMPARE(actual, expected);
        QVERIFY(reader.readNextElement());
        QVERIFY(reader.isElement("after"));
    }

    // full XML form

    void xmlStopFinder()
    {
        EfaXmlParser parser;
        parser.setLocationIdentifierType(idType);
        // The locations keep the order of the answer, which the index accesses below rely on.
        const auto locations = parser.parseStopFinderResponse(readFile(u"efa/full-stopfinder.xml"_s));
        QCOMPARE(locations.size(), 3u);

        const auto &hbf = locations[0];
        QCOMPARE(hbf.name(), u"Dortmund, Hauptbahnhof"_s);
        QCOMPARE(hbf.type(), Location::Stop);
        QCOMPARE(hbf.identifier(idType), u"20000131"_s);
        QCOMPARE(hbf.identifier(u"ifopt"_s), u"de:05913:131"_s);
        // The coordinates are floats. The f suffix matters, since a double literal would not be
        // the same value.
        QCOMPARE(hbf.latitude(), 51.51766f);
        QCOMPARE(hbf.longitude(), 7.45909f);
        QCOMPARE(hbf.locality(), u"Dortmund"_s);
        QCOMPARE(locations[1].identifier(idType), u"20000126"_s);

        // no stopID, but a stop with a stateless identifier; the point of interest is passed over
        const auto &kampstr = locations[2];
        QCOMPARE(kampstr.name(), u"Dortmund, Kampstraße"_s);
        // The stateless identifier takes the place of the missing stopID under the parser's type.
        // Although it looks like an ifopt identifier, it isn't filed as one, which the last check
        // of this test makes sure of.
        QCOMPARE(kampstr.identifier(idType), u"de:05913:9999"_s);
        QCOMPARE(kampstr.type(), Location::Stop);
        QVERIFY(!kampstr.hasIdentifier(u"ifopt"_s));
    }

    // 1.3 kB whose declared entities would make a 360 kB note: refused at the declaration
    void xmlDocumentType()
    {
        EfaXmlParser parser;
        parser.setLocationIdentifierType(idType);
        auto data = readFile(u"efa/full-departures-with-entities.xml"_s);
        // Nothing is returned, not even the departure itself, because the parser stops before it
        // gets that far.
        QVERIFY(parser.parseDmResponse(data).empty());

        // the same answer without the declaration and with plain text instead of the entities reads
        const auto declarationEnd = data.indexOf("]>\n");
        QVERIFY(declarationEnd > 0);
        // Removes everything from "<!DOCTYPE" up to and including the three characters of "]>\n".
        // The second argument is a length, not a position: with the start at 40 and the end found
        // at 100 it is 63.
        data.remove(data.indexOf("<!DOCTYPE"), declarationEnd + 3 - data.indexOf("<!DOCTYPE"));
        // With the declaration gone, the entity would be undefined and the XML broken, so plain
        // text has to stand in its place.
        data.replace("&c;", "Bauarbeiten ");
        // The same parser is used again, so a refused answer must leave nothing behind that spoils
        // the next one.
        const auto departures = parser.parseDmResponse(data);
        QCOMPARE(departures.size(), 1u);
        QCOMPARE(departures[0].notes().size(), 1);
    }

    void xmlLocationAttributes_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("ifopt");
        QTest::addColumn<Location::Type>("type");
        QTest::addColumn<bool>("hasCoordinate");
        QTest::addColumn<QString>("warning");

        // Called a stop but with nothing to identify it, so it is dropped. The remaining columns
        // aren't looked at when the count is 0.
        QTest::newRow("stop without any identifier") << "<odvNameElem anyType=\"stop\">Nowhere</odvNameElem>"_ba << 0 << QString() << QString() << Location::Place
                                                     << false << QString();
        // The stateless identifier alone is enough for a stop and is filed under the parser's
        // type.
        QTest::newRow("stateless stop") << "<odvNameElem anyType=\"stop\" stateless=\"de:08212:1\">Karlsruhe</odvNameElem>"_ba << 1 << u"de:08212:1"_s
                                        << QString() << Location::Stop << false << QString();
        // The placeholder is neither kept as an identifier nor taken as proof of a stop. What
        // remains is a place that is still useful for its coordinate.
        QTest::newRow("dummy stop identifier") << "<odvNameElem stopID=\"99999998\" x=\"7.1\" y=\"51.4\">Street 1</odvNameElem>"_ba << 1 << QString()
                                               << QString() << Location::Place << true << QString();
        // Without anyType, a real stopID is what makes the location a stop.
        QTest::newRow("stop by stopID") << "<odvNameElem stopID=\"4711\">Stop</odvNameElem>"_ba << 1 << u"4711"_s << QString() << Location::Stop << false
                                        << QString();
        // An anyType the parser doesn't handle is reported and leaves the type at Place, even
        // though there is a stopID. The identifier is kept all the same.
        QTest::newRow("other anyType") << "<odvNameElem stopID=\"4711\" anyType=\"poi\">Museum</odvNameElem>"_ba << 1 << u"4711"_s << QString()
                                       << Location::Place << false << u"Unhandled EFA location type:"_s;
        // A coordinate in another system is reported and left out, not converted. The stop itself
        // remains usable through its identifier.
        QTest::newRow("other coordinate system")
            << "<odvNameElem stopID=\"4711\" x=\"3597310\" y=\"5708120\" mapName=\"NBWT\">Stop</odvNameElem>"_ba << 1 << u"4711"_s << QString()
            << Location::Stop << false << u"Coordinate system not supported!"_s;
        // An empty mapName counts as none, so the coordinate is accepted.
        QTest::newRow("empty mapName") << "<odvNameElem stopID=\"4711\" x=\"7.1\" y=\"51.4\" mapName=\"\">Stop</odvNameElem>"_ba << 1 << u"4711"_s
                                       << QString() << Location::Stop << true << QString();
        // Empty attributes must not be read as 0, or the stop would end up at 0/0.
        QTest::newRow("empty coordinate") << "<odvNameElem stopID=\"4711\" x=\"\" y=\"\">Stop</odvNameElem>"_ba << 1 << u"4711"_s << QString()
                                          << Location::Stop << false << QString();
        // The attributes are tried from the most exact one down. pointGid holds no valid
        // identifier, so areaGid is next, and it wins over gid although gid is valid too.
        QTest::newRow("gid order") << "<odvNameElem stopID=\"4711\" pointGid=\"invalid\" areaGid=\"de:05913:131:2\" gid=\"de:05913:131\">Stop</odvNameElem>"_ba
                                   << 1 << u"4711"_s << u"de:05913:131:2"_s << Location::Stop << false << QString();
        // For this element neither the placeholder in stopID nor the foreign anyType changes the
        // type. The placeholder still isn't stored as an identifier, so the location has none at
        // all.
        QTest::newRow("assigned stop is always a stop")
            << "<itdOdvAssignedStop stopID=\"99999997\" nameWithPlace=\"Dortmund, Somewhere\" anyType=\"poi\">Somewhere</itdOdvAssignedStop>"_ba << 1
            << QString() << QString() << Location::Stop << false << u"Unhandled EFA location type:"_s;
        // Unlike the row above, there is no stopID whatsoever here, not even a placeholder, and
        // then the entry is dropped.
        QTest::newRow("assigned stop without stopID") << "<itdOdvAssignedStop nameWithPlace=\"A\">A</itdOdvAssignedStop>"_ba << 0 << QString()
                                                      << QString() << Location::Place << false << QString();
    }

    // One element at a time is placed where a stop finder answer has its names. Odd attributes may
    // cost a location its identifier, its type or its coordinate without costing the others.
    void xmlLocationAttributes()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, count);
        QFETCH(QString, id);
        QFETCH(QString, ifopt);
        QFETCH(Location::Type, type);
        QFETCH(bool, hasCoordinate);
        QFETCH(QString, warning);
        EfaXmlParser parser;
        parser.setLocationIdentifierType(idType);
        MessageCapture messages;
        const auto locations = parser.parseStopFinderResponse("<itdRequest><itdStopFinderRequest><itdOdv><itdOdvName>" + xml
                                                              + "</itdOdvName></itdOdv></itdStopFinderRequest></itdRequest>");
        QCOMPARE(int(locations.size()), count);
        // Rows without a text make no statement about messages; they don't demand silence.
        if (!warning.isEmpty()) {
            QVERIFY2(messages.all().contains(warning), qPrintable(messages.all()));
        }
        if (count == 0) {
            return;
        }
        const auto &loc = locations.front();
        QCOMPARE(loc.identifier(idType), id);
        // nothing but the stop's own identifiers
        QCOMPARE(loc.identifiers().size(), int(!id.isEmpty()) + int(!ifopt.isEmpty()));
        QCOMPARE(loc.identifier(u"ifopt"_s), ifopt);
        QCOMPARE(loc.type(), type);
        QCOMPARE(loc.hasCoordinate(), hasCoordinate);
        QVERIFY(!loc.name().isEmpty());
    }

    // The three departures show how a stop is put together: from an assigned stop and the
    // departure's own attributes, or from the latter alone when no assigned stop matches.
    void xmlDepartures()
    {
        EfaXmlParser parser;
        parser.setLocationIdentifierType(idType);
        const auto departures = parser.parseDmResponse(readFile(u"efa/full-departures.xml"_s));
        // Session and request identifier come from the same answer and are ready once parsing is
        // done. A following query needs both.
        QCOMPARE(parser.requestContext().sessionId, u"EFA01_123456789"_s);
        QCOMPARE(parser.requestContext().requestId, u"1"_s);
        QCOMPARE(departures.size(), 3u);

        const auto &s1 = departures[0];
        QCOMPARE(s1.scheduledDepartureTime(), localTime(10, 14));
        // An expected time is set only when the answer gives one; it isn't filled in from the
        // scheduled time.
        QVERIFY(!s1.hasExpectedDepartureTime());
        QCOMPARE(s1.scheduledPlatform(), u"5"_s);
        QCOMPARE(s1.route().line().name(), u"S1"_s);
        QCOMPARE(s1.route().line().mode(), Line::RapidTransit);
        QCOMPARE(s1.route().line().operatorName(), u"DB Regio NRW"_s);
        QCOMPARE(s1.route().direction(), u"Solingen Hbf"_s);
        QCOMPARE(s1.notes(), QStringList{u"Aufzug zu Gleis 5 außer Betrieb"_s});
        QCOMPARE(s1.loadInformation().size(), 1u);
        QCOMPARE(s1.loadInformation().front().load(), Load::Medium);
        // the assigned stop with the departure's own attributes over it
        const auto stop = s1.stopPoint();
        QCOMPARE(stop.name(), u"Dortmund Hbf"_s);
        QCOMPARE(stop.type(), Location::Stop);
        QCOMPARE(stop.identifier(idType), u"20000131"_s);
        QCOMPARE(stop.identifier(u"ifopt"_s), u"de:05913:131:1:5"_s);
        QCOMPARE(stop.locality(), u"Dortmund"_s);
        QCOMPARE(stop.latitude(), 51.51783f);
        QCOMPARE(stop.longitude(), 7.45921f);

        const auto &u47 = departures[1];
        QCOMPARE(u47.route().line().mode(), Line::Tramway);
        QCOMPARE(u47.route().line().operatorName(), u"DSW21"_s);
        QCOMPARE(u47.stopPoint().name(), u"Dortmund Hbf Nord"_s);
        QCOMPARE(u47.stopPoint().identifier(u"ifopt"_s), u"de:05913:140"_s);
        QCOMPARE(u47.stopPoint().locality(), u"Dortmund"_s);
        QVERIFY(u47.loadInformation().empty());
        QVERIFY(u47.notes().isEmpty());

        // not among the assigned stops, no coordinate of its own; "FULL" is no known occupancy
        const auto &bus = departures[2];
        QCOMPARE(bus.route().line().mode(), Line::Bus);
        QCOMPARE(bus.stopPoint().identifier(idType), u"20000999"_s);
        QVERIFY(!bus.stopPoint().hasCoordinate());
        QCOMPARE(bus.stopPoint().type(), Location::Stop);
        QCOMPARE(bus.loadInformation().size(), 1u);
        QCOMPARE(bus.loadInformation().front().load(), Load::Unknown);
        QCOMPARE(bus.scheduledDepartureTime(), localTime(10, 25));
    }

    // Here -1 means that there is no load information at all. That is different from the last row,
    // where an unknown word still gives one entry, with the load Unknown.
    void xmlOccupancy_data()
    {
        QTest::addColumn<QByteArray>("occupancy");
        QTest::addColumn<int>("load");
        QTest::newRow("none") << QByteArray() << -1;
        // The words count the seats left, the load the people aboard, so many seats become a low
        // load.
        QTest::newRow("many seats") << "MANY_SEATS"_ba << int(Load::Low);
        QTest::newRow("few seats") << "FEW_SEATS"_ba << int(Load::Medium);
        QTest::newRow("standing") << "STANDING_ONLY"_ba << int(Load::High);
        QTest::newRow("full") << "FULL"_ba << int(Load::Unknown);
    }

    void xmlOccupancy()
    {
        QFETCH(QByteArray, occupancy);
        QFETCH(int, load);
        EfaXmlParser parser;
        // The parser needs no complete answer around a departure: one directly below itdRequest is
        // found, even without a time. An empty occupancy attribute counts like a missing one.
        const auto departures = parser.parseDmResponse("<itdRequest><itdDeparture stopName=\"A\" occupancy=\"" + occupancy + "\"/></itdRequest>");
        QCOMPARE(departures.size(), 1u);
        const auto &info = departures.front().loadInformation();
        QCOMPARE(info.empty(), load < 0);
        if (load >= 0) {
            QCOMPARE(info.size(), 1u);
            QCOMPARE(int(info.front().load()), load);
        }
    }

    // Date and time come in two elements, and the result is valid only if both are. Half a time
    // must not turn into midnight or into the current day.
    void xmlDateTime_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("complete") << "<itdDate year=\"2024\" month=\"3\" day=\"1\"/><itdTime hour=\"23\" minute=\"59\"/>"_ba
                                  << QDateTime(QDate(2024, 3, 1), QTime(23, 59));
        // Expects an invalid QDateTime, not midnight of that day.
        QTest::newRow("no time") << "<itdDate year=\"2024\" month=\"3\" day=\"1\"/>"_ba << QDateTime();
        QTest::newRow("no date") << "<itdTime hour=\"10\" minute=\"0\"/>"_ba << QDateTime();
        // The -1 here and in the next row can be read as a number but is no day or minute, so the
        // whole time becomes invalid.
        QTest::newRow("invalid day") << "<itdDate year=\"2024\" month=\"3\" day=\"-1\"/><itdTime hour=\"10\" minute=\"0\"/>"_ba << QDateTime();
        QTest::newRow("invalid minute") << "<itdDate year=\"2024\" month=\"3\" day=\"1\"/><itdTime hour=\"10\" minute=\"-1\"/>"_ba << QDateTime();
    }

    void xmlDateTime()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QDateTime, expected);
        EfaXmlParser parser;
        const auto departures = parser.parseDmResponse("<itdRequest><itdDeparture stopName=\"A\"><itdDateTime>" + xml + "</itdDateTime></itdDeparture></itdRequest>");
        QCOMPARE(departures.size(), 1u);
        // Works for the invalid rows too, since Qt treats two invalid times as equal.
        QCOMPARE(departures.front().scheduledDepartureTime(), expected);
        // The comparison above looks at moments only. On a machine running in UTC it could not
        // tell a local time from a UTC one, so the kind of time is checked separately.
        if (expected.isValid()) {
            QCOMPARE(departures.front().scheduledDepartureTime().timeSpec(), Qt::LocalTime);
        }
    }

    // The main case for the full form: one journey with a walk, a train ride, a transfer and a bus
    // ride, and a second one with a single ride.
    void xmlTrip()
    {
        EfaXmlParser parser;
        parser.setLocationIdentifierType(idType);
        MessageCapture messages;
        const auto journeys = parser.parseTripResponse(readFile(u"efa/full-trip.xml"_s));
        QCOMPARE(parser.requestContext().sessionId, u"EFA02_987654321"_s);
        QCOMPARE(parser.requestContext().requestId, u"1"_s);
        QCOMPARE(journeys.size(), 2u);
        // The empty text matches any message, so the fixture has to be read without a single
        // warning of the library.
        QCOMPARE(messages.count(QtWarningMsg, QString()), 0);

        const auto &sections = journeys[0].sections();
        // The transfer is a section of its own, between the train and the bus.
        QCOMPARE(sections.size(), 4u);

        // walk to the station with a described path: level 0, stairs, level 1
        const auto &walk = sections[0];
        QCOMPARE(walk.mode(), JourneySection::Walking);
        QVERIFY(walk.route().line().name().isEmpty());
        QCOMPARE(walk.from().name(), u"Königswall 15"_s);
        QCOMPARE(walk.from().type(), Location::Place);
        // The start is an address, so it must not carry a stop identifier.
        QVERIFY(walk.from().identifiers().isEmpty());
        QCOMPARE(walk.from().locality(), u"Dortmund"_s);
        QCOMPARE(walk.to().identifier(idType), u"20000131"_s);
        QCOMPARE(walk.to().identifier(u"ifopt"_s), u"de:05913:131:1:5"_s);
        QCOMPARE(walk.to().type(), Location::Stop);
        QCOMPARE(walk.scheduledDepartureTime(), localTime(10, 10));
        QCOMPARE(walk.scheduledArrivalTime(), localTime(10, 14));
        QCOMPARE(walk.scheduledArrivalPlatform(), u"5"_s);
        QCOMPARE(walk.path().sectionCount(), 3);
        const auto steps = walk.path().sections();
        QCOMPARE(steps[0].description(), u"Königswall"_s);
        QCOMPARE(steps[0].path().size(), 2);
        QCOMPARE(steps[1].maneuver(), PathSection::Stairs);
        // The stairs lead from level 0 to level 1. The way after them stays on its level, so its
        // change is 0 again.
        QCOMPARE(steps[1].floorLevelChange(), 1);
        QCOMPARE(steps[2].floorLevelChange(), 0);
        // Points are stored with the longitude as x and the latitude as y, the reverse of how
        // Location names them.
        QCOMPARE(steps[2].path().last(), QPointF(7.45921, 51.51783));

        const auto &train = sections[1];
        QCOMPARE(train.mode(), JourneySection::PublicTransport);
        QCOMPARE(train.route().line().name(), u"S1"_s);
        QCOMPARE(train.route().line().mode(), Line::RapidTransit);
        QCOMPARE(train.route().line().modeString(), u"S-Bahn"_s);
        QCOMPARE(train.route().line().operatorName(), u"DB Regio NRW"_s);
        QCOMPARE(train.route().direction(), u"Solingen Hbf"_s);
        QCOMPARE(train.scheduledDepartureTime(), localTime(10, 14));
        // Scheduled and expected values are kept side by side, two minutes apart here, and the
        // platforms below likewise: 5 was planned and 6 is expected.
        QCOMPARE(train.expectedDepartureTime(), localTime(10, 16));
        QCOMPARE(train.scheduledDeparturePlatform(), u"5"_s);
        QCOMPARE(train.expectedDeparturePlatform(), u"6"_s);
        QCOMPARE(train.scheduledArrivalTime(), localTime(10, 24));
        QCOMPARE(train.expectedArrivalTime(), localTime(10, 26));
        QCOMPARE(train.to().identifier(u"ifopt"_s), u"de:05911:5030:2"_s);
        QCOMPARE(train.notes(), QStringList{u"Fahrradmitnahme begrenzt möglich"_s});
        // There are no step descriptions for the train, so its polygon becomes one single path
        // section.
        QCOMPARE(train.path().sectionCount(), 1);
        QCOMPARE(train.path().sections().front().path().size(), 4);
        const auto &stops = train.intermediateStops();
        // The stops where the ride begins and ends aren't listed here; they are in from() and
        // to().
        QCOMPARE(stops.size(), 2u);
        QCOMPARE(stops[0].stopPoint().name(), u"Dortmund-Dorstfeld"_s);
        QCOMPARE(stops[0].stopPoint().identifier(idType), u"20000470"_s);
        QCOMPARE(stops[0].scheduledPlatform(), u"1"_s);
        QCOMPARE(stops[0].scheduledDepartureTime(), localTime(10, 17));
        QCOMPARE(stops[0].expectedDepartureTime(), localTime(10, 19));
        // An intermediate stop gets a departure only; the arrival stays unset instead of repeating
        // the same time.
        QVERIFY(!stops[0].scheduledArrivalTime().isValid());
        QCOMPARE(stops[1].stopPoint().identifier(u"ifopt"_s), u"de:05913:530:1:2"_s);
        QCOMPARE(stops[1].scheduledDepartureTime(), localTime(10, 20));
        QVERIFY(!stops[1].hasExpectedDepartureTime());

        // the change of vehicle at the end of the train ride
        const auto &transfer = sections[2];
        QCOMPARE(transfer.mode(), JourneySection::Transfer);
        // Starts at the train's scheduled arrival at 10:24, not at the expected one at 10:26.
        QCOMPARE(transfer.scheduledDepartureTime(), localTime(10, 24));
        QCOMPARE(transfer.scheduledArrivalTime(), localTime(10, 26));
        QCOMPARE(transfer.path().sectionCount(), 1);
        QCOMPARE(transfer.path().sections().front().description(), u"Personentunnel"_s);
        QCOMPARE(transfer.path().sections().front().path().size(), 3);
        QCOMPARE(transfer.from().latitude(), 51.47870f);
        QCOMPARE(transfer.from().longitude(), 7.22355f);
        QCOMPARE(transfer.to().latitude(), 51.47800f);
        QCOMPARE(transfer.to().longitude(), 7.22250f);
        // The two ends of a transfer are bare coordinates without a name.
        QVERIFY(transfer.from().name().isEmpty());

        const auto &bus = sections[3];
        QCOMPARE(bus.route().line().mode(), Line::Bus);
        QCOMPARE(bus.route().line().operatorName(), u"BOGESTRA"_s);
        QCOMPARE(bus.notes(), QStringList{u"Linie fährt über Hustadt"_s});
        QCOMPARE(bus.scheduledArrivalTime(), localTime(10, 43));
        QVERIFY(!bus.hasExpectedArrivalTime());
        // Without a polygon the path stays empty. It has no section at all, unlike the path
        // polygonToPath() makes from an empty polygon.
        QVERIFY(bus.path().isEmpty());

        QCOMPARE(journeys[1].sections().size(), 1u);
        QCOMPARE(journeys[1].sections().front().route().line().mode(), Line::Tramway);
        QCOMPARE(journeys[1].sections().front().scheduledDeparturePlatform(), u"2"_s);
    }

    // In the last column -1 means that the individual transport isn't checked, because the mode of
    // the section already says everything.
    void xmlMeansOfTransport_data()
    {
        QTest::addColumn<QByteArray>("partialRoute");
        QTest::addColumn<JourneySection::Mode>("mode");
        QTest::addColumn<QString>("lineName");
        QTest::addColumn<QString>("modeString");
        QTest::addColumn<int>("individualTransport");

        // The short name is ignored here: a walk must not look like a line called "x".
        QTest::newRow("walk") << "<itdPartialRoute type=\"IT\"><itdMeansOfTransport type=\"100\" shortname=\"x\"/></itdPartialRoute>"_ba
                              << JourneySection::Walking << QString() << QString() << -1;
        QTest::newRow("car") << "<itdPartialRoute type=\"IT\"><itdMeansOfTransport type=\"104\"/></itdPartialRoute>"_ba
                             << JourneySection::IndividualTransport << QString() << QString() << int(IndividualTransport::Car);
        // The type attribute of the partial route is missing, so the number alone has to be enough
        // to tell a bike from a line.
        QTest::newRow("bike") << "<itdPartialRoute><itdMeansOfTransport type=\"102\"/></itdPartialRoute>"_ba << JourneySection::IndividualTransport
                              << QString() << QString() << int(IndividualTransport::Bike);
        // The footpath comes in the guise of a line. It becomes a walk and keeps the line name,
        // but the product name isn't taken over as a mode.
        QTest::newRow("footpath line") << "<itdPartialRoute><itdMeansOfTransport type=\"5\" shortname=\"F\" productName=\"Fussweg\"/></itdPartialRoute>"_ba
                                       << JourneySection::Walking << u"F"_s << QString() << -1;
        QTest::newRow("waiting") << "<itdPartialRoute><itdMeansOfTransport type=\"97\"/></itdPartialRoute>"_ba << JourneySection::Waiting << QString()
                                 << QString() << -1;
        QTest::newRow("transfer") << "<itdPartialRoute><itdMeansOfTransport type=\"98\"/></itdPartialRoute>"_ba << JourneySection::Transfer
                                  << QString() << QString() << -1;
        // Compare 89 in the next row, which is still an ordinary line. For 93 in an individual
        // route the result is a walk, and the short name is dropped.
        QTest::newRow("reserved range") << "<itdPartialRoute type=\"IT\"><itdMeansOfTransport type=\"93\" shortname=\"x\"/></itdPartialRoute>"_ba
                                        << JourneySection::Walking << QString() << QString() << -1;
        QTest::newRow("line") << "<itdPartialRoute><itdMeansOfTransport type=\"89\" shortname=\"RE1\" motType=\"13\" productName=\"Regional-Express\"/></itdPartialRoute>"_ba
                              << JourneySection::PublicTransport << u"RE1"_s << u"Regional-Express"_s << -1;
        // A missing number is read as a line, not as an error.
        QTest::newRow("no type") << "<itdPartialRoute><itdMeansOfTransport shortname=\"1\"/></itdPartialRoute>"_ba << JourneySection::PublicTransport
                                 << u"1"_s << QString() << -1;
        // The section still exists, with its mode unset, so the journey keeps its number of
        // sections.
        QTest::newRow("no means of transport") << "<itdPartialRoute/>"_ba << JourneySection::Invalid << QString() << QString() << -1;
    }

    void xmlMeansOfTransport()
    {
        QFETCH(QByteArray, partialRoute);
        QFETCH(JourneySection::Mode, mode);
        QFETCH(QString, lineName);
        QFETCH(QString, modeString);
        QFETCH(int, individualTransport);
        EfaXmlParser parser;
        const auto journeys = parser.parseTripResponse(fullTrip(partialRoute));
        const auto &section = onlySection(journeys);
        QCOMPARE(section.mode(), mode);
        QCOMPARE(section.route().line().name(), lineName);
        QCOMPARE(section.route().line().modeString(), modeString);
        // The number identifies a mode of IndividualTransport, converted to int so that -1 could
        // be used in the column.
        if (individualTransport >= 0) {
            QCOMPARE(int(section.individualTransport().mode()), individualTransport);
        }
    }

    // The first and last point of a sequence are the ends of the ride and are taken out, so five
    // points leave three stops and two leave none. A single point can't be both ends and stays.
    void xmlStopSequence_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("stops");
        QTest::newRow("five") << 5 << 3;
        QTest::newRow("two") << 2 << 0;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("none") << 0 << 0;
    }

    void xmlStopSequence()
    {
        QFETCH(int, points);
        QFETCH(int, stops);
        QByteArray seq;
        for (int i = 0; i < points; ++i) {
            seq += fullStopSeqPoint(i);
        }
        EfaXmlParser parser;
        const auto journeys = parser.parseTripResponse(fullTrip("<itdPartialRoute><itdStopSeq>" + seq + "</itdStopSeq></itdPartialRoute>"));
        const auto &section = onlySection(journeys);
        QCOMPARE(int(section.intermediateStops().size()), stops);
        if (stops > 0) {
            // With five points the first remaining stop is number 1, since number 0 was an end.
            // With one point nothing was removed and number 0 is still there.
            const auto first = points == 1 ? 0 : 1;
            QCOMPARE(section.intermediateStops().front().stopPoint().name(), u"Stop "_s + QString::number(first));
        }
    }

    void xmlIntermediateDelay_data()
    {
        QTest::addColumn<QByteArray>("delay");
        QTest::addColumn<int>("expectedOffset"); // seconds, -1 for no expected time
        // -1 says that there is no real-time data, while 0 in the next row says that the vehicle
        // is on time. Just the latter gives an expected time, equal to the scheduled one.
        QTest::newRow("-1") << "-1"_ba << -1;
        QTest::newRow("0") << "0"_ba << 0;
        // The delay is given in minutes and compared in seconds: 3 * 60 = 180.
        QTest::newRow("3") << "3"_ba << 180;
        // A failed conversion gives 0, which would mean "on time". The parser has to look at
        // whether the conversion worked, here and for the empty value.
        QTest::newRow("not a number") << "x"_ba << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }

    void xmlIntermediateDelay()
    {
        QFETCH(QByteArray, delay);
        QFETCH(int, expectedOffset);
        EfaXmlParser parser;
        // A sequence with a single point, because that one isn't removed as an end of the ride.
        const auto journeys = parser.parseTripResponse(fullTrip("<itdPartialRoute><itdStopSeq>" + fullStopSeqPoint(0, delay) + "</itdStopSeq></itdPartialRoute>"));
        const auto &section = onlySection(journeys);
        QCOMPARE(section.intermediateStops().size(), 1u);
        const auto &stop = section.intermediateStops().front();
        QCOMPARE(stop.scheduledDepartureTime(), localTime(10, 10));
        QCOMPARE(stop.hasExpectedDepartureTime(), expectedOffset >= 0);
        if (expectedOffset >= 0) {
            QCOMPARE(stop.scheduledDepartureTime().secsTo(stop.expectedDepartureTime()), expectedOffset);
        }
    }

    // minutes whose seconds don't fit in an int, in both forms
    void hugeIntermediateDelay()
    {
        // 35791395 * 60 = 2147483700, which is 53 more than the largest 32-bit int. One minute
        // less would give 2147483640 and still fit, so this is the smallest value that shows the
        // overflow.
        const QByteArray delay = "35791395";
        // The LL suffix makes the multiplication itself 64 bits wide; widening the result
        // afterwards would be too late.
        const qint64 offset = 35791395LL * 60;
        EfaXmlParser xml;
        const auto full = xml.parseTripResponse(fullTrip("<itdPartialRoute><itdStopSeq>" + fullStopSeqPoint(0, delay) + "</itdStopSeq></itdPartialRoute>"));
        const auto &fullStop = onlySection(full).intermediateStops().at(0);
        QCOMPARE(fullStop.scheduledDepartureTime().secsTo(fullStop.expectedDepartureTime()), offset);

        EfaCompactParser compact;
        const auto journeys = compact.parseTripResponse(compactTripAnswer("<l><pss>" + compactRecord(0, delay) + "</pss></l>"));
        const auto &compactStop = onlySection(journeys).intermediateStops().at(0);
        QCOMPARE(compactStop.scheduledDepartureTime().secsTo(compactStop.expectedDepartureTime()), offset);
    }

    // All rows use the same polygon with four points, numbers 0 to 3. A step names its first and
    // last point, both included, so from 0 to 1 is two points, and neighbouring steps share one.
    void xmlPathDescriptions_data()
    {
        QTest::addColumn<QByteArray>("elements");
        QTest::addColumn<QList<int>>("sectionPointCounts");
        QTest::addColumn<QList<int>>("levelChanges");
        QTest::addColumn<int>("warnings");

        // Builds one step from its point numbers and its level. The kind of indoor way and the
        // level difference are left out of the XML when they are empty, which isn't the same as
        // giving an empty value.
        const auto elem = [](int from, int to, int level, const QByteArray &indoor = {}, const QByteArray &levelDiff = {}) {
            QByteArray attrs;
            if (!indoor.isEmpty()) {
                attrs += "<genAttrElem><name>INDOOR_TYPE</name><value>" + indoor + "</value></genAttrElem>";
            }
            if (!levelDiff.isEmpty()) {
                attrs += "<genAttrElem><name>FLOOR_LEVEL_DIFFERENCE</name><value>" + levelDiff + "</value></genAttrElem>";
            }
            return "<itdITPathDescriptionElem><fromPathCoordIdx>" + QByteArray::number(from) + "</fromPathCoordIdx><toPathCoordIdx>" + QByteArray::number(to)
                + "</toPathCoordIdx><niveau>" + QByteArray::number(level) + "</niveau><genAttrList>" + attrs + "</genAttrList></itdITPathDescriptionElem>";
        };
        // No difference is given, so it is worked out from the levels around the stairs: 1 after
        // them less 0 before them makes 1.
        QTest::newRow("stairs up") << elem(0, 1, 0) + elem(1, 2, 0, "STAIRS") + elem(2, 3, 1) << QList<int>{2, 2, 2} << QList<int>{0, 1, 0} << 0;
        // The same going down: -1 - 2 = -3.
        QTest::newRow("elevator down") << elem(0, 1, 2) + elem(1, 2, 2, "LIFT") + elem(2, 3, -1) << QList<int>{2, 2, 2} << QList<int>{0, -3, 0} << 0;
        // A difference in the answer takes precedence: 2 stays, although the levels would give 1.
        QTest::newRow("given difference kept") << elem(0, 1, 0) + elem(1, 2, 0, "ESCALATOR", "2") + elem(2, 3, 1) << QList<int>{2, 2, 2}
                                               << QList<int>{0, 2, 0} << 0;
        // An unreadable difference counts as none, and the levels are used again.
        QTest::newRow("not a number") << elem(0, 1, 0) + elem(1, 2, 0, "STAIRS", "many") + elem(2, 3, 1) << QList<int>{2, 2, 2} << QList<int>{0, 1, 0}
                                      << 0;
        // The level changes here too, but the step isn't marked as stairs or the like, so no
        // change is derived.
        QTest::newRow("plain way between levels") << elem(0, 1, 0) + elem(1, 2, 0) + elem(2, 3, 1) << QList<int>{2, 2, 2} << QList<int>{0, 0, 0} << 0;
        // There is no step after the stairs whose level could be compared, so the change stays 0.
        // The first step has three points, numbers 0 to 2.
        QTest::newRow("stairs at the end") << elem(0, 2, 0) + elem(2, 3, 1, "STAIRS") << QList<int>{3, 2} << QList<int>{0, 0} << 0;
        // A step that runs from 5 to 3 is left out with a warning, and the steps before and after
        // it remain.
        QTest::newRow("backwards indexes") << elem(0, 1, 0) + elem(5, 3, 0) + elem(1, 3, 0) << QList<int>{2, 3} << QList<int>{0, 0} << 1;
        // With four points, 4 is one past the last number. The range 0 to 3 after it covers the
        // whole polygon and is valid.
        QTest::newRow("beyond the polygon") << elem(0, 4, 0) + elem(0, 3, 0) << QList<int>{4} << QList<int>{0} << 1;
        // nothing usable: the plain polygon
        QTest::newRow("missing indexes") << "<itdITPathDescriptionElem><niveau>0</niveau></itdITPathDescriptionElem>"_ba << QList<int>{4} << QList<int>{0} << 1;
    }

    // Compares the number of points and the level change of each path section, in order. The lists
    // must have the same length, so a step left out or added shows as well.
    void xmlPathDescriptions()
    {
        QFETCH(QByteArray, elements);
        QFETCH(QList<int>, sectionPointCounts);
        QFETCH(QList<int>, levelChanges);
        QFETCH(int, warnings);
        // The coordinates come before the descriptions, because the step numbers refer to a
        // polygon that must already have been read.
        const auto route = "<itdPartialRoute type=\"IT\"><itdMeansOfTransport type=\"100\"/>"
                           "<itdPathCoordinates><itdCoordinateString>7.0,51.0 7.1,51.1 7.2,51.2 7.3,51.3</itdCoordinateString></itdPathCoordinates>"
                           "<itdITPathDescription><itdITPathDescriptionList>"
            + elements + "</itdITPathDescriptionList></itdITPathDescription></itdPartialRoute>";
        EfaXmlParser parser;
        MessageCapture messages;
        const auto journeys = parser.parseTripResponse(fullTrip(route));
        // Counts one warning for each unusable step, not one per path.
        QCOMPARE(messages.count(QtWarningMsg, u"weird polygon indexes?"_s), warnings);
        const auto &section = onlySection(journeys);
        const auto steps = section.path().sections();
        QList<int> counts;
        QList<int> changes;
        for (const auto &step : steps) {
            counts.push_back(step.path().size());
            changes.push_back(step.floorLevelChange());
        }
        QCOMPARE(counts, sectionPointCounts);
        QCOMPARE(changes, levelChanges);
    }

    // descriptions only count when the section polygon precedes them; a transfer needs a public-transport section
    void xmlPathWithoutPolygon()
    {
        // One step from point 0 to point 1, with a street name by which the tests recognize that
        // the description was used.
        const QByteArray description = "<itdITPathDescription><itdITPathDescriptionList><itdITPathDescriptionElem><fromPathCoordIdx>0</fromPathCoordIdx>"
                                       "<toPathCoordIdx>1</toPathCoordIdx><streetname>Weg</streetname></itdITPathDescriptionElem></itdITPathDescriptionList></itdITPathDescription>";
        const QByteArray polygon = "<itdPathCoordinates><itdCoordinateString>7.0,51.0 7.1,51.1</itdCoordinateString></itdPathCoordinates>";
        // Begins where the section polygon ends, at 7.1,51.1. The first point of a path, 7.0 or
        // 7.1, therefore tells which of the two polygons it was made from.
        const QByteArray interchange = "<itdInterchangePathCoordinates><itdPathCoordinates><itdCoordinateString>7.1,51.1 7.2,51.2</itdCoordinateString>"
                                       "</itdPathCoordinates></itdInterchangePathCoordinates>";
        EfaXmlParser parser;

        // descriptions before the polygon: the plain polygon
        auto journeys = parser.parseTripResponse(fullTrip("<itdPartialRoute type=\"IT\">" + description + polygon + "</itdPartialRoute>"));
        QCOMPARE(onlySection(journeys).path().sectionCount(), 1);
        // A missing street name shows that the path comes from the polygon and not from the step.
        QVERIFY(onlySection(journeys).path().sections().front().description().isEmpty());

        // walking with an interchange polygon: the descriptions divide the section polygon
        journeys = parser.parseTripResponse(fullTrip("<itdPartialRoute type=\"IT\">" + polygon + interchange + description + "</itdPartialRoute>"));
        QCOMPARE(onlySection(journeys).path().sections().front().description(), u"Weg"_s);
        // 7.0 is the start of the section polygon. Had the interchange polygon been divided, it
        // would be 7.1.
        QCOMPARE(onlySection(journeys).path().sections().front().path().first(), QPointF(7.0, 51.0));

        // public transport with descriptions whose steps are all unusable: no end points at 0/0
        const QByteArray badDescription = "<itdITPathDescription><itdITPathDescriptionList><itdITPathDescriptionElem><fromPathCoordIdx>3</fromPathCoordIdx>"
                                          "<toPathCoordIdx>9</toPathCoordIdx></itdITPathDescriptionElem></itdITPathDescriptionList></itdITPathDescription>";
        // Has to stand before the call that causes the message, and the test fails if it doesn't
        // come. This works because no MessageCapture is active here to keep messages away from Qt
        // Test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"weird polygon indexes?"_s));
        journeys = parser.parseTripResponse(
            fullTrip("<itdPartialRoute><itdMeansOfTransport type=\"3\" motType=\"1\" shortname=\"S1\"/>" + polygon + interchange + badDescription + "</itdPartialRoute>"));
        QCOMPARE(journeys.size(), 1u);
        // One partial route gives two sections: the train and the transfer behind it.
        QCOMPARE(journeys.front().sections().size(), 2u);
        const auto &transfer = journeys.front().sections().back();
        QCOMPARE(transfer.mode(), JourneySection::Transfer);
        // Without a usable step there are no end points to take. The coordinates must then stay
        // unset instead of becoming 0/0, which would be a valid position.
        QVERIFY(!transfer.from().hasCoordinate());
        QVERIFY(!transfer.to().hasCoordinate());
        // the train keeps its own polygon
        QCOMPARE(journeys.front().sections().front().path().sectionCount(), 1);
    }

    // the last identifiers in an answer win
    void xmlRequestContext()
    {
        EfaXmlParser parser;
        // The second itdRequest is nested in the first, so its identifiers are read later and
        // replace A and 1.
        const auto journeys = parser.parseTripResponse(
            "<itdRequest sessionID=\"A\"><itdTripRequest requestID=\"1\"/><itdRequest sessionID=\"B\"><itdTripRequest requestID=\"2\"/></itdRequest></itdRequest>");
        QVERIFY(journeys.empty());
        QCOMPARE(parser.requestContext().sessionId, u"B"_s);
        QCOMPARE(parser.requestContext().requestId, u"2"_s);
        QVERIFY(!parser.requestContext().isEmpty());

        EfaXmlParser stateless;
        // Just the context is of interest here, so the departures are dropped on purpose.
        Q_UNUSED(stateless.parseDmResponse("<itdRequest sessionID=\"0\"><itdDepartureMonitorRequest requestID=\"0\"/></itdRequest>"));
        // "0" is how a service without sessions fills these attributes. It counts as no context,
        // since nothing could be continued with it.
        QVERIFY(stateless.requestContext().isEmpty());
    }

    // compact XML form

    void compactStopFinder()
    {
        EfaCompactParser parser;
        parser.setLocationIdentifierType(idType);
        MessageCapture messages;
        const auto locations = parser.parseStopFinderResponse(readFile(u"efa/compact-stopfinder.xml"_s));
        // the entry with nothing but its type is dropped
        QCOMPARE(locations.size(), 3u);
        // Types the parser doesn't handle cause debug messages, not warnings.
        QCOMPARE(messages.count(QtDebugMsg, u"unhandled location type:"_s), 2);

        const auto &hbf = locations[0];
        QCOMPARE(hbf.name(), u"Dortmund, Hauptbahnhof"_s);
        QCOMPARE(hbf.type(), Location::Stop);
        QCOMPARE(hbf.identifier(idType), u"20000131"_s);
        QCOMPARE(hbf.identifier(u"ifopt"_s), u"de:05913:131"_s);
        QCOMPARE(hbf.locality(), u"Dortmund"_s);
        QCOMPARE(hbf.latitude(), 51.51766f);
        QCOMPARE(hbf.longitude(), 7.45909f);

        QCOMPARE(locations[1].name(), u"Dortmund, Rathaus"_s);
        QCOMPARE(locations[1].type(), Location::Place);
        QCOMPARE(locations[2].type(), Location::Place);
        // A place without any identifier is kept, because it has a name and a coordinate.
        QVERIFY(locations[2].identifiers().isEmpty());
        QVERIFY(locations[2].hasCoordinate());
    }

    // Exactly two parts with a comma between them are accepted, longitude first. This is stricter
    // than the full form's paths, where an unreadable number becomes 0.
    void compactCoordinate_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid") << "7.1,51.4"_ba << true;
        QTest::newRow("three parts") << "7.1,51.4,0"_ba << false;
        QTest::newRow("one part") << "7.1"_ba << false;
        QTest::newRow("empty part") << "7.1,"_ba << false;
        // The colon belongs to the coordinates in the records of intermediate stops and isn't
        // accepted here.
        QTest::newRow("colon") << "7.1:51.4"_ba << false;
    }

    void compactCoordinate()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        EfaCompactParser parser;
        const auto locations = parser.parseStopFinderResponse("<efa><sf><p><n>A</n><r><c>" + text + "</c></r></p></sf></efa>");
        // An unreadable coordinate doesn't cost the location, since it still has a name.
        QCOMPARE(locations.size(), 1u);
        QCOMPARE(locations.front().hasCoordinate(), valid);
        if (valid) {
            QCOMPARE(locations.front().latitude(), 51.4f);
            QCOMPARE(locations.front().longitude(), 7.1f);
        }
    }

    // The compact counterpart of xmlDepartures(): a departure with real-time data, one without and
    // one that is cancelled.
    void compactDepartures()
    {
        EfaCompactParser parser;
        parser.setLocationIdentifierType(idType);
        const auto departures = parser.parseDmResponse(readFile(u"efa/compact-departures.xml"_s));
        QCOMPARE(parser.requestContext().sessionId, u"EFA03_555000111"_s);
        QCOMPARE(parser.requestContext().requestId, u"1"_s);
        QCOMPARE(departures.size(), 3u);

        const auto &s1 = departures[0];
        QCOMPARE(s1.scheduledDepartureTime(), localTime(10, 14));
        // In this form the expected time is given as a time of its own, not as a delay.
        QCOMPARE(s1.expectedDepartureTime(), localTime(10, 16));
        QCOMPARE(s1.scheduledPlatform(), u"5"_s);
        QCOMPARE(s1.route().line().name(), u"S1"_s);
        QCOMPARE(s1.route().line().mode(), Line::RapidTransit);
        QCOMPARE(s1.route().line().modeString(), u"S-Bahn"_s);
        QCOMPARE(s1.route().direction(), u"Solingen Hbf"_s);
        QCOMPARE(s1.notes(), QStringList{u"Aufzug zu Gleis 5 außer Betrieb"_s});
        // Set explicitly to normal, in contrast to the cancelled departure at the end.
        QCOMPARE(s1.disruptionEffect(), Disruption::NormalService);
        const auto stop = s1.stopPoint();
        QCOMPARE(stop.name(), u"Dortmund Hbf"_s);
        QCOMPARE(stop.type(), Location::Stop);
        QCOMPARE(stop.identifier(idType), u"20000131"_s);
        // the later gid does not replace the pgid
        QCOMPARE(stop.identifier(u"ifopt"_s), u"de:05913:131:1:5"_s);
        QCOMPARE(stop.latitude(), 51.51783f);

        // no real-time data: no expected time, although one is given
        QCOMPARE(departures[1].route().line().mode(), Line::Tramway);
        QVERIFY(!departures[1].hasExpectedDepartureTime());
        QCOMPARE(departures[1].scheduledDepartureTime(), localTime(10, 17));

        const auto &cancelled = departures[2];
        QCOMPARE(cancelled.disruptionEffect(), Disruption::NoService);
        QVERIFY(!cancelled.hasExpectedDepartureTime());
        // Without an identifier the stop of a departure remains a mere place.
        QCOMPARE(cancelled.stopPoint().type(), Location::Place);
        QVERIFY(cancelled.stopPoint().identifiers().isEmpty());
        QCOMPARE(cancelled.route().line().mode(), Line::Bus);
    }

    void compactDepartureDetails_data()
    {
        QTest::addColumn<QByteArray>("children");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("effect");
        QTest::addColumn<QString>("ifopt");
        // Scheduled for 10:14 and expected at 10:15, so the one minute between them shows which of
        // the two was taken.
        const QByteArray st = "<st><da>20240301</da><t>1014</t><rda>20240301</rda><rt>1015</rt></st>";
        // The flag may stand before or after the times. The expected time must be dropped in both
        // cases, so it can't be decided for good while the times are being read.
        QTest::newRow("realtime 0 before st") << "<realtime>0</realtime>" + st << false << int(Disruption::NormalService) << QString();
        QTest::newRow("realtime 0 after st") << st + "<realtime>0</realtime>" << false << int(Disruption::NormalService) << QString();
        QTest::newRow("realtime 1") << "<realtime>1</realtime>" + st << true << int(Disruption::NormalService) << QString();
        // Cancelling changes the effect only; the expected time is kept here because nothing says
        // that there is no real-time data.
        QTest::newRow("cancelled") << st + "<rts>TRIP_CANCELLED</rts>" << true << int(Disruption::NoService) << QString();
        // Other words in this place aren't cancellations, so the service counts as normal.
        QTest::newRow("other status") << st + "<rts>EXTRA_TRIP</rts>" << true << int(Disruption::NormalService) << QString();
        // A time without its date isn't completed with the scheduled date, which could be wrong
        // around midnight.
        QTest::newRow("no real-time date") << "<st><da>20240301</da><t>1014</t><rt>1015</rt></st>"_ba << false << int(Disruption::NormalService)
                                           << QString();
        // The pgid names the platform and is more exact than the gid. It wins whichever of the two
        // comes first, as the next row shows.
        QTest::newRow("gid after pgid") << st + "<pgid>de:05913:131:1:5</pgid><gid>de:05913:131</gid>" << true << int(Disruption::NormalService)
                                        << u"de:05913:131:1:5"_s;
        QTest::newRow("pgid after gid") << st + "<gid>de:05913:131</gid><pgid>de:05913:131:1:5</pgid>" << true << int(Disruption::NormalService)
                                        << u"de:05913:131:1:5"_s;
        // An invalid pgid must not push out the valid gid that was read before it.
        QTest::newRow("invalid pgid") << st + "<gid>de:05913:131</gid><pgid>none</pgid>" << true << int(Disruption::NormalService) << u"de:05913:131"_s;
    }

    void compactDepartureDetails()
    {
        QFETCH(QByteArray, children);
        QFETCH(bool, expected);
        QFETCH(int, effect);
        QFETCH(QString, ifopt);
        EfaCompactParser parser;
        // The name alone is enough to have a departure; the rows add the details behind it.
        const auto departures = parser.parseDmResponse("<efa><dps><dp><n>A</n>" + children + "</dp></dps></efa>");
        QCOMPARE(departures.size(), 1u);
        const auto &dep = departures.front();
        QCOMPARE(dep.scheduledDepartureTime(), localTime(10, 14));
        QCOMPARE(dep.hasExpectedDepartureTime(), expected);
        if (expected) {
            QCOMPARE(dep.expectedDepartureTime(), localTime(10, 15));
        }
        QCOMPARE(int(dep.disruptionEffect()), effect);
        QCOMPARE(dep.stopPoint().identifier(u"ifopt"_s), ifopt);
    }

    // Reads the compact trip fixture, which has less detail than the full one: the first journey
    // consists of a walk and a train ride.
    void compactTrip()
    {
        EfaCompactParser parser;
        parser.setLocationIdentifierType(idType);
        const auto journeys = parser.parseTripResponse(readFile(u"efa/compact-trip.xml"_s));
        QCOMPARE(parser.requestContext().sessionId, u"EFA04_777000222"_s);
        QCOMPARE(parser.requestContext().requestId, u"1"_s);
        QCOMPARE(journeys.size(), 2u);
        const auto &sections = journeys[0].sections();
        QCOMPARE(sections.size(), 2u);

        const auto &walk = sections[0];
        QCOMPARE(walk.mode(), JourneySection::Walking);
        QVERIFY(walk.route().line().name().isEmpty());
        QCOMPARE(walk.from().name(), u"Königswall 15"_s);
        QVERIFY(walk.from().identifiers().isEmpty());
        QCOMPARE(walk.from().type(), Location::Place);
        QCOMPARE(walk.from().locality(), u"Dortmund"_s);
        QCOMPARE(walk.to().name(), u"Dortmund Hbf"_s);
        QCOMPARE(walk.to().identifier(idType), u"20000131"_s);
        QCOMPARE(walk.to().identifier(u"ifopt"_s), u"de:05913:131:1:5"_s);
        QCOMPARE(walk.to().type(), Location::Stop);
        QCOMPARE(walk.scheduledDepartureTime(), localTime(10, 10));
        QCOMPARE(walk.scheduledArrivalTime(), localTime(10, 14));
        QCOMPARE(walk.scheduledArrivalPlatform(), u"5"_s);
        // the section says it has no real-time data
        QVERIFY(!walk.hasExpectedDepartureTime());
        QVERIFY(!walk.hasExpectedArrivalTime());
        QCOMPARE(walk.path().sectionCount(), 1);
        // The compact form gives the walk a polygon but no steps, so the path has a single section
        // with three points.
        QCOMPARE(walk.path().sections().front().path().size(), 3);

        const auto &train = sections[1];
        QCOMPARE(train.mode(), JourneySection::PublicTransport);
        QCOMPARE(train.route().line().name(), u"S1"_s);
        QCOMPARE(train.route().line().mode(), Line::RapidTransit);
        QCOMPARE(train.route().line().modeString(), u"S-Bahn"_s);
        QCOMPARE(train.route().direction(), u"Solingen Hbf"_s);
        QCOMPARE(train.expectedDepartureTime(), localTime(10, 16));
        QCOMPARE(train.expectedArrivalTime(), localTime(10, 26));
        // divaPl after pl
        QCOMPARE(train.scheduledDeparturePlatform(), u"5"_s);
        // The platform is part of the ifopt identifier checked below as well: de:05911:5030:2:3.
        QCOMPARE(train.scheduledArrivalPlatform(), u"3"_s);
        QCOMPARE(train.from().identifier(u"ifopt"_s), u"de:05913:131"_s);
        QCOMPARE(train.to().identifier(u"ifopt"_s), u"de:05911:5030:2:3"_s);
        QCOMPARE(train.notes(), QStringList{u"Fahrradmitnahme begrenzt möglich"_s});
        QCOMPARE(train.path().sections().front().path().size(), 4);
        const auto &stops = train.intermediateStops();
        QCOMPARE(stops.size(), 2u);
        QCOMPARE(stops[0].stopPoint().name(), u"Dortmund-Dorstfeld"_s);
        QCOMPARE(stops[0].stopPoint().identifier(idType), u"20000470"_s);
        QCOMPARE(stops[0].stopPoint().identifier(u"ifopt"_s), u"de:05913:470"_s);
        QCOMPARE(stops[0].stopPoint().latitude(), 51.50640f);
        QCOMPARE(stops[0].stopPoint().longitude(), 7.42810f);
        // Remains a place in spite of its two identifiers, unlike the ends of the ride, which
        // become stops.
        QCOMPARE(stops[0].stopPoint().type(), Location::Place);
        QCOMPARE(stops[0].scheduledPlatform(), u"1"_s);
        QCOMPARE(stops[0].scheduledDepartureTime(), localTime(10, 17));
        // The record gives a delay, and the time is worked out from it: 10:17 and 2 minutes make
        // 10:19.
        QCOMPARE(stops[0].expectedDepartureTime(), localTime(10, 19));
        QCOMPARE(stops[1].stopPoint().identifier(u"ifopt"_s), u"de:05913:530:1:2"_s);
        QVERIFY(!stops[1].hasExpectedDepartureTime());

        // an end without usage is the arrival
        const auto &tram = journeys[1].sections().front();
        QCOMPARE(tram.route().line().mode(), Line::Tramway);
        QCOMPARE(tram.route().line().modeString(), u"Stadtbahn"_s);
        QCOMPARE(tram.to().name(), u"Dortmund Westfalenhütte"_s);
        QCOMPARE(tram.scheduledArrivalTime(), localTime(10, 23));
        QCOMPARE(tram.from().name(), u"Dortmund Hbf Nord"_s);
    }

    // The answer often puts the line name into the mode as well. It is removed at the beginning or
    // the end, but only together with the space that separates it.
    void compactModeString_data()
    {
        QTest::addColumn<QByteArray>("lineName");
        QTest::addColumn<QByteArray>("modeString");
        QTest::addColumn<QString>("expected");
        QTest::newRow("suffix") << "S1"_ba << "S-Bahn S1"_ba << u"S-Bahn"_s;
        QTest::newRow("prefix") << "S1"_ba << "S1 S-Bahn"_ba << u"S-Bahn"_s;
        // "S10 Express" begins with "S1" too, but no space follows. Without that condition "0
        // Express" would be left.
        QTest::newRow("longer name") << "S1"_ba << "S10 Express"_ba << u"S10 Express"_s;
        // Here there is nothing to separate, so the text stays; removing it would leave an empty
        // mode.
        QTest::newRow("name only") << "S1"_ba << "S1"_ba << u"S1"_s;
        // An empty name must not be searched for, since every text begins and ends with it.
        QTest::newRow("no name") << QByteArray() << "Bus"_ba << u"Bus"_s;
        // In the middle of the text the name is part of the wording and stays.
        QTest::newRow("inside") << "1"_ba << "Linie 1 Bus"_ba << u"Linie 1 Bus"_s;
    }

    void compactModeString()
    {
        QFETCH(QByteArray, lineName);
        QFETCH(QByteArray, modeString);
        QFETCH(QString, expected);
        EfaCompactParser parser;
        // There is no ty element here, and the section counts as public transport without it.
        const auto journeys = parser.parseTripResponse(compactTripAnswer("<l><m><nu>" + lineName + "</nu><n>" + modeString + "</n><co>1</co></m></l>"));
        const auto &section = onlySection(journeys);
        QCOMPARE(section.mode(), JourneySection::PublicTransport);
        QCOMPARE(section.route().line().modeString(), expected);
        QCOMPARE(section.route().line().name(), QString::fromUtf8(lineName));
    }

    void compactSectionMode_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<JourneySection::Mode>("mode");
        QTest::newRow("line") << "3"_ba << JourneySection::PublicTransport;
        // An unreadable number is treated like a missing one, so the section stays a ride with a
        // line.
        QTest::newRow("not a number") << "x"_ba << JourneySection::PublicTransport;
        QTest::newRow("98") << "98"_ba << JourneySection::Transfer;
        QTest::newRow("99") << "99"_ba << JourneySection::Walking;
        QTest::newRow("100") << "100"_ba << JourneySection::Walking;
        // A number above 100 isn't taken for a line; 105 makes the section a transfer.
        QTest::newRow("105") << "105"_ba << JourneySection::Transfer;
    }

    void compactSectionMode()
    {
        QFETCH(QByteArray, type);
        QFETCH(JourneySection::Mode, mode);
        EfaCompactParser parser;
        // The line name 7 is always part of the input, so the last check shows whether the parser
        // dropped it for walks and transfers.
        const auto journeys = parser.parseTripResponse(compactTripAnswer("<l><m><nu>7</nu><co>5</co><ty>" + type + "</ty></m></l>"));
        const auto &section = onlySection(journeys);
        QCOMPARE(section.mode(), mode);
        // only public transport keeps its route
        QCOMPARE(section.route().line().name(), mode == JourneySection::PublicTransport ? u"7"_s : QString());
    }

    // The records follow the same rule as the points of the full form: the first and the last are
    // the ends of the ride and go, a single one stays.
    void compactIntermediateStops_data()
    {
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<int>("stops");
        QTest::addColumn<int>("expectedOffset"); // of the first remaining stop; -1 for none

        QTest::newRow("one record stays") << compactRecord(0) << 1 << 0;
        // Record 1 is left, whose delay of 2 minutes makes 120 seconds.
        QTest::newRow("ends removed") << compactRecord(0) + compactRecord(1, "2") + compactRecord(2) << 1 << 120;
        QTest::newRow("two records") << compactRecord(0) + compactRecord(1) << 0 << -1;
        // As in the full form, an unreadable delay must not pass for 0, and a negative one means
        // that nothing is known.
        QTest::newRow("delay not a number") << compactRecord(0, "x") << 1 << -1;
        QTest::newRow("negative delay") << compactRecord(0, "-1") << 1 << -1;
        // One semicolon less than in compactRecord(), and so one field too few. The record is
        // skipped, since its fields can't be trusted to be in their places.
        QTest::newRow("thirteen fields") << "<s>1;A;20240301;1010;7.1:51.4;0;;1;;;;;</s>"_ba << 0 << -1;
        // Here all fourteen fields are present, but the coordinate can't be split, and that costs
        // the whole record.
        QTest::newRow("coordinate without colon") << "<s>1;A;20240301;1010;7.1;0;;1;;;;;;</s>"_ba << 0 << -1;
        // There is no hour 25, and a stop without a valid time is left out.
        QTest::newRow("bad time") << "<s>1;A;20240301;2510;7.1:51.4;0;;1;;;;;;</s>"_ba << 0 << -1;
        // The two fields are joined before they are read: "2024030" and "11010" make 202403011010,
        // the same as 20240301 and 1010.
        QTest::newRow("date and time read as one") << "<s>1;A;2024030;11010;7.1:51.4;0;;1;;;;;;</s>"_ba << 1 << 0;
        // The bad records are gone before the ends are removed, so the good one is the only one
        // left and stays.
        QTest::newRow("skipped records do not count as ends") << "<s>bad</s>"_ba + compactRecord(0) + "<s>bad</s>" << 1 << 0;
    }

    // The expected offset belongs to the first stop that remains and isn't looked at when there is
    // none.
    void compactIntermediateStops()
    {
        QFETCH(QByteArray, records);
        QFETCH(int, stops);
        QFETCH(int, expectedOffset);
        EfaCompactParser parser;
        const auto journeys = parser.parseTripResponse(compactTripAnswer("<l><pss>" + records + "</pss></l>"));
        const auto &section = onlySection(journeys);
        QCOMPARE(int(section.intermediateStops().size()), stops);
        if (stops == 0) {
            return;
        }
        const auto &stop = section.intermediateStops().front();
        QVERIFY(stop.scheduledDepartureTime().isValid());
        QCOMPARE(stop.hasExpectedDepartureTime(), expectedOffset >= 0);
        if (expectedOffset >= 0) {
            QCOMPARE(stop.scheduledDepartureTime().secsTo(stop.expectedDepartureTime()), expectedOffset);
        }
        // A record without a readable coordinate would have been skipped, so a returned stop
        // always has one.
        QVERIFY(stop.stopPoint().hasCoordinate());
    }

    // Fields are counted from 0, so these are the last two of the fourteen. Field 13 is tried
    // first, then field 12.
    void compactIntermediateStopIfopt_data()
    {
        QTest::addColumn<QByteArray>("fields12and13");
        QTest::addColumn<QString>("ifopt");
        QTest::newRow("first choice") << "de:1:2;de:1:2:3:4"_ba << u"de:1:2:3:4"_s;
        // "x" isn't a valid identifier, so the less exact one in field 12 is used.
        QTest::newRow("second choice") << "de:1:2;x"_ba << u"de:1:2"_s;
        QTest::newRow("none") << ";"_ba << QString();
    }

    void compactIntermediateStopIfopt()
    {
        QFETCH(QByteArray, fields12and13);
        QFETCH(QString, ifopt);
        EfaCompactParser parser;
        parser.setLocationIdentifierType(idType);
        // Five semicolons follow the 1 in field 7, which leaves fields 8 to 11 empty and lets the
        // appended text begin at field 12. It brings the last semicolon itself.
        const auto journeys = parser.parseTripResponse(compactTripAnswer("<l><pss><s>99999998;A;20240301;1010;7.1:51.4;0;;1;;;;;" + fields12and13 + "</s></pss></l>"));
        const auto &section = onlySection(journeys);
        QCOMPARE(section.intermediateStops().size(), 1u);
        const auto stop = section.intermediateStops().front().stopPoint();
        QCOMPARE(stop.identifier(u"ifopt"_s), ifopt);
        // stored as it is, even a placeholder
        QCOMPARE(stop.identifier(idType), u"99999998"_s);
        QCOMPARE(stop.name(), u"A"_s);
    }

    // Decides which of the two p elements is the departure and which the arrival. The position in
    // the answer doesn't matter, only the usage does.
    void compactSectionEnds_data()
    {
        QTest::addColumn<QByteArray>("ends");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("usage") << "<p><n>B</n><u>arrival</u></p><p><n>A</n><u>departure</u></p>"_ba << u"A"_s << u"B"_s;
        // An end that doesn't say what it is counts as the arrival.
        QTest::newRow("no usage is arrival") << "<p><n>A</n><u>departure</u></p><p><n>B</n></p>"_ba << u"A"_s << u"B"_s;
        // Any usage other than "arrival" makes the end a departure, even an unfamiliar word such
        // as "dep".
        QTest::newRow("other usage is departure") << "<p><n>A</n><u>dep</u></p><p><n>B</n><u>arrival</u></p>"_ba << u"A"_s << u"B"_s;
        // The name in de wins over the one in n, whether it comes before or after it.
        QTest::newRow("de replaces n") << "<p><de>A2</de><n>A</n><u>departure</u></p><p><n>B</n><de>B2</de></p>"_ba << u"A2"_s << u"B2"_s;
        // An empty element is still an end, with an empty name, and doesn't disturb the other one.
        QTest::newRow("empty end") << "<p><n>A</n><u>departure</u></p><p/>"_ba << u"A"_s << QString();
    }

    void compactSectionEnds()
    {
        QFETCH(QByteArray, ends);
        QFETCH(QString, from);
        QFETCH(QString, to);
        EfaCompactParser parser;
        const auto journeys = parser.parseTripResponse(compactTripAnswer("<l>" + ends + "</l>"));
        const auto &section = onlySection(journeys);
        QCOMPARE(section.from().name(), from);
        QCOMPARE(section.to().name(), to);
    }

    // whatever breaks off or is no EFA answer at all: what was complete, and no crash
    void brokenAnswers_data()
    {
        // Runs the six complete fixtures through the matching parser; the column "compact" selects
        // the form and "kind" the function.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("kind"); // 0 stop finder, 1 departures, 2 trips
        QTest::newRow("full stop finder") << u"efa/full-stopfinder.xml"_s << false << 0;
        QTest::newRow("full departures") << u"efa/full-departures.xml"_s << false << 1;
        QTest::newRow("full trip") << u"efa/full-trip.xml"_s << false << 2;
        QTest::newRow("compact stop finder") << u"efa/compact-stopfinder.xml"_s << true << 0;
        QTest::newRow("compact departures") << u"efa/compact-departures.xml"_s << true << 1;
        QTest::newRow("compact trip") << u"efa/compact-trip.xml"_s << true << 2;
    }

    void brokenAnswers()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, compact);
        QFETCH(int, kind);
        const auto data = readFile(fixture);
        // An empty file would make the loop over the cuts pass without testing anything.
        QVERIFY(!data.isEmpty());
        // Makes a new parser for each call, so that nothing left over from one broken answer can
        // influence the next. Just the number of results matters, which all three functions can
        // return as the same type.
        const auto parse = [compact, kind](const QByteArray &body) -> std::size_t {
            auto parser = compact ? makeParser<EfaCompactParser>() : makeParser<EfaXmlParser>();
            switch (kind) {
            case 0:
                return parser->parseStopFinderResponse(body).size();
            case 1:
                return parser->parseDmResponse(body).size();
            default:
                return parser->parseTripResponse(body).size();
            }
        };
        // the messages of cut-off paths and coordinates are not what this is about
        MessageCapture messages;
        const auto complete = parse(data);
        QVERIFY(complete > 0);
        // Cuts the answer at every seventh byte, starting with nothing at all, which meets tags,
        // attributes and texts at changing places without trying each length. A shorter answer may
        // yield fewer results but never more than the complete one.
        for (qsizetype cut = 0; cut < data.size(); cut += 7) {
            QVERIFY(parse(data.left(cut)) <= complete);
        }
        // The length 8 is given for the bytes because they begin with a zero, at which a plain C
        // string would end: three single bytes and the five characters of "<efa>". The last entry
        // breaks off inside the first departure, so even that doesn't count.
        for (const auto &garbage : {""_ba, "not XML at all"_ba, "<html><body>Wartungsarbeiten</body></html>"_ba, "<itdRequest><itdRequest"_ba,
                                    QByteArray("\0\xff\xfe<efa>", 8), "<?xml version=\"1.0\"?><efa><dp><st><da>"_ba}) {
            QCOMPARE(parse(garbage), 0u);
        }
    }

    // an element the answer breaks off in is not returned half-read
    void truncatedElements_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("kind");
        // The cut is made inside this text, so it has to lie within the last element that counts
        // as a result.
        QTest::addColumn<QByteArray>("cutBefore"); // the last occurrence
        QTest::addColumn<int>("count");
        // The complete answer has three departures. The cut falls into the third, so the two
        // before it are expected.
        QTest::newRow("full departure") << u"efa/full-departures.xml"_s << false << 1 << "<itdServingLine number=\"456\""_ba << 2;
        // The complete answer has two journeys. The second is cut in its first means of transport
        // and must not come back as a journey with half a section.
        QTest::newRow("full route") << u"efa/full-trip.xml"_s << false << 2 << "<itdMeansOfTransport name=\"Stadtbahn U47\""_ba << 1;
        QTest::newRow("full stop") << u"efa/full-stopfinder.xml"_s << false << 0 << "Kampstraße</odvNameElem>"_ba << 2;
        QTest::newRow("compact departure") << u"efa/compact-departures.xml"_s << true << 1 << "<nu>456</nu>"_ba << 2;
        QTest::newRow("compact journey") << u"efa/compact-trip.xml"_s << true << 2 << "<n>Dortmund Westfalenhütte</n>"_ba << 1;
        QTest::newRow("compact stop") << u"efa/compact-stopfinder.xml"_s << true << 0 << "<n>Dortmund, Königswall 15</n>"_ba << 2;
    }

    // In contrast to brokenAnswers(), the exact number is checked here: the finished elements are
    // returned and the broken one is not.
    void truncatedElements()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, compact);
        QFETCH(int, kind);
        QFETCH(QByteArray, cutBefore);
        QFETCH(int, count);
        auto data = readFile(fixture);
        const auto pos = data.lastIndexOf(cutBefore);
        // indexOf-style searches give -1 when nothing is found, so a fixture that no longer
        // contains the text fails here and not with a misleading count.
        QVERIFY(pos > 0);
        // Keeps half of the text: of the twelve bytes of "<nu>456</nu>" six remain, "<nu>45", so
        // the break is in the middle of an element.
        data.truncate(pos + cutBefore.size() / 2);
        auto parser = compact ? makeParser<EfaCompactParser>() : makeParser<EfaXmlParser>();
        switch (kind) {
        case 0:
            QCOMPARE(int(parser->parseStopFinderResponse(data).size()), count);
            break;
        case 1: {
            const auto departures = parser->parseDmResponse(data);
            QCOMPARE(int(departures.size()), count);
            for (const auto &dep : departures) {
                // What is returned was read to its end, so its time must be there.
                QVERIFY(dep.scheduledDepartureTime().isValid());
            }
            // the identifiers came before the break
            QVERIFY(!parser->requestContext().isEmpty());
            break;
        }
        default:
            QCOMPARE(int(parser->parseTripResponse(data).size()), count);
            // The same holds for trips: the session is still known after the break, and a search
            // could be continued with it.
            QVERIFY(!parser->requestContext().isEmpty());
            break;
        }
    }
};

// None of the tests needs a window, so the test runs without a display.
QTEST_GUILESS_MAIN(EfaParserTest)

#include "efaparsertest.moc"
