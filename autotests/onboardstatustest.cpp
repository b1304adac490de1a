#include "onboardstatus.h"
#include "onboardstatusmanager.h"
#include "wifimonitor_p.h"
#include "wifiplatformmonitor_p.h"

#include "fixtureserver.h"
#include "location.h"
#include "runtimeresource.h"
#include "testdata.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// A platform monitor that finds out nothing by itself: checkStatus() is empty, so the state stays
// what the tests set through the static setters of WifiPlatformMonitor. initTestCase() installs it
// through the factory, which keeps the machine's real Wi-Fi out of the results.
class TestSource : public WifiPlatformMonitor
{
public:
    void checkStatus() override
    {
    }
};

// Asks for the instance anew on each call, so that no test holds on to a manager across the
// resetForTest() in cleanup(). The first call in a test also starts the manager, and with it the
// first evaluation of the Wi-Fi state.
OnboardStatusManager *manager()
{
    return OnboardStatusManager::instance();
}

/** The platform reports a connection to @p ssid; returns once the manager has seen it. */
void connectTo(const QString &ssid)
{
    manager(); // the monitors drop reports while none exists
    // Each of the two reports causes an evaluation of its own, which
    // testUnreadableFakeConfiguration counts on. With the name set first, the evaluation for
    // Available already finds the new network.
    WifiPlatformMonitor::setSsid(ssid);
    WifiPlatformMonitor::setStatus(WifiMonitor::Available);
    // Lets queued reports arrive, so that callers can compare the status right after this
    // function.
    QCoreApplication::processEvents();
}

// A position answer as the portal script reads it. An invalid time, the default, leaves the key
// out, which testReceiveTimeStamp relies on. Milliseconds are written because
// testDerivedHeadingAndSpeed has fixes at 12:00:00.100 and 12:00:00.500, which would be equal in
// whole seconds.
QByteArray fixAnswer(double lat, double lon, const QDateTime &time = {})
{
    QJsonObject obj{{u"lat"_s, lat}, {u"lon"_s, lon}};
    if (time.isValid()) {
        obj.insert(u"time"_s, time.toString(Qt::ISODateWithMs));
    }
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

// A journey of one section. Each arrival time is left out when invalid, so a test can play a
// portal that gives both times, just the scheduled one, or none.
QByteArray journeyAnswer(const QDateTime &scheduledArrival, const QDateTime &expectedArrival)
{
    QJsonObject section{
        {u"mode"_s, u"PublicTransport"_s},
        {u"from"_s, QJsonObject{{u"name"_s, u"Here"_s}}},
        {u"to"_s, QJsonObject{{u"name"_s, u"There"_s}}},
    };
    if (scheduledArrival.isValid()) {
        section.insert(u"scheduledArrivalTime"_s, scheduledArrival.toString(Qt::ISODateWithMs));
    }
    if (expectedArrival.isValid()) {
        section.insert(u"expectedArrivalTime"_s, expectedArrival.toString(Qt::ISODateWithMs));
    }
    return QJsonDocument(QJsonObject{{u"sections"_s, QJsonArray{section}}}).toJson(QJsonDocument::Compact);
}

// A JSON answer that the server holds back for @p ms, which leaves a test the time to change the
// network while the request is still running.
FixtureResponse delayed(const QByteArray &body, int ms)
{
    auto response = FixtureResponse::json(body);
    response.delay = std::chrono::milliseconds(ms);
    return response;
}
}

class OnboardStatusTest : public QObject
{
    Q_OBJECT
private:
    // Not cleared between tests, so its list of requests goes on over the whole run. Tests
    // therefore compare with a count they took before, or look at the last entry, instead of
    // expecting absolute numbers.
    FixtureServer m_server;
    RuntimeResource m_resource;
    // Holds fake.json, the recorded old journey and the network tables, and is removed together
    // with the test object.
    QTemporaryDir m_dir;

    // Writes the same file each time and points the variable at it, so a second call replaces the
    // fake state. A running manager isn't told about that: the caller has to cause the next
    // evaluation, as testStateMapping does with setSsid().
    void writeFakeConfig(const QJsonObject &config)
    {
        QFile file(m_dir.filePath(u"fake.json"_s));
        QVERIFY(file.open(QFile::WriteOnly | QFile::Truncate));
        // The content is complete on disk once the file object is closed at the end of this
        // function, before a caller can trigger an evaluation that reads it.
        file.write(QJsonDocument(config).toJson());
        qputenv("MOVARI_ONBOARD_FAKE_CONFIG", file.fileName().toUtf8());
    }

    // The configuration of one portal. The two portals differ in the prefix alone and share script
    // and functions, so the path of a request, such as /a/position, tells which backend sent it.
    // The server has to listen already, as its URLs are written into the configuration here.
    QJsonObject portal(const QString &prefix)
    {
        return {{u"backend"_s, u"ScriptedRestOnboardBackend"_s},
                {u"options"_s,
                 QJsonObject{
                     {u"script"_s, u"test-portal.js"_s},
                     {u"positionEndpoint"_s, m_server.url(prefix + u"/position"_s).toString()},
                     {u"positionFunction"_s, u"fix"_s},
                     {u"journeyEndpoint"_s, m_server.url(prefix + u"/journey"_s).toString()},
                     {u"journeyFunction"_s, u"journey"_s},
                 }}};
    }

    /** On portal A with a position request on its way, answered after @p ms. */
    void startSlowPositionRequest(OnboardStatus &status, double lat, int ms)
    {
        // The slow answer has to be in place before the interval is set below, because a changed
        // interval polls at once.
        m_server.setResponse("/a/position", delayed(fixAnswer(lat, 11.0), ms));
        connectTo(u"TestPortalA"_s);
        // Created before the interval is set, so that the request can't slip by before anybody
        // listens for it.
        QSignalSpy requests(&m_server, &FixtureServer::requestReceived);
        status.setPositionUpdateInterval(60);
        QVERIFY(requests.wait());
        QCOMPARE(m_server.requests().back().path, QByteArray("/a/position"));
    }

private Q_SLOTS:
    // Set-up for the whole run. Test mode, bus address and monitor factory come before any manager
    // exists, and the server listens before portal() asks it for URLs.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // An address that leads nowhere, so that nothing asked over the system bus can bring in
        // the real network state of the machine.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/movari-test-system-bus");
        // A value inherited from the calling shell would turn fake mode on, and the tests that go
        // through connectTo() would then see the fake state instead of the reported one.
        qunsetenv("MOVARI_ONBOARD_FAKE_CONFIG");
        WifiPlatformMonitor::setFactoryForTest([]() {
            return std::make_unique<TestSource>();
        });
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.listen());
        m_resource.addData(u"/org.halvo.movari.onboard/test-portal-a.json"_s, QJsonDocument(portal(u"/a"_s)).toJson());
        m_resource.addData(u"/org.halvo.movari.onboard/test-portal-b.json"_s, QJsonDocument(portal(u"/b"_s)).toJson());
        m_resource.addFile(u"/org.halvo.movari.onboard/test-portal.js"_s, dataPath(u"onboard/test-portal.js"_s));
        // The ids name the configurations added above: the network TestPortalA leads to
        // test-portal-a.json and from there to /a/position. The table has a resource path of its
        // own, beside the shipped one that tests choose with an empty file name.
        m_resource.addData(u"/org.halvo.movari.onboard-test/accesspoints.json"_s,
                           "[{\"ssid\": \"TestPortalB\", \"id\": \"test-portal-b\"}, {\"ssid\": \"TestPortalA\", \"id\": \"test-portal-a\"}]");
        QVERIFY2(m_resource.registerResource(), qPrintable(m_resource.errorString()));
    }

    // Runs before each test function and each data row, so a replaced answer or table doesn't
    // reach the next one. The journey's arrival is worked out anew, ten minutes ahead, since a
    // fixed date would turn stale and the journey would be dropped.
    void init()
    {
        OnboardStatusManager::setAccessPointFileForTest(u":/org.halvo.movari.onboard-test/accesspoints.json"_s);
        m_server.setResponse("/a/position", FixtureResponse::json(fixAnswer(48.0, 11.0)));
        // The different latitudes, 48 for portal A and 52 for portal B, show whose answer was
        // published.
        m_server.setResponse("/b/position", FixtureResponse::json(fixAnswer(52.0, 13.0)));
        m_server.setResponse("/a/journey", FixtureResponse::json(journeyAnswer({}, QDateTime::currentDateTimeUtc().addSecs(600))));
    }

    void cleanup()
    {
        OnboardStatusManager::resetForTest();
        qunsetenv("MOVARI_ONBOARD_FAKE_CONFIG");
        // Delivers what the finished test left in the event queue here, so that it can't arrive in
        // the middle of the next test.
        QCoreApplication::processEvents();
    }

    // the Wi-Fi state as the fake configuration gives it, starting from WifiNotEnabled
    void testStateMapping_data()
    {
        QTest::addColumn<QString>("wifiStatus");
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<OnboardStatus::Status>("status");

        QTest::newRow("NotAvailable") << u"NotAvailable"_s << QString() << OnboardStatus::NotAvailable;
        QTest::newRow("LocationServiceNotEnabled") << u"LocationServiceNotEnabled"_s << QString() << OnboardStatus::LocationServiceNotEnabled;
        QTest::newRow("NoPermission") << u"NoPermission"_s << QString() << OnboardStatus::MissingPermissions;
        // A state name that isn't known keeps the state as it was, here WifiNotEnabled from the
        // start of the test, although the network name is a known one.
        QTest::newRow("unknown state") << u"Flying"_s << u"SJ"_s << OnboardStatus::WifiNotEnabled;
        QTest::newRow("no network") << u"Available"_s << QString() << OnboardStatus::NotConnected;
        QTest::newRow("unknown network") << u"Available"_s << u"Home"_s << OnboardStatus::NotConnected;
        QTest::newRow("known network") << u"Available"_s << u"SJ"_s << OnboardStatus::Onboard;
        QTest::newRow("case matters") << u"Available"_s << u"sj"_s << OnboardStatus::NotConnected;
    }

    void testStateMapping()
    {
        QFETCH(QString, wifiStatus);
        QFETCH(QString, ssid);
        QFETCH(OnboardStatus::Status, status);

        // The empty name selects the shipped table, which knows the network SJ used in the rows.
        OnboardStatusManager::setAccessPointFileForTest({});
        writeFakeConfig({{u"wifiStatus"_s, u"WifiNotEnabled"_s}});
        // The starting point for each row. The manager evaluates the state while it is created, so
        // there is nothing to wait for.
        QCOMPARE(manager()->status(), OnboardStatus::WifiNotEnabled);

        writeFakeConfig({{u"wifiStatus"_s, wifiStatus}, {u"ssid"_s, ssid}});
        // In fake mode the network name comes from the file, so the one given here has no effect
        // beyond causing the evaluation.
        WifiPlatformMonitor::setSsid(u"anything, to have the state evaluated again"_s);
        QTRY_COMPARE(manager()->status(), status);
        // QTRY_COMPARE stops at the first match, and in the row with the unknown state that is the
        // status from before the evaluation. Comparing again after the pending events catches a
        // change that comes late.
        QCoreApplication::processEvents();
        QCOMPARE(manager()->status(), status);
        QCOMPARE(manager()->supportsPosition(), status == OnboardStatus::Onboard);
    }

    // the whole chain without Wi-Fi and network: fake state, shipped table and configuration, recorded answers
    void testOfflineChain()
    {
        OnboardStatusManager::setAccessPointFileForTest({});
        qputenv("MOVARI_ONBOARD_FAKE_CONFIG", dataPath(u"onboard/fake-oebb.json"_s).toUtf8());
        OnboardStatus status;
        QCOMPARE(status.status(), OnboardStatus::Onboard);
        QVERIFY(status.supportsPosition());
        QVERIFY(status.supportsJourney());

        QSignalSpy positionSpy(&status, &OnboardStatus::positionChanged);
        QSignalSpy journeySpy(&status, &OnboardStatus::journeyChanged);
        status.setPositionUpdateInterval(10);
        status.setJourneyUpdateInterval(10);
        // Each setter starts a poll of its kind at once, so one answer of each arrives long before
        // the ten seconds are up. A count of one also shows that neither answer is published
        // twice.
        QTRY_COMPARE(positionSpy.size(), 1);
        QTRY_COMPARE(journeySpy.size(), 1);
        QVERIFY(status.hasPosition());
        // QCOMPARE wants the same type on both sides and compares floats with a tolerance, hence
        // the f suffixes.
        QCOMPARE(status.latitude(), 47.8095f);
        QCOMPARE(status.longitude(), 13.0550f);
        QCOMPARE(status.speed(), 143.0f);
        QVERIFY(!status.hasHeading());
        QVERIFY(!status.hasAltitude());
        // recorded journeys are never stale
        QVERIFY(status.hasJourney());
        QCOMPARE(status.journey().sections()[0].route().line().name(), u"NJ 246"_s);

        // polling goes on at the asked interval (the journey's answer leaves the position's timer alone)
        QVERIFY(manager()->positionTimer().isActive());
        QCOMPARE(manager()->positionTimer().interval(), 10000);

        // a new frontend shows the current values at once
        OnboardStatus late;
        QCOMPARE(late.status(), OnboardStatus::Onboard);
        QCOMPARE(late.latitude(), 47.8095f);
        QVERIFY(late.hasJourney());
    }

    // Follows the position timer while frontends come and go. The shortest interval asked for
    // counts: 30 s with the slow frontend alone, 5 s once the fast one joins. The number of
    // answers tells a real poll from a mere restart of the timer.
    void testScheduling()
    {
        OnboardStatusManager::setAccessPointFileForTest({});
        qputenv("MOVARI_ONBOARD_FAKE_CONFIG", dataPath(u"onboard/fake-oebb.json"_s).toUtf8());

        // nobody asks: no timer, but a direct request still reaches the portal
        QSignalSpy positionSpy(manager(), &OnboardStatusManager::positionChanged);
        manager()->requestPosition();
        // Fake answers are published before requestPosition() returns, so the count can be
        // compared without waiting.
        QCOMPARE(positionSpy.size(), 1);
        QVERIFY(!manager()->positionTimer().isActive());

        OnboardStatus slow;
        QVERIFY(!manager()->positionTimer().isActive());
        QVERIFY(!manager()->journeyTimer().isActive());
        slow.setPositionUpdateInterval(30);
        // a changed interval polls at once
        QVERIFY(manager()->positionTimer().isActive());
        // Interval 0 makes the poll due in the next turn of the event loop. Once it has run, the
        // timer has the asked interval, 30 s as 30000 ms.
        QCOMPARE(manager()->positionTimer().interval(), 0);
        QVERIFY(!manager()->journeyTimer().isActive());
        QTRY_COMPARE(positionSpy.size(), 2);
        QCOMPARE(manager()->positionTimer().interval(), 30000);

        auto fast = std::make_unique<OnboardStatus>();
        fast->setPositionUpdateInterval(5);
        QTRY_COMPARE(positionSpy.size(), 3);
        QCOMPARE(manager()->positionTimer().interval(), 5000);

        // the same value again changes nothing
        QSignalSpy intervalSpy(fast.get(), &OnboardStatus::updateIntervalChanged);
        fast->setPositionUpdateInterval(5);
        QCOMPARE(intervalSpy.size(), 0);
        QCOMPARE(manager()->positionTimer().interval(), 5000);

        // without the fast frontend the running timer keeps (at most) its remaining time
        fast.reset();
        QVERIFY(manager()->positionTimer().isActive());
        // A timer restarted for the slow frontend would show 30000 here, and a poll at once would
        // show 0. The lower bound of 3000 leaves two seconds for what has already run off the
        // five.
        QVERIFY(manager()->positionTimer().interval() <= 5000);
        QVERIFY(manager()->positionTimer().interval() >= 3000);
    }

    // each kind is polled at its own interval, whatever the other kind's answers do to the
    // timers: the answers of one kind never come closer than the interval (less the half
    // second by which Qt's very coarse timers round to whole seconds)
    void testPollingInterval_data()
    {
        QTest::addColumn<int>("positionInterval");
        QTest::addColumn<int>("journeyInterval");
        // answers of each kind to wait for; 0 for intervals too long to wait for
        QTest::addColumn<int>("answers");

        QTest::newRow("1/1") << 1 << 1 << 4;
        QTest::newRow("2/2") << 2 << 2 << 3;
        // With 0 answers the test ends after it has compared the timers' intervals, so two clearly
        // different intervals are covered without waiting for minutes.
        QTest::newRow("10/60") << 10 << 60 << 0;
    }

    void testPollingInterval()
    {
        QFETCH(int, positionInterval);
        QFETCH(int, journeyInterval);
        QFETCH(int, answers);

        OnboardStatusManager::setAccessPointFileForTest({});
        qputenv("MOVARI_ONBOARD_FAKE_CONFIG", dataPath(u"onboard/fake-oebb.json"_s).toUtf8());
        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> positionTimes;
        std::vector<qint64> journeyTimes;
        // Connected before the frontend sets its intervals, so that the first answers are recorded
        // too. The test object is the context, which has the lambdas run in its thread.
        connect(manager(), &OnboardStatusManager::positionChanged, this, [&]() {
            positionTimes.push_back(clock.elapsed());
        });
        connect(manager(), &OnboardStatusManager::journeyChanged, this, [&]() {
            journeyTimes.push_back(clock.elapsed());
        });

        OnboardStatus status;
        status.setPositionUpdateInterval(positionInterval);
        status.setJourneyUpdateInterval(journeyInterval);
        // the changed intervals poll each kind once at once, then the timers take over
        QTRY_VERIFY(!positionTimes.empty() && !journeyTimes.empty());
        // (a machine that stalls for a while may have seen the next poll already)
        QVERIFY2(positionTimes.size() <= 2 && journeyTimes.size() <= 2, qPrintable(u"%1 position and %2 journey answers at once"_s.arg(positionTimes.size()).arg(journeyTimes.size())));
        QVERIFY(manager()->positionTimer().isActive());
        QVERIFY(manager()->journeyTimer().isActive());
        QCOMPARE(manager()->positionTimer().interval(), positionInterval * 1000);
        QCOMPARE(manager()->journeyTimer().interval(), journeyInterval * 1000);

        // another position answer (asked for directly here) leaves the journey's timer alone
        const auto positionAnswers = positionTimes.size();
        manager()->requestPosition();
        QCOMPARE(positionTimes.size(), positionAnswers + 1);
        QCOMPARE(manager()->journeyTimer().interval(), journeyInterval * 1000);
        QCOMPARE(manager()->positionTimer().interval(), positionInterval * 1000);
        if (answers == 0) {
            return;
        }
        // The answer asked for directly came out of turn, soon after a polled one, and would fail
        // the check of the gaps below. The journey's list has no such entry.
        positionTimes.pop_back();

        QTRY_VERIFY_WITH_TIMEOUT(positionTimes.size() >= size_t(answers) && journeyTimes.size() >= size_t(answers), 30000);
        // The basis for the upper limit on answers: the intervals that fit into the elapsed time,
        // plus two for the poll at the start and for a timer that fires early. At 2 s and 4500 ms
        // that is 4500 / 2000 + 2 = 4 answers.
        const auto elapsed = clock.elapsed();
        // The vectors go in as pointers because a braced list holds copies of its elements.
        for (const auto &[times, interval, what] : {std::tuple{&positionTimes, positionInterval, "position"}, {&journeyTimes, journeyInterval, "journey"}}) {
            // about one per interval, not one per turn of the event loop
            QVERIFY2(qint64(times->size()) <= elapsed / (interval * 1000) + 2,
                     qPrintable(u"%1 %2 answers in %3 ms"_s.arg(times->size()).arg(QLatin1StringView(what)).arg(elapsed)));
            for (size_t i = 1; i < times->size(); ++i) {
                const auto gap = (*times)[i] - (*times)[i - 1];
                // The 600 ms are the half second of timer rounding and a little slack: at an
                // interval of 1 s gaps from 400 ms pass, at 2 s gaps from 1400 ms.
                QVERIFY2(gap >= interval * 1000 - 600, qPrintable(u"%1 answers %2 ms apart"_s.arg(QLatin1StringView(what)).arg(gap)));
            }
        }
    }

    // QTimer keeps its interval as an int of milliseconds. Three million seconds are 3,000,000,000
    // ms, more than the 2,147,483,647 that fit, so the interval has to be capped. A product that
    // overflowed to a negative or small number would show in the last comparison.
    void testLongInterval()
    {
        OnboardStatusManager::setAccessPointFileForTest({});
        qputenv("MOVARI_ONBOARD_FAKE_CONFIG", dataPath(u"onboard/fake-oebb.json"_s).toUtf8());
        OnboardStatus status;
        QSignalSpy positionSpy(&status, &OnboardStatus::positionChanged);
        status.setPositionUpdateInterval(3'000'000); // s, beyond INT_MAX ms
        QTRY_COMPARE(positionSpy.size(), 1);
        QVERIFY(manager()->positionTimer().isActive());
        QCOMPARE(manager()->positionTimer().interval(), INT_MAX);
    }

    void testStaleJourney_data()
    {
        // arrival times in seconds from now; none when not set
        QTest::addColumn<std::optional<int>>("scheduledArrival");
        QTest::addColumn<std::optional<int>>("expectedArrival");
        QTest::addColumn<bool>("kept");

        using Offset = std::optional<int>;
        // A journey is kept for an hour, 3600 s, after its arrival. This row leaves one second
        // between taking the current time and the manager's check.
        QTest::newRow("arrived 3599 s ago") << Offset(-4000) << Offset(-3599) << true;
        QTest::newRow("arrived 3601 s ago") << Offset(-3601) << Offset(-3601) << false;
        // The expected arrival counts where there is one: by the scheduled time, two hours ago,
        // this journey would be dropped, but by the expected one it arrived a minute ago.
        QTest::newRow("delayed, scheduled long ago") << Offset(-7200) << Offset(-60) << true;
        // portals that give only scheduled times
        QTest::newRow("scheduled only, ahead") << Offset(1800) << Offset() << true;
        QTest::newRow("scheduled only, long ago") << Offset(-3601) << Offset() << false;
        // Without an arrival time nothing tells how old the journey is, and it isn't kept.
        QTest::newRow("no times") << Offset() << Offset() << false;
    }

    void testStaleJourney()
    {
        QFETCH(std::optional<int>, scheduledArrival);
        QFETCH(std::optional<int>, expectedArrival);
        QFETCH(bool, kept);

        // Both offsets are added to the same instant, so the two times of a row keep their exact
        // distance.
        const auto now = QDateTime::currentDateTimeUtc();
        const auto time = [now](std::optional<int> offset) {
            return offset ? now.addSecs(*offset) : QDateTime();
        };
        m_server.setResponse("/a/journey", FixtureResponse::json(journeyAnswer(time(scheduledArrival), time(expectedArrival))));
        connectTo(u"TestPortalA"_s);
        QCOMPARE(manager()->status(), OnboardStatus::Onboard);
        OnboardStatus status;
        QSignalSpy spy(&status, &OnboardStatus::journeyChanged);
        status.setJourneyUpdateInterval(60);
        // journeyChanged is expected for a dropped journey as well, so waiting works in each row
        // and hasJourney() makes the difference.
        QVERIFY(spy.wait());
        QCOMPARE(status.hasJourney(), kept);
    }

    // An arrival two days ago is far beyond the hour after which a portal's journey is dropped.
    // Recorded answers have to be exempt from that, or a recording would be of no use an hour
    // after its journey ended.
    void testStaleJourneyInFakeMode()
    {
        const auto old = QDateTime::currentDateTimeUtc().addDays(-2);
        QFile answer(m_dir.filePath(u"old-journey.json"_s));
        QVERIFY(answer.open(QFile::WriteOnly | QFile::Truncate));
        answer.write(journeyAnswer(old, old));
        // The object lives until the end of the test, so the file is closed by hand to have the
        // content on disk before the manager reads it.
        answer.close();
        OnboardStatusManager::setAccessPointFileForTest({});
        // The journey file is given by its bare name, which is looked up beside fake.json, so both
        // have to lie in m_dir.
        writeFakeConfig({{u"wifiStatus"_s, u"Available"_s}, {u"ssid"_s, u"OEBB"_s}, {u"journeyResponse"_s, u"old-journey.json"_s}});

        OnboardStatus status;
        QSignalSpy spy(&status, &OnboardStatus::journeyChanged);
        status.requestJourney();
        QCOMPARE(spy.size(), 1);
        QVERIFY(status.hasJourney());
    }

    // a request on its way to a portal that is replaced doesn't block the new portal
    void testBackendReplacedMidRequest()
    {
        OnboardStatus status;
        startSlowPositionRequest(status, 48.0, 2000);

        QSignalSpy positionSpy(&status, &OnboardStatus::positionChanged);
        // Portal A still has two seconds to go. The interval of 60 s isn't set again, so a
        // position from B also shows that a new backend is polled right away and doesn't wait for
        // the timer started for A.
        connectTo(u"TestPortalB"_s);
        QCOMPARE(status.status(), OnboardStatus::Onboard);
        QVERIFY(positionSpy.wait());
        QCOMPARE(m_server.requests().back().path, QByteArray("/b/position"));
        QCOMPARE(status.latitude(), 52.0f);
    }

    // the same network seen again keeps its backend and the request on its way
    void testSameNetworkAgain()
    {
        OnboardStatus status;
        QSignalSpy supportSpy(&status, &OnboardStatus::supportsPositionChanged);
        startSlowPositionRequest(status, 48.5, 300);
        // Connecting to portal A has emitted the signal rightly. From here on an emission would
        // mean that the backend was taken away and set up again.
        supportSpy.clear();
        QSignalSpy positionSpy(&status, &OnboardStatus::positionChanged);
        // Taken after the slow request has reached the server, so that request is included and a
        // repeated one would raise the number.
        const auto requestCount = m_server.requests().size();

        WifiPlatformMonitor::setStatus(42); // a state the manager doesn't know: no change
        WifiPlatformMonitor::setStatus(WifiMonitor::Available);
        QCoreApplication::processEvents();
        QCOMPARE(status.status(), OnboardStatus::Onboard);
        // This is the answer to the first request, 300 ms after it was sent: the reports in
        // between haven't cancelled it.
        QVERIFY(positionSpy.wait());
        QCOMPARE(status.latitude(), 48.5f);
        QCOMPARE(supportSpy.size(), 0);
        QCOMPARE(m_server.requests().size(), requestCount);

        // nor does it poll before the interval is up
        QCOMPARE(manager()->positionTimer().interval(), 60000);
        WifiPlatformMonitor::setStatus(42);
        WifiPlatformMonitor::setStatus(WifiMonitor::Available);
        // A poll started by the reports would go out at once, so 300 ms are enough for it to show
        // up at the server.
        QTest::qWait(300);
        QCOMPARE(m_server.requests().size(), requestCount);
        QVERIFY(manager()->positionTimer().isActive());
        QCOMPARE(manager()->positionTimer().interval(), 60000);
    }

    void testLeavingOnboard()
    {
        connectTo(u"TestPortalA"_s);
        OnboardStatus status;
        QSignalSpy positionSpy(&status, &OnboardStatus::positionChanged);
        QSignalSpy journeySpy(&status, &OnboardStatus::journeyChanged);
        status.setPositionUpdateInterval(60);
        status.setJourneyUpdateInterval(60);
        QVERIFY(positionSpy.wait());
        // The journey's answer may come before or after the position's. A second wait() would miss
        // a signal that has already been emitted, while this looks at the count first.
        QTRY_COMPARE(journeySpy.size(), 1);
        QVERIFY(status.hasPosition());
        QVERIFY(status.hasJourney());

        // One list for the five signals, because separate spies would count them without showing
        // their order.
        QStringList emitted;
        for (const auto &[signal, name] : {std::pair{&OnboardStatus::statusChanged, "status"}, {&OnboardStatus::positionChanged, "position"},
                                           {&OnboardStatus::journeyChanged, "journey"}, {&OnboardStatus::supportsPositionChanged, "supportsPosition"},
                                           {&OnboardStatus::supportsJourneyChanged, "supportsJourney"}}) {
            connect(&status, signal, this, [&emitted, name = QString::fromUtf8(name)]() {
                emitted.push_back(name);
            });
        }
        WifiPlatformMonitor::setStatus(WifiMonitor::WifiNotEnabled);
        QTRY_COMPARE(status.status(), OnboardStatus::WifiNotEnabled);
        // Listeners hear that position and journey are no longer supported before they hear of the
        // new status, and the cleared values come last.
        QCOMPARE(emitted, (QStringList{u"supportsPosition"_s, u"supportsJourney"_s, u"status"_s, u"position"_s, u"journey"_s}));
        QVERIFY(!status.hasPosition());
        QVERIFY(!status.hasJourney());
        QVERIFY(!status.supportsPosition());
        QVERIFY(!manager()->positionTimer().isActive());
        QVERIFY(!manager()->journeyTimer().isActive());
    }

    // an answer of the old portal that comes after leaving it is not published
    void testLateAnswerAfterLeaving()
    {
        OnboardStatus status;
        startSlowPositionRequest(status, 48.0, 200);
        QSignalSpy positionSpy(&status, &OnboardStatus::positionChanged);
        connectTo(u"Home"_s);
        QCOMPARE(status.status(), OnboardStatus::NotConnected);
        // Long enough for the answer that is held back for 200 ms to arrive, if anything still
        // listens for it.
        QTest::qWait(500);
        // Other than in testLeavingOnboard there was no position yet that leaving could clear, so
        // not even the change of network emits the signal.
        QCOMPARE(positionSpy.size(), 0);
        QVERIFY(!status.hasPosition());
    }

    void testDerivedHeadingAndSpeed_data()
    {
        QTest::addColumn<double>("lat1");
        QTest::addColumn<double>("lon1");
        QTest::addColumn<double>("lat2");
        QTest::addColumn<double>("lon2");
        QTest::addColumn<int>("ms");
        QTest::addColumn<float>("heading");
        QTest::addColumn<bool>("hasSpeed");

        const auto nan = std::numeric_limits<float>::quiet_NaN();
        // 0.01 degrees to the north are about 1112 m, and 0.01 degrees to the east at latitude 48
        // about 744 m. The heading, clockwise from north, is atan(744 / 1112), or 33.8 degrees.
        QTest::newRow("north-east") << 48.0 << 11.0 << 48.01 << 11.01 << 10000 << 33.8f << true;
        QTest::newRow("east") << 48.0 << 11.0 << 48.0 << 11.01 << 10000 << 90.0f << true;
        QTest::newRow("north") << 48.0 << 11.0 << 48.01 << 11.0 << 10000 << 0.0f << true;
        QTest::newRow("south") << 48.01 << 11.0 << 48.0 << 11.0 << 10000 << 180.0f << true;
        // 0.00008 degrees of latitude are about 9 m. That is too short a way to take a direction
        // from, but a speed is still derived.
        QTest::newRow("10 m apart") << 48.0 << 11.0 << 48.00008 << 11.0 << 10000 << nan << true;
        // The fixes are at 12:00:00.100 and 12:00:00.500, too close in time for a speed, while the
        // heading needs just the two places.
        QTest::newRow("same second") << 48.0 << 11.0 << 48.01 << 11.01 << 400 << 33.8f << false;
    }

    void testDerivedHeadingAndSpeed()
    {
        QFETCH(double, lat1);
        QFETCH(double, lon1);
        QFETCH(double, lat2);
        QFETCH(double, lon2);
        QFETCH(int, ms);
        QFETCH(float, heading);
        QFETCH(bool, hasSpeed);

        const QDateTime t1(QDate(2026, 12, 27), QTime(12, 0, 0, 100), Qt::UTC);
        const auto t2 = t1.addMSecs(ms);
        m_server.setResponse("/a/position", FixtureResponse::json(fixAnswer(lat1, lon1, t1)));
        connectTo(u"TestPortalA"_s);
        // The manager is asked directly, without a frontend. No interval is set that way, so no
        // timer polls in between and each request below has its one answer.
        QSignalSpy spy(manager(), &OnboardStatusManager::positionChanged);
        manager()->requestPosition();
        QVERIFY(spy.wait());
        // the first fix has nothing to compare with
        QVERIFY(std::isnan(manager()->positionData().heading));
        QVERIFY(std::isnan(manager()->positionData().speed));

        m_server.setResponse("/a/position", FixtureResponse::json(fixAnswer(lat2, lon2, t2)));
        manager()->requestPosition();
        QVERIFY(spy.wait());
        const auto pos = manager()->positionData();
        if (std::isnan(heading)) {
            QVERIFY(std::isnan(pos.heading));
        } else {
            // North is both 0 and 360 degrees. For an expected 0, a result of 359.95 is off by
            // 359.95 and passes through the second condition.
            QVERIFY2(std::abs(pos.heading - heading) < 0.1f || std::abs(pos.heading - heading) > 359.9f, qPrintable(QString::number(pos.heading)));
        }
        QCOMPARE(!std::isnan(pos.speed), hasSpeed);
        if (hasSpeed) {
            const auto distance = Location::distance(lat2, lon2, lat1, lon1);
            // Metres per second times 3.6 are km/h: in the row "north" about 1112 m in 10 s, or
            // 400 km/h. The integer division ms / 1000 is exact for the rows with a speed, and the
            // row with 400 ms, where it gives 0, doesn't get here.
            QVERIFY(std::abs(pos.speed - distance * 3.6f / (ms / 1000)) < 0.01f);
        }
    }

    // each "has" property tests its own value; a position needs both coordinates
    void testPartialPosition()
    {
        m_server.setResponse("/a/position", FixtureResponse::json("{\"lat\": 48.0}"));
        connectTo(u"TestPortalA"_s);
        OnboardStatus status;
        QSignalSpy spy(&status, &OnboardStatus::positionChanged);
        status.requestPosition();
        QVERIFY(spy.wait());
        QCOMPARE(status.latitude(), 48.0f);
        QVERIFY(!status.hasPosition());
        QVERIFY(!status.hasSpeed());
        QVERIFY(!status.hasHeading());
        QVERIFY(!status.hasAltitude());
    }

    // The default answer from init() carries no time, so the manager has to fill in the time of
    // reception. A second of slack on either side allows for times cut to whole seconds.
    void testReceiveTimeStamp()
    {
        connectTo(u"TestPortalA"_s);
        QSignalSpy spy(manager(), &OnboardStatusManager::positionChanged);
        const auto before = QDateTime::currentDateTime().addSecs(-1);
        manager()->requestPosition();
        QVERIFY(spy.wait());
        QVERIFY(manager()->positionData().timestamp >= before);
        QVERIFY(manager()->positionData().timestamp <= QDateTime::currentDateTime().addSecs(1));
    }

    // fake mode is on while the variable is set, also to a value that names no readable
    // file: then the Wi-Fi state is unknown, whatever the platform says, and the evaluation
    // goes on with an empty name
    void testUnreadableFakeConfiguration_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("empty value") << QString();
        QTest::newRow("missing file") << u"no-such-fake.json"_s;
        QTest::newRow("directory") << u"."_s;
    }

    void testUnreadableFakeConfiguration()
    {
        QFETCH(QString, fileName);

        // filePath() with an empty name gives the directory itself, so the first row goes round it
        // to set a really empty value.
        const auto path = fileName.isEmpty() ? QString() : m_dir.filePath(fileName);
        qputenv("MOVARI_ONBOARD_FAKE_CONFIG", path.toUtf8());
        // The first quoted text is left open and the second has to be the path, escaped so that
        // its dots don't match any other character.
        const QRegularExpression warning(u"^Failed to open fake onboard configuration: \"[^\"]+\" \"%1\"$"_s.arg(QRegularExpression::escape(path)));
        // one evaluation when the manager starts, one per report below
        for (int i = 0; i < 3; ++i) {
            // An expected message that doesn't come fails the test, so this also checks that there
            // are three evaluations: the start, setSsid() and setStatus() in connectTo().
            QTest::ignoreMessage(QtWarningMsg, warning);
        }
        const auto requests = m_server.requests().size();
        connectTo(u"TestPortalA"_s);
        QCOMPARE(manager()->status(), OnboardStatus::NotConnected);
        QVERIFY(!manager()->supportsPosition());
        QCOMPARE(m_server.requests().size(), requests);
    }

    // a network table that can't be read: warnings, every network unknown, and the next
    // evaluation reads the table again
    void testBrokenNetworkTable_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("warning");

        // Empty content stands for no file at all, as the test writes the table just for rows that
        // have some.
        QTest::newRow("missing file") << QByteArray() << u"^Failed to load access point database: \"[^\"]+\" \"%1\"$"_s;
        QTest::newRow("not JSON") << QByteArray("[{\"ssid\": \"TestPortalA\",") << u"^Failed to parse access point data: \"[^\"]+\"$"_s;
    }

    void testBrokenNetworkTable()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, warning);

        // A file per row, named after its tag: "not JSON" gives accesspoints-not-JSON.json.
        const auto table = m_dir.filePath(u"accesspoints-%1.json"_s.arg(QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'-')));
        QFile::remove(table);
        if (!content.isEmpty()) {
            QFile file(table);
            QVERIFY(file.open(QFile::WriteOnly));
            file.write(content);
        }
        OnboardStatusManager::setAccessPointFileForTest(table);
        writeFakeConfig({{u"wifiStatus"_s, u"Available"_s}, {u"ssid"_s, u"TestPortalA"_s}});
        // Only the message for the missing file has a place for the path. Calling arg() on the
        // other text would make Qt print a warning of its own. The expectation has to be
        // registered before manager() below reads the table.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning.contains(u"%1"_s) ? warning.arg(QRegularExpression::escape(table)) : warning));
        QCOMPARE(manager()->status(), OnboardStatus::NotConnected);
        QVERIFY(!manager()->supportsPosition());

        // mended: the next evaluation finds the network
        OnboardStatusManager::setAccessPointFileForTest(u":/org.halvo.movari.onboard-test/accesspoints.json"_s);
        WifiPlatformMonitor::setSsid(u"anything, to have the state evaluated again"_s);
        QTRY_COMPARE(manager()->status(), OnboardStatus::Onboard);
        QVERIFY(manager()->supportsPosition());
    }

    void cleanupTestCase()
    {
        // a frontend that outlives the manager (it goes with the application object, after the
        // manager's teardown): its destructor must not reach the manager any more
        new OnboardStatus(QCoreApplication::instance());
    }
};

// A core application is enough here: the tests need its event loop for timers and network, but no
// windows.
QTEST_GUILESS_MAIN(OnboardStatusTest)

#include "onboardstatustest.moc"
