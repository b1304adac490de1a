/*
 * Chooses the source of Wi-Fi reports when the first monitor sets up the shared state: an
 * installed test factory wins, then NetworkManager where D-Bus support is built in. Otherwise the
 * result is null, so callers check the pointer before using it.
 */
#include "wifiplatformmonitor_p.h"

#ifdef MOVARI_ONBOARD_HAVE_DBUS
#include "networkmanagerwifimonitor_p.h"
#endif

using namespace Movari;

namespace {
WifiPlatformMonitor::Factory &testFactory()
{
    static WifiPlatformMonitor::Factory factory;
    return factory;
}
}

WifiPlatformMonitor::WifiPlatformMonitor() = default;
WifiPlatformMonitor::~WifiPlatformMonitor() = default;

std::unique_ptr<WifiPlatformMonitor> WifiPlatformMonitor::create()
{
    if (testFactory()) {
        return testFactory()();
    }
#ifdef MOVARI_ONBOARD_HAVE_DBUS
    return std::make_unique<NetworkManagerWifiMonitor>();
#else
    return {};
#endif
}

void WifiPlatformMonitor::setFactoryForTest(Factory factory)
{
    testFactory() = std::move(factory);
}
