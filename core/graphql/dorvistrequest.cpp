/*
 * Gathers the parts of one GraphQL call in a shared record and renders them as the POST body.
 * Copies share the record until one of them is changed through a non-const member, which detaches
 * it first.
 */
#include "dorvistrequest_p.h"
#include "dorvistclient_p.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSharedData>
#include <QUrl>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace Movari {
class DorvistRequestPrivate : public QSharedData
{
public:
    QNetworkRequest request;
    QString query;
    QJsonObject variables;
};
}

DorvistRequest::DorvistRequest(const QUrl &endpoint)
    : d(new DorvistRequestPrivate)
{
    d->request.setUrl(endpoint);
    // Set once here, since rawData() produces JSON.
    d->request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
}

// These are defaulted here and not in the header because QSharedDataPointer needs the complete
// record type to copy or delete it.
DorvistRequest::DorvistRequest(const DorvistRequest &other) = default;
DorvistRequest::DorvistRequest(DorvistRequest &&other) noexcept = default;
DorvistRequest::~DorvistRequest() = default;
DorvistRequest &DorvistRequest::operator=(const DorvistRequest &other) = default;
DorvistRequest &DorvistRequest::operator=(DorvistRequest &&other) noexcept = default;

void DorvistRequest::setQueryFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QFile::ReadOnly)) {
        qWarning() << "Failed to load GraphQL query from file:" << path << file.errorString();
        return;
    }
    d->query = QString::fromUtf8(minifyGraphQLQuery(file.readAll()));
}

QString DorvistRequest::query() const
{
    return d->query;
}

void DorvistRequest::setVariable(const QString &name, const QJsonValue &value)
{
    d->variables.insert(name, value);
}

QNetworkRequest &DorvistRequest::networkRequest()
{
    // The detach happens when the reference is taken, not when it is written to. Do not keep it
    // across a copy of this request: a later write would then reach both copies.
    return d->request;
}

const QNetworkRequest &DorvistRequest::networkRequest() const
{
    return d->request;
}

QByteArray DorvistRequest::rawData() const
{
    QJsonObject body{{"query"_L1, d->query}};
    if (!d->variables.isEmpty()) {
        body.insert("variables"_L1, d->variables);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}
