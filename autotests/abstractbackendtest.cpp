/*
 * Tests what the backends inherit from AbstractBackend and what the replies inherit from Reply:
 * defaults, language choice, user agent, attribution merging, TLS options and the dumps of
 * requests and replies. Thin subclasses make base members callable, and the slots then compare
 * results with literal expectations. initTestCase generates certificates and registers them as
 * resources before the slots run, and the TLS slots refer to them by file name alone. The dump
 * slots share one temporary directory, which they empty first, point MOVARI_LOG_DIR at it, make a
 * log call and read the files back. cleanup resets the environment variable and the default locale
 * after each slot.
 */
#include "abstractbackend.h"
#include "asynctask.h"
#include "fakenetworkaccessmanager.h"
#include "fixtureserver.h"
#include "location.h"
#include "locationrequest.h"
#include "reply.h"
#include "reply_p.h"
#include "runtimeresource.h"
#include "testcertificates.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslKey>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Movari;
using namespace Movari::Test;

namespace {
// The using declarations make these members callable from the slots whatever their access in the
// base. Nothing is overridden, so the slots exercise the base implementation itself; this compiles
// only while AbstractBackend has no pure virtual functions.
class TestBackend : public AbstractBackend
{
public:
    using AbstractBackend::addAttributions;
    using AbstractBackend::addConfidentialHeader;
    using AbstractBackend::addConfidentialQueryItem;
    using AbstractBackend::applySslConfiguration;
    using AbstractBackend::applyUserAgent;
    using AbstractBackend::isLoggingEnabled;
    using AbstractBackend::logReply;
    using AbstractBackend::logRequest;
    using AbstractBackend::preferredLanguage;
};

// Replaces the finalizing step with a counter, so testReplyBase can tell exactly when, and how
// often, a reply reaches its end.
class TestReplyPrivate : public ReplyPrivate
{
public:
    void finalizeResult() override
    {
        ++finalized;
    }
    // A count rather than a flag: a second finalization would show up as 2.
    int finalized = 0;
};
}

// A bare reply for tests that need no real query. Its class name is part of the expected dump file
// names in testReplyDump, so renaming it means changing the pattern there.
class TestReply : public Reply
{
    Q_OBJECT
public:
    // The private object is created here and handed to the base, which keeps it in d_ptr.
    explicit TestReply(QObject *parent = nullptr)
        : Reply(new TestReplyPrivate, parent)
    {
    }
    TestReplyPrivate *priv() const
    {
        // The downcast holds because the sole constructor installs a TestReplyPrivate.
        return static_cast<TestReplyPrivate *>(d_ptr.get());
    }
    using Reply::addAttribution;
    using Reply::addError;
    using Reply::setPendingOps;
};

class AbstractBackendTest : public QObject
{
    Q_OBJECT
private:
    // Members are destroyed in reverse order, so the resource goes before the certificates it was
    // filled from.
    std::unique_ptr<TestCertificates> m_certs;
    std::unique_ptr<RuntimeResource> m_resource;
    // Shared by the dump slots and removed from disk together with the test object. Because files
    // stay between slots, each user calls clearLogDir first.
    QTemporaryDir m_logDir;

    // Paths are relative to dir and sorted, which makes indices predictable: within one dump the
    // names differ only from the step number on, so "-1-request.json" comes before
    // "-2-http-request.txt". A missing or empty directory gives an empty list.
    static QStringList dumpFiles(const QString &dir)
    {
        QStringList files;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files.push_back(QDir(dir).relativeFilePath(it.next()));
        }
        files.sort();
        return files;
    }
    static QByteArray fileContent(const QString &path)
    {
        QFile f(path);
        // The marker keeps a file that cannot be opened distinct from an empty one, and makes a
        // failed comparison readable.
        return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Removes the directory itself along with its content, then creates it again under the same
    // path, since m_logDir keeps referring to that path.
    void clearLogDir()
    {
        QDir dir(m_logDir.path());
        dir.removeRecursively();
        dir.mkpath(m_logDir.path());
    }
    static Attribution attribution(const char *name)
    {
        Attribution attr;
        attr.setName(QString::fromUtf8(name));
        return attr;
    }

private Q_SLOTS:
    // Runs once before the other slots; if a check fails here, Qt Test skips them.
    void initTestCase()
    {
        // Sends QStandardPaths to test locations, so the run does not touch the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        m_certs = std::make_unique<TestCertificates>();
        QVERIFY2(m_certs->generate(), qPrintable(m_certs->errorString()));
        const auto bundle = m_certs->makePkcs12(QStringLiteral("client.p12"));
        QVERIFY(!bundle.isEmpty());
        m_resource = std::make_unique<RuntimeResource>();
        // The resource directory is part of what is tested: the slots set an option to the bare
        // file name and the backend has to find it below this path.
        m_resource->addFile(QStringLiteral("/org.halvo.movari/network-certificates/movari-test-ca.pem"), m_certs->caCertificatePath());
        m_resource->addFile(QStringLiteral("/org.halvo.movari/network-certificates/movari-test-client.p12"), bundle);
        // not a bundle at all
        m_resource->addFile(QStringLiteral("/org.halvo.movari/network-certificates/movari-test-broken.p12"), m_certs->caCertificatePath());
        // Registered after the last file has been added and before the first backend looks a
        // certificate up.
        QVERIFY2(m_resource->registerResource(), qPrintable(m_resource->errorString()));
        QVERIFY(m_logDir.isValid());
    }

    // Qt Test calls this after each slot and each data row, also when a failed check made the slot
    // return early. Without it a log directory or a locale would carry over into the next slot.
    void cleanup()
    {
        qunsetenv("MOVARI_LOG_DIR");
        QLocale::setDefault(QLocale::c());
    }

    void testDefaults()
    {
        TestBackend backend;
        QCOMPARE(backend.capabilities(), AbstractBackend::Capabilities());
        QVERIFY(!backend.needsLocationQuery(Location(), AbstractBackend::JourneyQuery));
        // The default implementation has to decline without using the reply or the network
        // manager, as both are null here.
        QVERIFY(!backend.queryLocation(LocationRequest(), nullptr, nullptr));
        QVERIFY(!backend.timeZone().isValid());
        QVERIFY(backend.backendId().isEmpty());
        backend.setBackendId(QStringLiteral("xx_test"));
        backend.setSupportedLanguages({QStringLiteral("de"), QStringLiteral("en")});
        QCOMPARE(backend.backendId(), QStringLiteral("xx_test"));
        QCOMPARE(backend.supportedLanguages(), (QStringList{QStringLiteral("de"), QStringLiteral("en")}));
        // Pins the numeric value, so that inserting or reordering flags does not go unnoticed.
        QCOMPARE((int)AbstractBackend::ArrivalQueries, 32);
    }

    // The rows fix the order of the rules. A two-letter match comes before an exact region: pt_BR
    // with "pt-BR" and "pt" gives "pt", and "pt-BR" is chosen when "pt" is not offered. A match
    // counts at any position, as for nl_BE with "en" and "nl". Without a match the first supported
    // language is taken, so fr_FR with "sr" and "en" gives "sr", not "en"; an empty list gives
    // "en".
    void testPreferredLanguage_data()
    {
        QTest::addColumn<QStringList>("supported");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none supported") << QStringList() << QStringLiteral("de_AT") << QStringLiteral("en");
        QTest::newRow("prefix of first ui language") << QStringList{QStringLiteral("de"), QStringLiteral("en")} << QStringLiteral("de_AT") << QStringLiteral("de");
        QTest::newRow("no match") << QStringList{QStringLiteral("sr"), QStringLiteral("en")} << QStringLiteral("fr_FR") << QStringLiteral("sr");
        QTest::newRow("two-letter prefix first") << QStringList{QStringLiteral("pt-BR"), QStringLiteral("pt")} << QStringLiteral("pt_BR") << QStringLiteral("pt");
        QTest::newRow("exact region") << QStringList{QStringLiteral("pt-BR"), QStringLiteral("en")} << QStringLiteral("pt_BR") << QStringLiteral("pt-BR");
        QTest::newRow("case sensitive") << QStringList{QStringLiteral("DE"), QStringLiteral("fr")} << QStringLiteral("de_DE") << QStringLiteral("DE");
        QTest::newRow("later supported language") << QStringList{QStringLiteral("en"), QStringLiteral("nl")} << QStringLiteral("nl_BE") << QStringLiteral("nl");
    }
    void testPreferredLanguage()
    {
        QFETCH(QStringList, supported);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // The result depends on the process-wide default locale, so it is set before the backend
        // is asked; cleanup puts the C locale back.
        QLocale::setDefault(QLocale(locale));
        TestBackend backend;
        backend.setSupportedLanguages(supported);
        QCOMPARE(backend.preferredLanguage(), expected);
    }

    void testUserAgent()
    {
        const auto oldName = QCoreApplication::applicationName();
        // The space and the non-ASCII letter are deliberate: the header has to carry the name
        // unchanged, encoded as UTF-8.
        QCoreApplication::setApplicationName(QStringLiteral("Movari Tëst"));
        // With an empty application version the header falls back to the version expected two
        // steps below.
        QCoreApplication::setApplicationVersion(QString());
        QNetworkRequest req;
        TestBackend::applyUserAgent(req);
        QCOMPARE(req.rawHeader("User-Agent"), QStringLiteral("org.halvo.movari/Movari Tëst/24.05.2").toUtf8());
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
        // Applied to the same request again: the header is replaced, not extended.
        TestBackend::applyUserAgent(req);
        // The bytes are spelled out, c3 ab being "ë" in UTF-8, so this check does not depend on
        // how the compiler reads the source file.
        QCOMPARE(req.rawHeader("User-Agent"), QByteArray("org.halvo.movari/Movari T\xc3\xabst/1.2.3"));
        // Name and version belong to the whole process, so they are put back for the slots that
        // follow.
        QCoreApplication::setApplicationVersion(QString());
        QCoreApplication::setApplicationName(oldName);
    }

    void testAddAttributions()
    {
        TestReply reply;
        reply.addAttribution(attribution("Middle"));
        // One attribution is already present and three are passed in, yet three remain: the empty
        // one is dropped. The order is alpha, Middle, Zulu; a plain comparison by character code
        // would put "alpha" last, after the capitals.
        TestBackend::addAttributions(&reply, {attribution("Zulu"), attribution("alpha"), Attribution()});
        QCOMPARE(reply.attributions().size(), 3);
        QCOMPARE(reply.attributions()[0].name(), QStringLiteral("alpha"));
        QCOMPARE(reply.attributions()[2].name(), QStringLiteral("Zulu"));
        // Taking the attributions moves them out, which is why the reply has none afterwards.
        auto taken = std::vector<Attribution>(reply.takeAttributions());
        QCOMPARE(taken.size(), 3);
        QVERIFY(reply.attributions().empty());
    }

    // Follows the pending count of a reply. Errors reported before the count is set do not finish
    // it. With a count of 1, the third error uses up the last operation and the result is
    // finalized at once, while the finished signal waits for the event loop. The last error
    // reported is the one that stays.
    void testReplyBase()
    {
        TestReply reply;
        QSignalSpy finished(&reply, &Reply::finished);
        reply.addError(Reply::NetworkError, QStringLiteral("first"));
        reply.addError(Reply::NotFoundError, QStringLiteral("second"));
        reply.setPendingOps(1);
        QCOMPARE(reply.priv()->finalized, 0);
        reply.addError(Reply::OtherError, QStringLiteral("third"));
        QCOMPARE(reply.priv()->finalized, 1);
        QVERIFY(finished.isEmpty()); // only through the event loop
        QVERIFY(finished.wait());
        QCOMPARE(reply.error(), Reply::OtherError);
        QCOMPARE(reply.errorString(), QStringLiteral("third"));
        // A reply that has finished must neither finalize nor signal again. The short wait gives a
        // queued second signal the chance to arrive before the counts are checked.
        reply.setPendingOps(0);
        QTest::qWait(10);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(reply.priv()->finalized, 1);

        TestReply empty;
        QSignalSpy emptyFinished(&empty, &Reply::finished);
        // With nothing pending from the start the reply still finishes, without an error and again
        // through the event loop, so a caller can connect to the signal after starting the query.
        empty.setPendingOps(0);
        QVERIFY(emptyFinished.isEmpty());
        QVERIFY(emptyFinished.wait());
        QCOMPARE(empty.error(), Reply::NoError);
    }

    void testCustomCa()
    {
        TestBackend plain;
        QNetworkRequest req;
        const auto defaultCas = req.sslConfiguration().caCertificates();
        plain.applySslConfiguration(req);
        // Without certificate options the request keeps its default authorities and gets no client
        // certificate.
        QCOMPARE(req.sslConfiguration().caCertificates(), defaultCas);
        QVERIFY(req.sslConfiguration().localCertificate().isNull());

        // the configuration loader writes options by property name
        TestBackend backend;
        const auto idx = AbstractBackend::staticMetaObject.indexOfProperty("customCaCertificate");
        QVERIFY(idx >= 0);
        // Both options have to exist as writable properties under exactly these names; renaming
        // one would compile and still break the configurations that use it.
        for (const auto name : {"customCaCertificate", "pkcs12"}) {
            const auto prop = AbstractBackend::staticMetaObject.property(AbstractBackend::staticMetaObject.indexOfProperty(name));
            QVERIFY(prop.isValid());
            QVERIFY(prop.isWritable());
        }
        QVERIFY(AbstractBackend::staticMetaObject.property(idx).writeOnGadget(&backend, QStringLiteral("movari-test-ca.pem")));
        backend.applySslConfiguration(req);
        // The list equals the test authority alone: the custom certificate replaces the system's
        // authorities instead of being added to them. The request could be reused because the
        // plain backend had changed nothing in it.
        QCOMPARE(req.sslConfiguration().caCertificates(), m_certs->caCertificates());

        // Announced before the call that triggers it. Qt Test also fails the slot if the announced
        // warning does not appear, so this checks that the problem is reported.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("movari-test-missing.pem")));
        backend.setCustomCaCertificate(QStringLiteral("movari-test-missing.pem"));
        QNetworkRequest req2;
        backend.applySslConfiguration(req2);
        // A file that cannot be found leaves the authorities loaded earlier in force.
        QCOMPARE(req2.sslConfiguration().caCertificates(), m_certs->caCertificates());
    }

    void testPkcs12()
    {
        TestBackend backend;
        // One bundle supplies three things: the client certificate, its private key and the
        // authorities, which again replace the default list.
        backend.setPkcs12(QStringLiteral("movari-test-client.p12"));
        QNetworkRequest req;
        backend.applySslConfiguration(req);
        const auto conf = req.sslConfiguration();
        QCOMPARE(conf.localCertificate(), m_certs->clientCertificate());
        QVERIFY(!conf.privateKey().isNull());
        QCOMPARE(conf.caCertificates(), m_certs->caCertificates());

        TestBackend broken;
        // Two ways to fail, each with its own warning: this file exists but holds a PEM
        // certificate, the next one does not exist. After both, the request has no client
        // certificate.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to load PKCS#12 bundle.*movari-test-broken.p12")));
        broken.setPkcs12(QStringLiteral("movari-test-broken.p12"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("movari-test-none.p12")));
        broken.setPkcs12(QStringLiteral("movari-test-none.p12"));
        QNetworkRequest req2;
        broken.applySslConfiguration(req2);
        QVERIFY(req2.sslConfiguration().localCertificate().isNull());
    }

    // Proves with a real handshake against a local server what the slots above check on the
    // configuration alone.
    void testTlsEndToEnd()
    {
        FixtureServer server;
        QVERIFY(server.listenTls(m_certs->serverConfiguration(true)));
        server.setResponse("/ok", FixtureResponse::ok("fine", "text/plain"));

        TestBackend backend;
        backend.setPkcs12(QStringLiteral("movari-test-client.p12"));
        QNetworkAccessManager nam;
        QNetworkRequest req(server.url(QStringLiteral("/ok")));
        backend.applySslConfiguration(req);
        // The caller owns the reply that get() returns, hence the smart pointer. Creating the spy
        // afterwards is early enough, as the signal comes through the event loop.
        std::unique_ptr<QNetworkReply> reply(nam.get(req));
        QSignalSpy spy(reply.get(), &QNetworkReply::finished);
        QVERIFY(spy.wait(10000));
        QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
        QCOMPARE(reply->readAll(), QByteArray("fine"));
        QCOMPARE(server.requests().size(), 1);
        // The server recorded the certificate the client presented, so the one from the bundle
        // really was sent.
        QCOMPARE(server.requests()[0].peerCertificate, m_certs->clientCertificate());

        // the custom authority alone is trusted: a backend without it fails
        reply.reset();
        // Without this the second request could reuse the open, already authenticated connection
        // and succeed with no new handshake.
        nam.clearConnectionCache();
        TestBackend other;
        QNetworkRequest req2(server.url(QStringLiteral("/ok")));
        other.applySslConfiguration(req2);
        reply.reset(nam.get(req2));
        QSignalSpy spy2(reply.get(), &QNetworkReply::finished);
        QVERIFY(spy2.wait(10000));
        // The default authorities do not include the generated one, so the connection fails during
        // the handshake.
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    }

    // The same backend object gives different answers as the variable changes, so the environment
    // has to be read on each call and not remembered from the first.
    void testLoggingEnabled()
    {
        TestBackend backend;
        backend.setBackendId(QStringLiteral("xx_test"));
        QVERIFY(!backend.isLoggingEnabled());
        // an empty value must not mean the root directory
        qputenv("MOVARI_LOG_DIR", "");
        QVERIFY(!backend.isLoggingEnabled());
        qputenv("MOVARI_LOG_DIR", m_logDir.path().toUtf8());
        QVERIFY(backend.isLoggingEnabled());
    }

    void testRequestDump()
    {
        clearLogDir();
        qputenv("MOVARI_LOG_DIR", m_logDir.path().toUtf8());
        TestBackend backend;
        backend.setBackendId(QStringLiteral("xx_test"));
        // Registered for this backend. The appToken query item and the authorization header are
        // not registered here and are blanked all the same, so those are covered by default.
        backend.addConfidentialHeader("X-Api-Key");

        LocationRequest request;
        request.setName(QStringLiteral("Alpha"));
        // The percent-encoded parts check that the dump shows the decoded URL: %C3%A4 becomes "ä"
        // and a%20b becomes "a b".
        QNetworkRequest netReq(QUrl(QStringLiteral("https://example.invalid/api?b=1&appToken=s3cret&c=%C3%A4&x=a%20b")));
        netReq.setRawHeader("Accept", "application/json");
        // Written in lower case to show that the header is recognized whatever its letter case.
        netReq.setRawHeader("authorization", "Bearer s3cret");
        netReq.setRawHeader("X-Api-Key", "s3cret");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Logging requests to: .*-2-http-request.txt$")));
        backend.logRequest(request, netReq, QByteArray("{\"post\":true}"));

        const auto files = dumpFiles(m_logDir.path());
        QCOMPARE(files.size(), 3);
        // The name consists of the backend's directory, a time down to the millisecond, the class
        // of the request, and a step number with the kind of content.
        static const QRegularExpression nameRx(QStringLiteral("^xx_test/\\d{8}T\\d{6}\\.\\d{3}-LocationRequest-(1-request\\.json|2-http-request\\.txt|3-post-data)$"));
        for (const auto &f : files) {
            QVERIFY2(nameRx.match(f).hasMatch(), qPrintable(f));
        }
        // The first file in sorted order ends in "-1-request.json"; cutting that off leaves the
        // prefix shared by the three files.
        const auto base = m_logDir.path() + QLatin1Char('/') + files[0].left(files[0].size() - QLatin1String("-1-request.json").size());
        QCOMPARE(fileContent(base + QLatin1String("-3-post-data")), QByteArray("{\"post\":true}"));
        const auto http = fileContent(base + QLatin1String("-2-http-request.txt"));
        // Comes before the full comparison, so a secret that got through is reported as such, with
        // the content of the file.
        QVERIFY2(!http.contains("s3cret"), http.constData());
        // Blanked entries keep their name and lose just the value, so the dump still shows that
        // they were sent. Headers follow in the order in which they were set.
        QCOMPARE(http, QByteArray("https://example.invalid/api?b=1&appToken=&c=ä&x=a b\n"
                                  "Accept: application/json\n"
                                  "authorization: \n"
                                  "X-Api-Key: \n"));
        const auto json = QJsonDocument::fromJson(fileContent(base + QLatin1String("-1-request.json"))).object();
        QCOMPARE(json.value(QLatin1String("location")).toObject().value(QLatin1String("name")).toString(), QStringLiteral("Alpha"));
        // Never set on this request: the dump contains default values too.
        QCOMPARE(json.value(QLatin1String("maximumDistance")).toInt(), 1000);

        // without a body there is no post-data file
        clearLogDir();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Logging requests to:")));
        backend.logRequest(request, QNetworkRequest(QUrl(QStringLiteral("https://example.invalid/"))));
        QCOMPARE(dumpFiles(m_logDir.path()).size(), 2);
    }

    // The time in the names has millisecond resolution, so dumps written in quick succession need
    // something more to stay apart.
    void testDumpsDoNotCollide()
    {
        clearLogDir();
        qputenv("MOVARI_LOG_DIR", m_logDir.path().toUtf8());
        TestBackend backend;
        backend.setBackendId(QStringLiteral("xx_test"));
        QNetworkRequest netReq(QUrl(QStringLiteral("https://example.invalid/")));
        LocationRequest request;
        constexpr int count = 20; // well within one millisecond for most of them
        for (int i = 0; i < count; ++i) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Logging requests to:")));
            request.setMaximumResults(i);
            // The body is the loop index, which lets the check below identify each dump by its
            // content.
            backend.logRequest(request, netReq, QByteArray::number(i));
        }
        const auto files = dumpFiles(m_logDir.path());
        // Three files per request make 60; a smaller number means that one dump overwrote another.
        QCOMPARE(files.size(), 3 * count);
        QSet<int> seen;
        for (const auto &f : files) {
            if (f.endsWith(QLatin1String("-3-post-data"))) {
                seen.insert(fileContent(m_logDir.path() + QLatin1Char('/') + f).toInt());
            }
        }
        // Twenty different bodies show that no post-data file holds the content of another
        // request.
        QCOMPARE(seen.size(), count);
    }

    // The backend identifier becomes a directory name. This one would lead out of the log
    // directory, so a warning is expected and nothing may be written, neither inside nor next to
    // it.
    void testUnsafeBackendIdNotDumped()
    {
        clearLogDir();
        QTemporaryDir inner;
        qputenv("MOVARI_LOG_DIR", inner.path().toUtf8());
        TestBackend backend;
        backend.setBackendId(QStringLiteral("../escaped"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unusable identifier")));
        backend.logRequest(LocationRequest(), QNetworkRequest(QUrl(QStringLiteral("https://example.invalid/"))), QByteArray("x"));
        QVERIFY(dumpFiles(inner.path()).isEmpty());
        QVERIFY(!QFileInfo::exists(inner.path() + QLatin1String("/../escaped")));
    }

    // The rows show how the file extension is chosen: by the exact content type or by how the body
    // begins. "application/json; charset=utf-8" is not an exact match and "[1]" is not recognized
    // from its start, so that row gets no extension, whereas "{}" sent as text/plain becomes
    // .json. An empty dataFile means that no data file is expected.
    void testReplyDump_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("dataFile");
        QTest::newRow("json type") << QByteArray("application/json") << QByteArray("[1]") << QStringLiteral("-5-reply-data.json");
        QTest::newRow("json body") << QByteArray("text/plain") << QByteArray("{}") << QStringLiteral("-5-reply-data.json");
        QTest::newRow("json with charset") << QByteArray("application/json; charset=utf-8") << QByteArray("[1]") << QStringLiteral("-5-reply-data");
        QTest::newRow("xml type") << QByteArray("application/xml") << QByteArray("x") << QStringLiteral("-5-reply-data.xml");
        QTest::newRow("xml body") << QByteArray() << QByteArray("<a/>") << QStringLiteral("-5-reply-data.xml");
        // The length is given because the literal contains a zero byte, at which the constructor
        // without a length would stop.
        QTest::newRow("gzip") << QByteArray("application/octet-stream") << QByteArray("\x1f\x8b\x08\x00", 4) << QStringLiteral("-5-reply-data.gz");
        QTest::newRow("other") << QByteArray("text/plain") << QByteArray("hello") << QStringLiteral("-5-reply-data");
        QTest::newRow("empty") << QByteArray("application/json") << QByteArray() << QString();
    }
    void testReplyDump()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, dataFile);
        clearLogDir();
        qputenv("MOVARI_LOG_DIR", m_logDir.path().toUtf8());
        TestBackend backend;
        backend.setBackendId(QStringLiteral("xx_test"));

        FakeNetworkAccessManager nam;
        auto answer = CannedReply::withBody(body, contentType, 200);
        answer.headers.push_back({"X-Extra", "1"});
        nam.setDefaultReply(answer);
        std::unique_ptr<QNetworkReply> netReply(nam.get(QNetworkRequest(QUrl(QStringLiteral("https://example.invalid/")))));
        QSignalSpy spy(netReply.get(), &QNetworkReply::finished);
        QVERIFY(spy.wait());

        TestReply reply;
        // The body is passed separately since readAll() consumes it: logReply could not read it
        // from the network reply a second time.
        backend.logReply(&reply, netReply.get(), netReply->readAll());
        const auto files = dumpFiles(m_logDir.path());
        QCOMPARE(files.size(), dataFile.isEmpty() ? 1 : 2);
        // value(0) gives an empty string when no file matches, so the check below fails with a
        // message instead of reading past the end of the list.
        const auto httpFile = files.filter(QStringLiteral("-4-http-reply.txt")).value(0);
        QVERIFY2(QRegularExpression(QStringLiteral("^xx_test/\\d{8}T\\d{6}\\.\\d{3}-TestReply-4-http-reply\\.txt$")).match(httpFile).hasMatch(), qPrintable(httpFile));
        // The dump starts with status code and reason, then the headers. A row without a content
        // type must produce no Content-Type line, not an empty one.
        QByteArray expectedHttp = "200 OK\n";
        if (!contentType.isEmpty()) {
            expectedHttp += "Content-Type: " + contentType + "\n";
        }
        expectedHttp += "X-Extra: 1\n";
        QCOMPARE(fileContent(m_logDir.path() + QLatin1Char('/') + httpFile), expectedHttp);
        if (!dataFile.isEmpty()) {
            const auto base = httpFile.left(httpFile.size() - QLatin1String("-4-http-reply.txt").size());
            QCOMPARE(fileContent(m_logDir.path() + QLatin1Char('/') + base + dataFile), body);
        }
    }

    // A class template cannot carry Q_OBJECT, so the dumps of an AsyncTask<void> are named after
    // its base class AbstractAsyncTask.
    void testTaskDumpName()
    {
        clearLogDir();
        qputenv("MOVARI_LOG_DIR", m_logDir.path().toUtf8());
        TestBackend backend;
        backend.setBackendId(QStringLiteral("xx_test"));
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::httpError(500));
        std::unique_ptr<QNetworkReply> netReply(nam.get(QNetworkRequest(QUrl(QStringLiteral("https://example.invalid/")))));
        QSignalSpy spy(netReply.get(), &QNetworkReply::finished);
        QVERIFY(spy.wait());
        AsyncTask<void> task(nullptr);
        backend.logReply(&task, netReply.get(), QByteArray("<error/>"));
        const auto files = dumpFiles(m_logDir.path());
        QCOMPARE(files.size(), 2);
        // Both files share one prefix, so sorting puts step 4 before step 5.
        QVERIFY(files[0].contains(QLatin1String("-AbstractAsyncTask-4-http-reply.txt")));
        QVERIFY(files[1].contains(QLatin1String("-AbstractAsyncTask-5-reply-data.xml")));
        QCOMPARE(fileContent(m_logDir.path() + QLatin1Char('/') + files[0]), QByteArray("500 Internal Server Error\n"));
    }
};

// Provides an application object and event loop without a GUI; the signal spies and the network
// access need both. The moc include below is required because Q_OBJECT classes are defined in this
// source file.
QTEST_GUILESS_MAIN(AbstractBackendTest)

#include "abstractbackendtest.moc"
