/*
 * Checks how the backend turns journey, board and location queries into signed JSON requests and
 * how it reads the answers. Options go in through makeBackend(), the helpers build fixed requests,
 * and a fake network manager records what is sent and plays back canned answers, so no server is
 * involved. Tests of the request side mostly hold the answer back and look into the recorded body;
 * tests of the reply side set the pending count through started() or setPendingOps() and then wait
 * for finished. The location cache and the dump files are checked on disk, which is why init()
 * clears the cache directory before each run of a test.
 */
#include "hafas/hafasmgatebackend.h"
#include "hafas/hafasmgaterequestcontext.h"

#include "cache.h"
#include "fakenetworkaccessmanager.h"
#include "gadgetoption.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "scriptedbackend.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testdata.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

// Lets a canned answer be a column of a data table: errors_data() stores one per row and errors()
// fetches it.
Q_DECLARE_METATYPE(Movari::Test::CannedReply)

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// Serves in three roles: the type of the backend's own location identifiers, the cache directory
// name and the directory name of the dump files.
constexpr auto backendId = "testmgate"_L1;
constexpr auto endpoint = "https://127.0.0.1/bin/mgate.exe"_L1;
// The three credentials are unusual strings, so a hit in the dump search of dumpsWithoutSecrets()
// cannot be a coincidence.
constexpr auto testAid = "aid-5ecret-0815"_L1;
constexpr auto testUser = "user-5ecret"_L1;
constexpr auto testPassword = "pw-5ecret-4711"_L1;
// "TestSalt" and a 16-byte one, as the configuration gives them: hexadecimal text
constexpr auto micMacSalt = "5465737453616c74"_L1;
// Keep the letters in lower case: signing() looks for this text in the lower-cased request.
constexpr auto checksumSalt = "0a1b2c3d4e5f60718293a4b5c6d7e8f9"_L1;

// Broken JSON gives only a warning and an empty object, because object() of a null document is
// empty. The test then fails later, on the options that are missing.
QJsonObject jsonObject(const char *json)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "bad test JSON" << error.errorString() << json;
    }
    return doc.object();
}

// what a typical configuration file gives; tests change single keys
QJsonObject defaultOptions()
{
    // The bitmasks of a product are combined: LongDistanceTrain is 1|2 = 3, LocalTrain 4,
    // RapidTransit 8 and Bus 32. Several expected filters are sums of these, for example 3|4 = 7
    // for both kinds of trains. Trams are left out on purpose of the tables, as
    // journeyFilters_data() needs a mode without a product.
    auto options = jsonObject(
        "{\"client\":{\"type\":\"AND\",\"id\":\"TESTCLIENT\",\"name\":\"movaritest\",\"v\":\"1000000\"},"
        "\"ext\":\"TEST.1\",\"ver\":\"1.45\","
        "\"products\":[{\"bitmasks\":[1,2],\"mode\":\"LongDistanceTrain\"},{\"bitmasks\":[4],\"mode\":\"LocalTrain\"},"
        "{\"bitmasks\":[8],\"mode\":\"RapidTransit\"},{\"bitmasks\":[32],\"mode\":\"Bus\"}],"
        "\"standardLocationIdentifierType\":\"ibnr\",\"standardLocationIdentifierCountries\":[80]}");
    // Inserted from the constants rather than written into the JSON text, since the tests compare
    // the same constants with what was sent.
    options.insert(u"endpoint"_s, endpoint);
    options.insert(u"auth"_s, QJsonObject{{u"type"_s, u"AID"_s}, {u"aid"_s, testAid}});
    return options;
}

// writes the options by property name, as the configuration loader does
std::unique_ptr<HafasMgateBackend> makeBackend(const QJsonObject &options, const QString &timeZone = u"Europe/Berlin"_s)
{
    // The order matters: init() comes last, when options, identifier, time zone and language are
    // in place. It is the step that passes the configured line name mappings on to the parser, so
    // options written later would miss it.
    auto backend = std::make_unique<HafasMgateBackend>();
    if (!writeOptions(*backend, options)) {
        // An option that cannot be written gives a null pointer instead of a half-configured
        // backend; options() checks for it explicitly.
        return {};
    }
    backend->setBackendId(backendId);
    // An empty name leaves the backend without a time zone, which the "no zone" rows of
    // timeFormatting() need.
    if (!timeZone.isEmpty()) {
        backend->setTimeZone(QTimeZone(timeZone.toUtf8()));
    }
    // one language, so that the locale of the test machine plays no part
    backend->setSupportedLanguages({u"de"_s});
    backend->init();
    return backend;
}

// With an empty identifier type the stop has nothing but its name, which makes it a case for a
// name search and not usable in a journey or board request.
Location stop(const QString &name, const QString &idType, const QString &id)
{
    Location loc;
    loc.setName(name);
    loc.setType(Location::Stop);
    if (!idType.isEmpty()) {
        loc.setIdentifier(idType, id);
    }
    return loc;
}

// Sets neither a name nor a type, so only the position can identify the place. The values are
// single precision, which shows in the expected numbers of locationObjects_data().
Location coordinate(float latitude, float longitude)
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// The first of March is before the change to summer time, so Berlin is one hour ahead of UTC here:
// 09:05 from this function is 08:05 UTC.
QDateTime berlinTime(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, 3, 1), QTime(hour, minute, second), QTimeZone("Europe/Berlin"));
}

// The start carries the backend's own identifier and the destination the standard one, so both
// forms occur in one request. The fixed values also make two calls equal, which errors() needs
// when it builds the request again to look up its cache key.
JourneyRequest journeyRequest()
{
    JourneyRequest req(stop(u"Marktplatz"_s, backendId, u"100001"_s), stop(u"Hauptbahnhof"_s, u"ibnr"_s, u"8000105"_s));
    req.setDepartureTime(berlinTime(8, 45));
    return req;
}

// The time is the base for the paging checks: one hour before 10:05 is the 09:05 expected in
// boardPaging() and used for the hand-made page in sendQuery().
StopoverRequest stopoverRequest()
{
    StopoverRequest req(stop(u"Hauptbahnhof"_s, u"ibnr"_s, u"8000105"_s));
    req.setDateTime(berlinTime(10, 5));
    return req;
}

// A body that is not JSON, such as that of a default-constructed request, gives an empty object,
// so a query that was not sent shows up as a failed comparison and not as a crash.
QJsonObject body(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The envelope holds its service requests in a list, and the tests look at the first entry.
// Reading index 0 of an empty list is allowed in Qt and ends as an empty object.
QJsonObject serviceRequest(const RecordedRequest &request)
{
    return body(request).value("svcReqL"_L1).toArray().at(0).toObject();
}

// The parameters of the service method itself, one level below the entry that names the method in
// "meth".
QJsonObject req(const RecordedRequest &request)
{
    return serviceRequest(request).value("req"_L1).toObject();
}

// Returns the digest as lower-case hexadecimal text. That form is not just for display: the "mac"
// value is computed over the text of "mic", not over its 16 raw bytes.
QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// the Manager sets the pending count right after starting the query
bool started(Reply *reply, bool queryStarted)
{
    // Only a query that was accepted gets a pending operation. A refused one leaves the reply
    // untouched, and the false result goes on to the caller's QVERIFY.
    if (queryStarted) {
        setPendingOps(reply, 1);
    }
    return queryStarted;
}

// Looks at the spy before waiting, because wait() reacts only to a new signal and would run into
// its two seconds if the reply had finished already. The events processed afterwards give a second
// signal the chance to arrive; exactly one is accepted.
bool waitFinished(QSignalSpy &finished)
{
    if (finished.isEmpty() && !finished.wait(2000)) {
        return false;
    }
    QCoreApplication::processEvents();
    return finished.size() == 1;
}
}

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name with
// "_data", if there is one. The tests build their own backend and network manager, so what they
// have in common is the cache directory and the process environment. A test that changes the
// environment has to restore it, as dumpsWithoutSecrets() does.
class HafasMgateBackendTest : public QObject
{
    Q_OBJECT

private:
    // sends the request of @p kind and returns what went over the wire
    static RecordedRequest sendQuery(const HafasMgateBackend &backend, const QByteArray &kind)
    {
        // Each branch creates its reply on the stack and lets it go out of scope with the request
        // still unanswered. That is enough, since the request is recorded when it is sent and is
        // returned by value.
        FakeNetworkAccessManager nam;
        // With the answer held back nothing is parsed or cached, so a call leaves no traces for
        // the next one.
        nam.setDefaultReply(CannedReply::pending());
        bool started = false;
        if (kind == "journey") {
            JourneyReply reply(journeyRequest());
            started = backend.queryJourney(reply.request(), &reply, &nam);
        } else if (kind == "journey-page") {
            // everything a journey request can add: groups, products, paging, arrival time, coordinates
            auto request = journeyRequest();
            request.setTo(coordinate(52.5f, 13.4f));
            request.setArrivalTime(berlinTime(18, 30));
            request.setAccessModes({IndividualTransport(IndividualTransport::Bike)});
            // These modes have the bitmasks 4 and 8 in defaultOptions(), which combine to 12.
            request.setLineModes({Line::LocalTrain, Line::RapidTransit});
            request.setIncludePaths(true);
            request.setIncludeIntermediateStops(false);
            request.setMaximumResults(4);
            // Normally a reply creates this context from its answer. Here it is filled by hand,
            // with the same string that journeyPaging() finds in a real answer, so that the page
            // request needs no earlier query.
            RequestContext context;
            context.type = RequestContext::Previous;
            context.backendContext = u"3|OB|test-earlier"_s;
            request.setContext(&backend, std::move(context));
            JourneyReply reply(request);
            started = backend.queryJourney(request, &reply, &nam);
        } else if (kind == "board") {
            StopoverReply reply(stopoverRequest());
            started = backend.queryStopover(reply.request(), &reply, &nam);
        } else if (kind == "board-page") {
            auto request = stopoverRequest();
            request.setMode(StopoverRequest::QueryArrival);
            request.setLineModes({Line::Bus});
            RequestContext context;
            context.type = RequestContext::Previous;
            // Boards page by time and not by a string from the server: the context holds the start
            // of the page and its length in minutes. 09:05 and 60 describe the hour before the
            // 10:05 of stopoverRequest().
            context.backendContext = QVariant::fromValue(HafasMgateRequestContext{berlinTime(9, 5), 60});
            request.setContext(&backend, std::move(context));
            StopoverReply reply(request);
            started = backend.queryStopover(request, &reply, &nam);
        } else if (kind == "coordinate") {
            LocationReply reply(LocationRequest(coordinate(52.5f, 13.4f)));
            started = backend.queryLocation(reply.request(), &reply, &nam);
        } else {
            // Reached for "name", but also for any kind not listed above, so a new kind needs its
            // own branch before this one.
            LocationReply reply(LocationRequest(stop(u"Hauptbahnhof"_s, {}, {})));
            started = backend.queryLocation(reply.request(), &reply, &nam);
        }
        // Exactly one request per query is expected. Otherwise the caller gets a
        // default-constructed record, and its comparisons fail next to the warning printed here.
        if (!started || nam.requests().size() != 1) {
            qWarning() << "query not sent" << kind;
            return {};
        }
        return nam.lastRequest();
    }

private Q_SLOTS:
    // Test mode moves the standard paths away from those of the real user. It must be on before
    // init() runs for the first time, because init() deletes a directory below the cache location.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    // Runs before every test function and also before every data row. Without it, the location
    // answer stored by locationResults() would still be there when errors() looks up the same name
    // and expects a miss.
    void init()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari"_L1).removeRecursively();
    }

    // Follows the options from the configuration to their effects: readable properties, salts that
    // can be written but not read, the mappings used by the parser and, with a bare backend, the
    // envelope sent when almost nothing is configured.
    void options()
    {
        auto options = defaultOptions();
        options.insert(u"micMacSalt"_s, micMacSalt);
        options.insert(u"checksumSalt"_s, checksumSalt);
        options.insert(u"rtMode"_s, u"HYBRID"_s);
        options.insert(u"conGroups"_s, QJsonDocument::fromJson("[{\"access\":{\"mode\":\"Bike\"},\"egress\":{\"mode\":\"Bike\"},\"conGroup\":\"BIKE_OEV_BIKE\"}]").array());
        // Maps products of class 8 to the name found under "prodCtx/num". The board answer used
        // below has such a product, a RapidTransit line in boardPaging().
        options.insert(u"productNameMappings"_s, QJsonDocument::fromJson("[{\"cls\":8,\"lineName\":\"prodCtx/num\"}]").array());
        const auto backend = makeBackend(options);
        QVERIFY(backend);
        QCOMPARE(readOption(*backend, "auth").toJsonObject().value("aid"_L1).toString(), testAid);
        QCOMPARE(readOption(*backend, "client").toJsonObject().value("id"_L1).toString(), u"TESTCLIENT"_s);
        QCOMPARE(readOption(*backend, "ext").toString(), u"TEST.1"_s);
        QCOMPARE(readOption(*backend, "ver").toString(), u"1.45"_s);
        QCOMPARE(readOption(*backend, "rtMode").toString(), u"HYBRID"_s);

        // the salts cannot be read back through the properties
        const auto &mo = HafasMgateBackend::staticMetaObject;
        for (const auto name : {"micMacSalt", "checksumSalt"}) {
            // An unknown property name gives index -1 and an invalid property, which is not
            // writable. A renamed property therefore fails the first check and cannot pass the
            // second one by being empty.
            const auto prop = mo.property(mo.indexOfProperty(name));
            QVERIFY(prop.isWritable());
            QVERIFY(prop.readOnGadget(backend.get()).toString().isEmpty());
        }

        // init() hands the name mappings to the parser
        {
            FakeNetworkAccessManager nam;
            nam.setDefaultReply(CannedReply::fromFile(u"hafasmgate/stationboard-answer.json"_s, "application/json"));
            StopoverReply reply(stopoverRequest());
            // The spy has to exist before the query starts, so that no signal is missed.
            QSignalSpy finished(&reply, &Reply::finished);
            QVERIFY(started(&reply, backend->queryStopover(reply.request(), &reply, &nam)));
            QVERIFY(waitFinished(finished));
            QCOMPARE(reply.result().size(), 1u);
            // The mapping replaced the name: this is the value of the configured field. If init()
            // did not pass the mappings on, another name would appear here.
            QCOMPARE(reply.result().front().route().line().name(), u"25512"_s);
        }

        // a fresh backend: empty envelope objects, "ver" sent as an empty string
        const auto bare = makeBackend(QJsonObject{{u"endpoint"_s, endpoint}});
        const auto sent = body(sendQuery(*bare, "name"));
        // Comparing whole JSON values also tells an empty object from a missing key: a missing key
        // reads as undefined, which is equal neither to {} nor to an empty string.
        QCOMPARE(sent.value("auth"_L1), QJsonValue(QJsonObject()));
        QCOMPARE(sent.value("client"_L1), QJsonValue(QJsonObject()));
        QCOMPARE(sent.value("ver"_L1), QJsonValue(QString()));
        QVERIFY(!sent.contains("ext"_L1));
        QCOMPARE(sent.value("formatted"_L1), QJsonValue(false));
        // The language is the only one that makeBackend() allows, whatever the locale of the
        // machine.
        QCOMPARE(sent.value("lang"_L1).toString(), u"de"_s);
    }

    // The two numbers differ in the lowest bit alone: 55 is 54 + 1. It is expected for an endpoint
    // starting with lower-case "https" and not for "HTTPS", so the spelling in the configuration
    // counts.
    void capabilities_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("capabilities");
        QTest::newRow("https") << u"https://127.0.0.1/bin/mgate.exe"_s << 55;
        QTest::newRow("http") << u"http://127.0.0.1/bin/mgate.exe"_s << 54;
        QTest::newRow("upper-case scheme") << u"HTTPS://127.0.0.1/bin/mgate.exe"_s << 54;
    }

    void capabilities()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, capabilities);
        // The endpoint is the only option given, which shows that the result depends on nothing
        // else in the configuration.
        const auto backend = makeBackend(QJsonObject{{u"endpoint"_s, endpoint}});
        QCOMPARE(int(backend->capabilities()), capabilities);
        // Boards can only be paged backwards; boardPaging() checks the other side of this, a next
        // request without a context.
        QVERIFY(!(backend->capabilities() & AbstractBackend::NextStopovers));
    }

    // A place can be used directly if it has the backend's own identifier, the configured standard
    // identifier or a coordinate. An identifier of another type counts as none.
    void needsLocationQuery_data()
    {
        QTest::addColumn<Location>("location");
        QTest::addColumn<bool>("needed");
        QTest::newRow("name only") << stop(u"Hauptbahnhof"_s, {}, {}) << true;
        QTest::newRow("foreign identifier") << stop(u"Hauptbahnhof"_s, u"other"_s, u"1"_s) << true;
        QTest::newRow("own identifier") << stop(u"Hauptbahnhof"_s, backendId, u"100001"_s) << false;
        QTest::newRow("standard identifier") << stop(u"Hauptbahnhof"_s, u"ibnr"_s, u"8000105"_s) << false;
        QTest::newRow("coordinate") << coordinate(52.5f, 13.4f) << false;
    }

    // The answer must be the same for both query types, since journeys and boards encode places
    // alike, as locationObjects() checks.
    void needsLocationQuery()
    {
        QFETCH(Location, location);
        QFETCH(bool, needed);
        const auto backend = makeBackend(defaultOptions());
        QCOMPARE(backend->needsLocationQuery(location, AbstractBackend::JourneyQuery), needed);
        QCOMPARE(backend->needsLocationQuery(location, AbstractBackend::StopoverQuery), needed);
    }

    // the exact requests, signed with both salts
    void goldenRequests_data()
    {
        // The kind selects the branch in sendQuery(), the other column names the file with the
        // expected text.
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("golden");
        QTest::newRow("TripSearch") << "journey"_ba << u"hafasmgate/request-tripsearch.txt"_s;
        QTest::newRow("TripSearch page") << "journey-page"_ba << u"hafasmgate/request-tripsearch-page.txt"_s;
        QTest::newRow("StationBoard") << "board"_ba << u"hafasmgate/request-stationboard.txt"_s;
        QTest::newRow("StationBoard page") << "board-page"_ba << u"hafasmgate/request-stationboard-page.txt"_s;
        QTest::newRow("LocGeoPos") << "coordinate"_ba << u"hafasmgate/request-locgeopos.txt"_s;
        QTest::newRow("LocMatch") << "name"_ba << u"hafasmgate/request-locmatch.txt"_s;
    }

    // Compares the complete request as text. Because the signature covers the body, a change of a
    // single character there shows up twice: in the body and in the query items of the address.
    void goldenRequests()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QString, golden);
        auto options = defaultOptions();
        options.insert(u"micMacSalt"_s, micMacSalt);
        options.insert(u"checksumSalt"_s, checksumSalt);
        options.insert(u"rtMode"_s, u"HYBRID"_s);
        options.insert(u"conGroups"_s, QJsonDocument::fromJson("[{\"access\":{\"mode\":\"Bike\"},\"egress\":{\"mode\":\"Bike\"},\"conGroup\":\"BIKE_OEV_BIKE\"}]").array());
        const auto backend = makeBackend(options);
        const auto request = sendQuery(*backend, kind);
        QCOMPARE(request.method, "POST"_ba);
        // The expected files end with a line break, which the text of a request does not have.
        const auto actual = request.toText() + '\n';
        const auto expected = readFile(golden);
        if (actual != expected) {
            // The file is written before the comparison, because a failing QCOMPARE leaves the
            // function at once. It can be compared with the expected file or, after an intended
            // change of the request, replace it.
            QFile out(QDir::temp().filePath(QFileInfo(golden).fileName() + ".actual"_L1));
            if (out.open(QFile::WriteOnly)) {
                out.write(actual);
            }
            qWarning() << "actual request written to" << out.fileName();
        }
        QCOMPARE(QString::fromUtf8(actual), QString::fromUtf8(expected));
    }

    // An empty salt stands for one that is not configured. The last column lists the expected
    // query items in their order: "mic", "mac", then "checksum".
    void signing_data()
    {
        QTest::addColumn<QString>("micMac");
        QTest::addColumn<QString>("checksum");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("none") << QString() << QString() << QStringList();
        QTest::newRow("mic/mac") << QString(micMacSalt) << QString() << QStringList{u"mic"_s, u"mac"_s};
        QTest::newRow("checksum") << QString() << QString(checksumSalt) << QStringList{u"checksum"_s};
        QTest::newRow("both") << QString(micMacSalt) << QString(checksumSalt) << QStringList{u"mic"_s, u"mac"_s, u"checksum"_s};
        // the decoder skips whatever is not a hexadecimal digit
        QTest::newRow("separators in salt") << u"54:65:73:74 53:61:6C:74"_s << QString() << QStringList{u"mic"_s, u"mac"_s};
    }

    // Computes the signatures again from the body that was recorded and compares them with the
    // query items. With H for MD5 as hexadecimal text, mic = H(body), mac = H(mic + salt) and
    // checksum = H(body + salt), where the salts are the decoded bytes and not the configured
    // text.
    void signing()
    {
        QFETCH(QString, micMac);
        QFETCH(QString, checksum);
        QFETCH(QStringList, items);
        auto options = defaultOptions();
        // the endpoint's own query is replaced by the signature
        options.insert(u"endpoint"_s, QString(endpoint + "?old=1"_L1));
        if (!micMac.isEmpty()) {
            options.insert(u"micMacSalt"_s, micMac);
        }
        if (!checksum.isEmpty()) {
            options.insert(u"checksumSalt"_s, checksum);
        }
        const auto backend = makeBackend(options);

        const auto request = sendQuery(*backend, "journey");
        // Kept as a list, so that the comparison covers the order and any surplus item, such as
        // the "old" one from the endpoint.
        QStringList keys;
        for (const auto &item : request.queryItems()) {
            keys.push_back(item.first);
        }
        QCOMPARE(keys, items);
        // Without a salt the query of the endpoint is still removed, and not even a lone question
        // mark may remain.
        if (items.isEmpty()) {
            QVERIFY(!request.url.hasQuery());
            QCOMPARE(request.url.toString(), QString(endpoint));
            return;
        }
        QCOMPARE(request.url.adjusted(QUrl::RemoveQuery).toString(), QString(endpoint));

        // fromHex() skips characters that are not hexadecimal digits, so the row with separators
        // gives the same eight bytes as the plain salt and the same expected "mac".
        const auto micMacBytes = QByteArray::fromHex(micMac.toUtf8());
        const auto checksumBytes = QByteArray::fromHex(checksum.toUtf8());
        if (!micMacBytes.isEmpty()) {
            // The digest covers the body byte by byte as it was sent. Parsing and writing the JSON
            // again before hashing could change it.
            const auto mic = md5Hex(request.body);
            QCOMPARE(request.queryItemValue(u"mic"_s), QString::fromLatin1(mic));
            QCOMPARE(request.queryItemValue(u"mac"_s), QString::fromLatin1(md5Hex(mic + "TestSalt")));
        }
        if (!checksumBytes.isEmpty()) {
            QCOMPARE(request.queryItemValue(u"checksum"_s), QString::fromLatin1(md5Hex(request.body + checksumBytes)));
        }
        // no salt is ever sent
        QVERIFY(!request.toText().contains("TestSalt"));
        // Lower-casing the request first also finds the salt if it were written with capital
        // hexadecimal digits.
        QVERIFY(!request.toText().toLower().contains(QByteArray(checksumSalt.data())));

        // a different body gives a different signature
        const auto other = sendQuery(*backend, "board");
        for (const auto &key : items) {
            QVERIFY(!other.queryItemValue(key).isEmpty());
            QVERIFY(other.queryItemValue(key) != request.queryItemValue(key));
        }
    }

    // The flag is expected for versions up to 1.18 and for missing or unreadable ones, but no
    // longer from 1.20 on. Versions are compared part by part: in 1.2 the second part is 2, which
    // is less than 20, whereas read as decimal numbers 1.2 and 1.20 would be the same.
    void stbFltrEquiv_data()
    {
        QTest::addColumn<QString>("ver");
        QTest::addColumn<bool>("equivalent");
        QTest::newRow("absent") << QString() << true;
        QTest::newRow("unreadable") << u"abc"_s << true;
        QTest::newRow("1.13") << u"1.13"_s << true;
        QTest::newRow("1.18") << u"1.18"_s << true;
        QTest::newRow("1.2 is older than 1.20") << u"1.2"_s << true;
        QTest::newRow("1.20") << u"1.20"_s << false;
        QTest::newRow("1.21") << u"1.21"_s << false;
        QTest::newRow("1.45") << u"1.45"_s << false;
    }

    void stbFltrEquiv()
    {
        QFETCH(QString, ver);
        QFETCH(bool, equivalent);
        auto options = defaultOptions();
        options.remove("ver"_L1);
        // A null string means that the key is left out, as in the row "absent".
        if (!ver.isNull()) {
            options.insert(u"ver"_s, ver);
        }
        const auto backend = makeBackend(options);
        const auto request = sendQuery(*backend, "board");
        // The version is sent as configured, even if it is unreadable as a number: "abc" goes out
        // as "abc", and a missing one as an empty string.
        QCOMPARE(body(request).value("ver"_L1), QJsonValue(ver.isNull() ? QString() : ver));
        QCOMPARE(req(request).contains("stbFltrEquiv"_L1), equivalent);
        if (equivalent) {
            QCOMPARE(req(request).value("stbFltrEquiv"_L1), QJsonValue(true));
        }
        // journeys never carry it
        QVERIFY(!req(sendQuery(*backend, "journey")).contains("stbFltrEquiv"_L1));
    }

    void journeyFilters_data()
    {
        using Modes = std::vector<IndividualTransport>;
        // An empty "filters" column means that the request must have no filter list at all, not an
        // empty one.
        QTest::addColumn<Modes>("access");
        QTest::addColumn<Modes>("egress");
        QTest::addColumn<std::vector<Line::Mode>>("lineModes");
        QTest::addColumn<QByteArray>("filters");

        const IndividualTransport walk(IndividualTransport::Walk);
        const IndividualTransport bike(IndividualTransport::Bike);
        const IndividualTransport parkBike(IndividualTransport::Bike, IndividualTransport::Park);
        // Both modes together have the bitmasks 1, 2 and 4, hence the value 7 in the expected
        // product filters. It is sent as a decimal number in a string.
        const std::vector<Line::Mode> trains{Line::LongDistanceTrain, Line::LocalTrain};

        // Walking at both ends matches none of the configured groups, so it needs no filter.
        QTest::newRow("none") << Modes{walk} << Modes{walk} << std::vector<Line::Mode>{} << QByteArray();
        QTest::newRow("products") << Modes{walk} << Modes{walk} << trains << "[{\"mode\":\"INC\",\"type\":\"PROD\",\"value\":\"7\"}]"_ba;
        // no product is configured for trams: no filter rather than "0"
        QTest::newRow("unmatched products") << Modes{walk} << Modes{walk} << std::vector<Line::Mode>{Line::Tramway} << QByteArray();
        QTest::newRow("group") << Modes{bike} << Modes{bike} << std::vector<Line::Mode>{}
                               << "[{\"mode\":\"INC\",\"type\":\"GROUP\",\"value\":\"BIKE_OEV_BIKE\"}]"_ba;
        // a bike taken along is at the destination too (request validation)
        QTest::newRow("bike taken along") << Modes{bike} << Modes{walk} << std::vector<Line::Mode>{}
                                          << "[{\"mode\":\"INC\",\"type\":\"GROUP\",\"value\":\"BIKE_OEV_BIKE\"}]"_ba;
        // Bikes are configured as own and as parked ones, but not as rented ones. A qualifier
        // without a matching entry gives no filter instead of falling back to the plain bike
        // group.
        QTest::newRow("no such group") << Modes{IndividualTransport(IndividualTransport::Bike, IndividualTransport::Rent)} << Modes{walk} << std::vector<Line::Mode>{} << QByteArray();
        // Group filters come before the product filter, whatever the order in which the request
        // was filled.
        QTest::newRow("group before products") << Modes{parkBike} << Modes{walk} << trains
                                               << "[{\"mode\":\"INC\",\"type\":\"GROUP\",\"value\":\"BIKEPARK_OEV\"},"
                                                  "{\"mode\":\"INC\",\"type\":\"PROD\",\"value\":\"7\"}]"_ba;
        // The request names the parked bike first, but the configuration lists the group for
        // taking a bike along first, and the configuration decides.
        QTest::newRow("groups in configuration order") << Modes{parkBike, bike} << Modes{walk, bike} << std::vector<Line::Mode>{}
                                                       << "[{\"mode\":\"INC\",\"type\":\"GROUP\",\"value\":\"BIKE_OEV_BIKE\"},"
                                                          "{\"mode\":\"INC\",\"type\":\"GROUP\",\"value\":\"BIKEPARK_OEV\"}]"_ba;
    }

    void journeyFilters()
    {
        using Modes = std::vector<IndividualTransport>;
        QFETCH(Modes, access);
        QFETCH(Modes, egress);
        QFETCH(std::vector<Line::Mode>, lineModes);
        QFETCH(QByteArray, filters);
        auto options = defaultOptions();
        // The order of the two entries is part of the test, see the last row of the data. The
        // second one matches only a bike parked at the start with a walk at the end.
        options.insert(u"conGroups"_s,
                       QJsonDocument::fromJson("[{\"access\":{\"mode\":\"Bike\"},\"egress\":{\"mode\":\"Bike\"},\"conGroup\":\"BIKE_OEV_BIKE\"},"
                                               "{\"access\":{\"mode\":\"Bike\",\"qualifier\":\"Park\"},\"egress\":{\"mode\":\"Walk\"},\"conGroup\":\"BIKEPARK_OEV\"}]")
                           .array());
        const auto backend = makeBackend(options);

        auto request = journeyRequest();
        request.setAccessModes(Modes(access));
        request.setEgressModes(Modes(egress));
        // A copy is passed on, because the board request further down needs the modes again.
        request.setLineModes(std::vector<Line::Mode>(lineModes));
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());
        JourneyReply reply(request);
        QVERIFY(backend->queryJourney(request, &reply, &nam));
        const auto sent = req(nam.lastRequest());
        if (filters.isEmpty()) {
            QVERIFY(!sent.contains("jnyFltrL"_L1));
        } else {
            // Qt writes the keys of a JSON object in sorted order, so the expected text has
            // "mode", "type", "value" regardless of the order in which they were inserted.
            QCOMPARE(QJsonDocument(sent.value("jnyFltrL"_L1).toArray()).toJson(QJsonDocument::Compact), filters);
        }

        // boards take the product filter only
        StopoverRequest board = stopoverRequest();
        board.setLineModes(std::move(lineModes));
        StopoverReply boardReply(board);
        QVERIFY(backend->queryStopover(board, &boardReply, &nam));
        // A missing key reads as an empty list, so boards without a filter need no branch of their
        // own here.
        const auto boardFilters = req(nam.lastRequest()).value("jnyFltrL"_L1).toArray();
        // A board has a filter exactly when the journey has one for products. In the row "group"
        // the journey has a filter and the board has none.
        QCOMPARE(boardFilters.isEmpty(), !filters.contains("PROD"));
        for (const auto &filter : boardFilters) {
            QCOMPARE(filter.toObject().value("type"_L1).toString(), u"PROD"_s);
        }
    }

    // The service gets date and time as plain digits without a zone, so they have to be in the
    // zone of the backend. Without such a zone the clock time of the request is sent unchanged.
    void timeFormatting_data()
    {
        QTest::addColumn<QString>("timeZone");
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");

        QTest::newRow("same zone") << u"Europe/Berlin"_s << berlinTime(8, 5, 9) << u"20240301"_s << u"080509"_s;
        // Berlin is one hour ahead in March: 08:05:09 UTC becomes 09:05:09.
        QTest::newRow("UTC converted") << u"Europe/Berlin"_s << QDateTime(QDate(2024, 3, 1), QTime(8, 5, 9), Qt::UTC) << u"20240301"_s << u"090509"_s;
        // The conversion must come before the split into date and time: 23:30 UTC is 00:30 in
        // Berlin on the next day, so the date changes as well.
        QTest::newRow("across midnight") << u"Europe/Berlin"_s << QDateTime(QDate(2024, 3, 1), QTime(23, 30), Qt::UTC) << u"20240302"_s
                                         << u"003000"_s;
        // Both places have summer time in July: 06:00 in New York (UTC-4) is 10:00 UTC and 12:00
        // in Berlin (UTC+2).
        QTest::newRow("other zone") << u"Europe/Berlin"_s << QDateTime(QDate(2024, 7, 1), QTime(6, 0), QTimeZone("America/New_York")) << u"20240701"_s
                                    << u"120000"_s;
        QTest::newRow("no backend zone") << QString() << QDateTime(QDate(2024, 3, 1), QTime(23, 30), Qt::UTC) << u"20240301"_s << u"233000"_s;
        // The time has an offset of one hour, but 07:15 stays as it is and does not become 06:15
        // UTC.
        QTest::newRow("no zone, offset kept") << QString() << QDateTime(QDate(2024, 3, 1), QTime(7, 15), Qt::OffsetFromUTC, 3600) << u"20240301"_s
                                              << u"071500"_s;
    }

    void timeFormatting()
    {
        QFETCH(QString, timeZone);
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, date);
        QFETCH(QString, time);
        const auto backend = makeBackend(defaultOptions(), timeZone);
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());

        // Departure and arrival use the same two fields for the time. Only "outFrwd" tells them
        // apart: true for a departure, false for an arrival.
        for (const auto mode : {JourneyRequest::Departure, JourneyRequest::Arrival}) {
            auto request = journeyRequest();
            request.setDateTime(dateTime);
            request.setDateTimeMode(mode);
            JourneyReply reply(request);
            QVERIFY(backend->queryJourney(request, &reply, &nam));
            const auto sent = req(nam.lastRequest());
            QCOMPARE(sent.value("outDate"_L1).toString(), date);
            QCOMPARE(sent.value("outTime"_L1).toString(), time);
            QCOMPARE(sent.value("outFrwd"_L1), QJsonValue(mode == JourneyRequest::Departure));
        }

        // Boards have their own field names and go through the same conversion, so the expected
        // values are shared with the journeys. The direction is a string here, not a flag.
        auto board = stopoverRequest();
        board.setDateTime(dateTime);
        board.setMode(StopoverRequest::QueryArrival);
        StopoverReply reply(board);
        QVERIFY(backend->queryStopover(board, &reply, &nam));
        const auto sent = req(nam.lastRequest());
        QCOMPARE(sent.value("date"_L1).toString(), date);
        QCOMPARE(sent.value("time"_L1).toString(), time);
        QCOMPARE(sent.value("type"_L1).toString(), u"ARR"_s);
    }

    // Gives the order of preference for describing a place: the backend's own identifier, then the
    // standard one, then the coordinate. An identifier makes it a place of type "S", a coordinate
    // alone one of type "C".
    void locationObjects_data()
    {
        QTest::addColumn<Location>("location");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("own identifier") << stop(u"A"_s, backendId, u"100001"_s) << "{\"extId\":\"100001\",\"type\":\"S\"}"_ba;
        QTest::newRow("standard identifier") << stop(u"A"_s, u"ibnr"_s, u"8000105"_s) << "{\"extId\":\"8000105\",\"type\":\"S\"}"_ba;
        // Has everything at once, to show that the backend's own identifier wins and that neither
        // the other identifier nor the position is sent along with it.
        auto both = stop(u"A"_s, u"ibnr"_s, u"8000105"_s);
        both.setIdentifier(backendId, u"100001"_s);
        both.setCoordinate(52.5f, 13.4f);
        QTest::newRow("own identifier first") << both << "{\"extId\":\"100001\",\"type\":\"S\"}"_ba;
        // Coordinates are integers in millionths of a degree, with the longitude as x and the
        // latitude as y: 13.4 becomes x = 13400000.
        QTest::newRow("coordinate") << coordinate(52.5f, 13.4f) << "{\"crd\":{\"x\":13400000,\"y\":52500000},\"type\":\"C\"}"_ba;
        // The expected numbers include the rounding of single precision: the float nearest to
        // -70.6693 is about -70.669296, so x is -70669296 and not -70669300.
        QTest::newRow("negative coordinate") << coordinate(-33.8688f, -70.6693f) << "{\"crd\":{\"x\":-70669296,\"y\":-33868800},\"type\":\"C\"}"_ba;
    }

    void locationObjects()
    {
        QFETCH(Location, location);
        QFETCH(QByteArray, json);
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());

        // Using the place at both ends checks start and destination with one request; the board
        // below must give the same object once more.
        JourneyRequest request(location, location);
        JourneyReply reply(request);
        QVERIFY(backend->queryJourney(request, &reply, &nam));
        const auto sent = req(nam.lastRequest());
        QCOMPARE(QJsonDocument(sent.value("depLocL"_L1).toArray().at(0).toObject()).toJson(QJsonDocument::Compact), json);
        QCOMPARE(QJsonDocument(sent.value("arrLocL"_L1).toArray().at(0).toObject()).toJson(QJsonDocument::Compact), json);

        StopoverRequest board(location);
        StopoverReply boardReply(board);
        QVERIFY(backend->queryStopover(board, &boardReply, &nam));
        QCOMPARE(QJsonDocument(req(nam.lastRequest()).value("stbLoc"_L1).toObject()).toJson(QJsonDocument::Compact), json);
    }

    // Queries that the backend cannot serve must return false and send nothing. The caller can
    // then see at once that no answer will come.
    void refusedQueries()
    {
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());

        auto noTransit = journeyRequest();
        // Without public transport among the modes there is nothing to ask this service for.
        noTransit.setModes(JourneySection::Walking | JourneySection::RentedVehicle);
        // An identifier of an unknown type does not help, so the place would need a location query
        // first. It is refused as start, as destination and as the stop of a board.
        const auto nameOnly = stop(u"Hauptbahnhof"_s, u"other"_s, u"1"_s);
        auto noStart = journeyRequest();
        noStart.setFrom(nameOnly);
        auto noDestination = journeyRequest();
        noDestination.setTo(nameOnly);
        for (const auto &request : {noTransit, noStart, noDestination}) {
            JourneyReply reply(request);
            QVERIFY(!backend->queryJourney(request, &reply, &nam));
        }

        StopoverRequest board(nameOnly);
        StopoverReply boardReply(board);
        QVERIFY(!backend->queryStopover(board, &boardReply, &nam));

        LocationRequest noStops(coordinate(52.5f, 13.4f));
        // The coordinate itself is valid; the query is refused because only rental stations are
        // wanted.
        noStops.setTypes(Location::RentedVehicleStation);
        // The place has neither a name nor a coordinate. The braces are needed: with parentheses
        // around Location() the line would declare a function.
        LocationRequest nothing{Location()};
        for (const auto &request : {noStops, nothing}) {
            LocationReply reply(request);
            QVERIFY(!backend->queryLocation(request, &reply, &nam));
        }
        QVERIFY(nam.requests().empty());
    }

    // Both limits are raised to at least 1, so 0 and -3 results are both sent as 1. Positive
    // values pass unchanged.
    void locationRequestLimits_data()
    {
        QTest::addColumn<int>("maximumResults");
        QTest::addColumn<int>("maximumDistance");
        QTest::addColumn<int>("maxLoc");
        QTest::addColumn<int>("maxDist");
        QTest::newRow("as asked") << 5 << 250 << 5 << 250;
        QTest::newRow("zero") << 0 << 0 << 1 << 1;
        QTest::newRow("negative") << -3 << -100 << 1 << 1;
    }

    void locationRequestLimits()
    {
        QFETCH(int, maximumResults);
        QFETCH(int, maximumDistance);
        QFETCH(int, maxLoc);
        QFETCH(int, maxDist);
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());

        // A search by coordinate has both limits, the distance inside "ring". The search by name
        // below has only the number of results, and in another place, inside "input".
        LocationRequest byCoordinate(coordinate(52.5f, 13.4f));
        byCoordinate.setMaximumResults(maximumResults);
        byCoordinate.setMaximumDistance(maximumDistance);
        LocationReply reply(byCoordinate);
        QVERIFY(backend->queryLocation(byCoordinate, &reply, &nam));
        QCOMPARE(serviceRequest(nam.lastRequest()).value("meth"_L1).toString(), u"LocGeoPos"_s);
        auto sent = req(nam.lastRequest());
        QCOMPARE(sent.value("maxLoc"_L1).toInt(), maxLoc);
        QCOMPARE(sent.value("ring"_L1).toObject().value("maxDist"_L1).toInt(), maxDist);

        LocationRequest byName(stop(u"Hauptbahnhof"_s, {}, {}));
        byName.setMaximumResults(maximumResults);
        LocationReply nameReply(byName);
        QVERIFY(backend->queryLocation(byName, &nameReply, &nam));
        QCOMPARE(serviceRequest(nam.lastRequest()).value("meth"_L1).toString(), u"LocMatch"_s);
        sent = req(nam.lastRequest());
        QCOMPARE(sent.value("input"_L1).toObject().value("maxLoc"_L1).toInt(), maxLoc);
    }

    // answers parsed through the real replies, with the paging strings of each answer
    void journeyPaging()
    {
        // The real-time mode is set so that the "cfg" object of the request can be checked below
        // with both of its keys.
        auto options = defaultOptions();
        options.insert(u"rtMode"_s, u"HYBRID"_s);
        const auto backend = makeBackend(options);
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(u"hafasmgate/tripsearch-answer.json"_s, "application/json"));

        JourneyReply reply(journeyRequest());
        QSignalSpy finished(&reply, &Reply::finished);
        QVERIFY(started(&reply, backend->queryJourney(reply.request(), &reply, &nam)));
        QVERIFY(waitFinished(finished));
        QCOMPARE(reply.error(), Reply::NoError);
        QCOMPARE(reply.result().size(), 1u);
        const auto &journey = reply.result().front();
        QCOMPARE(journey.sections().size(), 1u);
        const auto &section = journey.sections().front();
        QCOMPARE(section.route().line().mode(), Line::LocalTrain);
        QCOMPARE(section.from().name(), u"Marktplatz"_s);
        QCOMPARE(section.to().identifier(u"ibnr"_s), u"8000105"_s);
        // The same stop under its two identifier types: the backend's own keeps the leading zeros,
        // the standard one is the number without them.
        QCOMPARE(section.to().identifier(backendId), u"008000105"_s);
        QCOMPARE(section.scheduledDepartureTime(), berlinTime(9, 0));
        const auto first = req(nam.lastRequest());
        // The first request is not a page yet, so it has no paging string. It is kept as the
        // pattern for the two page requests.
        QVERIFY(!first.contains("ctxScr"_L1));
        QCOMPARE(serviceRequest(nam.lastRequest()).value("cfg"_L1).toObject(),
                 QJsonObject({{u"polyEnc"_s, u"GPA"_s}, {u"rtMode"_s, u"HYBRID"_s}}));

        // One answer carries the strings for both directions. They are stored in the context of
        // the request under the backend that made them, so the lookup needs the backend.
        const auto next = reply.nextRequest();
        const auto previous = reply.previousRequest();
        QCOMPARE(next.context(backend.get()).backendContext.toString(), u"3|OF|test-later"_s);
        QCOMPARE(previous.context(backend.get()).backendContext.toString(), u"3|OB|test-earlier"_s);

        for (const auto &[pageRequest, ctxScr] : {std::pair{next, u"3|OF|test-later"_s}, std::pair{previous, u"3|OB|test-earlier"_s}}) {
            // Only the request is of interest here, so the pending count is not set and the reply
            // may be destroyed at the end of the pass without having finished.
            JourneyReply pageReply(pageRequest);
            QVERIFY(backend->queryJourney(pageRequest, &pageReply, &nam));
            auto sent = req(nam.lastRequest());
            // take() reads the string and removes it, so that the rest of the request can be
            // compared with the first one as a whole.
            QCOMPARE(sent.take("ctxScr"_L1).toString(), ctxScr);
            // everything else as in the first request
            QCOMPARE(sent, first);
        }
    }

    // Follows two steps back in time: the query at 10:05 leads to a page from 09:05, and the
    // answer to that page leads to one from 08:05. In contrast to journeys, the time is computed
    // by the client and not given by the server.
    void boardPaging()
    {
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(u"hafasmgate/stationboard-answer.json"_s, "application/json"));

        StopoverReply reply(stopoverRequest());
        QSignalSpy finished(&reply, &Reply::finished);
        QVERIFY(started(&reply, backend->queryStopover(reply.request(), &reply, &nam)));
        QVERIFY(waitFinished(finished));
        QCOMPARE(reply.error(), Reply::NoError);
        QCOMPARE(reply.result().size(), 1u);
        QCOMPARE(reply.result().front().route().line().mode(), Line::RapidTransit);
        QCOMPARE(reply.result().front().scheduledDepartureTime(), berlinTime(10, 15));
        auto sent = req(nam.lastRequest());
        // The first request is limited by the number of departures, a page by its duration. The
        // two limits exclude each other, as the checks of the page request show.
        QCOMPARE(sent.value("maxJny"_L1).toInt(), 12);
        QVERIFY(!sent.contains("dur"_L1));

        // the previous page: the hour before the page just answered
        auto pageRequest = reply.previousRequest();
        auto context = pageRequest.context(backend.get()).backendContext;
        // Checks the type first, because value() of another type would silently give a
        // default-constructed context.
        QCOMPARE(context.metaType(), QMetaType::fromType<HafasMgateRequestContext>());
        QCOMPARE(context.value<HafasMgateRequestContext>().dateTime, berlinTime(9, 5));
        QCOMPARE(context.value<HafasMgateRequestContext>().duration, 60);
        // There is no context for a later page, which fits the capability missing in
        // capabilities().
        QVERIFY(!reply.nextRequest().context(backend.get()).backendContext.isValid());

        StopoverReply pageReply(pageRequest);
        QSignalSpy pageFinished(&pageReply, &Reply::finished);
        QVERIFY(started(&pageReply, backend->queryStopover(pageRequest, &pageReply, &nam)));
        // The request is recorded when the query starts, so it can be examined before the answer
        // has arrived.
        sent = req(nam.lastRequest());
        QCOMPARE(sent.value("date"_L1).toString(), u"20240301"_s);
        QCOMPARE(sent.value("time"_L1).toString(), u"090500"_s);
        // The duration is sent as a string, unlike the number in "maxJny"; comparing the JSON
        // value makes the type part of the check.
        QCOMPARE(sent.value("dur"_L1), QJsonValue(u"60"_s));
        QVERIFY(!sent.contains("maxJny"_L1));
        QVERIFY(waitFinished(pageFinished));
        // The base is now the time of the page itself: 09:05 less 60 minutes is 08:05. Computed
        // from the original request it would be 09:05 again.
        context = pageReply.previousRequest().context(backend.get()).backendContext;
        QCOMPARE(context.value<HafasMgateRequestContext>().dateTime, berlinTime(8, 5));
        QCOMPARE(context.value<HafasMgateRequestContext>().duration, 60);
    }

    void locationResults()
    {
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(u"hafasmgate/locmatch-answer.json"_s, "application/json"));

        const LocationRequest request(stop(u"Hauptbahnhof"_s, {}, {}));
        LocationReply reply(request);
        QSignalSpy finished(&reply, &Reply::finished);
        QVERIFY(started(&reply, backend->queryLocation(request, &reply, &nam)));
        QVERIFY(waitFinished(finished));
        QCOMPARE(reply.error(), Reply::NoError);
        QCOMPARE(reply.result().size(), 2u);
        // Looks for the stop by name, so the test does not depend on the order of the results.
        const auto it = std::find_if(reply.result().begin(), reply.result().end(), [](const auto &loc) {
            return loc.name() == "Hauptbahnhof"_L1;
        });
        QVERIFY(it != reply.result().end());
        QCOMPARE((*it).identifier(u"ibnr"_s), u"8000105"_s);

        // kept for a month under the request's key
        const auto cached = Cache::lookupLocation(backendId, request.cacheKey());
        QCOMPARE(cached.type, CacheHitType::PositiveHit);
        QCOMPARE(cached.data.size(), 2u);
        QVERIFY(cached.attributions.empty());
        // The path is spelled out on purpose, as the expiry can be checked only on the file. It
        // lies below the directory that init() removes.
        const auto dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/backends/"_L1
            + backendId + "/location/"_L1;
        const QFileInfo entry(dir + request.cacheKey() + ".json"_L1);
        QVERIFY(entry.exists());
        // The modification time of a cache file is its expiry time, so it lies in the future. Two
        // minutes of tolerance cover the time between writing the entry and this check.
        const auto expiry = QDateTime::currentDateTimeUtc().addDays(30);
        QVERIFY(std::abs(entry.lastModified().secsTo(expiry)) < 120);
    }

    // An empty message stands for any text that is not empty, for cases where the wording is not
    // fixed by the answer.
    void errors_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<CannedReply>("answer");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");

        // Errors can occur on two levels. Here the whole request failed; in the answers below the
        // envelope says "OK" and the error is in the entry of the single service.
        const auto serviceError = CannedReply::json("{\"ver\":\"1.45\",\"err\":\"AUTH\",\"errTxt\":\"HCI Core: Access denied\",\"svcResL\":[]}");
        const auto locationError = CannedReply::json(
            "{\"ver\":\"1.45\",\"err\":\"OK\",\"svcResL\":[{\"meth\":\"TripSearch\",\"err\":\"LOCATION\",\"errTxt\":\"Location missing or invalid\"}]}");
        // Without an "errTxt" the code itself becomes the message, so that the user still gets
        // something to report.
        const auto boardError = CannedReply::json("{\"ver\":\"1.45\",\"err\":\"OK\",\"svcResL\":[{\"meth\":\"StationBoard\",\"err\":\"H9300\"}]}");
        const auto locMatchError = CannedReply::json("{\"ver\":\"1.45\",\"err\":\"OK\",\"svcResL\":[{\"meth\":\"LocMatch\",\"err\":\"LOCATION\"}]}");
        // Four general failures for each of the three query types, as every reply class has to
        // handle them: an error of the service, an HTTP error, a failed connection and a body that
        // is not JSON.
        for (const auto &kind : {"journey"_ba, "board"_ba, "name"_ba}) {
            QTest::addRow("%s: service error", kind.constData()) << kind << serviceError << int(Reply::OtherError) << u"HCI Core: Access denied"_s;
            QTest::addRow("%s: HTTP 500", kind.constData()) << kind << CannedReply::httpError(500) << int(Reply::NetworkError) << QString();
            QTest::addRow("%s: refused", kind.constData())
                << kind << CannedReply::networkError(QNetworkReply::ConnectionRefusedError, u"Connection refused"_s) << int(Reply::NetworkError)
                << u"Connection refused"_s;
            QTest::addRow("%s: not JSON", kind.constData()) << kind << CannedReply::withBody("<html>maintenance</html>", "text/html")
                                                          << int(Reply::OtherError) << QString();
        }
        // The code "LOCATION" is the one mapped to NotFoundError; "H9300" in the next row shows
        // that other codes give OtherError.
        QTest::newRow("journey: location error") << "journey"_ba << locationError << int(Reply::NotFoundError) << u"Location missing or invalid"_s;
        QTest::newRow("board: error code only") << "board"_ba << boardError << int(Reply::OtherError) << u"H9300"_s;
        QTest::newRow("name: location error") << "name"_ba << locMatchError << int(Reply::NotFoundError) << u"LOCATION"_s;
        // malformed answers are errors, not "nothing found"
        QTest::newRow("journey: connections not a list")
            << "journey"_ba << CannedReply::json("{\"err\":\"OK\",\"svcResL\":[{\"meth\":\"TripSearch\",\"err\":\"OK\",\"res\":{\"outConL\":{}}}]}")
            << int(Reply::OtherError) << QString();
        QTest::newRow("board: departures not a list")
            << "board"_ba << CannedReply::json("{\"err\":\"OK\",\"svcResL\":[{\"meth\":\"StationBoard\",\"err\":\"OK\",\"res\":{\"jnyL\":\"\"}}]}")
            << int(Reply::OtherError) << QString();
        // The answer is well formed and reports no error, but it belongs to another method than
        // the one asked for. It must not pass as an empty result.
        QTest::newRow("name: answer to another request")
            << "name"_ba << CannedReply::json("{\"err\":\"OK\",\"svcResL\":[{\"meth\":\"TripSearch\",\"err\":\"OK\",\"res\":{}}]}")
            << int(Reply::OtherError) << QString();
    }

    void errors()
    {
        QFETCH(QByteArray, kind);
        QFETCH(CannedReply, answer);
        QFETCH(int, error);
        QFETCH(QString, message);
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(answer);

        // The queries need the concrete reply type and the checks only the base class. Each branch
        // therefore starts its query with the typed pointer and then hands over the ownership.
        std::unique_ptr<Reply> reply;
        bool started = false;
        if (kind == "journey") {
            auto r = std::make_unique<JourneyReply>(journeyRequest());
            started = backend->queryJourney(r->request(), r.get(), &nam);
            reply = std::move(r);
        } else if (kind == "board") {
            auto r = std::make_unique<StopoverReply>(stopoverRequest());
            started = backend->queryStopover(r->request(), r.get(), &nam);
            reply = std::move(r);
        } else {
            auto r = std::make_unique<LocationReply>(LocationRequest(stop(u"Hauptbahnhof"_s, {}, {})));
            started = backend->queryLocation(r->request(), r.get(), &nam);
            reply = std::move(r);
        }
        QVERIFY(started);
        setPendingOps(reply.get(), 1);
        // The spy comes after the query here, which works as long as the answer arrives through
        // the event loop and not inside the query call.
        QSignalSpy finished(reply.get(), &Reply::finished);
        QVERIFY(waitFinished(finished));
        // Gives a second signal time to arrive. An error handled in two places would finish the
        // reply twice.
        QTest::qWait(20);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(int(reply->error()), error);
        if (message.isEmpty()) {
            QVERIFY(!reply->errorString().isEmpty());
        } else {
            QCOMPARE(reply->errorString(), message);
        }
        // the network reply is released
        QTRY_COMPARE(nam.destroyedReplyCount(), 1);
        // and, unless the service said it knows no such place, nothing is kept as the answer
        if (error == int(Reply::NotFoundError)) {
            return;
        }
        // The key is taken from a newly built request, which equals the one sent because the
        // helpers use fixed values. A stored failure would answer later queries until it expired.
        if (kind == "journey") {
            QCOMPARE(Cache::lookupJourney(backendId, journeyRequest().cacheKey()).type, CacheHitType::Miss);
        } else if (kind == "board") {
            QCOMPARE(Cache::lookupDeparture(backendId, stopoverRequest().cacheKey()).type, CacheHitType::Miss);
        } else {
            QCOMPARE(Cache::lookupLocation(backendId, LocationRequest(stop(u"Hauptbahnhof"_s, {}, {})).cacheKey()).type, CacheHitType::Miss);
        }
    }

    // The application may delete a reply at any time. The network reply has to go with it, so that
    // a late answer does not reach a deleted object.
    void deletedWhileRunning()
    {
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        // The answer is complete but held back, so the three queries are still running when their
        // replies are deleted.
        nam.setDefaultReply(CannedReply::pending(CannedReply::fromFile(u"hafasmgate/tripsearch-answer.json"_s, "application/json")));

        auto journeys = new JourneyReply(journeyRequest());
        QVERIFY(backend->queryJourney(journeys->request(), journeys, &nam));
        auto board = new StopoverReply(stopoverRequest());
        QVERIFY(backend->queryStopover(board->request(), board, &nam));
        auto locations = new LocationReply(LocationRequest(stop(u"Hauptbahnhof"_s, {}, {})));
        QVERIFY(backend->queryLocation(locations->request(), locations, &nam));
        QCOMPARE(nam.runningReplyCount(), 3);

        delete journeys;
        delete board;
        delete locations;
        // Checked without running the event loop first, so the network replies have to be gone as
        // soon as their owners are.
        QCOMPARE(nam.destroyedReplyCount(), 3);
        // If a network reply had survived, its answer would be delivered now. Nothing may happen,
        // and nothing may be stored in the cache.
        nam.finishHeldReplies();
        QTest::qWait(20);
        QVERIFY(Cache::lookupLocation(backendId, LocationRequest(stop(u"Hauptbahnhof"_s, {}, {})).cacheKey()).type == CacheHitType::Miss);
    }

    // credentials and salts are in the request sent, but in no dump file
    void dumpsWithoutSecrets()
    {
        QTemporaryDir logDir;
        QVERIFY(logDir.isValid());
        // Has to be set before the queries start, since the variable says where the dumps are
        // written.
        qputenv("MOVARI_LOG_DIR", logDir.path().toUtf8());
        // A failing check returns from the function early, so the variable is removed by a guard;
        // otherwise the following tests would write dumps too. The guard runs before the temporary
        // directory is deleted, because it was created later.
        auto cleanup = qScopeGuard([] {
            qunsetenv("MOVARI_LOG_DIR");
        });

        auto options = defaultOptions();
        // Replaces the simpler credentials of defaultOptions(), so that a user name and a password
        // are among the values to be blanked.
        options.insert(u"auth"_s, QJsonObject{{u"type"_s, u"USER"_s}, {u"aid"_s, testAid}, {u"user"_s, testUser}, {u"pw"_s, testPassword}});
        options.insert(u"micMacSalt"_s, micMacSalt);
        options.insert(u"checksumSalt"_s, checksumSalt);
        const auto backend = makeBackend(options);
        FakeNetworkAccessManager nam;
        nam.addReply(FakeNetworkAccessManager::contains("TripSearch"), CannedReply::fromFile(u"hafasmgate/tripsearch-answer.json"_s, "application/json"));
        nam.addReply(FakeNetworkAccessManager::contains("StationBoard"),
                     CannedReply::fromFile(u"hafasmgate/stationboard-answer.json"_s, "application/json"));
        // Answers both location queries, by name and by coordinate. The results are not looked at
        // here, only that each query finishes and leaves its dumps.
        nam.setDefaultReply(CannedReply::fromFile(u"hafasmgate/locmatch-answer.json"_s, "application/json"));

        JourneyReply journeys(journeyRequest());
        QSignalSpy journeysFinished(&journeys, &Reply::finished);
        QVERIFY(started(&journeys, backend->queryJourney(journeys.request(), &journeys, &nam)));
        StopoverReply board(stopoverRequest());
        QSignalSpy boardFinished(&board, &Reply::finished);
        QVERIFY(started(&board, backend->queryStopover(board.request(), &board, &nam)));
        LocationReply byName(LocationRequest(stop(u"Hauptbahnhof"_s, {}, {})));
        QSignalSpy byNameFinished(&byName, &Reply::finished);
        QVERIFY(started(&byName, backend->queryLocation(byName.request(), &byName, &nam)));
        LocationReply byCoordinate(LocationRequest(coordinate(52.5f, 13.4f)));
        QSignalSpy byCoordinateFinished(&byCoordinate, &Reply::finished);
        QVERIFY(started(&byCoordinate, backend->queryLocation(byCoordinate.request(), &byCoordinate, &nam)));
        // All four have to finish before the files are counted, because the dumps of the replies
        // are written only when the answers arrive.
        QVERIFY(waitFinished(journeysFinished));
        QVERIFY(waitFinished(boardFinished));
        QVERIFY(waitFinished(byNameFinished));
        QVERIFY(waitFinished(byCoordinateFinished));

        // the secrets did go out
        QCOMPARE(nam.requests().size(), 4u);
        // Makes sure that the search below means something: the password was in every request, so
        // its absence from the files is due to the dumps and not to missing options.
        for (const auto &request : nam.requests()) {
            QCOMPARE(body(request).value("auth"_L1).toObject().value("pw"_L1).toString(), testPassword);
        }

        // The salts are listed as configured and as decoded bytes, as either form would give them
        // away.
        const QList<QByteArray> secrets{
            QByteArray(testAid.data()),
            QByteArray(testUser.data()),
            QByteArray(testPassword.data()),
            QByteArray(micMacSalt.data()),
            QByteArray(checksumSalt.data()),
            QByteArray("TestSalt"),
            QByteArray::fromHex(QByteArray(checksumSalt.data())),
        };
        int postDumps = 0;
        int files = 0;
        // Goes through the subdirectories as well, because the dumps are in one named after the
        // backend.
        QDirIterator it(logDir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QFile::ReadOnly));
            const auto content = f.readAll();
            ++files;
            for (const auto &secret : secrets) {
                // The second comparison ignores upper and lower case, for example for a salt
                // written in capital hexadecimal digits.
                QVERIFY2(!content.contains(secret) && !content.toLower().contains(secret.toLower()), qPrintable(f.fileName()));
            }
            if (f.fileName().endsWith("-3-post-data"_L1)) {
                ++postDumps;
                // the envelope as sent, with blanked credentials
                const auto dumped = QJsonDocument::fromJson(content).object();
                // The keys stay and only the values are emptied, so the dump still shows which
                // kind of credentials was configured. The comparison is exact: a fifth key or one
                // left out would fail.
                QCOMPARE(dumped.value("auth"_L1).toObject(),
                         QJsonObject({{u"type"_s, QString()}, {u"aid"_s, QString()}, {u"user"_s, QString()}, {u"pw"_s, QString()}}));
                // The rest of the envelope is unchanged, as a dump with too much removed would be
                // of no use for finding errors.
                QCOMPARE(dumped.value("client"_L1).toObject().value("id"_L1).toString(), u"TESTCLIENT"_s);
                QCOMPARE(dumped.value("svcReqL"_L1).toArray().size(), 1);
            }
        }
        // One post data file per query. Without this count the checks inside the loop would also
        // pass if no such file existed.
        QCOMPARE(postDumps, 4);
        // request, HTTP request, post data, HTTP reply, reply data for each query
        QCOMPARE(files, 4 * 5);
        QVERIFY(QDir(logDir.filePath(backendId)).exists());
    }
};

// Needs only a core application: the event loop is used for the replies, but there is nothing
// graphical.
QTEST_GUILESS_MAIN(HafasMgateBackendTest)

#include "hafasmgatebackendtest.moc"
