/*
 * Plays back queued answers to queries, and starts and awaits such queries for tests. Each query
 * function passes run() the next answer and a lambda that fills its kind of reply; the answer's
 * timing decides whether the lambda runs at once, from the event loop, from releaseHeld() or not
 * at all. The result of run() tells startAll() whether an operation is still pending. The queue,
 * the held answers and the records are mutable because queries are const.
 */
#include "scriptedbackend.h"

#include "journeyreply.h"
#include "locationreply.h"
#include "reply_p.h"
#include "stopoverreply.h"
#include "vehiclelayoutreply.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Movari;
using namespace Movari::Test;

// The query lambdas branch on the error value alone, so passing Reply::NoError here would report
// an empty result and drop the message.
ScriptedBackend::Answer ScriptedBackend::Answer::failure(Reply::Error error, const QString &message, Timing timing)
{
    Answer a;
    a.timing = timing;
    a.error = error;
    a.errorMessage = message;
    return a;
}

// Fills only the journeys, so the script has to match the kind of query: a stopover query that
// takes this answer reports an empty list.
ScriptedBackend::Answer ScriptedBackend::Answer::withJourneys(std::vector<Journey> journeys, Timing timing)
{
    Answer a;
    a.timing = timing;
    a.journeys = std::move(journeys);
    return a;
}

ScriptedBackend::Answer ScriptedBackend::Answer::withStopovers(std::vector<Stopover> stopovers, Timing timing)
{
    Answer a;
    a.timing = timing;
    a.stopovers = std::move(stopovers);
    return a;
}

ScriptedBackend::Answer ScriptedBackend::Answer::withLocations(std::vector<Location> locations, Timing timing)
{
    Answer a;
    a.timing = timing;
    a.locations = std::move(locations);
    return a;
}

ScriptedBackend::Answer ScriptedBackend::Answer::withLayout(const Stopover &layout, Timing timing)
{
    Answer a;
    a.timing = timing;
    a.layout = layout;
    return a;
}

ScriptedBackend::Answer ScriptedBackend::Answer::declined()
{
    Answer a;
    a.timing = Timing::Declined;
    return a;
}

ScriptedBackend::ScriptedBackend(const QString &backendId)
{
    setBackendId(backendId);
}

ScriptedBackend::~ScriptedBackend() = default;

AbstractBackend::Capabilities ScriptedBackend::capabilities() const
{
    return m_capabilities;
}

void ScriptedBackend::setCapabilities(Capabilities capabilities)
{
    m_capabilities = capabilities;
}

void ScriptedBackend::addAnswer(Answer answer)
{
    m_answers.push_back(std::move(answer));
}

std::size_t ScriptedBackend::remainingAnswers() const
{
    return m_answers.size();
}

void ScriptedBackend::releaseHeld()
{
    // Taken out of the member first: a report may start another query whose answer is held, and
    // that must not grow the list being walked. Such an answer waits for the next call.
    auto held = std::move(m_held);
    m_held.clear();
    for (auto &h : held) {
        if (h.reply) {
            for (int i = 0; i < h.answer.repeat; ++i) {
                h.report(h.reply, h.answer);
            }
        }
    }
}

std::size_t ScriptedBackend::heldCount() const
{
    return m_held.size();
}

int ScriptedBackend::queryCount() const
{
    return m_queryCount;
}

const std::vector<JourneyRequest> &ScriptedBackend::journeyRequests() const
{
    return m_journeyRequests;
}

const std::vector<StopoverRequest> &ScriptedBackend::stopoverRequests() const
{
    return m_stopoverRequests;
}

ScriptedBackend::Answer ScriptedBackend::nextAnswer() const
{
    // Counted before the queue is checked, so declined queries count too: three queries on two
    // answers give a count of 3, and the third is declined.
    ++m_queryCount;
    if (m_answers.empty()) {
        return Answer::declined();
    }
    auto answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

bool ScriptedBackend::run(Reply *reply, Answer answer, std::function<void(Reply *, const Answer &)> report) const
{
    switch (answer.timing) {
    case Timing::Declined:
        return false;
    case Timing::Synchronous:
        for (int i = 0; i < answer.repeat; ++i) {
            report(reply, answer);
        }
        // False although an answer was reported, because nothing is left pending and the caller
        // must not count this backend.
        return false;
    case Timing::Held:
        m_held.push_back({QPointer<Reply>(reply), std::move(answer), std::move(report)});
        return true;
    // Even a delay of 0 goes through the event loop, so startAll() has set the pending count
    // before the report arrives.
    case Timing::Asynchronous: {
        // Read beforehand, so that it does not depend on whether the capture below has already
        // moved the answer.
        const auto delay = answer.delay;
        // the reply as context: a reply deleted meanwhile drops its answer
        QTimer::singleShot(delay, reply, [reply, answer = std::move(answer), report = std::move(report)]() {
            for (int i = 0; i < answer.repeat; ++i) {
                report(reply, answer);
            }
        });
        return true;
    }
    }
    // Reached only by a value outside the enumerators, which then counts as declined.
    return false;
}

// The request is recorded before an answer is taken, so journeyRequests() includes declined ones.
bool ScriptedBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    Q_UNUSED(nam)
    m_journeyRequests.push_back(request);
    return run(reply, nextAnswer(), [this](Reply *r, const Answer &answer) {
        // The cast holds because run() hands back the same reply it was given here.
        auto target = static_cast<JourneyReply *>(r);
        // Paging contexts are set ahead of the outcome, and for an error as well as for a result.
        if (answer.nextContext) {
            target->setNextContext(this, *answer.nextContext);
        }
        if (answer.previousContext) {
            target->setPreviousContext(this, *answer.previousContext);
        }
        if (answer.error != Reply::NoError) {
            target->addError(this, answer.error, answer.errorMessage);
        } else {
            // Copied because the same answer is reported again when repeat is above 1; moving out
            // of it would leave nothing for the second report.
            auto journeys = answer.journeys;
            target->addResult(this, std::move(journeys));
        }
    });
}

bool ScriptedBackend::queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const
{
    Q_UNUSED(nam)
    m_stopoverRequests.push_back(request);
    return run(reply, nextAnswer(), [this](Reply *r, const Answer &answer) {
        auto target = static_cast<StopoverReply *>(r);
        if (answer.nextContext) {
            target->setNextContext(this, *answer.nextContext);
        }
        if (answer.previousContext) {
            target->setPreviousContext(this, *answer.previousContext);
        }
        if (answer.error != Reply::NoError) {
            target->addError(this, answer.error, answer.errorMessage);
        } else {
            auto stopovers = answer.stopovers;
            target->addResult(this, std::move(stopovers));
        }
    });
}

// Neither the request nor the answer's paging contexts are used here; the query shows up in
// queryCount() only.
bool ScriptedBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    Q_UNUSED(request)
    Q_UNUSED(nam)
    return run(reply, nextAnswer(), [this](Reply *r, const Answer &answer) {
        auto target = static_cast<LocationReply *>(r);
        if (answer.error != Reply::NoError) {
            target->addError(this, answer.error, answer.errorMessage);
        } else {
            auto locations = answer.locations;
            target->addResult(std::move(locations));
        }
    });
}

bool ScriptedBackend::queryVehicleLayout(const VehicleLayoutRequest &request, VehicleLayoutReply *reply, QNetworkAccessManager *nam) const
{
    Q_UNUSED(request)
    Q_UNUSED(nam)
    return run(reply, nextAnswer(), [this](Reply *r, const Answer &answer) {
        auto target = static_cast<VehicleLayoutReply *>(r);
        if (answer.error != Reply::NoError) {
            target->addError(this, answer.error, answer.errorMessage);
        } else {
            // An answer scripted without a layout reports a default-constructed Stopover, not an
            // error.
            target->addResult(answer.layout);
        }
    });
}

void Movari::Test::setPendingOps(Reply *reply, int ops)
{
    ReplyPrivate::get(reply)->setPendingOps(reply, ops);
}

void Movari::Test::addReplyError(Reply *reply, Reply::Error error, const QString &message)
{
    ReplyPrivate::get(reply)->addError(reply, error, message);
}

namespace {
// Asks the backends in list order and counts those that return true. With one synchronous, one
// held and one declined answer the count is 1.
template <typename ReplyT, typename Query>
int startAll(ReplyT *reply, const std::vector<const AbstractBackend *> &backends, Query query)
{
    int pending = 0;
    for (const auto backend : backends) {
        if (query(backend)) {
            ++pending;
        }
    }
    // Set only after the loop, so synchronous answers reach the reply before its count is known.
    // It is set even when the count is 0.
    setPendingOps(reply, pending);
    return pending;
}
}

int Movari::Test::startQuery(JourneyReply *reply, const std::vector<const AbstractBackend *> &backends)
{
    const auto request = reply->request();
    return startAll(reply, backends, [&](const AbstractBackend *backend) {
        // No network manager is passed, so this suits only backends that can do without one, as
        // ScriptedBackend can.
        return backend->queryJourney(request, reply, nullptr);
    });
}

int Movari::Test::startQuery(StopoverReply *reply, const std::vector<const AbstractBackend *> &backends)
{
    const auto request = reply->request();
    return startAll(reply, backends, [&](const AbstractBackend *backend) {
        return backend->queryStopover(request, reply, nullptr);
    });
}

int Movari::Test::startQuery(LocationReply *reply, const std::vector<const AbstractBackend *> &backends)
{
    const auto request = reply->request();
    return startAll(reply, backends, [&](const AbstractBackend *backend) {
        return backend->queryLocation(request, reply, nullptr);
    });
}

int Movari::Test::startQuery(VehicleLayoutReply *reply, const std::vector<const AbstractBackend *> &backends)
{
    const auto request = reply->request();
    return startAll(reply, backends, [&](const AbstractBackend *backend) {
        return backend->queryVehicleLayout(request, reply, nullptr);
    });
}

bool Movari::Test::waitForFinished(Reply *reply, const std::function<void()> &start)
{
    // Created before @p start runs, so that no emission goes uncounted.
    QSignalSpy finished(reply, &Reply::finished);
    start();
    // wait() needs a signal that arrives while it is waiting. If finished() came from inside @p
    // start alone, this would time out after two seconds and return false.
    if (!finished.wait(2000)) {
        return false;
    }
    // a second finished() would come through the event loop as well
    QTest::qWait(10);
    return finished.size() == 1;
}
