/*
 * Drives AssetRepository through its download queue with a fake network manager and a real
 * directory on disk. download() says whether an address was queued, the event loop then fetches
 * the queued addresses one after the other, and downloadFinished comes once when the queue has run
 * empty, whether or not the downloads succeeded. The result is read back from the files: content
 * for a stored asset, an empty file as a marker for one not worth asking for again, or no file if
 * it may be retried. Each test starts with an empty directory, a new fake and a new repository.
 */
#include "assetrepository.h"
#include "assetrepository_p.h"
#include "fakenetworkaccessmanager.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Movari;
using namespace Movari::Test;
using namespace std::chrono_literals;

// Lets CannedReply be used as a test data column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Movari::Test::CannedReply)

namespace {

// Ends in a slash so that file names can be appended directly. Code that needs the directory's own
// path, as if it were a file, cuts that last character off.
QString assetDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.halvo.movari/assets/");
}

// The file name is passed percent-encoded, as in "U%201.svg", while the file on disk has the
// decoded name "U 1.svg".
QUrl logoUrl(const QString &fileName)
{
    return QUrl(QLatin1String("https://media.test/wiki/Special:Redirect/file/") + fileName, QUrl::TolerantMode);
}

void writeAsset(const QString &name, const QByteArray &content)
{
    QDir().mkpath(assetDir());
    QFile f(assetDir() + name);
    // Opening already creates the file, so empty content leaves behind exactly the zero-length
    // marker the repository looks for.
    QVERIFY(f.open(QFile::WriteOnly | QFile::Truncate));
    f.write(content);
}

QByteArray readAsset(const QString &name)
{
    QFile f(assetDir() + name);
    // A missing file and an empty one both read as an empty array; tests that must tell them apart
    // ask QFile::exists().
    return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

}

class AssetRepositoryTest : public QObject
{
    Q_OBJECT

    FakeNetworkAccessManager *m_nam = nullptr;
    AssetRepository *m_repo = nullptr;

    // Queues @p url and waits until the whole queue has been handled.
    bool downloadAndWait(const QUrl &url)
    {
        // The spy is set up before the download is queued so that no signal can be missed.
        QSignalSpy spy(m_repo, &AssetRepository::downloadFinished);
        if (!m_repo->download(url)) {
            return false;
        }
        // Returns false after five seconds without a signal. The size check also rejects a signal
        // that was emitted more than once by then.
        return spy.wait(5000) && spy.size() == 1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before anything touches assetDir(): init() deletes that directory recursively,
        // and without test mode it would be the one in the user's real cache.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // Removes a plain file in the directory's place, which cannotStore() leaves behind if it
        // stops early. On a directory this call fails, and the next line does the work.
        QFile::remove(assetDir().chopped(1));
        QDir(assetDir()).removeRecursively();
        m_nam = new FakeNetworkAccessManager(this);
        m_repo = new AssetRepository(this);
        // Captures this rather than the pointer, so the provider returns whatever m_nam holds when
        // it is called.
        m_repo->setNetworkAccessManagerProvider([this]() { return m_nam; });
    }

    void cleanup()
    {
        // The repository goes first, while the manager its provider hands out still exists. After
        // instance() the pointer is already null, which delete accepts.
        delete m_repo;
        m_repo = nullptr;
        delete m_nam;
        m_nam = nullptr;
    }

    void instance()
    {
        QCOMPARE(AssetRepository::instance(), m_repo);
        {
            // The first repository stays the instance: a second one neither replaces it nor clears
            // it when destroyed.
            AssetRepository second;
            QCOMPARE(AssetRepository::instance(), m_repo);
        }
        QCOMPARE(AssetRepository::instance(), m_repo);
        delete m_repo;
        // Keeps cleanup() from deleting the repository a second time.
        m_repo = nullptr;
        QCOMPARE(AssetRepository::instance(), nullptr);
    }

    void refused_data()
    {
        QTest::addColumn<QUrl>("url");

        // Strict parsing turns the space in the host into an invalid QUrl.
        QTest::newRow("invalid") << QUrl(QStringLiteral("https://exa mple.test/a.svg"), QUrl::StrictMode);
        QTest::newRow("empty") << QUrl();
        QTest::newRow("plain http") << QUrl(QStringLiteral("http://media.test/file/a.svg"));
        QTest::newRow("no file name") << QUrl(QStringLiteral("https://media.test/file/"));
        QTest::newRow("no path") << QUrl(QStringLiteral("https://media.test"));
        QTest::newRow("dot dot") << QUrl(QStringLiteral("https://media.test/file/.."));
        QTest::newRow("dot") << QUrl(QStringLiteral("https://media.test/file/."));
        // The name has to be judged after decoding: %2E%2E becomes "..", and a%2F.. in the next
        // row becomes "a/..", although neither shows a plain path separator or dots in the same
        // way beforehand.
        QTest::newRow("encoded dot dot") << QUrl(QStringLiteral("https://media.test/file/%2E%2E"));
        QTest::newRow("encoded slash and dot dot") << QUrl(QStringLiteral("https://media.test/file/a%2F.."));
        QTest::newRow("encoded backslash") << QUrl(QStringLiteral("https://media.test/file/..%5Cpasswd"));
        QTest::newRow("encoded NUL") << QUrl(QStringLiteral("https://media.test/file/a%00.svg"));
        QTest::newRow("encoded newline") << QUrl(QStringLiteral("https://media.test/file/a%0A.svg"));
    }

    void refused()
    {
        QFETCH(QUrl, url);
        QVERIFY(!m_repo->download(url));
        QVERIFY(m_repo->isQueueEmpty());
        QVERIFY(AssetRepository::localFile(url).isEmpty());
        // Runs the event loop once, so that a request started with a delay would show up in the
        // list.
        QTest::qWait(0);
        QVERIFY(m_nam->requests().empty());
    }

    void noNetworkAccess()
    {
        AssetRepository repo;
        // With no provider set, or with one that returns null, download() refuses at once instead
        // of queuing something it can't fetch.
        QVERIFY(!repo.download(logoUrl(u"a.svg"_qs)));
        repo.setNetworkAccessManagerProvider([]() -> QNetworkAccessManager * { return nullptr; });
        QVERIFY(!repo.download(logoUrl(u"a.svg"_qs)));
        QVERIFY(repo.isQueueEmpty());
    }

    void storedOrMarked_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("hasLocalFile");
        QTest::newRow("stored") << QByteArray("<svg/>") << true;
        QTest::newRow("marker") << QByteArray() << false;
    }

    void storedOrMarked()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, hasLocalFile);

        writeAsset(u"U 1.svg"_qs, content);
        const auto url = logoUrl(u"U%201.svg"_qs);
        // A file of either kind prevents a download; only the one with content is offered as a
        // local file.
        QVERIFY(!m_repo->download(url));
        QVERIFY(m_repo->isQueueEmpty());
        QTest::qWait(0);
        QVERIFY(m_nam->requests().empty());

        const auto local = AssetRepository::localFile(url);
        QCOMPARE(!local.isEmpty(), hasLocalFile);
        if (hasLocalFile) {
            QCOMPARE(local, QUrl::fromLocalFile(QFileInfo(assetDir() + u"U 1.svg"_qs).absoluteFilePath()));
            QVERIFY(local.isLocalFile());
            // another address with the same file name shares the file
            QCOMPARE(AssetRepository::localFile(QUrl(u"https://elsewhere.test/U%201.svg"_qs)), local);
        }
    }

    void success()
    {
        const auto url = logoUrl(u"Berlin%20U1.svg"_qs);
        m_nam->addReply(url, CannedReply::withBody("<svg>U1</svg>", "image/svg+xml"));
        QVERIFY(AssetRepository::localFile(url).isEmpty());

        QVERIFY(downloadAndWait(url));
        QCOMPARE(m_nam->requests().size(), 1);
        QCOMPARE(m_nam->lastRequest().method, QByteArray("GET"));
        // The request keeps the address in its encoded form, while the file checked next has the
        // decoded name.
        QCOMPARE(m_nam->lastRequest().url, url);
        QCOMPARE(readAsset(u"Berlin U1.svg"_qs), QByteArray("<svg>U1</svg>"));
        QVERIFY(!AssetRepository::localFile(url).isEmpty());
        QVERIFY(m_repo->isQueueEmpty());
        // The finished reply must have been released, not just read.
        QCOMPARE(m_nam->runningReplyCount(), 0);

        // stored now
        QVERIFY(!m_repo->download(url));
    }

    void failures_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<bool>("marked");

        // Errors that would recur on a retry leave a marker. Those that may pass, such as a 503 or
        // a timeout, leave nothing.
        QTest::newRow("404") << CannedReply::httpError(404) << true;
        QTest::newRow("410") << CannedReply::httpError(410) << true;
        QTest::newRow("too many redirects") << CannedReply::networkError(QNetworkReply::TooManyRedirectsError) << true;
        QTest::newRow("unknown content") << CannedReply::networkError(QNetworkReply::UnknownContentError) << true;
        QTest::newRow("server error") << CannedReply::httpError(503) << false;
        QTest::newRow("host not found") << CannedReply::networkError(QNetworkReply::HostNotFoundError) << false;
        QTest::newRow("refused") << CannedReply::networkError(QNetworkReply::ConnectionRefusedError) << false;
        QTest::newRow("network timeout") << CannedReply::networkError(QNetworkReply::TimeoutError) << false;
        // A successful reply without content ends up as an empty file too, so it counts as a
        // marker.
        QTest::newRow("empty body") << CannedReply::withBody({}, "image/svg+xml") << true;
    }

    void failures()
    {
        QFETCH(CannedReply, reply);
        QFETCH(bool, marked);

        const auto url = logoUrl(u"logo.svg"_qs);
        m_nam->addReply(url, reply);
        QVERIFY(downloadAndWait(url));
        QCOMPARE(m_nam->requests().size(), 1);

        // a marker is an empty file: no local file, and no further attempts
        QCOMPARE(QFile::exists(assetDir() + u"logo.svg"_qs), marked);
        // QFileInfo reports size 0 for a missing file as well, so this holds for both kinds of
        // failure.
        QCOMPARE(QFileInfo(assetDir() + u"logo.svg"_qs).size(), 0);
        QVERIFY(AssetRepository::localFile(url).isEmpty());
        // Without a marker the address is queued again, and cleanup() then removes the repository
        // with that download still outstanding.
        QCOMPARE(m_repo->download(url), !marked);
    }

    void oversized()
    {
        // Lowers the limit to 16 bytes so that a body of 64 is already too large.
        AssetRepositoryPrivate::get(m_repo)->maximumSize = 16;
        const auto url = logoUrl(u"big.svg"_qs);
        m_nam->addReply(url, CannedReply::withBody(QByteArray(64, 'x'), "image/svg+xml"));
        // Has to be announced before the download. The test also fails if the warning never
        // appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Asset too large"_qs));
        QVERIFY(downloadAndWait(url));
        QCOMPARE(QFileInfo(assetDir() + u"big.svg"_qs).size(), 0);
        QVERIFY(AssetRepository::localFile(url).isEmpty());
        // The size check above would also pass with no file at all; the refusal shows that a
        // marker was written.
        QVERIFY(!m_repo->download(url));
    }

    void stalledDownload()
    {
        // Short enough to expire well within the five seconds the spy waits.
        AssetRepositoryPrivate::get(m_repo)->transferTimeout = 50ms;
        const auto stalled = logoUrl(u"stalled.svg"_qs);
        const auto next = logoUrl(u"next.svg"_qs);
        // Used for one request only, so that the second attempt further down gets the new reply
        // instead of stalling again.
        m_nam->addReply(stalled, CannedReply::pending(), FakeNetworkAccessManager::Once);
        m_nam->addReply(next, CannedReply::withBody("<svg/>", "image/svg+xml"));

        QSignalSpy spy(m_repo, &AssetRepository::downloadFinished);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"timed out"_qs));
        QVERIFY(m_repo->download(stalled));
        // Waits behind the stalled download, so it can be fetched only if the timeout moves the
        // queue on.
        QVERIFY(m_repo->download(next));
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.size(), 1);

        // the queue went on; nothing is stored for the stalled address, so it may be tried again
        QCOMPARE(readAsset(u"next.svg"_qs), QByteArray("<svg/>"));
        QVERIFY(!QFile::exists(assetDir() + u"stalled.svg"_qs));
        QCOMPARE(m_nam->runningReplyCount(), 0);
        m_nam->addReply(stalled, CannedReply::withBody("<svg>late</svg>", "image/svg+xml"));
        QVERIFY(downloadAndWait(stalled));
        QCOMPARE(readAsset(u"stalled.svg"_qs), QByteArray("<svg>late</svg>"));
    }

    void queue()
    {
        m_nam->setDefaultReply(CannedReply::withBody("<svg/>", "image/svg+xml"));
        int maxRunning = 0;
        // Samples the number of running replies at each request, which would exceed one if
        // downloads overlapped.
        connect(m_nam, &FakeNetworkAccessManager::requestRecorded, this, [&]() {
            maxRunning = std::max(maxRunning, m_nam->runningReplyCount());
        });

        QSignalSpy spy(m_repo, &AssetRepository::downloadFinished);
        QVERIFY(m_repo->isQueueEmpty());
        QVERIFY(m_repo->download(logoUrl(u"a.svg"_qs)));
        // The queue counts as filled as soon as download() returns, before the event loop has run.
        QVERIFY(!m_repo->isQueueEmpty());
        QVERIFY(m_repo->download(logoUrl(u"b.svg"_qs)));
        // the running one and a waiting one are both queued already
        QVERIFY(!m_repo->download(logoUrl(u"a.svg"_qs)));
        QVERIFY(!m_repo->download(logoUrl(u"b.svg"_qs)));
        QVERIFY(m_repo->download(logoUrl(u"c.svg"_qs)));

        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.size(), 1);
        QVERIFY(m_repo->isQueueEmpty());
        QCOMPARE(m_nam->requests().size(), 3);
        // Requests go out in the order they were queued, and the refused duplicates cause none.
        QCOMPARE(m_nam->requests()[0].url, logoUrl(u"a.svg"_qs));
        QCOMPARE(m_nam->requests()[1].url, logoUrl(u"b.svg"_qs));
        QCOMPARE(m_nam->requests()[2].url, logoUrl(u"c.svg"_qs));
        QCOMPARE(maxRunning, 1);

        // once, not per file
        QTest::qWait(20);
        // The extra wait gives a late second signal the chance to arrive before counting again.
        QCOMPARE(spy.size(), 1);
    }

    void accessManagerGoesAway()
    {
        // The QPointer, and the copy in the provider, turn null when the manager is deleted, so
        // the provider never returns a dangling pointer. The manager has no parent because the
        // test deletes it itself.
        QPointer<FakeNetworkAccessManager> nam = new FakeNetworkAccessManager;
        m_repo->setNetworkAccessManagerProvider([nam]() -> QNetworkAccessManager * { return nam.data(); });
        nam->setDefaultReply(CannedReply::pending());

        QSignalSpy spy(m_repo, &AssetRepository::downloadFinished);
        QVERIFY(m_repo->download(logoUrl(u"a.svg"_qs)));
        QVERIFY(m_repo->download(logoUrl(u"b.svg"_qs)));
        QCOMPARE(nam->runningReplyCount(), 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"No network access"_qs));
        // At this point one download is running and another is waiting. The queue must still drain
        // and report its end, with a warning instead of a wait for a reply that can't come.
        delete nam;

        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.size(), 1);
        QVERIFY(m_repo->isQueueEmpty());
        QVERIFY(!QFile::exists(assetDir() + u"a.svg"_qs));
    }

    void cannotStore()
    {
        const auto url = logoUrl(u"blocked.svg"_qs);
        m_nam->addReply(url, CannedReply::withBody("<svg/>", "image/svg+xml"));
        QSignalSpy spy(m_repo, &AssetRepository::downloadFinished);
        // Queued while the directory can still be used; the obstacle is put in place before the
        // event loop gets to store the reply.
        QVERIFY(m_repo->download(url));

        // a plain file where the store directory should be
        QDir(assetDir()).removeRecursively();
        // Without the trailing slash the path names the directory itself, so a file there keeps it
        // from being created.
        QFile blocker(assetDir().chopped(1));
        QVERIFY(blocker.open(QFile::WriteOnly));
        blocker.close();

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Failed to open file for storing asset"_qs));
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.size(), 1);
        QVERIFY(m_repo->isQueueEmpty());
        QVERIFY(AssetRepository::localFile(url).isEmpty());
        // Clears the way for later tests, which need a directory at this path.
        QVERIFY(blocker.remove());
    }

    void attributions()
    {
        const auto &attrs = m_repo->attributions();
        QCOMPARE(attrs.size(), 4);
        QStringList licenses;
        for (const auto &attr : attrs) {
            QCOMPARE(attr.name(), u"Wikimedia Commons"_qs);
            QCOMPARE(attr.url(), QUrl(u"https://commons.wikimedia.org/"_qs));
            QVERIFY(attr.licenseUrl().isValid());
            licenses.push_back(attr.license());
        }
        // Sorted so that the comparison doesn't depend on the order in which the entries are read.
        licenses.sort();
        QCOMPARE(licenses, (QStringList{u"CC-BY-3.0"_qs, u"CC-BY-SA-3.0"_qs, u"CC-BY-SA-4.0"_qs, u"CC0-1.0"_qs}));
        // read once
        QCOMPARE(&m_repo->attributions(), &attrs);
    }
};

// Runs the tests with a QCoreApplication: they need an event loop but no display.
QTEST_GUILESS_MAIN(AssetRepositoryTest)

#include "assetrepositorytest.moc"
