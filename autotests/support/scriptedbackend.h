#ifndef MOVARI_SCRIPTEDBACKEND_H
#define MOVARI_SCRIPTEDBACKEND_H

#include "abstractbackend.h"
#include "journey.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationrequest.h"
#include "reply.h"
#include "stopover.h"
#include "stopoverrequest.h"
#include "vehiclelayoutrequest.h"

#include <QPointer>
#include <QVariant>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace Movari::Test {

/** A backend that answers from a script instead of a service, to drive replies the way
 *  the Manager and real backends do.
 *
 *  Every query takes the next scripted answer. The backend must outlive the answers it
 *  has scheduled; a reply deleted before its answer is due gets nothing.
 */
class ScriptedBackend : public AbstractBackend
{
public:
    enum class Timing {
        /** Reported from inside the query call, which then returns false (answered at once, as from a cache). */
        Synchronous,
        /** Reported through the event loop after the delay; the query returns true. */
        Asynchronous,
        /** Kept until releaseHeld(); the query returns true. */
        Held,
        /** Nothing is reported and the query returns false (cannot serve the request). */
        Declined,
    };

    /** One scripted answer: results, or an error when error is not NoError. */
    struct Answer {
        Timing timing = Timing::Asynchronous;
        std::chrono::milliseconds delay{0};
        Reply::Error error = Reply::NoError;
        QString errorMessage;
        std::vector<Journey> journeys;
        std::vector<Stopover> stopovers;
        std::vector<Location> locations;
        /** The answer to a vehicle-layout query. */
        Stopover layout;
        /** The backend's own paging values, set before the results are reported. */
        std::optional<QVariant> nextContext;
        std::optional<QVariant> previousContext;
        /** How often the answer is reported; more than once imitates a faulty backend. */
        int repeat = 1;

        [[nodiscard]] static Answer failure(Reply::Error error, const QString &message = {}, Timing timing = Timing::Asynchronous);
        [[nodiscard]] static Answer withJourneys(std::vector<Journey> journeys, Timing timing = Timing::Asynchronous);
        [[nodiscard]] static Answer withStopovers(std::vector<Stopover> stopovers, Timing timing = Timing::Asynchronous);
        [[nodiscard]] static Answer withLocations(std::vector<Location> locations, Timing timing = Timing::Asynchronous);
        [[nodiscard]] static Answer withLayout(const Stopover &layout, Timing timing = Timing::Asynchronous);
        [[nodiscard]] static Answer declined();
    };

    explicit ScriptedBackend(const QString &backendId = {});
    ~ScriptedBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    void setCapabilities(Capabilities capabilities);

    /** Queued in order; a query without an answer left is declined. */
    void addAnswer(Answer answer);
    [[nodiscard]] std::size_t remainingAnswers() const;

    /** Reports every held answer now, from inside this call; replies deleted meanwhile are skipped. */
    void releaseHeld();
    [[nodiscard]] std::size_t heldCount() const;

    /** How many queries of any kind this backend received. */
    [[nodiscard]] int queryCount() const;
    [[nodiscard]] const std::vector<JourneyRequest> &journeyRequests() const;
    [[nodiscard]] const std::vector<StopoverRequest> &stopoverRequests() const;

    bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const override;
    bool queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;
    bool queryVehicleLayout(const VehicleLayoutRequest &request, VehicleLayoutReply *reply, QNetworkAccessManager *nam) const override;

private:
    /** Schedules or reports @p answer by its timing; returns what the query operation returns. */
    bool run(Reply *reply, Answer answer, std::function<void(Reply *, const Answer &)> report) const;
    [[nodiscard]] Answer nextAnswer() const;

    struct HeldAnswer {
        QPointer<Reply> reply;
        Answer answer;
        std::function<void(Reply *, const Answer &)> report;
    };

    Capabilities m_capabilities;
    mutable std::deque<Answer> m_answers;
    mutable std::vector<HeldAnswer> m_held;
    mutable int m_queryCount = 0;
    mutable std::vector<JourneyRequest> m_journeyRequests;
    mutable std::vector<StopoverRequest> m_stopoverRequests;
};

/** Starts @p reply's query on every backend and then sets the count of pending operations,
 *  in the order the Manager does; returns that count. */
int startQuery(JourneyReply *reply, const std::vector<const AbstractBackend *> &backends);
int startQuery(StopoverReply *reply, const std::vector<const AbstractBackend *> &backends);
int startQuery(LocationReply *reply, const std::vector<const AbstractBackend *> &backends);
int startQuery(VehicleLayoutReply *reply, const std::vector<const AbstractBackend *> &backends);

/** Runs @p start and waits for @p reply to finish; true when finished() came exactly once
 *  (also after the event loop had a little more time). */
bool waitForFinished(Reply *reply, const std::function<void()> &start);

/** Gives each backend its answer, starts the query as the Manager does and waits for the end. */
template <typename ReplyT>
bool runToFinish(ReplyT *reply, std::vector<std::pair<ScriptedBackend *, ScriptedBackend::Answer>> answers)
{
    std::vector<const AbstractBackend *> backends;
    for (auto &[backend, answer] : answers) {
        backend->addAnswer(std::move(answer));
        backends.push_back(backend);
    }
    return waitForFinished(reply, [&]() {
        startQuery(reply, backends);
    });
}

/** Reply::setPendingOps() for tests, which are no friends of the replies. */
void setPendingOps(Reply *reply, int ops);
/** Reply::addError() without a backend, as the Manager uses it for invalid requests. */
void addReplyError(Reply *reply, Reply::Error error, const QString &message = {});

}

#endif
