/*
 * Exercises the service repository from the on-disk store up to the merged list, and the JSON form
 * of a single service. The repository is used through static calls, so its list and built-in path
 * outlive a test function; init() wipes the cache directory, selects the small fixture list and
 * resets the repository before each one. Tests then put records into the store, by copying
 * fixtures or through store(), and look at what services() returns. The last tests leave the
 * fixtures aside and check the full list built into the program, both entry by entry and by
 * looking up coordinates.
 */
#include "gbfsservice_p.h"
#include "gbfsservicerepository_p.h"
#include "testdata.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace Movari;

class GbfsServiceRepositoryTest : public QObject
{
    Q_OBJECT
private:
    // The trailing slash matters, as callers append the bare file name. The result depends on test
    // mode, so it must not be used before initTestCase() has run.
    static QString storePath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.halvo.movari/gbfs/services/");
    }
    // QFile::copy() does not overwrite, so copying the same fixture twice in one test fails;
    // between tests init() empties the store. A QVERIFY failing here returns from this helper
    // only, and the calling test goes on, although it is already marked as failed.
    static void copyToStore(const char *fixture)
    {
        QDir().mkpath(storePath());
        const QString name = QString::fromLatin1(fixture);
        QVERIFY(QFile::copy(Test::dataPath(QLatin1String("gbfs/services/") + name), storePath() + name));
    }
    // Keeps the order of the list, so that comparing the result checks merging and sorting along
    // with the content.
    static QStringList ids(const std::vector<GBFSService> &services)
    {
        QStringList result;
        for (const auto &service : services) {
            result.push_back(service.systemId);
        }
        return result;
    }
    // The pointer goes into the passed vector and is valid only as long as that vector is
    // unchanged. Null means that no service has this id.
    static const GBFSService *find(const std::vector<GBFSService> &services, const QString &id)
    {
        const auto it = std::find_if(services.begin(), services.end(), [&id](const auto &service) {
            return service.systemId == id;
        });
        return it == services.end() ? nullptr : &*it;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before init() runs for the first time: init() deletes a directory below the
        // cache location, and without test mode that would be the user's real cache.
        QStandardPaths::setTestModeEnabled(true);
    }

    // Runs before each test function and each data row. The directory goes first and the reset
    // comes last, so the next load starts from an empty store and the fixture list.
    void init()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.halvo.movari/gbfs")).removeRecursively();
        GBFSServiceRepository::setBuiltinListPathForTesting(Test::dataPath(QStringLiteral("gbfs/builtin-feeds.json")));
        GBFSServiceRepository::resetForTesting();
    }

    void cleanupTestCase()
    {
        // An empty path selects the list from the program's resources again, as
        // testShippedListByCoordinate() relies on too.
        GBFSServiceRepository::setBuiltinListPathForTesting({});
        GBFSServiceRepository::resetForTesting();
    }

    void testBuiltinOnly()
    {
        const auto &services = GBFSServiceRepository::services();
        // Without stored records the built-in entries keep the order of their file: "Hamburg City"
        // stays between "munich" and "paris" and isn't sorted.
        QCOMPARE(ids(services), (QStringList{QStringLiteral("berlin"), QStringLiteral("munich"), QStringLiteral("Hamburg City"), QStringLiteral("paris")}));
        QCOMPARE(services[1].discoveryUrl, QUrl(QStringLiteral("https://gbfs.example.org/munich/gbfs.json")));
        // x is the longitude and y the latitude, so top() is the southern edge and bottom() the
        // northern one.
        QCOMPARE(services[1].boudingBox, QRectF(QPointF(11.36, 48.06), QPointF(11.73, 48.25)));
    }

    // Five files go into the store but only two become services. The record without an id, the one
    // with an upper-case suffix and the one that isn't JSON are passed over without spoiling the
    // rest. Munich exists on both sides and is listed once, so the total is 2 stored + 4 built-in
    // - 1 replaced = 5.
    void testStoredRecords()
    {
        copyToStore("munich.json");
        copyToStore("amsterdam.json");
        copyToStore("without-id.json");
        copyToStore("upper-suffix.JSON");
        copyToStore("not-json.json");

        const auto &services = GBFSServiceRepository::services();
        // stored ones sorted first, then the built-in ones they don't replace, in list order
        QCOMPARE(ids(services), (QStringList{QStringLiteral("amsterdam"), QStringLiteral("munich"), QStringLiteral("berlin"), QStringLiteral("Hamburg City"), QStringLiteral("paris")}));
        // The "v3" URL and the different box show that the stored Munich record replaced the
        // built-in one as a whole.
        QCOMPARE(services[1].discoveryUrl, QUrl(QStringLiteral("https://gbfs.example.org/munich/v3/gbfs.json")));
        QCOMPARE(services[1].boudingBox, QRectF(QPointF(11.4, 48.0), QPointF(11.8, 48.3)));
        // the ".JSON" file doesn't replace the built-in Berlin entry
        QCOMPARE(services[2].discoveryUrl, QUrl(QStringLiteral("https://gbfs.example.org/berlin/gbfs.json")));
    }

    void testLoadRetriesWhileEmpty()
    {
        GBFSServiceRepository::setBuiltinListPathForTesting(Test::dataPath(QStringLiteral("gbfs/missing.json")));
        // Must be set before the call that warns. It also makes the warning mandatory, since QTest
        // fails a test whose expected message doesn't arrive.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("missing.json")));
        QVERIFY(GBFSServiceRepository::services().empty());
        GBFSServiceRepository::setBuiltinListPathForTesting(Test::dataPath(QStringLiteral("gbfs/builtin-feeds.json")));
        // There is no reset in between: an empty list isn't taken as loaded, so this call tries
        // again and finds the four entries of the fixture.
        QCOMPARE(GBFSServiceRepository::services().size(), 4);

        // loaded once: later changes of the store show with the next load only
        copyToStore("amsterdam.json");
        QCOMPARE(GBFSServiceRepository::services().size(), 4);
        GBFSServiceRepository::load();
        // An explicit load() reads the store again: 4 built-in entries and the new "amsterdam"
        // give 5.
        QCOMPARE(GBFSServiceRepository::services().size(), 5);
    }

    void testStore()
    {
        GBFSService service;
        service.discoveryUrl = QUrl(QStringLiteral("https://gbfs.example.org/hamburg/gbfs.json"));
        service.systemId = QStringLiteral("Hamburg City");
        // This constructor takes x, y, width and height, while the file has edges: x2 = 10.2 + 0.3
        // = 10.5 and y2 = 53.5 + 0.2 = 53.7.
        service.boudingBox = QRectF(10.2, 53.5, 0.3, 0.2);
        GBFSServiceRepository::store(service);

        // The file name is the id with ".json" added, blank included. This is why store() has to
        // be strict about ids.
        QFile f(storePath() + QLatin1String("Hamburg City.json"));
        QVERIFY(f.open(QFile::ReadOnly));
        const auto content = f.readAll();
        // Compared byte by byte, which fixes the compact form. The keys are in alphabetical order
        // because QJsonObject keeps them sorted.
        QCOMPARE(content, QByteArray("{\"boudingBox\":{\"x1\":10.2,\"x2\":10.5,\"y1\":53.5,\"y2\":53.7},\"discoveryUrl\":\"https://gbfs.example.org/hamburg/gbfs.json\",\"systemId\":\"Hamburg City\"}"));
        // Closed before the second store() replaces this file, as an open handle can prevent that
        // on Windows.
        f.close();

        const auto read = GBFSService::fromJson(QJsonDocument::fromJson(content).object());
        QCOMPARE(read.systemId, service.systemId);
        QCOMPARE(read.discoveryUrl, service.discoveryUrl);
        // Width and height come back as differences of the stored edges, and 10.5 - 10.2 isn't
        // exactly 0.3 in binary, hence the tolerance.
        QVERIFY(std::abs(read.boudingBox.x() - 10.2) < 1e-9 && std::abs(read.boudingBox.y() - 53.5) < 1e-9);
        QVERIFY(std::abs(read.boudingBox.width() - 0.3) < 1e-9 && std::abs(read.boudingBox.height() - 0.2) < 1e-9);

        // a second store replaces the file
        service.boudingBox = QRectF(10.0, 53.0, 1.0, 1.0);
        GBFSServiceRepository::store(service);
        GBFSServiceRepository::load();
        const auto stored = find(GBFSServiceRepository::services(), service.systemId);
        QVERIFY(stored);
        QCOMPARE(stored->boudingBox, service.boudingBox);
        // Now that it is a stored record, "Hamburg City" moves from third place in the built-in
        // list to the front.
        QCOMPARE(GBFSServiceRepository::services().front().systemId, service.systemId);
    }

    // Ids that can't serve as a file name. "a..b" is refused as well, although it names no parent
    // directory: two dots in a row are enough.
    void testStoreRefusesIds_data()
    {
        QTest::addColumn<QString>("systemId");
        QTest::newRow("empty") << QString();
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("dot dot") << QStringLiteral("a..b");
        QTest::newRow("parent") << QStringLiteral("..");
        QTest::newRow("dot") << QStringLiteral(".");
        // The explicit length of 7 keeps the NUL and what follows it; without it the string would
        // end after "x".
        QTest::newRow("NUL") << QString::fromUtf16(u"x\0.json", 7);
        QTest::newRow("control") << QStringLiteral("x\x1b");
    }
    void testStoreRefusesIds()
    {
        QFETCH(QString, systemId);
        GBFSService service;
        service.discoveryUrl = QUrl(QStringLiteral("https://gbfs.example.org/gbfs.json"));
        service.systemId = systemId;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^invalid service id:")));
        GBFSServiceRepository::store(service);
        // init() removed the directory, so its absence shows that store() refuses the id before it
        // creates anything on disk.
        QVERIFY(!QFileInfo::exists(storePath()));
    }

    void testJson()
    {
        const GBFSService empty;
        // A null box is written as four zeros, while an empty id and an empty URL leave their keys
        // out.
        QCOMPARE(GBFSService::toJson(empty), QJsonObject({{QLatin1String("boudingBox"), QJsonObject{{QLatin1String("x1"), 0}, {QLatin1String("x2"), 0}, {QLatin1String("y1"), 0}, {QLatin1String("y2"), 0}}}}));
        // Unknown keys are ignored, and a missing box reads as a null rectangle.
        const auto read = GBFSService::fromJson(QJsonObject{{QLatin1String("systemId"), QStringLiteral("x")}, {QLatin1String("unknown"), 1}});
        QCOMPARE(read.systemId, QStringLiteral("x"));
        QVERIFY(read.boudingBox.isNull());
    }

    void testGenerateSystemId()
    {
        GBFSService service;
        service.systemId = QStringLiteral("keep");
        // Without a discovery URL there is nothing to derive an id from, so the present one stays.
        service.generateSystemId();
        QCOMPARE(service.systemId, QStringLiteral("keep"));

        service.discoveryUrl = QUrl(QStringLiteral("https://example.org/gbfs.json"));
        // With a URL set, the generated id replaces "keep". It has to be the same for the same URL
        // in each run, since it names the file in the store. A "/" from the ordinary Base64
        // alphabet would be refused there, hence the URL-safe one.
        service.generateSystemId();
        // URL-safe alphabet, padding kept
        QCOMPARE(service.systemId, QStringLiteral("JW35vQ2KckxnL3c9uf8t7b1RRSg="));
    }

    void testShippedList()
    {
        QFile f(QStringLiteral(":/org.halvo.movari/gbfs/gbfs-feeds.json"));
        QVERIFY(f.open(QFile::ReadOnly));
        const auto content = f.readAll();
        QJsonParseError error;
        const auto list = QJsonDocument::fromJson(content, &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The two extra line breaks belong to the opening and closing brackets, so 1232 entries
        // take 1234 lines.
        QCOMPARE(content.count('\n'), list.size() + 2); // one object a line
        // the number the README gives
        QCOMPARE(list.size(), 1232);

        QString previousId;
        for (const auto &entry : list) {
            const auto obj = entry.toObject();
            // keys() is sorted, so this single comparison rejects missing and additional keys
            // alike.
            QCOMPARE(obj.keys(), (QStringList{QStringLiteral("boudingBox"), QStringLiteral("discoveryUrl"), QStringLiteral("systemId")}));
            const auto service = GBFSService::fromJson(obj);
            // Strictly ascending order excludes duplicates. As previousId starts out null, an
            // empty first id fails too.
            QVERIFY2(previousId < service.systemId, qPrintable(service.systemId)); // sorted, unique
            previousId = service.systemId;
            QCOMPARE(service.discoveryUrl.scheme(), QLatin1String("https"));
            QVERIFY(!service.discoveryUrl.host().isEmpty());
            const auto &box = service.boudingBox;
            // A box with swapped edges, x1 greater than x2, has a negative width and fails here.
            QVERIFY2(box.width() > 0 && box.height() > 0, qPrintable(service.systemId));
            QVERIFY(box.left() >= -180 && box.right() <= 180 && box.top() >= -90 && box.bottom() <= 90);
            const auto edges = obj.value(QLatin1String("boudingBox")).toObject();
            for (const auto &edge : edges) {
                // Edges have at most two decimals: 13.41 * 100 is 1341 up to rounding, while
                // 13.405 would give 1340.5 and be off by 0.5. The tolerance only absorbs the
                // binary error.
                QVERIFY(std::abs(edge.toDouble() * 100 - std::round(edge.toDouble() * 100)) < 1e-6);
            }
        }
    }

    // The rows name systems that must cover the point. Others may cover it as well, so the test
    // looks for these ids and doesn't compare the whole result.
    void testShippedListByCoordinate_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QStringList>("systems");
        QTest::newRow("Berlin") << QPointF(13.405, 52.52) << QStringList{QStringLiteral("dott-berlin"), QStringLiteral("nextbike_bn")};
        QTest::newRow("Munich") << QPointF(11.575, 48.137) << QStringList{QStringLiteral("dott-munich"), QStringLiteral("nextbike_ml")};
    }
    void testShippedListByCoordinate()
    {
        QFETCH(QPointF, point);
        QFETCH(QStringList, systems);
        // Undoes the fixture path set by init(). The reset has to follow, so that services() loads
        // the shipped list afresh.
        GBFSServiceRepository::setBuiltinListPathForTesting({});
        GBFSServiceRepository::resetForTesting();
        const auto &services = GBFSServiceRepository::services();
        QCOMPARE(services.size(), 1232);
        QStringList found;
        for (const auto &service : services) {
            if (service.boudingBox.contains(point)) {
                found.push_back(service.systemId);
            }
        }
        for (const auto &system : systems) {
            QVERIFY2(found.contains(system), qPrintable(found.join(QLatin1Char(' '))));
        }
        // The counter-check that boxes aren't simply huge: the Munich system must not cover
        // Berlin. The result of find() is used without a null check, so this id has to stay in the
        // shipped list.
        QVERIFY(!find(services, QStringLiteral("nextbike_ml"))->boudingBox.contains(QPointF(13.405, 52.52)));
    }
};

QTEST_GUILESS_MAIN(GbfsServiceRepositoryTest)

#include "gbfsservicerepositorytest.moc"
