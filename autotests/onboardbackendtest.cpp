/*
 * Drives the onboard portal backends in two ways: through requests to a local HTTP server or a
 * fake network manager, and through direct calls of the parse methods with JSON made in the test.
 * initTestCase() starts the server and registers the test portal, which the request tests then
 * create by its id. Answers arrive in signal spies or as return values; a failed one is an unknown
 * position or a journey without sections, mostly with a warning in the log. Script runs that might
 * not end are watched by a Backstop thread, which uses the backend from outside the test thread
 * and so has to end before the backend does. Time limits changed for one test are put back by
 * scope guards.
 */
#include "onboardstatusmanager.h"
#include "restonboardbackend.h"
#include "restonboardbackend_p.h"
#include "scriptedrestonboardbackend_p.h"

#include "fakenetworkaccessmanager.h"
#include "fixtureserver.h"
#include "runtimeresource.h"
#include "testdata.h"

#include <QElapsedTimer>
#include <QJSEngine>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Lets a FixtureResponse be a column of a data table, as QtTest handles the cells through their
// meta type. The macro specialises a Qt template and so has to stay outside the namespaces.
Q_DECLARE_METATYPE(Movari::Test::FixtureResponse)

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// Removes the oldest emission from the spy, so a check of spy.size() has to come before this call.
// The spy must not be empty.
PositionData takePosition(QSignalSpy &spy)
{
    return spy.takeFirst().at(0).value<PositionData>();
}

// A single known value is enough to make this false: latitude 1 with all else missing is not
// unknown. NaN doesn't equal itself, hence isnan() instead of a comparison.
bool isUnknown(const PositionData &pos)
{
    return std::isnan(pos.latitude) && std::isnan(pos.longitude) && std::isnan(pos.speed) && std::isnan(pos.heading) && std::isnan(pos.altitude)
        && !pos.timestamp.isValid();
}

// Builds a backend without a configuration file. No endpoint is set, so the tests use it by
// calling the parse methods directly. The journey function is "journey" until a test sets another
// one.
std::unique_ptr<ScriptedRestOnboardBackend> scriptBackend(const QString &script, const QString &positionFunction)
{
    auto backend = std::make_unique<ScriptedRestOnboardBackend>();
    backend->setProperty("script", script);
    backend->setProperty("positionFunction", positionFunction);
    backend->setProperty("journeyFunction", u"journey"_s);
    return backend;
}
}

/** The test's own second watchdog: when the backend's doesn't end a script run within the
 *  time limit, this one interrupts it, so that the test fails with a message instead of
 *  hanging until the test runner gives up. */
class Backstop
{
public:
    // The backend is used from the new thread until stop() returns, so it has to outlive this
    // object. Declaring the Backstop after the backend ensures that, as locals are destroyed in
    // reverse order.
    explicit Backstop(ScriptedRestOnboardBackend *backend, std::chrono::milliseconds limit = std::chrono::seconds(5))
        : m_thread([this, backend, limit]() {
            // Held except while waiting: wait_for() releases the mutex for the sleep and takes it
            // again before it looks at m_done.
            std::unique_lock lock(m_mutex);
            const auto done = [this]() {
                return m_done;
            };
            // True means that stop() was called within the limit. The predicate also covers a
            // stop() that came before the wait began, and wake-ups without a cause.
            if (m_wake.wait_for(lock, limit, done)) {
                return;
            }
            // until the run has ended: it may be between two runs at the first try
            do {
                // Set before the interruption, so that a run ended from here can't pass for one
                // ended by the backend's own watchdog. The run number is read afresh at each try,
                // every 50 ms, until stop() is called.
                m_fired = true;
                backend->watchdogTimeout(backend->activeRun());
            } while (!m_wake.wait_for(lock, std::chrono::milliseconds(50), done));
        })
    {
    }
    // A failing QVERIFY or QCOMPARE returns from the test early, past its call of stop(). The
    // thread must still be joined then: destroying a std::thread that is joinable terminates the
    // program.
    ~Backstop()
    {
        stop();
    }

    /** Ends the backstop; true when it had to interrupt the script. */
    bool stop()
    {
        {
            // The flag changes under the mutex, so the change can't fall between the thread's look
            // at m_done and its going to sleep, where the notification would be lost. The block
            // ends before notify_all(), so the woken thread needn't wait for the mutex.
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        // False at the second call, which is the usual case: the test calls stop() and the
        // destructor calls it again.
        if (m_thread.joinable()) {
            m_thread.join();
        }
        // Needs no lock, because the thread that writes the flag has ended.
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_fired = false;
    // Has to stay the last member: the thread starts while the members are initialised, and uses
    // the mutex, the condition and both flags at once.
    std::thread m_thread;
};

// The 5 s are the default limit of Backstop; change both together.
constexpr const char backstopMessage[] = "the watchdog didn't end the script within 5 s";

/** Plays the watchdog firing for a run while a script runs. */
class WatchdogHook : public QObject
{
    Q_OBJECT
public:
    // Not owned. It has to be set before a script calls fire().
    ScriptedRestOnboardBackend *backend = nullptr;
    /** How many runs before the one in progress the timeout was armed for. */
    quint64 runsBack = 0;

    // Invokable, so that a script can call it in the middle of its own run. activeRun() then gives
    // that run's number: if it is 2, runsBack 0 reports a timeout of run 2 and runsBack 1 a late
    // one of run 1.
    Q_INVOKABLE void fire()
    {
        backend->watchdogTimeout(backend->activeRun() - runsBack);
    }
};

/** A portal with a short timeout of its own. */
class SlowPortal : public RestOnboardBackend
{
    Q_OBJECT
public:
    QUrl url;
    // Counts the parser calls, to show that a request that timed out doesn't reach the parser.
    int parsed = 0;

    bool supportsPosition() const override
    {
        return true;
    }
    bool supportsJourney() const override
    {
        return false;
    }
    QNetworkRequest positionRequest() const override
    {
        QNetworkRequest request(url);
        // In milliseconds, counted while no data moves. The test relies on the base class keeping
        // this value: with the 20000 ms of the scripted backend its wait of 2 s would run out.
        request.setTransferTimeout(200);
        return request;
    }
    // An empty request will do, as supportsJourney() is false.
    QNetworkRequest journeyRequest() const override
    {
        return {};
    }
    PositionData parsePositionResponse(const QJsonValue &) override
    {
        ++parsed;
        return {};
    }
    Journey parseJourneyResponse(const QJsonValue &) override
    {
        return {};
    }
};

class OnboardBackendTest : public QObject
{
    Q_OBJECT
private:
    // Members are destroyed in reverse order, so the network manager goes first and the server it
    // talks to last.
    FixtureServer m_server;
    RuntimeResource m_resource;
    QNetworkAccessManager m_nam;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // When set in the caller's environment, the variable would turn on fake mode, and the
        // requests would not reach the test server.
        qunsetenv("MOVARI_ONBOARD_FAKE_CONFIG");
        // The server has to listen before the configuration is put together, as its address goes
        // into both endpoint URLs.
        QVERIFY(m_server.listen());
        const auto config = QJsonDocument(QJsonObject{
                                              {u"backend"_s, u"ScriptedRestOnboardBackend"_s},
                                              {u"options"_s,
                                               QJsonObject{
                                                   {u"script"_s, u"test-portal.js"_s},
                                                   {u"positionEndpoint"_s, m_server.url(u"/position"_s).toString()},
                                                   {u"positionFunction"_s, u"position"_s},
                                                   {u"journeyEndpoint"_s, m_server.url(u"/journey"_s).toString()},
                                                   {u"journeyFunction"_s, u"journey"_s},
                                               }},
                                          })
                                .toJson();
        // The file name without ".json" is the id given to createBackend(), here "test-portal".
        // The "script" option names a file in the same directory.
        m_resource.addData(u"/org.halvo.movari.onboard/test-portal.json"_s, config);
        m_resource.addFile(u"/org.halvo.movari.onboard/test-portal.js"_s, dataPath(u"onboard/test-portal.js"_s));
        m_resource.addFile(u"/org.halvo.movari.onboard/test-portal-loop-at-load.js"_s, dataPath(u"onboard/test-portal-loop-at-load.js"_s));
        QVERIFY2(m_resource.registerResource(), qPrintable(m_resource.errorString()));
    }

    void testPositionAnswers_data()
    {
        QTest::addColumn<FixtureResponse>("response");
        QTest::addColumn<float>("latitude");
        // number of members (or elements) the script got; NaN when it wasn't called
        QTest::addColumn<float>("size");
        // Text that the log must contain; empty when no warning is expected.
        QTest::addColumn<QString>("warning");

        const auto nan = std::numeric_limits<float>::quiet_NaN();
        // The cb(...) wrapper is taken off before parsing, although the content type isn't JSON.
        // The script then gets an object with two members, lat and lon.
        QTest::newRow("JSONP object") << FixtureResponse::ok("cb({\"lat\": 1.5, \"lon\": 2.5});", "application/javascript") << 1.5f << 2.0f
                                      << QString();
        QTest::newRow("array") << FixtureResponse::json("[{\"lat\": 1}, {\"lat\": 2}, {\"lat\": 3}]") << nan << 3.0f << QString();
        // An unreadable body still reaches the script, as an empty value: the size is 0, not NaN.
        // That differs from the two rows below, where the script isn't called at all.
        QTest::newRow("not JSON") << FixtureResponse::ok("<html>Please log in</html>", "text/html") << nan << 0.0f << QString();
        // The body is valid JSON with a latitude of 1, so an unknown position shows that the
        // status alone rules the answer out.
        QTest::newRow("HTTP error") << FixtureResponse::error(503, "{\"lat\": 1}") << nan << nan << u"/position"_s;
        // 2 MiB of spaces in brackets is a valid, empty array. If it were parsed, the script would
        // report size 0; NaN shows that it was refused for its length.
        QTest::newRow("oversized") << FixtureResponse::json("[" + QByteArray(2 * 1024 * 1024, ' ') + "]") << nan << nan
                                   << u"too large"_s;
    }

    // The script hands the size of its input back as the speed, which is how the test sees what it
    // was given.
    void testPositionAnswers()
    {
        QFETCH(FixtureResponse, response);
        QFETCH(float, latitude);
        QFETCH(float, size);
        QFETCH(QString, warning);

        m_server.setResponse("/position", response);
        const auto backend = OnboardStatusManager::createBackend(u"test-portal"_s);
        QVERIFY(backend);
        // An expected message has to be announced before it is logged, and the test fails when it
        // doesn't come. The text is escaped because the rows give plain text, not patterns.
        if (!warning.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        }
        QSignalSpy spy(backend.get(), &AbstractOnboardBackend::positionReceived);
        backend->requestPosition(&m_nam);
        QVERIFY(spy.wait());
        QTest::qWait(50); // and no second answer
        QCOMPARE(spy.size(), 1);
        const auto pos = takePosition(spy);
        // Whether there is a value is compared first, and the number only in rows that expect one.
        QCOMPARE(std::isnan(pos.latitude), std::isnan(latitude));
        if (!std::isnan(latitude)) {
            QCOMPARE(pos.latitude, latitude);
        }
        QCOMPARE(std::isnan(pos.speed), std::isnan(size));
        if (!std::isnan(size)) {
            QCOMPARE(pos.speed, size);
        }
    }

    // journey answers are read as plain JSON, without a JSONP wrapper
    void testJourneyAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("sections");

        const auto journey = readFile(u"onboard/journey-one-stop.json"_s);
        QTest::newRow("JSON") << journey << 1;
        // The same journey as in the row above, so only the wrapper can be the reason for getting
        // no sections.
        QTest::newRow("JSONP") << QByteArray("cb(" + journey + ");") << 0;
    }

    void testJourneyAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, sections);

        m_server.setResponse("/journey", FixtureResponse::json(body));
        const auto backend = OnboardStatusManager::createBackend(u"test-portal"_s);
        QVERIFY(backend);
        QSignalSpy spy(backend.get(), &AbstractOnboardBackend::journeyReceived);
        backend->requestJourney(&m_nam);
        // The signal comes in both rows: a body that can't be read gives an empty journey, not
        // silence.
        QVERIFY(spy.wait());
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<Journey>().sections().size(), sections);
    }

    void testRequestTimeout()
    {
        FakeNetworkAccessManager nam;
        // The reply stays open, so this half looks only at the request that was sent.
        nam.setDefaultReply(CannedReply::pending());
        const auto backend = OnboardStatusManager::createBackend(u"test-portal"_s);
        QVERIFY(backend);
        backend->requestPosition(&nam);
        QCOMPARE(nam.requests().size(), 1);
        QCOMPARE(nam.lastRequest().url, m_server.url(u"/position"_s));
        // 20 s in milliseconds. The configuration doesn't mention a timeout, so the value comes
        // from the backend.
        QCOMPARE(nam.lastRequest().request.transferTimeout(), 20000);

        // a portal that doesn't answer: the transfer timeout ends the request
        auto slow = FixtureResponse::json("{}");
        // Longer than the 200 ms timeout and than the 2 s the test waits, so a signal within that
        // time can't come from the answer.
        slow.delay = std::chrono::seconds(3);
        m_server.setResponse("/slow", slow);
        SlowPortal portal;
        portal.url = m_server.url(u"/slow"_s);
        QSignalSpy spy(&portal, &AbstractOnboardBackend::positionReceived);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"/slow"_s));
        QElapsedTimer timer;
        timer.start();
        portal.requestPosition(&m_nam);
        // A timeout is answered too, with an unknown position, so a caller that waits for the
        // signal isn't left hanging.
        QVERIFY(spy.wait(2000));
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(isUnknown(takePosition(spy)));
        QCOMPARE(portal.parsed, 0);
    }

    // a portal that trickles its answer byte by byte never falls silent for the transfer
    // timeout: the overall deadline ends the request, and the next poll of its kind can start
    void testTrickledAnswer_data()
    {
        QTest::addColumn<bool>("journey");
        QTest::newRow("position") << false;
        QTest::newRow("journey") << true;
    }

    void testTrickledAnswer()
    {
        QFETCH(bool, journey);

        // The body has 40 bytes; at one byte every 100 ms it takes about 4 s. The deadline of 500
        // ms cuts it off long before that, while the gaps stay far below the transfer timeout of
        // 20 s. It has members for both kinds, so a complete answer would be usable in either row.
        auto trickle = FixtureResponse::json("{\"lat\": 1.5, \"lon\": 2.5, \"sections\": []}");
        trickle.chunkSize = 1;
        trickle.chunkInterval = std::chrono::milliseconds(100);
        m_server.setResponse(journey ? "/journey" : "/position", trickle);
        PortalRequestDeadline::setForTest(std::chrono::milliseconds(500));
        // The override is static and would shorten the requests of later tests. The guard also
        // runs when a check fails and returns early.
        const auto restore = qScopeGuard([]() {
            PortalRequestDeadline::setForTest({});
        });
        const auto backend = OnboardStatusManager::createBackend(u"test-portal"_s);
        QVERIFY(backend);
        QSignalSpy positionSpy(backend.get(), &AbstractOnboardBackend::positionReceived);
        QSignalSpy journeySpy(backend.get(), &AbstractOnboardBackend::journeyReceived);
        auto &spy = journey ? journeySpy : positionSpy;
        // The port is matched as digits only, since it can differ between runs. Both ends are
        // anchored, so the message has to name exactly this endpoint.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Onboard portal request timed out: QUrl\\(\"http://127.0.0.1:\\d+/%1\"\\)$"_s.arg(journey ? u"journey"_s : u"position"_s)));
        QElapsedTimer timer;
        timer.start();
        if (journey) {
            backend->requestJourney(&m_nam);
        } else {
            backend->requestPosition(&m_nam);
        }
        QVERIFY(spy.wait(3000));
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        QTest::qWait(100); // and no second answer
        QCOMPARE(spy.size(), 1);
        if (journey) {
            QVERIFY(spy.at(0).at(0).value<Journey>().sections().empty());
        } else {
            QVERIFY(isUnknown(takePosition(spy)));
        }
    }

    // fake mode is on while the variable is set, even to nothing: the answers are then
    // empty, and nothing goes to the network
    void testEmptyFakeConfigVariable()
    {
        qputenv("MOVARI_ONBOARD_FAKE_CONFIG", "");
        // Without this, the tests that follow would stay in fake mode.
        const auto unset = qScopeGuard([]() {
            qunsetenv("MOVARI_ONBOARD_FAKE_CONFIG");
        });
        FakeNetworkAccessManager nam;
        const auto backend = OnboardStatusManager::createBackend(u"test-portal"_s);
        QVERIFY(backend);
        QSignalSpy positionSpy(backend.get(), &AbstractOnboardBackend::positionReceived);
        QSignalSpy journeySpy(backend.get(), &AbstractOnboardBackend::journeyReceived);
        // Two warnings for each kind: one because the empty file name can't be opened, one because
        // no answer is found under the kind's key.
        for (const auto key : {"positionResponse", "journeyResponse"}) {
            QTest::ignoreMessage(QtWarningMsg, "Failed to open fake onboard configuration: \"No file name given\" \"\"");
            QTest::ignoreMessage(QtWarningMsg, qPrintable(u"No recorded onboard answer configured: \"%1\""_s.arg(QLatin1StringView(key))));
        }
        backend->requestPosition(&nam);
        backend->requestJourney(&nam);
        // There was no wait for the event loop, so in fake mode the signals are emitted before the
        // request methods return.
        QCOMPARE(positionSpy.size(), 1);
        const auto pos = takePosition(positionSpy);
        QVERIFY(std::isnan(pos.latitude));
        QCOMPARE(pos.speed, 0.0f); // the script got an empty answer
        QCOMPARE(journeySpy.size(), 1);
        QVERIFY(journeySpy.at(0).at(0).value<Journey>().sections().empty());
        QCOMPARE(nam.requests().size(), 0);
    }

    void testBackendDestroyedMidRequest()
    {
        FakeNetworkAccessManager nam;
        // Held back until finishHeldReplies() is called, which happens here after the backend is
        // gone.
        nam.setDefaultReply(CannedReply::pending(CannedReply::json("{\"lat\": 1}")));
        auto backend = OnboardStatusManager::createBackend(u"test-portal"_s);
        QVERIFY(backend);
        backend->requestPosition(&nam);
        backend->requestJourney(&nam);
        QCOMPARE(nam.runningReplyCount(), 2);
        backend.reset();
        // the pending replies went with the backend
        QCOMPARE(nam.destroyedReplyCount(), 2);
        // Finishing must not call into the destroyed backend. The short wait lets queued events
        // run, which could do so later.
        nam.finishHeldReplies();
        QTest::qWait(10);

        // the same through the network stack
        auto delayed = FixtureResponse::json("{\"lat\": 1}");
        // The backend is destroyed as soon as the server has the request, up to 200 ms before the
        // answer leaves. The final wait of 400 ms lasts beyond that, so a late answer would still
        // arrive within this test.
        delayed.delay = std::chrono::milliseconds(200);
        m_server.setResponse("/position", delayed);
        backend = OnboardStatusManager::createBackend(u"test-portal"_s);
        QSignalSpy received(&m_server, &FixtureServer::requestReceived);
        backend->requestPosition(&m_nam);
        QVERIFY(received.wait());
        backend.reset();
        QTest::qWait(400);
    }

    // Support follows from the endpoint, not from the function: a position function is set here,
    // yet positions aren't supported. Such a request is dropped without a signal, so a caller that
    // waits for one has to ask supportsPosition() first.
    void testUnsupportedKind()
    {
        FakeNetworkAccessManager nam;
        auto backend = scriptBackend(u"test-portal.js"_s, u"position"_s);
        backend->setProperty("journeyEndpoint", m_server.url(u"/journey"_s));
        QVERIFY(!backend->supportsPosition());
        QVERIFY(backend->supportsJourney());
        QSignalSpy spy(backend.get(), &AbstractOnboardBackend::positionReceived);
        backend->requestPosition(&nam);
        QTest::qWait(10);
        QCOMPARE(nam.requests().size(), 0);
        QCOMPARE(spy.size(), 0);
    }

    void testScriptFailures_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("warning");

        QTest::newRow("missing function") << u"noSuchFunction"_s << u"^Script entry point not found! \"noSuchFunction\"$"_s;
        QTest::newRow("throwing function") << u"throwing"_s << u"^JS ERROR: test-portal.js:\\d+: TypeError: "_s;
        // The pattern ends after the line number and leaves the text of the interruption open.
        QTest::newRow("endless loop") << u"looping"_s << u"^JS ERROR: test-portal.js:\\d+: "_s;
    }

    // a failing call gives the unknown position; the next call runs normally
    void testScriptFailures()
    {
        QFETCH(QString, function);
        QFETCH(QString, warning);

        auto backend = scriptBackend(u"test-portal.js"_s, function);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        Backstop backstop(backend.get());
        QVERIFY(isUnknown(backend->parsePositionResponse(QJsonObject{{u"lat"_s, 1}})));
        // True from stop() would mean that the backstop ended the run, and the unknown position
        // above would then say nothing about the backend's own watchdog.
        QVERIFY2(!backstop.stop(), backstopMessage);

        // The same backend is used again on purpose: an interruption that stayed in force would
        // make this call fail too.
        backend->setProperty("positionFunction", u"position"_s);
        QCOMPARE(backend->parsePositionResponse(QJsonObject{{u"lat"_s, 1}}).latitude, 1.0f);
    }

    void testLoopAtLoad()
    {
        // The script is loaded by the first parse call, not when the property is set. That is why
        // the warning and the backstop can still be prepared after this line.
        auto backend = scriptBackend(u"test-portal-loop-at-load.js"_s, u"position"_s);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^JS ERROR: test-portal-loop-at-load.js:"_s));
        Backstop backstop(backend.get());
        // the loading is interrupted; the function, declared before the loop runs, still works
        QCOMPARE(backend->parsePositionResponse(QJsonObject()).latitude, 1.0f);
        QVERIFY2(!backstop.stop(), backstopMessage);
    }

    // a result that can't be read within bounds is a failure, and ends fast; one just within
    // them is read
    void testUnboundedResults_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("journey");
        // empty for a usable result
        QTest::addColumn<QString>("reason");

        const auto row = [](const char *name, const char *function, bool journey, const char *reason, const QJsonObject &answer = {}) {
            QTest::newRow(name) << QString::fromUtf8(function) << answer << journey << QString::fromUtf8(reason);
        };
        // In these four rows the function itself returns, and the loop starts when its result is
        // read. The watchdog therefore has to cover the conversion as well, and the failure is
        // reported as an unusable result, not as a JS ERROR.
        row("getter that loops, position", "loopingGetter", false, "interrupted");
        row("getter that loops, journey", "loopingGetter", true, "interrupted");
        row("proxy that loops, position", "loopingProxy", false, "interrupted");
        row("proxy that loops, journey", "loopingProxy", true, "interrupted");
        // The largest length a JavaScript array can have, 4294967295, far above the limit of 20000
        // values.
        row("array of length 2^32-1", "longestArray", true, "more than 20000 values");
        // A few objects that refer to each other again and again: following each path makes 2^30
        // visits, about a thousand million. The limit has to count visits, as a count of distinct
        // objects would stay small.
        row("2^30 paths through shared parts", "sharedParts", true, "more than 20000 values");
        row("nested 40 levels", "deeplyNested", true, "nested deeper than 32 levels");
        row("nested 33 levels", "nestedLevels", true, "nested deeper than 32 levels", {{u"levels"_s, 33}});
        // With the row above, this fixes the exact limit: 32 levels are read, 33 are not.
        row("nested 32 levels", "nestedLevels", true, "", {{u"levels"_s, 32}});
        // 16777216 characters, four times the limit, in what may be a single value: a count of
        // values alone wouldn't stop it.
        row("16 Mi characters", "longText", true, "more than 4194304 characters");
    }

    void testUnboundedResults()
    {
        QFETCH(QString, function);
        QFETCH(QJsonObject, answer);
        QFETCH(bool, journey);
        QFETCH(QString, reason);

        // Only the loops need the watchdog. The other results end at a limit of the conversion,
        // which must not depend on the machine's speed: their watchdog is out of the way, and
        // the backstop only keeps a conversion that doesn't stop from hanging the test.
        const bool loops = reason == "interrupted"_L1;
        // Ten minutes is well beyond the backstop's 60 s, so the watchdog can't end a conversion
        // that should have stopped at a limit.
        if (!loops) {
            ScriptWatchdog::setForTest(std::chrono::minutes(10));
        }
        const auto restoreWatchdog = qScopeGuard([]() {
            ScriptWatchdog::setForTest({});
        });
        const auto limit = loops ? std::chrono::seconds(5) : std::chrono::seconds(60);
        auto backend = scriptBackend(u"test-portal.js"_s, function);
        // Both functions are set to the one under test, so the row's flag alone decides which
        // parse method reaches it.
        backend->setProperty("journeyFunction", function);
        if (!reason.isEmpty()) {
            // Compared as a whole, for example "Script result not usable: test-portal.js,
            // nestedLevels: nested deeper than 32 levels".
            QTest::ignoreMessage(QtWarningMsg, u"Script result not usable: test-portal.js, %1: %2"_s.arg(function, reason).toUtf8().constData());
        }
        Backstop backstop(backend.get(), limit);
        if (journey) {
            QCOMPARE(backend->parseJourneyResponse(answer).sections().size(), reason.isEmpty() ? 1u : 0u);
        } else {
            QVERIFY(isUnknown(backend->parsePositionResponse(answer)));
        }
        QVERIFY2(!backstop.stop(), loops ? backstopMessage : "the conversion didn't end within 60 s");

        // the next run is a normal one
        backend->setProperty("positionFunction", u"position"_s);
        backend->setProperty("journeyFunction", u"journey"_s);
        QCOMPARE(backend->parsePositionResponse(QJsonObject{{u"lat"_s, 1}}).latitude, 1.0f);
        QCOMPARE(backend->parseJourneyResponse(readJsonObject(u"onboard/journey-one-stop.json"_s)).sections().size(), 1);
    }

    void testMissingScript()
    {
        auto backend = scriptBackend(u"no-such-script.js"_s, u"position"_s);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Failed to open extractor script \":/org.halvo.movari.onboard/no-such-script.js\""_s));
        QTest::ignoreMessage(QtWarningMsg, "Script entry point not found! \"position\"");
        QVERIFY(isUnknown(backend->parsePositionResponse(QJsonObject())));
        // Each announcement covers one message, so the second call needs its own.
        QTest::ignoreMessage(QtWarningMsg, "Script entry point not found! \"position\"");
        QVERIFY(isUnknown(backend->parsePositionResponse(QJsonObject())));
    }

    // Numbers given as text are accepted. Null and true are not, although JavaScript's own
    // conversion would make them 0 and 1.
    void testReadNumber()
    {
        auto backend = scriptBackend(u"test-portal.js"_s, u"numbers"_s);
        const auto pos = backend->parsePositionResponse(QJsonObject());
        QCOMPARE(pos.latitude, 12.5f); // "12.5"
        QVERIFY(std::isnan(pos.longitude)); // "n/a"
        QCOMPARE(pos.speed, 7.0f);
        QVERIFY(std::isnan(pos.heading)); // null
        QVERIFY(std::isnan(pos.altitude)); // true
        QVERIFY(!pos.timestamp.isValid());
    }

    // the watchdog interrupts only the run it was started for
    void testWatchdogRun_data()
    {
        QTest::addColumn<quint64>("runsBack");
        QTest::addColumn<bool>("interrupted");

        QTest::newRow("timeout of an earlier run") << quint64(1) << false;
        QTest::newRow("timeout of this run") << quint64(0) << true;
    }

    void testWatchdogRun()
    {
        QFETCH(quint64, runsBack);
        QFETCH(bool, interrupted);

        auto backend = scriptBackend(u"test-portal.js"_s, u"position"_s);
        // A first, ordinary run, so that "one run back" later stands for a run that took place.
        QCOMPARE(backend->parsePositionResponse(QJsonObject{{u"lat"_s, 1}}).latitude, 1.0f);
        // Between runs the number is 0, so the timeout sent at the end of this test names no run
        // at all.
        QCOMPARE(backend->activeRun(), quint64(0));

        WatchdogHook hook;
        hook.backend = backend.get();
        hook.runsBack = runsBack;
        // The hook lives on the stack, so the engine's garbage collector must not delete it.
        QJSEngine::setObjectOwnership(&hook, QJSEngine::CppOwnership);
        backend->engine()->globalObject().setProperty(u"watchdogHook"_s, backend->engine()->newQObject(&hook));
        backend->setProperty("positionFunction", u"watched"_s);
        if (interrupted) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^JS ERROR: test-portal.js:"_s));
        }
        const auto pos = backend->parsePositionResponse(QJsonObject());
        // The script is interrupted, and its position lost, only when the timeout carries the
        // number of the run in progress.
        QCOMPARE(isUnknown(pos), interrupted);
        // a late timeout between runs changes nothing either
        backend->watchdogTimeout(backend->activeRun());
        backend->setProperty("positionFunction", u"position"_s);
        QCOMPARE(backend->parsePositionResponse(QJsonObject{{u"lat"_s, 1}}).latitude, 1.0f);
    }

    // script dates keep their instant, whatever the device's zone
    void testScriptDates()
    {
        auto backend = scriptBackend(u"test-portal.js"_s, u"position"_s);
        backend->setProperty("journeyFunction", u"datedJourney"_s);
        const auto journey = backend->parseJourneyResponse(QJsonObject());
        QCOMPARE(journey.sections().size(), 1);
        const auto &section = journey.sections()[0];
        // Equality of QDateTime is about the instant, so the zone and the local time need checks
        // of their own: 10:00 UTC is 19:00 in Tokyo, nine hours ahead.
        QCOMPARE(section.scheduledDepartureTime().toUTC(), QDateTime(QDate(2026, 12, 27), QTime(10, 0), Qt::UTC));
        QCOMPARE(section.scheduledDepartureTime().timeZone().id(), "Asia/Tokyo");
        QCOMPARE(section.scheduledDepartureTime().time(), QTime(19, 0));
        QCOMPARE(section.scheduledArrivalTime().toUTC(), QDateTime(QDate(2026, 12, 27), QTime(10, 15), Qt::UTC));
    }

    void testEndStops()
    {
        auto backend = scriptBackend(u"test-portal.js"_s, u"position"_s);
        auto journey = backend->parseJourneyResponse(readJsonObject(u"onboard/journey-three-stops.json"_s));
        QCOMPARE(journey.sections().size(), 1);
        // A copy, because journey and section are both assigned anew for the second answer.
        auto section = journey.sections()[0];
        QCOMPARE(section.from().name(), u"A"_s);
        QCOMPARE(section.scheduledDepartureTime(), QDateTime(QDate(2026, 12, 27), QTime(10, 0), Qt::UTC));
        QCOMPARE(section.scheduledDeparturePlatform(), u"1"_s);
        QCOMPARE(section.to().name(), u"C"_s);
        QCOMPARE(section.scheduledArrivalTime(), QDateTime(QDate(2026, 12, 27), QTime(10, 20), Qt::UTC));
        QCOMPARE(section.scheduledArrivalPlatform(), u"4"_s);
        // Of the stops A, B and C the first becomes the departure and the last the arrival, which
        // leaves B in between.
        QCOMPARE(section.intermediateStops().size(), 1);
        QCOMPARE(section.intermediateStops()[0].stopPoint().name(), u"B"_s);

        journey = backend->parseJourneyResponse(readJsonObject(u"onboard/journey-one-stop.json"_s));
        QCOMPARE(journey.sections().size(), 1);
        section = journey.sections()[0];
        QCOMPARE(section.from().name(), u"A"_s);
        // A single stop counts as the departure. It isn't used again as the destination, which
        // stays empty.
        QVERIFY(section.to().isEmpty());
        QVERIFY(section.intermediateStops().empty());
    }
};

QTEST_GUILESS_MAIN(OnboardBackendTest)

#include "onboardbackendtest.moc"
