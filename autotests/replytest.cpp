/*
 * Checks when a reply reports finished(): exactly once, through the event loop and not inside the
 * starting call, however its backends answer. Scripted backends supply results or errors at chosen
 * moments, startQuery() hands them to a location, journey or stopover reply, and signal spies
 * count what comes out. The second test class adds a repository with a fake network, because
 * replies that asked for assets also wait for its download queue to empty. Cases keep a fixed
 * order: queue the answers, start the query, then let the event loop run.
 */
#include "assetrepository.h"
#include "fakenetworkaccessmanager.h"
#include "journeyreply.h"
#include "locationreply.h"
#include "scriptedbackend.h"
#include "stopoverreply.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Movari;
using namespace Movari::Test;
using namespace std::chrono_literals;

using Timing = ScriptedBackend::Timing;
using Answer = ScriptedBackend::Answer;

namespace {
Location place(int i)
{
    // a degree apart: no two of them are the same place
    Location loc;
    loc.setName(QStringLiteral("Place %1").arg(i));
    loc.setCoordinate(10.0f + float(i), 20.0f);
    return loc;
}

// A five-minute walk starting at the given minute past 10:00 UTC. The minute must stay below 55,
// since minute + 5 goes straight into QTime, which does not carry over into the next hour.
Journey walkJourney(int minute)
{
    JourneySection walk;
    walk.setMode(JourneySection::Walking);
    walk.setScheduledDepartureTime(QDateTime(QDate(2024, 3, 4), QTime(10, minute), Qt::UTC));
    walk.setScheduledArrivalTime(QDateTime(QDate(2024, 3, 4), QTime(10, minute + 5), Qt::UTC));
    Journey journey;
    journey.setSections({walk});
    return journey;
}

// Canned replies and downloads both build their address here, so the two match.
QUrl logoUrl(const char *fileName)
{
    return QUrl(QLatin1String("https://media.test/file/") + QLatin1String(fileName));
}

// Lets every queued signal and zero-delay answer through, so that a second finished() would show.
void settle()
{
    // Long enough for the scripts used here: delays grow by 5 ms per token, so the third answer is
    // due after 10 ms.
    QTest::qWait(30);
}
}

class ReplyTest : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<ScriptedBackend>> m_backends;

    /** One backend per token: timing (s synchronous, a asynchronous, h held, d declined),
     *  then r (a result), e (a network error) or n (not found), optionally "*2" (reported twice). */
    std::vector<const AbstractBackend *> backendsFor(const QString &script)
    {
        // Destroys the backends of the previous call, so pointers returned earlier are dead from
        // here on. A query still using them must be over or its reply deleted.
        m_backends.clear();
        std::vector<const AbstractBackend *> backends;
        const auto tokens = script.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int i = 0; i < tokens.size(); ++i) {
            const auto &token = tokens[i];
            auto backend = std::make_unique<ScriptedBackend>(QStringLiteral("xx_%1").arg(i));
            Answer answer;
            // Each token needs both letters, even a declined one ("dr"). There is no default
            // branch: an unknown letter leaves the Answer as it was constructed.
            switch (token.at(1).toLatin1()) {
            case 'r':
                answer = Answer::withLocations({place(i)});
                break;
            case 'e':
                answer = Answer::failure(Reply::NetworkError, QStringLiteral("error %1").arg(i));
                break;
            case 'n':
                answer = Answer::failure(Reply::NotFoundError, QStringLiteral("not found %1").arg(i));
                break;
            }
            switch (token.at(0).toLatin1()) {
            case 's':
                answer.timing = Timing::Synchronous;
                break;
            case 'a':
                answer.timing = Timing::Asynchronous;
                break;
            case 'h':
                answer.timing = Timing::Held;
                break;
            case 'd':
                answer.timing = Timing::Declined;
                break;
            }
            // asynchronous answers arrive in script order
            answer.delay = std::chrono::milliseconds(5 * i);
            if (token.endsWith(QLatin1String("*2"))) {
                answer.repeat = 2;
            }
            backend->addAnswer(std::move(answer));
            // The plain pointer has to be taken before the next line moves the backend away.
            // Ownership stays with m_backends; the returned list merely refers to it.
            backends.push_back(backend.get());
            m_backends.push_back(std::move(backend));
        }
        return backends;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Redirects the standard locations to test directories. This must come before init(),
        // which deletes the whole cache directory and would otherwise hit the user's own.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // Runs before each test function and each data row, so nothing cached by one can answer
        // the query of the next.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).removeRecursively();
    }

    void cleanup()
    {
        // The replies on the test function's stack are already gone by now, so no reply outlives
        // the backends it was using.
        m_backends.clear();
    }

    void finishesOnce_data()
    {
        QTest::addColumn<QString>("script");
        // What startQuery() returns: the number of backends that still owe an answer at that
        // point. Declined ones and those that answered synchronously are not in it.
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("results");
        QTest::addColumn<int>("updates");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorString");
        // How many reports arrive after the reply has finished; each is expected to log a warning
        // and change nothing else.
        QTest::addColumn<int>("lateReports");

        QTest::newRow("no backend") << QString() << 0 << 0 << 0 << int(Reply::NoError) << QString() << 0;
        QTest::newRow("declined") << u"dr dr"_qs << 0 << 0 << 0 << int(Reply::NoError) << QString() << 0;
        QTest::newRow("synchronous before the count") << u"sr sr"_qs << 0 << 2 << 2 << int(Reply::NoError) << QString() << 0;
        QTest::newRow("asynchronous") << u"ar ar ar"_qs << 3 << 3 << 3 << int(Reply::NoError) << QString() << 0;
        // Of four backends one has answered already and one declines, which leaves 2 pending. The
        // early result still counts, giving 3 results and 3 updates.
        QTest::newRow("mixed") << u"sr ar dr ar"_qs << 2 << 3 << 3 << int(Reply::NoError) << QString() << 0;
        // A single result is enough to clear the error, whichever of the two comes first; the rows
        // below cover both orders.
        QTest::newRow("synchronous error, asynchronous result") << u"se ar"_qs << 1 << 1 << 1 << int(Reply::NoError) << QString() << 0;
        QTest::newRow("error only") << u"ae"_qs << 1 << 0 << 0 << int(Reply::NetworkError) << u"error 0"_qs << 0;
        QTest::newRow("error, then result") << u"ae ar"_qs << 2 << 1 << 1 << int(Reply::NoError) << QString() << 0;
        QTest::newRow("result, then error") << u"ar ae"_qs << 2 << 1 << 1 << int(Reply::NoError) << QString() << 0;
        // The second error is due 5 ms after the first, so both its code and its text are the ones
        // kept.
        QTest::newRow("two errors: the last wins") << u"ae an"_qs << 2 << 0 << 0 << int(Reply::NotFoundError) << u"not found 1"_qs << 0;
        QTest::newRow("synchronous errors only") << u"se sn"_qs << 0 << 0 << 0 << int(Reply::NotFoundError) << u"not found 1"_qs << 0;
        // The first report brings the pending count to zero and ends the reply. The second is
        // dropped, so there is still one result.
        QTest::newRow("backend reporting twice") << u"ar*2"_qs << 1 << 1 << 1 << int(Reply::NoError) << QString() << 1;
        QTest::newRow("error reported twice") << u"ae*2"_qs << 1 << 0 << 0 << int(Reply::NetworkError) << u"error 0"_qs << 1;
    }

    void finishesOnce()
    {
        QFETCH(QString, script);
        QFETCH(int, pending);
        QFETCH(int, results);
        QFETCH(int, updates);
        QFETCH(int, error);
        QFETCH(QString, errorString);
        QFETCH(int, lateReports);

        // Announces one warning per late report. Qt Test fails the row if an announced message
        // does not turn up.
        for (int i = 0; i < lateReports; ++i) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Ignoring report to a finished reply"_qs));
        }

        LocationReply reply(LocationRequest(place(99)));
        QCOMPARE(startQuery(&reply, backendsFor(script)), pending);

        // connected after the query started: the signals come through the event loop all the same
        QSignalSpy finished(&reply, &Reply::finished);
        QSignalSpy updated(&reply, &Reply::updated);
        QVERIFY(finished.wait(2000));
        // wait() returns at the first finished(). Only after some more time in the event loop does
        // a count of 1 prove that no second one follows.
        settle();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(updated.size(), updates);
        QCOMPARE(int(reply.result().size()), results);
        QCOMPARE(int(reply.error()), error);
        QCOMPARE(reply.errorString(), errorString);
    }

    void notFinishedInsideTheCall()
    {
        LocationReply reply(LocationRequest(place(99)));
        QSignalSpy finished(&reply, &Reply::finished);
        QSignalSpy updated(&reply, &Reply::updated);
        startQuery(&reply, backendsFor(u"sr"_qs));
        // The backend has already answered within startQuery(), so both signals are due but must
        // still be queued.
        QVERIFY(updated.isEmpty());
        QVERIFY(finished.isEmpty());
        QCOMPARE(reply.result().size(), 1u); // the result is there at once, the signals are not
        QVERIFY(finished.wait(1000));
        QCOMPARE(updated.size(), 1);
    }

    void heldAnswers()
    {
        LocationReply reply(LocationRequest(place(99)));
        QSignalSpy finished(&reply, &Reply::finished);
        // One held result and one held error, so the test decides when each arrives.
        startQuery(&reply, backendsFor(u"hr he"_qs));
        settle();
        QVERIFY(finished.isEmpty());

        m_backends[0]->releaseHeld();
        settle();
        QVERIFY(finished.isEmpty()); // one still pending
        m_backends[1]->releaseHeld();
        QVERIFY(finished.isEmpty()); // finished() comes through the event loop
        QVERIFY(finished.wait(1000));
        settle();
        QCOMPARE(finished.size(), 1);
        // The error came last, yet the earlier result outweighs it.
        QCOMPARE(reply.error(), Reply::NoError);
        QCOMPARE(reply.result().size(), 1u);
    }

    void invalidRequest()
    {
        LocationReply reply(LocationRequest{});
        QSignalSpy finished(&reply, &Reply::finished);
        // No backend is involved: the error is recorded first, and then the zero count lets the
        // reply end. In the opposite order the reply would be told to finish before it had its
        // error.
        addReplyError(&reply, Reply::InvalidRequestError);
        setPendingOps(&reply, 0);
        QVERIFY(finished.isEmpty());
        QVERIFY(finished.wait(1000));
        settle();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(reply.error(), Reply::InvalidRequestError);
        QVERIFY(reply.errorString().isEmpty());
        QVERIFY(reply.result().empty());
    }

    void deletedWhileRunning()
    {
        // On the heap, so that it can be deleted in the middle of a query. At that point one
        // answer is due at once, one is held and an error is due after 10 ms.
        auto reply = new LocationReply(LocationRequest(place(99)));
        QPointer<LocationReply> guard(reply);
        startQuery(reply, backendsFor(u"ar hr ae"_qs));
        delete reply;
        // Lets the two timed answers come due with their reply gone; the held one follows on the
        // next line.
        settle();
        m_backends[1]->releaseHeld(); // must skip the deleted reply
        QVERIFY(!guard);

        // deleted with finished() already queued
        reply = new LocationReply(LocationRequest(place(99)));
        startQuery(reply, backendsFor(u"sr"_qs));
        // The synchronous answer has already queued the signals, and the deletion must take them
        // along.
        delete reply;
        settle();
    }

    void attributions()
    {
        // The names are chosen to show that sorting ignores case: by character code, "Beta" would
        // come before "alpha".
        Attribution a;
        a.setName(u"Beta Transit"_qs);
        Attribution b;
        b.setName(u"alpha data"_qs);
        b.setLicense(u"CC0"_qs);

        JourneyReply reply(JourneyRequest(place(1), place(2)));
        // An empty script returns an empty list and also clears m_backends, ready for the backends
        // built by hand below.
        auto backends = backendsFor(QString());
        // Backends 0 and 2 carry the same attribution, so three answers must leave two entries.
        for (const auto &[i, attr] : {std::pair{0, a}, std::pair{1, b}, std::pair{2, a}}) {
            auto backend = std::make_unique<ScriptedBackend>(QStringLiteral("xx_attr%1").arg(i));
            backend->setAttribution(attr);
            // an empty answer credits the backend as well
            backend->addAnswer(Answer::withJourneys(i == 1 ? std::vector<Journey>{} : std::vector<Journey>{walkJourney(i)}));
            backends.push_back(backend.get());
            m_backends.push_back(std::move(backend));
        }
        QSignalSpy finished(&reply, &Reply::finished);
        startQuery(&reply, backends);
        QVERIFY(finished.wait(1000));

        QCOMPARE(reply.attributions().size(), 2u);
        QCOMPARE(reply.attributions()[0].name(), u"alpha data"_qs);
        QCOMPARE(reply.attributions()[1].name(), u"Beta Transit"_qs);
        // Taking hands the list to the caller and leaves the reply with none.
        const auto taken = reply.takeAttributions();
        QCOMPARE(taken.size(), 2u);
        QVERIFY(reply.attributions().empty());
    }
};

/** Replies that wait for logo downloads before they finish. */
class ReplyAssetTest : public QObject
{
    Q_OBJECT

    FakeNetworkAccessManager *m_nam = nullptr;
    // A QPointer because one test deletes the repository itself. The pointer then turns null, and
    // the delete in cleanup() does nothing.
    QPointer<AssetRepository> m_repo;
    std::unique_ptr<ScriptedBackend> m_backend;

    // Asks for 10:00 UTC on the day used by walkJourney(), the moment at which walkJourney(0)
    // departs.
    JourneyRequest journeyRequest(bool downloadAssets) const
    {
        JourneyRequest req(place(1), place(2));
        req.setDateTime(QDateTime(QDate(2024, 3, 4), QTime(10, 0), Qt::UTC));
        req.setDownloadAssets(downloadAssets);
        return req;
    }
    // A download that stays in the queue until the test lets it through.
    void queueHeldDownload(const char *fileName)
    {
        // The canned answer is registered before the download asks for it, and is held back until
        // finishHeldReplies() is called.
        m_nam->addReply(logoUrl(fileName), CannedReply::pending(CannedReply::withBody("<svg/>", "image/svg+xml")));
        QVERIFY(m_repo->download(logoUrl(fileName)));
        QVERIFY(!m_repo->isQueueEmpty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).removeRecursively();
        m_nam = new FakeNetworkAccessManager(this);
        m_repo = new AssetRepository(this);
        // The lambda reads m_nam when it is called, so the repository uses whatever manager is
        // current then.
        m_repo->setNetworkAccessManagerProvider([this]() {
            return m_nam;
        });
        m_backend = std::make_unique<ScriptedBackend>(u"xx_assets"_qs);
    }

    void cleanup()
    {
        // The repository goes first, because its provider hands out m_nam.
        delete m_repo;
        delete m_nam;
        m_backend.reset();
    }

    void waitsForDownloads()
    {
        // The test queues this download, not the journey. The reply therefore waits for the
        // repository's whole queue and not just for logos of its own.
        queueHeldDownload("a.svg");
        JourneyReply reply(journeyRequest(true));
        QSignalSpy finished(&reply, &Reply::finished);
        m_backend->addAnswer(Answer::withJourneys({walkJourney(0)}));
        QCOMPARE(startQuery(&reply, {m_backend.get()}), 1);
        // Runs the event loop until the answer is in. From here the download is the one thing left
        // that can hold back finished().
        QTRY_COMPARE(reply.result().size(), 1u);
        settle();
        QVERIFY(finished.isEmpty()); // the logo is still on its way

        m_nam->finishHeldReplies();
        QVERIFY(finished.wait(2000));
        settle();
        QCOMPARE(finished.size(), 1);

        // a later download finishing does not finish the reply again
        m_nam->addReply(logoUrl("b.svg"), CannedReply::withBody("<svg/>", "image/svg+xml"));
        // The spy shows that the second download really completed; without it, an unchanged count
        // of 1 would prove little.
        QSignalSpy downloads(m_repo.data(), &AssetRepository::downloadFinished);
        QVERIFY(m_repo->download(logoUrl("b.svg")));
        QVERIFY(downloads.wait(2000));
        settle();
        QCOMPARE(finished.size(), 1);
    }

    void extraReportWhileWaiting()
    {
        // a backend reporting twice while the reply waits for a logo must not keep it from finishing
        queueHeldDownload("a.svg");
        JourneyReply reply(journeyRequest(true));
        QSignalSpy finished(&reply, &Reply::finished);
        auto answer = Answer::withJourneys({walkJourney(0)});
        answer.repeat = 2;
        m_backend->addAnswer(std::move(answer));
        startQuery(&reply, {m_backend.get()});
        // Both reports count here, 1 + 1 journeys, because the reply is still open. In ReplyTest
        // the second report came after the end and was dropped.
        QTRY_COMPARE(reply.result().size(), 2u);
        settle();
        QVERIFY(finished.isEmpty());
        m_nam->finishHeldReplies();
        QVERIFY(finished.wait(2000));
        settle();
        QCOMPARE(finished.size(), 1);
    }

    void noWaiting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("downloads not asked for") << u"journey"_qs;
        QTest::newRow("location replies never wait") << u"location"_qs;
        QTest::newRow("nothing pending: at once") << u"cache"_qs;
    }

    void noWaiting()
    {
        QFETCH(QString, kind);
        queueHeldDownload("a.svg");

        // Owns the reply through its base class, while startQuery() below is given the concrete
        // type.
        std::unique_ptr<Reply> reply;
        if (kind == QLatin1String("journey")) {
            m_backend->addAnswer(Answer::withJourneys({walkJourney(0)}));
            auto r = new JourneyReply(journeyRequest(false));
            reply.reset(r);
            startQuery(r, {m_backend.get()});
        } else if (kind == QLatin1String("location")) {
            m_backend->addAnswer(Answer::withLocations({place(3)}));
            auto r = new LocationReply(LocationRequest(place(3)));
            reply.reset(r);
            startQuery(r, {m_backend.get()});
        } else {
            // answered before the count is set (as from the cache): 0 finishes without waiting
            m_backend->addAnswer(Answer::withJourneys({walkJourney(0)}, Timing::Synchronous));
            auto r = new JourneyReply(journeyRequest(true));
            reply.reset(r);
            // The answer arrived inside the call, so nothing is pending and the reply finishes
            // despite having asked for downloads and despite the queued logo.
            QCOMPARE(startQuery(r, {m_backend.get()}), 0);
        }
        QSignalSpy finished(reply.get(), &Reply::finished);
        QVERIFY(finished.wait(2000));
        // The logo is still outstanding, which proves that the reply did not wait for it.
        QVERIFY(!m_repo->isQueueEmpty());
        // Emptying the queue now must not trigger a second finished().
        m_nam->finishHeldReplies();
        settle();
        QCOMPARE(finished.size(), 1);
    }

    void repositoryMissingOrGone()
    {
        // gone while the reply waits: nothing is left to wait for
        queueHeldDownload("a.svg");
        StopoverRequest req(place(1));
        req.setDateTime(QDateTime(QDate(2024, 3, 4), QTime(10, 0), Qt::UTC));
        req.setDownloadAssets(true);
        StopoverReply reply(req);
        QSignalSpy finished(&reply, &Reply::finished);
        QSignalSpy updated(&reply, &Reply::updated);
        m_backend->addAnswer(Answer::withStopovers({}));
        startQuery(&reply, {m_backend.get()});
        // The answer holds no stopovers, so there is no result size to poll; updated() is the sign
        // that it has arrived.
        QVERIFY(updated.wait(2000));
        settle();
        QVERIFY(finished.isEmpty());
        // The reply must notice that the repository has gone, or it would wait forever for a queue
        // that can no longer empty.
        delete m_repo;
        QVERIFY(finished.wait(2000));

        // none at all: counts as an empty queue
        QCOMPARE(AssetRepository::instance(), nullptr);
        StopoverReply second(req);
        QSignalSpy secondFinished(&second, &Reply::finished);
        m_backend->addAnswer(Answer::withStopovers({}));
        startQuery(&second, {m_backend.get()});
        QVERIFY(secondFinished.wait(2000));
        settle();
        // The second query must not wake the first reply again.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(secondFinished.size(), 1);
    }
};

// Written by hand because two test classes share one program, which the QTEST_MAIN macros do not
// cover.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        ReplyTest test;
        // qExec() returns the number of failures. Combining the two with "or" keeps the exit
        // status non-zero if either class fails, for example 0 | 2 = 2.
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        // The scopes destroy the first test object, along with its backends, before the second is
        // created.
        ReplyAssetTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "replytest.moc"
