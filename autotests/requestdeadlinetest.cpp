#include "abstractbackend.h"
#include "backendqueryoutcome.h"
#include "backendtypes.h"
#include "forwardingnetworkaccessmanager.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "scriptedbackend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <chrono>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {
constexpr auto backendId = "deadline_test"_L1;
constexpr auto deadline = 300ms;
// time for everything but the wait itself, also in sanitizer builds on a loaded machine
constexpr auto slack = 1500ms;
}

/** A service that takes every connection and never answers: each backend request ends, with a
 *  network error that says it timed out, once the request deadline has passed since it was sent
 *  (also when it waited behind stalled connections to the same host), and nothing is cached. */
class RequestDeadlineTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_cacheDir;
    QTcpServer m_server;
    std::vector<QTcpSocket *> m_connections;

private Q_SLOTS:
    void initTestCase()
    {
        // a cache of its own: other test programs leave sharing systems and feeds in the shared one
        QVERIFY(m_cacheDir.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheDir.path()));
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), m_cacheDir.path());
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        // taken and kept, never read from or answered
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (auto socket = m_server.nextPendingConnection()) {
                m_connections.push_back(socket);
            }
        });
        AbstractBackend::setRequestDeadlineForTest(deadline);
        setUpSharingSystem();
    }

    void cleanupTestCase()
    {
        AbstractBackend::setRequestDeadlineForTest(0ms);
        tearDownSharingSystem();
    }

    void init()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/backends/"_L1).removeRecursively();
    }

    void cleanup()
    {
        qDeleteAll(m_connections);
        m_connections.clear();
    }

    void everyBackendType_data()
    {
        QTest::addColumn<int>("typeIndex");
        const auto types = allBackendTypes();
        for (int i = 0; i < int(types.size()); ++i) {
            // the sharing backend's discovery jobs send their requests themselves, with a timeout of their own
            if (types[size_t(i)].name != "gbfs") {
                QTest::newRow(types[size_t(i)].name.constData()) << i;
            }
        }
    }

    void everyBackendType()
    {
        QFETCH(int, typeIndex);
        const auto type = allBackendTypes().at(size_t(typeIndex));
        const QString id = backendId;
        int served = 0;
        const auto check = [&](const char *what, auto &&request) {
            const auto backend = createBackend(type, id);
            QVERIFY(backend);
            ForwardingNetworkAccessManager nam(QUrl(u"http://127.0.0.1:%1"_s.arg(m_server.serverPort())));
            QElapsedTimer timer;
            timer.start();
            const auto outcome = runBackendQuery(*backend, nam, request);
            if (nam.requestedUrls().empty()) {
                return;
            }
            ++served;
            QVERIFY2(outcome.finishedOnce, what);
            QVERIFY2(timer.elapsed() >= std::chrono::milliseconds(deadline).count() - 50, what);
            QVERIFY2(timer.elapsed() < std::chrono::milliseconds(deadline + slack).count(), what);
            QCOMPARE(outcome.error, Reply::NetworkError);
            QVERIFY2(outcome.errorString.contains("timed out"_L1), qPrintable(outcome.errorString));
            QCOMPARE(outcome.cached, CacheHitType::Miss);
        };
        check("location by name", locationByName());
        check("location by coordinate", locationByCoordinate());
        check("departures", departures(id));
        check("journey", journey(id));
        check("coach layout", coachLayout());
        QVERIFY(served > 0);
    }

    // Qt opens at most six connections to one host: the seventh request waits for one of them,
    // and its deadline runs from when the backend sent it all the same
    void queuedBehindStalledConnections()
    {
        const auto backend = createBackend(backendType("efa (full)"), backendId);
        QVERIFY(backend);
        ForwardingNetworkAccessManager nam(QUrl(u"http://127.0.0.1:%1"_s.arg(m_server.serverPort())));

        std::vector<std::unique_ptr<LocationReply>> replies;
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 7; ++i) {
            Location loc;
            loc.setName(u"Stop %1"_s.arg(i));
            LocationRequest request(loc);
            request.setTypes(Location::Stop);
            auto reply = std::make_unique<LocationReply>(request);
            spies.push_back(std::make_unique<QSignalSpy>(reply.get(), &Reply::finished));
            QVERIFY(backend->queryLocation(reply->request(), reply.get(), &nam));
            setPendingOps(reply.get(), 1);
            replies.push_back(std::move(reply));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_connections.size(), 6u, 5000);
        // the seventh waits for a connection: until the first deadline frees one
        QTest::qWait(50);
        if (timer.elapsed() < std::chrono::milliseconds(deadline).count() - 20) {
            QCOMPARE(m_connections.size(), 6u);
        }
        for (const auto &spy : spies) {
            QVERIFY(spy->size() == 1 || spy->wait(int(std::chrono::milliseconds(deadline + slack).count())));
        }
        QVERIFY(timer.elapsed() < std::chrono::milliseconds(deadline + slack).count());
        for (const auto &reply : replies) {
            QCOMPARE(reply->error(), Reply::NetworkError);
            QVERIFY2(reply->errorString().contains("timed out"_L1), qPrintable(reply->errorString()));
        }
    }
};

QTEST_GUILESS_MAIN(RequestDeadlineTest)

#include "requestdeadlinetest.moc"
