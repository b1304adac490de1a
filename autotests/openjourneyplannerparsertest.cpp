/*
 * Feeds stored and inline OJP and TRIAS documents straight into the response parser and compares
 * the results field by field, with no server involved. Each test function builds its own parser,
 * because the error state is asked from the parser object after the parse call. The first tests
 * walk through locations, departures and trips in both dialects. The later ones fix which of
 * several deliveries or nested service sections wins, and how broken, foreign or too deeply nested
 * documents are reported.
 */
#include "journey.h"
#include "journeysection.h"
#include "line.h"
#include "location.h"
#include "openjourneyplanner/openjourneyplannerparser.h"
#include "path.h"
#include "stopover.h"
#include "testdata.h"

#include <QTest>

#include <cmath>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr auto backendId = "test_ojp"_L1;

// References are stored under backendId as the service sends them. With a UIC type set, those that
// are UIC station codes are stored under that type as well: 8507000 gets both identifiers, 0850700
// just the first.
OpenJourneyPlannerParser makeParser(const QString &uicType = {})
{
    OpenJourneyPlannerParser parser;
    parser.setLocationIdentifierType(backendId);
    parser.setUicLocationIdentifierType(uicType);
    return parser;
}

// A time on the one day that the expected values share. It is given in UTC, so the comparisons
// don't depend on the time zone of the machine.
QDateTime utc(int hour, int minute)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute), Qt::UTC);
}

// a minimal OJP trip delivery around @p legs
QByteArray ojpTripDocument(const QByteArray &legs)
{
    // The root declares the siri and ojp prefixes, so the legs passed in can use them without
    // declaring them again. They all land in a single TripLeg of a single trip.
    return "<siri:OJP xmlns:siri=\"http://www.siri.org.uk/siri\" xmlns:ojp=\"http://www.vdv.de/ojp\"><siri:OJPResponse><siri:ServiceDelivery>"
           "<ojp:OJPTripDelivery><ojp:TripResult><ojp:Trip><ojp:TripLeg>"
        + legs + "</ojp:TripLeg></ojp:Trip></ojp:TripResult></ojp:OJPTripDelivery></siri:ServiceDelivery></siri:OJPResponse></siri:OJP>";
}
}

class OpenJourneyPlannerParserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ojpLocations()
    {
        auto parser = makeParser(u"uic"_s);
        const auto result = parser.parseLocationInformationResponse(readFile(u"openjourneyplanner/ojp-locations.xml"_s));
        QVERIFY(!parser.hasError());
        // the empty result is left out
        QCOMPARE(result.size(), 3u);

        const auto &bern = result[0];
        QCOMPARE(bern.type(), Location::Stop);
        QCOMPARE(bern.name(), u"Bern"_s);
        QCOMPARE(bern.locality(), u"Bern"_s);
        QCOMPARE(bern.identifier(backendId), u"8507000"_s);
        QCOMPARE(bern.identifier(u"uic"_s), u"8507000"_s);
        // The form of a reference decides its extra identifier: this numeric one counts as UIC,
        // while the "ch:1:sloid:7002" of the next stop counts as IFOPT and not as UIC.
        QVERIFY(!bern.hasIdentifier(u"ifopt"_s));
        // Coordinates are floats, so they are compared with a tolerance. Near 46.9 neighbouring
        // float values lie about 0.000004 apart, which leaves room for two steps of rounding.
        QVERIFY(std::abs(bern.latitude() - 46.94883f) < 0.00001f);
        QVERIFY(std::abs(bern.longitude() - 7.43913f) < 0.00001f);

        const auto &wankdorf = result[1];
        QCOMPARE(wankdorf.locality(), u"Ostermundigen"_s);
        QCOMPARE(wankdorf.identifier(u"ifopt"_s), u"ch:1:sloid:7002"_s);
        QVERIFY(!wankdorf.hasIdentifier(u"uic"_s));

        // a leading zero is no UIC station code; an empty latitude is no coordinate (not 0)
        const auto &north = result[2];
        QCOMPARE(north.identifier(backendId), u"0850700"_s);
        QVERIFY(!north.hasIdentifier(u"uic"_s));
        QCOMPARE(north.locality(), u"(Bern)"_s);
        QVERIFY(!north.hasCoordinate());
        QVERIFY(std::isnan(north.latitude()));
    }

    void triasLocations()
    {
        // without a UIC identifier type no "uic" identifiers, whatever the reference looks like
        auto parser = makeParser();
        const auto result = parser.parseLocationInformationResponse(readFile(u"openjourneyplanner/trias-locations.xml"_s));
        QVERIFY(!parser.hasError());
        QCOMPARE(result.size(), 2u);
        QCOMPARE(result[0].name(), u"Hauptbahnhof"_s);
        QCOMPARE(result[0].locality(), u"Dresden"_s);
        // The same reference is found under both names: the IFOPT identifier is added to the
        // backend's own one and doesn't replace it.
        QCOMPARE(result[0].identifier(u"ifopt"_s), u"de:14612:28"_s);
        QCOMPARE(result[0].identifier(backendId), u"de:14612:28"_s);
        QCOMPARE(result[1].name(), u"Bahnhof Neustadt"_s);
        QCOMPARE(result[1].locality(), u"Dresden"_s);
        QVERIFY(std::abs(result[1].latitude() - 51.06546f) < 0.00001f);
        for (const auto &loc : result) {
            QVERIFY(!loc.hasIdentifier(u"uic"_s));
        }
    }

    void triasDepartures()
    {
        auto parser = makeParser();
        const auto result = parser.parseStopEventResponse(readFile(u"openjourneyplanner/trias-departures.xml"_s));
        QVERIFY(!parser.hasError());
        QCOMPARE(result.size(), 2u);

        // a stop of the context: its name stays, the call's name doesn't replace it
        const auto &s1 = result[0];
        QCOMPARE(s1.stopPoint().name(), u"Dresden Hauptbahnhof"_s);
        QCOMPARE(s1.stopPoint().locality(), u"Dresden"_s);
        QCOMPARE(s1.stopPoint().type(), Location::Stop);
        QVERIFY(s1.stopPoint().hasCoordinate());
        // Planned and estimated times are kept apart: planned 08:14 and expected 08:16 make a
        // delay of two minutes. The platform change from 4 to 5 below is held the same way.
        QCOMPARE(s1.scheduledDepartureTime(), utc(8, 14));
        QCOMPARE(s1.expectedDepartureTime(), utc(8, 16));
        // A departure without an arrival time in the answer leaves the arrival invalid; it isn't
        // filled from the departure.
        QVERIFY(!s1.scheduledArrivalTime().isValid());
        QCOMPARE(s1.scheduledPlatform(), u"4"_s);
        QCOMPARE(s1.expectedPlatform(), u"5"_s);
        QCOMPARE(s1.route().line().name(), u"S1"_s);
        QCOMPARE(s1.route().line().mode(), Line::RapidTransit);
        QCOMPARE(s1.route().direction(), u"Schöna"_s);
        QCOMPARE(s1.disruptionEffect(), Disruption::NormalService);
        // The order of the notes is checked too. The last one begins with the separator because
        // the text before it is empty, the counterpart to the trailing colon in ojpDepartures().
        QCOMPARE(s1.notes(),
                 (QStringList{u"Fahrradmitnahme"_s, u"Bauarbeiten: Ersatzverkehr zwischen Pirna und Bad Schandau"_s, u": Aufzug am Gleis 4 defekt"_s}));

        // a stop the context doesn't list: identifiers and the call's own name
        const auto &tram = result[1];
        // Without an entry in the context the stop remains a plain place with no coordinate,
        // unlike the first result, which is a Stop.
        QCOMPARE(tram.stopPoint().type(), Location::Place);
        QCOMPARE(tram.stopPoint().name(), u"Hauptbahnhof Nord"_s);
        QCOMPARE(tram.stopPoint().identifier(backendId), u"de:14612:99"_s);
        QVERIFY(!tram.stopPoint().hasCoordinate());
        QCOMPARE(tram.disruptionEffect(), Disruption::NoService);
        QCOMPARE(tram.route().line().mode(), Line::Tramway);
        // A missing estimate stays invalid and is not replaced by the planned time, so callers can
        // tell "no realtime data" from "on time".
        QVERIFY(!tram.expectedDepartureTime().isValid());
        QVERIFY(tram.notes().isEmpty());
    }

    void ojpDepartures()
    {
        auto parser = makeParser(u"uic"_s);
        const auto result = parser.parseStopEventResponse(readFile(u"openjourneyplanner/ojp-departures.xml"_s));
        QVERIFY(!parser.hasError());
        QCOMPARE(result.size(), 1u);
        const auto &ic = result[0];
        QCOMPARE(ic.stopPoint().identifier(u"uic"_s), u"8507000"_s);
        QCOMPARE(ic.stopPoint().locality(), u"Bern"_s);
        QCOMPARE(ic.scheduledPlatform(), u"7"_s);
        // "false" changes nothing
        QCOMPARE(ic.disruptionEffect(), Disruption::NormalService);
        // the service section's line wins over the one read before it
        QCOMPARE(ic.route().line().name(), u"IC 61"_s);
        QCOMPARE(ic.route().line().mode(), Line::LongDistanceTrain);
        QCOMPARE(ic.route().direction(), u"Interlaken Ost"_s);
        // the separator stays when the description is empty (the note's clean-up trims the blank)
        QCOMPARE(ic.notes(), QStringList{u"Streckenunterbruch:"_s});
    }

    void ojpTrip()
    {
        auto parser = makeParser(u"uic"_s);
        const auto result = parser.parseTripResponse(readFile(u"openjourneyplanner/ojp-trip.xml"_s));
        QVERIFY(!parser.hasError());
        QCOMPARE(result.size(), 1u);
        // The local list has to outlive walk, train and transfer, which are references into it.
        const auto sections = result[0].sections();
        QCOMPARE(sections.size(), 3u);

        const auto &walk = sections[0];
        QCOMPARE(walk.mode(), JourneySection::Walking);
        QCOMPARE(walk.from().type(), Location::Place);
        QCOMPARE(walk.from().name(), u"Bubenbergplatz"_s);
        QVERIFY(walk.from().hasCoordinate());
        QCOMPARE(walk.to().name(), u"Bern"_s);
        QCOMPARE(walk.scheduledDepartureTime(), utc(6, 20));
        QCOMPARE(walk.scheduledArrivalTime(), utc(6, 28));
        // Each described part of the walk becomes a path section of its own, with its street name
        // as the description.
        const auto walkPath = walk.path().sections();
        QCOMPARE(walkPath.size(), 2u);
        QCOMPARE(walkPath[0].description(), u"Bubenbergplatz"_s);
        QCOMPARE(walkPath[0].path().size(), 2);
        QCOMPARE(walkPath[1].description(), u"Bahnhofplatz"_s);
        // the position without latitude is left out, not drawn to 0/0
        QCOMPARE(walkPath[1].path().size(), 2);
        // Points hold longitude as x and latitude as y, the reverse of the order in which Location
        // takes a coordinate.
        QCOMPARE(walkPath[1].path().at(1), QPointF(7.4391, 46.9488));

        const auto &train = sections[1];
        QCOMPARE(train.mode(), JourneySection::PublicTransport);
        QCOMPARE(train.from().name(), u"Bern"_s);
        QCOMPARE(train.scheduledDepartureTime(), utc(6, 32));
        QCOMPARE(train.expectedDepartureTime(), utc(6, 33));
        QCOMPARE(train.scheduledDeparturePlatform(), u"7"_s);
        QCOMPARE(train.expectedDeparturePlatform(), u"8"_s);
        QCOMPARE(train.to().name(), u"Interlaken West"_s);
        QCOMPARE(train.to().identifier(u"uic"_s), u"8507492"_s);
        QCOMPARE(train.scheduledArrivalTime(), utc(7, 18));
        QCOMPARE(train.expectedArrivalTime(), utc(7, 19));
        QCOMPARE(train.scheduledArrivalPlatform(), u"1"_s);
        QCOMPARE(train.route().line().name(), u"IC61"_s);
        // The other OJP fixture has its IC line as LongDistanceTrain, so an "IC" in the name
        // doesn't settle the mode.
        QCOMPARE(train.route().line().mode(), Line::Train);
        // The direction is where the line is heading, not where this ride ends: the passenger gets
        // off at Interlaken West.
        QCOMPARE(train.route().direction(), u"Interlaken Ost"_s);
        QCOMPARE(train.notes(), QStringList{u"Speisewagen"_s});
        // Just the stops between boarding and alighting; Bern and Interlaken West are in from()
        // and to() and are not repeated here.
        const auto &stops = train.intermediateStops();
        QCOMPARE(stops.size(), 2u);
        QCOMPARE(stops[0].stopPoint().name(), u"Thun"_s);
        QCOMPARE(stops[0].scheduledArrivalTime(), utc(6, 49));
        QCOMPARE(stops[0].scheduledDepartureTime(), utc(6, 51));
        QCOMPARE(stops[0].scheduledPlatform(), u"2"_s);
        QCOMPARE(stops[1].stopPoint().name(), u"Spiez"_s);
        // A stop that is not served stays in the list and is marked, so the stops after it keep
        // their place.
        QCOMPARE(stops[1].disruptionEffect(), Disruption::NoService);
        // both track sections, in order: the shape keeps its start
        const auto track = train.path().sections();
        QCOMPARE(track.size(), 2u);
        QCOMPARE(track[0].path().size(), 3);
        QCOMPARE(track[0].path().first(), QPointF(7.4391, 46.9488));
        QCOMPARE(track[1].path().size(), 2);
        QCOMPARE(track[1].path().last(), QPointF(7.8515, 46.6827));

        const auto &transfer = sections[2];
        // A change between stops is told apart from the walk from an address in the first section.
        QCOMPARE(transfer.mode(), JourneySection::Transfer);
        QCOMPARE(transfer.from().name(), u"Interlaken West"_s);
        QCOMPARE(transfer.to().identifier(u"ifopt"_s), u"ch:1:sloid:7493"_s);
        // The transfer begins at 07:19, the expected arrival of the train, not at its planned
        // 07:18.
        QCOMPARE(transfer.scheduledDepartureTime(), utc(7, 19));
        QCOMPARE(transfer.scheduledArrivalTime(), utc(7, 22));
    }

    void triasTrip()
    {
        auto parser = makeParser();
        const auto result = parser.parseTripResponse(readFile(u"openjourneyplanner/trias-trip.xml"_s));
        QVERIFY(!parser.hasError());
        QCOMPARE(result.size(), 1u);
        const auto sections = result[0].sections();
        QCOMPARE(sections.size(), 2u);
        QCOMPARE(sections[0].from().name(), u"Dresden Hauptbahnhof"_s);
        QCOMPARE(sections[0].scheduledDeparturePlatform(), u"2"_s);
        QCOMPARE(sections[0].intermediateStops().size(), 1u);
        QCOMPARE(sections[0].route().line().mode(), Line::RapidTransit);
        QCOMPARE(sections[0].to().name(), u"Radebeul Ost"_s);
        // With no track in the answer the path is empty; it isn't made up from the coordinates of
        // the stops.
        QVERIFY(sections[0].path().isEmpty());
        QCOMPARE(sections[1].mode(), JourneySection::Transfer);
        QCOMPARE(sections[1].scheduledArrivalTime(), utc(8, 37));
    }

    void lastDeliveryWins()
    {
        // The two legs differ in the line name alone, so the name in the result tells which
        // delivery was kept.
        const QByteArray legA = "<ojp:TimedLeg><ojp:Service><ojp:PublishedLineName><ojp:Text>A</ojp:Text></ojp:PublishedLineName></ojp:Service></ojp:TimedLeg>";
        const QByteArray legB = "<ojp:TimedLeg><ojp:Service><ojp:PublishedLineName><ojp:Text>B</ojp:Text></ojp:PublishedLineName></ojp:Service></ojp:TimedLeg>";
        auto doc = ojpTripDocument(legA);
        // The closing tag occurs once in the document, so exactly one further delivery is
        // inserted, as a sibling of the first within the same response.
        doc.replace("</siri:ServiceDelivery>", "</siri:ServiceDelivery><siri:ServiceDelivery><ojp:OJPTripDelivery><ojp:TripResult><ojp:Trip><ojp:TripLeg>" + legB
                        + "</ojp:TripLeg></ojp:Trip></ojp:TripResult></ojp:OJPTripDelivery></siri:ServiceDelivery>");
        auto parser = makeParser();
        const auto result = parser.parseTripResponse(doc);
        QVERIFY(!parser.hasError());
        // One journey and not two: the second delivery replaces the result of the first instead of
        // adding to it.
        QCOMPARE(result.size(), 1u);
        QCOMPARE(result[0].sections().front().route().line().name(), u"B"_s);
    }

    void errors_data()
    {
        // serviceError separates an error the service itself reported from a document that could
        // not be read. An empty message means that the text is not compared.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("serviceError");
        QTest::addColumn<QString>("message");

        QTest::newRow("error condition") << readFile(u"openjourneyplanner/ojp-trip-error.xml"_s) << true << u"TRIP_NOTRIPFOUND"_s;
        QTest::newRow("empty") << QByteArray() << false << QString();
        auto truncated = readFile(u"openjourneyplanner/ojp-trip.xml"_s);
        // Half of the document leaves elements open, so what was read up to there must not pass
        // for a full answer.
        truncated.truncate(truncated.size() / 2);
        QTest::newRow("truncated") << truncated << false << QString();
        QTest::newRow("not XML") << QByteArray("{\"error\":\"wrong service\"}") << false << QString();
        // Well-formed and with a delivery element, so the row turns on the document type
        // declaration.
        QTest::newRow("document type") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE OJP [<!ENTITY a \"aaaa\">]><OJP><OJPTripDelivery/></OJP>") << false
                                       << QString();
        // the service's error stays, even when the rest of the document is broken
        auto errorTruncated = readFile(u"openjourneyplanner/ojp-trip-error.xml"_s);
        // Cuts five bytes into the closing tag, after "</ojp", so the error condition has been
        // read in full before the document breaks off.
        errorTruncated.truncate(errorTruncated.indexOf("</ojp:OJPTripDelivery>") + 5);
        QTest::newRow("error condition, truncated") << errorTruncated << true << u"TRIP_NOTRIPFOUND"_s;
        // the service parser recurses for each nested section: the reader refuses the depth first
        constexpr int sections = 50000;
        // The sections are all closed again, so the document is well-formed and depth is its only
        // problem. The expected message makes sure that it is refused for that reason.
        QTest::newRow("deeply nested service sections")
            << QByteArray("<OJP><OJPTripDelivery><TripResult><Trip><TripLeg><TimedLeg><Service>" + QByteArray("<ServiceSection>").repeated(sections)
                          + QByteArray("</ServiceSection>").repeated(sections) + "</Service></TimedLeg></TripLeg></Trip></TripResult></OJPTripDelivery></OJP>")
            << false << u"Elements are nested too deeply."_s;
    }

    void errors()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, serviceError);
        QFETCH(QString, message);

        auto parser = makeParser();
        (void)parser.parseTripResponse(data);
        // Set for both kinds of failure; isServiceError() then tells them apart.
        QVERIFY(parser.hasError());
        QCOMPARE(parser.isServiceError(), serviceError);
        if (!message.isEmpty()) {
            QCOMPARE(parser.errorMessage(), message);
        }
    }

    // the depth a service reaches is read in full: nesting near the bound is no error
    void nestedServiceSections()
    {
        constexpr int sections = 100;
        QByteArray service;
        // The sections are opened one inside the other and closed together afterwards. With the
        // seven elements around them and the name and text inside, the innermost text sits 109
        // elements deep.
        for (int i = 0; i < sections; ++i) {
            service += "<ServiceSection><PublishedLineName><Text>L" + QByteArray::number(i) + "</Text></PublishedLineName>";
        }
        service += QByteArray("</ServiceSection>").repeated(sections);
        auto parser = makeParser();
        const auto result = parser.parseTripResponse("<OJP><OJPTripDelivery><TripResult><Trip><TripLeg><TimedLeg><Service>" + service
                                                     + "</Service></TimedLeg></TripLeg></Trip></TripResult></OJPTripDelivery></OJP>");
        QVERIFY2(!parser.hasError(), qPrintable(parser.errorMessage()));
        QCOMPARE(result.size(), 1u);
        // Names run from L0 outside to L99 inside, and the innermost is read last, so it wins.
        QCOMPARE(result[0].sections().front().route().line().name(), u"L99"_s);
    }

    void foreignDocument()
    {
        // well-formed, but no delivery: no answer at all, not an empty one
        auto parser = makeParser();
        QVERIFY(parser.parseStopEventResponse("<html><body>Hello</body></html>").empty());
        QVERIFY(parser.hasError());
        // The document can't be used, but the service reported no error of its own, so the two
        // flags differ.
        QVERIFY(!parser.isServiceError());
    }
};

QTEST_GUILESS_MAIN(OpenJourneyPlannerParserTest)

#include "openjourneyplannerparsertest.moc"
