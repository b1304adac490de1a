#ifndef MOVARI_STOPOVERREPLY_H
#define MOVARI_STOPOVERREPLY_H

#include "reply.h"

#include <QVariant>

#include <vector>

namespace Movari {

class AbstractBackend;
class Stopover;
class StopoverReplyPrivate;
class StopoverRequest;

/** The departures or arrivals of a stopover query, collected from every backend asked,
 *  ordered by minute.
 *
 *  Once finished it offers the requests for the next (later) and the previous (earlier) page.
 */
class MOVARI_EXPORT StopoverReply : public Reply
{
    Q_OBJECT
public:
    explicit StopoverReply(const StopoverRequest &req, QObject *parent = nullptr);
    ~StopoverReply() override;

    /** The query as asked. */
    [[nodiscard]] StopoverRequest request() const;
    [[nodiscard]] const std::vector<Stopover> &result() const;
    /** For the caller to move the stopovers out, which leaves none here. */
    [[nodiscard]] std::vector<Stopover> &&takeResult();

    /** The query for later departures or arrivals; invalid when no backend can go on. */
    [[nodiscard]] StopoverRequest nextRequest() const;
    /** The query for earlier departures or arrivals; invalid when no backend can go on. */
    [[nodiscard]] StopoverRequest previousRequest() const;

    /** For backends: their own paging value for the next page, set before addResult(). */
    void setNextContext(const AbstractBackend *backend, const QVariant &data);
    /** For backends: their own paging value for the previous page, set before addResult(). */
    void setPreviousContext(const AbstractBackend *backend, const QVariant &data);

    /** For backends and cache hits: one backend's answer; settles one pending operation.
     *  Any answer, an empty one too, counts as a result. */
    void addResult(const AbstractBackend *backend, std::vector<Stopover> &&res);
    /** For backends: one backend's failure; settles one pending operation. */
    void addError(const AbstractBackend *backend, Reply::Error error, const QString &errorMsg);

protected:
    using Reply::addError;

private:
    friend class Manager;
    friend class ManagerPrivate;
    Q_DECLARE_PRIVATE(StopoverReply)
};

}

#endif
