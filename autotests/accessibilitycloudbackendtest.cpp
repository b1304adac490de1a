/*
 * Tests the equipment backend on three levels: the parser alone on a fixture, the backend with
 * canned network answers, and the whole path from the Manager to a local fixture server. The
 * helpers build one configuration, used both for a backend created directly and for the one the
 * Manager loads, and one standard request that the slots vary. init empties the cache on disk and
 * the recorded requests before each slot, so cache hits and request counts belong to that slot
 * alone. The fixture's update times are filled in when it is read, since the parser drops old
 * statuses.
 */
#include "accessibilitycloud/accessibilitycloudbackend.h"
#include "accessibilitycloud/accessibilitycloudparser.h"

#include "backendfactory_p.h"
#include "cache.h"
#include "equipment.h"
#include "fakenetworkaccessmanager.h"
#include "endtoendservice.h"
#include "forwardingnetworkaccessmanager.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "manager.h"
#include "replyptr.h"
#include "scriptedbackend.h"
#include "testdata.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// Names the backend in the configuration, in requests and in the cache directory; the lookups in
// answers() work because they use the same identifier.
constexpr auto backendId = "test_a11y"_L1;
// The same constant goes into the configuration and into the searches of error texts and dumps, so
// a token that got through would be found literally.
constexpr auto token = "0123456789abcdef0123456789abcdef"_L1;
constexpr auto serviceUrl = "https://accessibility-cloud-v2.freetls.fastly.net/equipment-infos"_L1;

// Takes the token as a parameter so that notServed() can create a backend without one.
QJsonObject configuration(const QString &tokenValue)
{
    return QJsonObject{
        {u"type"_s, QJsonObject{{u"a11y_cloud"_s, true}}},
        {u"options"_s, QJsonObject{{u"token"_s, tokenValue}}},
        {u"coverage"_s, QJsonObject{{u"realtimeCoverage"_s, QJsonObject{{u"region"_s, QJsonArray{u"UN"_s}}}}}},
        {u"attribution"_s, QJsonObject{{u"name"_s, u"Test equipment service"_s}}},
        {u"Sorvel"_s, QJsonObject{{u"Name"_s, u"Test equipment service"_s}}},
    };
}

std::unique_ptr<AccessibilityCloudBackend> makeBackend(const QString &tokenValue = token)
{
    // The factory returns the base type; release() passes ownership on to the new pointer. The
    // static downcast relies on the type key in configuration() selecting this backend class.
    std::unique_ptr<AccessibilityCloudBackend> backend(static_cast<AccessibilityCloudBackend *>(BackendFactory::create(configuration(tokenValue)).release()));
    // The identifier is not part of the configuration object, so it has to be set separately; the
    // cache files the results under it.
    backend->setBackendId(backendId);
    return backend;
}

// the fixture with its update times made relative to now
QByteArray equipmentAnswer()
{
    const auto now = QDateTime::currentDateTimeUtc();
    auto data = readFile(u"accessibilitycloud/equipment-answer.json"_s);
    // parse() expects the equipment with the 25-hour-old status to be missing from the result.
    // With fixed dates in the fixture, the 23-hour one would grow too old as well.
    data.replace("@UPDATED_23H_AGO@", now.addSecs(-23 * 3600).toString(Qt::ISODateWithMs).toUtf8());
    data.replace("@UPDATED_25H_AGO@", now.addSecs(-25 * 3600).toString(Qt::ISODateWithMs).toUtf8());
    return data;
}

// The default position is that of the fixture's elevator. The distance of 250 reappears in the URL
// as the accuracy parameter.
LocationRequest equipmentRequest(float latitude = 52.525589f, float longitude = 13.369549f)
{
    Location place;
    place.setCoordinate(latitude, longitude);
    LocationRequest request(place);
    request.setTypes(Location::Equipment);
    request.setMaximumDistance(250);
    return request;
}


// Sorted, so the comparison does not depend on the order in which the parser returns the
// equipment.
QStringList names(const std::vector<Location> &locations)
{
    QStringList result;
    for (const auto &loc : locations) {
        result.push_back(loc.name());
    }
    result.sort();
    return result;
}
}

class AccessibilityCloudBackendTest : public QObject
{
    Q_OBJECT

private:
    // Serves the slots that call a backend directly. The service and the forwarding manager below
    // belong to endToEnd(), where the Manager creates the backend.
    FakeNetworkAccessManager m_nam;
    EndToEndService m_service;
    std::unique_ptr<ForwardingNetworkAccessManager> m_forwardingNam;

    // starts the query and sets the pending count, as the Manager does
    void runQuery(const AccessibilityCloudBackend &backend, LocationReply &reply)
    {
        bool started = false;
        // The query is started inside the callback, so the wait also covers a reply that finishes
        // very soon after the start.
        QVERIFY(waitForFinished(&reply, [&] {
            started = backend.queryLocation(reply.request(), &reply, &m_nam);
            // A declined query sets the count to 0, which lets the reply finish, so the check
            // below reports the problem instead of the wait running into its time limit.
            setPendingOps(&reply, started ? 1 : 0);
        }));
        QVERIFY(started);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The order matters: the server has to listen before its URL is known, and the
        // configuration has to be in place before the manager starts.
        QVERIFY(m_service.listen({}));
        m_service.addConfiguration(backendId, QJsonDocument(configuration(token)).toJson());
        QVERIFY(m_service.startManager());
        // the backend's host is fixed: its requests go to the fixture server instead
        m_forwardingNam = std::make_unique<ForwardingNetworkAccessManager>(m_service.url(QString()));
        // The manager gets a plain pointer; the object stays owned by this test and outlives the
        // call to stop() in cleanupTestCase().
        m_service.manager().setNetworkAccessManager(m_forwardingNam.get());
    }

    void cleanupTestCase()
    {
        m_service.stop();
    }

    void init()
    {
        // Entries from an earlier slot or an earlier run would otherwise answer a query without
        // any request being sent.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari"_L1).removeRecursively();
        m_nam.clearReplies();
        m_nam.clearRequests();
        // The default for slots that prepare no answer of their own: request() just looks at what
        // was sent and never waits for a reply.
        m_nam.setDefaultReply(CannedReply::pending());
        m_service.clear();
    }

    void parse()
    {
        EquipmentInfoResult result;
        QVERIFY(parseEquipmentInfos(result, equipmentAnswer()));
        // dropped: a status 25 hours old, a category in other letter case, (0, 0), another category
        QCOMPARE(names(result.locations), (QStringList{u"Ausgang Nord"_s, u"Gleis 1/2"_s, u"Parkhaus"_s, u"Tiefgeschoss"_s}));

        // From here on the checks depend on the order of the result, unlike the sorted comparison
        // of names above.
        const auto &elevator = result.locations[0];
        QCOMPARE(elevator.type(), Location::Equipment);
        QCOMPARE(elevator.latitude(), 52.525589f);
        QCOMPARE(elevator.longitude(), 13.369549f);
        // The identifier joins source and equipment id with a colon; with an empty source the
        // colon stays, as in ":2001" below.
        QCOMPARE(elevator.identifier(u"a11ycloud"_s), u"src-a:1001"_s);
        QCOMPARE(elevator.equipment().type(), Equipment::Elevator);
        QCOMPARE(elevator.equipment().disruptionEffect(), Disruption::NormalService);

        const auto &escalator = result.locations[1];
        QCOMPARE(escalator.equipment().type(), Equipment::Escalator);
        QCOMPARE(escalator.equipment().disruptionEffect(), Disruption::NoService);
        QCOMPARE(escalator.equipment().notes(), QStringList{u"Wartungsarbeiten"_s});

        // no "isWorking" counts as not working; an empty source still gives an identifier
        const auto &noFlag = result.locations[2];
        QCOMPARE(noFlag.name(), u"Tiefgeschoss"_s);
        QCOMPARE(noFlag.equipment().disruptionEffect(), Disruption::NoService);
        QCOMPARE(noFlag.identifier(u"a11ycloud"_s), u":2001"_s);

        // one attribution per organisation with a licence, named by its first kept equipment
        QCOMPARE(result.attributions.size(), 2u);
        QCOMPARE(result.attributions[0].name(), u"Verkehrsbetrieb A"_s);
        QCOMPARE(result.attributions[0].license(), u"CC-BY 4.0 International"_s);
        QCOMPARE(result.attributions[0].licenseUrl(), QUrl(u"https://creativecommons.org/licenses/by/4.0/"_s));
        QCOMPARE(result.attributions[1].name(), u"Bahnhofsbetreiber B"_s);
        QCOMPARE(result.attributions[1].license(), u"CC0 1.0 Universal"_s);
    }

    // Truncated JSON and a body that is no JSON at all both return false and add no locations. The
    // return value is what separates a broken answer from a valid one without equipment.
    void parseFailure()
    {
        EquipmentInfoResult result;
        QVERIFY(!parseEquipmentInfos(result, "{\"features\": [ "));
        QVERIFY(!parseEquipmentInfos(result, "<html></html>"));
        QVERIFY(result.locations.empty());
    }

    void request()
    {
        const auto backend = makeBackend();
        QCOMPARE(int(backend->capabilities()), int(AbstractBackend::Secure));
        LocationReply reply(equipmentRequest());
        QVERIFY(backend->queryLocation(reply.request(), &reply, &m_nam));
        QCOMPARE(m_nam.requests().size(), 1u);
        const auto &sent = m_nam.lastRequest();
        QCOMPARE(sent.method, "GET"_ba);
        // The coordinates are sent rounded: 52.525589 becomes 52.5256, where cutting off would
        // give 52.5255, and 13.369549 becomes 13.3695.
        QCOMPARE(sent.url.toString(), QString(serviceUrl + "?latitude=52.5256&longitude=13.3695&accuracy=250&appToken="_L1 + token));
        QCOMPARE(sent.header("Accept"), "application/json"_ba);
        QVERIFY(!sent.hasHeader("User-Agent"));
    }

    // Each row lacks one thing the backend needs: the equipment type, a coordinate, or the token.
    void notServed_data()
    {
        QTest::addColumn<LocationRequest>("request");
        QTest::addColumn<QString>("token");
        auto stops = equipmentRequest();
        stops.setTypes(Location::Stop);
        Location named;
        named.setName(u"Berlin Hbf"_s);
        LocationRequest byName(named);
        byName.setTypes(Location::Equipment);
        QTest::newRow("stops only") << stops << QString(token);
        QTest::newRow("by name") << byName << QString(token);
        // the service refuses requests without a token
        QTest::newRow("no token") << equipmentRequest() << QString();
    }

    void notServed()
    {
        QFETCH(LocationRequest, request);
        // Hides the constant of the same name, so the row without a token really reaches the
        // configuration as an empty string.
        QFETCH(QString, token);
        LocationReply reply(request);
        // Declining means both returning false and sending nothing, which the next check confirms.
        QVERIFY(!makeBackend(token)->queryLocation(request, &reply, &m_nam));
        QVERIFY(m_nam.requests().empty());
    }

    void answers_data()
    {
        QTest::addColumn<CannedReply>("answer");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("results");
        QTest::newRow("equipment") << CannedReply::json(equipmentAnswer()) << int(Reply::NoError) << 4;
        // live status: nothing nearby is an answer for five minutes, not a month-long negative entry
        QTest::newRow("no equipment") << CannedReply::fromFile(u"accessibilitycloud/no-equipment-answer.json"_s, "application/json") << int(Reply::NoError) << 0;
        // Arrives without a network error but cannot be parsed, hence OtherError; the 401 in the
        // next row is reported as NetworkError even though its body is JSON.
        QTest::newRow("not JSON") << CannedReply::withBody("<html>oops</html>", "text/html") << int(Reply::OtherError) << 0;
        QTest::newRow("HTTP error") << CannedReply::fromFile(u"accessibilitycloud/error-answer.json"_s, "application/json", 401) << int(Reply::NetworkError)
                                    << 0;
    }

    void answers()
    {
        QFETCH(CannedReply, answer);
        QFETCH(int, error);
        QFETCH(int, results);
        m_nam.setDefaultReply(answer);
        const auto backend = makeBackend();
        const auto request = equipmentRequest();
        LocationReply reply(request);
        runQuery(*backend, reply);
        QCOMPARE(int(reply.error()), error);
        QCOMPARE(reply.result().size(), std::size_t(results));
        const auto entry = Cache::lookupLocation(backendId, request.cacheKey());
        // Failures leave no cache entry, so the next query asks the service again.
        if (error != Reply::NoError) {
            QVERIFY(!reply.errorString().isEmpty());
            QCOMPARE(entry.type, CacheHitType::Miss);
            return;
        }
        // Expected with 0 results too: an empty answer is stored as a positive entry without
        // locations.
        QCOMPARE(entry.type, CacheHitType::PositiveHit);
        QCOMPARE(entry.data.size(), std::size_t(results));
        QCOMPARE(entry.attributions.size(), results ? 2u : 0u);
        QCOMPARE(reply.attributions().size(), results ? 2u : 0u);
        // the entry expires with the five minutes
        const QDir dir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/backends/"_L1 + backendId + "/location"_L1);
        const auto files = dir.entryInfoList({u"*.json"_s}, QDir::Files);
        QCOMPARE(files.size(), 1);
        // The expiry time is stored as the file's modification time, which therefore lies in the
        // future.
        const auto expiry = files.front().lastModified().toUTC();
        const auto now = QDateTime::currentDateTimeUtc();
        // Five minutes are 300 seconds. The lower limit allows ten seconds between writing the
        // entry and this check, the upper one a second of rounding in the file time.
        QVERIFY(expiry > now.addSecs(290) && expiry <= now.addSecs(301));
    }

    void tokenNotInErrorText()
    {
        // Qt quotes the whole URL in its error texts
        m_nam.setDefaultReply(CannedReply::networkError(QNetworkReply::ContentAccessDenied,
                                                        u"Error transferring %1?latitude=52.5&appToken=%2 - server replied: Unauthorized"_s.arg(serviceUrl, token)));
        const auto backend = makeBackend();
        LocationReply reply(equipmentRequest());
        runQuery(*backend, reply);
        QCOMPARE(reply.error(), Reply::NetworkError);
        // The rest of the message has to survive: the server's reason and the parameter name
        // remain, and just the token's value is gone.
        QVERIFY(reply.errorString().contains("server replied: Unauthorized"_L1));
        QVERIFY(reply.errorString().contains("appToken="_L1));
        QVERIFY2(!reply.errorString().contains(token), qPrintable(reply.errorString()));
    }

    void endToEnd()
    {
        m_service.server().setResponse("/equipment-infos", FixtureResponse::json(equipmentAnswer()));
        auto &nam = *m_forwardingNam;
        auto &manager = m_service.manager();
        QTemporaryDir logDir;
        // Logging stays on for the successful and the refused query, so the dumps of both are
        // searched at the end.
        qputenv("MOVARI_LOG_DIR", logDir.path().toUtf8());

        auto request = equipmentRequest();
        request.setBackendIds({backendId});
        for (int run = 0; run < 2; ++run) {
            ReplyPtr<LocationReply> reply(manager.queryLocation(request));
            QVERIFY(finishesOnce(reply.get()));
            QCOMPARE(reply->error(), Reply::NoError);
            QCOMPARE(reply->result().size(), 4u);
            QStringList attributionNames;
            for (const auto &attr : reply->attributions()) {
                attributionNames.push_back(attr.name());
            }
            // Looked up by name instead of by count or position, so further attributions from the
            // manager or the configuration do not matter here.
            QVERIFY(attributionNames.contains(u"Verkehrsbetrieb A"_s));
            QVERIFY(attributionNames.contains(u"Bahnhofsbetreiber B"_s));
            // the second time from the five-minute cache
            QCOMPARE(m_service.server().requests().size(), 1u);
        }
        // The forwarding manager notes the URL the backend asked for, before the redirection. This
        // confirms the real scheme and host although the fixture server answered.
        QCOMPARE(nam.requestedUrls().size(), 1u);
        QCOMPARE(nam.requestedUrls().front().scheme(), u"https"_s);
        QCOMPARE(nam.requestedUrls().front().host(), u"accessibility-cloud-v2.freetls.fastly.net"_s);
        QCOMPARE(m_service.server().requests().front().path, "/equipment-infos"_ba);
        // Built from pointer and length because a string view does not promise a terminating zero.
        QVERIFY(m_service.server().requests().front().query.contains("appToken="_ba + QByteArray(token.data(), token.size())));

        // a refused request: Qt's error text quotes the URL, but the token is blanked
        m_service.server().setResponse("/equipment-infos", FixtureResponse::error(422, readFile(u"accessibilitycloud/error-answer.json"_s)));
        // A different position, because the cached answer of the first one would be returned
        // without a request.
        auto other = equipmentRequest(48.14f, 11.56f);
        other.setBackendIds({backendId});
        ReplyPtr<LocationReply> refused(manager.queryLocation(other));
        QVERIFY(finishesOnce(refused.get()));
        QCOMPARE(refused->error(), Reply::NetworkError);
        QVERIFY2(refused->errorString().contains("appToken="_L1), qPrintable(refused->errorString()));
        QVERIFY2(!refused->errorString().contains(token), qPrintable(refused->errorString()));

        // nor does any dump
        qunsetenv("MOVARI_LOG_DIR");
        int dumps = 0;
        // Searches subdirectories as well, since dumps are stored in one directory per backend.
        for (QDirIterator it(logDir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile f(it.next());
            QVERIFY(f.open(QFile::ReadOnly));
            QVERIFY2(!f.readAll().contains(QByteArray(token.data(), token.size())), qPrintable(f.fileName()));
            ++dumps;
        }
        // With an empty log directory the loop would pass without checking anything; the minimum
        // count rules that out.
        QVERIFY(dumps >= 4);
    }
};

// The event loop of the core application drives the local server, the manager and the replies; no
// GUI is needed.
QTEST_GUILESS_MAIN(AccessibilityCloudBackendTest)

#include "accessibilitycloudbackendtest.moc"
