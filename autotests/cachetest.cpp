/*
 * Tests the on-disk result cache, in which an entry is a file found by backend, result type and
 * key, and the file's modification time is its expiry. A test typically writes through the static
 * Cache functions, inspects or back-dates the files behind them, then looks the entry up or runs
 * the expiry walk and checks what is left. The cache directory is the state the tests share, so it
 * is wiped before each one, after standard paths have been switched to test mode.
 */
#include "cache.h"
#include "journey.h"
#include "journeyrequest.h"
#include "librarydebuglog.h"
#include "location.h"
#include "stopover.h"
#include "vehiclelayoutrequest.h"
#include "testdata.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <filesystem>

using namespace Movari;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

class CacheTest : public QObject
{
    Q_OBJECT
    // the diagnostics checked here are the library's debug output
    Movari::Test::LibraryDebugLog m_debugLog;
private:
    static QString basePath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.halvo.movari/backends/");
    }
    // For backend "be", type "location" and key "key1" this gives "be/location/key1.json" below
    // the base path. The attributions of the same entry sit next to it under the ".attribution"
    // suffix.
    static QString entryPath(const QString &backend, const QString &type, const QString &key, const char *suffix = ".json")
    {
        return basePath() + backend + QLatin1Char('/') + type + QLatin1Char('/') + key + QLatin1String(suffix);
    }
    // A failing QVERIFY in here leaves only this helper: the failure is recorded, but the calling
    // test runs on.
    static void setExpiry(const QString &path, const QDateTime &dt)
    {
        QFile f(path);
        // Append keeps the content: WriteOnly alone would truncate the file, and a zero-length
        // file is a negative entry. The file has to be open for its time to be set, and opening
        // creates it when the path doesn't exist.
        QVERIFY(f.open(QFile::WriteOnly | QFile::Append));
        QVERIFY(f.setFileTime(dt, QFileDevice::FileModificationTime));
    }
    // A missing file gives an invalid time, for which secsTo() returns 0 and so looks like a
    // perfect match. The callers therefore also check the file or the entry in another way.
    static QDateTime expiryOf(const QString &path)
    {
        return QFileInfo(path).lastModified().toUTC();
    }
    static QStringList allFiles()
    {
        QStringList files;
        // Starts at the root of the generic cache location, above the cache's own directory, and
        // lists directories and hidden files too. A file written a few levels too high, or a
        // directory made for nothing, shows up as well.
        QDirIterator it(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files.push_back(it.next());
        }
        files.sort();
        return files;
    }
    // The coordinates compared in this file, such as 52.75 and 13.375, are exact in binary
    // floating point, so they can be compared for equality after a trip through JSON.
    static Location stop(const char *name, float lat, float lon)
    {
        Location loc;
        loc.setType(Location::Stop);
        loc.setName(QString::fromUtf8(name));
        loc.setCoordinate(lat, lon);
        return loc;
    }
    static Attribution attribution(const char *name)
    {
        Attribution attr;
        attr.setName(QString::fromUtf8(name));
        attr.setLicense(QStringLiteral("CC0"));
        return attr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first init(), which deletes the whole generic cache location; in
        // test mode that is a separate directory and not the user's cache. Qt Test runs
        // initTestCase() first.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // Removes the base directory as well, so a test that places files by hand must first
        // create the directories, or add an entry that does.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).removeRecursively();
    }

    void testPositiveLocationEntry()
    {
        // Taken before the write, so the real expiry can only be this plus 3600 seconds plus the
        // time the write took. The two seconds of tolerance cover that and coarse file times.
        const auto before = QDateTime::currentDateTimeUtc();
        Cache::addLocationCacheEntry(QStringLiteral("be"), QStringLiteral("key1"),
                                     {stop("Alpha", 52.5f, 13.25f), stop("Beta", 52.75f, 13.5f)}, {attribution("Source")}, 3600s);
        const auto path = entryPath(QStringLiteral("be"), QStringLiteral("location"), QStringLiteral("key1"));
        QVERIFY(QFile::exists(path));
        QVERIFY(QFile::exists(entryPath(QStringLiteral("be"), QStringLiteral("location"), QStringLiteral("key1"), ".attribution")));
        // the modification time is the expiry
        QVERIFY(std::abs(expiryOf(path).secsTo(before.addSecs(3600))) <= 2);

        const auto entry = Cache::lookupLocation(QStringLiteral("be"), QStringLiteral("key1"));
        QCOMPARE(entry.type, CacheHitType::PositiveHit);
        QCOMPARE(entry.data.size(), 2);
        QCOMPARE(entry.data[0].name(), QStringLiteral("Alpha"));
        QCOMPARE(entry.data[1].name(), QStringLiteral("Beta"));
        QCOMPARE(entry.data[1].latitude(), 52.75f);
        QCOMPARE(entry.attributions.size(), 1);
        QCOMPARE(entry.attributions[0].name(), QStringLiteral("Source"));

        // other backends, result types and keys are misses
        QCOMPARE(Cache::lookupLocation(QStringLiteral("other"), QStringLiteral("key1")).type, CacheHitType::Miss);
        QCOMPARE(Cache::lookupLocation(QStringLiteral("be"), QStringLiteral("key2")).type, CacheHitType::Miss);
    }

    void testEmptyPositiveEntry()
    {
        // No results is not the same as a negative entry: an empty list reads back as a positive
        // hit without data, while a negative entry is a file of zero bytes and reads back as
        // NegativeHit.
        Cache::addLocationCacheEntry(QStringLiteral("be"), QStringLiteral("empty"), {}, {}, 60s);
        QFile f(entryPath(QStringLiteral("be"), QStringLiteral("location"), QStringLiteral("empty")));
        QVERIFY(f.open(QFile::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(f.readAll()).array(), QJsonArray());
        // Without attributions no companion file is written, so readers have to cope with its
        // absence.
        QVERIFY(!QFile::exists(entryPath(QStringLiteral("be"), QStringLiteral("location"), QStringLiteral("empty"), ".attribution")));
        const auto entry = Cache::lookupLocation(QStringLiteral("be"), QStringLiteral("empty"));
        QCOMPARE(entry.type, CacheHitType::PositiveHit);
        QVERIFY(entry.data.empty());
    }

    void testStoredFormat()
    {
        // entries written earlier keep reading back
        const auto dir = basePath() + QLatin1String("be/location/");
        // QFile::copy() does not create directories, and init() has removed them.
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::copy(Test::dataPath(QStringLiteral("cache/location-two-stops.json")), dir + QLatin1String("stored.json")));
        QVERIFY(QFile::copy(Test::dataPath(QStringLiteral("cache/location-two-stops.attribution")), dir + QLatin1String("stored.attribution")));
        QVERIFY(QFile::copy(Test::dataPath(QStringLiteral("cache/not-an-array.json")), dir + QLatin1String("object.json")));
        // A copied file has no expiry in the future and would count as expired at once. The
        // companion is left as it is: its attributions are still expected below, so only the
        // entry's own time decides about a hit.
        for (const auto name : {"stored.json", "object.json"}) {
            setExpiry(dir + QLatin1String(name), QDateTime::currentDateTimeUtc().addDays(1));
        }

        const auto entry = Cache::lookupLocation(QStringLiteral("be"), QStringLiteral("stored"));
        QCOMPARE(entry.type, CacheHitType::PositiveHit);
        QCOMPARE(entry.data.size(), 2);
        QCOMPARE(entry.data[0].name(), QStringLiteral("Alpha Central"));
        QCOMPARE(entry.data[0].identifier(QStringLiteral("test")), QStringLiteral("A1"));
        QCOMPARE(entry.data[1].longitude(), 13.375f);
        QCOMPARE(entry.attributions.size(), 1);
        QCOMPARE(entry.attributions[0].license(), QStringLiteral("CC-BY 4.0"));

        // A document that holds no array is still a positive hit, only with no data; it is not
        // turned into a miss.
        const auto object = Cache::lookupLocation(QStringLiteral("be"), QStringLiteral("object"));
        QCOMPARE(object.type, CacheHitType::PositiveHit);
        QVERIFY(object.data.empty());
    }

    void testNegativeEntries()
    {
        Cache::addLocationCacheEntry(QStringLiteral("be"), QStringLiteral("k"), {stop("Alpha", 1.0f, 2.0f)}, {attribution("Source")}, 60s);
        QCOMPARE(Cache::lookupLocation(QStringLiteral("be"), QStringLiteral("k")).type, CacheHitType::PositiveHit);
        // Written over the positive entry under the same key, so the file must end up empty and
        // not keep old content. The lifetime is 30 days: 30 * 86400 = 2592000 seconds.
        Cache::addNegativeLocationCacheEntry(QStringLiteral("be"), QStringLiteral("k"), 2592000s);
        const auto path = entryPath(QStringLiteral("be"), QStringLiteral("location"), QStringLiteral("k"));
        QCOMPARE(QFileInfo(path).size(), 0);
        QVERIFY(std::abs(expiryOf(path).secsTo(QDateTime::currentDateTimeUtc().addDays(30))) <= 2);
        const auto entry = Cache::lookupLocation(QStringLiteral("be"), QStringLiteral("k"));
        QCOMPARE(entry.type, CacheHitType::NegativeHit);
        QVERIFY(entry.data.empty());
        // The companion file is still on disk, as checked next, but a negative hit must not report
        // what it holds.
        QVERIFY(entry.attributions.empty());
        // the companion of the earlier positive entry stays
        QVERIFY(QFile::exists(entryPath(QStringLiteral("be"), QStringLiteral("location"), QStringLiteral("k"), ".attribution")));

        Cache::addNegativeJourneyCacheEntry(QStringLiteral("be"), QStringLiteral("k"), 60s);
        Cache::addNegativeDepartureCacheEntry(QStringLiteral("be"), QStringLiteral("k"), 60s);
        Cache::addNegativeVehicleLayoutCacheEntry(QStringLiteral("be"), QStringLiteral("60_k"), 60s);
        // The same key "k" is used for several result types at once; each type has its own
        // directory, so they don't collide.
        for (const auto type : {"journey", "departure"}) {
            QCOMPARE(QFileInfo(entryPath(QStringLiteral("be"), QLatin1String(type), QStringLiteral("k"))).size(), 0);
        }
        QCOMPARE(QFileInfo(entryPath(QStringLiteral("be"), QStringLiteral("vehicle"), QStringLiteral("60_k"))).size(), 0);
    }

    void testVehicleLayoutEntries()
    {
        Stopover stopover;
        stopover.setScheduledDepartureTime(QDateTime::fromSecsSinceEpoch(3600, Qt::UTC));
        stopover.setStopPoint(stop("Alpha", 52.5f, 13.25f));
        stopover.setScheduledPlatform(QStringLiteral("5"));
        const auto key = VehicleLayoutRequest(stopover).cacheKey();
        // The departure is 3600 seconds after the epoch, which is 60 minutes, and the key is
        // expected to start with that number.
        QVERIFY(key.startsWith(QLatin1String("60_")));
        Cache::addVehicleLayoutCacheEntry(QStringLiteral("be"), key, stopover, {}, 120s);
        const auto path = entryPath(QStringLiteral("be"), QStringLiteral("vehicle"), key);
        QFile f(path);
        QVERIFY(f.open(QFile::ReadOnly));
        // A single layout is stored as an array of one element, so it reads back as a list like
        // the other result types.
        QCOMPARE(QJsonDocument::fromJson(f.readAll()).array().size(), 1);
        QVERIFY(std::abs(expiryOf(path).secsTo(QDateTime::currentDateTimeUtc().addSecs(120))) <= 2);

        const auto entry = Cache::lookupVehicleLayout(QStringLiteral("be"), key);
        QCOMPARE(entry.type, CacheHitType::PositiveHit);
        QCOMPARE(entry.data.size(), 1);
        QCOMPARE(entry.data[0].scheduledPlatform(), QStringLiteral("5"));
        QCOMPARE(entry.data[0].scheduledDepartureTime(), stopover.scheduledDepartureTime());

        // Replaces the positive layout under the same key, and the next lookup must see the
        // replacement although the first one had not expired.
        Cache::addNegativeVehicleLayoutCacheEntry(QStringLiteral("be"), key, 86400s);
        QCOMPARE(Cache::lookupVehicleLayout(QStringLiteral("be"), key).type, CacheHitType::NegativeHit);
    }

    void testNegativeJourneyLifetime()
    {
        JourneyRequest req(stop("Alpha", 52.5f, 13.25f), stop("Beta", 48.125f, 11.5f));
        req.setDepartureTime(QDateTime::currentDateTimeUtc());
        const auto key = req.cacheKey();
        Cache::addNegativeJourneyCacheEntry(QStringLiteral("be"), key, 2592000s);
        const auto entry = Cache::lookupJourney(QStringLiteral("be"), key);
        QCOMPARE(entry.type, CacheHitType::NegativeHit);
        QVERIFY(entry.data.empty());
        const auto path = entryPath(QStringLiteral("be"), QStringLiteral("journey"), key);
        QVERIFY(std::abs(expiryOf(path).secsTo(QDateTime::currentDateTimeUtc().addDays(30))) <= 2);
        // still valid just before the expiry, a miss (and gone) once it has passed
        setExpiry(path, QDateTime::currentDateTimeUtc().addSecs(60));
        // The expiry is set 60 seconds ahead and not just one, so a slow run can't cross it before
        // this lookup.
        QCOMPARE(Cache::lookupJourney(QStringLiteral("be"), key).type, CacheHitType::NegativeHit);
        setExpiry(path, QDateTime::currentDateTimeUtc().addSecs(-1));
        // Has to be registered before the lookup that logs it. It is also a check: Qt Test fails
        // the test when an expected message never arrives, which is why the library's debug output
        // is switched on for this class.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^expiring cache entry")));
        QCOMPARE(Cache::lookupJourney(QStringLiteral("be"), key).type, CacheHitType::Miss);
        // The lookup itself removes an expired entry; no expiry walk has run here.
        QVERIFY(!QFile::exists(path));
    }

    void testNegativeDepartureLifetime()
    {
        Cache::addNegativeDepartureCacheEntry(QStringLiteral("be"), QStringLiteral("dep"), 2592000s);
        QCOMPARE(Cache::lookupDeparture(QStringLiteral("be"), QStringLiteral("dep")).type, CacheHitType::NegativeHit);
        // The departure entry with this key is valid at this point, so the miss shows that a
        // lookup doesn't cross over to another result type.
        QCOMPARE(Cache::lookupVehicleLayout(QStringLiteral("be"), QStringLiteral("dep")).type, CacheHitType::Miss);
        // 30 days and a second later
        const auto path = entryPath(QStringLiteral("be"), QStringLiteral("departure"), QStringLiteral("dep"));
        setExpiry(path, QDateTime::currentDateTimeUtc().addSecs(-1));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^expiring cache entry")));
        QCOMPARE(Cache::lookupDeparture(QStringLiteral("be"), QStringLiteral("dep")).type, CacheHitType::Miss);
        QVERIFY(!QFile::exists(path));
    }

    void testExpiryOnLookup()
    {
        Cache::addLocationCacheEntry(QStringLiteral("be"), QStringLiteral("old"), {stop("Alpha", 1.0f, 2.0f)}, {attribution("Old source")}, 60s);
        const auto path = entryPath(QStringLiteral("be"), QStringLiteral("location"), QStringLiteral("old"));
        // Only the entry's own file is back-dated. Its companion keeps a valid time and is
        // therefore left alone when the lookup removes the entry.
        setExpiry(path, QDateTime::currentDateTimeUtc().addSecs(-10));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^expiring cache entry")));
        QCOMPARE(Cache::lookupLocation(QStringLiteral("be"), QStringLiteral("old")).type, CacheHitType::Miss);
        QVERIFY(!QFile::exists(path));

        // the orphaned companion still counts until the next expiry walk
        std::vector<Attribution> attrs;
        Cache::allCachedAttributions(attrs);
        QCOMPARE(attrs.size(), 1);
        QCOMPARE(attrs[0].name(), QStringLiteral("Old source"));

        setExpiry(entryPath(QStringLiteral("be"), QStringLiteral("location"), QStringLiteral("old"), ".attribution"), QDateTime::currentDateTimeUtc().addSecs(-10));
        Cache::expire();
        // allCachedAttributions() adds to what the vector already holds, so without clearing it
        // the old source would still be there.
        attrs.clear();
        Cache::allCachedAttributions(attrs);
        QVERIFY(attrs.empty());
    }

    void testExpireWalk()
    {
        // One backend has a single entry that will be expired, the other keeps one valid entry
        // next to an expired one. The walk must remove the first backend's directory altogether,
        // but only the emptied type directory of the second.
        Cache::addNegativeJourneyCacheEntry(QStringLiteral("gone"), QStringLiteral("k1"), 60s);
        Cache::addNegativeLocationCacheEntry(QStringLiteral("kept"), QStringLiteral("k2"), 60s);
        Cache::addNegativeDepartureCacheEntry(QStringLiteral("kept"), QStringLiteral("k3"), 60s);
        setExpiry(entryPath(QStringLiteral("gone"), QStringLiteral("journey"), QStringLiteral("k1")), QDateTime::currentDateTimeUtc().addDays(-1));
        setExpiry(entryPath(QStringLiteral("kept"), QStringLiteral("departure"), QStringLiteral("k3")), QDateTime::currentDateTimeUtc().addDays(-1));
        // any file is expired by its modification time, also ones we did not write
        QFile stray(basePath() + QLatin1String("kept/stray.txt"));
        QVERIFY(stray.open(QFile::WriteOnly));
        stray.close();
        setExpiry(stray.fileName(), QDateTime::currentDateTimeUtc().addSecs(-1));

        Cache::expire();
        QVERIFY(!QFileInfo::exists(basePath() + QLatin1String("gone")));
        QVERIFY(!QFileInfo::exists(basePath() + QLatin1String("kept/departure")));
        QVERIFY(!QFileInfo::exists(stray.fileName()));
        QVERIFY(QFile::exists(entryPath(QStringLiteral("kept"), QStringLiteral("location"), QStringLiteral("k2"))));

        // Expires the last valid entry, so this walk has to clear the remaining backend from the
        // inside out: file, type directory, backend directory.
        setExpiry(entryPath(QStringLiteral("kept"), QStringLiteral("location"), QStringLiteral("k2")), QDateTime::currentDateTimeUtc().addDays(-1));
        Cache::expire();
        // everything below the base directory is gone, the base directory itself stays
        QVERIFY(QFileInfo(basePath()).isDir());
        QVERIFY(QDir(basePath()).isEmpty());
    }

    // another process may be writing an entry while the walk runs: its file keeps the time it
    // was made until its expiry is set, and must not go from under the writer
    void testExpireSkipsEntriesBeingWritten()
    {
        Cache::addNegativeLocationCacheEntry(QStringLiteral("busy"), QStringLiteral("k"), 60s);
        const auto entry = entryPath(QStringLiteral("busy"), QStringLiteral("location"), QStringLiteral("k"));
        // Names for unfinished files: the final name, a dot and six more characters. The walk has
        // to tell them from finished entries by this form.
        const QString writing = entry + QLatin1String(".a1B2c3");
        const QString leftOver = entryPath(QStringLiteral("busy"), QStringLiteral("location"), QStringLiteral("k"), ".attribution") + QLatin1String(".z9Y8x7");
        for (const auto &name : {writing, leftOver}) {
            QFile f(name);
            QVERIFY(f.open(QFile::WriteOnly));
        }
        // Both times are in the past, so both files would go under the plain rule, by which a
        // stray file one second over goes in the test above. An unfinished name gets some grace:
        // five seconds is within it, a whole day is beyond it.
        setExpiry(writing, QDateTime::currentDateTimeUtc().addSecs(-5));
        setExpiry(leftOver, QDateTime::currentDateTimeUtc().addDays(-1));

        Cache::expire();
        QVERIFY(QFile::exists(writing));
        QVERIFY(!QFile::exists(leftOver));
        QVERIFY(QFile::exists(entry));
    }

    // an empty directory the walk did not empty itself may be one another process just created
    // for an entry it is writing: it goes only once it has not changed for an hour
    void testExpireKeepsNewEmptyDirectories()
    {
        const auto fresh = basePath() + u"fresh/location"_s;
        const auto quiet = basePath() + u"quiet/location"_s;
        QVERIFY(QDir().mkpath(fresh));
        QVERIFY(QDir().mkpath(quiet));
        for (const auto &dir : {quiet, basePath() + u"quiet"_s}) {
            // made a little over an hour ago
            const std::filesystem::path path(dir.toStdString());
            // QFile can't open a directory to set its time, hence std::filesystem. The time is
            // moved back 62 minutes from its current value, two minutes past the one-hour limit.
            std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - 62min);
        }

        Cache::expire();
        QVERIFY(QFileInfo(fresh).isDir());
        // The parent goes too, although removing the child has just changed its time: the walk
        // emptied it itself, so the one-hour wait doesn't apply.
        QVERIFY(!QFileInfo::exists(basePath() + u"quiet"_s));
        // a lookup or write there still works
        Cache::addNegativeLocationCacheEntry(u"fresh"_s, u"k"_s, 60s);
        QCOMPARE(Cache::lookupLocation(u"fresh"_s, u"k"_s).type, CacheHitType::NegativeHit);
    }

    // the walk moves an entry to a private name before it removes it: nothing of that kind
    // stays, neither for expired entries nor for ones still valid
    void testExpireLeavesNoPrivateNames()
    {
        Cache::addLocationCacheEntry(u"be"_s, u"old"_s, {stop("Alpha", 1.0f, 2.0f)}, {attribution("Old")}, 60s);
        Cache::addLocationCacheEntry(u"be"_s, u"new"_s, {stop("Beta", 1.0f, 2.0f)}, {attribution("New")}, 60s);
        // Both files of the old entry are expired, so that the walk handles an entry and a
        // companion by way of private names, next to a valid pair it must leave in place.
        for (const auto suffix : {".json", ".attribution"}) {
            setExpiry(entryPath(u"be"_s, u"location"_s, u"old"_s, suffix), QDateTime::currentDateTimeUtc().addSecs(-10));
        }
        Cache::expire();
        // Hidden and System are included so that a leftover private name can't escape the listing.
        // entryList() sorts by name, which puts "new.attribution" before "new.json".
        QCOMPARE(QDir(basePath() + u"be/location"_s).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{u"new.attribution"_s, u"new.json"_s}));
        // The expiry lives in the file's modification time, so handling a valid entry must not
        // touch that time, or the entry would expire early or late.
        QVERIFY(std::abs(expiryOf(entryPath(u"be"_s, u"location"_s, u"new"_s)).secsTo(QDateTime::currentDateTimeUtc().addSecs(60))) <= 2);
        const auto entry = Cache::lookupLocation(u"be"_s, u"new"_s);
        QCOMPARE(entry.type, CacheHitType::PositiveHit);
        QCOMPARE(entry.attributions.size(), 1);
    }

    // links inside the cache may point anywhere: expiry removes at most the link itself
    void testExpireKeepsLinkTargets()
    {
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const auto outsideFile = outside.filePath(u"k.json"_s);
        const auto outsideDir = outside.filePath(u"backend"_s);
        QVERIFY(QDir().mkpath(outsideDir + u"/journey"_s));
        for (const auto &path : {outsideFile, outsideDir + u"/journey/k.json"_s}) {
            QFile f(path);
            QVERIFY(f.open(QFile::WriteOnly));
            f.write("[]");
            f.close();
            // The targets are a day past expiry, so a walk that followed the links would delete
            // them and the checks below would notice.
            setExpiry(path, QDateTime::currentDateTimeUtc().addDays(-1));
        }

        Cache::addNegativeJourneyCacheEntry(u"kept"_s, u"k"_s, 60s);
        // QFile::link() takes the target first and the link's name second. The negative entry
        // written above has created the directory the link goes into.
        QVERIFY(QFile::link(outsideFile, basePath() + u"kept/journey/linked.json"_s));
        // Links to a directory are tried both where the walk expects a backend and where it
        // expects a result type, since it descends at both levels.
        QVERIFY(QFile::link(outsideDir, basePath() + u"linked-backend"_s));
        QVERIFY(QFile::link(outsideDir, basePath() + u"kept/linked-type"_s));
        // A link whose target doesn't exist; the walk has to get past it without giving up on the
        // rest.
        QVERIFY(QFile::link(outside.filePath(u"nothing"_s), basePath() + u"kept/dangling.json"_s));

        Cache::expire();
        QVERIFY(QFile::exists(outsideFile));
        QVERIFY(QFile::exists(outsideDir + u"/journey/k.json"_s));
        QCOMPARE(QDir(outsideDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"journey"_s});
        QVERIFY(QFile::exists(entryPath(u"kept"_s, u"journey"_s, u"k"_s)));
    }

    void testAllCachedAttributions()
    {
        Cache::addLocationCacheEntry(QStringLiteral("a"), QStringLiteral("k"), {}, {attribution("Zeta"), attribution("Alpha")}, 60s);
        Cache::addLocationCacheEntry(QStringLiteral("b"), QStringLiteral("k"), {}, {attribution("alpha"), attribution("Mid")}, 60s);
        std::vector<Attribution> attrs{attribution("Existing")};
        Cache::allCachedAttributions(attrs);
        QStringList names;
        for (const auto &attr : attrs) {
            names.push_back(attr.name());
        }
        // Five names go in: "Existing", "Zeta", "Alpha", "alpha" and "Mid". The two that differ
        // only in case become one, which leaves four, and what the caller's vector held beforehand
        // is merged and sorted along with the rest.
        QCOMPARE(names.size(), 4);
        // Which of the two spellings survives is not fixed, so the name is compared in lower case.
        QCOMPARE(names[0].toLower(), QStringLiteral("alpha"));
        QCOMPARE(names.mid(1), (QStringList{QStringLiteral("Existing"), QStringLiteral("Mid"), QStringLiteral("Zeta")}));
    }

    // a reader of an entry that another thread (or process) rewrites meanwhile finds the old
    // entry or the new one, each whole and with its expiry: never a part, never an empty file
    void testConcurrentRewrite()
    {
        const auto be = QStringLiteral("be");
        const auto key = QStringLiteral("busy");
        std::vector<Location> stops;
        for (int i = 0; i < 300; ++i) {
            stops.push_back(stop("A stop with a long enough name to make the entry several pages", 50.0f + float(i) / 1000.0f, 8.0f));
        }
        // The first entry is written before the writer thread starts, so a miss in the loop can't
        // just mean that nothing has been written yet.
        Cache::addLocationCacheEntry(be, key, stops, {attribution("Source")}, 3600s);

        std::atomic<bool> done = false;
        auto writer = QThread::create([&]() {
            // The writer stops after 400 rounds or 1.5 seconds, whichever comes first, which keeps
            // the test short on slow disks.
            const auto end = QDateTime::currentDateTimeUtc().addMSecs(1500);
            for (int round = 0; round < 400 && QDateTime::currentDateTimeUtc() < end; ++round) {
                Cache::addLocationCacheEntry(be, key, stops, {attribution("Source")}, 3600s);
            }
            done = true;
        });
        writer->start();
        int hits = 0;
        int misses = 0;
        QString wrong;
        // Problems are only noted in the loop and checked after the thread has ended. A failing
        // QCOMPARE in here would return from the test while the writer still uses its local
        // variables.
        while (!done && wrong.isEmpty()) {
            const auto entry = Cache::lookupLocation(be, key);
            if (entry.type == CacheHitType::Miss) {
                ++misses;
            } else if (entry.type != CacheHitType::PositiveHit || entry.data.size() != stops.size()) {
                wrong = QStringLiteral("hit type %1 with %2 results").arg(int(entry.type)).arg(entry.data.size());
            } else {
                ++hits;
            }
        }
        writer->wait();
        delete writer;
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // the entry is always there: a rename never leaves the name without a file
        QCOMPARE(misses, 0);
        // Guards against a run in which the reader never got a look at the entry and the other
        // checks would pass for nothing.
        QVERIFY(hits > 0);
        // and no temporary file stays behind
        const auto dir = basePath() + QLatin1String("be/location/");
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({key + QLatin1String(".attribution"), key + QLatin1String(".json")}));
        QVERIFY(std::abs(expiryOf(entryPath(be, QStringLiteral("location"), key)).secsTo(QDateTime::currentDateTimeUtc().addSecs(3600))) <= 3);
    }

    void testUnsafeNames_data()
    {
        QTest::addColumn<QString>("backendId");
        QTest::addColumn<QString>("key");
        QTest::newRow("empty backend") << QString() << QStringLiteral("k");
        QTest::newRow("empty key") << QStringLiteral("be") << QString();
        QTest::newRow("dot backend") << QStringLiteral(".") << QStringLiteral("k");
        QTest::newRow("parent backend") << QStringLiteral("..") << QStringLiteral("k");
        // Seen from the base directory, two levels up is the generic cache root, so this would
        // create "escape" right there. allFiles() starts at that root and would find it.
        QTest::newRow("backend path") << QStringLiteral("../../escape") << QStringLiteral("k");
        QTest::newRow("backend slash") << QStringLiteral("a/b") << QStringLiteral("k");
        // The backslash separates directories on Windows, so it is refused like the slash.
        QTest::newRow("backend backslash") << QStringLiteral("a\\b") << QStringLiteral("k");
        // Seen from "be/location", three levels up is the directory that contains "backends", so
        // this would give an "escape.json" beside it, still within what allFiles() lists.
        QTest::newRow("key path") << QStringLiteral("be") << QStringLiteral("../../../escape");
        QTest::newRow("key parent") << QStringLiteral("be") << QStringLiteral("..");
        QTest::newRow("key absolute") << QStringLiteral("be") << QStringLiteral("/tmp/escape");
    }
    void testUnsafeNames()
    {
        QFETCH(QString, backendId);
        QFETCH(QString, key);
        // Location entries are tried with data and attributions, the other types as negative
        // entries, so the name check has to hold for each kind of write and for the companion
        // file.
        Cache::addLocationCacheEntry(backendId, key, {stop("Alpha", 1.0f, 2.0f)}, {attribution("Source")}, 60s);
        Cache::addNegativeJourneyCacheEntry(backendId, key, 60s);
        Cache::addNegativeDepartureCacheEntry(backendId, key, 60s);
        Cache::addNegativeVehicleLayoutCacheEntry(backendId, key, 60s);
        // The list would include directories, so not even an empty one may be created for a
        // refused name.
        QCOMPARE(allFiles(), QStringList());
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/escape.json")));
        // A refused name is an ordinary miss for the reader, so callers need no separate error
        // handling.
        QCOMPARE(Cache::lookupLocation(backendId, key).type, CacheHitType::Miss);
    }
};

QTEST_GUILESS_MAIN(CacheTest)

#include "cachetest.moc"
