#ifndef MOVARI_JOURNEYREPLY_H
#define MOVARI_JOURNEYREPLY_H

#include "reply.h"

#include <QVariant>

#include <vector>

namespace Movari {

class AbstractBackend;
class Journey;
class JourneyReplyPrivate;
class JourneyRequest;

/** The journeys of a journey query, collected from every backend asked.
 *
 *  Once finished it offers the requests for the next (later) and the previous (earlier) page.
 */
class MOVARI_EXPORT JourneyReply : public Reply
{
    Q_OBJECT
public:
    explicit JourneyReply(const JourneyRequest &req, QObject *parent = nullptr);
    ~JourneyReply() override;

    /** The query as asked. */
    [[nodiscard]] JourneyRequest request() const;
    [[nodiscard]] const std::vector<Journey> &result() const;
    /** For the caller to move the journeys out, which leaves none here. */
    [[nodiscard]] std::vector<Journey> &&takeResult();

    /** The query for later journeys; invalid when no backend can go on. */
    [[nodiscard]] JourneyRequest nextRequest() const;
    /** The query for earlier journeys; invalid when no backend can go on. */
    [[nodiscard]] JourneyRequest previousRequest() const;

    /** For backends: their own paging value for the next page, set before addResult()
     *  of the same answer. */
    void setNextContext(const AbstractBackend *backend, const QVariant &data);
    /** For backends: their own paging value for the previous page, set before addResult(). */
    void setPreviousContext(const AbstractBackend *backend, const QVariant &data);

    /** For backends and cache hits: one backend's answer; settles one pending operation. */
    void addResult(const AbstractBackend *backend, std::vector<Journey> &&res);
    /** For backends: one backend's failure; settles one pending operation. */
    void addError(const AbstractBackend *backend, Reply::Error error, const QString &errorMsg);

protected:
    using Reply::addError;

private:
    friend class Manager;
    friend class ManagerPrivate;
    Q_DECLARE_PRIVATE(JourneyReply)
};

}

#endif
