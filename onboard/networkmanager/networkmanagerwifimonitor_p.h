#ifndef MOVARI_NETWORKMANAGERWIFIMONITOR_P_H
#define MOVARI_NETWORKMANAGERWIFIMONITOR_P_H

#include "wifimonitor_p.h"
#include "wifiplatformmonitor_p.h"

#include <QDBusConnection>
#include <QObject>

class QDBusMessage;
class QDBusServiceWatcher;

namespace Movari {

/** Wi-Fi state from NetworkManager over the system bus: the SSID of the Wi-Fi device's
 *  active access point, and whether Wi-Fi is there and enabled. Follows NetworkManager's
 *  property changes; without system bus or NetworkManager the state is NotAvailable.
 */
class MOVARI_ONBOARD_AUTOTEST_EXPORT NetworkManagerWifiMonitor : public QObject, public WifiPlatformMonitor
{
    Q_OBJECT
public:
    NetworkManagerWifiMonitor();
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
    [[nodiscard]] QVariant property(const QString &path, const QString &interface, const QString &name) const;
    /** Object path of the first Wi-Fi device; empty when there is none. */
    [[nodiscard]] QString wifiDevice() const;

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
};

}

#endif
