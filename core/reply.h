#ifndef MOVARI_REPLY_H
#define MOVARI_REPLY_H

#include "attribution.h"
#include "movari_export.h"

#include <QObject>

#include <memory>
#include <vector>

namespace Movari {

class AbstractBackend;
class Manager;
class ManagerPrivate;
class ReplyPrivate;

/** Common base of the query replies: error state, attributions and the count of pending
 *  backend operations; finishes exactly once, always through the event loop. */
class MOVARI_EXPORT Reply : public QObject
{
    Q_OBJECT
public:
    ~Reply() override;

    enum Error {
        NoError = 0, ///< no error, or at least one result arrived
        NetworkError = 1, ///< a service was unreachable or answered with a network or HTTP error
        NotFoundError = 2, ///< the backend has nothing for this request, or the service answered with an error message of its own
        InvalidRequestError = 3, ///< the request is not valid
        OtherError = 4, ///< any other failure, e.g. an unreadable answer
    };

    /** NoError once any result has arrived, otherwise the last reported error. */
    [[nodiscard]] Error error() const;
    /** Empty once any result has arrived, otherwise the last reported message. */
    [[nodiscard]] QString errorString() const;

    [[nodiscard]] const std::vector<Attribution> &attributions() const;
    /** For the caller to move the list out, which leaves it empty here. */
    [[nodiscard]] std::vector<Attribution> &&takeAttributions();

Q_SIGNALS:
    /** The reply is complete; emitted once. */
    void finished();
    /** New results were appended. */
    void updated();

protected:
    /** Takes ownership of @p dd. */
    explicit Reply(ReplyPrivate *dd, QObject *parent);

    /** Stores the error (replacing an earlier one) and counts one pending operation as done. */
    void addError(Error error, const QString &errorMsg);
    /** The number of backend operations that will report later; 0 finishes the reply. */
    void setPendingOps(int ops);
    void addAttributions(std::vector<Attribution> &&attributions);
    void addAttributions(const std::vector<Attribution> &attributions);
    void addAttribution(const Attribution &attribution);

    std::unique_ptr<ReplyPrivate> d_ptr;

private:
    friend class AbstractBackend;
    friend class Manager;
    friend class ManagerPrivate;
    friend class ReplyPrivate;
    Q_DECLARE_PRIVATE(Reply)
};

}

#endif
