/*
 * Runs a small HTTP server for tests on a free port of the loopback address. Each accepted socket
 * gathers bytes until parseRequest() finds a whole request, which is recorded, announced through
 * requestReceived() and then answered. The answer is chosen by path, handler or 404, written with
 * the delay, compression, chunking or truncation it asks for, and followed by closing the
 * connection. Everything runs on signals and timers, so the test has to keep an event loop
 * running, and port() and url() give a usable address only after listen() or listenTls().
 */
#include "fixtureserver.h"

#include <QHostAddress>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

using namespace Movari::Test;

QByteArray FixtureRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

FixtureResponse FixtureResponse::ok(const QByteArray &body, const QByteArray &contentType)
{
    FixtureResponse r;
    r.body = body;
    if (!contentType.isEmpty()) {
        r.headers.push_back({QByteArrayLiteral("Content-Type"), contentType});
    }
    return r;
}

FixtureResponse FixtureResponse::json(const QByteArray &body)
{
    return ok(body, QByteArrayLiteral("application/json"));
}

FixtureResponse FixtureResponse::error(int statusCode, const QByteArray &body)
{
    // Without a body the content type is empty too, so ok() adds no Content-Type header.
    auto r = ok(body, body.isEmpty() ? QByteArray() : QByteArrayLiteral("text/plain"));
    r.statusCode = statusCode;
    return r;
}

FixtureResponse FixtureResponse::redirect(const QByteArray &location, int statusCode)
{
    FixtureResponse r;
    r.statusCode = statusCode;
    r.headers.push_back({QByteArrayLiteral("Location"), location});
    return r;
}

namespace {
QByteArray gzipCompress(const QByteArray &data)
{
    z_stream stream{};
    // 15 is the largest window size, and adding 16 makes zlib write a gzip header and trailer
    // instead of the zlib ones.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    // The buffer has to hold the whole result, because deflate() is called just once, with
    // Z_FINISH.
    QByteArray out(deflateBound(&stream, data.size()) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = out.size();
    const auto res = deflate(&stream, Z_FINISH);
    // Cuts off the uninitialized tail that deflate() did not fill.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return res == Z_STREAM_END ? out : QByteArray();
}

QByteArray reasonFor(int code)
{
    switch (code) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool hasHeader(const RawHeaders &headers, const char *name)
{
    return std::any_of(headers.begin(), headers.end(), [name](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// incremental HTTP/1.1 request parsing; returns true once a whole request is in @p buffer
bool parseRequest(const QByteArray &buffer, FixtureRequest &request)
{
    // Until the blank line after the headers has arrived nothing is parsed; the caller keeps its
    // buffer and tries again with more bytes.
    const auto headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return false;
    }
    const auto lines = buffer.left(headerEnd).split('\n');
    // value() yields an empty array for a missing part, so a malformed request line leads to an
    // empty method or path instead of an index out of range. trimmed() also removes the "\r" that
    // splitting at "\n" leaves.
    const auto requestLine = lines.value(0).trimmed().split(' ');
    request = FixtureRequest();
    request.method = requestLine.value(0);
    const auto target = requestLine.value(1);
    // "/a?x=1" gives the path "/a" and the query "x=1".
    const auto q = target.indexOf('?');
    request.path = q < 0 ? target : target.left(q);
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    // Stays 0 without a Content-Length header, so such a request is complete at the blank line and
    // has an empty body.
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto line = lines[i].trimmed();
        const auto colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const auto name = line.left(colon).trimmed();
        const auto value = line.mid(colon + 1).trimmed();
        request.headers.push_back({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            contentLength = value.toLongLong();
        }
    }
    // Skips the four bytes of the blank line: with headerEnd at 50 and a Content-Length of 10, the
    // body starts at 54 and the buffer must hold 64 bytes.
    const auto bodyStart = headerEnd + 4;
    if (buffer.size() - bodyStart < contentLength) {
        return false;
    }
    request.body = buffer.mid(bodyStart, contentLength);
    return true;
}
}

FixtureServer::FixtureServer(QObject *parent)
    : QObject(parent)
{
}

FixtureServer::~FixtureServer() = default;

bool FixtureServer::listen()
{
    m_tls = false;
    m_server = std::make_unique<QTcpServer>();
    // One signal may stand for several waiting connections, so the loop takes them until none is
    // left.
    connect(m_server.get(), &QTcpServer::newConnection, this, [this]() {
        while (auto socket = m_server->nextPendingConnection()) {
            handleConnection(socket);
        }
    });
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool FixtureServer::listenTls(const QSslConfiguration &configuration)
{
    m_tls = true;
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(configuration);
    // The lambda needs the QSslServer after the unique_ptr has been moved into m_server; the move
    // leaves the object where it is, so this pointer stays valid.
    auto s = server.get();
    // TLS sockets become pending only once their handshake is done
    connect(s, &QTcpServer::pendingConnectionAvailable, this, [this, s]() {
        while (auto socket = s->nextPendingConnection()) {
            handleConnection(socket);
        }
    });
    m_server = std::move(server);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool FixtureServer::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 FixtureServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QUrl FixtureServer::url(const QString &path) const
{
    QUrl url;
    url.setScheme(m_tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    // The query has to be split off here, since setPath() would encode a "?" as part of the path.
    const auto q = path.indexOf(QLatin1Char('?'));
    url.setPath(q < 0 ? path : path.left(q));
    if (q >= 0) {
        url.setQuery(path.mid(q + 1));
    }
    return url;
}

void FixtureServer::setResponse(const QByteArray &path, FixtureResponse response)
{
    // The key is compared with the path as sent, still percent-encoded and without query. A second
    // call for the same path replaces the response, and a response is not used up by answering.
    m_responses[path] = std::move(response);
}

void FixtureServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

const std::vector<FixtureRequest> &FixtureServer::requests() const
{
    return m_requests;
}

void FixtureServer::clearRequests()
{
    m_requests.clear();
}

FixtureResponse FixtureServer::responseFor(const FixtureRequest &request) const
{
    const auto it = m_responses.find(request.path);
    if (it != m_responses.end()) {
        return (*it).second;
    }
    if (m_handler) {
        return m_handler(request);
    }
    return FixtureResponse::error(404);
}

void FixtureServer::handleConnection(QTcpSocket *socket)
{
    // A pending socket is a child of the QTcpServer; the new parent keeps it alive when another
    // listen call replaces m_server.
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The lambda is copied into the connection and also called directly below, so buffer and flag
    // are shared to give both copies the same state.
    auto buffer = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    auto process = [this, socket, buffer, done]() {
        // Whatever follows the first whole request is read and thrown away, which keeps it to one
        // request per connection.
        if (*done) {
            socket->readAll();
            return;
        }
        buffer->append(socket->readAll());
        FixtureRequest request;
        if (!parseRequest(*buffer, request)) {
            return;
        }
        *done = true;
        if (auto ssl = qobject_cast<QSslSocket *>(socket)) {
            request.peerCertificate = ssl->peerCertificate();
        }
        m_requests.push_back(request);
        // The request is already in requests() here, and its response is not chosen yet, so a
        // directly connected slot can still call setResponse() for it.
        Q_EMIT requestReceived();
        answer(socket, request);
    };
    connect(socket, &QTcpSocket::readyRead, this, process);
    // Bytes that arrived before the connect above may not raise another readyRead, so they are
    // handled at once.
    if (socket->bytesAvailable() > 0) {
        process();
    }
}

void FixtureServer::answer(QTcpSocket *socket, const FixtureRequest &request)
{
    // Chosen before the delay starts, so later changes to the responses do not affect this answer.
    const auto response = responseFor(request);
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, response]() {
        if (!guard) {
            return;
        }
        auto socket = guard.data();
        if (response.dropConnection) {
            socket->disconnectFromHost();
            return;
        }
        // Truncation and chunking below count the bytes of this body, so they apply to the
        // compressed data when gzip is set.
        auto body = response.gzip ? gzipCompress(response.body) : response.body;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.statusCode) + ' '
            + (response.reasonPhrase.isEmpty() ? reasonFor(response.statusCode) : response.reasonPhrase) + "\r\n";
        for (const auto &[name, value] : response.headers) {
            head += name + ": " + value + "\r\n";
        }
        if (response.gzip && !hasHeader(response.headers, "Content-Encoding")) {
            head += "Content-Encoding: gzip\r\n";
        }
        // A Content-Length set by the test wins, which lets it announce a length that differs from
        // the body.
        if (!hasHeader(response.headers, "Content-Length")) {
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        socket->write(head);

        // The head has already announced the full length: a body of 100 bytes with truncateAfter
        // 10 promises 100 and sends 10. This case comes before chunking, so chunkSize has no
        // effect on it.
        if (response.truncateAfter >= 0) {
            socket->write(body.left(response.truncateAfter));
            socket->disconnectFromHost();
            return;
        }
        if (response.chunkSize <= 0 || body.size() <= response.chunkSize) {
            socket->write(body);
            socket->disconnectFromHost();
            return;
        }
        // slow answer: one piece per timer tick
        auto offset = std::make_shared<qsizetype>(0);
        // As a child of the socket the timer is destroyed with it, so no tick can reach a deleted
        // socket.
        auto timer = new QTimer(socket);
        timer->setInterval(response.chunkInterval);
        // The first piece waits one interval as well. A body of 25 bytes with chunkSize 10 goes
        // out as 10, 10 and 5 bytes; the offset then is 30 and the connection closes.
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, offset, size = response.chunkSize]() {
            socket->write(body.mid(*offset, size));
            *offset += size;
            if (*offset >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start();
    };
    if (response.delay.count() > 0) {
        QTimer::singleShot(response.delay, socket, send);
    } else {
        send();
    }
}
