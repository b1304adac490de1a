/*
 * Exercises the network, TLS and resource helpers of the test support code. The fake access
 * manager is fed canned replies for invalid hosts, while the fixture server is reached by a real
 * QNetworkAccessManager. Replies normally complete through the event loop, so the tests wait with
 * readAllAfterFinish() or a QSignalSpy before they check results. Each test builds the objects it
 * needs itself; only the test mode set in initTestCase() is shared.
 */
#include "fakenetworkaccessmanager.h"
#include "fixtureserver.h"
#include "runtimeresource.h"
#include "testcertificates.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslKey>
#include <QStandardPaths>
#include <QTest>

using namespace Movari::Test;

class SupportTest : public QObject
{
    Q_OBJECT
private:
    // Waits up to 10 seconds for the reply and returns its body. An error still counts as
    // finished, so callers that care must check error() themselves.
    static QByteArray readAllAfterFinish(QNetworkReply *reply)
    {
        // A reply that is already finished does not emit the signal again, so waiting for it would
        // run into the timeout.
        if (!reply->isFinished()) {
            QSignalSpy spy(reply, &QNetworkReply::finished);
            if (!spy.wait(10000)) {
                // A marker instead of an empty array keeps a timeout from looking like a reply
                // with an empty body.
                return "<timeout>";
            }
        }
        return reply->readAll();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Redirects the standard paths to test locations before the first test runs, so the user's
        // own data and settings stay untouched.
        QStandardPaths::setTestModeEnabled(true);
    }

    void testRecording()
    {
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply());
        QNetworkRequest req(QUrl(QStringLiteral("https://example.invalid/api?z=1&a=%C3%A4&m=x%20y")));
        req.setRawHeader("X-Second", "2");
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        req.setRawHeader("Authorization", "Bearer secret");
        auto reply = nam.post(req, QByteArrayLiteral("{\"q\":1}"));
        QCOMPARE(nam.requests().size(), 1);
        const auto &rec = nam.lastRequest();
        QCOMPARE(rec.method, QByteArray("POST"));
        QCOMPARE(rec.body, QByteArray("{\"q\":1}"));
        // Query items keep the order of the URL and come back decoded: z, a, m is not sorted,
        // %C3%A4 becomes ä and x%20y becomes "x y".
        const auto items = rec.queryItems();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].first, QStringLiteral("z"));
        QCOMPARE(items[1].second, QStringLiteral("ä"));
        QCOMPARE(items[2].second, QStringLiteral("x y"));
        // The header was set as Content-Type; looking it up in lower case checks that names are
        // compared without regard to case.
        QCOMPARE(rec.header("content-type"), QByteArray("application/json"));
        // The text form keeps the URL percent-encoded, unlike queryItems(), and lists the headers
        // in the order in which they were set, followed by an empty line and the body.
        QCOMPARE(rec.toText(),
                 QByteArray("POST https://example.invalid/api?z=1&a=%C3%A4&m=x%20y\n"
                            "X-Second: 2\nContent-Type: application/json\nAuthorization: Bearer secret\n\n{\"q\":1}"));

        auto custom = nam.sendCustomRequest(QNetworkRequest(QUrl(QStringLiteral("http://example.invalid/"))), "PATCH", QByteArray("b"));
        QCOMPARE(nam.lastRequest().method, QByteArray("PATCH"));
        QCOMPARE(nam.lastRequest().body, QByteArray("b"));
        // nothing is answered synchronously
        QVERIFY(!reply->isFinished());
        delete reply;
        delete custom;
    }

    void testStatusMapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::newRow("200") << 200 << QNetworkReply::NoError;
        QTest::newRow("400") << 400 << QNetworkReply::ProtocolInvalidOperationError;
        QTest::newRow("401") << 401 << QNetworkReply::AuthenticationRequiredError;
        QTest::newRow("403") << 403 << QNetworkReply::ContentAccessDenied;
        QTest::newRow("404") << 404 << QNetworkReply::ContentNotFoundError;
        // 422 and 599 have no error code of their own in Qt, so they cover the general fallbacks
        // for the 4xx and 5xx ranges.
        QTest::newRow("422") << 422 << QNetworkReply::UnknownContentError;
        QTest::newRow("500") << 500 << QNetworkReply::InternalServerError;
        QTest::newRow("503") << 503 << QNetworkReply::ServiceUnavailableError;
        QTest::newRow("599") << 599 << QNetworkReply::UnknownServerError;
    }
    void testStatusMapping()
    {
        QFETCH(int, status);
        QFETCH(QNetworkReply::NetworkError, error);
        FakeNetworkAccessManager nam;
        auto answer = CannedReply::json("{}", status);
        answer.headers.push_back({"X-Extra", "yes"});
        nam.setDefaultReply(answer);
        // Declared after nam, so the reply is destroyed before the manager that created it.
        std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(QStringLiteral("http://example.invalid/x")))));
        // Connecting after get() loses no signal, because the reply cannot finish until the event
        // loop runs in wait().
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QSignalSpy namFinished(&nam, &QNetworkAccessManager::finished);
        QStringList order;
        connect(reply.get(), &QNetworkReply::errorOccurred, this, [&order]() { order.push_back(QStringLiteral("error")); });
        connect(reply.get(), &QNetworkReply::finished, this, [&order]() { order.push_back(QStringLiteral("finished")); });
        QVERIFY(finished.wait());
        // Gives a second finished signal time to show up, so that the counts of 1 below also rule
        // out duplicates.
        QTest::qWait(10);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(namFinished.size(), 1);
        QCOMPARE(reply->error(), error);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
        QCOMPARE(reply->rawHeader("X-Extra"), QByteArray("yes"));
        QCOMPARE(reply->readAll(), QByteArray("{}"));
        // Errors have to be announced before the end: status 200 expects only "finished", status
        // 404 expects "error" and then "finished".
        QStringList expected;
        if (error != QNetworkReply::NoError) {
            expected.push_back(QStringLiteral("error"));
        }
        expected.push_back(QStringLiteral("finished"));
        QCOMPARE(order, expected);
    }

    // Checks which answer wins for five requests. The first matches both rules and takes the one
    // added first; that rule is then used up, so the second gets "always". The two following
    // requests to b.invalid match no rule and take the queued replies in order, and the fifth
    // finds nothing left and ends as not found.
    void testRulesQueueAndDefault()
    {
        FakeNetworkAccessManager nam;
        nam.addReply(FakeNetworkAccessManager::urlStartsWith(QStringLiteral("http://a.invalid/")), CannedReply::json("once"), FakeNetworkAccessManager::Once);
        // The rule is given without a query yet has to match /p?x=2, so the query plays no part in
        // the comparison.
        nam.addReply(FakeNetworkAccessManager::pathEquals(QUrl(QStringLiteral("http://a.invalid/p"))), CannedReply::json("always"));
        nam.enqueueReply(CannedReply::json("q1"));
        nam.enqueueReply(CannedReply::networkError(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused")));

        std::vector<std::unique_ptr<QNetworkReply>> replies;
        // Must be set up before the requests are sent. It also makes the test fail if the warning
        // for the fifth request never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no canned reply")));
        for (const auto &u : {"http://a.invalid/p?x=1", "http://a.invalid/p?x=2", "http://b.invalid/", "http://b.invalid/", "http://b.invalid/"}) {
            replies.emplace_back(nam.get(QNetworkRequest(QUrl(QString::fromLatin1(u)))));
        }
        QCOMPARE(readAllAfterFinish(replies[0].get()), QByteArray("once"));
        QCOMPARE(readAllAfterFinish(replies[1].get()), QByteArray("always"));
        QCOMPARE(readAllAfterFinish(replies[2].get()), QByteArray("q1"));
        readAllAfterFinish(replies[3].get());
        QCOMPARE(replies[3]->error(), QNetworkReply::ConnectionRefusedError);
        QCOMPARE(replies[3]->errorString(), QStringLiteral("refused"));
        // A connection that was refused never got an HTTP response, so there must be no status
        // code, not even 0.
        QVERIFY(!replies[3]->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        readAllAfterFinish(replies[4].get());
        QCOMPARE(replies[4]->error(), QNetworkReply::ContentNotFoundError);
    }

    void testDelayHeldAndDeletion()
    {
        FakeNetworkAccessManager nam;
        auto delayed = CannedReply::json("late");
        delayed.delay = std::chrono::milliseconds(100);
        nam.enqueueReply(delayed);
        nam.enqueueReply(CannedReply::pending(CannedReply::json("held")));
        // Held without a prepared answer; once released it finishes with an empty body, as checked
        // for r3 below.
        nam.enqueueReply(CannedReply::pending());

        QElapsedTimer timer;
        timer.start();
        auto r1 = nam.get(QNetworkRequest(QUrl(QStringLiteral("http://x.invalid/1"))));
        QCOMPARE(readAllAfterFinish(r1), QByteArray("late"));
        // The margin of 10 ms below the delay of 100 ms tolerates a timer that fires slightly
        // early.
        QVERIFY(timer.elapsed() >= 90);

        // a receiver destroyed while its reply is pending is never called
        auto r2 = nam.get(QNetworkRequest(QUrl(QStringLiteral("http://x.invalid/2"))));
        auto r3 = nam.get(QNetworkRequest(QUrl(QStringLiteral("http://x.invalid/3"))));
        int calls = 0;
        auto receiver = new QObject;
        connect(r2, &QNetworkReply::finished, receiver, [&calls]() { ++calls; });
        QTest::qWait(50);
        // Only the held replies r2 and r3 count as running; r1 is finished, although it has not
        // been deleted yet.
        QCOMPARE(nam.runningReplyCount(), 2);
        QVERIFY(!r2->isFinished());
        delete receiver;
        // Created before the replies are released, so the signal cannot be missed.
        QSignalSpy spy2(r2, &QNetworkReply::finished);
        nam.finishHeldReplies();
        QVERIFY(!r2->isFinished()); // still through the event loop
        QVERIFY(spy2.wait());
        QCOMPARE(calls, 0);
        QCOMPARE(r2->readAll(), QByteArray("held"));
        // r3 was released together with r2 and may have finished during the same wait;
        // readAllAfterFinish() copes with either case.
        QCOMPARE(readAllAfterFinish(r3), QByteArray());
        QCOMPARE(nam.runningReplyCount(), 0);

        // abort finishes a held reply at once, with the cancel error
        nam.enqueueReply(CannedReply::pending());
        auto r4 = nam.get(QNetworkRequest(QUrl(QStringLiteral("http://x.invalid/4"))));
        QSignalSpy spy4(r4, &QNetworkReply::finished);
        r4->abort();
        // The signal has to be there without any event loop run, since abort() emits it directly.
        QCOMPARE(spy4.size(), 1);
        QCOMPARE(r4->error(), QNetworkReply::OperationCanceledError);
        // Releasing held replies must not finish the aborted one again, so the count has to stay
        // at 1.
        nam.finishHeldReplies();
        QTest::qWait(10);
        QCOMPARE(spy4.size(), 1);

        // Replies destroyed earlier may already be counted, so the check compares against a
        // starting value instead of a fixed number.
        const auto destroyed = nam.destroyedReplyCount();
        delete r1;
        QCOMPARE(nam.destroyedReplyCount(), destroyed + 1);
    }

    void testFixtureServerPlain()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        QVERIFY(server.port() > 0);
        server.setResponse("/plain", FixtureResponse::json("{\"a\":1}"));
        auto gz = FixtureResponse::ok(QByteArray(5000, 'x'), "text/plain");
        // QNetworkAccessManager decompresses gzip bodies by itself, so the client below has to see
        // the original 5000 bytes.
        gz.gzip = true;
        server.setResponse("/gzip", gz);
        server.setResponse("/redirect", FixtureResponse::redirect("/plain"));
        server.setResponse("/error", FixtureResponse::error(503, "busy"));
        auto truncated = FixtureResponse::json("{\"a\":1,\"b\":2}");
        // Cuts the 13-byte body after 5 bytes; the client has to report an error instead of
        // accepting the partial JSON.
        truncated.truncateAfter = 5;
        server.setResponse("/truncated", truncated);
        auto slow = FixtureResponse::ok(QByteArray(40, 'y'), "text/plain");
        // 40 bytes in chunks of 10 make four pieces sent 20 ms apart, long enough for the client
        // to see them arrive separately.
        slow.chunkSize = 10;
        slow.chunkInterval = std::chrono::milliseconds(20);
        server.setResponse("/slow", slow);
        auto dropped = FixtureResponse();
        dropped.dropConnection = true;
        server.setResponse("/drop", dropped);

        QNetworkAccessManager nam;
        // Lets the client follow /redirect by itself, which this policy permits from http to http.
        nam.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

        QNetworkRequest req(server.url(QStringLiteral("/plain?b=2&a=1")));
        req.setRawHeader("X-Test", "1");
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
        std::unique_ptr<QNetworkReply> reply(nam.post(req, QByteArray("body")));
        QCOMPARE(readAllAfterFinish(reply.get()), QByteArray("{\"a\":1}"));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].method, QByteArray("POST"));
        // Path and query are recorded separately, and the query keeps its original order: b=2&a=1
        // is not sorted.
        QCOMPARE(server.requests()[0].path, QByteArray("/plain"));
        QCOMPARE(server.requests()[0].query, QByteArray("b=2&a=1"));
        QCOMPARE(server.requests()[0].header("x-test"), QByteArray("1"));
        QCOMPARE(server.requests()[0].body, QByteArray("body"));

        reply.reset(nam.get(QNetworkRequest(server.url(QStringLiteral("/gzip")))));
        QCOMPARE(readAllAfterFinish(reply.get()), QByteArray(5000, 'x'));

        reply.reset(nam.get(QNetworkRequest(server.url(QStringLiteral("/redirect")))));
        QCOMPARE(readAllAfterFinish(reply.get()), QByteArray("{\"a\":1}"));
        // After a redirect the reply reports the final address, which proves that the body came
        // from /plain and not from /redirect.
        QCOMPARE(reply->url(), server.url(QStringLiteral("/plain")));

        reply.reset(nam.get(QNetworkRequest(server.url(QStringLiteral("/error")))));
        // The body of an error response stays readable, next to the error code and the HTTP
        // status.
        QCOMPARE(readAllAfterFinish(reply.get()), QByteArray("busy"));
        QCOMPARE(reply->error(), QNetworkReply::ServiceUnavailableError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);

        reply.reset(nam.get(QNetworkRequest(server.url(QStringLiteral("/truncated")))));
        readAllAfterFinish(reply.get());
        QVERIFY(reply->error() != QNetworkReply::NoError);

        reply.reset(nam.get(QNetworkRequest(server.url(QStringLiteral("/drop")))));
        readAllAfterFinish(reply.get());
        QVERIFY(reply->error() != QNetworkReply::NoError);

        reply.reset(nam.get(QNetworkRequest(server.url(QStringLiteral("/slow")))));
        // The spy is attached before the event loop runs again, so it sees the first chunk too.
        QSignalSpy progress(reply.get(), &QNetworkReply::readyRead);
        QCOMPARE(readAllAfterFinish(reply.get()), QByteArray(40, 'y'));
        // Chunks may be merged on the way, so two signals are enough and four would be too strict.
        QVERIFY(progress.size() >= 2); // arrived in pieces

        // No response was set for this path, so the server has to answer with not found.
        reply.reset(nam.get(QNetworkRequest(server.url(QStringLiteral("/unknown")))));
        readAllAfterFinish(reply.get());
        QCOMPARE(reply->error(), QNetworkReply::ContentNotFoundError);
    }

    void testFixtureServerTls()
    {
        TestCertificates certs;
        if (!certs.generate()) {
            // Without a working openssl the test fails, with the tool's own message, instead of
            // being skipped.
            QFAIL(qPrintable(certs.errorString()));
        }
        FixtureServer server;
        QVERIFY(server.listenTls(certs.serverConfiguration(true)));
        server.setResponse("/hello", FixtureResponse::ok("hello", "text/plain"));
        QCOMPARE(server.url().scheme(), QStringLiteral("https"));
        QNetworkAccessManager nam;

        // the system's authorities do not know the test authority
        std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(server.url(QStringLiteral("/hello")))));
        readAllAfterFinish(reply.get());
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        // The handshake fails before any HTTP data is sent, so the server must not have recorded a
        // request.
        QVERIFY(server.requests().empty());

        // trusting the test authority and presenting the client certificate from an AES PKCS#12 bundle
        const auto bundlePath = certs.makePkcs12(QStringLiteral("client.p12"));
        QVERIFY(!bundlePath.isEmpty());
        QFile bundle(bundlePath);
        QVERIFY(bundle.open(QFile::ReadOnly));
        QSslKey key;
        QSslCertificate cert;
        QList<QSslCertificate> chain;
        QVERIFY(QSslCertificate::importPkcs12(&bundle, &key, &cert, &chain));
        // The chain holds the authority that makePkcs12() put into the bundle, while the client
        // certificate itself comes back in cert.
        QCOMPARE(chain, certs.caCertificates());

        // Qt keeps the TLS configuration of a cached connection to the same host and port
        nam.clearConnectionCache();
        QNetworkRequest req(server.url(QStringLiteral("/hello")));
        auto conf = req.sslConfiguration();
        // Replaces the system's authorities for this request only; the manager's other requests
        // are unaffected.
        conf.setCaCertificates(certs.caCertificates());
        conf.setLocalCertificate(cert);
        conf.setPrivateKey(key);
        req.setSslConfiguration(conf);
        reply.reset(nam.get(req));
        const auto body = readAllAfterFinish(reply.get());
        // Checked before the body so that a TLS failure is reported with Qt's error text instead
        // of a plain mismatch.
        QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
        QCOMPARE(body, QByteArray("hello"));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // One request in total, because the rejected first attempt never reached the HTTP stage.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].peerCertificate, certs.clientCertificate());
    }

    void testRuntimeResource()
    {
        RuntimeResource res;
        res.addData(QStringLiteral("/org.halvo.movari.test/sub/file.json"), "{\"x\":1}");
        QVERIFY2(res.registerResource(), qPrintable(res.errorString()));
        QFile f(QStringLiteral(":/org.halvo.movari.test/sub/file.json"));
        QVERIFY(f.open(QFile::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("{\"x\":1}"));
        // Closed before unregistering, so that no open file still refers to the resource data.
        f.close();
        res.unregisterResource();
        QVERIFY(!QFile::exists(QStringLiteral(":/org.halvo.movari.test/sub/file.json")));
    }
};

// The core application supplies the event loop that sockets, timers and spies depend on, without
// needing a display.
QTEST_GUILESS_MAIN(SupportTest)

#include "supporttest.moc"
