#ifndef MOVARI_WIFIMONITOR_P_H
#define MOVARI_WIFIMONITOR_P_H

#include "movarionboard_export.h"

#include <QObject>
#include <QString>

namespace Movari {

/** Name of the Wi-Fi network the device is connected to, and whether that can be known.
 *
 *  All monitors share one platform source and its state; each keeps its own copy of the
 *  network name. Values from the platform are compared, stored and signalled only on the
 *  monitors' thread: the one that made the first of them (all are made and destroyed there).
 *  A monitor made on another thread while others exist is refused with a warning: it stays
 *  NotAvailable without a network name and gets no reports.
 */
class MOVARI_ONBOARD_AUTOTEST_EXPORT WifiMonitor : public QObject
{
    Q_OBJECT
public:
    enum Status : int {
        NotAvailable = 0,
        Available = 1,
        WifiNotEnabled = 2,
        LocationServiceNotEnabled = 3,
        NoPermission = 4,
    };
    Q_ENUM(Status)

    explicit WifiMonitor(QObject *parent = nullptr);
    ~WifiMonitor() override;

    [[nodiscard]] QString ssid() const;
    /** The platform's last reported state, the same for every monitor. */
    [[nodiscard]] Status status() const;
    void setSsid(const QString &ssid);
    /** Asks the platform for what it needs and for a fresh report of its state. */
    void requestPermissions();

Q_SIGNALS:
    void wifiChanged();
    void statusChanged();

private:
    friend class WifiMonitorPrivate;
    QString m_ssid;
    /** False for a monitor refused for its thread. */
    bool m_attached = false;
};

}

#endif
