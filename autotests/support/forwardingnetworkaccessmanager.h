#ifndef MOVARI_FORWARDINGNETWORKACCESSMANAGER_H
#define MOVARI_FORWARDINGNETWORKACCESSMANAGER_H

#include <QNetworkAccessManager>
#include <QUrl>

#include <vector>

namespace Movari::Test {

/** A network access manager that sends every request to one local server (a FixtureServer)
 *  instead of the host it names, unchanged but for scheme, host and port; for backends that
 *  build their URLs on a fixed or configured https host.
 */
class ForwardingNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    /** Requests go to the scheme, host and port of @p target. */
    explicit ForwardingNetworkAccessManager(const QUrl &target, QObject *parent = nullptr);
    ~ForwardingNetworkAccessManager() override;

    /** The URLs as the code under test asked for them, in order. */
    [[nodiscard]] const std::vector<QUrl> &requestedUrls() const;
    void clearRequestedUrls();

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    QUrl m_target;
    std::vector<QUrl> m_requestedUrls;
};

}

#endif
