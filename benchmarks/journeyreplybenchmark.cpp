/*
 * Times how long a JourneyReply takes to combine the answers of five scripted backends. The
 * backends and their journey lists are built once, before any measurement. Each measured pass then
 * hands every backend its list as a ready answer, starts the query and counts the journeys in the
 * result. As the lists overlap on purpose, the final count also shows whether equal trips were
 * merged.
 */
#include "journeyreply.h"
#include "scriptedbackend.h"

#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <vector>

using namespace Movari;
using namespace Movari::Test;

namespace {
constexpr int BackendCount = 5;
constexpr int JourneysPerBackend = 100;
// Backend b holds trips b * 25 to b * 25 + 99, so the last one ends at trip 199. With a value
// above JourneysPerBackend the ranges would have gaps, and the count expected in mergeFiveBackends
// would no longer hold.
constexpr int Overlap = 25; // each backend's trips start this many trips after the previous backend's

Location place(const QString &name, float lat, float lon, Location::Type type = Location::Stop)
{
    Location loc;
    loc.setType(type);
    loc.setName(name);
    loc.setCoordinate(lat, lon);
    return loc;
}

// Trip k as backend b reports it: a walk to the stop, one ride, a walk to the destination.
// The backends overlap, so most trips arrive from several of them, written a little differently.
Journey trip(int k, int b)
{
    const QDateTime base(QDate(2024, 1, 15), QTime(6, 0), Qt::UTC);
    // Trips leave three minutes apart from 06:00 UTC on: trip 10 at 06:30, trip 199 at 15:57.
    const auto dep = base.addSecs(k * 180);
    const bool longNames = b % 2 == 1;
    const auto from = place(longNames ? QStringLiteral("Berlin Hackescher Markt") : QStringLiteral("Hackescher Markt"), 52.5225f, 13.4025f);
    const auto to = place(longNames ? QStringLiteral("Berlin Zoologischer Garten") : QStringLiteral("Zoologischer Garten"), 52.5068f, 13.3323f);

    JourneySection access;
    access.setMode(JourneySection::Walking);
    access.setFrom(place(QStringLiteral("Rosenthaler Straße 40"), 52.5262f, 13.4019f, Location::Place));
    access.setTo(from);
    access.setScheduledDepartureTime(dep.addSecs(-300));
    access.setScheduledArrivalTime(dep.addSecs(-60));
    access.setDistance(400);

    JourneySection ride;
    ride.setMode(JourneySection::PublicTransport);
    ride.setFrom(from);
    ride.setTo(to);
    ride.setScheduledDepartureTime(dep);
    ride.setScheduledArrivalTime(dep.addSecs(20 * 60));
    // Backends 0 and 3 report a delay of two minutes, the others only the schedule, so merging
    // meets the same trip with and without expected times.
    if (b % 3 == 0) {
        ride.setExpectedDepartureTime(dep.addSecs(120));
        ride.setExpectedArrivalTime(dep.addSecs(22 * 60));
    }
    // Platform and line depend on k alone, so every backend gives the same ones for a trip: trip 5
    // leaves from platform 2 as S5.
    ride.setScheduledDeparturePlatform(QStringLiteral("%1").arg(1 + k % 4));
    Line line;
    line.setName(QStringLiteral("S%1").arg(3 + k % 4 * 2));
    line.setMode(Line::RapidTransit);
    Route route;
    route.setLine(line);
    route.setDirection(QStringLiteral("Spandau"));
    ride.setRoute(route);

    JourneySection egress;
    egress.setMode(JourneySection::Walking);
    egress.setFrom(to);
    egress.setTo(place(QStringLiteral("Budapester Straße 1"), 52.5055f, 13.3380f, Location::Place));
    egress.setScheduledDepartureTime(dep.addSecs(21 * 60));
    egress.setScheduledArrivalTime(dep.addSecs(26 * 60));

    Journey journey;
    journey.setSections({access, ride, egress});
    return journey;
}
}

class JourneyReplyBenchmark : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<ScriptedBackend>> m_backends;
    // Shares its index with m_backends: entry b is what backend b answers.
    std::vector<std::vector<Journey>> m_answers;

    std::size_t runOnce()
    {
        std::vector<const AbstractBackend *> backends;
        for (int b = 0; b < BackendCount; ++b) {
            // answered at once, so the whole reply runs inside the measurement
            m_backends[b]->addAnswer(ScriptedBackend::Answer::withJourneys(m_answers[b], ScriptedBackend::Timing::Synchronous));
            backends.push_back(m_backends[b].get());
        }
        JourneyRequest req(place(QStringLiteral("Rosenthaler Straße 40"), 52.5262f, 13.4019f, Location::Place),
                           place(QStringLiteral("Budapester Straße 1"), 52.5055f, 13.3380f, Location::Place));
        req.setDateTime(QDateTime(QDate(2024, 1, 15), QTime(6, 0), Qt::UTC));
        // The result is read right after the query starts, without an event loop in between; this
        // relies on the synchronous answers queued above.
        JourneyReply reply(req);
        startQuery(&reply, backends);
        return reply.result().size();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        for (int b = 0; b < BackendCount; ++b) {
            m_backends.push_back(std::make_unique<ScriptedBackend>(QStringLiteral("xx_bench%1").arg(b)));
            std::vector<Journey> journeys;
            for (int i = 0; i < JourneysPerBackend; ++i) {
                journeys.push_back(trip(b * Overlap + i, b));
            }
            m_answers.push_back(std::move(journeys));
        }
    }

    // 500 journeys from 5 backends: clean-up, time zones, line lookup, sorting and merging;
    // the time per iteration is the time per reply
    void mergeFiveBackends()
    {
        std::size_t count = 0;
        QBENCHMARK {
            count = runOnce();
        }
        // 4 * 25 + 100 = 200 distinct trips remain of the 500 journeys fed in.
        QCOMPARE(count, std::size_t((BackendCount - 1) * Overlap + JourneysPerBackend));
    }
};

QTEST_GUILESS_MAIN(JourneyReplyBenchmark)

#include "journeyreplybenchmark.moc"
