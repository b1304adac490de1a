/*
 * Checks the Open Journey Planner backend on two levels. build() calls the request builder alone,
 * in the OJP and the TRIAS dialect, and the documents are compared with golden files. The other
 * tests get a backend from the factory and hand it a fake network access manager, which records
 * what is sent and plays canned answers, so that headers, results, errors, caching and request
 * dumps can be examined without a network. Answers can be cached on disk, so init() empties the
 * cache before each test.
 */
#include "openjourneyplanner/openjourneyplannerbackend.h"
#include "openjourneyplanner/openjourneyplannerrequestbuilder.h"

#include "backendfactory_p.h"
#include "backendqueryoutcome.h"
#include "cache.h"
#include "fakenetworkaccessmanager.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "requestdumpdirectory.h"
#include "scriptedbackend.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testdata.h"

#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// Makes the type usable as a column of answers_data(). The macro has to stand outside any
// namespace and before the first use in QVariant or QFETCH.
Q_DECLARE_METATYPE(Movari::Test::CannedReply)

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// Cache entries and request dumps are looked up by this id, so the backend and the checks have to
// use the same one.
constexpr auto backendId = "test_ojp"_L1;
// A loopback address, so a request that went past the fake access manager would still stay on this
// machine. The scheme matters too, as capabilities() derives the Secure flag from it.
constexpr auto endpoint = "https://127.0.0.1/ojp2020"_L1;

// through the factory, as the configuration loader does
std::unique_ptr<AbstractBackend> makeBackend(QJsonObject options = {})
{
    // An endpoint given by the caller is kept, which is how capabilities() gets a backend with
    // plain http.
    if (!options.contains("endpoint"_L1)) {
        options.insert(u"endpoint"_s, endpoint);
    }
    auto backend = BackendFactory::create(QJsonObject{{u"type"_s, QJsonObject{{u"openJourneyPlanner"_s, true}}}, {u"options"_s, options}});
    // A null result of the factory is passed on for the test to check, instead of crashing here.
    if (backend) {
        backend->setBackendId(backendId);
    }
    return backend;
}

// A stop without a coordinate, so a request made from it has to refer to it by the UIC code.
Location uicStop(const QString &name, const QString &uic)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(name);
    loc.setIdentifier(u"uic"_s, uic);
    return loc;
}

// The counterpart to uicStop(): no identifier, so the coordinate is all that can refer to the
// place. An empty name is allowed.
Location place(const QString &name, float latitude, float longitude)
{
    Location loc;
    loc.setName(name);
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// 08:30 at UTC+2
QDateTime requestTime()
{
    QDateTime dt(QDate(2024, 5, 1), QTime(8, 30));
    // Keeps 08:30 and declares it to be at this offset, which makes it 06:30 UTC. In the machine's
    // own time zone the documents would differ from the golden files elsewhere.
    dt.setOffsetFromUtc(2 * 3600);
    return dt;
}

// The builder writes the current time into each document. The golden files have an asterisk in its
// place, so that the rest can be compared byte for byte.
QByteArray maskTimestamps(QByteArray document)
{
    static const QRegularExpression timestamp(u"<siri:RequestTimestamp>[^<]*</siri:RequestTimestamp>"_s);
    return QString::fromUtf8(document).replace(timestamp, u"<siri:RequestTimestamp>*</siri:RequestTimestamp>"_s).toUtf8();
}

// Builds the document for one kind of request. The kinds are also part of the golden files' names.
// A kind that isn't matched ends in the last branch as an arrival trip, so a new one needs its own
// branch before the trip part.
QByteArray build(const QByteArray &kind, bool trias, const QString &requestorRef)
{
    OpenJourneyPlannerRequestBuilder builder;
    builder.setUseTrias(trias);
    builder.setRequestorRef(requestorRef);
    if (kind == "location-name") {
        Location loc;
        loc.setName(u"Bern"_s);
        return builder.buildLocationInformationRequest(LocationRequest(loc));
    }
    if (kind == "location-coordinate") {
        LocationRequest request(place(u"Hauptbahnhof"_s, 51.04012f, 13.73212f));
        request.setMaximumDistance(500);
        request.setMaximumResults(5);
        return builder.buildLocationInformationRequest(request);
    }
    if (kind == "departures-uic") {
        // the UIC code wins over the coordinate
        auto stop = uicStop(u"Bern"_s, u"8507000"_s);
        stop.setCoordinate(46.94883f, 7.43913f);
        StopoverRequest request(stop);
        request.setDateTime(requestTime());
        request.setMaximumResults(8);
        return builder.buildStopEventRequest(request);
    }
    if (kind == "arrivals-coordinate") {
        StopoverRequest request(place({}, 51.04012f, 13.73212f));
        request.setMode(StopoverRequest::QueryArrival);
        request.setDateTime(requestTime());
        return builder.buildStopEventRequest(request);
    }
    // The basis for both trips, from a stop with a UIC code to a place with a coordinate, so one
    // document covers both ways to refer to a location.
    JourneyRequest request(uicStop(u"Bern"_s, u"8507000"_s), place(u"Interlaken"_s, 46.6827f, 7.8515f));
    request.setDateTime(requestTime());
    if (kind == "trip-departure") {
        request.setDateTimeMode(JourneyRequest::Departure);
        request.setAccessModes({IndividualTransport(IndividualTransport::Car), IndividualTransport(IndividualTransport::Bike)});
        request.setIncludePaths(true);
        request.setIncludeIntermediateStops(false);
        request.setMaximumResults(3);
    } else {
        // an arrival at a place that can't be referenced, without access modes
        request.setFrom(Location());
        request.setDateTimeMode(JourneyRequest::Arrival);
        request.setAccessModes({});
    }
    return builder.buildTripRequest(request);
}
}

class OpenJourneyPlannerBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Moves the cache location to a test directory. Without this, removeRecursively() in
        // init() would delete the user's real cache.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // The expected cache states in answers() and deletedWhileRunning() start from an empty
        // cache: a location stored by an earlier row would turn an expected miss into a hit.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/backends"_L1).removeRecursively();
    }

    void requestDocuments_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<bool>("trias");
        QTest::addColumn<QString>("golden");
        // Six kinds in two dialects give twelve rows. The kind "trip-arrival" in TRIAS, for
        // example, is compared with request-trias-trip-arrival.xml.
        for (const char *kind : {"location-name", "location-coordinate", "departures-uic", "arrivals-coordinate", "trip-departure", "trip-arrival"}) {
            for (const bool trias : {false, true}) {
                const auto golden = u"openjourneyplanner/request-%1-%2.xml"_s.arg(trias ? u"trias"_s : u"ojp"_s, QLatin1StringView(kind));
                QTest::addRow("%s %s", trias ? "trias" : "ojp", kind) << QByteArray(kind) << trias << golden;
            }
        }
    }

    void requestDocuments()
    {
        QFETCH(QByteArray, kind);
        QFETCH(bool, trias);
        QFETCH(QString, golden);

        // The reference holds the characters that XML has to escape, so the golden files cover the
        // escaping as well.
        const auto document = build(kind, trias, u"REQ<&>1"_s);
        QCOMPARE(maskTimestamps(document), readFile(golden));

        // two current timestamps, in UTC
        static const QRegularExpression timestamp(u"<siri:RequestTimestamp>([^<]*)</siri:RequestTimestamp>"_s);
        auto matches = timestamp.globalMatch(QString::fromUtf8(document));
        int count = 0;
        while (matches.hasNext()) {
            const auto text = matches.next().captured(1);
            // Without the Z the text would be read as local time, which goes unnoticed on a
            // machine that runs on UTC.
            QVERIFY2(text.endsWith(u'Z'), qPrintable(text));
            const auto dt = QDateTime::fromString(text, Qt::ISODate);
            QVERIFY(std::abs(dt.secsTo(QDateTime::currentDateTimeUtc())) < 60);
            ++count;
        }
        // Also makes sure that the loop has run: with no match at all, none of the checks in it
        // would have been made.
        QCOMPARE(count, 2);
    }

    void withoutRequestorRef_data()
    {
        QTest::addColumn<bool>("trias");
        QTest::newRow("ojp") << false;
        QTest::newRow("trias") << true;
    }

    void withoutRequestorRef()
    {
        QFETCH(bool, trias);
        const auto withRef = maskTimestamps(build("trip-departure", trias, u"REQ<&>1"_s));
        const auto withoutRef = maskTimestamps(build("trip-departure", trias, {}));
        QVERIFY(!withoutRef.contains("RequestorRef"));
        // Cutting the element out of one document has to give the other exactly, so the missing
        // reference changes nothing else and leaves no empty element behind.
        QCOMPARE(withoutRef, QByteArray(withRef).replace("<siri:RequestorRef>REQ&lt;&amp;&gt;1</siri:RequestorRef>", ""));
    }

    void capabilities_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("secure");
        QTest::newRow("https") << u"https://127.0.0.1/ojp2020"_s << true;
        QTest::newRow("http") << u"http://127.0.0.1:8080/std3/trias"_s << false;
    }

    void capabilities()
    {
        QFETCH(QString, url);
        QFETCH(bool, secure);
        const auto backend = makeBackend({{u"endpoint"_s, url}});
        QVERIFY(backend);
        // Both sides of the conditional need the same type. Two flags joined by | are a
        // Capabilities value already, the single flag has to be converted.
        QCOMPARE(backend->capabilities(), secure ? AbstractBackend::ArrivalQueries | AbstractBackend::Secure : AbstractBackend::Capabilities(AbstractBackend::ArrivalQueries));
    }

    void needsLocationQuery_data()
    {
        QTest::addColumn<Location>("location");
        QTest::addColumn<bool>("needed");
        Location name;
        name.setName(u"Bern"_s);
        QTest::newRow("name only") << name << true;
        QTest::newRow("uic") << uicStop(u"Bern"_s, u"8507000"_s) << false;
        QTest::newRow("coordinate") << place({}, 46.9f, 7.4f) << false;
        // only the literal type "uic" can be sent
        auto own = name;
        own.setIdentifier(u"sbb"_s, u"8507000"_s);
        QTest::newRow("configured type only") << own << true;
    }

    void needsLocationQuery()
    {
        QFETCH(Location, location);
        QFETCH(bool, needed);
        // The backend is told that "sbb" identifiers are UIC codes, and a location that has just
        // such an identifier is still expected to need a search first.
        const auto backend = makeBackend({{u"uicLocationIdentifierType"_s, u"sbb"_s}});
        QCOMPARE(backend->needsLocationQuery(location, AbstractBackend::StopoverQuery), needed);
        QCOMPARE(backend->needsLocationQuery(location, AbstractBackend::JourneyQuery), needed);
    }

    void locationSearchForOtherTypes()
    {
        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        LocationRequest request(place({}, 46.9f, 7.4f));
        request.setTypes(Location::RentedVehicleStation);
        LocationReply reply(request);
        // False says that no query was started. The backend has to decide that from the requested
        // types, before anything is sent.
        QVERIFY(!backend->queryLocation(request, &reply, &nam));
        QVERIFY(nam.requests().empty());
    }

    void requestHeaders_data()
    {
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("defaults") << QJsonObject{} << QByteArray("application/xml") << QByteArray();
        QTest::newRow("key and text/xml") << QJsonObject{{u"authorization"_s, u"Bearer abc123"_s}, {u"contentType"_s, u"text/xml"_s}}
                                          << QByteArray("text/xml") << QByteArray("Bearer abc123");
    }

    void requestHeaders()
    {
        QFETCH(QJsonObject, options);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, authorization);

        const auto backend = makeBackend(options);
        FakeNetworkAccessManager nam;
        // The test is about what is sent, so the answer is left open for good. reply is declared
        // after nam and thus destroyed before it.
        nam.setDefaultReply(CannedReply::pending());
        StopoverRequest request(uicStop(u"Bern"_s, u"8507000"_s));
        StopoverReply reply(request);
        QVERIFY(backend->queryStopover(request, &reply, &nam));
        QCOMPARE(nam.requests().size(), 1u);
        const auto &sent = nam.lastRequest();
        QCOMPARE(sent.method, "POST"_ba);
        QCOMPARE(sent.url, QUrl(endpoint));
        QCOMPARE(sent.header("Content-Type"), contentType);
        // header() can't tell a missing header from an empty one, so the presence is compared
        // separately.
        QCOMPARE(sent.hasHeader("Authorization"), !authorization.isEmpty());
        QCOMPARE(sent.header("Authorization"), authorization);
        // The exact number rules out headers besides Content-Type and, where one is configured,
        // Authorization.
        QCOMPARE(sent.headers.size(), authorization.isEmpty() ? 1 : 2);
        // the default requestor reference, and an OJP document
        QVERIFY(sent.body.contains("<siri:RequestorRef>Movari</siri:RequestorRef>"));
        QVERIFY(sent.body.contains("<ojp:OJPStopEventRequest>"));
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<CannedReply>("answer");
        QTest::addColumn<Reply::Error>("error");
        QTest::addColumn<int>("results");
        QTest::addColumn<CacheHitType>("cached");

        const auto xml = [](const QString &file) {
            return CannedReply::fromFile(u"openjourneyplanner/"_s + file, "application/xml");
        };
        // Cut off in the middle of a tag, so the parser runs into the end of the document and
        // reports an error.
        const auto broken = CannedReply::xml("<siri:OJP xmlns:siri=\"http://www.siri.org.uk/siri\"><ojp:OJPTrip");
        QTest::newRow("locations") << "location"_ba << xml(u"ojp-locations.xml"_s) << Reply::NoError << 3 << CacheHitType::PositiveHit;
        // A good answer without locations is a result too: it is cached as a positive hit with
        // nothing in it, unlike the error answer in the next row.
        QTest::newRow("no locations") << "location"_ba
                                      << CannedReply::xml("<OJP><OJPLocationInformationDelivery><Status>true</Status></OJPLocationInformationDelivery></OJP>")
                                      << Reply::NoError << 0 << CacheHitType::PositiveHit;
        // The recorded trip error with its delivery element renamed, which makes the same error
        // come back for a location search.
        QTest::newRow("location error") << "location"_ba << CannedReply::withBody(
            readFile(u"openjourneyplanner/ojp-trip-error.xml"_s).replace("OJPTripDelivery", "OJPLocationInformationDelivery"), "application/xml")
                                        << Reply::NotFoundError << 0 << CacheHitType::NegativeHit;
        // Broken, empty and failed answers don't say whether the place exists, so they aren't
        // cached and the next search asks again.
        QTest::newRow("broken location answer") << "location"_ba << broken << Reply::OtherError << 0 << CacheHitType::Miss;
        QTest::newRow("empty location answer") << "location"_ba << CannedReply::xml({}) << Reply::OtherError << 0 << CacheHitType::Miss;
        QTest::newRow("location HTTP error") << "location"_ba << CannedReply::httpError(500) << Reply::NetworkError << 0 << CacheHitType::Miss;
        // The backend is set up for OJP here, yet an answer in TRIAS has to be understood as well.
        // Departures aren't cached even when they are found.
        QTest::newRow("departures") << "departure"_ba << xml(u"trias-departures.xml"_s) << Reply::NoError << 2 << CacheHitType::Miss;
        QTest::newRow("broken departures") << "departure"_ba << broken << Reply::OtherError << 0 << CacheHitType::Miss;
        QTest::newRow("trip") << "journey"_ba << xml(u"ojp-trip.xml"_s) << Reply::NoError << 1 << CacheHitType::Miss;
        // For journeys the cache holds the failure: "not found" leaves a negative hit, while the
        // trip found in the row above leaves nothing.
        QTest::newRow("no trip") << "journey"_ba << xml(u"ojp-trip-error.xml"_s) << Reply::NotFoundError << 0 << CacheHitType::NegativeHit;
        QTest::newRow("broken trip") << "journey"_ba << broken << Reply::OtherError << 0 << CacheHitType::Miss;
        QTest::newRow("trip refused") << "journey"_ba << CannedReply::httpError(403) << Reply::NetworkError << 0 << CacheHitType::Miss;
    }

    void answers()
    {
        QFETCH(QByteArray, kind);
        QFETCH(CannedReply, answer);
        QFETCH(Reply::Error, error);
        QFETCH(int, results);
        QFETCH(CacheHitType, cached);

        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(answer);
        Location name;
        name.setName(u"Bern"_s);
        // Each kind of query has its own overload but the same type of outcome, so the checks
        // below serve for all three.
        const auto outcome = kind == "location" ? runBackendQuery(*backend, nam, LocationRequest(name))
            : kind == "departure"               ? runBackendQuery(*backend, nam, StopoverRequest(uicStop(u"Bern"_s, u"8507000"_s)))
                                                : runBackendQuery(*backend, nam, JourneyRequest(uicStop(u"Bern"_s, u"8507000"_s), uicStop(u"Thun"_s, u"8507100"_s)));
        QVERIFY(outcome.finishedOnce);
        QCOMPARE(outcome.error, error);
        // An error text has to be there exactly when there is an error.
        QCOMPARE(outcome.errorString.isEmpty(), error == Reply::NoError);
        QCOMPARE(outcome.results, results);
        QCOMPARE(outcome.cached, cached);
        // The network reply may be deleted through the event loop after the query has finished,
        // hence the waiting. A count that stays at 0 would be a leak.
        QTRY_COMPARE(nam.destroyedReplyCount(), 1);
    }

    void deletedWhileRunning()
    {
        const auto backend = makeBackend();
        FakeNetworkAccessManager nam;
        // Holds back a good answer with locations. If it were still processed after the deletion,
        // it would end up in the cache, where the last check looks for it.
        nam.setDefaultReply(CannedReply::pending(CannedReply::fromFile(u"openjourneyplanner/ojp-locations.xml"_s, "application/xml")));
        Location name;
        name.setName(u"Bern"_s);
        const LocationRequest search(name);
        auto locations = new LocationReply(search);
        QVERIFY(backend->queryLocation(search, locations, &nam));
        auto journeys = new JourneyReply(JourneyRequest(uicStop(u"Bern"_s, u"8507000"_s), uicStop(u"Thun"_s, u"8507100"_s)));
        QVERIFY(backend->queryJourney(journeys->request(), journeys, &nam));
        QCOMPARE(nam.runningReplyCount(), 2);
        delete locations;
        delete journeys;
        // Compared without a turn of the event loop in between: the network replies have to go
        // together with the replies they belong to.
        QCOMPARE(nam.destroyedReplyCount(), 2);
        nam.finishHeldReplies();
        // Gives handlers that are still connected or queued the chance to run, so that an access
        // to the deleted replies would show up here.
        QTest::qWait(20);
        QCOMPARE(Cache::lookupLocation(backendId, search.cacheKey()).type, CacheHitType::Miss);
    }

    void dumpsHoldNoCredentials()
    {
        // Has to exist before the query, so that the dumps are written to it, and until the files
        // have been read below.
        RequestDumpDirectory dumps;
        QVERIFY(dumps.isValid());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Logging requests to:"_s));

        const auto backend = makeBackend({{u"authorization"_s, u"Bearer key-0123456789"_s}, {u"requestorRef"_s, u"requestor&secret"_s}});
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(u"openjourneyplanner/ojp-trip.xml"_s, "application/xml"));
        JourneyReply reply(JourneyRequest(uicStop(u"Bern"_s, u"8507000"_s), uicStop(u"Thun"_s, u"8507100"_s)));
        QSignalSpy finished(&reply, &Reply::finished);
        QVERIFY(backend->queryJourney(reply.request(), &reply, &nam));
        // The backend is called directly here, so the test itself notes the one running operation
        // on the reply, which then finishes when that query is done.
        setPendingOps(&reply, 1);
        QVERIFY(finished.wait(2000));

        // what was sent carries both
        QCOMPARE(nam.lastRequest().header("Authorization"), "Bearer key-0123456789"_ba);
        // Together with the header above this shows that both values were really in use. Otherwise
        // their absence from the dumps would prove nothing.
        QVERIFY(nam.lastRequest().body.contains("<siri:RequestorRef>requestor&amp;secret</siri:RequestorRef>"));

        const auto files = dumps.files(backendId);
        // request, HTTP request, post data, HTTP reply, answer
        QCOMPARE(files.size(), 5);
        bool postData = false;
        for (auto it = files.begin(); it != files.end(); ++it) {
            QVERIFY2(!it.value().contains("key-0123456789"), qPrintable(it.key()));
            // The ampersand is written differently in XML, so the search is for the part after it,
            // which is the same in either form.
            QVERIFY2(!it.value().contains("secret"), qPrintable(it.key()));
            if (it.key().endsWith("-3-post-data"_L1)) {
                postData = true;
                // The element stays and just its content is blanked, so the dump still shows the
                // structure of what was sent.
                QVERIFY(it.value().contains("<siri:RequestorRef></siri:RequestorRef>"));
                QVERIFY(it.value().contains("<ojp:OJPTripRequest>"));
            }
        }
        // Without this flag a dump file with another name would skip the two checks above
        // unnoticed.
        QVERIFY(postData);
    }
};

QTEST_GUILESS_MAIN(OpenJourneyPlannerBackendTest)

#include "openjourneyplannerbackendtest.moc"
