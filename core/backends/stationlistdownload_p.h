#ifndef MOVARI_STATIONLISTDOWNLOAD_P_H
#define MOVARI_STATIONLISTDOWNLOAD_P_H

#include "asynctask.h"
#include "reply.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>

namespace Movari {

/** The one download of a backend's station list that its queries wait for.
 *
 *  The download belongs to the backend, not to the query that started it, so every waiting
 *  query hears how it ended; once it has ended, the next query that still finds no stations
 *  starts a new one.
 */
class StationListDownload
{
public:
    StationListDownload() = default;
    StationListDownload(const StationListDownload &) = delete;
    StationListDownload &operator=(const StationListDownload &) = delete;
    ~StationListDownload()
    {
        delete m_task.data();
    }

    /** Runs @p rerun, bound to @p context, once the download ends; first calls @p start with the
     *  download's task (the context of its network handlers) when none is running. */
    template <typename Start, typename Rerun>
    void wait(QObject *context, Start &&start, Rerun &&rerun)
    {
        if (!m_task) {
            m_task = new AsyncTask<void>(nullptr);
            start(m_task.data());
        }
        QObject::connect(m_task.data(), &AbstractAsyncTask::finished, context, std::forward<Rerun>(rerun), Qt::SingleShotConnection);
    }

    /** For a query that found no stations: waits for the download (starting it with
     *  @p load when none runs) and then runs the query again through @p run with @p mayLoad
     *  false; on such a second run, reports the download's failure instead. Returns whether the
     *  query is still pending. */
    template <typename Backend, typename Request, typename ReplyT>
    bool defer(const Backend *backend, void (Backend::*load)(QObject *, QNetworkAccessManager *) const,
               bool (Backend::*run)(const Request &, ReplyT *, QNetworkAccessManager *, bool) const,
               const Request &request, ReplyT *reply, QNetworkAccessManager *nam, bool mayLoad)
    {
        if (!mayLoad) {
            reply->addError(backend, m_error, m_errorString);
            return false;
        }
        // the second run comes later: the application may have deleted its access manager by
        // then, and a request through none fails as closed
        wait(
            reply, [backend, load, nam](QObject *task) { (backend->*load)(task, nam); },
            [backend, run, request, reply, nam = QPointer<QNetworkAccessManager>(nam)]() {
                (backend->*run)(request, reply, nam.data(), false);
            });
        return true;
    }

    /** Ends the running download; @p errorString tells the waiters why there are no stations, if
     *  so: @p error is NetworkError for a failed download, OtherError for an unreadable list. */
    void finish(const QString &errorString, Reply::Error error = Reply::NetworkError)
    {
        m_errorString = errorString;
        m_error = error;
        auto task = m_task.data();
        // cleared first: the waiters run again right away and must not wait on this task
        m_task = nullptr;
        if (task) {
            Q_EMIT task->finished();
            task->deleteLater();
        }
    }

    [[nodiscard]] QString errorString() const
    {
        return m_errorString;
    }

private:
    QPointer<AbstractAsyncTask> m_task;
    QString m_errorString;
    Reply::Error m_error = Reply::NetworkError;
};

}

#endif
