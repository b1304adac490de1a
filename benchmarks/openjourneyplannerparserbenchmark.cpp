/*
 * Measures how fast OpenJourneyPlannerParser reads trip answers in its two dialects, OJP and
 * TRIAS. A small writer produces both documents from the same code, changing only the element
 * prefixes and the outer envelope. Both are parsed and checked once before the timed runs, and the
 * number of trips written serves as the expected result throughout. A further benchmark runs just
 * the XML reader over the OJP document, so its share of the parsing time can be estimated.
 */
#include "journey.h"
#include "openjourneyplanner/openjourneyplannerparser.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype TargetSize = 2000000;
constexpr int IntermediateStops = 12;
constexpr int TrackPoints = 60;
constexpr int GuidanceSections = 4;

// the elements of a trip answer, with the dialect's prefixes ("ojp:" and "siri:", or none)
class TripAnswerWriter
{
public:
    // TRIAS elements go without a prefix because its root declares a default namespace; OJP needs
    // one on each element.
    explicit TripAnswerWriter(bool trias)
        : m_p(trias ? "" : "ojp:")
        , m_s(trias ? "" : "siri:")
    {
    }

    // Call this once per writer: the output buffer is not cleared, so a second call would append
    // to the first document. m_tripCount is final only after it returns.
    QByteArray document()
    {
        // An empty prefix also serves as the sign for TRIAS, here and at the end of the document.
        if (m_p.isEmpty()) {
            m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Trias xmlns=\"http://www.vdv.de/trias\" xmlns:siri=\"http://www.siri.org.uk/siri\" "
                     "version=\"1.2\"><ServiceDelivery><DeliveryPayload><TripResponse>";
        } else {
            m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><siri:OJP xmlns:siri=\"http://www.siri.org.uk/siri\" xmlns:ojp=\"http://www.vdv.de/ojp\" "
                     "version=\"1.0\"><siri:OJPResponse><siri:ServiceDelivery><ojp:OJPTripDelivery>";
        }
        open("TripResponseContext");
        open("Places");
        // Defines stops 8500100 to 8500139. call() takes its stop numbers modulo 40, so each
        // reference it writes is found in this list.
        for (int i = 0; i < 40; ++i) {
            open("Location");
            open("StopPoint");
            text("StopPointRef", "8500" + QByteArray::number(100 + i));
            textElement("StopPointName", "Haltestelle " + QByteArray::number(i));
            close("StopPoint");
            textElement("LocationName", "Haltestelle " + QByteArray::number(i) + " (Ort)");
            position("GeoPosition", i * 10);
            close("Location");
        }
        close("Places");
        close("TripResponseContext");
        // about 2 MB
        while (m_out.size() < TargetSize) {
            // Trips are written whole, so the document ends up somewhat above the target size. The
            // trip gets the number before the increment, which leaves the counter at the number of
            // trips written.
            writeTrip(m_tripCount++);
        }
        if (m_p.isEmpty()) {
            m_out += "</TripResponse></DeliveryPayload></ServiceDelivery></Trias>";
        } else {
            m_out += "</ojp:OJPTripDelivery></siri:ServiceDelivery></siri:OJPResponse></siri:OJP>";
        }
        return m_out;
    }

private:
    // Nothing checks the nesting: each open() needs a close() with the same name, in reverse
    // order.
    void open(const char *name)
    {
        m_out += '<' + m_p + name + '>';
    }
    void close(const char *name)
    {
        m_out += "</" + m_p + name + '>';
    }
    void text(const char *name, const QByteArray &value)
    {
        open(name);
        m_out += value;
        close(name);
    }
    // For names and other texts, which the format wraps in an inner Text element.
    void textElement(const char *name, const QByteArray &value)
    {
        open(name);
        text("Text", value);
        close(name);
    }
    void position(const char *name, int n)
    {
        // Steps of 0.0001 degrees, with a small sine shift in the longitude that keeps the points
        // off one straight line. For n = 10 this gives 7.400989 and 46.901000.
        open(name);
        m_out += '<' + m_s + "Longitude>" + QByteArray::number(7.4 + n * 0.0001 + std::sin(n) * 0.00002, 'f', 6) + "</" + m_s + "Longitude>";
        m_out += '<' + m_s + "Latitude>" + QByteArray::number(46.9 + n * 0.0001, 'f', 6) + "</" + m_s + "Latitude>";
        close(name);
    }
    void time(const char *name, int minutes)
    {
        // Minutes count from 06:00, so 75 becomes 07:15. They must stay below 1080, because the
        // hour isn't carried over into the next day.
        const auto t = "2024-05-01T" + QByteArray::number(6 + minutes / 60).rightJustified(2, '0') + ':' + QByteArray::number(minutes % 60).rightJustified(2, '0')
            + ":00Z";
        open(name);
        text("TimetabledTime", t);
        text("EstimatedTime", t);
        close(name);
    }
    // Writes one stop of a ride. The flags leave out the arrival at the first stop and the
    // departure at the last; in between, the train leaves one minute after it arrives.
    void call(const char *name, int stop, int minutes, bool arrival, bool departure)
    {
        open(name);
        text("StopPointRef", "8500" + QByteArray::number(100 + stop % 40));
        textElement("StopPointName", "Haltestelle " + QByteArray::number(stop % 40));
        textElement("PlannedQuay", QByteArray::number(stop % 9 + 1));
        if (arrival) {
            time("ServiceArrival", minutes);
        }
        if (departure) {
            time("ServiceDeparture", minutes + 1);
        }
        text("Order", QByteArray::number(stop));
        close(name);
    }
    // Each trip has a walk with path guidance followed by a train ride with its stops and track.
    // The trip number shifts the stops and times of the ride, so trips differ from one another.
    void writeTrip(int trip)
    {
        open("TripResult");
        text("ResultId", QByteArray::number(trip));
        open("Trip");
        text("TripId", QByteArray::number(trip));
        open("TripLeg");
        open("ContinuousLeg");
        open("LegStart");
        position("GeoPosition", trip);
        textElement("LocationName", "Start");
        close("LegStart");
        open("LegEnd");
        text("StopPointRef", "8500100");
        close("LegEnd");
        text("TimeWindowStart", "2024-05-01T06:00:00Z");
        text("TimeWindowEnd", "2024-05-01T06:08:00Z");
        open("PathGuidance");
        for (int s = 0; s < GuidanceSections; ++s) {
            open("PathGuidanceSection");
            open("TrackSection");
            open("LinkProjection");
            for (int i = 0; i < 8; ++i) {
                // Each section continues the numbering of the one before: points 0 to 7, then 8 to
                // 15, up to 31.
                position("Position", s * 8 + i);
            }
            close("LinkProjection");
            text("RoadName", "Strasse " + QByteArray::number(s));
            close("TrackSection");
            close("PathGuidanceSection");
        }
        close("PathGuidance");
        close("ContinuousLeg");
        close("TripLeg");

        open("TripLeg");
        open("TimedLeg");
        // Trip 5 boards at stop 5 in minute 5, passes stops 6 to 17 from minute 8 to 41, and ends
        // at stop 18 in minute 44.
        call("LegBoard", trip, trip, false, true);
        for (int i = 1; i <= IntermediateStops; ++i) {
            call("LegIntermediates", trip + i, trip + i * 3, true, true);
        }
        call("LegAlight", trip + IntermediateStops + 1, trip + IntermediateStops * 3 + 3, true, false);
        open("Service");
        open("Mode");
        text("PtMode", "rail");
        // Written by hand, as the helpers would add the prefix of the other elements; like the
        // coordinates, this one belongs to the SIRI namespace in OJP.
        m_out += '<' + m_s + "RailSubmode>interRegionalRail</" + m_s + "RailSubmode>";
        close("Mode");
        textElement("PublishedLineName", "IC" + QByteArray::number(trip % 9));
        textElement("DestinationText", "Ziel");
        close("Service");
        open("LegTrack");
        // Two track sections with 60 points each, numbered 0 to 119. initTestCase expects to find
        // both in the path of the ride.
        for (int s = 0; s < 2; ++s) {
            open("TrackSection");
            open("LinkProjection");
            for (int i = 0; i < TrackPoints; ++i) {
                position("Position", s * TrackPoints + i);
            }
            close("LinkProjection");
            close("TrackSection");
        }
        close("LegTrack");
        close("TimedLeg");
        close("TripLeg");
        close("Trip");
        close("TripResult");
    }

public:
    int m_tripCount = 0;

private:
    QByteArray m_p;
    QByteArray m_s;
    QByteArray m_out;
};
}

class OpenJourneyPlannerParserBenchmark : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(u"default.debug=false\norg.halvo.movari.debug=false"_s);
        TripAnswerWriter ojp(false);
        m_ojp = ojp.document();
        // Has to be read after document(), which does the counting.
        m_trips[0] = ojp.m_tripCount;
        TripAnswerWriter trias(true);
        m_trias = trias.document();
        m_trips[1] = trias.m_tripCount;
        qInfo("generated trip answers: OJP %.2f MB, TRIAS %.2f MB", m_ojp.size() / 1e6, m_trias.size() / 1e6);
        // Both dialects must give the same structure: every trip, two sections each, and 12 stops
        // between boarding and alighting, with those two not counted.
        for (int i = 0; i < 2; ++i) {
            OpenJourneyPlannerParser parser;
            parser.setLocationIdentifierType(u"bench"_s);
            const auto journeys = parser.parseTripResponse(i == 0 ? m_ojp : m_trias);
            QVERIFY2(!parser.hasError(), qPrintable(parser.errorMessage()));
            QCOMPARE(journeys.size(), std::size_t(m_trips[i]));
            QCOMPARE(journeys[0].sections().size(), 2u);
            QCOMPARE(journeys[0].sections()[1].intermediateStops().size(), std::size_t(IntermediateStops));
            QCOMPARE(journeys[0].sections()[1].path().sectionCount(), 2);
        }
    }

    void parseTripResponse_data()
    {
        QTest::addColumn<bool>("trias");
        QTest::newRow("OJP") << false;
        QTest::newRow("TRIAS") << true;
    }

    void parseTripResponse()
    {
        QFETCH(bool, trias);
        // A reference, so choosing the document doesn't copy it.
        const auto &data = trias ? m_trias : m_ojp;
        qint64 bytes = 0;
        qint64 nsecs = 0;
        QBENCHMARK
        {
            QElapsedTimer timer;
            timer.start();
            OpenJourneyPlannerParser parser;
            parser.setLocationIdentifierType(u"bench"_s);
            const auto journeys = parser.parseTripResponse(data);
            nsecs += timer.nsecsElapsed();
            bytes += data.size();
            QCOMPARE(journeys.size(), std::size_t(m_trips[trias ? 1 : 0]));
        }
        qInfo("parseTripResponse (%s): %.1f MB/s", trias ? "TRIAS" : "OJP", double(bytes) / 1e6 / (double(nsecs) / 1e9));
    }

    // the share of the XML reader alone
    void readXml()
    {
        qint64 bytes = 0;
        qint64 nsecs = 0;
        // Uses the same bytes as the OJP row of parseTripResponse, which makes the two rates
        // comparable. The tokens are read and dropped.
        QBENCHMARK
        {
            QElapsedTimer timer;
            timer.start();
            QXmlStreamReader reader(m_ojp);
            while (!reader.atEnd()) {
                reader.readNext();
            }
            nsecs += timer.nsecsElapsed();
            bytes += m_ojp.size();
            QVERIFY(!reader.hasError());
        }
        qInfo("QXmlStreamReader tokens: %.1f MB/s", double(bytes) / 1e6 / (double(nsecs) / 1e9));
    }

private:
    QByteArray m_ojp;
    QByteArray m_trias;
    // Expected number of journeys, OJP at index 0 and TRIAS at 1. They can differ: without
    // prefixes a trip is shorter, so more of them fit into the target size.
    int m_trips[2] = {};
};

QTEST_GUILESS_MAIN(OpenJourneyPlannerParserBenchmark)

#include "openjourneyplannerparserbenchmark.moc"
