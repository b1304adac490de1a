/*
 * Checks what becomes of an open request when the application's network access manager is deleted
 * or replaced. A local HTTP service takes the place of the real servers: answer() replies to
 * whatever leads up to the request a row is about and holds that one open, counting it in
 * m_stalled. The test waits for the count to reach one, takes the manager away, and expects a
 * single finish with the closed-connection error. initTestCase() has to redirect the cache
 * directory and start the service before any row runs, and init() resets the counter and the
 * sharing data that the rows share. Further tests cover asset downloads and a backend used
 * directly with a retired manager.
 */
#include "abstractbackend.h"
#include "assetrepository.h"
#include "backendtypes.h"
#include "cache.h"
#include "endtoendservice.h"
#include "forwardingnetworkaccessmanager.h"
#include "gbfs_p.h"
#include "gbfsfeedcache_p.h"
#include "gbfsservicerepository_p.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "manager.h"
#include "replyptr.h"
#include "scriptedbackend.h"
#include "testdata.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {
constexpr auto efaId = "nml_efa"_L1;
constexpr auto graphQlId = "nml_otp"_L1;
constexpr auto stationListId = "nml_ltglink"_L1;
constexpr auto motisId = "nml_motis"_L1;
constexpr auto sharingId = "un_gbfs"_L1;

// Compared for equality with the error text of the reply, so a change of the wording in the
// library has to be repeated here.
const auto closedMessage = u"The connection was closed by the application."_s;

// far longer than any test waits: a stalled request ends only when its manager goes
constexpr auto stall = 600s;
// a backstop well below the 30 s request deadline, so an end by the deadline fails the test
constexpr int backstop = 15000;

// The order matters: managerGoesAway() takes each value from SharingDiscovery on as a sharing row,
// so a new kind that isn't about sharing belongs before it. A new kind that answer() or
// startQuery() has no case for falls into their default branches.
enum Kind : int {
    OrdinaryBackend,
    GraphQlBackend,
    StationListDownload,
    MotisPathTask,
    SharingDiscovery,
    SharingNewerVersion,
    SharingFeeds,
};

// Builds a backend configuration from a fixed base plus the two parts that differ: the type,
// written as an object such as {"efa": true}, and the options. The coverage ring lists longitude
// before latitude, as GeoJSON does, and spans 6.9 to 7.8 east and 51.3 to 51.7 north. Coordinates
// used in a query to one of these backends should stay inside it.
QByteArray configuration(const char *type, const QJsonObject &options)
{
    auto config = QJsonDocument::fromJson(
                      "{\"coverage\":{\"regularCoverage\":{\"region\":[\"DE\"],\"area\":{\"type\":\"Polygon\",\"coordinates\":"
                      "[[[6.9,51.3],[7.8,51.3],[7.8,51.7],[6.9,51.7],[6.9,51.3]]]}}},"
                      "\"timezone\":\"Europe/Berlin\",\"Sorvel\":{\"Name\":\"Test service\"}}")
                      .object();
    config.insert(u"type"_s, QJsonObject{{QString::fromLatin1(type), true}});
    config.insert(u"options"_s, options);
    return QJsonDocument(config).toJson();
}

// Latitude comes first here, the reverse of the coverage polygon above.
Location place(float latitude, float longitude)
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// Wraps the data in the envelope shared by the GBFS documents served here. The version is fixed at
// 2.3, the same one the versions feed in answer() announces.
QByteArray gbfsDocument(const QJsonObject &data)
{
    return QJsonDocument(QJsonObject{{u"last_updated"_s, 1735300000}, {u"ttl"_s, 60}, {u"version"_s, u"2.3"_s}, {u"data"_s, data}})
        .toJson(QJsonDocument::Compact);
}

// Lists the given feeds under the single language "en". The paths become absolute addresses
// without a port, and answer() tells the incoming requests apart by their path alone, so a path
// given here has to be spelled exactly as it is there.
QByteArray gbfsDiscovery(std::initializer_list<std::pair<const char *, const char *>> feeds)
{
    QJsonArray list;
    for (const auto &[name, path] : feeds) {
        list.push_back(QJsonObject{{u"name"_s, QString::fromLatin1(name)}, {u"url"_s, "https://127.0.0.1"_L1 + QLatin1StringView(path)}});
    }
    return gbfsDocument(QJsonObject{{u"en"_s, QJsonObject{{u"feeds"_s, list}}}});
}

// Worked out anew on each call, not kept in a constant, because the cache location changes when
// initTestCase() sets the environment variable.
QString sharingCacheDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/gbfs/"_L1;
}

// Gives null if no service has the system id of the test, so callers check before they
// dereference.
const GBFSService *sharingService()
{
    const auto &services = GBFSServiceRepository::services();
    const auto it = std::find_if(services.begin(), services.end(), [](const GBFSService &s) {
        return s.systemId == sharingSystemId();
    });
    return it == services.end() ? nullptr : &*it;
}
}

/** An application's network access manager that goes away, replaced or deleted, while a
 *  request on it is open: the reply ends at once, once, with a network error that says the
 *  application closed the connection, nothing goes out on that manager any more, nothing
 *  is cached, and (under ASan) nothing touches the freed manager. */
class NetworkManagerLifetimeTest : public QObject
{
    Q_OBJECT
private:
    // Removed with the test object, thus after cleanupTestCase() has stopped the service.
    QTemporaryDir m_cacheDir;
    EndToEndService m_service;
    // Selects the script that answer() follows, so a test sets it before it starts its request.
    Kind m_kind = OrdinaryBackend;
    // Requests held open since init(). One is expected: a second means that something retried or
    // went on to another request after the manager was gone.
    int m_stalled = 0;

    // stalls the request the row is about, answers what leads up to it
    FixtureResponse answer(const FixtureRequest &request)
    {
        // Counts at the moment the request arrives, not when its response is due, which is what
        // lets a test see that the request is open.
        const auto stalled = [this]() {
            ++m_stalled;
            FixtureResponse response = FixtureResponse::json("{}");
            response.delay = stall;
            return response;
        };
        const auto path = request.path;
        switch (m_kind) {
        case MotisPathTask:
            // The journey search itself is answered from a file, so the reply gets as far as
            // asking for paths. Those requests are recognised by their body, and the first of them
            // is held.
            if (request.body.contains("/ppr/route") || request.body.contains("/osrm/via")) {
                return stalled();
            }
            return FixtureResponse::ok(readFile(u"motis/routing-answer.json"_s), "application/json");
        case SharingDiscovery:
            return stalled();
        // Three steps: the discovery document names a versions feed, that feed offers version 2.3
        // at /v2/gbfs.json, and the request for this address matches neither path below and is
        // held.
        case SharingNewerVersion:
            if (path == "/gbfs/gbfs.json") {
                return FixtureResponse::json(gbfsDiscovery({{"gbfs_versions", "/gbfs/gbfs_versions.json"}, {"system_information", "/gbfs/system_information.json"}}));
            }
            if (path == "/gbfs/gbfs_versions.json") {
                return FixtureResponse::json(gbfsDocument(
                    QJsonObject{{u"versions"_s, QJsonArray{QJsonObject{{u"version"_s, u"2.3"_s}, {u"url"_s, u"https://127.0.0.1/v2/gbfs.json"_s}}}}}));
            }
            return stalled();
        // Discovery and system information are answered, so the request left to hold is the one
        // for station_information. That is the feed managerGoesAway() later expects not to be
        // current.
        case SharingFeeds:
            if (path == "/gbfs/gbfs.json") {
                return FixtureResponse::json(
                    gbfsDiscovery({{"system_information", "/gbfs/system_information.json"}, {"station_information", "/gbfs/station_information.json"}}));
            }
            if (path == "/gbfs/system_information.json") {
                return FixtureResponse::json(gbfsDocument(QJsonObject{{u"system_id"_s, sharingSystemId()}, {u"name"_s, u"Test"_s}}));
            }
            return stalled();
        // For these kinds the very first request is the one under test. The asset download relies
        // on this branch too, by setting m_kind to OrdinaryBackend.
        default:
            return stalled();
        }
    }

    // Starts the query whose requests lead to the one answer() holds for this kind. The caller
    // owns the returned reply.
    [[nodiscard]] Reply *startQuery(Kind kind) const
    {
        auto &manager = m_service.manager();
        switch (kind) {
        case OrdinaryBackend:
        case GraphQlBackend:
        case StationListDownload: {
            Location name;
            name.setName(u"Dortmund"_s);
            LocationRequest request(name);
            // Naming one backend keeps the others from sending requests of their own, which would
            // upset the count of one stalled request.
            request.setBackendIds({kind == OrdinaryBackend ? QString(efaId) : kind == GraphQlBackend ? QString(graphQlId) : QString(stationListId)});
            return manager.queryLocation(request);
        }
        case MotisPathTask: {
            JourneyRequest request(place(51.5f, 7.4f), place(51.4f, 7.0f));
            request.setDateTime(QDateTime(QDate(2024, 3, 1), QTime(10, 0), QTimeZone("Europe/Berlin")));
            // Without paths the reply would be complete after the routing answer, and no path
            // request would follow to be held.
            request.setIncludePaths(true);
            request.setBackendIds({motisId});
            return manager.queryJourney(request);
        }
        default: {
            LocationRequest request = locationByCoordinate();
            request.setBackendIds({sharingId});
            return manager.queryLocation(request);
        }
        }
    }

    // Looks the reply's own request up in the cache. The casts depend on startQuery():
    // MotisPathTask gives a JourneyReply and the other kinds a LocationReply, so the two functions
    // have to change together.
    [[nodiscard]] static CacheHitType cached(Kind kind, Reply *reply)
    {
        if (kind == MotisPathTask) {
            return Cache::lookupJourney(motisId, static_cast<JourneyReply *>(reply)->request().cacheKey()).type;
        }
        const auto id = kind == OrdinaryBackend ? QString(efaId)
            : kind == GraphQlBackend            ? QString(graphQlId)
            : kind == StationListDownload       ? QString(stationListId)
                                                : QString(sharingId);
        return Cache::lookupLocation(id, static_cast<LocationReply *>(reply)->request().cacheKey()).type;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // a cache of its own: other test programs leave sharing systems and feeds in the shared one
        QVERIFY(m_cacheDir.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheDir.path()));
        // XDG_CACHE_HOME counts only on platforms that follow the XDG rules. Where it has no
        // effect, the test stops here and doesn't go on to delete files from the user's real cache
        // in init().
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), m_cacheDir.path());
        QVERIFY(m_service.listen([this](const FixtureRequest &request) {
            return answer(request);
        }));
        // The endpoints are taken from the running service, so the configurations can't be written
        // as constants.
        const auto url = [this](const char *path) {
            return m_service.url(QString::fromLatin1(path)).toString();
        };
        m_service.addConfiguration(efaId, configuration("efa", {{u"endpoint"_s, url("/efa/")}}));
        m_service.addConfiguration(graphQlId, configuration("otpGraphQl", {{u"endpoint"_s, url("/otp/routers/default/")}}));
        m_service.addConfiguration(stationListId, configuration("ltglink", {{u"endpoint"_s, url("")}, {u"stationListEndpoint"_s, url("")}}));
        m_service.addConfiguration(motisId,
                                   configuration("motis",
                                                 {{u"endpoint"_s, url("/motis/")},
                                                  {u"locationIdentifierType"_s, u"test"_s},
                                                  {u"supportedModes"_s, QJsonArray{u"FootPPR"_s, u"Bike"_s, u"Car"_s}}}));
        QVERIFY(m_service.startManager());
    }

    void cleanupTestCase()
    {
        m_service.stop();
        tearDownSharingSystem();
    }

    // Runs before each data row. The old sharing cache goes first and the system is set up
    // afterwards, so that the removal can't take away anything the set-up has just written.
    void init()
    {
        m_service.clear();
        m_stalled = 0;
        QDir(sharingCacheDir()).removeRecursively();
        setUpSharingSystem();
    }

    void managerGoesAway_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("replaceFirst");
        const std::pair<const char *, Kind> kinds[] = {
            {"ordinary backend", OrdinaryBackend},
            {"GraphQL backend", GraphQlBackend},
            {"station-list download", StationListDownload},
            {"MOTIS path task", MotisPathTask},
            {"sharing, discovery", SharingDiscovery},
            {"sharing, newer version's discovery", SharingNewerVersion},
            {"sharing, feeds", SharingFeeds},
        };
        // Each kind gives two rows: in one the manager is deleted while in use, in the other it is
        // replaced first and deleted once the reply has ended.
        for (const auto &[name, kind] : kinds) {
            QTest::addRow("%s, deleted", name) << int(kind) << false;
            QTest::addRow("%s, replaced, then deleted", name) << int(kind) << true;
        }
    }

    void managerGoesAway()
    {
        QFETCH(int, kind);
        QFETCH(bool, replaceFirst);
        m_kind = Kind(kind);
        const auto serviceBefore = sharingService();
        QVERIFY(serviceBefore);
        // A copy, not the pointer, so that the state from before the query is still there to
        // compare with at the end.
        const auto sharingBefore = *serviceBefore;

        // the application's own manager, as the ones handed in are: not the replies' parent
        QPointer<ForwardingNetworkAccessManager> appNam = new ForwardingNetworkAccessManager(m_service.url({}));
        auto &manager = m_service.manager();
        // Has to come before startQuery(), since the request is meant to go out on this manager.
        manager.setNetworkAccessManager(appNam);
        ReplyPtr<Reply> reply(startQuery(m_kind));
        QSignalSpy finished(reply.get(), &Reply::finished);

        // the request is open once the server holds it
        QTRY_VERIFY_WITH_TIMEOUT(m_stalled == 1 || !finished.isEmpty(), backstop);
        // The wait above also ends when the reply finishes too early. This check then reports the
        // reply's own error, which says more than a timeout.
        QVERIFY2(finished.isEmpty(), qPrintable(reply->errorString()));
        // Includes the held request, so after a replacement the number has to stay exactly the
        // same.
        const auto sent = appNam->requestedUrls().size();

        // Declared outside the condition so that it lives until the end of the function, where the
        // Manager is switched away from it before it is destroyed.
        QNetworkAccessManager other;
        if (replaceFirst) {
            manager.setNetworkAccessManager(&other);
            // wait() sees only emissions that come after it is called. The size is tested first
            // for the case that the signal was already emitted inside the call above.
            QVERIFY(finished.size() == 1 || finished.wait(backstop));
            // no request went out on the retired manager meanwhile (a fallback, the next feed)
            QCOMPARE(appNam->requestedUrls().size(), sent);
        }
        // In the deleted rows this is what ends the request. In the replaced rows the reply has
        // finished by now, and the deletion must cause no second signal.
        delete appNam.data();
        QVERIFY(finished.size() == 1 || finished.wait(backstop));
        // whatever was still queued has run
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(reply->error(), Reply::NetworkError);
        QCOMPARE(reply->errorString(), closedMessage);
        // A closed connection says nothing about the query's result, so the failure must not be
        // kept as an answer to it.
        QCOMPARE(cached(m_kind, reply.get()), CacheHitType::Miss);
        QCOMPARE(m_stalled, 1);

        // Relies on the order of the values in Kind.
        if (m_kind >= SharingDiscovery) {
            // the service stays as it was, and the feed waited for isn't stored
            const auto service = sharingService();
            QVERIFY(service);
            QCOMPARE(service->discoveryUrl, sharingBefore.discoveryUrl);
            QCOMPARE(service->boudingBox, sharingBefore.boudingBox);
            QVERIFY(!GBFSFeedCache(sharingSystemId()).isCurrent(GBFS::StationInformationFeed));
        }

        // the Manager goes on with its own manager
        manager.setNetworkAccessManager(nullptr);
    }

    // the shared asset download of the Manager: the entry ends and the queue moves on, and the
    // address is not remembered as one that cannot be fetched
    void assetDownload_data()
    {
        QTest::addColumn<bool>("replaceFirst");
        QTest::newRow("deleted") << false;
        QTest::newRow("replaced, then deleted") << true;
    }

    // Same course as managerGoesAway(), but for a download that belongs to the repository, not to
    // a reply, so its signal and its queue are watched instead.
    void assetDownload()
    {
        QFETCH(bool, replaceFirst);
        m_kind = OrdinaryBackend;
        const auto repository = AssetRepository::instance();
        QVERIFY(repository);
        // A name for each row, so that neither depends on what the repository has kept about the
        // other's address.
        const auto name = u"lifetime-%1.png"_s.arg(replaceFirst ? u"replaced"_s : u"deleted"_s);
        const auto stored = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/assets/"_L1 + name;
        // A file left behind would make the check for its absence below fail for the wrong reason.
        QFile::remove(stored);

        QPointer<ForwardingNetworkAccessManager> appNam = new ForwardingNetworkAccessManager(m_service.url({}));
        auto &manager = m_service.manager();
        manager.setNetworkAccessManager(appNam);
        QSignalSpy finished(repository, &AssetRepository::downloadFinished);
        QVERIFY(repository->download(QUrl("https://127.0.0.1/assets/"_L1 + name)));
        QTRY_VERIFY_WITH_TIMEOUT(m_stalled == 1, backstop);

        QNetworkAccessManager other;
        if (replaceFirst) {
            manager.setNetworkAccessManager(&other);
            QVERIFY(finished.size() == 1 || finished.wait(backstop));
        }
        delete appNam.data();
        QVERIFY(finished.size() == 1 || finished.wait(backstop));
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        // An entry that stayed in the queue after its manager was gone would hold up the downloads
        // behind it.
        QVERIFY(repository->isQueueEmpty());
        QVERIFY(!QFile::exists(stored));
        QCOMPARE(m_stalled, 1);
        manager.setNetworkAccessManager(nullptr);
    }

    // a backend or job still holding a manager no Manager uses any more sends nothing through it:
    // its reply fails from the event loop as closed; handed in again, the manager serves again
    void retiredManagerSendsNothing()
    {
        // The backend is called directly here, with no Manager choosing the network access manager
        // for it. That is the way to hand it one that has been retired.
        const auto backend = createBackend(backendType("efa (full)"), efaId);
        QVERIFY(backend);

        // Both managers are declared before the replies, so they are destroyed after them.
        ForwardingNetworkAccessManager appNam(m_service.url({}));
        QNetworkAccessManager other;
        auto &manager = m_service.manager();
        manager.setNetworkAccessManager(&appNam);
        // Replacing appNam is what retires it. It still exists, so what follows is about a manager
        // that must not be used, not about one that has been deleted.
        manager.setNetworkAccessManager(&other);

        LocationReply reply(locationByName());
        QSignalSpy finished(&reply, &Reply::finished);
        QVERIFY(backend->queryLocation(reply.request(), &reply, &appNam));
        // Accounts for the one query started by hand above.
        setPendingOps(&reply, 1);
        // The failure must not be reported from inside queryLocation(), where a caller may not
        // have connected to the signal yet.
        QVERIFY(finished.isEmpty());
        QVERIFY(finished.wait(backstop));
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(reply.error(), Reply::NetworkError);
        QCOMPARE(reply.errorString(), closedMessage);
        QVERIFY(appNam.requestedUrls().empty());

        manager.setNetworkAccessManager(&appNam);
        LocationReply again(locationByName());
        QVERIFY(backend->queryLocation(again.request(), &again, &appNam));
        // Checked with no event loop in between, so the request has to be sent during
        // queryLocation() itself. Its answer is not waited for.
        QCOMPARE(appNam.requestedUrls().size(), 1u);
        manager.setNetworkAccessManager(nullptr);
    }
};

QTEST_GUILESS_MAIN(NetworkManagerLifetimeTest)

#include "networkmanagerlifetimetest.moc"
