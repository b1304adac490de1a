#ifndef MOVARI_DORVISTREPLY_P_H
#define MOVARI_DORVISTREPLY_P_H

#include "movari_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

class QNetworkReply;

namespace Movari {

class DorvistReplyPrivate;

/** The answer to one GraphQL call, read from a finished network reply.
 *
 *  Owns the release of the network reply: destroying the value schedules its deletion.
 */
class MOVARI_AUTOTEST_EXPORT DorvistReply
{
public:
    enum Error {
        NoError = 0, ///< the answer has "data"
        NetworkError = 1, ///< no answer body to speak of: transport or HTTP failure
        QueryError = 2, ///< anything else, typically a GraphQL "errors" answer
    };

    explicit DorvistReply(QNetworkReply *reply);
    DorvistReply(const DorvistReply &) = delete;
    DorvistReply &operator=(const DorvistReply &) = delete;
    ~DorvistReply();

    [[nodiscard]] Error error() const;
    /** Network error text, or the GraphQL error messages one per line; empty without error. */
    [[nodiscard]] QString errorString() const;
    /** The "data" object of the answer. */
    [[nodiscard]] QJsonObject data() const;
    [[nodiscard]] QNetworkReply *networkReply() const;
    /** The body as received; empty when it was not read. */
    [[nodiscard]] QByteArray rawData() const;

private:
    std::unique_ptr<DorvistReplyPrivate> d;
};

}

#endif
