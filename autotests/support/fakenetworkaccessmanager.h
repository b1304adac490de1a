#ifndef MOVARI_FAKENETWORKACCESSMANAGER_H
#define MOVARI_FAKENETWORKACCESSMANAGER_H

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace Movari::Test {

using RawHeaders = QList<std::pair<QByteArray, QByteArray>>;

/** One request as the code under test sent it. */
struct RecordedRequest {
    QNetworkAccessManager::Operation operation = QNetworkAccessManager::UnknownOperation;
    /** "GET", "POST", ... (the custom verb for custom operations). */
    QByteArray method;
    QUrl url;
    /** Raw headers in the order the request has them. */
    RawHeaders headers;
    QByteArray body;
    QNetworkRequest request;

    /** Value of the first header named @p name (case-insensitive), empty when missing. */
    [[nodiscard]] QByteArray header(const QByteArray &name) const;
    [[nodiscard]] bool hasHeader(const QByteArray &name) const;
    /** Query items in the order of the URL, fully decoded. */
    [[nodiscard]] QList<std::pair<QString, QString>> queryItems() const;
    [[nodiscard]] QString queryItemValue(const QString &key) const;
    /** Golden text: method and fully encoded URL, one line per header, a blank line and the body. */
    [[nodiscard]] QByteArray toText() const;
};

/** The answer the fake gives to a request. */
struct CannedReply {
    /** HTTP status; 0 for a failure without any HTTP answer (e.g. connection refused). */
    int statusCode = 200;
    /** Reason phrase; empty picks the usual phrase of the status code. */
    QByteArray reasonPhrase;
    RawHeaders headers;
    QByteArray body;
    /** NoError derives the error from the status code as Qt's HTTP stack does (404 → ContentNotFoundError, ...). */
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    /** Time between the request and its answer; the answer always arrives through the event loop. */
    std::chrono::milliseconds delay{0};
    /** Never answers by itself; FakeNetworkAccessManager::finishHeldReplies() releases it. */
    bool held = false;

    [[nodiscard]] static CannedReply withBody(const QByteArray &body, const QByteArray &contentType, int statusCode = 200);
    [[nodiscard]] static CannedReply json(const QByteArray &body, int statusCode = 200);
    [[nodiscard]] static CannedReply xml(const QByteArray &body, int statusCode = 200);
    [[nodiscard]] static CannedReply httpError(int statusCode, const QByteArray &body = {});
    [[nodiscard]] static CannedReply networkError(QNetworkReply::NetworkError error, const QString &errorString = {});
    /** A reply that stays pending until the test releases it. */
    [[nodiscard]] static CannedReply pending();
    [[nodiscard]] static CannedReply pending(CannedReply reply);
    /** Fixture file below autotests/data/ as the body. */
    [[nodiscard]] static CannedReply fromFile(const QString &relativePath, const QByteArray &contentType, int statusCode = 200);
};

class FakeNetworkReply;

/** A network access manager that never touches the network.
 *
 *  Every request is recorded; its answer comes from the first matching rule (in the order the
 *  rules were added; one-shot rules are used up), then from the queue of replies (in order),
 *  then from the default reply (a 404 unless set otherwise, with a warning, so a missing rule
 *  shows up in the test log). Answers arrive through the event loop, never inside get()/post().
 */
class FakeNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    using Matcher = std::function<bool(const RecordedRequest &)>;

    explicit FakeNetworkAccessManager(QObject *parent = nullptr);
    ~FakeNetworkAccessManager() override;

    /** Matches a request whose URL equals @p url exactly (query included). */
    [[nodiscard]] static Matcher urlEquals(const QUrl &url);
    /** Matches a request whose URL without query and fragment equals @p url's. */
    [[nodiscard]] static Matcher pathEquals(const QUrl &url);
    /** Matches a request whose fully encoded URL starts with @p prefix. */
    [[nodiscard]] static Matcher urlStartsWith(const QString &prefix);
    /** Matches a request whose fully encoded URL or body contains @p text. */
    [[nodiscard]] static Matcher contains(const QByteArray &text);

    enum Use { Always, Once };
    void addReply(Matcher matcher, CannedReply reply, Use use = Always);
    void addReply(const QUrl &url, CannedReply reply, Use use = Always);
    /** Answers for requests that no rule matches, used in order. */
    void enqueueReply(CannedReply reply);
    void setDefaultReply(CannedReply reply);
    /** Drops rules, queue and default reply (back to the 404 default). */
    void clearReplies();

    [[nodiscard]] const std::vector<RecordedRequest> &requests() const;
    [[nodiscard]] const RecordedRequest &lastRequest() const;
    void clearRequests();

    /** Fake replies created and not yet finished (held ones included). */
    [[nodiscard]] int runningReplyCount() const;
    /** Fake replies that have been destroyed, by whoever owned them. */
    [[nodiscard]] int destroyedReplyCount() const;
    /** Answers every held reply now (through the event loop, like any other answer). */
    void finishHeldReplies();

Q_SIGNALS:
    /** A request was recorded, at @p index of requests(). */
    void requestRecorded(int index);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    friend class FakeNetworkReply;
    struct Rule {
        Matcher matcher;
        CannedReply reply;
        Use use;
    };
    CannedReply answerFor(const RecordedRequest &request);

    std::vector<Rule> m_rules;
    std::vector<CannedReply> m_queue;
    CannedReply m_defaultReply;
    bool m_hasDefaultReply = false;
    std::vector<RecordedRequest> m_requests;
    std::vector<QPointer<FakeNetworkReply>> m_replies;
    int m_destroyedReplies = 0;
};

/** The network reply the fake hands out; finishes once, errors before finished() as Qt does. */
class FakeNetworkReply : public QNetworkReply
{
    Q_OBJECT
public:
    FakeNetworkReply(const RecordedRequest &request, CannedReply answer, QObject *parent);
    ~FakeNetworkReply() override;

    void abort() override;
    [[nodiscard]] qint64 bytesAvailable() const override;
    [[nodiscard]] bool isSequential() const override;
    [[nodiscard]] bool isHeld() const;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    friend class FakeNetworkAccessManager;
    void start();
    void deliver();

    CannedReply m_answer;
    QByteArray m_buffer;
    qint64 m_offset = 0;
};

}

#endif
