#ifndef MOVARI_REPLY_P_H
#define MOVARI_REPLY_P_H

#include "reply.h"

namespace Movari {

/** Private part of a reply; each reply class derives its own, holding its request and results. */
class MOVARI_AUTOTEST_EXPORT ReplyPrivate
{
public:
    ReplyPrivate();
    ReplyPrivate(const ReplyPrivate &) = delete;
    ReplyPrivate &operator=(const ReplyPrivate &) = delete;
    virtual ~ReplyPrivate();

    /** The tidy-up step (sorting, merging), run once right before finished() is emitted. */
    virtual void finalizeResult() = 0;
    /** Whether finishing waits for the asset repository's download queue. */
    [[nodiscard]] virtual bool needToWaitForAssets() const;

    [[nodiscard]] static ReplyPrivate *get(Reply *q)
    {
        return q->d_ptr.get();
    }
    [[nodiscard]] static const ReplyPrivate *get(const Reply *q)
    {
        return q->d_ptr.get();
    }

    /** Finishes @p q when nothing is pending any more (and no awaited download is left). */
    void emitFinishedIfDone(Reply *q);
    /** Marks the reply as having results and emits updated() through the event loop. */
    void emitUpdated(Reply *q);
    /** Runs the tidy-up step and emits finished() through the event loop, unconditionally. */
    void finish(Reply *q);

    /** Reply::setPendingOps(), also for callers that are no friends of Reply. */
    void setPendingOps(Reply *q, int ops);
    /** Reply::addError(): stores the error, counts one operation as done, checks for the end. */
    void addError(Reply *q, Reply::Error error, const QString &errorMsg);
    /** Counts one reported operation as done and checks for the end. */
    void operationDone(Reply *q);

    /** False (with a warning) for a report that comes after the reply finished: a backend
     *  that reports more often than it promised must not change a finished result. */
    [[nodiscard]] bool acceptsReport(const Reply *q, const AbstractBackend *backend) const;
    /** Resets the stored error and message, for the tidy-up step of a reply with results. */
    void clearError();

    std::vector<Attribution> attributions;
    QString errorMsg;
    Reply::Error error = Reply::NoError;
    int pendingOps = -1;
    bool hasResults = false;
    /** Set once finished() has been scheduled; nothing finishes the reply again. */
    bool finished = false;
    /** The Manager has set the count; until then reports are not counted against anything. */
    bool countSet = false;
    /** The asset repository's signals are connected already. */
    bool assetsConnected = false;
};

}

#endif
