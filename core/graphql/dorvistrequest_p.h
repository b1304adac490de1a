#ifndef MOVARI_DORVISTREQUEST_P_H
#define MOVARI_DORVISTREQUEST_P_H

#include "movari_export.h"

#include <QByteArray>
#include <QJsonValue>
#include <QSharedDataPointer>
#include <QString>

class QNetworkRequest;
class QUrl;

namespace Movari {

class DorvistRequestPrivate;

/** Everything one GraphQL call sends: the network request (endpoint, headers, TLS settings),
 *  the query document and its variables. Implicitly shared.
 */
class MOVARI_AUTOTEST_EXPORT DorvistRequest
{
public:
    explicit DorvistRequest(const QUrl &endpoint);
    DorvistRequest(const DorvistRequest &other);
    DorvistRequest(DorvistRequest &&other) noexcept;
    ~DorvistRequest();
    DorvistRequest &operator=(const DorvistRequest &other);
    DorvistRequest &operator=(DorvistRequest &&other) noexcept;

    /** Reads and compacts a query document; on failure the query stays as it was (and a warning is logged). */
    void setQueryFromFile(const QString &path);
    [[nodiscard]] QString query() const;
    /** Adds or replaces the variable @p name. */
    void setVariable(const QString &name, const QJsonValue &value);

    /** The network request to add headers and TLS settings to; detaches like every other modification. */
    [[nodiscard]] QNetworkRequest &networkRequest();
    [[nodiscard]] const QNetworkRequest &networkRequest() const;

    /** The POST body: "query" and, when there are any, "variables", in compact JSON. */
    [[nodiscard]] QByteArray rawData() const;

private:
    QSharedDataPointer<DorvistRequestPrivate> d;
};

}

#endif
