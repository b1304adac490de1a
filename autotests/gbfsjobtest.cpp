/*
 * Drives GBFSJob, which leads from a service's discovery document over the choice of version and
 * language to the single feeds, caches them and measures the area the system covers. Canned
 * replies are registered per address first; run() then starts a job, waits for its end and returns
 * it, so that a test can compare its outcome with the requests made and the files written. The
 * area tests instead hold a job at a discovery that never answers and pass coordinates in
 * directly. Transfer limits, deadline and default locale are process-wide, so cleanup() resets
 * them.
 */
#include "abstractbackend.h"
#include "gbfsfeedcache_p.h"
#include "gbfsjob_p.h"
#include "gbfsservicerepository_p.h"
#include "fakenetworkaccessmanager.h"
#include "librarydebuglog.h"
#include "testdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

using namespace Movari;
using namespace Movari::Test;

namespace {
// The scheme matters, as the job refuses addresses that aren't https.
const QString base = QStringLiteral("https://gbfs.example.org");

QByteArray fixture(const QString &name)
{
    // Fills in the base address, so the feed links inside a discovery document match the addresses
    // that url() registers replies for.
    return readFile(QLatin1String("gbfs/") + name).replace("@BASE@", base.toUtf8());
}

QUrl url(const QString &path)
{
    return QUrl(base + path);
}

// Takes JSON values instead of numbers, so a test can also pass null or text as a coordinate.
// Latitude comes first in each pair.
QJsonArray points(std::initializer_list<std::pair<QJsonValue, QJsonValue>> coordinates)
{
    QJsonArray array;
    for (const auto &[lat, lon] : coordinates) {
        array.push_back(QJsonObject{{QLatin1String("lat"), lat}, {QLatin1String("lon"), lon}});
    }
    return array;
}
}

class GbfsJobTest : public QObject
{
    Q_OBJECT
private:
    // Created anew in init() and deleted in cleanup(), which gives each test an empty request log
    // and no leftover replies.
    FakeNetworkAccessManager *m_nam = nullptr;

    static QString gbfsPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.halvo.movari/gbfs/");
    }
    void serve(const QString &path, const QString &fixtureName)
    {
        m_nam->addReply(url(path), CannedReply::json(fixture(fixtureName)));
    }
    // the full Alpha system, at the given path prefix
    void serveAlpha(const QString &prefix = QStringLiteral("/alpha"))
    {
        // The prefix changes only where the documents are served. The links inside the discovery
        // document keep pointing to /alpha/.
        for (const char *feed : {"gbfs", "system_information", "vehicle_types", "station_information", "station_status", "free_bike_status", "geofencing_zones"}) {
            serve(prefix + QLatin1Char('/') + QLatin1String(feed) + QLatin1String(".json"), QLatin1String("alpha/") + QLatin1String(feed) + QLatin1String(".json"));
        }
    }
    static GBFSService service(const QString &path, const QString &systemId = {})
    {
        // Without an id the job has to learn it from the system information. The rectangle is just
        // a start value that a successful job replaces.
        GBFSService s;
        s.discoveryUrl = url(path);
        s.systemId = systemId;
        s.boudingBox = QRectF(11.0, 48.0, 1.0, 1.0);
        return s;
    }
    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const auto &request : m_nam->requests()) {
            // Keeps the order in which the requests were made, and several tests compare exactly
            // that. Scheme and host are dropped here.
            paths.push_back(request.url.path());
        }
        return paths;
    }
    // runs a job to its end; the spy tells how often it finished
    std::unique_ptr<GBFSJob> run(const GBFSService &s, std::vector<GBFS::FileType> requested = {}, int *finishedCount = nullptr)
    {
        auto job = std::make_unique<GBFSJob>(m_nam);
        job->setRequestedData(std::move(requested));
        // Connected before the start, since a job can finish while discoverAndUpdate() is still
        // running.
        QSignalSpy spy(job.get(), &GBFSJob::finished);
        job->discoverAndUpdate(s);
        // After a job that has already finished, wait() would sit out its full two seconds for a
        // second signal.
        if (spy.isEmpty()) {
            spy.wait(2000);
        }
        QTest::qWait(0); // nothing may follow
        QCoreApplication::processEvents();
        if (finishedCount) {
            *finishedCount = spy.size();
        } else {
            // QCOMPARE contains a plain return, which a function with a return value can't have,
            // hence the lambda. A mismatch marks the test as failed, but run() still hands back
            // the job.
            [&]() { QCOMPARE(spy.size(), 1); }();
        }
        return job;
    }
    static void verifyEdges(const QRectF &box, const QRectF &expected)
    {
        // QRectF stores position and size, so the right and bottom edges are sums with rounding
        // errors. The edges are therefore compared with a tolerance of 1e-9 degrees.
        QVERIFY2(std::abs(box.left() - expected.left()) < 1e-9 && std::abs(box.right() - expected.right()) < 1e-9, qPrintable(QStringLiteral("%1 %2").arg(box.left()).arg(box.right())));
        QVERIFY2(std::abs(box.top() - expected.top()) < 1e-9 && std::abs(box.bottom() - expected.bottom()) < 1e-9, qPrintable(QStringLiteral("%1 %2").arg(box.top()).arg(box.bottom())));
    }
    static bool storedService(const QString &systemId, GBFSService &service)
    {
        // False means that no service file was written, and leaves the passed service as it was.
        // Tests for failing jobs rely on that answer.
        QFile f(gbfsPath() + QLatin1String("services/") + systemId + QLatin1String(".json"));
        if (!f.open(QFile::ReadOnly)) {
            return false;
        }
        service = GBFSService::fromJson(QJsonDocument::fromJson(f.readAll()).object());
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The job picks the feeds' language by the default locale, so this must not depend on the
        // machine the test runs on.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init()
    {
        QDir(gbfsPath()).removeRecursively();
        m_nam = new FakeNetworkAccessManager(this);
    }

    void cleanup()
    {
        // Replies that are still pending go with it, and so do those of tests that stopped early
        // at a failed check.
        delete m_nam;
        m_nam = nullptr;
        // Zero puts the built-in limits back. This also runs after a failed test, so one failure
        // doesn't cause others.
        GBFSJob::setTransferLimitsForTesting(0, 0);
        AbstractBackend::setRequestDeadlineForTest(std::chrono::milliseconds(0));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void testFullDiscovery()
    {
        serveAlpha();
        const auto job = run(service(QStringLiteral("/alpha/gbfs.json")));
        QCOMPARE(job->error(), GBFSJob::NoError);
        // all data feeds when none are requested; never pricing plans
        QCOMPARE(requestedPaths(), (QStringList{QStringLiteral("/alpha/gbfs.json"), QStringLiteral("/alpha/system_information.json"),
                                                QStringLiteral("/alpha/vehicle_types.json"), QStringLiteral("/alpha/station_information.json"),
                                                QStringLiteral("/alpha/station_status.json"), QStringLiteral("/alpha/free_bike_status.json"),
                                                QStringLiteral("/alpha/geofencing_zones.json")}));
        const auto result = job->service();
        // The service came without an id, so this one was read from the system information.
        QCOMPARE(result.systemId, QStringLiteral("alpha"));
        // stations, vehicles and the old-town zone; the one-point zone is no area
        QCOMPARE(result.boudingBox, QRectF(QPointF(11.56, 48.13), QPointF(11.59, 48.17)));

        GBFSService stored;
        QVERIFY(storedService(QStringLiteral("alpha"), stored));
        // The service goes to disk with its measured area, so the next start begins with that and
        // not with the value it was given.
        QCOMPARE(stored.boudingBox, result.boudingBox);
        QCOMPARE(stored.discoveryUrl, url(QStringLiteral("/alpha/gbfs.json")));

        const GBFSFeedCache cache(QStringLiteral("alpha"));
        for (const auto type : {GBFS::DiscoveryFeed, GBFS::SystemInformationFeed, GBFS::StationInformationFeed, GBFS::StationStatusFeed,
                                GBFS::FreeBikeStatusFeed, GBFS::VehicleTypesFeed, GBFS::GeofencingZonesFeed}) {
            QVERIFY2(cache.isCurrent(type), GBFS::feedName(type));
        }
        // Safe to ask for: filePath() may create the directory but not the file.
        QVERIFY(!QFileInfo::exists(cache.filePath(GBFS::SystemPricingPlansFeed)));
    }

    void testCachedRun()
    {
        serveAlpha();
        const std::vector<GBFS::FileType> requested{GBFS::StationInformationFeed, GBFS::StationStatusFeed};
        // Fills the cache for the second run. The four requests are the discovery, the system
        // information and the two requested feeds; the system information is fetched although
        // nobody asked for it, because the id comes from there.
        run(service(QStringLiteral("/alpha/gbfs.json")), requested);
        QCOMPARE(m_nam->requests().size(), 4);

        // cached copies are read, and not written back: their expiry stays
        const GBFSFeedCache cache(QStringLiteral("alpha"));
        // Whole seconds only, because the time is compared exactly further down and a file system
        // may drop the milliseconds. At 12:00:00.345 the 345 ms are taken off again.
        const auto expiry = QDateTime::currentDateTimeUtc().addSecs(1000).addMSecs(-QDateTime::currentDateTimeUtc().time().msec());
        for (const auto type : {GBFS::DiscoveryFeed, GBFS::SystemInformationFeed, GBFS::StationInformationFeed, GBFS::StationStatusFeed}) {
            QFile f(cache.filePath(type));
            QVERIFY(f.open(QFile::WriteOnly | QFile::Append));
            QVERIFY(f.setFileTime(expiry, QFileDevice::FileModificationTime));
        }
        m_nam->clearRequests();
        auto job = std::make_unique<GBFSJob>(m_nam);
        job->setRequestedData(std::vector<GBFS::FileType>(requested));
        QSignalSpy spy(job.get(), &GBFSJob::finished);
        // This time the service has its id, which names the cache directory. Without it the job
        // couldn't know where to look for the discovery.
        job->discoverAndUpdate(service(QStringLiteral("/alpha/gbfs.json"), QStringLiteral("alpha")));
        // Even with everything in the cache the job doesn't finish inside the call, so a caller
        // may still connect to it afterwards in this case. The failing discovery in
        // testSynchronousFailure() behaves differently.
        QCOMPARE(spy.size(), 0); // only after its queued passes
        QVERIFY(spy.wait(1000));
        QTest::qWait(10);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(job->error(), GBFSJob::NoError);
        QVERIFY(m_nam->requests().empty());
        for (const auto type : {GBFS::DiscoveryFeed, GBFS::SystemInformationFeed, GBFS::StationInformationFeed, GBFS::StationStatusFeed}) {
            // Writing a feed again would set a new expiry. If cached copies were written back,
            // each use would extend their life and they would never be fetched anew.
            QCOMPARE(QFileInfo(cache.filePath(type)).lastModified().toUTC(), expiry);
        }
        // the area is measured from the cached stations
        QCOMPARE(job->service().boudingBox, QRectF(QPointF(11.57, 48.13), QPointF(11.59, 48.15)));
    }

    void testLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("discovery");
        QTest::addColumn<QString>("systemInformation");
        QTest::newRow("one language") << QStringLiteral("en_US") << QStringLiteral("alpha/gbfs.json") << QStringLiteral("/alpha/system_information.json");
        QTest::newRow("no language key") << QStringLiteral("en_US") << QStringLiteral("beta/gbfs.json") << QStringLiteral("/beta/system_information.json");
        QTest::newRow("user's language") << QStringLiteral("en_US") << QStringLiteral("job/two-languages.json") << QStringLiteral("/en/system_information.json");
        QTest::newRow("first language") << QStringLiteral("en_US") << QStringLiteral("job/fr-nl.json") << QStringLiteral("/fr/system_information.json");
        // a regional variant falls back to its bare language, not to the first key
        QTest::newRow("fr-CH user, de and fr") << QStringLiteral("fr_CH") << QStringLiteral("job/de-fr.json") << QStringLiteral("/fr/system_information.json");
        // This row uses fr-nl.json as well, so it ends in the fallback to the first language, like
        // the English user above.
        QTest::newRow("de-AT user, de and fr") << QStringLiteral("de_AT") << QStringLiteral("job/fr-nl.json") << QStringLiteral("/fr/system_information.json");
        QTest::newRow("fr-BE user, nl and fr") << QStringLiteral("fr_BE") << QStringLiteral("job/fr-nl.json") << QStringLiteral("/fr/system_information.json");
        // The match is the second language in the file here, so a match counts more than the
        // order.
        QTest::newRow("nl-BE user, nl and fr") << QStringLiteral("nl_BE") << QStringLiteral("job/fr-nl.json") << QStringLiteral("/nl/system_information.json");
    }
    void testLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, discovery);
        QFETCH(QString, systemInformation);
        QLocale::setDefault(QLocale(locale));
        serve(QStringLiteral("/gbfs.json"), discovery);
        // Answers whichever system information the job chooses, so the rows don't have to register
        // each address.
        m_nam->setDefaultReply(CannedReply::json(fixture(QStringLiteral("alpha/system_information.json"))));
        // None of these discoveries offers alerts. The job therefore stops with "no data" right
        // after the system information, and the second request alone tells the chosen language.
        const auto job = run(service(QStringLiteral("/gbfs.json")), {GBFS::SystemAlertsFeed});
        // value() gives an empty string if there was no second request, where an index would abort
        // the whole test program.
        QCOMPARE(requestedPaths().value(1), systemInformation);
        QCOMPARE(job->errorMessage(), QStringLiteral("no data"));
    }

    void testFailures_data()
    {
        QTest::addColumn<QString>("discovery");
        QTest::addColumn<QString>("failingPath");
        QTest::addColumn<int>("status");
        QTest::addColumn<GBFSJob::Error>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("discovery 429") << QStringLiteral("alpha/gbfs.json") << QStringLiteral("/alpha/gbfs.json") << 429 << GBFSJob::TooManyRequestsError << QString();
        QTest::newRow("discovery 500") << QStringLiteral("alpha/gbfs.json") << QStringLiteral("/alpha/gbfs.json") << 500 << GBFSJob::NetworkError << QString();
        // A status of 200 is the row's mark for a successful answer with an HTML body, see the
        // start of testFailures(). It shows that a good status isn't enough.
        QTest::newRow("discovery not JSON") << QStringLiteral("alpha/gbfs.json") << QStringLiteral("/alpha/gbfs.json") << 200 << GBFSJob::DataError << QStringLiteral("no feed found in discovery response!");
        QTest::newRow("system information 429") << QStringLiteral("alpha/gbfs.json") << QStringLiteral("/alpha/system_information.json") << 429 << GBFSJob::TooManyRequestsError << QString();
        QTest::newRow("status 429") << QStringLiteral("alpha/gbfs.json") << QStringLiteral("/alpha/station_status.json") << 429 << GBFSJob::TooManyRequestsError << QString();
        QTest::newRow("vehicles 404") << QStringLiteral("alpha/gbfs.json") << QStringLiteral("/alpha/free_bike_status.json") << 404 << GBFSJob::NetworkError << QString();
        // Geofencing zones are optional: the same 429 that fails the job for the station status is
        // passed over here.
        QTest::newRow("zones 429") << QStringLiteral("alpha/gbfs.json") << QStringLiteral("/alpha/geofencing_zones.json") << 429 << GBFSJob::NoError << QString();
        // An empty path means that no request fails; here the discovery document itself is what
        // lacks something.
        QTest::newRow("no system information") << QStringLiteral("job/no-system-information.json") << QString() << 0 << GBFSJob::DataError << QStringLiteral("no system information");
        QTest::newRow("none of the requested") << QStringLiteral("job/only-system-information.json") << QString() << 0 << GBFSJob::DataError << QStringLiteral("no data");
    }
    void testFailures()
    {
        QFETCH(QString, discovery);
        QFETCH(QString, failingPath);
        QFETCH(int, status);
        QFETCH(GBFSJob::Error, error);
        QFETCH(QString, message);

        // Registered ahead of the regular replies, because the first one added for an address has
        // to be the one the job gets. The same holds for the row's discovery, which goes before
        // the one from serveAlpha().
        if (!failingPath.isEmpty()) {
            m_nam->addReply(url(failingPath), status == 200 ? CannedReply::withBody("<html>", "text/html") : CannedReply::httpError(status));
        }
        serve(QStringLiteral("/alpha/gbfs.json"), discovery);
        serveAlpha();
        // The fixtures below job/ link to /x/, which serveAlpha() doesn't cover.
        m_nam->addReply(url(QStringLiteral("/x/system_information.json")), CannedReply::json(fixture(QStringLiteral("alpha/system_information.json"))));
        const auto job = run(service(QStringLiteral("/alpha/gbfs.json")));
        QCOMPARE(job->error(), error);
        // Network errors carry texts that aren't fixed here, so only rows with a message compare
        // it.
        if (!message.isEmpty()) {
            QCOMPARE(job->errorMessage(), message);
        }
        // a failed job's partial data never replaces the service's area
        GBFSService stored;
        // The file has to exist exactly when the job succeeded, and the tolerated failure of the
        // zones counts as success.
        QCOMPARE(storedService(QStringLiteral("alpha"), stored), error == GBFSJob::NoError);
    }

    void testSystemId()
    {
        // a service with an id keeps it
        serveAlpha();
        auto job = run(service(QStringLiteral("/alpha/gbfs.json"), QStringLiteral("mine")), {GBFS::StationInformationFeed});
        // The feed says "alpha", but the given id wins, also as the name of the cache directory.
        // Otherwise one system would end up in the cache under two names.
        QCOMPARE(job->service().systemId, QStringLiteral("mine"));
        QVERIFY(GBFSFeedCache(QStringLiteral("mine")).isCurrent(GBFS::SystemInformationFeed));
        QVERIFY(!QFileInfo::exists(gbfsPath() + QLatin1String("feeds/alpha")));

        m_nam->addReply(url(QStringLiteral("/x/system_information.json")), CannedReply::json(fixture(QStringLiteral("job/system-information-without-id.json"))));
        serve(QStringLiteral("/x/gbfs.json"), QStringLiteral("job/only-system-information.json"));
        job = run(service(QStringLiteral("/x/gbfs.json")), {GBFS::StationInformationFeed});
        // Neither the service nor the feed has an id, and without one there is no place to store
        // anything, so the job gives up even though the download worked.
        QCOMPARE(job->error(), GBFSJob::DataError);
        QCOMPARE(job->errorMessage(), QStringLiteral("unable to determine system_id!"));
    }

    void testVersionSwitch_data()
    {
        QTest::addColumn<CannedReply>("v2Discovery");
        QTest::addColumn<QString>("usedUrl");
        QTest::newRow("switch") << CannedReply::json(fixture(QStringLiteral("job/v2-gbfs.json"))) << QStringLiteral("/v2/gbfs.json");
        QTest::newRow("new version fails") << CannedReply::httpError(503) << QStringLiteral("/v3/gbfs.json");
        // Arrives as a successful reply, so falling back can't depend on the network error alone;
        // the content has to be usable too.
        QTest::newRow("new version not JSON") << CannedReply::withBody("Service unavailable", "text/plain") << QStringLiteral("/v3/gbfs.json");
        QTest::newRow("new version without feeds") << CannedReply::json("{\"data\":{}}") << QStringLiteral("/v3/gbfs.json");
    }
    void testVersionSwitch()
    {
        QFETCH(CannedReply, v2Discovery);
        QFETCH(QString, usedUrl);
        serve(QStringLiteral("/v3/gbfs.json"), QStringLiteral("job/v3-gbfs.json"));
        serve(QStringLiteral("/v3/gbfs_versions.json"), QStringLiteral("job/versions.json"));
        m_nam->addReply(url(QStringLiteral("/v2/gbfs.json")), v2Discovery);
        // Feeds are served for both versions, so the job can finish either way and only its
        // requests show which one it took.
        for (const auto &version : {QStringLiteral("/v2"), QStringLiteral("/v3")}) {
            serve(version + QLatin1String("/system_information.json"), QStringLiteral("alpha/system_information.json"));
            serve(version + QLatin1String("/station_information.json"), QStringLiteral("alpha/station_information.json"));
        }

        const auto job = run(service(QStringLiteral("/v3/gbfs.json")), {GBFS::StationInformationFeed});
        QCOMPARE(job->error(), GBFSJob::NoError);
        // the best version the readers know: 2.3, the first of two equal entries, never http
        QCOMPARE(requestedPaths().mid(0, 3), (QStringList{QStringLiteral("/v3/gbfs.json"), QStringLiteral("/v3/gbfs_versions.json"), QStringLiteral("/v2/gbfs.json")}));
        // The first three characters, "/v2" or "/v3". All further requests have to stay with that
        // version, as mixing feeds of two versions would mean mixing two formats.
        const auto prefix = usedUrl.left(3);
        QCOMPARE(requestedPaths().mid(3), (QStringList{prefix + QLatin1String("/system_information.json"), prefix + QLatin1String("/station_information.json")}));
        GBFSService stored;
        QVERIFY(storedService(QStringLiteral("alpha"), stored));
        // The address that worked is stored, so after a switch the next run starts with /v2/
        // directly, and after a failed attempt the service keeps its old address.
        QCOMPARE(stored.discoveryUrl, url(usedUrl));
        QCOMPARE(job->service().discoveryUrl, url(usedUrl));
        // the cached discovery is the one whose feeds were used
        const auto cached = GBFSFeedCache(QStringLiteral("alpha")).read(GBFS::DiscoveryFeed);
        // Tells the two discovery documents apart by their own version field. A later cached run
        // takes its feed links from this file.
        QCOMPARE(cached.object().value(QLatin1String("version")).toString(), usedUrl.startsWith(QLatin1String("/v2")) ? QStringLiteral("2.3") : QStringLiteral("3.0"));
    }

    void testVersionChoice_data()
    {
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("highest last") << QStringList{QStringLiteral("1.1"), QStringLiteral("2.2"), QStringLiteral("2.3")} << QStringLiteral("/v2.3/gbfs.json");
        QTest::newRow("highest first") << QStringList{QStringLiteral("2.3"), QStringLiteral("2.2"), QStringLiteral("1.1")} << QStringLiteral("/v2.3/gbfs.json");
        QTest::newRow("highest between") << QStringList{QStringLiteral("2.1"), QStringLiteral("2.3"), QStringLiteral("2.0")} << QStringLiteral("/v2.3/gbfs.json");
        // As text "2.9" would sort after "2.10"; compared part by part as numbers, 10 is greater
        // than 9.
        QTest::newRow("numbers, not text") << QStringList{QStringLiteral("2.10"), QStringLiteral("2.9")} << QStringLiteral("/v2.10/gbfs.json");
        // The newest entries are skipped, and of the remaining 2.2 and 1.0 the higher one is
        // taken.
        QTest::newRow("3.0 and later left out") << QStringList{QStringLiteral("3.1"), QStringLiteral("2.2"), QStringLiteral("3.0"), QStringLiteral("1.0")}
                                                << QStringLiteral("/v2.2/gbfs.json");
    }
    void testVersionChoice()
    {
        QFETCH(QStringList, versions);
        QFETCH(QString, chosen);
        QJsonArray entries;
        for (const auto &version : versions) {
            // The version becomes part of the address, for example /v2.10/gbfs.json, so the
            // request itself shows which entry was chosen.
            entries.push_back(QJsonObject{{QStringLiteral("version"), version}, {QStringLiteral("url"), url(QLatin1String("/v") + version + QLatin1String("/gbfs.json")).toString()}});
        }
        serve(QStringLiteral("/v3/gbfs.json"), QStringLiteral("job/v3-gbfs.json"));
        m_nam->addReply(url(QStringLiteral("/v3/gbfs_versions.json")),
                        CannedReply::json(QJsonDocument(QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("versions"), entries}}}}).toJson()));
        // the chosen version isn't served: the job falls back to the first discovery
        run(service(QStringLiteral("/v3/gbfs.json")), {GBFS::StationInformationFeed});
        // The third request, after the first discovery and the list of versions. How the job ends
        // doesn't matter here, apart from run() checking that it finishes once.
        QCOMPARE(requestedPaths().value(2), chosen);
    }

    void testRepeatedFeeds()
    {
        LibraryDebugLog debugLog;
        serveAlpha();
        serve(QStringLiteral("/gbfs.json"), QStringLiteral("job/repeated-feeds.json"));
        // Each call covers a single message, so two are needed for the two repeats of the station
        // information. The pattern accepts the name with and without ".json", as both spellings
        // mean the same feed.
        for (int i = 0; i < 2; ++i) {
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^ignoring repeated feed: \"station_information(\\.json)?\"")));
        }
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^ignoring repeated feed: \"free_bike_status\"")));
        const auto job = run(service(QStringLiteral("/gbfs.json")), {GBFS::StationInformationFeed, GBFS::FreeBikeStatusFeed});
        QCOMPARE(job->error(), GBFSJob::NoError);
        // one request per feed type, for its first entry
        QCOMPARE(requestedPaths(), (QStringList{QStringLiteral("/gbfs.json"), QStringLiteral("/alpha/system_information.json"),
                                                QStringLiteral("/alpha/station_information.json"), QStringLiteral("/alpha/free_bike_status.json")}));
    }

    void testFeedsKept_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("fetched") << false;
        QTest::newRow("from the cache") << true;
    }
    void testFeedsKept()
    {
        QFETCH(bool, cached);
        serveAlpha();
        if (cached) {
            // Leaves all feeds in the cache, so the job below reads them from there, while in the
            // other row it has to download them. Both must hand them on alike.
            run(service(QStringLiteral("/alpha/gbfs.json")));
        }
        const auto job = run(service(QStringLiteral("/alpha/gbfs.json"), QStringLiteral("alpha")));
        QCOMPARE(job->error(), GBFSJob::NoError);
        // what the job read is handed on as it is, not read and parsed once more
        const GBFSFeedCache cache(QStringLiteral("alpha"));
        for (const auto type : {GBFS::SystemInformationFeed, GBFS::StationInformationFeed, GBFS::StationStatusFeed, GBFS::FreeBikeStatusFeed, GBFS::VehicleTypesFeed}) {
            const auto stored = cache.read(type);
            // Removing the file first proves that feed() answers from memory; a second read from
            // disk would come back empty.
            QVERIFY(QFile::remove(cache.filePath(type)));
            QVERIFY2(!job->feed(type).isEmpty(), GBFS::feedName(type));
            QCOMPARE(job->feed(type), stored);
        }
    }

    void testInsecureAddresses()
    {
        // feeds outside https are skipped like unknown ones
        serve(QStringLiteral("/beta/gbfs.json"), QStringLiteral("beta/gbfs.json"));
        serve(QStringLiteral("/beta/system_information.json"), QStringLiteral("beta/system_information.json"));
        serve(QStringLiteral("/beta/free_bike_status.json"), QStringLiteral("beta/free_bike_status.json"));
        // Beta offers its station status only over http. Skipping it is no error as long as
        // another requested feed is left.
        const auto job = run(service(QStringLiteral("/beta/gbfs.json"), QStringLiteral("beta")), {GBFS::FreeBikeStatusFeed, GBFS::StationStatusFeed});
        QCOMPARE(job->error(), GBFSJob::NoError);
        for (const auto &request : m_nam->requests()) {
            QCOMPARE(request.url.scheme(), QLatin1String("https"));
        }
        // Discovery, system information and free bikes. The count would also reveal an attempt to
        // fetch the http feed in some other way.
        QCOMPARE(m_nam->requests().size(), 3);

        GBFSService insecure;
        insecure.discoveryUrl = QUrl(QStringLiteral("http://gbfs.example.org/gbfs.json"));
        const auto insecureJob = run(insecure);
        // For the discovery itself there is nothing to fall back on, so an http address ends the
        // job, and the unchanged count shows that this happens before any request.
        QCOMPARE(insecureJob->error(), GBFSJob::NetworkError);
        QCOMPARE(m_nam->requests().size(), 3);
    }

    void testSynchronousFailure()
    {
        // a cached discovery without feeds fails inside discoverAndUpdate
        GBFSFeedCache(QStringLiteral("empty")).write(GBFS::DiscoveryFeed, QJsonDocument::fromJson("{\"data\":{\"en\":{\"feeds\":[]}}}"));
        GBFSJob job(m_nam);
        QSignalSpy spy(&job, &GBFSJob::finished);
        job.discoverAndUpdate(service(QStringLiteral("/empty/gbfs.json"), QStringLiteral("empty")));
        // No event loop has run yet, so the signal came from inside the call. Whoever uses a job
        // has to connect before starting it, or this failure goes unseen.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(job.errorMessage(), QStringLiteral("no feed found in discovery response!"));
        QTest::qWait(10);
        // A step left in the queue after the failure would finish the job a second time here.
        QCOMPARE(spy.size(), 1);
        QVERIFY(m_nam->requests().empty());
    }

    void testTransferLimits()
    {
        serveAlpha();
        // The first argument limits the size of a transfer; the 0 leaves the timeout at its
        // default.
        GBFSJob::setTransferLimitsForTesting(1000, 0);
        const auto job = run(service(QStringLiteral("/alpha/gbfs.json")));
        // discovery and system information are small, the station list is not
        QCOMPARE(job->error(), GBFSJob::NetworkError);
        // The message names the limit, which tells this failure from other network errors.
        QVERIFY(job->errorMessage().contains(QLatin1String("1000")));
    }

    void testDeadline()
    {
        // a feed that never ends (or trickles in, which the transfer timeout doesn't catch)
        m_nam->addReply(url(QStringLiteral("/alpha/gbfs.json")), CannedReply::pending());
        // Far below the two seconds that run() waits, so the job ends by its own deadline and not
        // by the test giving up.
        AbstractBackend::setRequestDeadlineForTest(std::chrono::milliseconds(50));
        const auto job = run(service(QStringLiteral("/alpha/gbfs.json")));
        AbstractBackend::setRequestDeadlineForTest(std::chrono::milliseconds(0));
        QCOMPARE(job->error(), GBFSJob::NetworkError);
        QVERIFY2(job->errorMessage().contains(QLatin1String("timed out")), qPrintable(job->errorMessage()));
    }

    void testDestroyedWhilePending()
    {
        m_nam->addReply(url(QStringLiteral("/alpha/gbfs.json")), CannedReply::pending());
        auto job = new GBFSJob(m_nam);
        QSignalSpy spy(job, &GBFSJob::finished);
        job->discoverAndUpdate(service(QStringLiteral("/alpha/gbfs.json")));
        QCOMPARE(m_nam->runningReplyCount(), 1);
        // The job takes its running request with it, which the count of destroyed replies confirms
        // right away, without waiting for the event loop.
        delete job;
        QCOMPARE(m_nam->destroyedReplyCount(), 1);
        // Whatever the network still delivers now must not reach the deleted job; a connection
        // left behind would crash here or in the wait below.
        m_nam->finishHeldReplies();
        QTest::qWait(10);
    }

    void testArea_data()
    {
        QTest::addColumn<QJsonArray>("stations");
        QTest::addColumn<QRectF>("received");
        QTest::addColumn<QRectF>("expected");
        // The area the service arrives with. If no usable coordinate turns up it is kept, but
        // rounded outwards to steps of 0.01 degrees, so the western edge of 5.123 becomes 5.12.
        const QRectF received(QPointF(5.123, 45.0), QPointF(6.0, 46.0));
        // A single point has no extent, so it is widened by 0.01 degrees to each side: 48.0 gives
        // 47.99 to 48.01. An area without width would never match a query.
        QTest::newRow("one station") << points({{48.0, 11.0}}) << received << QRectF(QPointF(10.99, 47.99), QPointF(11.01, 48.01));
        // The edges are rounded outwards: 48.1234 goes down to 48.12 and 48.2001 up to 48.21, so
        // no station ends up outside.
        QTest::newRow("within 50 km") << points({{48.1234, 11.5}, {48.2001, 11.6}, {48.15, QStringLiteral("11.55")}}) << received
                                      << QRectF(QPointF(11.5, 48.12), QPointF(11.6, 48.21));
        QTest::newRow("no coordinates") << points({{QJsonValue(), QJsonValue()}}) << received << QRectF(QPointF(5.12, 45.0), QPointF(6.0, 46.0));
        // Coordinates at or very near zero are taken as unset, and that includes the latitude of
        // 0.0005. The longitude of 11.0 next to it doesn't make an area by itself.
        QTest::newRow("zero coordinates") << points({{0.0, 0.0}, {0.0005, 11.0}}) << received << QRectF(QPointF(5.12, 45.0), QPointF(6.0, 46.0));
        // a valid latitude with a zero longitude: widened around the one latitude, no longitude
        QTest::newRow("zero longitude") << points({{48.0, 0.0}}) << received << QRectF(QPointF(5.12, 45.0), QPointF(6.0, 46.0));
        // The impossible pair is dropped and the other one treated as a single station, with the
        // same result as in the first row.
        QTest::newRow("out of range") << points({{91.0, 181.0}, {48.0, 11.0}}) << received << QRectF(QPointF(10.99, 47.99), QPointF(11.01, 48.01));
        // edges on the grid stay, run after run
        QTest::newRow("on the grid") << points({{48.1, 11.3}, {48.2, 11.4}}) << received << QRectF(QPointF(11.3, 48.1), QPointF(11.4, 48.2));
    }
    void testArea()
    {
        QFETCH(QJsonArray, stations);
        QFETCH(QRectF, received);
        QFETCH(QRectF, expected);
        GBFSJob job(m_nam);
        auto s = service(QStringLiteral("/area/gbfs.json"), QStringLiteral("area"));
        s.boudingBox = received;
        // the service only comes in through a discovery; a pending one is enough
        m_nam->addReply(url(QStringLiteral("/area/gbfs.json")), CannedReply::pending());
        // Comes first because it sets the service that finalize() updates. The event loop isn't
        // run, so the job stays at its discovery while the test calls the later steps itself.
        job.discoverAndUpdate(s);
        job.collectCoordinates(stations);
        job.finalize();
        verifyEdges(job.service().boudingBox, expected);

        // measuring again what was measured gives the same rectangle
        GBFSJob again(m_nam);
        auto stored = job.service();
        again.discoverAndUpdate(stored);
        // Passes two opposite corners of the measured area in as stations. If rounding moved an
        // edge that already lies on the grid, a stored area would grow by 0.01 degrees with every
        // run.
        again.collectCoordinates(points({{stored.boudingBox.top(), stored.boudingBox.left()}, {stored.boudingBox.bottom(), stored.boudingBox.right()}}));
        again.finalize();
        QCOMPARE(again.service().boudingBox, stored.boudingBox);
    }

    void testOutliers_data()
    {
        QTest::addColumn<QJsonArray>("stations");
        QTest::addColumn<QRectF>("expected");
        // a 60 km wide system around (48.1, 11.5), 0.4 degrees of longitude, stations every 0.05
        QJsonArray spread;
        // Gives 17 stations. The latitude climbs from 48.05 to 48.05 + 16 * 0.0066 = 48.1556,
        // which rounds up to the 48.16 of the expected area, while the longitude runs from 11.3 to
        // 11.7 and starts over at the tenth station.
        for (int i = 0; i <= 16; ++i) {
            spread += QJsonObject{{QLatin1String("lat"), 48.05 + 0.0066 * i}, {QLatin1String("lon"), 11.3 + 0.05 * (i % 9)}};
        }
        const QRectF core(QPointF(11.3, 48.05), QPointF(11.7, 48.16));
        // Works on a copy, so each row has exactly one outlier and the rows don't add up.
        const auto with = [&spread](double lat, double lon) {
            auto array = spread;
            array.push_back(QJsonObject{{QLatin1String("lat"), lat}, {QLatin1String("lon"), lon}});
            return array;
        };
        QTest::newRow("core") << spread << core;
        // One row for each side, since each edge has to be held back on its own. The outliers are
        // about 4.5 degrees of latitude or 6.5 degrees of longitude off, in both cases close to
        // 500 km.
        QTest::newRow("far north") << with(52.6, 11.5) << core;
        QTest::newRow("far south") << with(43.6, 11.5) << core;
        QTest::newRow("far east") << with(48.1, 18.2) << core;
        QTest::newRow("far west") << with(48.1, 4.8) << core;
    }
    void testOutliers()
    {
        QFETCH(QJsonArray, stations);
        QFETCH(QRectF, expected);
        GBFSJob job(m_nam);
        m_nam->addReply(url(QStringLiteral("/area/gbfs.json")), CannedReply::pending());
        job.discoverAndUpdate(service(QStringLiteral("/area/gbfs.json"), QStringLiteral("area")));
        job.collectCoordinates(stations);
        // The stray point is only weighed against the others here, once all coordinates are
        // collected; while they come in, nothing says yet which of them is the outlier.
        job.finalize();
        verifyEdges(job.service().boudingBox, expected);
    }

    void testGeofencingZones()
    {
        GBFSJob job(m_nam);
        m_nam->addReply(url(QStringLiteral("/area/gbfs.json")), CannedReply::pending());
        job.discoverAndUpdate(service(QStringLiteral("/area/gbfs.json"), QStringLiteral("area")));
        // No stations are passed in, so the area has to come from the corner points of the zones
        // alone.
        job.parseGeofencingZones(QJsonDocument::fromJson(fixture(QStringLiteral("alpha/geofencing_zones.json"))));
        // The expected southern and northern edges are 48.13 and 48.15, as adjusted() moves the
        // latter up from 48.145 by 0.005 to the next step of the grid. The rectangle the service
        // came with, one degree in each direction, is gone.
        job.finalize();
        // the one-point zone is rejected
        QCOMPARE(job.service().boudingBox, QRectF(QPointF(11.56, 48.13), QPointF(11.59, 48.145)).adjusted(0, 0, 0, 0.005));
    }
};

QTEST_GUILESS_MAIN(GbfsJobTest)

#include "gbfsjobtest.moc"
