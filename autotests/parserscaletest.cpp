/*
 * Checks that the work of the parsers and of normalizeNote() grows linearly with their input. Each
 * test hands MOVARI_VERIFY_LINEAR a base size and a lambda, which builds an input for size n,
 * calls startTiming() and then does the work to be measured. Whatever stands before startTiming()
 * is preparation and must stay there, or its cost mixes with that of the parser. The checks after
 * the parsing make sure that the answer was really read, so that giving up early does not pass for
 * being fast. The mgate answers are put together by the JSON helpers below, the binary ones by the
 * HafasBinary writer.
 */
#include "hafas/hafasmgateparser.h"
#include "hafas/hafasqueryparser.h"
#include "hafasbinaryjourneywriter.h"
#include "motis/motisparser.h"
#include "openjourneyplanner/openjourneyplannerparser.h"
#include "scopedxmlstreamreader.h"

#include "journey.h"
#include "journeysection.h"
#include "notesutil_p.h"
#include "scalecheck.h"
#include "stopover.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTest>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace Bin = Movari::Test::HafasBinary;

namespace {
// Takes the common base class, so that the mgate and the binary query parser get the same setup.
void setUp(HafasParser &parser)
{
    // Static, so the table is built once and outlives the parsers it is given to.
    static const std::vector<HafasLineModeMapEntry> modes{{1, Line::LongDistanceTrain}, {4, Line::LocalTrain}, {32, Line::Bus}};
    parser.setLocationIdentifierTypes(u"test"_s, u"ibnr"_s);
    parser.setLineModeMap(modes);
}

// The size is a target: the division rounds down and the tail comes on top. For "<br" and 400000
// that makes 133333 repetitions, 399999 characters, plus the tail. The unit must not be empty, as
// its length is the divisor; a unit longer than the size is still used once.
QString repeatedTo(const QString &unit, qsizetype size, const QString &tail = {})
{
    return unit.repeated(std::max<qsizetype>(1, size / unit.size())) + tail;
}

// @p open repeated @p depth times around @p inner, each closed again by @p close
QByteArray nested(const QByteArray &open, const QByteArray &close, qsizetype depth, const QByteArray &inner = {})
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

// An mgate answer with one TripSearch result, holding one connection of one section. The remarks
// in remL are stored once for the whole answer, and the section's msgL refers to them by index, so
// a test can grow the texts and the references independently.
QByteArray mgateTrip(const QJsonArray &remL, const QJsonArray &msgL)
{
    // Two locations, because the section below departs from locX 0 and arrives at locX 1.
    const QJsonObject common{{u"locL"_s, QJsonArray{QJsonObject{{u"name"_s, u"A"_s}}, QJsonObject{{u"name"_s, u"B"_s}}}}, {u"remL"_s, remL}};
    const QJsonObject sec{{u"type"_s, u"JNY"_s}, {u"dep"_s, QJsonObject{{u"locX"_s, 0}}}, {u"arr"_s, QJsonObject{{u"locX"_s, 1}}},
        {u"jny"_s, QJsonObject{{u"msgL"_s, msgL}}}};
    const QJsonObject res{{u"common"_s, common}, {u"outConL"_s, QJsonArray{QJsonObject{{u"date"_s, u"20240301"_s}, {u"secL"_s, QJsonArray{sec}}}}}};
    const QJsonObject top{{u"ver"_s, u"1.45"_s}, {u"err"_s, u"OK"_s},
        {u"svcResL"_s, QJsonArray{QJsonObject{{u"meth"_s, u"TripSearch"_s}, {u"err"_s, u"OK"_s}, {u"res"_s, res}}}}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// The index counts within the remL array given to mgateTrip(), so it has to be smaller than the
// size of that array.
QJsonObject remarkReference(qsizetype index)
{
    return QJsonObject{{u"type"_s, u"REM"_s}, {u"remX"_s, index}};
}

QJsonObject remark(const QString &text)
{
    return QJsonObject{{u"type"_s, u"A"_s}, {u"code"_s, u"XX"_s}, {u"txtN"_s, text}};
}
}

// Answers that grow in one direction, read by the real parsers: work grows linearly with them.
class ParserScaleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // hostile answers make the parsers warn once per record
        QLoggingCategory::setFilterRules(u"org.halvo.movari.warning=false"_s);
    }

    // Many results whose services nest sections as deep as the readers allow, and then one
    // nesting as deep as the answer is long: the recursion per level is bounded, the work linear.
    void testDeepNesting_data()
    {
        // The three markup columns are joined as before, n times result, after. The last column
        // adds one more result that is nested too deeply.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("unbounded");
        const QByteArray trip("<OJP><OJPTripDelivery><TripResult><Trip>");
        // The % marks where the nested sections go. replace() substitutes each occurrence, so the
        // markup around it must not contain another one.
        const QByteArray leg("<TripLeg><TimedLeg><Service>%</Service></TimedLeg></TripLeg>");
        const QByteArray tripEnd("</Trip></TripResult></OJPTripDelivery></OJP>");
        const QByteArray board("<Trias><StopEventResponse>");
        const QByteArray event("<StopEventResult><StopEvent><Service>%</Service></StopEvent></StopEventResult>");
        const QByteArray boardEnd("</StopEventResponse></Trias>");
        QTest::newRow("trip legs") << trip << leg << tripEnd << false;
        QTest::newRow("trip legs, then one nested beyond the bound") << trip << leg << tripEnd << true;
        QTest::newRow("stop events") << board << event << boardEnd << false;
        QTest::newRow("stop events, then one nested beyond the bound") << board << event << boardEnd << true;
    }
    void testDeepNesting()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, result);
        QFETCH(QByteArray, after);
        QFETCH(bool, unbounded);
        MOVARI_VERIFY_LINEAR(u"OpenJourneyPlanner answer nesting elements"_s, 60, [&](qsizetype n, const auto &startTiming) {
            const QByteArray open("<ServiceSection>");
            const QByteArray close("</ServiceSection>");
            // with the elements around them, as deep as the reader allows
            const auto allowed = nested(open, close, ScopedXmlStreamReader::maximumDepth - 10, "<PublishedLineName><Text>L</Text></PublishedLineName>");
            auto data = before;
            // Each round works on a copy, since replace() changes the array in place and would
            // leave no % for the next round.
            for (qsizetype i = 0; i < n; ++i) {
                data += QByteArray(result).replace('%', allowed);
            }
            if (unbounded) {
                // The depth grows with n, 6000 levels for n = 60, so a reader that recursed as
                // deep as the input goes would use ever more stack. It comes last, so that the n
                // readable results have been read before the error.
                data += QByteArray(result).replace('%', nested(open, close, n * 100));
            }
            data += after;
            startTiming();
            OpenJourneyPlannerParser parser;
            std::size_t count = 0;
            // Both kinds of rows share this body, and the opening markup tells them apart: the
            // stop event rows start with "Trias" and "StopEventResponse", neither of which
            // contains "Trip".
            if (before.contains("Trip")) {
                const auto journeys = parser.parseTripResponse(data);
                // The legs all belong to one trip, so they are counted as sections of the first
                // journey. An empty result counts as 0 and fails the comparison below instead of
                // being indexed.
                count = journeys.empty() ? 0 : journeys[0].sections().size();
            } else {
                count = parser.parseStopEventResponse(data).size();
            }
            // Nesting up to the allowed depth must not be reported as an error; the one result
            // beyond it must be.
            QCOMPARE(parser.hasError(), unbounded);
            // what was read up to the refused depth stays
            QCOMPARE(qsizetype(count), unbounded ? n + 1 : n);
        });
    }

    // the shapes that made the note clean-up backtrack or rescan
    void testNormalizeNote_data()
    {
        // The unit is repeated up to the wanted size, the tail is appended once at the very end.
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("tail");
        QTest::newRow("ordinary html notes") << u"<p>Works www.example.org/a&nbsp;b <span style=\"x\">c</span><br/><br> </p>"_s << QString();
        QTest::newRow("dotted labels") << u"a."_s << QString();
        QTest::newRow("schemes without host") << u"http://"_s << QString();
        // The only ">" is at the far end. A search that runs from each "<br" to that character
        // would read the rest of the text every time, which is quadratic work.
        QTest::newRow("open line breaks") << u"<br"_s << u">"_s;
        QTest::newRow("open spans") << u"<span"_s << u">"_s;
        QTest::newRow("open styles") << u" style=\""_s << QString();
        QTest::newRow("open paragraphs") << u"<p> <br"_s << QString();
    }
    void testNormalizeNote()
    {
        QFETCH(QString, unit);
        QFETCH(QString, tail);
        MOVARI_VERIFY_LINEAR(u"note clean-up"_s, 400000, [&](qsizetype n, const auto &startTiming) {
            const auto text = repeatedTo(unit, n, tail);
            startTiming();
            // Null is not the same as empty in Qt: a clean-up that leaves nothing over may return
            // an empty string and still pass.
            QVERIFY(!normalizeNote(text).isNull());
        });
    }

    // The line feeds have to vanish altogether and the tag gets its closed form: for n = 3, "<br>"
    // and three line feeds become "<br/>".
    void testLineFeedsAfterLineBreak()
    {
        MOVARI_VERIFY_LINEAR(u"note clean-up of a line break and line feeds"_s, 500000, [](qsizetype n, const auto &startTiming) {
            const auto text = u"<br>"_s + QString(n, u'\n');
            startTiming();
            QCOMPARE(normalizeNote(text), u"<br/>"_s);
        });
    }

    // one mgate remark whose text grows, referenced as often from one section
    void testMgateRemarkReferencedOften()
    {
        // Text and references grow together. For n = 12000 the text has about 96000 characters,
        // and cleaning it anew for each reference would mean going through more than 1.1 billion
        // of them.
        MOVARI_VERIFY_LINEAR(u"mgate remark referenced many times"_s, 12000, [](qsizetype n, const auto &startTiming) {
            QJsonArray msgL;
            for (qsizetype i = 0; i < n; ++i) {
                msgL.push_back(remarkReference(0));
            }
            const auto data = mgateTrip(QJsonArray{remark(repeatedTo(u"Works www.example.org/x <br/><br/> "_s, n * 8))}, msgL);
            startTiming();
            HafasMgateParser parser;
            setUp(parser);
            const auto journeys = parser.parseJourneys(data);
            QCOMPARE(journeys.size(), 1u);
            // However often a section refers to the same remark, its note appears once.
            QCOMPARE(journeys[0].sections().at(0).notes().size(), 1);
        });
    }

    // The opposite case: many different remarks, each referenced once. If every new note were
    // compared with all earlier ones and the list had no limit, the work would be quadratic.
    void testMgateManyRemarks()
    {
        MOVARI_VERIFY_LINEAR(u"one mgate section with many remarks"_s, 1000, [](qsizetype n, const auto &startTiming) {
            QJsonArray remL;
            QJsonArray msgL;
            for (qsizetype i = 0; i < n; ++i) {
                // The number makes each text different; equal remarks would end up as a single
                // note and the list would never fill.
                remL.push_back(remark(u"Remark %1: bicycles need a reservation"_s.arg(i)));
                msgL.push_back(remarkReference(i));
            }
            const auto data = mgateTrip(remL, msgL);
            startTiming();
            HafasMgateParser parser;
            setUp(parser);
            const auto journeys = parser.parseJourneys(data);
            QCOMPARE(journeys.size(), 1u);
            // The list stops exactly at its limit, so the sizes used here must not be smaller than
            // maximumNotes.
            QCOMPARE(journeys[0].sections().at(0).notes().size(), NoteListBuilder::maximumNotes);
        });
    }

    // many journeys, each with a chain of disruptions
    void testBinaryDisruptionChains()
    {
        // Kept in a variable because the preprocessor splits macro arguments at commas inside
        // braces, as in the initialisers below. Only parentheses protect them.
        const auto work = [](qsizetype n, const auto &startTiming) {
            Bin::Answer answer;
            answer.stations = {{"A", 1, 0, 0}};
            for (qsizetype j = 0; j < n; ++j) {
                Bin::Journey journey;
                Bin::Section walk;
                walk.type = 1;
                journey.sections.push_back(walk);
                // texts of one length and of this journey only: the reader charges each use of a text
                // to a budget of the answer's size
                for (qsizetype i = 0; i < 16; ++i) {
                    // Sixteen numbers per journey, so neighbouring journeys do not overlap: j = 2
                    // and i = 3 give 10000035, and journey 3 starts at 10000048. Starting at
                    // 10000000 keeps the texts at eight digits for the sizes in use.
                    journey.disruptions.push_back({0, QByteArray::number(10000000 + j * 16 + i), {}});
                }
                answer.journeys.push_back(journey);
            }
            // Writing and compressing are preparation; the parser takes the compressed form, so
            // unpacking it belongs to the measured work.
            const auto data = Bin::zlibCompress(Bin::encode(answer));
            startTiming();
            HafasQueryParser parser;
            setUp(parser);
            const auto journeys = parser.parseQueryJourneyResponse(data);
            QCOMPARE(qsizetype(journeys.size()), n);
            // The disruptions are attached to the journey but arrive as notes of its section, all
            // sixteen since their texts differ.
            QCOMPARE(journeys[0].sections()[0].notes().size(), 16);
        };
        MOVARI_VERIFY_LINEAR(u"binary journeys with disruption chains"_s, 1000, work);
    }

    // n stops, a short transport over every other stop, then as many transports over all the
    // stops: each long one finds the stops the short ones took without walking past them again
    void testMotisTransportsOverGaps()
    {
        MOVARI_VERIFY_LINEAR(u"MOTIS transports over the gaps of earlier ones"_s, 1000, [](qsizetype n, const auto &startTiming) {
            QByteArray stops;
            for (qsizetype i = 0; i < n; ++i) {
                stops += (i ? "," : "") + "{\"station\":{\"id\":\"s"_ba + QByteArray::number(i) + "\",\"name\":\"Stop\"}}";
            }
            // Both ends are indices into the stops array and are included in the range.
            const auto transport = [](qsizetype from, qsizetype to) {
                return "{\"move_type\":\"Transport\",\"move\":{\"range\":{\"from\":"_ba + QByteArray::number(from) + ",\"to\":"
                    + QByteArray::number(to) + "}}}";
            };
            QByteArrayList transports;
            // Each short transport runs from one even stop to the next and has the odd stop
            // between them as its only intermediate stop. For n = 1000 these are 499 transports,
            // the last one from 996 to 998.
            for (qsizetype i = 0; i + 2 < n; i += 2) {
                transports.push_back(transport(i, i + 2));
            }
            // Has to be read before the loop below lengthens the list, as it is both the loop's
            // limit and the index of the first long transport.
            const auto shortCount = transports.size();
            while (transports.size() < 2 * shortCount) {
                transports.push_back(transport(0, n - 1));
            }
            const auto data = "{\"content\":{\"connections\":[{\"stops\":["_ba + stops + "],\"transports\":[" + transports.join(',') + "]}]}}";
            startTiming();
            MotisParser parser(u"scale"_s);
            const auto result = parser.parseConnections(data);
            QCOMPARE(result.journeys.size(), 1u);
            const auto &sections = result.journeys[0].sections();
            // For n = 1000 there are 499 short and 499 long transports, 998 sections. A long one
            // spans the 998 inner stops 1 to 998; the short ones took the 499 odd stops 1 to 997,
            // which leaves 1000 - 2 - 499 = 499 even ones.
            QCOMPARE(qsizetype(sections.size()), 2 * shortCount);
            // the first long transport gets the stops between the short ones, the others none
            QCOMPARE(qsizetype(sections[std::size_t(shortCount)].intermediateStops().size()), n - 2 - shortCount);
            QVERIFY(sections.back().intermediateStops().empty());
        });
    }
};

QTEST_GUILESS_MAIN(ParserScaleTest)

#include "parserscaletest.moc"
