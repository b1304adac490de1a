#include "requestwatch_p.h"
#include "abstractbackend.h"
#include "logging_p.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace Movari;

namespace {
// set on a network reply that the deadline aborted
constexpr const char *timedOutProperty = "_movari_timedOut";
// set on a network reply that ended because its manager went away or was retired
constexpr const char *closedProperty = "_movari_closedByApplication";
// the ManagerWatch of an access manager
constexpr const char *watchProperty = "_movari_requestWatch";

// The requests that went out on one access manager, as a child of it. The manager's
// destroyed() comes before its children and its private data go, so the replies still running
// can be aborted and deleted then, as the manager itself deletes the replies that are its own
// children; after that no reply is left to touch it.
class ManagerWatch : public QObject
{
public:
    explicit ManagerWatch(QNetworkAccessManager *nam)
        : QObject(nam)
    {
        nam->setProperty(watchProperty, QVariant::fromValue<QObject *>(this));
        connect(nam, &QObject::destroyed, this, [this, nam]() {
            retired = true;
            closeAll(nam, true);
        });
    }

    void add(QNetworkReply *netReply)
    {
        // finished replies are dropped now and then, so the list stays as long as what runs
        if (m_replies.size() >= m_pruneAt) {
            m_replies.erase(std::remove_if(m_replies.begin(), m_replies.end(),
                                           [](const QPointer<QNetworkReply> &r) {
                                               return !r || r->isFinished();
                                           }),
                            m_replies.end());
            m_pruneAt = std::max<std::size_t>(16, 2 * m_replies.size());
        }
        m_replies.emplace_back(netReply);
    }

    void closeAll(QNetworkAccessManager *nam, bool destroying)
    {
        // handlers run inside the loop and may send again: those requests are refused (retired)
        const auto replies = std::move(m_replies);
        m_replies.clear();
        for (const auto &netReply : replies) {
            if (netReply && !netReply->isFinished()) {
                close(netReply, nam, destroying);
            }
        }
    }

    int users = 0;
    bool retired = false;

private:
    static void close(QNetworkReply *netReply, QNetworkAccessManager *nam, bool destroying)
    {
        qCDebug(coreLog) << "Request closed, its network access manager goes:" << netReply->url().host();
        netReply->setProperty(closedProperty, true);
        QPointer<QNetworkReply> guard(netReply);
        if (destroying) {
            // the manager's own slots would run on what is left of it
            QObject::disconnect(netReply, nullptr, nam, nullptr);
        }
        netReply->abort();
        if (destroying && guard) {
            delete guard.data();
        }
    }

    std::vector<QPointer<QNetworkReply>> m_replies;
    std::size_t m_pruneAt = 16;
};

ManagerWatch *watchOf(QNetworkAccessManager *nam, bool create)
{
    if (auto w = static_cast<ManagerWatch *>(nam->property(watchProperty).value<QObject *>())) {
        return w;
    }
    return create ? new ManagerWatch(nam) : nullptr;
}

// The answer to a request that cannot go out: it fails from the event loop, as a sent one would.
class ClosedNetworkReply : public QNetworkReply
{
public:
    ClosedNetworkReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setProperty(closedProperty, true);
        setError(OperationCanceledError, RequestWatch::closedByApplicationMessage());
        QMetaObject::invokeMethod(
            this,
            [this]() {
                setFinished(true);
                Q_EMIT errorOccurred(error());
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override
    {
    }

protected:
    qint64 readData(char *, qint64) override
    {
        return -1;
    }
};

// the deadline and the watch of its manager on @p netReply, sent just now
QNetworkReply *watch(QNetworkReply *netReply)
{
    if (auto nam = netReply->manager()) {
        watchOf(nam, true)->add(netReply);
    }
    // Qt's own transfer timeout only measures silence, and only once the request has a
    // connection: a request queued behind stalled ones would wait for ever
    auto timer = new QTimer(netReply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, netReply, [netReply]() {
        if (netReply->isRunning()) {
            qCDebug(coreLog) << "Request timed out:" << netReply->url().host();
            netReply->setProperty(timedOutProperty, true);
            netReply->abort();
        }
    });
    QObject::connect(netReply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start(AbstractBackend::requestDeadline());
    return netReply;
}

bool isUsable(QNetworkAccessManager *nam)
{
    if (!nam) {
        return false;
    }
    const auto w = watchOf(nam, false);
    return !w || !w->retired;
}
}

QNetworkReply *RequestWatch::get(QNetworkAccessManager *nam, const QNetworkRequest &request)
{
    if (!isUsable(nam)) {
        return new ClosedNetworkReply(QNetworkAccessManager::GetOperation, request);
    }
    return watch(nam->get(request));
}

QNetworkReply *RequestWatch::post(QNetworkAccessManager *nam, const QNetworkRequest &request, const QByteArray &data)
{
    if (!isUsable(nam)) {
        return new ClosedNetworkReply(QNetworkAccessManager::PostOperation, request);
    }
    return watch(nam->post(request, data));
}

void RequestWatch::retain(QNetworkAccessManager *nam)
{
    auto w = watchOf(nam, true);
    ++w->users;
    w->retired = false;
}

void RequestWatch::release(QNetworkAccessManager *nam)
{
    auto w = watchOf(nam, false);
    if (!w || --w->users > 0) {
        return;
    }
    w->users = 0;
    w->retired = true;
    w->closeAll(nam, false);
}

bool RequestWatch::isClosedByApplication(const QNetworkReply *netReply)
{
    return netReply->property(closedProperty).toBool();
}

bool RequestWatch::isTimedOut(const QNetworkReply *netReply)
{
    return netReply->property(timedOutProperty).toBool();
}

QString RequestWatch::closedByApplicationMessage()
{
    return QStringLiteral("The connection was closed by the application.");
}
