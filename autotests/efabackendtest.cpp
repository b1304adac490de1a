/*
 * Checks how the EFA backend turns its options and queries into HTTP requests, and the XML answers
 * into results, errors, paging contexts and cache entries. Most tests create a backend from a JSON
 * object of options, start a query on a fake network manager and read the recorded request back;
 * where only the request matters, the answer is held back. Tests that wait for an answer set the
 * reply's pending count first, before the event loop runs, and then wait for a single finished
 * signal. Paging tests feed the context of a finished reply into a new query. The cache on disk
 * outlives a single test, so it is emptied before each one.
 */
#include "efa/efabackend.h"
#include "efa/efacompactparser.h"
#include "efa/efarequestcontext.h"
#include "efa/efaxmlparser.h"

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

#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Needed to keep a CannedReply in a QTest data column. It has to stand outside the namespaces.
Q_DECLARE_METATYPE(Movari::Test::CannedReply)

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// Serves three purposes: it names the cache and log directories, and it is the identifier type of
// stops unless an option sets another.
constexpr auto backendId = "testefa"_L1;
// The closing slash matters, because the request command is appended without adding one.
constexpr auto endpoint = "https://127.0.0.1/efa/"_L1;

using Items = QList<std::pair<QString, QString>>;

// writes the options by property name, as the configuration loader does
std::unique_ptr<EfaBackend> makeBackend(const QJsonObject &options, const QString &timeZone = u"Europe/Berlin"_s)
{
    auto backend = std::make_unique<EfaBackend>();
    // Options the backend does not take give a null pointer, which callers can check before using
    // the result.
    if (!writeOptions(*backend, options)) {
        return {};
    }
    backend->setBackendId(backendId);
    // An empty name leaves the backend without a time zone, a case requestTime() covers.
    if (!timeZone.isEmpty()) {
        backend->setTimeZone(QTimeZone(timeZone.toUtf8()));
    }
    // one language, so that the locale of the test machine plays no part
    backend->setSupportedLanguages({u"de"_s});
    // Comes last, when the options, the identifier, the zone and the language are in place.
    backend->init();
    return backend;
}

// The form selects the parser for the answers. Tests that look only at requests keep the default.
QJsonObject defaultOptions(const QString &form = u"full"_s)
{
    return QJsonObject{{u"endpoint"_s, endpoint}, {u"xmlOutputFormat"_s, form}};
}

Location stop(const QString &name, const QString &idType, const QString &id)
{
    Location loc;
    loc.setName(name);
    loc.setType(Location::Stop);
    // Without an identifier type the stop has nothing but a name. A type with an empty identifier
    // is still set, which needsLocationQuery_data() uses.
    if (!idType.isEmpty()) {
        loc.setIdentifier(idType, id);
    }
    return loc;
}

// Has neither a name nor an identifier, so a query can rely on the coordinate alone.
Location coordinate(float latitude, float longitude)
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// The fixed day is in winter time, one hour ahead of UTC: 10:05 here is 09:05 UTC.
QDateTime berlinTime(int hour, int minute)
{
    return QDateTime(QDate(2024, 3, 1), QTime(hour, minute), QTimeZone("Europe/Berlin"));
}

// Both ends carry an identifier of the backend's own type, so the query can start without
// searching for the stops first. Tests replace single parts of it.
JourneyRequest journeyRequest()
{
    JourneyRequest req(stop(u"Königswall"_s, backendId, u"20000126"_s), stop(u"Bochum Hbf"_s, backendId, u"20002030"_s));
    req.setDepartureTime(berlinTime(10, 5));
    return req;
}

StopoverRequest stopoverRequest()
{
    StopoverRequest req(stop(u"Dortmund Hbf"_s, backendId, u"20000131"_s));
    req.setDateTime(berlinTime(10, 5));
    return req;
}

// Builds the context by hand, as if an earlier answer had supplied it. This way a paging request
// can be tested without a first page.
RequestContext pagingContext(RequestContext::Type type, const QString &sessionId, const QString &requestId)
{
    RequestContext context;
    context.type = type;
    context.backendContext = QVariant::fromValue(EfaRequestContext{sessionId, requestId});
    return context;
}

// Keeps the order and any repeated keys, so callers can check positions and counts.
QStringList keys(const RecordedRequest &request)
{
    QStringList l;
    for (const auto &item : request.queryItems()) {
        l.push_back(item.first);
    }
    return l;
}

// the Manager sets the pending count right after starting the query
bool started(Reply *reply, bool queryStarted)
{
    if (queryStarted) {
        // Set only if the query was accepted. A refused one has no answer that could bring the
        // count down again.
        setPendingOps(reply, 1);
    }
    return queryStarted;
}

bool waitFinished(QSignalSpy &finished)
{
    // The signal may have come before this call, and waiting for another one would then time out.
    if (finished.isEmpty() && !finished.wait(2000)) {
        return false;
    }
    // A moment longer, so that a second finished signal would be noticed and make the result
    // false.
    QTest::qWait(20);
    return finished.size() == 1;
}

// sends the request of @p kind and returns what went over the wire
RecordedRequest sendQuery(const EfaBackend &backend, const QByteArray &kind)
{
    FakeNetworkAccessManager nam;
    // No answer is parsed, as only the request is wanted. The reply objects are local to their
    // branches and go away while the request is still open; the manager keeps the record of it.
    nam.setDefaultReply(CannedReply::pending());
    bool sent = false;
    if (kind == "stopfinder-name") {
        LocationRequest request(stop(u"Dortmund Hbf"_s, {}, {}));
        // An unusual number, so that it can be recognised in the expected request.
        request.setMaximumResults(7);
        LocationReply reply(request);
        sent = backend.queryLocation(request, &reply, &nam);
    } else if (kind == "stopfinder-coordinate") {
        // the coordinate wins over the name
        auto loc = coordinate(51.51766f, 7.45909f);
        loc.setName(u"Dortmund Hbf"_s);
        LocationRequest request(loc);
        // Zero is the edge case of the limit. The file with the expected request fixes what is
        // sent for it.
        request.setMaximumResults(0);
        LocationReply reply(request);
        sent = backend.queryLocation(request, &reply, &nam);
    } else if (kind == "dm") {
        // No limit is set here, unlike in the next branch, so the two show both forms of the
        // departure request.
        StopoverReply reply(stopoverRequest());
        sent = backend.queryStopover(reply.request(), &reply, &nam);
    } else if (kind == "dm-coordinate") {
        StopoverRequest request(coordinate(51.5f, 7.25f));
        request.setDateTime(berlinTime(10, 5));
        request.setMaximumResults(5);
        StopoverReply reply(request);
        sent = backend.queryStopover(request, &reply, &nam);
    } else if (kind == "dm-page") {
        auto request = stopoverRequest();
        // The departure requests page backwards and the trip requests forwards, so between them
        // both directions have an expected file.
        request.setContext(&backend, pagingContext(RequestContext::Previous, u"EFA01_123456789"_s, u"1"_s));
        StopoverReply reply(request);
        sent = backend.queryStopover(request, &reply, &nam);
    } else if (kind == "trip") {
        // Mixes a stop identifier at the start with a coordinate at the destination and sets every
        // filter used here, to fix the order of all these items in one request.
        auto request = journeyRequest();
        request.setTo(coordinate(51.4787f, 7.22355f));
        request.setLineModes({Line::Bus, Line::Tramway});
        // Two modes are offered, but a request has room for one. The first that can be expressed
        // is used, as individualTransport_data() shows.
        request.setAccessModes({IndividualTransport(IndividualTransport::Bike, IndividualTransport::Rent),
                                IndividualTransport(IndividualTransport::Car, IndividualTransport::Park)});
        request.setMaximumResults(4);
        JourneyReply reply(request);
        sent = backend.queryJourney(request, &reply, &nam);
    } else if (kind == "trip-page") {
        auto request = journeyRequest();
        // An arrival time on a page request: the file shows whether it has any influence once a
        // session is continued.
        request.setArrivalTime(berlinTime(18, 30));
        request.setContext(&backend, pagingContext(RequestContext::Next, u"EFA02_987654321"_s, u"1"_s));
        JourneyReply reply(request);
        sent = backend.queryJourney(request, &reply, &nam);
    }
    // Also reached for an unknown kind. The empty request returned then fails the caller's
    // comparison, and the warning names the kind.
    if (!sent || nam.requests().size() != 1) {
        qWarning() << "query not sent" << kind;
        return {};
    }
    return nam.lastRequest();
}

// The caller owns the reply and has to keep it until the query is finished. The flag tells whether
// the query was accepted; the reply is returned in either case.
std::unique_ptr<Reply> startQuery(const EfaBackend &backend, const QByteArray &kind, QNetworkAccessManager *nam, bool *ok)
{
    if (kind == "journey") {
        auto reply = std::make_unique<JourneyReply>(journeyRequest());
        *ok = started(reply.get(), backend.queryJourney(reply->request(), reply.get(), nam));
        return reply;
    }
    if (kind == "departures") {
        auto reply = std::make_unique<StopoverReply>(stopoverRequest());
        *ok = started(reply.get(), backend.queryStopover(reply->request(), reply.get(), nam));
        return reply;
    }
    // Any other kind means a location search. errors() rebuilds this request to find its cache
    // entry, so the name has to be the same in both places.
    auto reply = std::make_unique<LocationReply>(LocationRequest(stop(u"Dortmund"_s, {}, {})));
    *ok = started(reply.get(), backend.queryLocation(reply->request(), reply.get(), nam));
    return reply;
}
}

// Each test creates its own backend and network manager, so the cache directory is the only state
// that could pass from one to the next.
class EfaBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Redirects the standard paths, so that emptying the cache in init() does not touch the
        // user's own.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // Location searches with the same name share a cache key across tests. A leftover entry
        // would hide that an unreadable answer must not be stored.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari"_L1).removeRecursively();
    }

    void answerForm_data()
    {
        QTest::addColumn<QString>("format"); // null: option left out
        QTest::addColumn<bool>("compact");
        // Only this exact spelling selects the compact form. Other spellings and a missing option
        // fall back to the full one.
        QTest::newRow("compact") << u"compact"_s << true;
        QTest::newRow("Compact") << u"Compact"_s << false;
        QTest::newRow("COMPACT") << u"COMPACT"_s << false;
        QTest::newRow("full") << u"full"_s << false;
        QTest::newRow("absent") << QString() << false;
    }

    void answerForm()
    {
        QFETCH(QString, format);
        QFETCH(bool, compact);
        auto options = defaultOptions();
        // Removed first, so that the row with a null string really tests a missing option and not
        // an empty one.
        options.remove("xmlOutputFormat"_L1);
        if (!format.isNull()) {
            options.insert(u"xmlOutputFormat"_s, format);
        }
        const auto backend = makeBackend(options);
        QVERIFY(backend);
        const auto parser = backend->makeParser();
        // Checking both types makes sure the parser is one of the two and not something else.
        QCOMPARE(dynamic_cast<EfaCompactParser *>(parser.get()) != nullptr, compact);
        QCOMPARE(dynamic_cast<EfaXmlParser *>(parser.get()) != nullptr, !compact);
    }

    void options()
    {
        // Sets each option to something other than its default, so that the checks cannot pass by
        // accident.
        auto options = defaultOptions();
        options.insert(u"mId"_s, u"efa_www"_s);
        options.insert(u"locationIdentifierType"_s, u"vrr"_s);
        options.insert(u"stopfinderRequestCommand"_s, u"XSLT_STOPFINDER_REQUEST"_s);
        options.insert(u"dmRequestCommand"_s, u"XSLT_DM_REQUEST"_s);
        options.insert(u"tripRequestCommand"_s, u"XSLT_TRIP_REQUEST2"_s);
        const auto backend = makeBackend(options);
        QVERIFY(backend);
        QCOMPARE(readOption(*backend, "endpoint").toString(), QString(endpoint));
        QCOMPARE(readOption(*backend, "mId").toString(), u"efa_www"_s);
        QCOMPARE(readOption(*backend, "locationIdentifierType").toString(), u"vrr"_s);
        // A configured type takes precedence over the backend identifier.
        QCOMPARE(backend->effectiveLocationIdentifierType(), u"vrr"_s);
        QCOMPARE(readOption(*backend, "stopfinderRequestCommand").toString(), u"XSLT_STOPFINDER_REQUEST"_s);

        // a key of the shipped configurations that names no property
        QCOMPARE(EfaBackend::staticMetaObject.indexOfProperty("supportedOutputFormats"), -1);
        // the certificate option of the base class
        QVERIFY(EfaBackend::staticMetaObject.indexOfProperty("customCaCertificate") >= 0);

        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());
        StopoverRequest board(stop(u"A"_s, u"vrr"_s, u"1"_s));
        StopoverReply boardReply(board);
        QVERIFY(backend->queryStopover(board, &boardReply, &nam));
        QCOMPARE(nam.lastRequest().url.path(), u"/efa/XSLT_DM_REQUEST"_s);
        QCOMPARE(nam.lastRequest().queryItemValue(u"mId"_s), u"efa_www"_s);
        // The fixed items come first, and mId stands right behind them, before those of the query
        // itself.
        QCOMPARE(keys(nam.lastRequest()).mid(0, 5), (QStringList{u"outputFormat"_s, u"coordOutputFormat"_s, u"language"_s, u"mId"_s, u"type_dm"_s}));
        // The identifier is found under the configured type "vrr". Under the backend's own name
        // this stop has none, and the query would be refused.
        QCOMPARE(nam.lastRequest().queryItemValue(u"name_dm"_s), u"1"_s);

        // Each kind of query has its own command option, so all three are sent once to catch a
        // mix-up.
        LocationRequest search(stop(u"A"_s, {}, {}));
        LocationReply searchReply(search);
        QVERIFY(backend->queryLocation(search, &searchReply, &nam));
        QCOMPARE(nam.lastRequest().url.path(), u"/efa/XSLT_STOPFINDER_REQUEST"_s);
        JourneyRequest journey(stop(u"A"_s, u"vrr"_s, u"1"_s), stop(u"B"_s, u"vrr"_s, u"2"_s));
        JourneyReply journeyReply(journey);
        QVERIFY(backend->queryJourney(journey, &journeyReply, &nam));
        QCOMPARE(nam.lastRequest().url.path(), u"/efa/XSLT_TRIP_REQUEST2"_s);

        // defaults: the backend identifier as identifier type, no mId
        const auto plain = makeBackend(defaultOptions());
        // The option itself stays empty. The fallback is applied only when the effective type is
        // asked for.
        QVERIFY(readOption(*plain, "locationIdentifierType").toString().isEmpty());
        QCOMPARE(plain->effectiveLocationIdentifierType(), QString(backendId));
        QVERIFY(!keys(sendQuery(*plain, "dm")).contains(u"mId"_s));
    }

    void requestUrl_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << u"https://127.0.0.1/efa/"_s << u"https://127.0.0.1/efa/XML_DM_REQUEST"_s;
        // the command is appended as it is
        QTest::newRow("no slash") << u"https://127.0.0.1/efa"_s << u"https://127.0.0.1/efaXML_DM_REQUEST"_s;
        // The escaped space has to arrive as it is, neither decoded nor escaped again to %2520.
        QTest::newRow("encoded path") << u"https://127.0.0.1/std%203/"_s << u"https://127.0.0.1/std%203/XML_DM_REQUEST"_s;
        QTest::newRow("port") << u"http://127.0.0.1:8080/efa/"_s << u"http://127.0.0.1:8080/efa/XML_DM_REQUEST"_s;
        // the endpoint's own query is replaced
        QTest::newRow("query") << u"https://127.0.0.1/efa/?x=1"_s << u"https://127.0.0.1/efa/XML_DM_REQUEST"_s;
    }

    void requestUrl()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, url);
        auto options = defaultOptions();
        options.insert(u"endpoint"_s, endpoint);
        const auto backend = makeBackend(options);
        const auto request = sendQuery(*backend, "dm");
        // Compared in encoded form, as a decoded one would hide mistakes in the escaping of the
        // path.
        QCOMPARE(request.url.adjusted(QUrl::RemoveQuery).toString(QUrl::FullyEncoded), url);
        // With nothing in front of the backend's first item, no part of the endpoint's own query
        // is left.
        QCOMPARE(request.queryItems().front().first, u"outputFormat"_s);
    }

    void capabilities_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("capabilities");
        // The two values differ only in the lowest bit, which depends on the scheme: 31 is 30 + 1.
        QTest::newRow("https") << u"https://127.0.0.1/efa/"_s << 31;
        QTest::newRow("http") << u"http://127.0.0.1/efa/"_s << 30;
        // The scheme is compared as it is written, so capital letters do not count as https.
        QTest::newRow("upper-case scheme") << u"HTTPS://127.0.0.1/efa/"_s << 30;
    }

    void capabilities()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, capabilities);
        const auto backend = makeBackend(QJsonObject{{u"endpoint"_s, endpoint}});
        QCOMPARE(int(backend->capabilities()), capabilities);
        // Holds for each row, whatever the endpoint.
        QVERIFY(!(backend->capabilities() & AbstractBackend::ArrivalQueries));
    }

    void needsLocationQuery_data()
    {
        QTest::addColumn<Location>("location");
        QTest::addColumn<bool>("needed");
        // A stop can be used directly if it has an identifier of the backend's own type or a valid
        // coordinate. Otherwise it has to be searched for first.
        QTest::newRow("name only") << stop(u"Dortmund Hbf"_s, {}, {}) << true;
        QTest::newRow("foreign identifier") << stop(u"Dortmund Hbf"_s, u"ifopt"_s, u"de:05913:131"_s) << true;
        // An identifier that is present but empty counts as missing.
        QTest::newRow("empty own identifier") << stop(u"Dortmund Hbf"_s, backendId, QString()) << true;
        QTest::newRow("own identifier") << stop(u"Dortmund Hbf"_s, backendId, u"20000131"_s) << false;
        QTest::newRow("coordinate") << coordinate(51.5f, 7.25f) << false;
        // A latitude of 95 is beyond the pole, so the coordinate is treated as not set.
        QTest::newRow("out-of-range coordinate") << coordinate(95.0f, 7.25f) << true;
    }

    void needsLocationQuery()
    {
        QFETCH(Location, location);
        QFETCH(bool, needed);
        const auto backend = makeBackend(defaultOptions());
        // The answer must not depend on the kind of query.
        QCOMPARE(backend->needsLocationQuery(location, AbstractBackend::JourneyQuery), needed);
        QCOMPARE(backend->needsLocationQuery(location, AbstractBackend::StopoverQuery), needed);
    }

    // the exact requests: address, item order, headers
    void goldenRequests_data()
    {
        // The kind selects the branch in sendQuery() and is also part of the file name, so a new
        // row needs both.
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("stop finder by name") << "stopfinder-name"_ba;
        QTest::newRow("stop finder by coordinate") << "stopfinder-coordinate"_ba;
        QTest::newRow("departures") << "dm"_ba;
        QTest::newRow("departures at a coordinate") << "dm-coordinate"_ba;
        QTest::newRow("departures, previous page") << "dm-page"_ba;
        QTest::newRow("trip") << "trip"_ba;
        QTest::newRow("trip, next page") << "trip-page"_ba;
    }

    void goldenRequests()
    {
        QFETCH(QByteArray, kind);
        const auto backend = makeBackend(defaultOptions());
        const auto request = sendQuery(*backend, kind);
        QCOMPARE(request.method, "GET"_ba);
        QVERIFY(request.body.isEmpty());
        // the network stack's default user agent only
        QVERIFY(!request.hasHeader("User-Agent"));
        // Gives for example efa/request-dm-page.txt for the kind "dm-page".
        const auto golden = u"efa/request-"_s + QString::fromLatin1(kind) + u".txt"_s;
        const auto actual = request.toText();
        // Line breaks at the end of the file are evened out, so an editor that adds one does not
        // break the test.
        const auto expected = readFile(golden).trimmed() + "\n\n";
        if (actual != expected) {
            // Keeps the actual request in the temporary directory, where it can be compared with
            // the expected file. Failing to write it does not matter, as the comparison below
            // decides.
            QFile out(QDir::temp().filePath(QFileInfo(golden).fileName() + ".actual"_L1));
            if (out.open(QFile::WriteOnly)) {
                out.write(actual);
            }
            qWarning() << "actual request written to" << out.fileName();
        }
        QCOMPARE(QString::fromUtf8(actual), QString::fromUtf8(expected));
    }

    void coordinateText_data()
    {
        QTest::addColumn<float>("latitude");
        QTest::addColumn<float>("longitude");
        QTest::addColumn<QString>("text");
        // The longitude comes first, although the latitude is the first column.
        QTest::newRow("short") << 51.5f << 7.25f << u"7.25:51.5:WGS84[DD.ddddd]"_s;
        // Six significant digits, not six decimals: 7.459091 becomes 7.45909, but 51.517663 only
        // 51.5177.
        QTest::newRow("six digits") << 51.517663f << 7.459091f << u"7.45909:51.5177:WGS84[DD.ddddd]"_s;
        QTest::newRow("negative") << -33.8688f << -70.6693f << u"-70.6693:-33.8688:WGS84[DD.ddddd]"_s;
        // Trailing zeros and the decimal point are dropped.
        QTest::newRow("whole degrees") << 50.0f << 8.0f << u"8:50:WGS84[DD.ddddd]"_s;
        // Three digits before the point leave three behind it: 103.851959 becomes 103.852.
        QTest::newRow("three-digit longitude") << 1.5f << 103.851959f << u"103.852:1.5:WGS84[DD.ddddd]"_s;
    }

    void coordinateText()
    {
        QFETCH(float, latitude);
        QFETCH(float, longitude);
        QFETCH(QString, text);
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());
        LocationRequest search(coordinate(latitude, longitude));
        LocationReply searchReply(search);
        QVERIFY(backend->queryLocation(search, &searchReply, &nam));
        QCOMPARE(nam.lastRequest().queryItemValue(u"name_sf"_s), text);

        // The same coordinate at both ends, so both have to give the same text as the stop search.
        JourneyRequest journey(coordinate(latitude, longitude), coordinate(latitude, longitude));
        JourneyReply journeyReply(journey);
        QVERIFY(backend->queryJourney(journey, &journeyReply, &nam));
        QCOMPARE(nam.lastRequest().queryItemValue(u"type_origin"_s), u"coord"_s);
        QCOMPARE(nam.lastRequest().queryItemValue(u"name_origin"_s), text);
        QCOMPARE(nam.lastRequest().queryItemValue(u"name_destination"_s), text);
    }

    // stop names go out intact, whatever they contain
    void nameEncoding()
    {
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());
        // Contains the characters that separate parts of an address, and "%41", which would become
        // "A" if it were decoded once too often.
        const auto name = u"Straße & Platz = 100% #1 %41"_s;
        LocationRequest search(stop(name, {}, {}));
        LocationReply searchReply(search);
        QVERIFY(backend->queryLocation(search, &searchReply, &nam));
        QCOMPARE(nam.lastRequest().queryItemValue(u"name_sf"_s), name);
        QCOMPARE(nam.lastRequest().queryItemValue(u"type_sf"_s), u"any"_s);
        QCOMPARE(keys(nam.lastRequest()).last(), u"anyMaxSizeHitList"_s);
    }

    void lineModeFilter_data()
    {
        QTest::addColumn<std::vector<Line::Mode>>("modes");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("none") << std::vector<Line::Mode>{} << QStringList{};
        // The list is compared in the order sent, which is not sorted by number, so a change in
        // order fails here.
        QTest::newRow("bus and tram") << std::vector<Line::Mode>{Line::Tramway, Line::Bus}
                                      << QStringList{u"inclMOT_5"_s, u"inclMOT_6"_s, u"inclMOT_17"_s, u"inclMOT_19"_s, u"inclMOT_4"_s};
        // A mode named twice must not repeat its items.
        QTest::newRow("twice") << std::vector<Line::Mode>{Line::RapidTransit, Line::RapidTransit} << QStringList{u"inclMOT_1"_s, u"inclMOT_3"_s};
        QTest::newRow("long distance") << std::vector<Line::Mode>{Line::LongDistanceTrain} << QStringList{u"inclMOT_14"_s, u"inclMOT_15"_s, u"inclMOT_16"_s};
        QTest::newRow("unknown") << std::vector<Line::Mode>{Line::Unknown} << QStringList{u"inclMOT_11"_s};
        // These modes have no item, so the request goes out as if no filter had been set.
        QTest::newRow("not in the table") << std::vector<Line::Mode>{Line::Coach, Line::Boat, Line::RailShuttle, Line::Shuttle, Line::RideShare}
                                          << QStringList{};
    }

    void lineModeFilter()
    {
        QFETCH(std::vector<Line::Mode>, modes);
        QFETCH(QStringList, items);
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());
        auto request = journeyRequest();
        request.setLineModes(std::move(modes));
        JourneyReply reply(request);
        QVERIFY(backend->queryJourney(request, &reply, &nam));
        QStringList sent;
        for (const auto &[key, value] : nam.lastRequest().queryItems()) {
            if (key.startsWith("inclMOT_"_L1)) {
                sent.push_back(key);
                // An item is switched on by its presence and this value; modes left out are not
                // sent as off.
                QCOMPARE(value, u"on"_s);
            }
        }
        QCOMPARE(sent, items);
        // between the time mode and the options switch
        const auto all = keys(nam.lastRequest());
        // Checks the position by counting: with five items, the options switch is six places
        // behind the time mode.
        QCOMPARE(all.indexOf(u"itOptionsActive"_s), all.indexOf(u"itdTripDateTimeDepArr"_s) + items.size() + 1);
    }

    void individualTransport_data()
    {
        using Modes = std::vector<IndividualTransport>;
        QTest::addColumn<Modes>("access");
        QTest::addColumn<Modes>("egress");
        QTest::addColumn<QString>("depMot");
        QTest::addColumn<QString>("arrMot");
        // Walking has a code of its own and is sent like any other mode.
        const IndividualTransport walk(IndividualTransport::Walk);
        QTest::newRow("default") << Modes{walk} << Modes{walk} << u"100"_s << u"100"_s;
        // The first entry gives 104 and the car behind it is not looked at. Access and egress are
        // chosen independently.
        QTest::newRow("first matching") << Modes{IndividualTransport(IndividualTransport::Bike, IndividualTransport::Rent),
                                                 IndividualTransport(IndividualTransport::Car, IndividualTransport::Park)}
                                        << Modes{walk} << u"104"_s << u"100"_s;
        // The qualifier makes the difference: taking the bike to a parking place gives 101, the
        // bike without a qualifier 102.
        QTest::newRow("bike park") << Modes{IndividualTransport(IndividualTransport::Bike, IndividualTransport::Park), walk}
                                   << Modes{IndividualTransport(IndividualTransport::Bike)} << u"101"_s << u"102"_s;
        // Both kinds of car use share one code.
        QTest::newRow("car rental and drop-off") << Modes{IndividualTransport(IndividualTransport::Car, IndividualTransport::Dropoff)}
                                                 << Modes{IndividualTransport(IndividualTransport::Car, IndividualTransport::Rent)} << u"103"_s << u"103"_s;
        // A car without a qualifier and rented walking have no code. The item is then left out
        // instead of being sent with a guessed value.
        QTest::newRow("none matching") << Modes{IndividualTransport(IndividualTransport::Car)}
                                       << Modes{IndividualTransport(IndividualTransport::Walk, IndividualTransport::Rent)} << QString() << QString();
        QTest::newRow("empty") << Modes{} << Modes{} << QString() << QString();
    }

    void individualTransport()
    {
        using Modes = std::vector<IndividualTransport>;
        QFETCH(Modes, access);
        QFETCH(Modes, egress);
        QFETCH(QString, depMot);
        QFETCH(QString, arrMot);
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());
        auto request = journeyRequest();
        request.setAccessModes(std::move(access));
        request.setEgressModes(std::move(egress));
        JourneyReply reply(request);
        QVERIFY(backend->queryJourney(request, &reply, &nam));
        const auto all = keys(nam.lastRequest());
        // The number of keys is checked as well, because the value of a missing item reads as
        // empty, just like that of an item sent without one.
        QCOMPARE(all.count(u"trITDepMOT"_s), depMot.isEmpty() ? 0 : 1);
        QCOMPARE(all.count(u"trITArrMOT"_s), arrMot.isEmpty() ? 0 : 1);
        QCOMPARE(nam.lastRequest().queryItemValue(u"trITDepMOT"_s), depMot);
        QCOMPARE(nam.lastRequest().queryItemValue(u"trITArrMOT"_s), arrMot);
    }

    void requestTime_data()
    {
        QTest::addColumn<QString>("timeZone");
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::newRow("same zone") << u"Europe/Berlin"_s << berlinTime(8, 5) << u"20240301"_s << u"0805"_s;
        // The seconds are cut off, not rounded: 08:05:59 UTC is 09:05:59 in Berlin and is sent as
        // 0905.
        QTest::newRow("UTC converted") << u"Europe/Berlin"_s << QDateTime(QDate(2024, 3, 1), QTime(8, 5, 59), Qt::UTC) << u"20240301"_s << u"0905"_s;
        // The date has to be taken after the conversion: 23:30 UTC is 00:30 on 2 March in Berlin.
        QTest::newRow("across midnight") << u"Europe/Berlin"_s << QDateTime(QDate(2024, 3, 1), QTime(23, 30), Qt::UTC) << u"20240302"_s << u"0030"_s;
        // Summer time on both sides: 06:00 in New York is 10:00 UTC and 12:00 in Berlin.
        QTest::newRow("other zone, summer") << u"Europe/Berlin"_s << QDateTime(QDate(2024, 7, 1), QTime(6, 0), QTimeZone("America/New_York"))
                                            << u"20240701"_s << u"1200"_s;
        // Without a zone there is no conversion, and the time goes out as given.
        QTest::newRow("no backend zone") << QString() << QDateTime(QDate(2024, 3, 1), QTime(23, 30), Qt::UTC) << u"20240301"_s << u"2330"_s;
    }

    void requestTime()
    {
        QFETCH(QString, timeZone);
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, date);
        QFETCH(QString, time);
        const auto backend = makeBackend(defaultOptions(), timeZone);
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());

        // Both modes send the same date and time and differ only in the item that says which end
        // is meant.
        for (const auto mode : {JourneyRequest::Departure, JourneyRequest::Arrival}) {
            auto request = journeyRequest();
            request.setDateTime(dateTime);
            request.setDateTimeMode(mode);
            JourneyReply reply(request);
            QVERIFY(backend->queryJourney(request, &reply, &nam));
            QCOMPARE(nam.lastRequest().queryItemValue(u"itdDate"_s), date);
            QCOMPARE(nam.lastRequest().queryItemValue(u"itdTime"_s), time);
            QCOMPARE(nam.lastRequest().queryItemValue(u"itdTripDateTimeDepArr"_s), mode == JourneyRequest::Departure ? u"dep"_s : u"arr"_s);
        }

        // The departure board has to use the same conversion as the journey query.
        auto board = stopoverRequest();
        board.setDateTime(dateTime);
        StopoverReply reply(board);
        QVERIFY(backend->queryStopover(board, &reply, &nam));
        QCOMPARE(nam.lastRequest().queryItemValue(u"itdDate"_s), date);
        QCOMPARE(nam.lastRequest().queryItemValue(u"itdTime"_s), time);
    }

    void refusedQueries()
    {
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());

        auto noTransit = journeyRequest();
        // Coordinates are usable at both ends, so the missing public transport mode is the only
        // reason left for a refusal.
        noTransit.setFrom(coordinate(51.5f, 7.25f));
        noTransit.setTo(coordinate(51.4f, 7.2f));
        noTransit.setModes(JourneySection::Walking | JourneySection::RentedVehicle);
        // The name and the foreign identifier are of no use to a request; such a stop needs a
        // location search first.
        const auto nameOnly = stop(u"Dortmund Hbf"_s, u"ifopt"_s, u"de:05913:131"_s);
        auto noStart = journeyRequest();
        noStart.setFrom(nameOnly);
        auto noDestination = journeyRequest();
        noDestination.setTo(nameOnly);
        for (const auto &request : {noTransit, noStart, noDestination}) {
            JourneyReply reply(request);
            QSignalSpy finished(&reply, &Reply::finished);
            QVERIFY(!backend->queryJourney(request, &reply, &nam));
            // A refusal shows only in the return value and leaves the reply untouched.
            QCOMPARE(reply.error(), Reply::NoError);
        }

        StopoverRequest board(nameOnly);
        StopoverReply boardReply(board);
        QVERIFY(!backend->queryStopover(board, &boardReply, &nam));

        LocationRequest noStops(coordinate(51.5f, 7.25f));
        // The coordinate is valid, but the search asks for something other than stops.
        noStops.setTypes(Location::RentedVehicleStation);
        // Has neither a name nor a coordinate to search for. The braces keep this from being read
        // as a function declaration.
        LocationRequest nothing{Location()};
        for (const auto &request : {noStops, nothing}) {
            LocationReply reply(request);
            QVERIFY(!backend->queryLocation(request, &reply, &nam));
        }
        // Checked once at the end, for all the refused queries together.
        QVERIFY(nam.requests().empty());
    }

    // a context without usable identifiers asks for a first page again
    void emptyPagingContext_data()
    {
        QTest::addColumn<QVariant>("backendContext");
        QTest::newRow("none") << QVariant();
        // A plain string has the wrong type and is ignored, even though it looks like a session
        // identifier.
        QTest::newRow("other type") << QVariant(u"EFA01_1"_s);
        // "0" is what a first request sends as its session, so it names no session that could be
        // continued.
        QTest::newRow("stateless session") << QVariant::fromValue(EfaRequestContext{u"0"_s, u"1"_s});
        QTest::newRow("no session") << QVariant::fromValue(EfaRequestContext{QString(), u"1"_s});
        // Both identifiers are needed; a session alone does not say which request to continue.
        QTest::newRow("no request") << QVariant::fromValue(EfaRequestContext{u"EFA01_1"_s, QString()});
    }

    void emptyPagingContext()
    {
        QFETCH(QVariant, backendContext);
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending());
        RequestContext context;
        context.type = RequestContext::Next;
        context.backendContext = backendContext;

        auto board = stopoverRequest();
        // A copy is passed, because the context is used again for the journey below.
        board.setContext(backend.get(), RequestContext(context));
        StopoverReply boardReply(board);
        QVERIFY(backend->queryStopover(board, &boardReply, &nam));
        // The stop is sent again and the session is "0", which makes this an ordinary first
        // request.
        QCOMPARE(nam.lastRequest().queryItemValue(u"name_dm"_s), u"20000131"_s);
        QCOMPARE(nam.lastRequest().queryItemValue(u"sessionID"_s), u"0"_s);
        // A command would ask for the next page of a session that is not known.
        QVERIFY(!keys(nam.lastRequest()).contains(u"command"_s));

        auto journey = journeyRequest();
        journey.setContext(backend.get(), std::move(context));
        JourneyReply journeyReply(journey);
        QVERIFY(backend->queryJourney(journey, &journeyReply, &nam));
        QCOMPARE(nam.lastRequest().queryItemValue(u"name_origin"_s), u"20000126"_s);
        QCOMPARE(nam.lastRequest().queryItemValue(u"requestID"_s), u"0"_s);
        QVERIFY(!keys(nam.lastRequest()).contains(u"command"_s));
    }

    void locationResults_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("count");
        // Both forms describe the same number of stops, so the rest of the test can be shared.
        QTest::newRow("full") << u"full"_s << u"efa/full-stopfinder.xml"_s << 3;
        QTest::newRow("compact") << u"compact"_s << u"efa/compact-stopfinder.xml"_s << 3;
    }

    void locationResults()
    {
        QFETCH(QString, form);
        QFETCH(QString, fixture);
        QFETCH(int, count);
        const auto backend = makeBackend(defaultOptions(form));
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(fixture, "text/xml"));

        const LocationRequest request(stop(u"Dortmund"_s, {}, {}));
        LocationReply reply(request);
        QSignalSpy finished(&reply, &Reply::finished);
        QVERIFY(started(&reply, backend->queryLocation(request, &reply, &nam)));
        QVERIFY(waitFinished(finished));
        QCOMPARE(reply.error(), Reply::NoError);
        QCOMPARE(int(reply.result().size()), count);
        // Searched by name, so the order of the results does not matter.
        const auto it = std::find_if(reply.result().begin(), reply.result().end(), [](const auto &loc) {
            return loc.name() == "Dortmund, Hauptbahnhof"_L1;
        });
        QVERIFY(it != reply.result().end());
        // stored under the backend's own identifier type
        QCOMPARE((*it).identifier(backendId), u"20000131"_s);

        // kept for a month under the request's key
        const auto cached = Cache::lookupLocation(backendId, request.cacheKey());
        // The entry is found under the key of the request, with all the results of the reply.
        QCOMPARE(cached.type, CacheHitType::PositiveHit);
        QCOMPARE(int(cached.data.size()), count);
        const QFileInfo entry(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/backends/"_L1 + backendId
                              + "/location/"_L1 + request.cacheKey() + ".json"_L1);
        QVERIFY(entry.exists());
        // The modification time of the file is the expiry time, here 30 days ahead. Two minutes
        // either way allow for a slow test machine.
        QVERIFY(std::abs(entry.lastModified().secsTo(QDateTime::currentDateTimeUtc().addDays(30))) < 120);
        QTRY_COMPARE(nam.destroyedReplyCount(), 1);
    }

    void departurePaging_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("sessionId");
        // The session differs between the files, so an identifier from the wrong answer would be
        // noticed.
        QTest::newRow("full") << u"full"_s << u"efa/full-departures.xml"_s << u"EFA01_123456789"_s;
        QTest::newRow("compact") << u"compact"_s << u"efa/compact-departures.xml"_s << u"EFA03_555000111"_s;
    }

    void departurePaging()
    {
        QFETCH(QString, form);
        QFETCH(QString, fixture);
        QFETCH(QString, sessionId);
        const auto backend = makeBackend(defaultOptions(form));
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(fixture, "text/xml"));

        StopoverReply reply(stopoverRequest());
        QSignalSpy finished(&reply, &Reply::finished);
        QVERIFY(started(&reply, backend->queryStopover(reply.request(), &reply, &nam)));
        QVERIFY(waitFinished(finished));
        QCOMPARE(reply.error(), Reply::NoError);
        // Both fixtures hold the same number of departures, beginning with the same train.
        QCOMPARE(reply.result().size(), 3u);
        // local times of the answer in the backend's zone
        QCOMPARE(reply.result().front().scheduledDepartureTime(), berlinTime(10, 14));
        QCOMPARE(reply.result().front().route().line().name(), u"S1"_s);

        // both directions carry the same identifiers; the context's type picks the command
        for (const auto &[pageRequest, command] : {std::pair{reply.nextRequest(), u"dmNext"_s}, std::pair{reply.previousRequest(), u"dmPrev"_s}}) {
            const auto context = pageRequest.context(backend.get());
            // Checked by type first, because a variant of another type would only give empty
            // identifiers below.
            QCOMPARE(context.backendContext.metaType(), QMetaType::fromType<EfaRequestContext>());
            const auto efaContext = context.backendContext.value<EfaRequestContext>();
            QCOMPARE(efaContext.sessionId, sessionId);
            QCOMPARE(efaContext.requestId, u"1"_s);

            // Only started and not waited for, as the request is recorded at once.
            StopoverReply pageReply(pageRequest);
            QVERIFY(backend->queryStopover(pageRequest, &pageReply, &nam));
            const auto &sent = nam.lastRequest();
            // The full list shows what is missing: a page request names neither stop nor time,
            // since the session and request identifiers take their place.
            QCOMPARE(keys(sent),
                     (QStringList{u"outputFormat"_s, u"coordOutputFormat"_s, u"language"_s, u"stateless"_s, u"sessionID"_s, u"requestID"_s, u"command"_s}));
            QCOMPARE(sent.queryItemValue(u"sessionID"_s), sessionId);
            QCOMPARE(sent.queryItemValue(u"command"_s), command);
        }
    }

    void journeyPaging_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<int>("sections");
        // The last column is the number of sections of the journey to look for, which differs
        // between the fixtures.
        QTest::newRow("full") << u"full"_s << u"efa/full-trip.xml"_s << u"EFA02_987654321"_s << 4;
        QTest::newRow("compact") << u"compact"_s << u"efa/compact-trip.xml"_s << u"EFA04_777000222"_s << 2;
    }

    void journeyPaging()
    {
        QFETCH(QString, form);
        QFETCH(QString, fixture);
        QFETCH(QString, sessionId);
        QFETCH(int, sections);
        const auto backend = makeBackend(defaultOptions(form));
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(fixture, "text/xml"));

        JourneyReply reply(journeyRequest());
        QSignalSpy finished(&reply, &Reply::finished);
        QVERIFY(started(&reply, backend->queryJourney(reply.request(), &reply, &nam)));
        QVERIFY(waitFinished(finished));
        QCOMPARE(reply.error(), Reply::NoError);
        QVERIFY(!reply.result().empty());
        // The journey is picked by its number of sections and the train by its line name, so the
        // test does not depend on their order.
        const auto it = std::find_if(reply.result().begin(), reply.result().end(), [sections](const auto &journey) {
            return int(journey.sections().size()) == sections;
        });
        QVERIFY(it != reply.result().end());
        const auto train = std::find_if((*it).sections().begin(), (*it).sections().end(), [](const auto &section) {
            return section.route().line().name() == "S1"_L1;
        });
        QVERIFY(train != (*it).sections().end());
        QCOMPARE((*train).scheduledDepartureTime(), berlinTime(10, 14));
        // Stops in an answer carry the backend's own identifier type and can be used in a new
        // query without a search.
        QCOMPARE((*train).from().identifier(backendId), u"20000131"_s);

        for (const auto &[pageRequest, command] : {std::pair{reply.nextRequest(), u"tripNext"_s}, std::pair{reply.previousRequest(), u"tripPrev"_s}}) {
            const auto context = pageRequest.context(backend.get());
            QCOMPARE(context.backendContext.value<EfaRequestContext>().sessionId, sessionId);
            JourneyReply pageReply(pageRequest);
            QVERIFY(backend->queryJourney(pageRequest, &pageReply, &nam));
            QCOMPARE(nam.lastRequest().queryItemValue(u"sessionID"_s), sessionId);
            QCOMPARE(nam.lastRequest().queryItemValue(u"requestID"_s), u"1"_s);
            QCOMPARE(nam.lastRequest().queryItemValue(u"command"_s), command);
            // The ends of the journey are not repeated; the session stands for them.
            QVERIFY(!keys(nam.lastRequest()).contains(u"name_origin"_s));
        }
    }

    // EFA paging values have no equality: the query core never drops one as unchanged
    void contextsNeverEqual()
    {
        const auto backend = makeBackend(defaultOptions());
        RequestContext a;
        a.backend = backend.get();
        a.type = RequestContext::Next;
        a.backendContext = QVariant::fromValue(EfaRequestContext{u"S"_s, u"1"_s});
        // An exact copy, and still unequal: QVariant cannot compare values of a type without an
        // equality operator and treats them as different.
        const auto b = a;
        QVERIFY(!(a == b));
        QVERIFY(a != b);
        QCOMPARE(QMetaType::fromType<EfaRequestContext>().name(), "Movari::EfaRequestContext");
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<CannedReply>("answer");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");

        // The three kinds of query have to treat failures alike, so each row exists once per kind.
        for (const auto &kind : {"journey"_ba, "departures"_ba, "location"_ba}) {
            // The body is not XML, but the HTTP status decides: this is a network error and not a
            // parser error.
            QTest::addRow("%s: HTTP 500", kind.constData()) << kind << CannedReply::httpError(500, "<html>Internal error</html>") << int(Reply::NetworkError)
                                                            << QString();
            QTest::addRow("%s: HTTP 404", kind.constData()) << kind << CannedReply::httpError(404) << int(Reply::NetworkError) << QString();
            QTest::addRow("%s: refused", kind.constData())
                << kind << CannedReply::networkError(QNetworkReply::ConnectionRefusedError, u"Connection refused"_s) << int(Reply::NetworkError)
                << u"Connection refused"_s;
            // an unreadable answer is no empty one
            QTest::addRow("%s: not XML", kind.constData()) << kind << CannedReply::withBody("<html>Wartungsarbeiten", "text/html")
                                                         << int(Reply::OtherError) << QString();
            // An empty body is an error too, or the user would be told that there are no
            // connections.
            QTest::addRow("%s: empty", kind.constData()) << kind << CannedReply::xml(QByteArray()) << int(Reply::OtherError) << QString();
            QTest::addRow("%s: other document", kind.constData())
                << kind << CannedReply::withBody("<html><body>Wartungsarbeiten</body></html>", "text/html") << int(Reply::OtherError) << QString();
            // The document is complete and of the expected kind, it just holds no results. That
            // counts as an empty answer, not as a failure.
            QTest::addRow("%s: service message", kind.constData())
                << kind << CannedReply::xml("<itdRequest sessionID=\"0\"><itdMessageList><itdMessage type=\"error\" code=\"-4000\"/></itdMessageList></itdRequest>")
                << int(Reply::NoError) << QString();
        }
        // Cuts a real answer in half by bytes. Its beginning is valid, so the parser may have
        // found results before it meets the break.
        const auto truncated = [](const QString &file) {
            const auto data = readFile(file);
            return CannedReply::xml(data.left(data.size() / 2));
        };
        QTest::newRow("journey: truncated") << "journey"_ba << truncated(u"efa/full-trip.xml"_s) << int(Reply::OtherError) << QString();
        QTest::newRow("departures: truncated") << "departures"_ba << truncated(u"efa/full-departures.xml"_s) << int(Reply::OtherError) << QString();
        QTest::newRow("location: truncated") << "location"_ba << truncated(u"efa/full-stopfinder.xml"_s) << int(Reply::OtherError) << QString();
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

        bool ok = false;
        // Starting the query before the spy exists is fine, because the answer is delivered only
        // once the event loop runs.
        const auto reply = startQuery(*backend, kind, &nam, &ok);
        QVERIFY(ok);
        QSignalSpy finished(reply.get(), &Reply::finished);
        QVERIFY(waitFinished(finished));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(int(reply->error()), error);
        if (error == Reply::NoError) {
            // No text may be left behind on success.
            QVERIFY(reply->errorString().isEmpty());
        } else if (message.isEmpty()) {
            // The wording is not fixed for these rows, but an error without any text would leave
            // the user without an explanation.
            QVERIFY(!reply->errorString().isEmpty());
        } else {
            QCOMPARE(reply->errorString(), message);
        }
        // the network reply is released
        QTRY_COMPARE(nam.destroyedReplyCount(), 1);

        // a location answer that was read is cached, an unreadable one or a network failure is not
        if (kind == "location") {
            // Builds the same request as startQuery() to get the same key.
            const auto cached = Cache::lookupLocation(backendId, LocationRequest(stop(u"Dortmund"_s, {}, {})).cacheKey());
            // The row with the service message is part of this: its answer was read, so it is
            // stored although it holds no location.
            QCOMPARE(cached.type, error == Reply::NoError ? CacheHitType::PositiveHit : CacheHitType::Miss);
        }
    }

    void deletedWhileRunning()
    {
        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        // Holds back a readable answer. Only the location search stores results, so that is the
        // answer worth using here.
        nam.setDefaultReply(CannedReply::pending(CannedReply::fromFile(u"efa/full-stopfinder.xml"_s, "text/xml")));

        auto journeys = new JourneyReply(journeyRequest());
        // The pending count is not set in this test, since none of the replies lives long enough
        // to finish.
        QVERIFY(backend->queryJourney(journeys->request(), journeys, &nam));
        auto board = new StopoverReply(stopoverRequest());
        QVERIFY(backend->queryStopover(board->request(), board, &nam));
        const LocationRequest search(stop(u"Dortmund"_s, {}, {}));
        auto locations = new LocationReply(search);
        QVERIFY(backend->queryLocation(search, locations, &nam));
        QCOMPARE(nam.runningReplyCount(), 3);

        delete journeys;
        delete board;
        delete locations;
        // No event loop has run since the deletion, so the network replies have to go together
        // with the replies they belong to.
        QCOMPARE(nam.destroyedReplyCount(), 3);
        // Nothing is left to deliver to. The short wait lets a stray callback show itself before
        // the cache is checked.
        nam.finishHeldReplies();
        QTest::qWait(20);
        QCOMPARE(Cache::lookupLocation(backendId, search.cacheKey()).type, CacheHitType::Miss);
    }

    void dumps()
    {
        QTemporaryDir logDir;
        QVERIFY(logDir.isValid());
        // Set before the backend is created and queried, so that logging is on from the start.
        qputenv("MOVARI_LOG_DIR", logDir.path().toUtf8());
        // A failed check leaves the function early. The guard still clears the variable, so later
        // tests do not write logs.
        auto cleanup = qScopeGuard([] {
            qunsetenv("MOVARI_LOG_DIR");
        });
        // Turning on the log announces itself with a warning, which the test requires to appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Logging requests to:"_s));

        const auto backend = makeBackend(defaultOptions());
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(u"efa/full-departures.xml"_s, "text/xml"));
        StopoverReply reply(stopoverRequest());
        QSignalSpy finished(&reply, &Reply::finished);
        QVERIFY(started(&reply, backend->queryStopover(reply.request(), &reply, &nam)));
        QVERIFY(waitFinished(finished));

        QStringList files;
        // The files are grouped in a directory named after the backend.
        QDirIterator it(logDir.filePath(backendId), QDir::Files);
        while (it.hasNext()) {
            files.push_back(it.next());
        }
        // request, HTTP request, HTTP reply and raw answer; no post data
        QCOMPARE(files.size(), 4);
        bool answerDumped = false;
        for (const auto &file : files) {
            QFile f(file);
            QVERIFY(f.open(QFile::ReadOnly));
            // Looks at the contents of all files instead of relying on their names. One of them
            // has to match the answer byte for byte.
            answerDumped |= f.readAll() == readFile(u"efa/full-departures.xml"_s);
        }
        QVERIFY(answerDumped);
    }
};

// Needs no display. The generated code for the class is included below, as the class exists only
// in this source file.
QTEST_GUILESS_MAIN(EfaBackendTest)

#include "efabackendtest.moc"
