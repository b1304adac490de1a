/*
 * Notes the URL of each request, then lets the base class send a copy whose scheme, host and port
 * come from the target.
 */
#include "forwardingnetworkaccessmanager.h"

#include <QNetworkRequest>

using namespace Movari::Test;

ForwardingNetworkAccessManager::ForwardingNetworkAccessManager(const QUrl &target, QObject *parent)
    : QNetworkAccessManager(parent)
    , m_target(target)
{
}

ForwardingNetworkAccessManager::~ForwardingNetworkAccessManager() = default;

const std::vector<QUrl> &ForwardingNetworkAccessManager::requestedUrls() const
{
    return m_requestedUrls;
}

void ForwardingNetworkAccessManager::clearRequestedUrls()
{
    m_requestedUrls.clear();
}

QNetworkReply *ForwardingNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    m_requestedUrls.push_back(request.url());
    auto url = request.url();
    url.setScheme(m_target.scheme());
    url.setHost(m_target.host());
    // A target without an explicit port returns -1, which clears the port of the URL.
    url.setPort(m_target.port());
    // The copy carries over headers and attributes; just its URL is replaced.
    QNetworkRequest forwarded(request);
    forwarded.setUrl(url);
    return QNetworkAccessManager::createRequest(op, forwarded, outgoingData);
}
