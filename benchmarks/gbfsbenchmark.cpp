/*
 * Times two steps of GBFS handling that work on local data: loading the service repository, and
 * building a vehicle type table with many look-ups in it. initTestCase fills an emptied test cache
 * with stored services and writes a built-in list that partly overlaps them, and benchmarkLoad
 * relies on both. The look-up benchmark writes the feed it needs itself.
 */
#include "gbfsfeedcache_p.h"
#include "gbfsservice_p.h"
#include "gbfsservicerepository_p.h"
#include "gbfsvehicletypetable_p.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Movari;

namespace {
// The same number always gives the same record, which is how the built-in list and the stored
// records come to share ids. Number 205 becomes system-0205 with its box starting at 10.5, 45.2.
GBFSService makeService(int i)
{
    GBFSService service;
    service.systemId = QStringLiteral("system-%1").arg(i, 4, 10, QLatin1Char('0'));
    service.discoveryUrl = QUrl(QStringLiteral("https://gbfs.example.org/%1/gbfs.json").arg(i));
    service.boudingBox = QRectF(10.0 + (i % 100) * 0.1, 45.0 + (i / 100) * 0.1, 0.2, 0.15);
    return service;
}
}

class GbfsBenchmark : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode has to be on before the path is looked up, or the user's own cache would be
        // deleted.
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.halvo.movari/gbfs")).removeRecursively();

        // a built-in list of 613 systems, half of them replaced by stored records, plus
        // 300 stored systems of their own
        QByteArray list = "[\n";
        // The list takes the even numbers from 0 to 1224. The records stored below are 0 to 599,
        // so the 300 even ones among them occur in both.
        for (int i = 0; i < 613; ++i) {
            list += QJsonDocument(GBFSService::toJson(makeService(i * 2))).toJson(QJsonDocument::Compact);
            list += i < 612 ? ",\n" : "\n";
        }
        list += "]\n";
        QFile f(m_dir.filePath(QStringLiteral("gbfs-feeds.json")));
        QVERIFY(f.open(QFile::WriteOnly));
        f.write(list);
        f.close();
        GBFSServiceRepository::setBuiltinListPathForTesting(f.fileName());
        for (int i = 0; i < 600; ++i) {
            GBFSServiceRepository::store(makeService(i));
        }
    }

    void benchmarkLoad()
    {
        QElapsedTimer timer;
        timer.start();
        int runs = 0;
        QBENCHMARK {
            GBFSServiceRepository::load();
            ++runs;
        }
        // A system found in both sources counts once, which leaves 913.
        QCOMPARE(GBFSServiceRepository::services().size(), 600 + 613 - 300);
        qInfo("load(): %.2f ms per run, %zu services", double(timer.elapsed()) / runs, GBFSServiceRepository::services().size());
    }

    void benchmarkVehicleTypeLookup()
    {
        GBFSService service;
        service.systemId = QStringLiteral("types");
        QJsonArray types;
        static const char *const formFactors[] = {"bicycle", "scooter_standing", "moped", "car", "cargo_bicycle"};
        static const char *const propulsions[] = {"human", "electric", "electric_assist", "combustion"};
        for (int i = 0; i < 200; ++i) {
            // 7919 and 1000 have no common factor, so the 200 ids are distinct but out of order:
            // 0, 919, 838 and so on.
            types.push_back(QJsonObject{{QLatin1String("vehicle_type_id"), QString::number(i * 7919 % 1000)},
                                        {QLatin1String("name"), QStringLiteral("Type %1").arg(i)},
                                        {QLatin1String("form_factor"), QLatin1String(formFactors[i % 5])},
                                        {QLatin1String("propulsion_type"), QLatin1String(propulsions[i % 4])}});
        }
        // The table below is given only the service, so the types have to be in the cache under
        // the same system id before it is built.
        GBFSFeedCache(service.systemId)
            .write(GBFS::VehicleTypesFeed, QJsonDocument(QJsonObject{{QLatin1String("ttl"), 60}, {QLatin1String("data"), QJsonObject{{QLatin1String("vehicle_types"), types}}}}));
        QStringList ids;
        // The strings are made up front to keep number formatting out of the measurement. Only 200
        // of these 1000 ids have a type, so most look-ups are misses.
        for (int i = 0; i < 1000; ++i) {
            ids.push_back(QString::number(i));
        }

        QElapsedTimer timer;
        timer.start();
        int runs = 0;
        int found = 0;
        QBENCHMARK {
            const GBFSVehicleTypeTable table(service);
            for (int i = 0; i < 100000; ++i) {
                found += table.lookup(ids[i % 1000]).typeId.isEmpty() ? 0 : 1;
            }
            ++runs;
        }
        QVERIFY(found > 0);
        // The lower bound of 1 avoids a division by zero when the runs take less than a
        // millisecond.
        qInfo("vehicle types: table + 100000 look-ups in %.2f ms, %.0f look-ups/s", double(timer.elapsed()) / runs,
              100000.0 * runs * 1000.0 / std::max<qint64>(1, timer.elapsed()));
    }
};

QTEST_GUILESS_MAIN(GbfsBenchmark)

#include "gbfsbenchmark.moc"
