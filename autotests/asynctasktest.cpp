/*
 * Checks that waiting on asynchronous work ends with exactly one signal: first for a plain task
 * object, then for a collection that reports when the network replies handed to it are done.
 * Replies come from a fake access manager that answers after a set delay or holds an answer back
 * until told. The collection tests make the replies first, then the collection, then the spies,
 * which works because the collection reports through the event loop and not from its constructor.
 */
#include "asynctask.h"
#include "fakenetworkaccessmanager.h"
#include "networkreplycollection.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace Movari;
using namespace Movari::Test;

class AsyncTaskTest : public QObject
{
    Q_OBJECT
private:
    static QNetworkReply *get(QNetworkAccessManager &nam, const char *url)
    {
        return nam.get(QNetworkRequest(QUrl(QString::fromLatin1(url))));
    }

private Q_SLOTS:
    void testTask()
    {
        auto owner = new QObject;
        auto task = new AsyncTask<void>(owner);
        // no meta-object of its own: dumps name it after the base
        QCOMPARE(task->metaObject(), &AbstractAsyncTask::staticMetaObject);
        QCOMPARE(task->metaObject()->className(), "Movari::AbstractAsyncTask");

        int liveCalls = 0;
        int deadCalls = 0;
        QObject liveWaiter;
        auto deadWaiter = new QObject;
        connect(task, &AbstractAsyncTask::finished, &liveWaiter, [&liveCalls]() { ++liveCalls; });
        // The waiter is the connection's context object, so deleting it drops the connection. The
        // counter outlives it and would show a call that still came through.
        connect(task, &AbstractAsyncTask::finished, deadWaiter, [&deadCalls]() { ++deadCalls; });
        delete deadWaiter;
        Q_EMIT task->finished();
        QCOMPARE(liveCalls, 1);
        QCOMPARE(deadCalls, 0);

        // Deleting the owner deletes its children, which clears the guard; this shows that the
        // task passed its constructor argument on as the QObject parent.
        QPointer<AbstractAsyncTask> guard(task);
        delete owner;
        QVERIFY(!guard);
    }

    void testCollection_data()
    {
        QTest::addColumn<int>("replyCount");
        QTest::addColumn<bool>("finishFirst"); // let the replies finish before the collection exists
        QTest::addColumn<int>("delayMs");
        QTest::newRow("empty") << 0 << false << 0;
        QTest::newRow("finished before") << 2 << true << 0;
        QTest::newRow("finishing in the same event loop pass") << 3 << false << 0;
        QTest::newRow("finishing later") << 3 << false << 30;
        QTest::newRow("one finishing later") << 1 << false << 30;
    }
    void testCollection()
    {
        QFETCH(int, replyCount);
        QFETCH(bool, finishFirst);
        QFETCH(int, delayMs);

        FakeNetworkAccessManager nam;
        auto answer = CannedReply::json("{}");
        answer.delay = std::chrono::milliseconds(delayMs);
        nam.setDefaultReply(answer);
        std::vector<QNetworkReply *> replies;
        for (int i = 0; i < replyCount; ++i) {
            replies.push_back(get(nam, "http://example.invalid/"));
        }
        // Spins the event loop until no reply is running, so the collection below is built from
        // replies whose finished() has already gone by and can't be waited for.
        if (finishFirst) {
            QTRY_COMPARE(nam.runningReplyCount(), 0);
        }
        NetworkReplyCollection collection(std::move(replies), nullptr);
        QSignalSpy spy(&collection, &NetworkReplyCollection::allFinished);
        QVERIFY(spy.isEmpty()); // never from inside the constructor
        // The "empty" row relies on this too: with no replies at all, allFinished() must still
        // arrive.
        QVERIFY(spy.wait(2000));
        QCOMPARE(nam.runningReplyCount(), 0);
        // the scheduled check and the last reply's finished() both see everything done: still one signal
        QTest::qWait(delayMs + 50);
        QCOMPARE(spy.size(), 1);
    }

    void testErrors()
    {
        FakeNetworkAccessManager nam;
        nam.addReply(QUrl(QStringLiteral("http://example.invalid/ok")), CannedReply::json("{}"));
        nam.addReply(QUrl(QStringLiteral("http://example.invalid/missing")), CannedReply::httpError(404));
        auto slowFailure = CannedReply::networkError(QNetworkReply::TimeoutError);
        // The delay makes the timeout the last reply to finish, so the errors come in a fixed
        // order: the 404 at index 0, the timeout at index 1.
        slowFailure.delay = std::chrono::milliseconds(30);
        nam.addReply(QUrl(QStringLiteral("http://example.invalid/timeout")), slowFailure);
        auto ok = get(nam, "http://example.invalid/ok");
        auto missing = get(nam, "http://example.invalid/missing");
        auto timeout = get(nam, "http://example.invalid/timeout");
        // Being declared after the manager, the collection is destroyed before it, so the manager
        // can't delete this stack object as a child.
        NetworkReplyCollection collection({ok, missing, timeout}, &nam);
        QSignalSpy errors(&collection, &NetworkReplyCollection::errorOccured);
        QSignalSpy finished(&collection, &NetworkReplyCollection::allFinished);
        QVERIFY(finished.wait());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors[0][0].value<QNetworkReply *>(), missing);
        QCOMPARE(errors[0][1].value<QNetworkReply::NetworkError>(), QNetworkReply::ContentNotFoundError);
        QCOMPARE(errors[1][0].value<QNetworkReply *>(), timeout);
        QCOMPARE(errors[1][1].value<QNetworkReply::NetworkError>(), QNetworkReply::TimeoutError);
    }

    void testDeletedReply()
    {
        // a reply deleted before it finished must neither be touched nor hold the collection up forever
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::json("{}"));
        nam.addReply(QUrl(QStringLiteral("http://example.invalid/held")), CannedReply::pending());
        auto held = get(nam, "http://example.invalid/held");
        auto done = get(nam, "http://example.invalid/done");
        NetworkReplyCollection collection({held, done}, nullptr);
        QSignalSpy spy(&collection, &NetworkReplyCollection::allFinished);
        // Gives the other reply time to finish, so the empty spy afterwards shows that the held
        // one alone keeps the collection waiting.
        QTest::qWait(30);
        QVERIFY(spy.isEmpty());
        delete held;
        QVERIFY(spy.wait(1000));
        QCOMPARE(spy.size(), 1);
    }

    void testCollectionDeletedFirst()
    {
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::pending(CannedReply::json("{}")));
        auto reply = get(nam, "http://example.invalid/");
        auto collection = new NetworkReplyCollection({reply}, nullptr);
        int calls = 0;
        connect(collection, &NetworkReplyCollection::allFinished, this, [&calls]() { ++calls; });
        delete collection;
        // The reply finishes only after the collection is gone, so a connection that outlived the
        // collection would run into freed memory here.
        nam.finishHeldReplies();
        QTRY_VERIFY(reply->isFinished());
        // Leaves time for a check that was queued before the deletion to show up as a call.
        QTest::qWait(10);
        QCOMPARE(calls, 0);
    }
};

QTEST_GUILESS_MAIN(AsyncTaskTest)

#include "asynctasktest.moc"
