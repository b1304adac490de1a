/*
 * Tests how Wi-Fi monitors share one platform source and how its reports reach them, and checks
 * the NetworkManager source against a fake peer on a private connection. A static factory decides
 * which source the next monitor gets: a counting stub, one that reports during its own
 * construction, or the NetworkManager one joined to the fake. Reports go in through static setters
 * and come out as monitor signals, awaited with QTRY macros because they travel through the event
 * loop. Factory and counters outlive a test, so cleanup puts the stub back and checks that none
 * survived.
 */
#include "wifimonitor_p.h"
#include "wifiplatformmonitor_p.h"
#ifdef MOVARI_ONBOARD_HAVE_DBUS
#include "networkmanagerwifimonitor_p.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <map>
#include <optional>
#endif

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace {
/** The platform side of the tests: reports only what the test calls. */
class TestSource : public WifiPlatformMonitor
{
public:
    TestSource()
    {
        ++instances;
    }
    ~TestSource() override
    {
        --instances;
    }
    // Only counts the request and reports nothing back, so a check leaves the monitors' state as
    // it was.
    void checkStatus() override
    {
        ++checks;
    }

    // Live stubs. The factory hands them over, so a test has no pointer to them and sees their
    // lifetime only here.
    static inline int instances = 0;
    // Grows over the whole run and is never reset, so tests compare it with a value taken
    // beforehand.
    static inline int checks = 0;
};

/** A thread of its own that runs what it is handed and waits for the end. */
class WorkerThread
{
public:
    WorkerThread()
    {
        m_thread.start();
        // A function invoked on the context runs on the thread the context lives in. Without the
        // move, run() would queue to the caller's own thread and block forever.
        m_context.moveToThread(&m_thread);
    }
    ~WorkerThread()
    {
        // The event loop has to end and the thread to finish before the members go: destroying a
        // QThread that still runs crashes. After five seconds the test stops with a clear message
        // instead.
        m_thread.quit();
        if (!m_thread.wait(5000)) {
            qFatal("the worker thread didn't end");
        }
    }
    QThread *thread()
    {
        return &m_thread;
    }
    // Blocks until the function has run on the worker, so callers may capture locals by reference
    // and read the results right after. It must not be called from the worker itself, where a
    // blocking queued call deadlocks.
    template<typename Func>
    void run(Func &&function)
    {
        QMetaObject::invokeMethod(&m_context, std::forward<Func>(function), Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_context;
};

/** A source that reports while it is being created, on the creating thread or on one of its own. */
class EagerSource : public TestSource
{
public:
    // The factory hasn't returned this source yet, so both reports arrive while the first monitor
    // is still being made.
    explicit EagerSource(bool fromOwnThread)
    {
        const auto report = []() {
            setSsid(u"WIFIonICE"_s);
            setStatus(WifiMonitor::Available);
        };
        if (fromOwnThread) {
            // The constructor waits for the reporting thread. If a report in turn had to wait for
            // the creating thread, for example for a lock held during creation, the test would
            // hang.
            std::thread(report).join();
        } else {
            report();
        }
    }
};

#ifdef MOVARI_ONBOARD_HAVE_DBUS
/** The peer of a private connection, answering as the bus and NetworkManager would, or not
 *  at all when hung. No bus daemon is involved. */
class FakeNetworkManager : public QDBusVirtualObject
{
    Q_OBJECT
public:
    static constexpr auto root = "/org/freedesktop/NetworkManager"_L1;
    static constexpr auto ethernet = "/org/freedesktop/NetworkManager/Devices/1"_L1;
    static constexpr auto wifi = "/org/freedesktop/NetworkManager/Devices/2"_L1;

    /** An ethernet and a Wi-Fi device (when @p wifiDeviceType is 2), the latter on @p accessPoint. */
    void setUp(bool isRunning, bool enabled, uint wifiDeviceType, const QString &accessPoint)
    {
        running = isRunning;
        devices = {QDBusObjectPath(ethernet), QDBusObjectPath(wifi)};
        // handleMessage looks up its answers here. Type 1 is ethernet, so a wifiDeviceType of 1
        // leaves the fake with two ethernet devices. The network's name is stored as raw UTF-8
        // bytes under the access point's path, even when that path is "/".
        properties = {
            {{root, u"WirelessEnabled"_s}, enabled},
            {{ethernet, u"DeviceType"_s}, 1u},
            {{wifi, u"DeviceType"_s}, wifiDeviceType},
            {{wifi, u"ActiveAccessPoint"_s}, QVariant::fromValue(QDBusObjectPath(accessPoint))},
            {{accessPoint, u"Ssid"_s}, QByteArray("Caf\xc3\xa9 Zug")},
        };
    }

    /** Emits NetworkManager's change signal of @p interface on @p path. */
    void emitChange(const QString &path, const QString &interface, const QStringList &changed)
    {
        // Each value is a dummy 0, so a receiver has to fetch the real one with Get.
        QVariantMap values;
        for (const auto &name : changed) {
            values.insert(name, QVariant::fromValue(QDBusVariant(0)));
        }
        auto signal = QDBusMessage::createSignal(path, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
        signal << interface << values << QStringList();
        // peer is empty until the server has seen the connection. QVERIFY returns only from this
        // helper, so a failure is recorded but the calling test runs on.
        QVERIFY(peer && peer->send(signal));
    }

    bool running = true;
    // Calls are still recorded while this is set; they just get no reply, so the caller has to
    // rely on a timeout.
    bool hung = false;
    /** Our side of the connection, once the monitor's side has connected. */
    std::optional<QDBusConnection> peer;
    QList<QDBusObjectPath> devices;
    /** Property values by object path and property name. */
    std::map<std::pair<QString, QString>, QVariant> properties;
    // Member names in order of arrival. Tests use the size to tell how far a check has come and
    // whether another one has started.
    QStringList calls;

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Recorded before the answer is sent, so a test may see the full count while the last
        // reply is still on its way. State that depends on that reply has to be awaited
        // separately.
        calls.push_back(message.member());
        // Returning true claims the message, so QtDBus sends no error reply of its own; returning
        // false, as at the end of the chain, makes it send one.
        if (hung) {
            return true; // never answered
        }
        QVariant answer;
        if (message.member() == "NameHasOwner"_L1) {
            answer = running;
        } else if (message.member() == "GetDevices"_L1) {
            answer = QVariant::fromValue(devices);
        } else if (message.member() == "Get"_L1 && message.arguments().size() == 2) {
            // Get carries the interface and the property's name, but only the name and the
            // object's path are looked up. A missing entry gives an error reply, not an empty
            // value.
            const auto it = properties.find({message.path(), message.arguments().at(1).toString()});
            if (it == properties.end()) {
                connection.send(message.createErrorReply(QDBusError::UnknownProperty, message.path()));
                return true;
            }
            // Get returns a D-Bus variant, so its value is wrapped; the other two methods return
            // plain types.
            answer = QVariant::fromValue(QDBusVariant(it->second));
        } else {
            return false;
        }
        connection.send(message.createReply(answer));
        return true;
    }
    QString introspect(const QString &) const override
    {
        return {};
    }
};
#endif

void useTestSource()
{
    WifiPlatformMonitor::setFactoryForTest([]() {
        return std::make_unique<TestSource>();
    });
}
}

class WifiMonitorTest : public QObject
{
    Q_OBJECT
#ifdef MOVARI_ONBOARD_HAVE_DBUS
private:
    QTemporaryDir m_socketDir;
    std::unique_ptr<QDBusServer> m_server;
    // Number of the last connection made. It keeps the connection names distinct, and cleanup uses
    // it to disconnect, which reaches only the last one. A test may therefore call connectToFake
    // only once.
    int m_peers = 0;

    /** A private connection whose peer is @p fake; the monitors made next use it. */
    QDBusConnection connectToFake(FakeNetworkManager *fake)
    {
        // With unix:dir the server picks a socket name in that directory itself, which is why the
        // client below asks the server for its address.
        m_server = std::make_unique<QDBusServer>(u"unix:dir="_s + m_socketDir.path());
        m_server->setAnonymousAuthenticationAllowed(true);
        // Runs from the event loop, so peer may still be empty when this method returns. With fake
        // as the context the handler goes when fake does; fakes live on a test's stack, while the
        // server stays until cleanup.
        connect(m_server.get(), &QDBusServer::newConnection, fake, [fake](const QDBusConnection &connection) {
            fake->peer = connection;
            // SubPath sends the calls for all paths below the root to handleMessage, so one object
            // plays the bus, NetworkManager, its devices and its access points.
            fake->peer->registerVirtualObject(u"/"_s, fake, QDBusConnection::SubPath);
        });
        const auto name = u"fake-networkmanager-%1"_s.arg(++m_peers);
        const auto peer = QDBusConnection::connectToPeer(m_server->address(), name);
        // The lambda keeps a copy of the connection until cleanup sets another factory.
        WifiPlatformMonitor::setFactoryForTest([peer]() {
            return std::make_unique<NetworkManagerWifiMonitor>(peer);
        });
        return peer;
    }
#endif

private Q_SLOTS:
    // The address has to be set before anything asks for the system bus, because QtDBus opens that
    // connection once and then reuses it.
    void initTestCase()
    {
        // no test may reach a real bus
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/movari-test-system-bus");
        useTestSource();
    }

    void cleanup()
    {
#ifdef MOVARI_ONBOARD_HAVE_DBUS
        if (m_server) {
            QDBusConnection::disconnectFromPeer(u"fake-networkmanager-%1"_s.arg(m_peers));
            m_server.reset();
        }
#endif
        // Delivers what is still queued, so that a late report can't reach the next test's
        // monitors.
        QCoreApplication::processEvents();
        useTestSource();
        QCOMPARE(TestSource::instances, 0);
    }

    void testSharedState()
    {
        auto first = std::make_unique<WifiMonitor>();
        auto second = std::make_unique<WifiMonitor>();
        QCOMPARE(TestSource::instances, 1);

        WifiPlatformMonitor::setStatus(WifiMonitor::Available);
        QTRY_COMPARE(second->status(), WifiMonitor::Available);
        // The first monitor made the source, yet its end must not take the source away: that lives
        // until the last monitor goes.
        first.reset();
        QCOMPARE(TestSource::instances, 1);
        QCOMPARE(second->status(), WifiMonitor::Available);
        second.reset();
        QCOMPARE(TestSource::instances, 0);

        // a fresh state after the last monitor
        WifiMonitor third;
        QCOMPARE(TestSource::instances, 1);
        QCOMPARE(third.status(), WifiMonitor::NotAvailable);
    }

    void testReports()
    {
        WifiMonitor first;
        WifiMonitor second;
        QSignalSpy wifiSpy(&first, &WifiMonitor::wifiChanged);
        QSignalSpy statusSpy1(&first, &WifiMonitor::statusChanged);
        QSignalSpy statusSpy2(&second, &WifiMonitor::statusChanged);

        // the same name twice is one change
        WifiPlatformMonitor::setSsid(u"WIFIonICE"_s);
        WifiPlatformMonitor::setSsid(u"WIFIonICE"_s);
        QTRY_COMPARE(second.ssid(), u"WIFIonICE"_s);
        // The name has arrived already; this lets a superfluous second signal come in, so that the
        // count below would show it.
        QCoreApplication::processEvents();
        QCOMPARE(first.ssid(), u"WIFIonICE"_s);
        QCOMPARE(wifiSpy.size(), 1);

        WifiPlatformMonitor::setStatus(WifiMonitor::Available);
        QTRY_COMPARE(statusSpy1.size(), 1);
        statusSpy1.clear();
        statusSpy2.clear();
        // Two changes in a row that end at the old value. Both must be signalled, 2 per monitor,
        // so reports may not be merged into the final state.
        WifiPlatformMonitor::setStatus(WifiMonitor::WifiNotEnabled);
        WifiPlatformMonitor::setStatus(WifiMonitor::Available);
        QTRY_COMPARE(statusSpy1.size(), 2);
        QCOMPARE(statusSpy2.size(), 2);
        QCOMPARE(first.status(), WifiMonitor::Available);

        // a monitor keeps its own copy of the name
        first.setSsid(u"other"_s);
        QCOMPARE(second.ssid(), u"WIFIonICE"_s);
    }

    void testReportWithoutMonitor()
    {
        // With nobody listening the reports are dropped, not kept for later. Processing events
        // before and after the monitor is made gives a kept one two chances to show.
        WifiPlatformMonitor::setSsid(u"SJ"_s);
        WifiPlatformMonitor::setStatus(WifiMonitor::Available);
        QCoreApplication::processEvents();
        WifiMonitor monitor;
        QCoreApplication::processEvents();
        QVERIFY(monitor.ssid().isEmpty());
        QCOMPARE(monitor.status(), WifiMonitor::NotAvailable);
    }

    void testRequestPermissions()
    {
        WifiMonitor monitor;
        const auto checks = TestSource::checks;
        monitor.requestPermissions();
        // Compared without waiting: the request reaches the source's checkStatus() within the
        // call.
        QCOMPARE(TestSource::checks, checks + 1);
    }

    // the first report may come while the source is still being made
    void testReportWhileCreated_data()
    {
        QTest::addColumn<bool>("fromOwnThread");
        QTest::newRow("on the monitors' thread") << false;
        QTest::newRow("on the platform's thread") << true;
    }

    void testReportWhileCreated()
    {
        QFETCH(bool, fromOwnThread);
        WifiPlatformMonitor::setFactoryForTest([fromOwnThread]() {
            return std::make_unique<EagerSource>(fromOwnThread);
        });
        WifiMonitor monitor;
        // The spy is attached after construction and still has to count one signal. A report that
        // comes during creation must therefore be signalled later, once listeners can be
        // connected.
        QSignalSpy statusSpy(&monitor, &WifiMonitor::statusChanged);
        QTRY_COMPARE(monitor.status(), WifiMonitor::Available);
        QCOMPARE(monitor.ssid(), u"WIFIonICE"_s);
        QCOMPARE(statusSpy.size(), 1);
    }

    // monitors belong to one thread: one made on another while they live is refused, and
    // touches nothing they share; once they are gone, another thread may have them
    void testMonitorOnSecondThread()
    {
        WorkerThread worker;
        const auto onWorker = [&worker](auto &&function) {
            worker.run(function);
        };

        auto first = std::make_unique<WifiMonitor>();
        std::unique_ptr<WifiMonitor> other;
        // The text must match exactly. QTest also fails the test when an expected message never
        // comes, so this line checks that the refusal is announced.
        QTest::ignoreMessage(QtWarningMsg, "Wi-Fi monitor refused: monitors must be created on the thread that created the first one");
        onWorker([&]() {
            other = std::make_unique<WifiMonitor>();
        });
        QCOMPARE(TestSource::instances, 1);

        WifiPlatformMonitor::setSsid(u"WIFIonICE"_s);
        WifiPlatformMonitor::setStatus(WifiMonitor::Available);
        QTRY_COMPARE(first->status(), WifiMonitor::Available);
        QCOMPARE(first->ssid(), u"WIFIonICE"_s);
        const auto checks = TestSource::checks;
        QString ssid;
        // Starts at a value other than the expected one, so the NotAvailable compared below was
        // really read from the monitor.
        WifiMonitor::Status status = WifiMonitor::Available;
        onWorker([&]() {
            // Gives a report wrongly queued for this thread the chance to arrive before the
            // refused monitor is read.
            QCoreApplication::processEvents();
            other->requestPermissions();
            ssid = other->ssid();
            status = other->status();
            other.reset();
        });
        QVERIFY(ssid.isEmpty());
        QCOMPARE(status, WifiMonitor::NotAvailable);
        QCOMPARE(TestSource::checks, checks);
        // the refused monitor's end leaves the shared state alone
        QCOMPARE(TestSource::instances, 1);
        WifiPlatformMonitor::setStatus(WifiMonitor::WifiNotEnabled);
        QTRY_COMPARE(first->status(), WifiMonitor::WifiNotEnabled);

        first.reset();
        QCOMPARE(TestSource::instances, 0);
        // With no monitor left the worker counts as the first creator and gets a source, although
        // the same attempt was refused while first was alive.
        onWorker([&]() {
            other = std::make_unique<WifiMonitor>();
        });
        QCOMPARE(TestSource::instances, 1);
        onWorker([&]() {
            other.reset();
        });
        QCOMPARE(TestSource::instances, 0);
    }

    // reports from the platform's own thread while monitors come and go (run under ASan);
    // a bounded number of them, so that a main thread slower than the platform's still ends
    void testReportsFromOtherThread()
    {
        std::atomic<bool> done{false};
        std::thread platform([&done]() {
            for (int i = 0; i < 20000 && !done; ++i) {
                // i % 3 cycles through the names 0, 1 and 2 and i % 2 swaps the status, so each
                // round differs from the one before and brings two real changes.
                WifiPlatformMonitor::setSsid(QString::number(i % 3));
                WifiPlatformMonitor::setStatus(i % 2 ? WifiMonitor::Available : WifiMonitor::WifiNotEnabled);
                std::this_thread::yield();
            }
        });
        // Each round makes and destroys the shared source while reports come in; in odd rounds a
        // second monitor joins and leaves. At about 10 ms each, the 200 + 100 event calls take
        // about three seconds at most. No value is compared: a race shows as a crash, a hang or a
        // sanitizer report.
        for (int i = 0; i < 200; ++i) {
            auto monitor = std::make_unique<WifiMonitor>();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (i % 2) {
                auto other = std::make_unique<WifiMonitor>();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        }
        // Set before the join so that the thread stops early. The join has to come before the
        // function ends, because the thread reads done by reference.
        done = true;
        platform.join();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
    }

    // monitors made on a worker thread get the platform's reports on that thread, whichever
    // thread reports
    void testReportsOnOwningThread_data()
    {
        QTest::addColumn<bool>("fromMainThread");
        QTest::newRow("reports from the main thread") << true;
        QTest::newRow("reports from a platform thread") << false;
    }

    void testReportsOnOwningThread()
    {
        QFETCH(bool, fromMainThread);

        WorkerThread worker;
        const auto onWorker = [&worker](auto &&function) {
            worker.run(function);
        };

        std::unique_ptr<WifiMonitor> monitor;
        // Atomic because the worker writes them while the main thread polls them. Null means that
        // the signal hasn't come yet.
        std::atomic<QThread *> ssidThread{nullptr};
        std::atomic<QThread *> statusThread{nullptr};
        onWorker([&]() {
            monitor = std::make_unique<WifiMonitor>();
            // direct: the thread that emits
            connect(monitor.get(), &WifiMonitor::wifiChanged, monitor.get(), [&ssidThread]() {
                ssidThread = QThread::currentThread();
            }, Qt::DirectConnection);
            connect(monitor.get(), &WifiMonitor::statusChanged, monitor.get(), [&statusThread]() {
                statusThread = QThread::currentThread();
            }, Qt::DirectConnection);
        });
        const auto report = []() {
            WifiPlatformMonitor::setSsid(u"WIFIonICE"_s);
            WifiPlatformMonitor::setStatus(WifiMonitor::Available);
        };
        if (fromMainThread) {
            report();
        } else {
            std::thread(report).join();
        }
        QTRY_VERIFY2(ssidThread && statusThread, "the reports didn't arrive");
        QCOMPARE(ssidThread.load(), worker.thread());
        QCOMPARE(statusThread.load(), worker.thread());
        QString ssid;
        WifiMonitor::Status status = WifiMonitor::NotAvailable;
        // The monitor is read and destroyed on the thread that owns it, before the worker's
        // destructor ends that thread.
        onWorker([&]() {
            ssid = monitor->ssid();
            status = monitor->status();
            monitor.reset();
        });
        QCOMPARE(ssid, u"WIFIonICE"_s);
        QCOMPARE(status, WifiMonitor::Available);
    }

#ifdef MOVARI_ONBOARD_HAVE_DBUS
    void testNetworkManagerStatus_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<WifiMonitor::Status>("status");

        // The conditions count from left to right: without a device the switch doesn't matter, so
        // the second row is NotAvailable although enabled is true.
        QTest::newRow("no NetworkManager") << false << false << false << WifiMonitor::NotAvailable;
        QTest::newRow("no Wi-Fi device") << true << false << true << WifiMonitor::NotAvailable;
        QTest::newRow("Wi-Fi disabled") << true << true << false << WifiMonitor::WifiNotEnabled;
        QTest::newRow("Wi-Fi on") << true << true << true << WifiMonitor::Available;
    }

    void testNetworkManagerStatus()
    {
        QFETCH(bool, running);
        QFETCH(bool, device);
        QFETCH(bool, enabled);
        QFETCH(WifiMonitor::Status, status);
        QCOMPARE(NetworkManagerWifiMonitor::status(running, device, enabled), status);
    }

    void testNetworkManagerSsid()
    {
        // The bytes c3 a9 are UTF-8 for one letter, so these 9 bytes become 8 characters.
        QCOMPARE(NetworkManagerWifiMonitor::ssidFromBytes("Caf\xc3\xa9 Zug"), u"Café Zug"_s);
        QVERIFY(NetworkManagerWifiMonitor::ssidFromBytes({}).isEmpty());
    }

    void testNetworkManagerChanges_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QStringList>("properties");
        QTest::addColumn<bool>("relevant");

        const auto row = [](const char *name, const char *interface, QStringList properties, bool relevant) {
            QTest::newRow(name) << QString::fromUtf8(interface) << properties << relevant;
        };
        row("Wi-Fi switched", "org.freedesktop.NetworkManager", {u"WirelessEnabled"_s}, true);
        row("device added", "org.freedesktop.NetworkManager", {u"Devices"_s, u"AllDevices"_s}, true);
        row("connectivity", "org.freedesktop.NetworkManager", {u"Connectivity"_s}, false);
        // One relevant name in the list is enough, wherever it stands: ActiveAccessPoint comes
        // second here.
        row("access point changed", "org.freedesktop.NetworkManager.Device.Wireless", {u"Bitrate"_s, u"ActiveAccessPoint"_s}, true);
        // Same interface as the next row but another result, so the interface alone doesn't
        // decide.
        row("signal strength", "org.freedesktop.NetworkManager.AccessPoint", {u"Strength"_s}, false);
        row("network renamed", "org.freedesktop.NetworkManager.AccessPoint", {u"Ssid"_s}, true);
        row("other interface", "org.freedesktop.NetworkManager.Device.Statistics", {u"RxBytes"_s}, false);
    }

    void testNetworkManagerChanges()
    {
        QFETCH(QString, interface);
        QFETCH(QStringList, properties);
        QFETCH(bool, relevant);
        QCOMPARE(NetworkManagerWifiMonitor::isRelevantChange(interface, properties), relevant);
    }

    // the whole check against a peer that plays NetworkManager, each call asynchronous
    void testNetworkManagerCheck_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<uint>("wifiDeviceType");
        QTest::addColumn<QString>("accessPoint");
        QTest::addColumn<WifiMonitor::Status>("status");
        QTest::addColumn<QString>("ssid");

        const auto ap = u"/org/freedesktop/NetworkManager/AccessPoint/5"_s;
        QTest::newRow("connected") << true << true << 2u << ap << WifiMonitor::Available << u"Caf\u00e9 Zug"_s;
        // The path "/" stands for no access point: Wi-Fi is available, but there is no name.
        QTest::newRow("not connected") << true << true << 2u << u"/"_s << WifiMonitor::Available << QString();
        QTest::newRow("Wi-Fi off") << true << false << 2u << ap << WifiMonitor::WifiNotEnabled << QString();
        // Both devices have type 1 here. The access point is still set, but must not be asked for
        // its name.
        QTest::newRow("no Wi-Fi device") << true << true << 1u << ap << WifiMonitor::NotAvailable << QString();
        QTest::newRow("no NetworkManager") << false << true << 2u << ap << WifiMonitor::NotAvailable << QString();
    }

    void testNetworkManagerCheck()
    {
        QFETCH(bool, running);
        QFETCH(bool, enabled);
        QFETCH(uint, wifiDeviceType);
        QFETCH(QString, accessPoint);
        QFETCH(WifiMonitor::Status, status);
        QFETCH(QString, ssid);

        FakeNetworkManager fake;
        // Filled before the monitor exists, because creating a monitor starts a check by itself.
        fake.setUp(running, enabled, wifiDeviceType, accessPoint);
        auto peer = connectToFake(&fake);
        QVERIFY(peer.isConnected());

        WifiMonitor monitor;
        // the check ends with its last call answered: one for the bus, two for the root
        // object, one per device, two for the network's name
        const auto calls = !running ? 1 : status == WifiMonitor::Available ? (accessPoint == "/"_L1 ? 6 : 7) : 5;
        // When connected: NameHasOwner, then GetDevices and WirelessEnabled, two DeviceType,
        // ActiveAccessPoint and Ssid, so 1 + 2 + 2 + 2 = 7. The path "/" saves the Ssid call,
        // which leaves 6; with Wi-Fi off or no Wi-Fi device it stays at 5.
        QTRY_COMPARE(fake.calls.size(), calls);
        QTRY_COMPARE(monitor.status(), status);
        QCOMPARE(monitor.ssid(), ssid);
        // Leaves time for surplus calls, which would raise the count.
        QTest::qWait(20);
        QCOMPARE(fake.calls.size(), calls);
    }

    // NetworkManager's changes that matter start a check, others don't
    void testNetworkManagerChange_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<bool>("checked");

        QTest::newRow("network renamed") << u"org.freedesktop.NetworkManager.AccessPoint"_s << QStringList{u"Ssid"_s} << true;
        QTest::newRow("signal strength") << u"org.freedesktop.NetworkManager.AccessPoint"_s << QStringList{u"Strength"_s} << false;
        // The property's name is one that matters, but it comes from another interface, so it must
        // not start a check.
        QTest::newRow("other interface") << u"org.freedesktop.NetworkManager.Device.Statistics"_s << QStringList{u"Ssid"_s} << false;
    }

    void testNetworkManagerChange()
    {
        QFETCH(QString, interface);
        QFETCH(QStringList, changed);
        QFETCH(bool, checked);

        FakeNetworkManager fake;
        const auto accessPoint = u"/org/freedesktop/NetworkManager/AccessPoint/5"_s;
        fake.setUp(true, true, 2, accessPoint);
        auto peer = connectToFake(&fake);
        QVERIFY(peer.isConnected());
        WifiMonitor monitor;
        QTRY_COMPARE(monitor.ssid(), u"Caf\u00e9 Zug"_s);
        // The first check has to be over before the change, or its calls would mix with those
        // counted below.
        QTRY_COMPARE(fake.calls.size(), 7);

        // In place before the signal, since a check reads the name afresh. In the rows that expect
        // no check, a wrongly started one would show as the new name.
        fake.properties[{accessPoint, u"Ssid"_s}] = QByteArray("SJ");
        fake.emitChange(accessPoint, interface, changed);
        if (checked) {
            QTRY_COMPARE(monitor.ssid(), u"SJ"_s);
            QCOMPARE(fake.calls.size(), 14);
        } else {
            // That nothing happens can only be seen by waiting.
            QTest::qWait(100);
            QCOMPARE(fake.calls.size(), 7);
            QCOMPARE(monitor.ssid(), u"Caf\u00e9 Zug"_s);
        }
    }

    // a check after the device changed its access point goes straight to what it finds: no
    // state without a name on the way
    void testNetworkManagerAccessPointChange_data()
    {
        QTest::addColumn<QString>("newAccessPoint");
        QTest::addColumn<QString>("ssid");

        QTest::newRow("another network") << u"/org/freedesktop/NetworkManager/AccessPoint/7"_s << u"SJ"_s;
        QTest::newRow("none") << u"/"_s << QString();
    }

    void testNetworkManagerAccessPointChange()
    {
        QFETCH(QString, newAccessPoint);
        QFETCH(QString, ssid);

        FakeNetworkManager fake;
        fake.setUp(true, true, 2, u"/org/freedesktop/NetworkManager/AccessPoint/5"_s);
        auto peer = connectToFake(&fake);
        QVERIFY(peer.isConnected());
        WifiMonitor monitor;
        QTRY_COMPARE(monitor.ssid(), u"Caf\u00e9 Zug"_s);
        // The first check has to be finished before the log below is connected, or its own signals
        // would end up in it.
        QTRY_COMPARE(monitor.status(), WifiMonitor::Available);
        QTRY_COMPARE(fake.calls.size(), 7);

        // One log for both signals, so that it shows their order as well as their number.
        QStringList seen;
        connect(&monitor, &WifiMonitor::wifiChanged, this, [&]() {
            seen.push_back(u"name "_s + monitor.ssid());
        });
        connect(&monitor, &WifiMonitor::statusChanged, this, [&]() {
            seen.push_back(u"state %1"_s.arg(int(monitor.status())));
        });
        fake.properties[{FakeNetworkManager::wifi, u"ActiveAccessPoint"_s}] = QVariant::fromValue(QDBusObjectPath(newAccessPoint));
        fake.properties[{newAccessPoint, u"Ssid"_s}] = ssid.toUtf8();
        fake.emitChange(FakeNetworkManager::wifi, u"org.freedesktop.NetworkManager.Device.Wireless"_s, {u"ActiveAccessPoint"_s});
        // the whole check again: 7 calls, or 6 without a network
        QTRY_COMPARE(fake.calls.size(), ssid.isEmpty() ? 13 : 14);
        // The last call is counted before the monitor has handled its reply, so the signal may
        // come a little later.
        QTRY_VERIFY(!seen.isEmpty());
        QTest::qWait(100);
        // Exactly one entry: an empty name on the way to the new one, or a change of state, would
        // add another. When the network is gone, that one entry is the empty name.
        QCOMPARE(seen, QStringList{u"name "_s + ssid});
        QCOMPARE(monitor.status(), WifiMonitor::Available);
    }

    // a NetworkManager that doesn't answer holds nothing up; a check asked for meanwhile comes
    // once the first one has ended
    void testHungNetworkManager()
    {
        FakeNetworkManager fake;
        fake.hung = true;
        auto peer = connectToFake(&fake);
        QVERIFY(peer.isConnected());

        QElapsedTimer timer;
        timer.start();
        WifiMonitor monitor;
        // Both requests come while the check begun by the monitor's creation still waits for its
        // reply. They are merged into one further check: 1 + 1 = 2 calls, not 3.
        monitor.requestPermissions();
        monitor.requestPermissions();
        // Covers creation and both requests; a blocking call would sit here waiting for a reply
        // that never comes.
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
        QTRY_COMPARE(fake.calls, QStringList{u"NameHasOwner"_s});
        // the call's timeout ends the first check, then the one asked for runs
        QTRY_COMPARE_WITH_TIMEOUT(fake.calls.size(), 2, 5000);
        QTest::qWait(1500);
        QCOMPARE(fake.calls.size(), 2);
        QCOMPARE(monitor.status(), WifiMonitor::NotAvailable);
    }

    void testNetworkManagerWithoutBus()
    {
        // The only test that runs without a factory. The bus address set in initTestCase leads
        // nowhere, so the monitor has to keep its initial state and signal no change, even after
        // an explicit request.
        WifiPlatformMonitor::setFactoryForTest({});
        WifiMonitor monitor;
        QSignalSpy spy(&monitor, &WifiMonitor::statusChanged);
        monitor.requestPermissions();
        QTest::qWait(20);
        QCOMPARE(monitor.status(), WifiMonitor::NotAvailable);
        QVERIFY(monitor.ssid().isEmpty());
        QCOMPARE(spy.size(), 0);
    }
#endif
};

// Runs with a QCoreApplication, whose event loop the queued reports and the D-Bus replies need.
QTEST_GUILESS_MAIN(WifiMonitorTest)

#include "wifimonitortest.moc"
