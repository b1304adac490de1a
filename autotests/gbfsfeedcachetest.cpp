/*
 * Tests the on-disk feed cache, which keeps one JSON file per feed in a directory per system and
 * uses the file's modification time as the expiry time. The tests write a feed with a chosen ttl
 * and then read or shift that time, so none of them has to wait for a feed to expire. All of them
 * work below the test cache directory, which is emptied before each test.
 */
#include "gbfsfeedcache_p.h"
#include "testdata.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

using namespace Movari;

class GbfsFeedCacheTest : public QObject
{
    Q_OBJECT
private:
    // Valid only once test mode is on, because init() removes this directory with all its content.
    static QString gbfsPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.halvo.movari/gbfs/");
    }
    static QString feedsPath()
    {
        return gbfsPath() + QLatin1String("feeds/");
    }
    static void setModificationTime(const QString &path, const QDateTime &dt)
    {
        QFile f(path);
        // Append keeps the content; WriteOnly alone would truncate the file. A failing check here
        // only leaves this helper, so the calling test is marked as failed but carries on.
        QVERIFY(f.open(QFile::WriteOnly | QFile::Append));
        QVERIFY(f.setFileTime(dt, QFileDevice::FileModificationTime));
    }
    static QJsonDocument feed(const char *name, const QJsonValue &ttl)
    {
        auto obj = Test::readJsonObject(QLatin1String("gbfs/") + QLatin1String(name));
        // An undefined value stands for a feed that has no ttl at all. Any other value replaces
        // the fixture's own, even one of the wrong type such as a string.
        if (ttl.isUndefined()) {
            obj.remove(QLatin1String("ttl"));
        } else {
            obj.insert(QLatin1String("ttl"), ttl);
        }
        return QJsonDocument(obj);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        QDir(gbfsPath()).removeRecursively();
    }

    void testLifetime_data()
    {
        // The lifetime is the ttl kept within limits that depend on the feed. For the live feeds
        // these are 300 s and 86400 s, so 60 becomes 300, 3600 stays and 1000000000 becomes 86400.
        // For the others 60 is raised and 1000000000 lowered to the same 432000 s, which is five
        // days.
        QTest::addColumn<GBFS::FileType>("type");
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<QJsonValue>("ttl");
        QTest::addColumn<qint64>("lifetime");
        QTest::newRow("status ttl 0") << GBFS::StationStatusFeed << QByteArray("station-status.json") << QJsonValue(0) << qint64(300);
        QTest::newRow("status ttl 60") << GBFS::StationStatusFeed << QByteArray("station-status.json") << QJsonValue(60) << qint64(300);
        QTest::newRow("status ttl 3600") << GBFS::StationStatusFeed << QByteArray("station-status.json") << QJsonValue(3600) << qint64(3600);
        QTest::newRow("status negative ttl") << GBFS::StationStatusFeed << QByteArray("station-status.json") << QJsonValue(-3600) << qint64(300);
        QTest::newRow("status without ttl") << GBFS::StationStatusFeed << QByteArray("station-status.json") << QJsonValue(QJsonValue::Undefined) << qint64(300);
        // A number written as text is not converted, it counts as no ttl.
        QTest::newRow("status ttl as text") << GBFS::StationStatusFeed << QByteArray("station-status.json") << QJsonValue(QStringLiteral("3600")) << qint64(300);
        // a single answer must not pin live status for years
        QTest::newRow("status huge ttl") << GBFS::StationStatusFeed << QByteArray("station-status.json") << QJsonValue(1000000000) << qint64(86400);
        // 1e12 doesn't fit into an int, so it counts as missing and gets the minimum of 300 s, not
        // the maximum that the huge ttl above ends up with.
        QTest::newRow("status ttl beyond 32 bits") << GBFS::StationStatusFeed << QByteArray("station-status.json") << QJsonValue(1e12) << qint64(300);
        QTest::newRow("free bikes ttl 0") << GBFS::FreeBikeStatusFeed << QByteArray("station-status.json") << QJsonValue(0) << qint64(300);
        QTest::newRow("information ttl 60") << GBFS::StationInformationFeed << QByteArray("station-information.json") << QJsonValue(60) << qint64(432000);
        QTest::newRow("information huge ttl") << GBFS::StationInformationFeed << QByteArray("station-information.json") << QJsonValue(1000000000) << qint64(432000);
        QTest::newRow("discovery without ttl") << GBFS::DiscoveryFeed << QByteArray("discovery.json") << QJsonValue(QJsonValue::Undefined) << qint64(432000);
        // Alerts belong to the long-lived feeds, although their ttl of 0 asks for the opposite.
        QTest::newRow("alerts") << GBFS::SystemAlertsFeed << QByteArray("station-status.json") << QJsonValue(0) << qint64(432000);
    }
    void testLifetime()
    {
        QFETCH(GBFS::FileType, type);
        QFETCH(QByteArray, fixture);
        QFETCH(QJsonValue, ttl);
        QFETCH(qint64, lifetime);

        const GBFSFeedCache cache(QStringLiteral("munich"));
        // Nothing has been written yet, and a missing file is never current.
        QVERIFY(!cache.isCurrent(type));
        const auto doc = feed(fixture.constData(), ttl);
        const auto before = QDateTime::currentDateTimeUtc();
        cache.write(type, doc);
        const auto expiry = QFileInfo(cache.filePath(type)).lastModified();
        // One second of slack on both sides allows for file systems with coarse timestamps and for
        // the time that passes between taking "before" and writing.
        QVERIFY(expiry >= before.addSecs(lifetime - 1));
        QVERIFY(expiry <= QDateTime::currentDateTimeUtc().addSecs(lifetime + 1));
        QVERIFY(cache.isCurrent(type));
        QCOMPARE(cache.read(type), doc);

        // compact, as parsed
        QFile f(cache.filePath(type));
        QVERIFY(f.open(QFile::ReadOnly));
        QCOMPARE(f.readAll(), doc.toJson(QJsonDocument::Compact));
    }

    void testIsCurrent()
    {
        const GBFSFeedCache cache(QStringLiteral("munich"));
        cache.write(GBFS::StationStatusFeed, feed("station-status.json", 0));
        const auto path = cache.filePath(GBFS::StationStatusFeed);
        QCOMPARE(path, feedsPath() + QLatin1String("munich/station_status.json"));
        // Five seconds ahead counts as current, one second back as expired; the stored time is
        // compared with the present directly, with no further lifetime added.
        setModificationTime(path, QDateTime::currentDateTimeUtc().addSecs(5));
        QVERIFY(cache.isCurrent(GBFS::StationStatusFeed));
        setModificationTime(path, QDateTime::currentDateTimeUtc().addSecs(-1));
        QVERIFY(!cache.isCurrent(GBFS::StationStatusFeed));
        // expired copies are still read
        QVERIFY(!cache.read(GBFS::StationStatusFeed).isEmpty());
        // the same instant written in another zone
        setModificationTime(path, QDateTime::currentDateTimeUtc().addSecs(60).toOffsetFromUtc(-5 * 3600));
        // At UTC-5 the clock reads five hours less. A comparison of clock readings instead of
        // instants would take the file for long expired.
        QVERIFY(cache.isCurrent(GBFS::StationStatusFeed));
    }

    void testFilePathCreatesDirectory()
    {
        const GBFSFeedCache cache(QStringLiteral("Bike Share"));
        // An id with a space is fine as a directory name. Neither the constructor nor isValid()
        // touches the disk, which the next check shows.
        QVERIFY(cache.isValid());
        QVERIFY(!QFileInfo::exists(feedsPath() + QLatin1String("Bike Share")));
        // Asking about a feed that isn't there still creates the system's directory, as its file
        // path is needed for that.
        QVERIFY(!cache.isCurrent(GBFS::SystemInformationFeed));
        QVERIFY(QFileInfo(feedsPath() + QLatin1String("Bike Share")).isDir());
    }

    void testRead()
    {
        const GBFSFeedCache cache(QStringLiteral("munich"));
        // Has to be announced before the read. QtTest also fails the test if the message does not
        // come, so the warning about a missing file is itself required.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("munich/vehicle_types.json")));
        QVERIFY(cache.read(GBFS::VehicleTypesFeed).isEmpty());

        // not JSON: empty, without a message
        QFile f(cache.filePath(GBFS::SystemHoursFeed));
        QVERIFY(f.open(QFile::WriteOnly));
        f.write("<html>");
        // Closing flushes the text, otherwise the cache could find an empty file.
        f.close();
        // Set only now because the first read is meant to warn.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QVERIFY(cache.read(GBFS::SystemHoursFeed).isEmpty());
    }

    void testInvalidCache_data()
    {
        // Each of these ids would be useless or harmful as a directory name: "../escape" leaves
        // the feeds directory and "a/b" spans two levels.
        QTest::addColumn<QString>("systemId");
        QTest::newRow("empty") << QString();
        QTest::newRow("parent") << QStringLiteral("../escape");
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("slash") << QStringLiteral("a/b");
        // The explicit length of 3 carries the NUL into the string; without it the id would end
        // after the "a".
        QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3);
    }
    void testInvalidCache()
    {
        QFETCH(QString, systemId);
        const GBFSFeedCache cache(systemId);
        QVERIFY(!cache.isValid());
        // An invalid cache ignores all calls silently, it doesn't even warn.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        cache.write(GBFS::StationStatusFeed, feed("station-status.json", 0));
        QVERIFY(!cache.isCurrent(GBFS::StationStatusFeed));
        QVERIFY(cache.read(GBFS::StationStatusFeed).isEmpty());
        QVERIFY(cache.filePath(GBFS::StationStatusFeed).isEmpty());
        // Stricter than looking for a feed file: init() removed the whole directory, and none of
        // the calls may have brought it back.
        QVERIFY(!QFileInfo::exists(gbfsPath()));
        QVERIFY(!GBFSFeedCache().isValid());
    }

    void testExpire()
    {
        const GBFSFeedCache expired(QStringLiteral("expired"));
        expired.write(GBFS::StationStatusFeed, feed("station-status.json", 0));
        expired.write(GBFS::SystemInformationFeed, feed("station-status.json", 0));
        const GBFSFeedCache mixed(QStringLiteral("mixed"));
        mixed.write(GBFS::StationStatusFeed, feed("station-status.json", 0));
        mixed.write(GBFS::StationInformationFeed, feed("station-information.json", 0));
        // One system gets only expired feeds and the other one expired and one current feed, to
        // tell removing files from removing directories.
        const auto past = QDateTime::currentDateTimeUtc().addSecs(-10);
        setModificationTime(expired.filePath(GBFS::StationStatusFeed), past);
        setModificationTime(expired.filePath(GBFS::SystemInformationFeed), past);
        setModificationTime(mixed.filePath(GBFS::StationStatusFeed), past);
        // the service store is never expired
        QDir().mkpath(gbfsPath() + QLatin1String("services"));
        const auto serviceFile = gbfsPath() + QLatin1String("services/old.json");
        {
            // The block closes the file before its time is set. Text flushed afterwards would move
            // the modification time back to the present.
            QFile f(serviceFile);
            QVERIFY(f.open(QFile::WriteOnly));
            f.write("{}");
        }
        setModificationTime(serviceFile, past);

        GBFSFeedCache::expire();
        // With its last feed gone, the system's directory goes too, while "mixed" keeps its
        // directory for the station information that is good for five days.
        QVERIFY(!QFileInfo::exists(feedsPath() + QLatin1String("expired")));
        QVERIFY(!QFileInfo::exists(feedsPath() + QLatin1String("mixed/station_status.json")));
        QVERIFY(QFileInfo::exists(feedsPath() + QLatin1String("mixed/station_information.json")));
        QVERIFY(QFileInfo::exists(serviceFile));

        setModificationTime(mixed.filePath(GBFS::StationInformationFeed), past);
        GBFSFeedCache::expire();
        QVERIFY(!QFileInfo::exists(feedsPath() + QLatin1String("mixed")));
        // Only the directories of single systems are cleared away, the one above them stays even
        // when it is empty.
        QVERIFY(QFileInfo(feedsPath()).isDir());
    }
};

QTEST_GUILESS_MAIN(GbfsFeedCacheTest)

#include "gbfsfeedcachetest.moc"
