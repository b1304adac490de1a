#include "networkreplycollection.h"

#include <algorithm>

using namespace Movari;

NetworkReplyCollection::NetworkReplyCollection(std::vector<QNetworkReply *> replies, QObject *parent)
    : QObject(parent)
{
    m_replies.reserve(replies.size());
    for (auto reply : replies) {
        m_replies.emplace_back(reply);
        connect(reply, &QNetworkReply::finished, this, &NetworkReplyCollection::checkFinished);
        connect(reply, &QNetworkReply::errorOccurred, this, [this, reply](QNetworkReply::NetworkError code) {
            Q_EMIT errorOccured(reply, code);
        });
        // a reply deleted before it finished can never finish, so it no longer holds up the rest
        connect(reply, &QObject::destroyed, this, &NetworkReplyCollection::checkFinished, Qt::QueuedConnection);
    }
    // also covers replies that finished before we were created, and the empty set
    QMetaObject::invokeMethod(this, &NetworkReplyCollection::checkFinished, Qt::QueuedConnection);
}

NetworkReplyCollection::~NetworkReplyCollection() = default;

void NetworkReplyCollection::checkFinished()
{
    if (m_finished) {
        return;
    }
    if (std::all_of(m_replies.begin(), m_replies.end(), [](const auto &reply) { return !reply || reply->isFinished(); })) {
        m_finished = true;
        Q_EMIT allFinished();
    }
}
