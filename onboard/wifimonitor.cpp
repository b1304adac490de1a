#include "wifimonitor_p.h"
#include "onboardlogging_p.h"
#include "wifiplatformmonitor_p.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace Movari {

/** The state all monitors share; exists while at least one monitor does. */
class WifiMonitorPrivate
{
public:
    void setStatus(WifiMonitor::Status status);

    int ref = 0;
    /** The thread that made the first monitor; the others are made there too. */
    QThread *thread = nullptr;
    std::vector<WifiMonitor *> monitors;
    WifiMonitor::Status status = WifiMonitor::NotAvailable;
    /** Lives on the monitors' thread; the platform's reports are posted to it. */
    QObject reportReceiver;
    std::unique_ptr<WifiPlatformMonitor> platform;
};

}

using namespace Movari;

namespace {
// Created and freed on the monitors' thread, and used there; the mutex guards the pointer and
// its thread against a monitor made on another thread, which is refused.
QMutex stateMutex;
WifiMonitorPrivate *sharedState = nullptr;

// The shared state's report receiver, while there is one: read by the platform's threads.
QMutex receiverMutex;
QObject *reportReceiver = nullptr;

// The platform may report on any thread: only hand the value over to the monitors' thread
// there, where the shared state is looked up and the value stored. Reports still queued when
// the last monitor goes are dropped with the receiver.
template<typename Func>
void postToMonitors(Func &&func)
{
    const QMutexLocker lock(&receiverMutex);
    if (reportReceiver) {
        QMetaObject::invokeMethod(reportReceiver, std::forward<Func>(func), Qt::QueuedConnection);
    }
}
}

void WifiMonitorPrivate::setStatus(WifiMonitor::Status newStatus)
{
    if (status == newStatus) {
        return;
    }
    status = newStatus;
    // a receiver may destroy monitors
    std::vector<QPointer<WifiMonitor>> receivers(monitors.begin(), monitors.end());
    for (const auto &monitor : receivers) {
        if (monitor) {
            Q_EMIT monitor->statusChanged();
        }
    }
}

void WifiPlatformMonitor::setSsid(const QString &ssid)
{
    postToMonitors([ssid]() {
        if (!sharedState) {
            return;
        }
        std::vector<QPointer<WifiMonitor>> receivers(sharedState->monitors.begin(), sharedState->monitors.end());
        for (const auto &monitor : receivers) {
            if (monitor) {
                monitor->setSsid(ssid);
            }
        }
    });
}

void WifiPlatformMonitor::setStatus(int status)
{
    postToMonitors([status]() {
        if (sharedState) {
            sharedState->setStatus(static_cast<WifiMonitor::Status>(status));
        }
    });
}

WifiMonitor::WifiMonitor(QObject *parent)
    : QObject(parent)
{
    bool first = false;
    {
        const QMutexLocker lock(&stateMutex);
        if (sharedState && sharedState->thread != QThread::currentThread()) {
            // its state would be read and written on two threads at once
            qCWarning(onboardLog) << "Wi-Fi monitor refused: monitors must be created on the thread that created the first one";
            return;
        }
        if (!sharedState) {
            sharedState = new WifiMonitorPrivate;
            sharedState->thread = QThread::currentThread();
            first = true;
            // before the platform starts: its first report may come at once
            const QMutexLocker receiverLock(&receiverMutex);
            reportReceiver = &sharedState->reportReceiver;
        }
        ++sharedState->ref;
        sharedState->monitors.push_back(this);
    }
    m_attached = true;
    if (first) {
        // outside the lock: a monitor refused on another thread needn't wait for the platform
        sharedState->platform = WifiPlatformMonitor::create();
    }
}

WifiMonitor::~WifiMonitor()
{
    if (!m_attached) {
        return;
    }
    std::unique_ptr<WifiMonitorPrivate> last;
    {
        const QMutexLocker lock(&stateMutex);
        auto &monitors = sharedState->monitors;
        monitors.erase(std::remove(monitors.begin(), monitors.end(), this), monitors.end());
        if (--sharedState->ref == 0) {
            {
                const QMutexLocker receiverLock(&receiverMutex);
                reportReceiver = nullptr;
            }
            last.reset(std::exchange(sharedState, nullptr));
        }
    }
    // the platform goes outside the lock: it may wait for threads of its own there
}

QString WifiMonitor::ssid() const
{
    return m_ssid;
}

WifiMonitor::Status WifiMonitor::status() const
{
    return m_attached ? sharedState->status : NotAvailable;
}

void WifiMonitor::setSsid(const QString &ssid)
{
    if (m_ssid == ssid) {
        return;
    }
    m_ssid = ssid;
    Q_EMIT wifiChanged();
}

void WifiMonitor::requestPermissions()
{
    // the platforms built here need no permission: only ask for a fresh report
    if (m_attached && sharedState->platform) {
        sharedState->platform->checkStatus();
    }
}
