#ifndef MOVARI_NETWORKMANAGERWIFIMONITOR_P_H
#define MOVARI_NETWORKMANAGERWIFIMONITOR_P_H

#include "wifimonitor_p.h"
#include "wifiplatformmonitor_p.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>

class QDBusMessage;
class QDBusServiceWatcher;

namespace Movari {

/** Wi-Fi state from NetworkManager over the system bus: the SSID of the Wi-Fi device's
 *  active access point, and whether Wi-Fi is there and enabled. Follows NetworkManager's
 *  property changes; without system bus or NetworkManager the state is NotAvailable.
 *
 *  Every call on the bus is asynchronous: a hung NetworkManager must not hold up the thread
 *  the monitors live on. One check runs at a time; changes during a check ask for one more.
 */
class MOVARI_ONBOARD_AUTOTEST_EXPORT NetworkManagerWifiMonitor : public QObject, public WifiPlatformMonitor
{
    Q_OBJECT
public:
    /** On the system bus. */
    NetworkManagerWifiMonitor();
    /** On @p bus; tests hand in a connection to a peer that plays NetworkManager. */
    explicit NetworkManagerWifiMonitor(const QDBusConnection &bus);
    ~NetworkManagerWifiMonitor() override;

    void checkStatus() override;

    /** The state for what NetworkManager says. */
    [[nodiscard]] static WifiMonitor::Status status(bool networkManagerRunning, bool hasWifiDevice, bool wirelessEnabled);
    /** An access point's SSID bytes as text. */
    [[nodiscard]] static QString ssidFromBytes(const QByteArray &ssid);
    /** Whether a change of these properties of that interface can change what we report
     *  (not, for example, an access point's signal strength, which changes all the time). */
    [[nodiscard]] static bool isRelevantChange(const QString &interface, const QStringList &properties);

private Q_SLOTS:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    /** Sends @p message; @p handler gets the answer (an error message on failure or timeout). */
    void call(const QDBusMessage &message, const std::function<void(const QDBusMessage &)> &handler);
    /** @p handler gets the property's value, invalid on failure. */
    void readProperty(const QString &path, const QString &interface, const QString &name, const std::function<void(const QVariant &)> &handler);
    /** The check's steps: devices and Wi-Fi switch, then the network's name. */
    void readDevices();
    void readSsid(const QString &device);
    void finishCheck(WifiMonitor::Status status, const QString &ssid);

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_checking = false;
    bool m_checkAgain = false;
};

}

#endif
