/*
 * Measures how long the journey and stopover query models take to merge one batch of results into
 * the rows they already hold. Fake backends, registered through generated network files, each hold
 * back one batch. run() releases the batches one by one and times only the event processing that
 * follows. Results are computed from an index, so using an index twice yields an equal result, and
 * the final row count shows whether duplicates were merged. initTestCase() has to register the
 * backends before run() creates its Manager.
 */
#include "journeyquerymodel.h"
#include "stopoverquerymodel.h"

#include "backendfactory_p.h"
#include "configurablebackend.h"
#include "line.h"
#include "manager.h"
#include "route.h"
#include "runtimeresource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <vector>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr int ResultCount = 5000;
constexpr int BatchSize = 50;
constexpr int BatchCount = ResultCount / BatchSize;
constexpr int DuplicatesPerBatch = BatchSize / 5;
// 5000 results in 100 batches with 10 duplicates each leave 5000 - 100 * 10 = 4000 distinct ones.
// ResultCount has to stay a multiple of BatchSize, or the division for BatchCount drops the rest.
constexpr int DistinctCount = ResultCount - BatchCount * DuplicatesPerBatch;

// The number is padded to three digits: 7 gives bench_qm_007 and 100 gives bench_qm_100.
QString backendId(int i)
{
    // one backend per batch, and a last one that keeps the reply open until every batch
    // went through the model
    return u"bench_qm_%1"_s.arg(i, 3, 10, QChar(u'0'));
}

Location stop(const QString &name, float latitude, float longitude)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(name);
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// Result k departs in minute (k * 37) mod 4000, a minute of its own: batches interleave over
// the whole range, and only the duplicates meet rows with their key.
QDateTime departureOf(int k)
{
    // Result 1 departs 37 minutes and 10 seconds after 04:00, result 109 in minute 4033 % 4000 =
    // 33. Minutes stay unique only while DistinctCount shares no factor with 37. The extra 0, 10
    // or 20 seconds never reach the next minute.
    return QDateTime(QDate(2026, 3, 2), QTime(4, 0), Qt::UTC).addSecs(qint64(k) * 37 % DistinctCount * 60 + k % 3 * 10);
}

Route routeOf(int k)
{
    Line line;
    // Line names run from 100 to 499, so results 0 and 400 have the same line and direction and
    // differ only in their times.
    line.setName(u"%1"_s.arg(100 + k % 400));
    line.setMode(Line::Bus);
    Route route;
    route.setLine(line);
    route.setDirection(k % 2 ? u"Harbour"_s : u"Airport"_s);
    return route;
}

Journey journeyOf(int k)
{
    JourneySection section;
    section.setMode(JourneySection::PublicTransport);
    section.setFrom(stop(u"Alpha"_s, 0.5f, 0.5f));
    section.setTo(stop(u"Beta"_s, 0.52f, 0.56f));
    section.setScheduledDepartureTime(departureOf(k));
    section.setScheduledArrivalTime(departureOf(k).addSecs(25 * 60));
    section.setRoute(routeOf(k));
    Journey journey;
    journey.setSections({section});
    return journey;
}

Stopover stopoverOf(int k)
{
    Stopover stopover;
    stopover.setStopPoint(stop(u"Alpha"_s, 0.5f, 0.5f));
    stopover.setScheduledDepartureTime(departureOf(k));
    stopover.setRoute(routeOf(k));
    return stopover;
}

// Batch b: its share of the distinct results, then duplicates of results of other batches.
template <typename T>
std::vector<T> batch(int b, T (*resultOf)(int))
{
    std::vector<T> results;
    results.reserve(BatchSize);
    constexpr int perBatch = BatchSize - DuplicatesPerBatch;
    for (int i = 0; i < perBatch; ++i) {
        // Batch 2 takes the results 80 to 119. The 100 batches together cover 0 to 3999 once.
        results.push_back(resultOf(b * perBatch + i));
    }
    for (int i = 0; i < DuplicatesPerBatch; ++i) {
        // The multipliers scatter the picks: batch 1 starts with 7919 % 4000 = 3919, which belongs
        // to batch 97, and goes on with 648 from batch 16. A copy can therefore arrive long before
        // the batch it was taken from. The largest sum is about 1.7 million, which fits an int.
        results.push_back(resultOf((b * 7919 + i * 104729) % DistinctCount));
    }
    return results;
}
}

class QueryModelBenchmark : public QObject
{
    Q_OBJECT

    std::unique_ptr<RuntimeResource> m_resource;

    /** Feeds every batch through @p model and reports the time per batch. */
    template <typename Model, typename Request, typename T>
    void run(Model &model, const Request &request, T (*resultOf)(int), void (*addAnswer)(ConfigurableBackend *, std::vector<T> &&))
    {
        Manager manager;
        std::vector<ConfigurableBackend *> backends;
        for (int i = 0; i <= BatchCount; ++i) {
            // The view points into a temporary byte array that lives until the end of this
            // statement.
            backends.push_back(configurableBackend(manager, QLatin1StringView(backendId(i).toLatin1())));
            QVERIFY(backends.back());
        }
        for (int b = 0; b < BatchCount; ++b) {
            addAnswer(backends[std::size_t(b)], batch(b, resultOf));
        }
        // This answer stays held during the measurement, so the query is still unfinished after
        // the last batch. It is a failure and adds no rows.
        backends.back()->addAnswer(ScriptedBackend::Answer::failure(Reply::OtherError, {}, ScriptedBackend::Timing::Held));

        model.setManager(&manager);
        model.setRequest(request);
        // Waits with the event loop running, so the query has started before the first batch is
        // released.
        QTRY_VERIFY(model.isLoading());

        qint64 total = 0;
        for (int b = 0; b < BatchCount; ++b) {
            backends[std::size_t(b)]->releaseHeld(); // the reply's share of the work
            QElapsedTimer timer;
            timer.start();
            QCoreApplication::processEvents(); // the model's merge
            total += timer.nsecsElapsed();
        }
        backends.back()->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        // Exactly 4000 rows means that each duplicate met its counterpart and no distinct result
        // got lost.
        QCOMPARE(model.rowCount(), DistinctCount);
        // The average is reported by hand because only part of each loop pass is timed, which
        // QBENCHMARK around the loop could not express.
        QTest::setBenchmarkResult(qreal(total) / BatchCount, QTest::WalltimeNanoseconds);
    }

    static QStringList allBackends()
    {
        QStringList ids;
        for (int i = 0; i <= BatchCount; ++i) {
            ids.push_back(backendId(i));
        }
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the cache path is looked up. Without test mode the next line would
        // delete the user's real cache directory.
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari"_L1).removeRecursively();
        // Network files of type "navitia" now produce the configurable test backend, so it has to
        // be in place before a Manager is created.
        QVERIFY(BackendFactory::setConstructorForTest("navitia"_L1, &ConfigurableBackend::create));
        m_resource = std::make_unique<RuntimeResource>();
        // The area is the square from 0 to 1 in both directions, which contains Alpha at 0.5, 0.5
        // and Beta at 0.52, 0.56. Stops moved outside it would no longer be covered.
        const QByteArray config =
            "{\"type\":{\"navitia\":true},\"coverage\":{\"realtimeCoverage\":{\"area\":"
            "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1],[0,1],[0,0]]]}}}}";
        for (int i = 0; i <= BatchCount; ++i) {
            m_resource->addData(u"/org.halvo.movari/networks/"_s + backendId(i) + ".json"_L1, config);
        }
        QVERIFY2(m_resource->registerResource(), qPrintable(m_resource->errorString()));
    }

    void cleanupTestCase()
    {
        // Undoes the setup in reverse order.
        m_resource.reset();
        BackendFactory::setConstructorForTest("navitia"_L1, nullptr);
    }

    void journeysPerBatch()
    {
        JourneyRequest request(stop(u"Alpha"_s, 0.5f, 0.5f), stop(u"Beta"_s, 0.52f, 0.56f));
        // Result 0 has the earliest departure of all, so no generated result lies before the
        // requested time.
        request.setDepartureTime(departureOf(0));
        request.setBackendIds(allBackends());
        JourneyQueryModel model;
        // The template arguments are spelled out because T cannot be deduced from a lambda. With T
        // known, the lambda converts to the function pointer, which works only as long as it
        // captures nothing.
        run<JourneyQueryModel, JourneyRequest, Journey>(model, request, &journeyOf, [](ConfigurableBackend *backend, std::vector<Journey> &&journeys) {
            backend->addAnswer(ScriptedBackend::Answer::withJourneys(std::move(journeys), ScriptedBackend::Timing::Held));
        });
    }

    void stopoversPerBatch()
    {
        StopoverRequest request(stop(u"Alpha"_s, 0.5f, 0.5f));
        request.setDateTime(departureOf(0));
        request.setBackendIds(allBackends());
        StopoverQueryModel model;
        run<StopoverQueryModel, StopoverRequest, Stopover>(model, request, &stopoverOf, [](ConfigurableBackend *backend, std::vector<Stopover> &&stopovers) {
            backend->addAnswer(ScriptedBackend::Answer::withStopovers(std::move(stopovers), ScriptedBackend::Timing::Held));
        });
    }
};

QTEST_GUILESS_MAIN(QueryModelBenchmark)

#include "querymodelbenchmark.moc"
