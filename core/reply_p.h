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

    /** Finishes @p q when nothing is pending any more (and no awaited download is left). */
    void emitFinishedIfDone(Reply *q);
    /** Marks the reply as having results and emits updated() through the event loop. */
    void emitUpdated(Reply *q);
    /** Runs the tidy-up step and emits finished() through the event loop, unconditionally. */
    void finish(Reply *q);

    std::vector<Attribution> attributions;
    QString errorMsg;
    Reply::Error error = Reply::NoError;
    int pendingOps = -1;
    bool hasResults = false;
    bool finished = false;
};

}

#endif
