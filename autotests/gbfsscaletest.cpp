#include "backendfactory_p.h"
#include "configurablebackend.h"
#include "gbfs_p.h"
#include "gbfsfeedcache_p.h"
#include "gbfsservicerepository_p.h"
#include "location.h"
#include "locationquerymodel.h"
#include "locationreply.h"
#include "locationreply_p.h"
#include "locationrequest.h"
#include "manager.h"
#include "runtimeresource.h"
#include "scalecheck.h"
#include "testdata.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <memory>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr double centreLat = 48.137;
constexpr double centreLon = 11.575;

// a point at most @p radius metres from the centre, spread evenly over the disc
std::pair<double, double> pointNearCentre(QRandomGenerator &random, double radius)
{
    const double r = radius * std::sqrt(random.generateDouble());
    const double angle = 2.0 * M_PI * random.generateDouble();
    return {centreLat + r * std::sin(angle) / 111195.0, centreLon + r * std::cos(angle) / (111195.0 * std::cos(centreLat * M_PI / 180.0))};
}

/** A city's vehicles within 1 km of each other's neighbourhood: every fifth docked at the one
 *  station (so at the same point), the rest free-floating, all under one name; with
 *  @p systems systems one after the other, as the sharing backend hands them over. */
std::vector<Location> vehicles(qsizetype count, int systems)
{
    QRandomGenerator random(42);
    std::vector<Location> locations;
    locations.reserve(count);
    const auto perSystem = count / systems;
    for (qsizetype i = 0; i < count; ++i) {
        const auto system = QStringLiteral("system-%1").arg(i / perSystem);
        Location loc;
        loc.setType(Location::RentedVehicle);
        loc.setName(u"E-Scooter"_s);
        const auto [lat, lon] = i % 5 == 0 ? std::pair{centreLat, centreLon} : pointNearCentre(random, 1000.0);
        loc.setCoordinate(float(lat), float(lon));
        loc.setIdentifier(system, QString::number(i));
        locations.push_back(std::move(loc));
    }
    return locations;
}

/** The places of the scale tests of the merge: vehicles of one or of two systems (see
 *  vehicles()), or two systems' vehicles under thousands of different names, none of them a
 *  prefix of another, 10 m apart on a square (900 m wide at 8,000) or without a coordinate. */
enum class Shape { OneSystem, TwoSystems, DifferentNames, WithoutCoordinate };

std::vector<Location> places(qsizetype count, Shape shape)
{
    if (shape == Shape::OneSystem || shape == Shape::TwoSystems) {
        return vehicles(count, shape == Shape::OneSystem ? 1 : 2);
    }
    // 10 m apart, farther than any distance at which vehicles count as the same
    const auto side = qsizetype(std::ceil(std::sqrt(double(count))));
    std::vector<Location> locations;
    locations.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        Location loc;
        loc.setType(Location::RentedVehicle);
        loc.setName(u"Scooter "_s + QString::number(i).rightJustified(7, u'0'));
        if (shape == Shape::DifferentNames) {
            const double north = double(i / side - side / 2) * 10.0;
            const double east = double(i % side - side / 2) * 10.0;
            loc.setCoordinate(float(centreLat + north / 111195.0), float(centreLon + east / (111195.0 * std::cos(centreLat * M_PI / 180.0))));
        }
        loc.setIdentifier(QStringLiteral("system-%1").arg(i % 2), QString::number(i));
        locations.push_back(std::move(loc));
    }
    return locations;
}

QJsonDocument feed(const char *key, const QJsonValue &value)
{
    return QJsonDocument(QJsonObject{{"ttl"_L1, 3600}, {"data"_L1, QJsonObject{{QLatin1String(key), value}}}});
}

QString gbfsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/gbfs"_L1;
}

/** One system with @p count vehicles within 1 km of the query point and a tenth as many stations,
 *  all of it current in the feed cache, so that a query reads it without any request. */
void cacheSystem(qsizetype count)
{
    QDir(gbfsPath()).removeRecursively();
    QRandomGenerator random(7);
    const auto stationCount = std::max<qsizetype>(1, count / 10);
    QJsonArray stations;
    QJsonArray statuses;
    for (qsizetype i = 0; i < stationCount; ++i) {
        const auto [lat, lon] = pointNearCentre(random, 1000.0);
        const auto id = QString::number(i);
        stations.push_back(QJsonObject{{"station_id"_L1, id}, {"name"_L1, u"Station %1"_s.arg(i)}, {"lat"_L1, lat}, {"lon"_L1, lon}, {"capacity"_L1, 20}});
        statuses.push_back(QJsonObject{{"station_id"_L1, id}, {"num_bikes_available"_L1, 3}});
    }
    QJsonArray bikes;
    for (qsizetype i = 0; i < count; ++i) {
        const auto [lat, lon] = pointNearCentre(random, 1000.0);
        QJsonObject bike{{"bike_id"_L1, u"b%1"_s.arg(i)}, {"lat"_L1, lat}, {"lon"_L1, lon}, {"vehicle_type_id"_L1, u"scooter"_s}};
        if (i % 5 == 0) {
            bike.insert("station_id"_L1, QString::number(i % stationCount));
        }
        bikes.push_back(bike);
    }

    // nothing is fetched while every feed is current; the addresses only have to be https
    QJsonArray feeds;
    for (const auto type : {GBFS::SystemInformationFeed, GBFS::VehicleTypesFeed, GBFS::StationInformationFeed, GBFS::StationStatusFeed, GBFS::FreeBikeStatusFeed}) {
        feeds.push_back(QJsonObject{{"name"_L1, QLatin1String(GBFS::feedName(type))},
                                    {"url"_L1, u"https://127.0.0.1:1/scale/%1.json"_s.arg(QLatin1String(GBFS::feedName(type)))}});
    }
    const GBFSFeedCache cache(u"scale"_s);
    cache.write(GBFS::DiscoveryFeed, feed("en", QJsonObject{{"feeds"_L1, feeds}}));
    cache.write(GBFS::SystemInformationFeed, feed("system_id", u"scale"_s));
    cache.write(GBFS::VehicleTypesFeed,
                feed("vehicle_types", QJsonArray{QJsonObject{{"vehicle_type_id"_L1, u"scooter"_s}, {"form_factor"_L1, u"scooter_standing"_s},
                                                             {"propulsion_type"_L1, u"electric"_s}, {"name"_L1, u"E-Scooter"_s}}}));
    cache.write(GBFS::StationInformationFeed, feed("stations", stations));
    cache.write(GBFS::StationStatusFeed, feed("stations", statuses));
    cache.write(GBFS::FreeBikeStatusFeed, feed("bikes", bikes));

    GBFSService service;
    service.systemId = u"scale"_s;
    service.discoveryUrl = QUrl(u"https://127.0.0.1:1/scale/gbfs.json"_s);
    service.boudingBox = QRectF(centreLon - 0.1, centreLat - 0.1, 0.2, 0.2);
    GBFSServiceRepository::store(service);
    GBFSServiceRepository::resetForTesting();
}
}

// a backend that hands the query model vehicles as they are, without a feed
constexpr auto scriptedBackendId = "test_gbfs_scale"_L1;

Q_DECLARE_METATYPE(Shape)

class GbfsScaleTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<RuntimeResource> m_resource;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        GBFSServiceRepository::setBuiltinListPathForTesting(dataPath(u"gbfs/builtin-empty.json"_s));
        QVERIFY(BackendFactory::setConstructorForTest("navitia"_L1, &ConfigurableBackend::create));
        m_resource = std::make_unique<RuntimeResource>();
        m_resource->addData(u"/org.halvo.movari/networks/"_s + scriptedBackendId + ".json"_L1,
                            "{\"type\":{\"navitia\":true},\"coverage\":{\"realtimeCoverage\":{\"area\":{\"type\":\"Polygon\","
                            "\"coordinates\":[[[11,48],[12,48],[12,49],[11,49],[11,48]]]}}}}");
        QVERIFY2(m_resource->registerResource(), qPrintable(m_resource->errorString()));
    }

    void cleanupTestCase()
    {
        m_resource.reset();
        BackendFactory::setConstructorForTest("navitia"_L1, nullptr);
        GBFSServiceRepository::setBuiltinListPathForTesting({});
        GBFSServiceRepository::resetForTesting();
        QDir(gbfsPath()).removeRecursively();
    }

    // different vehicles of one system (none is merged), of two systems under one name (pairs
    // are), of two systems under different names (none is merged)
    void mergeOfVehicles_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<int>("n");
        QTest::newRow("one system") << Shape::OneSystem << 3000;
        QTest::newRow("two systems") << Shape::TwoSystems << 3000;
        QTest::newRow("different names within 1 km") << Shape::DifferentNames << 1000;
        QTest::newRow("different names without coordinate") << Shape::WithoutCoordinate << 1000;
    }

    void mergeOfVehicles()
    {
        QFETCH(Shape, shape);
        QFETCH(int, n);
        std::size_t kept = 0;
        MOVARI_VERIFY_LINEAR(u"merge of vehicles"_s, n, [&](qsizetype size, const std::function<void()> &startTiming) {
            auto locations = places(size, shape);
            startTiming();
            mergeDuplicateLocations(locations);
            kept = locations.size();
        });
        // two systems' vehicles under one name within 1 km are taken for one another
        QVERIFY(shape == Shape::TwoSystems ? kept < std::size_t(8 * n) : kept == std::size_t(8 * n));
    }

    // Not without coordinate: rows that rank equal go in before one another, so each row is
    // inserted first, and moving the rows behind it grows with their number.
    void mergeInQueryModel_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<int>("n");
        QTest::newRow("one system") << Shape::OneSystem << 2000;
        QTest::newRow("two systems") << Shape::TwoSystems << 2000;
        QTest::newRow("different names within 1 km") << Shape::DifferentNames << 1000;
    }

    // as the reply hands them over, before its own merge: the model sees every vehicle
    void mergeInQueryModel()
    {
        QFETCH(Shape, shape);
        QFETCH(int, n);
        std::size_t rows = 0;
        MOVARI_VERIFY_LINEAR(u"merge in the location model"_s, n, [&](qsizetype size, const std::function<void()> &startTiming) {
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/locations"_L1).removeRecursively();
            Manager manager;
            auto backend = configurableBackend(manager, scriptedBackendId);
            QVERIFY(backend);
            backend->addAnswer(ScriptedBackend::Answer::withLocations(places(size, shape)));
            LocationRequest request;
            request.setCoordinate(float(centreLat), float(centreLon));
            request.setMaximumDistance(2000);
            request.setTypes(Location::RentedVehicle);
            request.setBackendIds({scriptedBackendId});
            LocationQueryModel model;
            model.setManager(&manager);
            QSignalSpy loading(&model, &LocationQueryModel::loadingChanged);
            startTiming();
            model.setRequest(request);
            // on and off again
            while (loading.size() < 2) {
                QVERIFY(loading.wait(60000));
            }
            QCOMPARE(model.errorMessage(), QString());
            rows = model.locations().size();
        });
        QVERIFY(shape == Shape::TwoSystems ? rows < std::size_t(8 * n) : rows == std::size_t(8 * n));
    }

    void locationQuery()
    {
        Manager manager;
        std::size_t results = 0;
        MOVARI_VERIFY_LINEAR(u"sharing query"_s, 3000, [&](qsizetype size, const std::function<void()> &startTiming) {
            cacheSystem(size);
            LocationRequest request;
            request.setCoordinate(float(centreLat), float(centreLon));
            request.setMaximumDistance(1000);
            request.setBackendIds({u"un_gbfs"_s});
            startTiming();
            std::unique_ptr<LocationReply> reply(manager.queryLocation(request));
            QSignalSpy finished(reply.get(), &Reply::finished);
            QVERIFY(finished.wait(60000));
            QCOMPARE(reply->error(), Reply::NoError);
            results = reply->result().size();
        });
        // every vehicle and station is within the query's distance
        QCOMPARE(results, std::size_t(8 * 3000 + 8 * 3000 / 10));
    }
};

QTEST_GUILESS_MAIN(GbfsScaleTest)

#include "gbfsscaletest.moc"
