/*
 * Checks how a StopoverReply combines the answers of scripted backends into one result list, one
 * error state, cache entries and paging requests. Each test builds a request for the same station
 * and time, creates its backends through backend(), hands them with prepared answers to
 * runToFinish() and then inspects the reply. Backends stay in m_backends until cleanup(), so a
 * reply on a test's stack is gone before the backends it ran with. init() empties the cache
 * directory before each run, since entries written by one test would otherwise be found by the
 * next.
 */
#include "cache.h"
#include "scriptedbackend.h"
#include "stopoverreply.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Movari;
using namespace Movari::Test;

using Answer = ScriptedBackend::Answer;

namespace {
// A winter day, when Berlin is one hour ahead of UTC. timeZones() depends on that for 11:00 in
// Berlin to equal 10:00 UTC.
const QDate Day(2024, 1, 15);

QDateTime utc(int hour, int minute, int second = 0)
{
    return QDateTime(Day, QTime(hour, minute, second), Qt::UTC);
}

Location station()
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(QStringLiteral("Berlin Friedrichstraße"));
    return loc;
}

// Line mode, stop and default direction are fixed, so two calls with the same line name differ in
// nothing but the time. No arrival time is set.
Stopover departure(const QDateTime &dep, const char *line, const char *direction = "Potsdam Hbf")
{
    Line l;
    l.setName(QString::fromUtf8(line));
    l.setMode(Line::RapidTransit);
    Route route;
    route.setLine(l);
    route.setDirection(QString::fromUtf8(direction));
    Stopover s;
    s.setRoute(route);
    s.setStopPoint(station());
    s.setScheduledDepartureTime(dep);
    return s;
}

// Passes a null time to departure() to get the same line, direction and stop, then sets the
// arrival time. The result has no departure time.
Stopover arrival(const QDateTime &arr, const char *line)
{
    auto s = departure({}, line);
    s.setScheduledArrivalTime(arr);
    return s;
}

StopoverRequest makeRequest(StopoverRequest::Mode mode = StopoverRequest::QueryDeparture)
{
    StopoverRequest req(station());
    req.setDateTime(utc(10, 0));
    req.setMode(mode);
    return req;
}

// Renders a list as text such as "10:01:00 S1, 10:03:00 U6", so one comparison covers order and
// content, and a failure prints both lists. Times are converted to UTC first, which keeps the text
// independent of the zone a stopover ended up in.
QString times(const std::vector<Stopover> &stopovers, StopoverRequest::Mode mode = StopoverRequest::QueryDeparture)
{
    QStringList l;
    for (const auto &s : stopovers) {
        const auto dt = mode == StopoverRequest::QueryDeparture ? s.scheduledDepartureTime() : s.scheduledArrivalTime();
        l.push_back(dt.toUTC().toString(u"hh:mm:ss"_qs) + QLatin1Char(' ') + s.route().line().name());
    }
    return l.join(u", "_qs);
}
}

class StopoverReplyTest : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<ScriptedBackend>> m_backends;

    // The returned pointer does not own the backend and is valid until cleanup(). Tests call this
    // several times: when the vector grows it moves the unique_ptrs, not the backends, so pointers
    // handed out earlier stay valid.
    ScriptedBackend *backend(const char *id)
    {
        m_backends.push_back(std::make_unique<ScriptedBackend>(QString::fromLatin1(id)));
        return m_backends.back().get();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to happen before init() runs for the first time, because init() deletes the whole
        // generic cache directory. Test mode makes that a separate location instead of the user's
        // own cache.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).removeRecursively();
    }

    void cleanup()
    {
        m_backends.clear();
    }

    void mergeWithinMinute_data()
    {
        QTest::addColumn<QDateTime>("first");
        QTest::addColumn<QDateTime>("second");
        QTest::addColumn<int>("count");

        // The minute decides, not the distance: 10:00:00 and 10:00:59 are 59 s apart and still
        // become one entry.
        QTest::newRow("10:00:10 and 10:00:50") << utc(10, 0, 10) << utc(10, 0, 50) << 1;
        QTest::newRow("10:00:00 and 10:00:59") << utc(10, 0, 0) << utc(10, 0, 59) << 1;
        // 20 s apart, but in different minutes: never compared
        QTest::newRow("10:00:50 and 10:01:10") << utc(10, 0, 50) << utc(10, 1, 10) << 2;
    }

    void mergeWithinMinute()
    {
        QFETCH(QDateTime, first);
        QFETCH(QDateTime, second);
        QFETCH(int, count);

        StopoverReply reply(makeRequest());
        // Line and direction agree between the two backends, so the times alone decide whether one
        // or two entries remain.
        QVERIFY(runToFinish(&reply, {{backend("xx_a"), Answer::withStopovers({departure(first, "S7")})},
                            {backend("xx_b"), Answer::withStopovers({departure(second, "S7")})}}));
        QCOMPARE(int(reply.result().size()), count);
    }

    void orderedByMinute_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");

        QTest::newRow("departures") << int(StopoverRequest::QueryDeparture) << u"10:01:00 S1, 10:03:00 U6, 10:05:00 S7, 10:10:00 RE1"_qs;
        QTest::newRow("arrivals") << int(StopoverRequest::QueryArrival) << u"10:01:00 S1, 10:03:00 U6, 10:05:00 S7, 10:10:00 RE1"_qs;
    }

    void orderedByMinute()
    {
        QFETCH(int, mode);
        QFETCH(QString, expected);

        const auto m = StopoverRequest::Mode(mode);
        // Fills in the kind of time that belongs to the mode, which is why both data rows can
        // expect the same text.
        const auto make = [m](const QDateTime &dt, const char *line) {
            return m == StopoverRequest::QueryDeparture ? departure(dt, line) : arrival(dt, line);
        };
        StopoverReply reply(makeRequest(m));
        // Neither answer is sorted, and their times interleave: 10:05 and 10:01 from one backend,
        // 10:10 and 10:03 from the other. Joining the answers one after the other would not give
        // the expected order.
        QVERIFY(runToFinish(&reply, {{backend("xx_a"), Answer::withStopovers({make(utc(10, 5), "S7"), make(utc(10, 1), "S1")})},
                            {backend("xx_b"), Answer::withStopovers({make(utc(10, 10), "RE1"), make(utc(10, 3), "U6")})}}));
        QCOMPARE(times(reply.result(), m), expected);
    }

    // One backend that answers with an empty list is enough for the reply to end without an error,
    // although the other one failed.
    void emptyAnswerMasksErrors()
    {
        auto empty = backend("xx_empty");
        auto failing = backend("xx_failing");
        const auto req = makeRequest();
        StopoverReply reply(req);
        QSignalSpy updated(&reply, &Reply::updated);
        QVERIFY(runToFinish(&reply, {{failing, Answer::failure(Reply::NetworkError, u"timeout"_qs)}, {empty, Answer::withStopovers({})}}));

        // Two backends finish but the signal comes once. It belongs to the empty answer, as
        // errors() shows that a failure alone emits none.
        QCOMPARE(updated.size(), 1);
        QCOMPARE(reply.error(), Reply::NoError);
        QVERIFY(reply.errorString().isEmpty());
        QVERIFY(reply.result().empty());
        // The cache keeps the difference that the reply hides: the empty answer is stored as a
        // negative hit, while the timeout leaves no entry.
        QCOMPARE(Cache::lookupDeparture(u"xx_empty"_qs, req.cacheKey()).type, CacheHitType::NegativeHit);
        QCOMPARE(Cache::lookupDeparture(u"xx_failing"_qs, req.cacheKey()).type, CacheHitType::Miss);
    }

    void errors_data()
    {
        QTest::addColumn<int>("error");
        // Tells whether the error leaves a negative cache entry. Not found does, but a network or
        // other error must not, or a passing failure would look like a station without departures.
        QTest::addColumn<bool>("negative");
        QTest::newRow("not found") << int(Reply::NotFoundError) << true;
        QTest::newRow("network") << int(Reply::NetworkError) << false;
        QTest::newRow("other") << int(Reply::OtherError) << false;
    }

    void errors()
    {
        QFETCH(int, error);
        QFETCH(bool, negative);

        const auto req = makeRequest();
        StopoverReply reply(req);
        QSignalSpy updated(&reply, &Reply::updated);
        // With no other backend to mask the failure, its error code and message become those of
        // the reply.
        QVERIFY(runToFinish(&reply, {{backend("xx_error"), Answer::failure(Reply::Error(error), u"message"_qs)}}));
        QVERIFY(updated.isEmpty());
        QCOMPARE(int(reply.error()), error);
        QCOMPARE(reply.errorString(), u"message"_qs);
        QCOMPARE(Cache::lookupDeparture(u"xx_error"_qs, req.cacheKey()).type, negative ? CacheHitType::NegativeHit : CacheHitType::Miss);
    }

    void pagingContexts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("previousCapability");
        QTest::addColumn<bool>("ownPrevious");
        QTest::addColumn<QDateTime>("nextTime");
        QTest::addColumn<bool>("hasPrevious");
        QTest::addColumn<QDateTime>("previousTime");

        // Next pages continue from the latest time, 10:20, and previous pages from the earliest,
        // 10:05. This row has neither the capability nor a value from the backend, so there is no
        // previous request.
        QTest::newRow("departures") << int(StopoverRequest::QueryDeparture) << false << false << utc(10, 20) << false << QDateTime();
        QTest::newRow("departures, backend pages back") << int(StopoverRequest::QueryDeparture) << true << false << utc(10, 20) << true
                                                        << utc(10, 5);
        // A context value supplied by the backend is enough for a previous request without the
        // capability being set. The time then stays null instead of becoming 10:05.
        QTest::newRow("departures, backend's own value") << int(StopoverRequest::QueryDeparture) << false << true << utc(10, 20) << true
                                                         << QDateTime();
        QTest::newRow("arrivals") << int(StopoverRequest::QueryArrival) << true << false << utc(10, 20) << true << utc(10, 5);
    }

    void pagingContexts()
    {
        QFETCH(int, mode);
        QFETCH(bool, previousCapability);
        QFETCH(bool, ownPrevious);
        QFETCH(QDateTime, nextTime);
        QFETCH(bool, hasPrevious);
        QFETCH(QDateTime, previousTime);

        const auto m = StopoverRequest::Mode(mode);
        auto b = backend("xx_paging");
        if (previousCapability) {
            b->setCapabilities(AbstractBackend::PreviousStopovers | AbstractBackend::NextStopovers);
        }
        std::vector<Stopover> stopovers;
        // The times are in no order, so the expected 10:05 and 10:20 have to be the minimum and
        // maximum, not the first and last entries of the answer.
        for (const auto &dt : {utc(10, 10), utc(10, 20), utc(10, 5)}) {
            stopovers.push_back(m == StopoverRequest::QueryDeparture ? departure(dt, "S1") : arrival(dt, "S1"));
        }
        // a departure board also lists trains that end here: no departure time
        stopovers.push_back(m == StopoverRequest::QueryDeparture ? arrival(utc(10, 30), "S2") : departure(utc(10, 30), "S2"));
        // The entry at 10:30 has just the kind of time that the mode does not ask for. If it
        // counted, the next page would start at 10:30 instead of 10:20.
        auto answer = Answer::withStopovers(std::move(stopovers));
        if (ownPrevious) {
            answer.previousContext = u"earlier"_qs;
        }

        StopoverReply reply(makeRequest(m));
        QVERIFY(runToFinish(&reply, {{b, std::move(answer)}}));

        const auto next = reply.nextRequest();
        QVERIFY(next.isValid());
        // Contexts are kept per backend, so the backend serves as the key for looking up its own.
        QCOMPARE(next.context(b).type, RequestContext::Next);
        QCOMPARE(next.context(b).dateTime, nextTime);
        const auto previous = reply.previousRequest();
        QCOMPARE(previous.isValid(), hasPrevious);
        if (hasPrevious) {
            QCOMPARE(previous.context(b).type, RequestContext::Previous);
            QCOMPARE(previous.context(b).dateTime, previousTime);
            QCOMPARE(previous.context(b).backendContext, ownPrevious ? QVariant(u"earlier"_qs) : QVariant());
        }
    }

    void purgeLoops()
    {
        // a backend whose answer leaves its context as the query had it is not asked for that page again
        auto b = backend("xx_loop");
        // The query is itself a request for a next page and already carries a context at 10:30 for
        // this backend.
        auto req = makeRequest();
        RequestContext ctx;
        ctx.type = RequestContext::Next;
        ctx.dateTime = utc(10, 30);
        req.setContext(b, std::move(ctx));

        StopoverReply reply(req);
        // The one departure, at 10:20, lies before 10:30 and so does not move the context forward.
        // A next request would equal the one just answered, and paging would never end.
        QVERIFY(runToFinish(&reply, {{b, Answer::withStopovers({departure(utc(10, 20), "S1")})}}));
        QVERIFY(!reply.nextRequest().isValid());
    }

    void timeZones()
    {
        const QTimeZone berlin("Europe/Berlin");
        auto withZone = backend("xx_zone");
        withZone->setTimeZone(berlin);

        // floating: relabelled in the backend's zone
        auto floating = departure(QDateTime(Day, QTime(11, 0)), "S1");
        // UTC at a stop with a coordinate: converted to the stop's zone
        auto located = departure(utc(10, 30), "S2");
        // station() has no coordinate, so this stop gets one in Berlin. The second backend has no
        // zone set, which leaves the coordinate as the source of the expected zone.
        auto stopPoint = station();
        stopPoint.setCoordinate(52.5201f, 13.3863f);
        located.setStopPoint(stopPoint);

        StopoverReply reply(makeRequest());
        QVERIFY(runToFinish(&reply, {{withZone, Answer::withStopovers({floating})}, {backend("xx_plain"), Answer::withStopovers({located})}}));
        QCOMPARE(reply.result().size(), 2u);
        // 11:00 in Berlin is 10:00 UTC
        const auto &first = reply.result()[0];
        QCOMPARE(first.route().line().name(), u"S1"_qs);
        // Comparing two QDateTime values compares instants and ignores the zone, so the zone needs
        // a check of its own.
        QCOMPARE(first.scheduledDepartureTime(), utc(10, 0));
        QCOMPARE(first.scheduledDepartureTime().timeZone(), berlin);
        const auto &second = reply.result()[1];
        QCOMPARE(second.scheduledDepartureTime(), utc(10, 30));
        QCOMPARE(second.scheduledDepartureTime().timeZone(), berlin);
    }

    void attributionsAndTake()
    {
        auto b = backend("xx_attr");
        Attribution attr;
        attr.setName(u"Station Boards Ltd"_qs);
        b->setAttribution(attr);
        StopoverReply reply(makeRequest());
        QVERIFY(runToFinish(&reply, {{b, Answer::withStopovers({departure(utc(10, 5), "S1")})}}));
        QCOMPARE(reply.attributions().size(), 1u);
        // Moves the stopovers out of the reply, which is left with an empty result afterwards.
        const std::vector<Stopover> taken = reply.takeResult();
        QCOMPARE(taken.size(), 1u);
        QVERIFY(reply.result().empty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(StopoverReplyTest)

#include "stopoverreplytest.moc"
