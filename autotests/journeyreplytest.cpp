/*
 * Runs JourneyReply with scripted backends and checks what it does with their journeys: cleaning
 * up short sections, merging walks, dropping implausible paths and journeys, completing time zones
 * and merging the answers of several backends. Further slots cover negative cache entries, the
 * requests for the next and previous page, and errors. The helpers at the top build journeys,
 * which a slot scripts as a backend's answer, runs to the finish and then compares with the
 * reply's result. The test object owns the backends until cleanup(), so they outlive the replies,
 * which are locals of the slots. The cache directory is emptied before each test.
 */
#include "cache.h"
#include "journeyreply.h"
#include "scriptedbackend.h"
#include "testdata.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Movari;
using namespace Movari::Test;

using Answer = ScriptedBackend::Answer;

namespace {
// A winter day: Berlin is at UTC+1 and New York at UTC-5, which the time zone tests below count
// on.
const QDate Day(2024, 1, 15);

QDateTime utc(int hour, int minute, int second = 0)
{
    return QDateTime(Day, QTime(hour, minute, second), Qt::UTC);
}

Location named(const char *name)
{
    Location loc;
    loc.setName(QString::fromUtf8(name));
    return loc;
}

Location stop(const char *name, float lat, float lon)
{
    auto loc = named(name);
    loc.setType(Location::Stop);
    loc.setCoordinate(lat, lon);
    return loc;
}

// A degree of latitude is 111.2 km on our sphere.
float metresNorth(float metres)
{
    // 400 m become about 0.0036 degrees. Test points are only ever moved north, because the length
    // of a degree of longitude would depend on the latitude.
    return metres / 111195.0f;
}

// Sets scheduled times only. With 0 seconds the arrival equals the departure; some callers pass
// that and then set an arrival of their own.
JourneySection section(JourneySection::Mode mode, const QDateTime &dep, int seconds, const Location &from, const Location &to)
{
    JourneySection s;
    s.setMode(mode);
    s.setScheduledDepartureTime(dep);
    s.setScheduledArrivalTime(dep.addSecs(seconds));
    s.setFrom(from);
    s.setTo(to);
    return s;
}

// Rides share their stops and differ by departure, length and line name. A ride at 9:00 with 10
// minutes ends at 9:10, just when the extra sections in the cleanup tests begin.
JourneySection ride(const QDateTime &dep, int minutes, const char *line = "S3")
{
    auto s = section(JourneySection::PublicTransport, dep, minutes * 60, stop("Hackescher Markt", 52.5225f, 13.4025f),
                     stop("Zoologischer Garten", 52.5068f, 13.3323f));
    Line l;
    l.setName(QString::fromUtf8(line));
    l.setMode(Line::RapidTransit);
    Route route;
    route.setLine(l);
    route.setDirection(QStringLiteral("Spandau"));
    s.setRoute(route);
    return s;
}

Journey journey(std::vector<JourneySection> sections)
{
    Journey j;
    j.setSections(std::move(sections));
    return j;
}

// Draws a line due north with evenly spaced points: 30 m with three points gives points at 0, 15
// and 30 m. It needs at least two points, since the spacing is divided by points - 1.
Path straightPath(const Location &from, float metres, int points = 2)
{
    QPolygonF line;
    for (int i = 0; i < points; ++i) {
        line.push_back(QPointF(from.longitude(), from.latitude() + metresNorth(metres) * float(i) / float(points - 1)));
    }
    PathSection ps;
    ps.setPath(line);
    Path path;
    path.setSections({ps});
    return path;
}

// Both ends are given by name only, and the time is fixed, so two requests made here with the same
// mode describe the same query.
JourneyRequest makeRequest(JourneyRequest::DateTimeMode mode = JourneyRequest::Departure)
{
    JourneyRequest req(named("Rosenthaler Straße 40"), named("Zoologischer Garten"));
    req.setDateTime(utc(9, 0));
    req.setDateTimeMode(mode);
    return req;
}

// Turns the modes into text such as "Walking PublicTransport", so that one comparison covers
// number, order and kind of sections and a failure is readable.
QString modes(const Journey &j)
{
    QStringList l;
    for (const auto &s : j.sections()) {
        l.push_back(QString::fromLatin1(QMetaEnum::fromType<JourneySection::Mode>().valueToKey(s.mode())));
    }
    return l.join(QLatin1Char(' '));
}
}

class JourneyReplyTest : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<ScriptedBackend>> m_backends;

    // The vector holds pointers, so a returned backend stays valid when a later call makes the
    // vector grow. It lives until cleanup().
    ScriptedBackend *backend(const char *id)
    {
        m_backends.push_back(std::make_unique<ScriptedBackend>(QString::fromLatin1(id)));
        return m_backends.back().get();
    }

    // Sends a single journey through a reply and returns what is left of it. An empty vector is a
    // valid outcome, for instance when the journey was implausible.
    std::vector<Journey> cleaned(Journey j)
    {
        JourneyReply reply(makeRequest());
        if (!runToFinish(&reply, {{backend("xx_clean"), Answer::withJourneys({std::move(j)})}})) {
            // qFail() records the failure but does not leave the function. It is needed because
            // some callers expect an empty result and would take the one below for a success.
            QTest::qFail("the reply did not finish exactly once", __FILE__, __LINE__);
            return {};
        }
        return reply.result();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to run before init(), which deletes the whole generic cache directory: in test mode
        // that is the test location and not the user's cache.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // Runs before each data row too, so that a cache entry written by one row can't be found
        // by the next.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).removeRecursively();
    }

    void cleanup()
    {
        m_backends.clear();
    }

    // Each row holds one section that is added after a ride, and whether it survives. The pairs
    // sit on both sides of a limit: 59 and 60 s for waiting, 89 and 90 s or 49 and 50 m for
    // walking.
    void sectionCleanup_data()
    {
        QTest::addColumn<JourneySection>("extra");
        QTest::addColumn<bool>("kept");

        const auto start = utc(9, 10);
        const auto a = named("Zoologischer Garten");
        const auto b = named("Budapester Straße 1");
        const auto wait = [&](int secs) {
            return section(JourneySection::Waiting, start, secs, a, a);
        };
        // The distance defaults to 0, which stands for an unknown distance: such a walk is judged
        // by its time alone.
        const auto walk = [&](int secs, int distance = 0) {
            auto s = section(JourneySection::Walking, start, secs, a, b);
            s.setDistance(distance);
            return s;
        };
        const auto withPath = [](JourneySection s, const Path &path) {
            s.setPath(path);
            return s;
        };
        const auto from = stop("Zoologischer Garten", 52.5068f, 13.3323f);
        auto described = straightPath(from, 30);
        {
            // The sections are taken out, changed and put back into the path.
            auto sections = described.takeSections();
            sections[0].setDescription(QStringLiteral("through the station hall"));
            described.setSections(std::move(sections));
        }
        // Both pieces are the same short line without a description, so only their number can make
        // the difference.
        Path twoPieces;
        twoPieces.setSections({straightPath(from, 20).sections().front(), straightPath(from, 20).sections().front()});

        QTest::newRow("wait 59 s") << wait(59) << false;
        QTest::newRow("wait 60 s") << wait(60) << true;
        QTest::newRow("walk 89 s") << walk(89) << false;
        QTest::newRow("walk 90 s") << walk(90) << true;
        // Lasts long enough but covers too little ground: either measure is enough to drop a walk.
        QTest::newRow("walk 120 s, 49 m") << walk(120, 49) << false;
        QTest::newRow("walk 120 s, 50 m") << walk(120, 50) << true;
        QTest::newRow("walk 120 s, distance 0") << walk(120, 0) << true;
        // By its 60 s this walk would go, but a path with more than a straight line carries
        // information worth keeping. The next row has two bare points and is dropped.
        QTest::newRow("walk 60 s, path of three points") << withPath(walk(60), straightPath(from, 30, 3)) << true;
        QTest::newRow("walk 60 s, path of two points") << withPath(walk(60), straightPath(from, 30)) << false;
        QTest::newRow("walk 60 s, described path") << withPath(walk(60), described) << true;
        QTest::newRow("walk 60 s, path in two pieces") << withPath(walk(60), twoPieces) << true;
        // A detailed path also saves a walk that is too short by distance, not only one that is
        // too short by time.
        QTest::newRow("walk 120 s, 40 m, path of three points") << withPath(walk(120, 40), straightPath(from, 30, 3)) << true;
        // The time limits apply to waiting and walking; a transfer of 30 s stays.
        QTest::newRow("transfer 30 s") << section(JourneySection::Transfer, start, 30, a, b) << true;
    }

    void sectionCleanup()
    {
        QFETCH(JourneySection, extra);
        QFETCH(bool, kept);

        // The ride is there so that a journey remains when the extra section is dropped.
        const auto result = cleaned(journey({ride(utc(9, 0), 10), extra}));
        QCOMPARE(result.size(), 1u);
        QCOMPARE(result[0].sections().size(), kept ? 2u : 1u);
    }

    void walksMerged()
    {
        // Each walk takes 60 s, which is below the 90 s limit, while the two together take 120 s
        // over 300 m. So merging has to be done before a walk is judged by its time.
        auto first = section(JourneySection::Walking, utc(9, 0), 60, named("Rosenthaler Straße 40"), named("Hof"));
        first.setDistance(100);
        auto second = section(JourneySection::Walking, utc(9, 1), 60, named("Hof"), named("Hackescher Markt"));
        second.setDistance(200);
        second.setExpectedArrivalTime(utc(9, 3));

        const auto result = cleaned(journey({first, second, ride(utc(9, 5), 10)}));
        QCOMPARE(result.size(), 1u);
        QCOMPARE(modes(result[0]), u"Walking PublicTransport"_qs);
        const auto &walk = result[0].sections()[0];
        QCOMPARE(walk.distance(), 300);
        // Counted from the scheduled times, 9:00 to 9:02. The expected arrival at 9:03 does not
        // enter it.
        QCOMPARE(walk.duration(), 120);
        // The merged walk takes its start from the first part and its end from the second, so
        // "Hof" in between disappears.
        QCOMPARE(walk.to().name(), u"Hackescher Markt"_qs);
        QCOMPARE(walk.from().name(), u"Rosenthaler Straße 40"_qs);
        // Realtime data of the second walk has to move along with its end.
        QCOMPARE(walk.expectedArrivalTime(), utc(9, 3));
    }

    // The stops are 400 m apart. A path of 5000 m is 12.5 times that and is removed, one of 3000 m
    // is 7.5 times that and stays.
    void implausiblePaths_data()
    {
        QTest::addColumn<float>("pathLength");
        QTest::addColumn<bool>("kept");
        QTest::newRow("5000 m for 400 m") << 5000.0f << false;
        QTest::newRow("3000 m for 400 m") << 3000.0f << true;
    }

    void implausiblePaths()
    {
        QFETCH(float, pathLength);
        QFETCH(bool, kept);

        const auto from = stop("Alexanderplatz", 52.52f, 13.41f);
        const auto to = stop("Alexanderplatz Nord", 52.52f + metresNorth(400), 13.41f);
        auto s = ride(utc(9, 0), 10);
        s.setFrom(from);
        s.setTo(to);
        s.setPath(straightPath(from, pathLength));
        const auto result = cleaned(journey({s}));
        QCOMPARE(result.size(), 1u);
        // Only the path is thrown away; the journey and its section remain, as the size check
        // above shows.
        QCOMPARE(result[0].sections()[0].path().isEmpty(), !kept);
    }

    // For transfers speed counts: 1000 m in 20 s is 50 m/s and goes, in 40 s it is 25 m/s and
    // stays. A duration of 0 s gives no speed, so only the distance is left to judge: 1000 m
    // stays, 101 km goes. For walks the distance decides as well, as 99 km in an hour stays
    // although it is faster than 150 km in two. Rides are exempt, even at 300 km/h.
    void implausibleJourneys_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("metres");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("kept");

        QTest::newRow("transfer 1000 m in 20 s") << int(JourneySection::Transfer) << 1000.0f << 20 << false;
        QTest::newRow("transfer 1000 m in 40 s") << int(JourneySection::Transfer) << 1000.0f << 40 << true;
        QTest::newRow("transfer 1000 m in 0 s") << int(JourneySection::Transfer) << 1000.0f << 0 << true;
        QTest::newRow("transfer 101 km in 0 s") << int(JourneySection::Transfer) << 101000.0f << 0 << false;
        QTest::newRow("walk 150 km in 2 h") << int(JourneySection::Walking) << 150000.0f << 7200 << false;
        QTest::newRow("walk 99 km in 1 h") << int(JourneySection::Walking) << 99000.0f << 3600 << true;
        QTest::newRow("ride 150 km in 30 min") << int(JourneySection::PublicTransport) << 150000.0f << 1800 << true;
    }

    void implausibleJourneys()
    {
        QFETCH(int, mode);
        QFETCH(float, metres);
        QFETCH(int, seconds);
        QFETCH(bool, kept);

        const auto from = stop("Zoologischer Garten", 52.5068f, 13.3323f);
        const auto to = stop("Elsewhere", 52.5068f + metresNorth(metres), 13.3323f);
        const auto extra = section(JourneySection::Mode(mode), utc(9, 10), seconds, from, to);
        const auto result = cleaned(journey({ride(utc(9, 0), 10), extra}));
        // One implausible section discards the whole journey, including the good ride before it.
        QCOMPARE(result.size(), kept ? 1u : 0u);
    }

    // Each row means 9:50 in Berlin. The column inZone tells whether the time must also carry the
    // Berlin zone afterwards or may keep its own offset.
    void walkTimeZones_data()
    {
        QTest::addColumn<QDateTime>("departure");
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<bool>("inZone");

        const QTimeZone berlin("Europe/Berlin");
        QTest::newRow("floating: relabelled") << QDateTime(Day, QTime(9, 50)) << QDateTime(Day, QTime(9, 50), berlin) << true;
        QTest::newRow("UTC: converted") << utc(8, 50) << QDateTime(Day, QTime(9, 50), berlin) << true;
        // 3600 s is Berlin's offset on this day, so the zone can replace it without changing what
        // the clock shows.
        QTest::newRow("matching offset: converted") << QDateTime(Day, QTime(9, 50), Qt::OffsetFromUTC, 3600) << QDateTime(Day, QTime(9, 50), berlin)
                                                    << true;
        // 3:50 at five hours behind UTC is 8:50 UTC, the same instant as in the other rows, but
        // the offset isn't Berlin's and is therefore preserved.
        QTest::newRow("other offset: kept") << QDateTime(Day, QTime(3, 50), Qt::OffsetFromUTC, -5 * 3600) << QDateTime(Day, QTime(9, 50), berlin)
                                            << false;
    }

    void walkTimeZones()
    {
        QFETCH(QDateTime, departure);
        QFETCH(QDateTime, expected);
        QFETCH(bool, inZone);

        const QTimeZone berlin("Europe/Berlin");
        // Only this stop knows its zone. The start of the walk has none and has to get it from the
        // other end.
        auto hackescherMarkt = named("Hackescher Markt");
        hackescherMarkt.setTimeZone(berlin);
        auto walk = section(JourneySection::Walking, departure, 0, named("Rosenthaler Straße 40"), hackescherMarkt);
        // Replaces the arrival that section() derived from the departure. From 8:50 to 8:58 UTC
        // the walk takes 8 minutes, long enough not to be dropped.
        walk.setScheduledArrivalTime(utc(8, 58));
        auto r = ride(utc(9, 0), 10);
        r.setFrom(hackescherMarkt);

        const auto result = cleaned(journey({walk, r}));
        QCOMPARE(result.size(), 1u);
        QCOMPARE(result[0].sections().size(), 2u);
        const auto &w = result[0].sections()[0];
        QCOMPARE(w.from().timeZone(), berlin);
        // the zone never moves the instant of a time that had one
        QCOMPARE(w.scheduledDepartureTime().toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        // The comparison of instants above can't tell a zone from an offset, so spec and zone are
        // looked at separately.
        QCOMPARE(w.scheduledDepartureTime().timeSpec() == Qt::TimeZone && w.scheduledDepartureTime().timeZone() == berlin, inZone);
        // Departure and arrival may carry different specs here, so the duration has to be computed
        // from the instants.
        QCOMPARE(w.duration(), 8 * 60);
    }

    // The mirrored case: the zone comes from the start of the walk, where the ride ended, and goes
    // to its destination. The walk leaves at 10:10 in Berlin, 9:10 UTC, and arrives at 9:16 UTC.
    void walkTimeZoneAtTheEnd()
    {
        const QTimeZone berlin("Europe/Berlin");
        auto zoo = named("Zoologischer Garten");
        zoo.setTimeZone(berlin);
        auto r = ride(utc(9, 0), 10);
        r.setTo(zoo);
        auto walk = section(JourneySection::Walking, QDateTime(Day, QTime(10, 10), berlin), 0, zoo, named("Budapester Straße 1"));
        walk.setScheduledArrivalTime(utc(9, 16));

        const auto result = cleaned(journey({r, walk}));
        QCOMPARE(result.size(), 1u);
        const auto &w = result[0].sections()[1];
        QCOMPARE(w.to().timeZone(), berlin);
        QCOMPARE(w.scheduledArrivalTime(), utc(9, 16));
        // The arrival was given in UTC. The line above holds with or without a conversion, only
        // this one shows that the zone was applied.
        QCOMPARE(w.scheduledArrivalTime().timeZone(), berlin);
    }

    // A floating time is read in the zone of the backend that sent it, 10:00 becoming 10:00 in
    // Berlin. The arrival of 4:10 in New York is 10:10 in Berlin, so the ride still takes ten
    // minutes.
    void backendTimeZone()
    {
        auto b = backend("xx_tz");
        const QTimeZone berlin("Europe/Berlin");
        b->setTimeZone(berlin);
        auto s = section(JourneySection::PublicTransport, QDateTime(Day, QTime(10, 0)), 600, named("A"), named("B"));
        const QTimeZone newYork("America/New_York");
        s.setScheduledArrivalTime(QDateTime(Day, QTime(4, 10), newYork));

        JourneyReply reply(makeRequest());
        QVERIFY(runToFinish(&reply, {{b, Answer::withJourneys({journey({s})})}}));
        QCOMPARE(reply.result().size(), 1u);
        const auto &out = reply.result()[0].sections()[0];
        QCOMPARE(out.scheduledDepartureTime(), QDateTime(Day, QTime(10, 0), berlin));
        // Needed besides the comparison above, which a floating time would also pass on a machine
        // that runs on Berlin time.
        QCOMPARE(out.scheduledDepartureTime().timeZone(), berlin);
        // a time in a zone of its own stays in it
        QCOMPARE(out.scheduledArrivalTime().timeZone(), newYork);
    }

    // The column "answer" picks a case of the switch in the test. "updates" counts the updated()
    // signals, which come only when there are journeys to show. An answer without usable journeys
    // still brings the backend's attribution, a failure doesn't.
    void negativeCacheEntries_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("negative");
        QTest::addColumn<int>("updates");
        QTest::addColumn<int>("attributions");

        QTest::newRow("empty answer") << 0 << true << 0 << 1;
        // The journey is removed by the plausibility check, after which the answer counts as empty
        // and is remembered as such.
        QTest::newRow("only implausible journeys") << 1 << true << 0 << 1;
        QTest::newRow("not found") << 2 << true << 0 << 0;
        // A network failure says nothing about whether journeys exist, so it must not be
        // remembered as "nothing found".
        QTest::newRow("network error") << 3 << false << 0 << 0;
        QTest::newRow("journeys") << 4 << false << 1 << 1;
    }

    void negativeCacheEntries()
    {
        QFETCH(int, answer);
        QFETCH(bool, negative);
        QFETCH(int, updates);
        QFETCH(int, attributions);

        auto b = backend("xx_negative");
        Attribution attr;
        attr.setName(u"Test Transit"_qs);
        b->setAttribution(attr);

        Answer a;
        switch (answer) {
        // A default Answer has no journeys and no error.
        case 0:
            break;
        case 1: {
            const auto from = stop("Zoologischer Garten", 52.5068f, 13.3323f);
            // A walk of 150 km, which implausibleJourneys() shows to be rejected.
            const auto to = stop("Far away", 52.5068f + metresNorth(150000), 13.3323f);
            a.journeys = {journey({section(JourneySection::Walking, utc(9, 0), 7200, from, to)})};
            break;
        }
        case 2:
            a = Answer::failure(Reply::NotFoundError, u"no connection"_qs);
            break;
        case 3:
            a = Answer::failure(Reply::NetworkError, u"timeout"_qs);
            break;
        case 4:
            a.journeys = {journey({ride(utc(9, 0), 10)})};
            break;
        }

        // Kept in a local because its cache key is needed for the lookup after the run.
        const auto req = makeRequest();
        JourneyReply reply(req);
        // Has to be connected before the run, or signals sent during it would be missed.
        QSignalSpy updated(&reply, &Reply::updated);
        QVERIFY(runToFinish(&reply, {{b, std::move(a)}}));
        QCOMPARE(updated.size(), updates);
        QCOMPARE(int(reply.attributions().size()), attributions);
        const auto entry = Cache::lookupJourney(u"xx_negative"_qs, req.cacheKey());
        // The successful answer gives a miss as well: journeys that were found are not stored
        // under this key.
        QCOMPARE(entry.type, negative ? CacheHitType::NegativeHit : CacheHitType::Miss);
        // Only the two failures set an error. An empty answer is a regular result and finishes
        // without one.
        if (answer == 2 || answer == 3) {
            QCOMPARE(reply.error(), answer == 2 ? Reply::NotFoundError : Reply::NetworkError);
        } else {
            QCOMPARE(reply.error(), Reply::NoError);
        }
    }

    // The journeys run from 10:30 to 11:10 and from 10:00 to 10:40. The next page starts at the
    // latest departure, 10:30, and the previous one at the earliest arrival, 10:40. Arrival
    // queries get no times.
    void pagingContexts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("backendContexts");
        QTest::addColumn<QDateTime>("nextTime");
        QTest::addColumn<QDateTime>("previousTime");

        QTest::newRow("departure") << int(JourneyRequest::Departure) << false << utc(10, 30) << utc(10, 40);
        QTest::newRow("departure, backend's own values") << int(JourneyRequest::Departure) << true << utc(10, 30) << utc(10, 40);
        QTest::newRow("arrival") << int(JourneyRequest::Arrival) << false << QDateTime() << QDateTime();
        QTest::newRow("arrival, backend's own values") << int(JourneyRequest::Arrival) << true << QDateTime() << QDateTime();
    }

    void pagingContexts()
    {
        QFETCH(int, mode);
        QFETCH(bool, backendContexts);
        QFETCH(QDateTime, nextTime);
        QFETCH(QDateTime, previousTime);

        auto b = backend("xx_paging");
        // The later journey comes first, so the times have to be found by comparing and not by
        // position.
        auto a = Answer::withJourneys({journey({ride(utc(10, 30), 40)}), journey({ride(utc(10, 0), 40)})});
        if (backendContexts) {
            a.nextContext = u"later"_qs;
            a.previousContext = u"earlier"_qs;
        }
        JourneyReply reply(makeRequest(JourneyRequest::DateTimeMode(mode)));
        QVERIFY(runToFinish(&reply, {{b, std::move(a)}}));
        QCOMPARE(reply.result().size(), 2u);

        const auto next = reply.nextRequest();
        const auto previous = reply.previousRequest();
        // Departure queries can be paged by time alone. An arrival query can be paged only if the
        // backend supplies values of its own.
        const bool expectContexts = backendContexts || mode == JourneyRequest::Departure;
        QCOMPARE(next.isValid(), expectContexts);
        QCOMPARE(previous.isValid(), expectContexts);
        if (!expectContexts) {
            return;
        }
        QCOMPARE(next.contexts().size(), 1u);
        QCOMPARE(previous.contexts().size(), 1u);
        const auto nextContext = next.context(b);
        const auto previousContext = previous.context(b);
        QCOMPARE(nextContext.type, RequestContext::Next);
        QCOMPARE(previousContext.type, RequestContext::Previous);
        QCOMPARE(nextContext.dateTime, nextTime);
        QCOMPARE(previousContext.dateTime, previousTime);
        // The backend's value is passed through untouched, and a backend that gives none leaves an
        // empty QVariant.
        QCOMPARE(nextContext.backendContext, backendContexts ? QVariant(u"later"_qs) : QVariant());
        QCOMPARE(previousContext.backendContext, backendContexts ? QVariant(u"earlier"_qs) : QVariant());
        // the query itself is untouched
        QVERIFY(reply.request().contexts().empty());
        QCOMPARE(next.from().name(), u"Rosenthaler Straße 40"_qs);
    }

    void pagingKeepsLatestTime()
    {
        // a page of earlier journeys than the context already had does not move it back
        auto b = backend("xx_paging");
        // The query already carries a "next" context at 11:00, while the only journey leaves at
        // 10:30. Taking the latest departure as it is would move the context back by half an hour.
        auto req = makeRequest();
        RequestContext ctx;
        ctx.type = RequestContext::Next;
        ctx.dateTime = utc(11, 0);
        req.setContext(b, std::move(ctx));

        JourneyReply reply(req);
        QVERIFY(runToFinish(&reply, {{b, Answer::withJourneys({journey({ride(utc(10, 30), 10)})})}}));
        // unchanged from the query: dropped, so this backend is not asked for the same page again
        QVERIFY(!reply.nextRequest().isValid());
        // the previous page is new
        QCOMPARE(reply.previousRequest().context(b).dateTime, utc(10, 40));
    }

    // The first journey leaves at 10:00 and has no arrival. An invalid time sorts before valid
    // ones, so a plain minimum would pick it; the earliest known arrival is 10:30. Its departure
    // still takes part in the search for the latest one, which is 10:20.
    void previousPageIgnoresUnsetArrivals()
    {
        auto b = backend("xx_paging");
        auto open = ride(utc(10, 0), 10);
        open.setScheduledArrivalTime({});
        JourneyReply reply(makeRequest());
        QVERIFY(runToFinish(&reply, {{b, Answer::withJourneys({journey({open}), journey({ride(utc(10, 20), 10)})})}}));
        QCOMPARE(reply.result().size(), 2u);
        QCOMPARE(reply.previousRequest().context(b).dateTime, utc(10, 30));
        QCOMPARE(reply.nextRequest().context(b).dateTime, utc(10, 20));
    }

    // The query asks with the value "page-2". If the backend returns the same value for the next
    // page, following it would fetch the same page forever.
    void purgeLoops_data()
    {
        QTest::addColumn<QString>("answerValue");
        QTest::addColumn<bool>("nextKept");
        QTest::newRow("same value as asked: a loop") << u"page-2"_qs << false;
        QTest::newRow("new value") << u"page-3"_qs << true;
    }

    void purgeLoops()
    {
        QFETCH(QString, answerValue);
        QFETCH(bool, nextKept);

        auto b = backend("xx_loop");
        // The second backend has no context in the query. It shows that dropping one backend's
        // context leaves the others alone and the request valid.
        auto other = backend("xx_other");
        auto req = makeRequest();
        RequestContext ctx;
        ctx.type = RequestContext::Next;
        ctx.dateTime = utc(10, 30);
        ctx.backendContext = u"page-2"_qs;
        req.setContext(b, std::move(ctx));

        auto a = Answer::withJourneys({journey({ride(utc(10, 30), 10)})});
        a.nextContext = answerValue;
        JourneyReply reply(req);
        QVERIFY(runToFinish(&reply, {{b, std::move(a)}, {other, Answer::withJourneys({journey({ride(utc(10, 5), 10, "U2")})})}}));

        const auto next = reply.nextRequest();
        QVERIFY(next.isValid());
        QCOMPARE(next.context(other).type, RequestContext::Next);
        // context() returns one of type Initial for a backend that has none, which is how a
        // dropped context shows here.
        QCOMPARE(next.context(b).type, nextKept ? RequestContext::Next : RequestContext::Initial);
        QCOMPARE(next.contexts().size(), nextKept ? 2u : 1u);
    }

    // Two backends answer the same query from stored files. A trip that both know must appear
    // once, with the details of both combined, and the result is in order of departure: 8:52,
    // 9:10, 9:20.
    void mergeAcrossBackends()
    {
        auto a = backend("xx_a");
        auto b = backend("xx_b");
        Attribution attrA;
        attrA.setName(u"Backend A"_qs);
        a->setAttribution(attrA);
        Attribution attrB;
        attrB.setName(u"Backend B"_qs);
        b->setAttribution(attrB);

        JourneyReply reply(makeRequest());
        QVERIFY(runToFinish(&reply, {{a, Answer::withJourneys(Journey::fromJson(readJsonArray(u"reply/journeys-backend-a.json"_qs)))},
                            {b, Answer::withJourneys(Journey::fromJson(readJsonArray(u"reply/journeys-backend-b.json"_qs)))}}));

        const auto &result = reply.result();
        QCOMPARE(result.size(), 3u);
        QCOMPARE(result[0].scheduledDepartureTime(), utc(8, 52));
        QCOMPARE(result[1].scheduledDepartureTime(), utc(9, 10));
        QCOMPARE(result[2].scheduledDepartureTime(), utc(9, 20));
        // the trip both backends know keeps the first one's walk and gains the other's delays
        QCOMPARE(modes(result[0]), u"Walking PublicTransport"_qs);
        const auto &s3 = result[0].sections()[1];
        QCOMPARE(s3.expectedDepartureTime(), utc(9, 2));
        QCOMPARE(s3.scheduledDeparturePlatform(), u"3"_qs);
        QCOMPARE(result[1].sections()[0].route().line().name(), u"U2"_qs);

        // Both sources are credited, also for the journey that was merged from the two.
        QCOMPARE(reply.attributions().size(), 2u);
        QCOMPARE(reply.error(), Reply::NoError);
    }

    void errorMaskedByResults()
    {
        auto a = backend("xx_a");
        auto b = backend("xx_b");
        // Fails synchronously, that is while startQuery() is still running, whereas the other
        // backend answers 20 ms later. This gives a moment in which only the error is known.
        a->addAnswer(Answer::failure(Reply::NetworkError, u"timeout"_qs, ScriptedBackend::Timing::Synchronous));
        auto answer = Answer::withJourneys({journey({ride(utc(10, 0), 10)})});
        answer.delay = std::chrono::milliseconds(20);
        b->addAnswer(std::move(answer));

        JourneyReply reply(makeRequest());
        // Created before the query starts, so that the signal can't be missed.
        QSignalSpy finished(&reply, &Reply::finished);
        QCOMPARE(startQuery(&reply, {a, b}), 1);
        // Readable before the reply has finished, as the second answer is still on its way.
        QCOMPARE(reply.error(), Reply::NetworkError);
        QCOMPARE(reply.errorString(), u"timeout"_qs);
        QVERIFY(finished.wait(2000));
        // One backend with journeys is enough: the error and its text are cleared, so a user who
        // gets results doesn't see a failure.
        QCOMPARE(reply.error(), Reply::NoError);
        QVERIFY(reply.errorString().isEmpty());
        QCOMPARE(reply.result().size(), 1u);
    }

    // takeResult() hands the journeys over to the caller and leaves the reply empty, so result()
    // must be read before it and not after.
    void takeResult()
    {
        JourneyReply reply(makeRequest());
        QVERIFY(runToFinish(&reply, {{backend("xx_take"), Answer::withJourneys({journey({ride(utc(10, 0), 10)})})}}));
        const std::vector<Journey> taken = reply.takeResult();
        QCOMPARE(taken.size(), 1u);
        QVERIFY(reply.result().empty());
    }
};

// Runs the slots with a QCoreApplication, which supplies the event loop that delayed answers need,
// without a GUI.
QTEST_GUILESS_MAIN(JourneyReplyTest)

#include "journeyreplytest.moc"
