/*
 * Measures looking up a line by position, name and mode, using a fixed list of queries in several
 * cities. One test lets QBENCHMARK time a pass over the list, the other times a fixed number of
 * passes itself and prints lookups per second. Both count the hits, which uses the results and
 * shows that the lookup found something.
 */
#include "linemetadata.h"

#include <QElapsedTimer>
#include <QTest>

#include <vector>

using namespace Movari;

namespace {
struct Query {
    double latitude;
    double longitude;
    QString name;
    Line::Mode mode;
};

// hits, misses by name, misses by mode and places without any line, as a reply sees them
std::vector<Query> queries()
{
    return {
        {52.5219, 13.4132, QStringLiteral("M4"), Line::Tramway},
        {52.5251, 13.3694, QStringLiteral("S1"), Line::Train},
        {52.5069, 13.3323, QStringLiteral("U9"), Line::Metro},
        {52.5219, 13.4132, QStringLiteral("M5"), Line::Tramway},
        {52.5219, 13.4132, QStringLiteral("100"), Line::Bus},
        {51.5155, -0.1410, QStringLiteral("Central"), Line::Metro},
        {51.5033, -0.1195, QStringLiteral("Jubilee"), Line::Unknown},
        {48.8584, 2.2945, QStringLiteral("6"), Line::Metro},
        {48.8738, 2.2950, QStringLiteral("RER A"), Line::RapidTransit},
        {43.2630, -2.9350, QStringLiteral("L1"), Line::Metro},
        {47.3769, 8.5417, QStringLiteral("S3"), Line::RapidTransit},
        {-33.8688, 151.2093, QStringLiteral("T1"), Line::Train},
    };
}
}

class LineMetaDataBenchmark : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void find()
    {
        const auto qs = queries();
        int found = 0;
        // The hit count adds up over all passes and is not reset, so only a check against zero
        // makes sense afterwards.
        QBENCHMARK {
            for (const auto &q : qs) {
                found += LineMetaData::find(q.latitude, q.longitude, q.name, q.mode).isNull() ? 0 : 1;
            }
        }
        QVERIFY(found > 0);
    }

    void lookupsPerSecond()
    {
        const auto qs = queries();
        // With the 12 queries above this makes 240,000 lookups.
        constexpr int rounds = 20000;
        int found = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < rounds; ++i) {
            for (const auto &q : qs) {
                found += LineMetaData::find(q.latitude, q.longitude, q.name, q.mode).isNull() ? 0 : 1;
            }
        }
        // At least one nanosecond, so that the division below can't be by zero.
        const auto ns = std::max<qint64>(timer.nsecsElapsed(), 1);
        const auto lookups = double(rounds) * double(qs.size());
        qInfo("LineMetaData::find: %.0f lookups per second (%d hits in %.0f lookups)", lookups * 1e9 / double(ns), found, lookups);
        QVERIFY(found > 0);
    }
};

QTEST_GUILESS_MAIN(LineMetaDataBenchmark)

#include "linemetadatabenchmark.moc"
