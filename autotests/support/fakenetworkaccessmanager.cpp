/*
 * Stands in for the network: requests are recorded and answered from canned replies without any
 * connection. createRequest() stores a RecordedRequest, answerFor() picks a CannedReply for it,
 * and a FakeNetworkReply plays that answer back from a timer. Delivery therefore needs a running
 * event loop, and a held reply waits until finishHeldReplies() or abort(). The manager keeps
 * guarded pointers to its replies, so those deleted by their callers simply turn null.
 */
#include "fakenetworkaccessmanager.h"
#include "testdata.h"

#include <QTimer>
#include <QUrlQuery>

using namespace Movari::Test;

// Names are compared without regard to case and the first match wins. A missing header and one
// with an empty value both give an empty result; hasHeader() tells them apart.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    return std::any_of(headers.begin(), headers.end(), [&name](const auto &h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Percent escapes are decoded, so M%C3%BCnchen comes back as München, while a plus sign stays a
// plus. Repeated keys keep their own entries, in the order of the URL.
QList<std::pair<QString, QString>> RecordedRequest::queryItems() const
{
    QList<std::pair<QString, QString>> items;
    const auto q = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    items.reserve(q.size());
    for (const auto &[key, value] : q) {
        items.push_back({key, value});
    }
    return items;
}

QString RecordedRequest::queryItemValue(const QString &key) const
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

QByteArray RecordedRequest::toText() const
{
    QByteArray text = method + ' ' + url.toEncoded() + '\n';
    for (const auto &[key, value] : headers) {
        text += key + ": " + value + '\n';
    }
    text += '\n';
    text += body;
    return text;
}

CannedReply CannedReply::withBody(const QByteArray &body, const QByteArray &contentType, int statusCode)
{
    CannedReply r;
    r.statusCode = statusCode;
    r.body = body;
    if (!contentType.isEmpty()) {
        r.headers.push_back({QByteArrayLiteral("Content-Type"), contentType});
    }
    return r;
}

CannedReply CannedReply::json(const QByteArray &body, int statusCode)
{
    return withBody(body, QByteArrayLiteral("application/json"), statusCode);
}

CannedReply CannedReply::xml(const QByteArray &body, int statusCode)
{
    return withBody(body, QByteArrayLiteral("application/xml"), statusCode);
}

// An empty body also drops the content type. The network error is not set here: deliver() derives
// it from the status, so 404 ends in ContentNotFoundError.
CannedReply CannedReply::httpError(int statusCode, const QByteArray &body)
{
    return withBody(body, body.isEmpty() ? QByteArray() : QByteArrayLiteral("text/plain"), statusCode);
}

CannedReply CannedReply::networkError(QNetworkReply::NetworkError error, const QString &errorString)
{
    CannedReply r;
    // Status 0 stands for a request that got no HTTP response: deliver() then sets no status,
    // reason or headers and reports only the error.
    r.statusCode = 0;
    r.error = error;
    r.errorString = errorString;
    return r;
}

CannedReply CannedReply::pending()
{
    return pending(CannedReply());
}

// Keeps the given answer but withholds it. finishHeldReplies() delivers it later, and abort() ends
// the reply without it.
CannedReply CannedReply::pending(CannedReply reply)
{
    reply.held = true;
    return reply;
}

CannedReply CannedReply::fromFile(const QString &relativePath, const QByteArray &contentType, int statusCode)
{
    return withBody(readFile(relativePath), contentType, statusCode);
}

namespace {
struct StatusText {
    int code;
    const char *reason;
    QNetworkReply::NetworkError error;
};
// the mapping of Qt's HTTP implementation, so fakes and real replies agree
constexpr StatusText statusTable[] = {
    {200, "OK", QNetworkReply::NoError},
    {201, "Created", QNetworkReply::NoError},
    {204, "No Content", QNetworkReply::NoError},
    {301, "Moved Permanently", QNetworkReply::NoError},
    {302, "Found", QNetworkReply::NoError},
    {304, "Not Modified", QNetworkReply::NoError},
    {307, "Temporary Redirect", QNetworkReply::NoError},
    {308, "Permanent Redirect", QNetworkReply::NoError},
    {400, "Bad Request", QNetworkReply::ProtocolInvalidOperationError},
    {401, "Unauthorized", QNetworkReply::AuthenticationRequiredError},
    {403, "Forbidden", QNetworkReply::ContentAccessDenied},
    {404, "Not Found", QNetworkReply::ContentNotFoundError},
    {405, "Method Not Allowed", QNetworkReply::ContentOperationNotPermittedError},
    {407, "Proxy Authentication Required", QNetworkReply::ProxyAuthenticationRequiredError},
    {409, "Conflict", QNetworkReply::ContentConflictError},
    {410, "Gone", QNetworkReply::ContentGoneError},
    {418, "I'm a teapot", QNetworkReply::ProtocolInvalidOperationError},
    {429, "Too Many Requests", QNetworkReply::UnknownContentError},
    {500, "Internal Server Error", QNetworkReply::InternalServerError},
    {501, "Not Implemented", QNetworkReply::OperationNotImplementedError},
    {502, "Bad Gateway", QNetworkReply::UnknownServerError},
    {503, "Service Unavailable", QNetworkReply::ServiceUnavailableError},
    {504, "Gateway Timeout", QNetworkReply::UnknownServerError},
};

const StatusText *statusText(int code)
{
    for (const auto &s : statusTable) {
        if (s.code == code) {
            return &s;
        }
    }
    return nullptr;
}

// Codes missing from the table fall back to their class: 422 gives UnknownContentError and 505
// gives UnknownServerError. The first comparison can leave out 500 itself, because the table holds
// it. Other codes below 400, including 0, are no error.
QNetworkReply::NetworkError errorForStatus(int code)
{
    if (const auto s = statusText(code)) {
        return s->error;
    }
    if (code > 500) {
        return QNetworkReply::UnknownServerError;
    }
    if (code >= 400) {
        return QNetworkReply::UnknownContentError;
    }
    return QNetworkReply::NoError;
}

QByteArray methodName(QNetworkAccessManager::Operation op, const QNetworkRequest &request)
{
    switch (op) {
    case QNetworkAccessManager::HeadOperation:
        return QByteArrayLiteral("HEAD");
    case QNetworkAccessManager::GetOperation:
        return QByteArrayLiteral("GET");
    case QNetworkAccessManager::PutOperation:
        return QByteArrayLiteral("PUT");
    case QNetworkAccessManager::PostOperation:
        return QByteArrayLiteral("POST");
    case QNetworkAccessManager::DeleteOperation:
        return QByteArrayLiteral("DELETE");
    case QNetworkAccessManager::CustomOperation:
        return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    case QNetworkAccessManager::UnknownOperation:
        break;
    }
    return {};
}
}

FakeNetworkAccessManager::FakeNetworkAccessManager(QObject *parent)
    : QNetworkAccessManager(parent)
{
}

FakeNetworkAccessManager::~FakeNetworkAccessManager()
{
    // replies still alive are our children; they must not report back into a half-destroyed manager
    for (const auto &reply : m_replies) {
        if (reply) {
            reply->setParent(nullptr);
            delete reply.data();
        }
    }
}

FakeNetworkAccessManager::Matcher FakeNetworkAccessManager::urlEquals(const QUrl &url)
{
    return [url](const RecordedRequest &r) { return r.url == url; };
}

FakeNetworkAccessManager::Matcher FakeNetworkAccessManager::pathEquals(const QUrl &url)
{
    // Scheme, host and port still count; only query and fragment are ignored, on both sides. A
    // rule for /a?x=1 therefore also matches /a?x=2 and plain /a on the same server.
    const auto base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    return [base](const RecordedRequest &r) { return r.url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) == base; };
}

FakeNetworkAccessManager::Matcher FakeNetworkAccessManager::urlStartsWith(const QString &prefix)
{
    // Compares the encoded URL, so the prefix has to be encoded as well: a path with "ü" is
    // matched by "%C3%BC" and not by the letter.
    return [prefix](const RecordedRequest &r) { return QString::fromUtf8(r.url.toEncoded()).startsWith(prefix); };
}

FakeNetworkAccessManager::Matcher FakeNetworkAccessManager::contains(const QByteArray &text)
{
    return [text](const RecordedRequest &r) { return r.url.toEncoded().contains(text) || r.body.contains(text); };
}

// Rules are tried in the order added, so a narrow matcher has to be added before a broader one
// that would also accept its requests.
void FakeNetworkAccessManager::addReply(Matcher matcher, CannedReply reply, Use use)
{
    m_rules.push_back({std::move(matcher), std::move(reply), use});
}

void FakeNetworkAccessManager::addReply(const QUrl &url, CannedReply reply, Use use)
{
    addReply(urlEquals(url), std::move(reply), use);
}

void FakeNetworkAccessManager::enqueueReply(CannedReply reply)
{
    m_queue.push_back(std::move(reply));
}

void FakeNetworkAccessManager::setDefaultReply(CannedReply reply)
{
    m_defaultReply = std::move(reply);
    m_hasDefaultReply = true;
}

void FakeNetworkAccessManager::clearReplies()
{
    m_rules.clear();
    m_queue.clear();
    m_defaultReply = {};
    m_hasDefaultReply = false;
}

const std::vector<RecordedRequest> &FakeNetworkAccessManager::requests() const
{
    return m_requests;
}

const RecordedRequest &FakeNetworkAccessManager::lastRequest() const
{
    // Gives callers a valid reference while nothing is recorded. Otherwise the reference points
    // into m_requests and can be relied on only until the next request or clearRequests().
    static const RecordedRequest none;
    return m_requests.empty() ? none : m_requests.back();
}

void FakeNetworkAccessManager::clearRequests()
{
    m_requests.clear();
}

int FakeNetworkAccessManager::runningReplyCount() const
{
    // Held replies count as running, since nothing has finished them yet.
    return (int)std::count_if(m_replies.begin(), m_replies.end(), [](const auto &r) { return r && !r->isFinished(); });
}

int FakeNetworkAccessManager::destroyedReplyCount() const
{
    return m_destroyedReplies;
}

void FakeNetworkAccessManager::finishHeldReplies()
{
    for (const auto &reply : m_replies) {
        if (reply && reply->isHeld() && !reply->isFinished()) {
            reply->m_answer.held = false;
            // The delay is dropped together with the hold, so delivery follows as soon as the
            // event loop runs. start() only sets a timer, so no slot of a reply runs while this
            // loop walks m_replies.
            reply->m_answer.delay = {};
            reply->start();
        }
    }
}

// Rules come first and leave the queue alone; the queue serves requests that no rule accepts, and
// the default reply comes last. With a rule for /a, one queued reply and a default, requests for
// /a, /b and /c get the rule's answer, the queued one and the default.
CannedReply FakeNetworkAccessManager::answerFor(const RecordedRequest &request)
{
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if ((*it).matcher(request)) {
            // Copied before the erase below, which destroys the rule.
            auto reply = (*it).reply;
            if ((*it).use == Once) {
                m_rules.erase(it);
            }
            return reply;
        }
    }
    if (!m_queue.empty()) {
        auto reply = std::move(m_queue.front());
        m_queue.erase(m_queue.begin());
        return reply;
    }
    if (m_hasDefaultReply) {
        return m_defaultReply;
    }
    qWarning() << "FakeNetworkAccessManager: no canned reply for" << request.method << request.url;
    return CannedReply::httpError(404);
}

QNetworkReply *FakeNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    RecordedRequest rec;
    rec.operation = op;
    rec.method = methodName(op, request);
    rec.url = request.url();
    const auto names = request.rawHeaderList();
    rec.headers.reserve(names.size());
    for (const auto &name : names) {
        rec.headers.push_back({name, request.rawHeader(name)});
    }
    if (outgoingData) {
        rec.body = outgoingData->readAll();
    }
    rec.request = request;

    // The answer is chosen before the request is recorded, so a matcher that looks at requests()
    // sees only earlier ones.
    auto answer = answerFor(rec);
    m_requests.push_back(rec);
    auto reply = new FakeNetworkReply(m_requests.back(), std::move(answer), this);
    m_replies.erase(std::remove_if(m_replies.begin(), m_replies.end(), [](const auto &r) { return r.isNull(); }), m_replies.end());
    m_replies.emplace_back(reply);
    Q_EMIT requestRecorded((int)m_requests.size() - 1);
    reply->start();
    return reply;
}

FakeNetworkReply::FakeNetworkReply(const RecordedRequest &request, CannedReply answer, QObject *parent)
    : QNetworkReply(parent)
    , m_answer(std::move(answer))
{
    setRequest(request.request);
    setUrl(request.url);
    setOperation(request.operation);
    // QIODevice refuses reads until it is open. Unbuffered, it leaves the body to m_buffer and
    // m_offset, which decide what is still to be read.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

FakeNetworkReply::~FakeNetworkReply()
{
    if (auto nam = qobject_cast<FakeNetworkAccessManager *>(manager())) {
        ++nam->m_destroyedReplies;
    }
}

void FakeNetworkReply::start()
{
    if (m_answer.held) {
        return;
    }
    // Even a zero delay goes through the event loop, so the caller gets the reply back and can
    // connect to its signals before deliver() emits them. With the reply as context object,
    // deleting it cancels the delivery.
    QTimer::singleShot(m_answer.delay, this, &FakeNetworkReply::deliver);
}

void FakeNetworkReply::deliver()
{
    if (isFinished()) {
        return;
    }
    if (m_answer.statusCode > 0) {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_answer.statusCode);
        auto reason = m_answer.reasonPhrase;
        if (reason.isEmpty()) {
            if (const auto s = statusText(m_answer.statusCode)) {
                reason = s->reason;
            }
        }
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason);
        for (const auto &[name, value] : m_answer.headers) {
            setRawHeader(name, value);
        }
        // The target is only reported; no second request follows from here. A 304 without a
        // Location header yields no valid URL and so sets no target.
        if (m_answer.statusCode >= 300 && m_answer.statusCode < 400) {
            const auto location = header(QNetworkRequest::LocationHeader).toUrl();
            if (location.isValid()) {
                setAttribute(QNetworkRequest::RedirectionTargetAttribute, location);
            }
        }
        Q_EMIT metaDataChanged();
    }

    // The body is provided for error answers too: what a 404 carries stays readable after the
    // reply has finished.
    m_buffer = m_answer.body;
    m_offset = 0;
    if (!m_buffer.isEmpty()) {
        Q_EMIT readyRead();
        Q_EMIT downloadProgress(m_buffer.size(), m_buffer.size());
    }

    auto error = m_answer.error;
    // An error named by the canned reply wins over the status, so even a 200 with a body can end
    // in a failure.
    if (error == QNetworkReply::NoError) {
        error = errorForStatus(m_answer.statusCode);
    }
    if (error != QNetworkReply::NoError) {
        auto text = m_answer.errorString;
        if (text.isEmpty()) {
            // Both values go through one arg() call, so a percent sequence in the URL is not taken
            // for the next place marker.
            text = QStringLiteral("Error transferring %1 - server replied: %2")
                       .arg(url().toString(), attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        }
        setError(error, text);
        Q_EMIT errorOccurred(error);
    }
    // Set before the signal, so that slots see isFinished() as true and readData() reports the end
    // of the body with -1.
    setFinished(true);
    Q_EMIT finished();
}

// Throws away body data not yet read, then reports the cancellation directly, without waiting for
// the event loop. This also ends a held reply, which finishHeldReplies() then skips.
void FakeNetworkReply::abort()
{
    if (isFinished()) {
        return;
    }
    m_buffer.clear();
    m_offset = 0;
    setError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    Q_EMIT errorOccurred(QNetworkReply::OperationCanceledError);
    setFinished(true);
    Q_EMIT finished();
}

qint64 FakeNetworkReply::bytesAvailable() const
{
    return (m_buffer.size() - m_offset) + QNetworkReply::bytesAvailable();
}

bool FakeNetworkReply::isSequential() const
{
    return true;
}

bool FakeNetworkReply::isHeld() const
{
    return m_answer.held;
}

qint64 FakeNetworkReply::readData(char *data, qint64 maxSize)
{
    if (m_offset >= m_buffer.size()) {
        // 0 means nothing for now and -1 means the end: a slot of readyRead() that reads past the
        // body gets 0, because deliver() marks the reply finished only later.
        return isFinished() ? -1 : 0;
    }
    const auto n = std::min<qint64>(maxSize, m_buffer.size() - m_offset);
    memcpy(data, m_buffer.constData() + m_offset, n);
    m_offset += n;
    return n;
}
