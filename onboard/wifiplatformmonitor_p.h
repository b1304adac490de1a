#ifndef MOVARI_WIFIPLATFORMMONITOR_P_H
#define MOVARI_WIFIPLATFORMMONITOR_P_H

#include "movarionboard_export.h"

#include <functional>
#include <memory>

class QString;

namespace Movari {

/** The platform's side of the Wi-Fi monitor: one per shared monitor state, it observes the
 *  system and reports the network name and the state through setSsid() and setStatus().
 */
class MOVARI_ONBOARD_AUTOTEST_EXPORT WifiPlatformMonitor
{
public:
    virtual ~WifiPlatformMonitor();
    WifiPlatformMonitor(const WifiPlatformMonitor &) = delete;
    WifiPlatformMonitor &operator=(const WifiPlatformMonitor &) = delete;

    /** Reports the current state again. */
    virtual void checkStatus() = 0;

    /** The reports; callable from any thread. They reach the monitors through the event loop
     *  of the thread that owns them, and are dropped when no monitor exists then. */
    static void setSsid(const QString &ssid);
    /** @p status is a WifiMonitor::Status value. */
    static void setStatus(int status);

    /** The source of this platform; null where there is none. */
    [[nodiscard]] static std::unique_ptr<WifiPlatformMonitor> create();

    using Factory = std::function<std::unique_ptr<WifiPlatformMonitor>()>;
    /** Tests install their own source; takes effect with the next shared state (no monitor
     *  may exist). An empty factory restores the platform's. */
    static void setFactoryForTest(Factory factory);

protected:
    WifiPlatformMonitor();
};

}

#endif
