#include "wifimonitor_p.h"
#include "wifiplatformmonitor_p.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace Movari {

/** The state all monitors share; exists while at least one monitor does. */
class WifiMonitorPrivate
{
public:
    void setStatus(WifiMonitor::Status status);

    std::atomic<int> ref{0};
    std::vector<WifiMonitor *> monitors;
    WifiMonitor::Status status = WifiMonitor::NotAvailable;
    /** Lives on the monitors' thread; the platform's reports are posted to it. */
    QObject reportReceiver;
    std::unique_ptr<WifiPlatformMonitor> platform;
};

}

using namespace Movari;

namespace {
// created and freed on the monitors' thread, and only read there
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
    if (!sharedState) {
        sharedState = new WifiMonitorPrivate;
        {
            // before the platform starts: its first report may come at once
            const QMutexLocker lock(&receiverMutex);
            reportReceiver = &sharedState->reportReceiver;
        }
        sharedState->platform = WifiPlatformMonitor::create();
    }
    ++sharedState->ref;
    sharedState->monitors.push_back(this);
}

WifiMonitor::~WifiMonitor()
{
    auto &monitors = sharedState->monitors;
    monitors.erase(std::remove(monitors.begin(), monitors.end(), this), monitors.end());
    if (--sharedState->ref == 0) {
        {
            const QMutexLocker lock(&receiverMutex);
            reportReceiver = nullptr;
        }
        delete std::exchange(sharedState, nullptr);
    }
}

QString WifiMonitor::ssid() const
{
    return m_ssid;
}

WifiMonitor::Status WifiMonitor::status() const
{
    return sharedState->status;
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
    if (sharedState->platform) {
        sharedState->platform->checkStatus();
    }
}
