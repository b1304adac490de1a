/*
 * Times one location query for rental vehicles from start to finish, against feeds served over TLS
 * by a local fixture server. initTestCase generates the station, vehicle and type feeds, registers
 * them under the URLs that the discovery feed names, and writes a service list with that one
 * system in it. benchmarkQuery then runs the same query twice. The order matters: the first run
 * starts after the cache directory was removed, the second with whatever the first left there.
 */
#include "gbfsservicerepository_p.h"
#include "fixtureserver.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "manager.h"
#include "testcertificates.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// The grid in initTestCase is 50 columns by 40 rows, so its divisors have to change together with
// this count.
constexpr int stationCount = 2000;
// MOVARI_GBFS_BENCHMARK_VEHICLES sets another count, to see how the query grows
const int vehicleCount = qEnvironmentVariableIntValue("MOVARI_GBFS_BENCHMARK_VEHICLES") > 0 ? qEnvironmentVariableIntValue("MOVARI_GBFS_BENCHMARK_VEHICLES") : 50000;
constexpr double centreLat = 48.137;
constexpr double centreLon = 11.575;

// Wraps a value as data.<key> in the envelope the feeds share. It takes a single key, so a feed
// with several fields directly under data has to be built by hand.
QByteArray feed(const char *key, const QJsonValue &value)
{
    return QJsonDocument(QJsonObject{{"last_updated"_L1, 1735300000}, {"ttl"_L1, 0}, {"version"_L1, u"2.3"_s},
                                     {"data"_L1, QJsonObject{{QLatin1String(key), value}}}})
        .toJson(QJsonDocument::Compact);
}

// ru_maxrss is a high-water mark for the whole process and never falls. The figure therefore
// includes building the fixtures, and the second query's figure can't be lower than the first's.
// Linux reports it in KiB.
long peakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
}

class GbfsBackendBenchmark : public QObject
{
    Q_OBJECT
private:
    TestCertificates m_certs;
    FixtureServer m_server;
    // Holds the service list, and deletes it on destruction, so it has to live as long as the
    // tests that use the list.
    QTemporaryDir m_dir;

    // Each call creates its own Manager, so no state of that object carries over from the cold
    // query to the warm one. A failing check returns from this helper only: the test is marked as
    // failed, but benchmarkQuery goes on with its next call.
    void query(const char *label)
    {
        Manager manager;
        LocationRequest request;
        request.setCoordinate(float(centreLat), float(centreLon));
        request.setMaximumDistance(1000);
        request.setBackendIds({u"un_gbfs"_s});
        QElapsedTimer timer;
        timer.start();
        // The caller owns the reply. Being declared after the manager, it is destroyed before it.
        std::unique_ptr<LocationReply> reply(manager.queryLocation(request));
        QSignalSpy finished(reply.get(), &Reply::finished);
        // wait() runs the event loop and counts only signals emitted from now on, so the reply
        // must not finish inside queryLocation().
        QVERIFY(finished.wait(60000));
        // Logged before the error check, so a failed query still reports its figures, and before
        // clearRequests() sets the request count back for the next query.
        qInfo("%s: %lld ms, %zu locations, %zu requests, peak memory %ld KiB", label, timer.elapsed(), reply->result().size(),
              m_server.requests().size(), peakMemoryKiB());
        QCOMPARE(reply->error(), Reply::NoError);
        m_server.clearRequests();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the path is looked up below, otherwise the removal would hit the
        // user's real cache.
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/gbfs"_L1).removeRecursively();
        QVERIFY2(m_certs.generate(), qPrintable(m_certs.errorString()));
        // New TLS connections start from the default configuration, so the test CA has to be in it
        // before the first query connects.
        auto ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_certs.caCertificates());
        QSslConfiguration::setDefaultConfiguration(ssl);
        QVERIFY(m_server.listenTls(m_certs.serverConfiguration()));

        // stations on a grid of about 11 km square, vehicles spread over it, one in five docked
        QJsonArray stations, statuses, bikes;
        // The remainder picks the latitude step and the integer quotient the longitude step.
        // Station 123 is at step 23 of row 2: 48.087 + 0.046 = 48.133 and 11.525 + 0.005 = 11.530.
        for (int i = 0; i < stationCount; ++i) {
            const auto id = QString::number(1000000 + i);
            stations.push_back(QJsonObject{{"station_id"_L1, id}, {"name"_L1, u"Station %1"_s.arg(i)},
                                           {"lat"_L1, centreLat - 0.05 + 0.1 * (i % 50) / 50.0}, {"lon"_L1, centreLon - 0.05 + 0.1 * (i / 50) / 40.0},
                                           {"capacity"_L1, 20}, {"vehicle_capacity"_L1, QJsonObject{{"bike"_L1, 15}, {"ebike"_L1, 5}}}});
            statuses.push_back(QJsonObject{{"station_id"_L1, id}, {"num_bikes_available"_L1, i % 20},
                                           {"vehicle_types_available"_L1, QJsonArray{QJsonObject{{"vehicle_type_id"_L1, u"bike"_s}, {"count"_L1, i % 15}}}}});
        }
        for (int i = 0; i < vehicleCount; ++i) {
            // Multiplying by a prime and reducing by another scatters the vehicles in a repeatable
            // way: vehicle 1 gets 0.1 * 7919 / 10007, about 0.079 degrees, above the southern
            // edge. The products need 64 bits, as i * 104729 exceeds an int from i = 20506 on.
            QJsonObject bike{{"bike_id"_L1, u"v%1"_s.arg(i)}, {"lat"_L1, centreLat - 0.05 + 0.1 * ((qint64(i) * 7919) % 10007) / 10007.0},
                             {"lon"_L1, centreLon - 0.05 + 0.1 * ((qint64(i) * 104729) % 10009) / 10009.0}, {"is_reserved"_L1, i % 50 == 0},
                             {"is_disabled"_L1, false}, {"vehicle_type_id"_L1, i % 3 == 0 ? u"ebike"_s : u"scooter"_s},
                             {"current_range_meters"_L1, 1000 + i % 30000}};
            // A docked vehicle keeps its scattered position and only adds the station id. With
            // 50000 vehicles, 10000 are docked, 25 at each station whose index is a multiple of
            // five.
            if (i % 5 == 0) {
                bike.insert("station_id"_L1, QString::number(1000000 + i % stationCount));
            }
            bikes.push_back(bike);
        }
        const QJsonArray types{QJsonObject{{"vehicle_type_id"_L1, u"bike"_s}, {"form_factor"_L1, u"bicycle"_s}, {"propulsion_type"_L1, u"human"_s}},
                               QJsonObject{{"vehicle_type_id"_L1, u"ebike"_s}, {"form_factor"_L1, u"bicycle"_s}, {"propulsion_type"_L1, u"electric_assist"_s}},
                               QJsonObject{{"vehicle_type_id"_L1, u"scooter"_s}, {"form_factor"_L1, u"scooter_standing"_s}, {"propulsion_type"_L1, u"electric"_s}}};

        const auto url = [this](const char *name) {
            return m_server.url(u"/bench/%1.json"_s.arg(QLatin1String(name))).toString();
        };
        QJsonArray feeds;
        // These names form the URLs in the discovery feed and have to match the paths registered
        // below.
        for (const char *name : {"system_information", "vehicle_types", "station_information", "station_status", "free_bike_status"}) {
            feeds.push_back(QJsonObject{{"name"_L1, QLatin1String(name)}, {"url"_L1, url(name)}});
        }
        m_server.setResponse("/bench/gbfs.json", FixtureResponse::json(feed("en", QJsonObject{{"feeds"_L1, feeds}})));
        m_server.setResponse("/bench/system_information.json",
                             FixtureResponse::json(QJsonDocument(QJsonObject{{"ttl"_L1, 0}, {"data"_L1, QJsonObject{{"system_id"_L1, u"bench"_s}, {"name"_L1, u"Bench"_s}}}})
                                                       .toJson(QJsonDocument::Compact)));
        m_server.setResponse("/bench/vehicle_types.json", FixtureResponse::json(feed("vehicle_types", types)));
        m_server.setResponse("/bench/station_information.json", FixtureResponse::json(feed("stations", stations)));
        m_server.setResponse("/bench/station_status.json", FixtureResponse::json(feed("stations", statuses)));
        m_server.setResponse("/bench/free_bike_status.json", FixtureResponse::json(feed("bikes", bikes)));

        // the one system there is
        QFile list(m_dir.filePath(u"gbfs-feeds.json"_s));
        QVERIFY(list.open(QFile::WriteOnly));
        GBFSService service;
        service.systemId = u"bench"_s;
        service.discoveryUrl = m_server.url(u"/bench/gbfs.json"_s);
        // x is longitude and y latitude. The box reaches 0.1 degrees to each side of the centre,
        // twice as far as the stations and vehicles.
        service.boudingBox = QRectF(centreLon - 0.1, centreLat - 0.1, 0.2, 0.2);
        list.write(QJsonDocument(QJsonArray{GBFSService::toJson(service)}).toJson());
        // Closing flushes the buffered JSON, so the list is complete on disk before its path is
        // handed over.
        list.close();
        GBFSServiceRepository::setBuiltinListPathForTesting(list.fileName());
    }

    void benchmarkQuery()
    {
        query("cold (feeds fetched)");
        query("warm (all feeds current)");
    }
};

QTEST_GUILESS_MAIN(GbfsBackendBenchmark)

#include "gbfsbackendbenchmark.moc"
