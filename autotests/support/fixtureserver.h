#ifndef MOVARI_FIXTURESERVER_H
#define MOVARI_FIXTURESERVER_H

#include "fakenetworkaccessmanager.h"

#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace Movari::Test {

/** One request the fixture server received. */
struct FixtureRequest {
    QByteArray method;
    /** Path of the request target, still percent-encoded as sent. */
    QByteArray path;
    /** Query of the request target without "?", as sent. */
    QByteArray query;
    RawHeaders headers;
    QByteArray body;
    /** The client's certificate on a TLS connection that asked for one. */
    QSslCertificate peerCertificate;

    [[nodiscard]] QByteArray header(const QByteArray &name) const;
};

/** What the fixture server sends back. */
struct FixtureResponse {
    int statusCode = 200;
    /** Empty picks the usual phrase of the status code. */
    QByteArray reasonPhrase;
    RawHeaders headers;
    QByteArray body;
    /** Sends the body gzip-compressed with "Content-Encoding: gzip". */
    bool gzip = false;
    /** Wait before anything is sent. */
    std::chrono::milliseconds delay{0};
    /** Slow answers: the body goes out in pieces of chunkSize bytes, chunkInterval apart. */
    int chunkSize = 0;
    std::chrono::milliseconds chunkInterval{0};
    /** Announces the whole body but sends only this many bytes before closing the connection. */
    qint64 truncateAfter = -1;
    /** Closes the connection after reading the request, without any answer. */
    bool dropConnection = false;

    [[nodiscard]] static FixtureResponse ok(const QByteArray &body, const QByteArray &contentType);
    [[nodiscard]] static FixtureResponse json(const QByteArray &body);
    [[nodiscard]] static FixtureResponse error(int statusCode, const QByteArray &body = {});
    [[nodiscard]] static FixtureResponse redirect(const QByteArray &location, int statusCode = 302);
};

/** A small HTTP/1.1 server on 127.0.0.1 and a free port, plain or TLS, one request per connection.
 *
 *  Answers come from the response set for the request's path, else from the handler, else 404.
 */
class FixtureServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<FixtureResponse(const FixtureRequest &)>;

    explicit FixtureServer(QObject *parent = nullptr);
    ~FixtureServer() override;

    /** Plain HTTP. */
    bool listen();
    /** HTTPS with the given server configuration (certificate, key, optionally client verification). */
    bool listenTls(const QSslConfiguration &configuration);

    [[nodiscard]] bool isListening() const;
    [[nodiscard]] quint16 port() const;
    /** http(s)://127.0.0.1:port followed by @p path (which should start with "/"). */
    [[nodiscard]] QUrl url(const QString &path = {}) const;

    /** Answer for requests whose path (without query) is @p path. */
    void setResponse(const QByteArray &path, FixtureResponse response);
    void setHandler(Handler handler);

    [[nodiscard]] const std::vector<FixtureRequest> &requests() const;
    void clearRequests();

Q_SIGNALS:
    void requestReceived();

private:
    void handleConnection(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const FixtureRequest &request);
    [[nodiscard]] FixtureResponse responseFor(const FixtureRequest &request) const;

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    std::map<QByteArray, FixtureResponse> m_responses;
    Handler m_handler;
    std::vector<FixtureRequest> m_requests;
};

}

#endif
