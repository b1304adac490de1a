/*
 * Checks that the parsers take time linear in the size of the answer when one result carries very
 * many notes, or very long ones. Each test hands MOVARI_VERIFY_LINEAR a size and a function that
 * builds an answer for n, calls startTiming() and then parses. The order is essential: whatever is
 * built after startTiming() counts as parsing time. The checks on the number of notes make sure
 * that the notes were really read, since a parser that skipped them would be fast as well.
 */
#include "ivvass/ivvassparser.h"
#include "navitia/navitiaparser.h"
#include "openjourneyplanner/openjourneyplannerparser.h"
#include "otp/opentripplannerparser.h"

#include "journey.h"
#include "journeysection.h"
#include "notesutil_p.h"
#include "scalecheck.h"
#include "stopover.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace {
// a note of its own for each i, none containing another
QByteArray noteText(qsizetype i)
{
    // The colon after the number is what keeps the notes apart: "Disruption 1:" does not occur in
    // "Disruption 11: platform changed", while "Disruption 1" would. Notes that contained one
    // another would be merged and spoil the counts.
    return "Disruption " + QByteArray::number(i) + ": platform changed, see the station's notices";
}

// Number and summary go into the XML as they are, so the caller has to escape markup in them.
QByteArray situationXml(const QByteArray &number, const QByteArray &summary)
{
    return "<ojp:PtSituation><siri:ParticipantRef>p</siri:ParticipantRef><siri:SituationNumber>" + number
        + "</siri:SituationNumber><siri:Summary>" + summary + "</siri:Summary><siri:Description>d</siri:Description></ojp:PtSituation>";
}

// Has to name the same participant, p, as situationXml(), so that number and participant together
// point to that situation.
QByteArray situationRefXml(const QByteArray &number)
{
    return "<ojp:SituationFullRef><siri:ParticipantRef>p</siri:ParticipantRef><siri:SituationNumber>" + number
        + "</siri:SituationNumber></ojp:SituationFullRef>";
}

// one trip with one timed leg, the situations in the context and the leg's service holding @p service
QByteArray ojpTrip(const QByteArray &situations, const QByteArray &service)
{
    // The siri and ojp prefixes used by the two helpers above are declared on this root element,
    // so their output can be parsed only inside it.
    return "<siri:OJP xmlns:siri=\"http://www.siri.org.uk/siri\" xmlns:ojp=\"http://www.vdv.de/ojp\"><siri:OJPResponse><siri:ServiceDelivery>"
           "<ojp:OJPTripDelivery><ojp:TripResponseContext><ojp:Situations>"
        + situations
        + "</ojp:Situations></ojp:TripResponseContext><ojp:TripResult><ojp:Trip><ojp:TripLeg><ojp:TimedLeg><ojp:Service>" + service
        + "</ojp:Service></ojp:TimedLeg></ojp:TripLeg></ojp:Trip></ojp:TripResult></ojp:OJPTripDelivery>"
          "</siri:ServiceDelivery></siri:OJPResponse></siri:OJP>";
}

// Gives an empty list unless there is exactly one journey with one section. A wrongly parsed
// answer then fails the comparison of the count and doesn't lead to an access out of range.
QStringList sectionNotes(const std::vector<Journey> &journeys)
{
    if (journeys.size() != 1 || journeys[0].sections().size() != 1) {
        return {};
    }
    return journeys[0].sections()[0].notes();
}
}

// Many notes on one result, and one long note on many: linear work in the answer.
class NotesScaleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testNavitiaDisruptionLinks()
    {
        MOVARI_VERIFY_LINEAR(u"one Navitia departure linking many disruptions"_s, 700, [](qsizetype n, const auto &startTiming) {
            QByteArray disruptions;
            QByteArray links;
            for (qsizetype i = 0; i < n; ++i) {
                const auto id = "d" + QByteArray::number(i);
                disruptions += QByteArray(i ? "," : "") + "{\"uri\":\"" + id + "\",\"messages\":[{\"text\":\"" + noteText(i)
                    + "\",\"channel\":{\"types\":[\"web\"]}}]}";
                // Each link starts with a comma, since the physical_mode link always stands before
                // the first of them.
                links += ",{\"type\":\"disruption\",\"id\":\"" + id + "\"}";
            }
            const auto data = "{\"disruptions\":[" + disruptions + "],\"departures\":[{\"display_informations\":{\"label\":\"T3\"},\"links\":[{\"type\":\"physical_mode\",\"id\":\"physical_mode:Tramway\"}"
                + links + "],\"stop_date_time\":{\"base_departure_date_time\":\"20240301T083000\"}}]}";
            // The parser is given raw bytes here, so reading the JSON is part of the measured
            // time.
            startTiming();
            NavitiaParser parser;
            const auto departures = parser.parseDepartures(data);
            QCOMPARE(departures.size(), 1u);
            // The list ends at the bound, so the sizes used have to stay above maximumNotes for
            // this to hold. The next check shows that the earliest notes are the ones kept.
            QCOMPARE(departures[0].notes().size(), NoteListBuilder::maximumNotes);
            QCOMPARE(departures[0].notes().constFirst(), QString::fromLatin1(noteText(0)));
        });
    }

    void testOtpLegAlerts()
    {
        MOVARI_VERIFY_LINEAR(u"one OpenTripPlanner leg with many alerts"_s, 700, [](qsizetype n, const auto &startTiming) {
            QByteArray alerts;
            for (qsizetype i = 0; i < n; ++i) {
                alerts += QByteArray(i ? "," : "") + "{\"alertDescriptionTextTranslations\":[{\"language\":\"en\",\"text\":\"" + noteText(i) + "\"}]}";
            }
            // This parser takes a JSON object, so the text is turned into one before the clock
            // starts and only the work of the parser is measured.
            const auto data = QJsonDocument::fromJson(
                "{\"plan\":{\"itineraries\":[{\"legs\":[{\"mode\":\"BUS\",\"transitLeg\":true,\"startTime\":1709280300000,\"endTime\":1709281200000,"
                "\"trip\":{\"route\":{\"shortName\":\"16\",\"alerts\":["
                + alerts + "]}}}]}]}}");
            startTiming();
            OpenTripPlannerParser parser(u"otp"_s);
            const auto notes = sectionNotes(parser.parseJourneys(data.object()));
            QCOMPARE(notes.size(), NoteListBuilder::maximumNotes);
        });
    }

    // the same shape as a few long notes that differ only at their start: containment tests
    // that cost the product of the lengths would show here
    void testOtpLongSimilarAlerts()
    {
        MOVARI_VERIFY_LINEAR(u"one OpenTripPlanner leg with long alerts of one repeated letter"_s, 100000, [](qsizetype n, const auto &startTiming) {
            const QByteArray letters(n, 'a');
            QByteArray alerts;
            // For n = 100000 the lengths are 100000, 50001 and 33334. The leading b and c keep
            // each shorter text from being contained in a longer one, yet a search finds long runs
            // of matching letters at almost each position.
            for (const auto &text : {letters, "b" + letters.left(n / 2), "c" + letters.left(n / 3)}) {
                alerts += QByteArray(alerts.isEmpty() ? "" : ",") + "{\"alertDescriptionTextTranslations\":[{\"language\":\"en\",\"text\":\"" + text + "\"}]}";
            }
            const auto data = QJsonDocument::fromJson("{\"plan\":{\"itineraries\":[{\"legs\":[{\"mode\":\"BUS\",\"transitLeg\":true,"
                                                      "\"trip\":{\"route\":{\"shortName\":\"16\",\"alerts\":["
                                                      + alerts + "]}}}]}]}}");
            startTiming();
            OpenTripPlannerParser parser(u"otp"_s);
            // None of the three contains another, so all of them stay.
            QCOMPARE(sectionNotes(parser.parseJourneys(data.object())).size(), 3);
        });
    }

    void testOjpLegSituations()
    {
        MOVARI_VERIFY_LINEAR(u"one OpenJourneyPlanner leg referencing many situations"_s, 600, [](qsizetype n, const auto &startTiming) {
            QByteArray situations;
            QByteArray refs;
            for (qsizetype i = 0; i < n; ++i) {
                const auto number = QByteArray::number(i);
                // Each situation is defined once and referenced once, so looking up each reference
                // by a walk through all situations would show as quadratic time.
                situations += situationXml(number, noteText(i));
                refs += situationRefXml(number);
            }
            const auto data = ojpTrip(situations, refs);
            startTiming();
            OpenJourneyPlannerParser parser;
            const auto notes = sectionNotes(parser.parseTripResponse(data));
            // Tested before the count, so that a parse failure is reported with its message and
            // not as a missing note.
            QVERIFY2(!parser.hasError(), qPrintable(parser.errorMessage()));
            QCOMPARE(notes.size(), NoteListBuilder::maximumNotes);
        });
    }

    // one situation whose text grows with the answer, referenced as often as the answer grows
    void testOjpLargeSituationReferencedOften()
    {
        MOVARI_VERIFY_LINEAR(u"one large OpenJourneyPlanner situation referenced many times"_s, 2500, [](qsizetype n, const auto &startTiming) {
            QByteArray text;
            for (qsizetype i = 0; i < n; ++i) {
                // Once the XML is decoded, each piece holds an address, &nbsp;, a span and two
                // line breaks, which gives each step of the note clean-up something to do.
                text += "Works www.example.org/w" + QByteArray::number(i) + " &amp;nbsp; &lt;span&gt;closed&lt;/span&gt;&lt;br/&gt;&lt;br/&gt; ";
            }
            QByteArray refs;
            for (qsizetype i = 0; i < n; ++i) {
                // With n pieces of text and n references, cleaning or comparing the whole text for
                // each reference would cost n times n.
                refs += situationRefXml("1");
            }
            const auto data = ojpTrip(situationXml("1", text), refs);
            startTiming();
            OpenJourneyPlannerParser parser;
            const auto notes = sectionNotes(parser.parseTripResponse(data));
            QVERIFY2(!parser.hasError(), qPrintable(parser.errorMessage()));
            // The same note comes back with each reference and is kept once.
            QCOMPARE(notes.size(), 1);
        });
    }

    void testIvvAssSegmentInfos()
    {
        MOVARI_VERIFY_LINEAR(u"one IVV ASS segment with many infos"_s, 700, [](qsizetype n, const auto &startTiming) {
            QByteArray infos;
            for (qsizetype i = 0; i < n; ++i) {
                infos += QByteArray(i ? "," : "") + "{\"text\":\"" + noteText(i) + "\"}";
            }
            const auto data = "{\"routes\":[{\"segments\":[{\"type\":\"train\",\"line\":{\"number\":\"RE5\",\"product\":\"RegionalTrains\"},\"infos\":[" + infos + "]}]}]}";
            startTiming();
            // The time zone is an argument of the parser. The segment has no times, so the result
            // checked here doesn't depend on it.
            IvvAssParser parser(QTimeZone("Europe/Berlin"), u"ivv"_s);
            const auto notes = sectionNotes(parser.parseJourneys(data));
            QCOMPARE(notes.size(), NoteListBuilder::maximumNotes);
        });
    }
};

QTEST_GUILESS_MAIN(NotesScaleTest)

#include "notesscaletest.moc"
