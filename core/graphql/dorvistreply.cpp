/*
 * Turns a finished network reply into a parsed GraphQL answer. The constructor reads and parses
 * the body once, error() classifies the outcome from the network status and the parsed object, and
 * errorString() builds its text on that classification. The network reply has to outlive this
 * object's accessors, because both still query it.
 */
#include "dorvistreply_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QStringList>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace Movari {
class DorvistReplyPrivate
{
public:
    QNetworkReply *reply = nullptr;
    QByteArray rawData;
    QJsonObject json;
};
}

DorvistReply::DorvistReply(QNetworkReply *reply)
    : d(std::make_unique<DorvistReplyPrivate>())
{
    d->reply = reply;
    // GraphQL services answer query errors with status 500 and the errors in the body
    if (reply->error() == QNetworkReply::NoError || reply->error() == QNetworkReply::InternalServerError) {
        d->rawData = reply->readAll();
        // A body that is not a JSON object gives an empty object, which error() reports as
        // NetworkError after a status 500 and as QueryError after a success.
        d->json = QJsonDocument::fromJson(d->rawData).object();
    }
}

DorvistReply::~DorvistReply()
{
    d->reply->deleteLater();
}

DorvistReply::Error DorvistReply::error() const
{
    if (d->reply->error() != QNetworkReply::NoError && d->json.isEmpty()) {
        return NetworkError;
    }
    // Only the key is tested, so an answer with both "data" and "errors" counts as NoError and its
    // partial data stays usable.
    if (d->json.contains("data"_L1)) {
        return NoError;
    }
    return QueryError;
}

QString DorvistReply::errorString() const
{
    switch (error()) {
    case NoError:
        return {};
    case NetworkError:
        return d->reply->errorString();
    case QueryError:
        break;
    }

    QStringList messages;
    const auto errors = d->json.value("errors"_L1).toArray();
    messages.reserve(errors.size());
    for (const auto &errorValue : errors) {
        const auto error = errorValue.toObject();
        const auto location = error.value("locations"_L1).toArray().at(0).toObject();
        // one pass, so that placeholders in the service's message stay as they are
        messages.push_back(u"%1 (line: %2, column: %3)"_s.arg(error.value("message"_L1).toString(),
                                                              QString::number(location.value("line"_L1).toInt()),
                                                              QString::number(location.value("column"_L1).toInt())));
    }
    return messages.join(u'\n');
}

QJsonObject DorvistReply::data() const
{
    return d->json.value("data"_L1).toObject();
}

QNetworkReply *DorvistReply::networkReply() const
{
    return d->reply;
}

QByteArray DorvistReply::rawData() const
{
    return d->rawData;
}
