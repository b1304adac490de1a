#include "networkmanagerwifimonitor_p.h"
#include "onboardlogging_p.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <algorithm>
#include <initializer_list>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
constexpr auto service = "org.freedesktop.NetworkManager"_L1;
constexpr auto rootPath = "/org/freedesktop/NetworkManager"_L1;
constexpr auto rootInterface = "org.freedesktop.NetworkManager"_L1;
constexpr auto deviceInterface = "org.freedesktop.NetworkManager.Device"_L1;
constexpr auto wirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless"_L1;
constexpr auto accessPointInterface = "org.freedesktop.NetworkManager.AccessPoint"_L1;
constexpr auto propertiesInterface = "org.freedesktop.DBus.Properties"_L1;
constexpr uint wifiDeviceType = 2;
// a busy bus must not hold the application up for long
constexpr int callTimeout = 1000; // ms
}

NetworkManagerWifiMonitor::NetworkManagerWifiMonitor()
    : m_bus(QDBusConnection::systemBus())
{
    if (!m_bus.isConnected()) {
        qCDebug(onboardLog) << "no system bus:" << m_bus.lastError().message();
    } else {
        m_watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &NetworkManagerWifiMonitor::checkStatus);
        // of any of NetworkManager's objects: enabling, devices, the active access point
        m_bus.connect(service, QString(), propertiesInterface, u"PropertiesChanged"_s, this,
                      SLOT(propertiesChanged(QString,QVariantMap,QStringList)));
    }
    checkStatus();
}

NetworkManagerWifiMonitor::~NetworkManagerWifiMonitor() = default;

WifiMonitor::Status NetworkManagerWifiMonitor::status(bool networkManagerRunning, bool hasWifiDevice, bool wirelessEnabled)
{
    if (!networkManagerRunning || !hasWifiDevice) {
        return WifiMonitor::NotAvailable;
    }
    return wirelessEnabled ? WifiMonitor::Available : WifiMonitor::WifiNotEnabled;
}

QString NetworkManagerWifiMonitor::ssidFromBytes(const QByteArray &ssid)
{
    return QString::fromUtf8(ssid);
}

bool NetworkManagerWifiMonitor::isRelevantChange(const QString &interface, const QStringList &properties)
{
    const auto any = [&properties](std::initializer_list<QLatin1StringView> names) {
        return std::any_of(names.begin(), names.end(), [&properties](QLatin1StringView name) {
            return properties.contains(name);
        });
    };
    if (interface == rootInterface) {
        return any({"WirelessEnabled"_L1, "Devices"_L1});
    }
    if (interface == wirelessInterface) {
        return any({"ActiveAccessPoint"_L1});
    }
    if (interface == accessPointInterface) {
        return any({"Ssid"_L1});
    }
    return false;
}

void NetworkManagerWifiMonitor::propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
{
    if (isRelevantChange(interface, changed.keys() + invalidated)) {
        checkStatus();
    }
}

QVariant NetworkManagerWifiMonitor::property(const QString &path, const QString &interface, const QString &name) const
{
    auto msg = QDBusMessage::createMethodCall(service, path, propertiesInterface, u"Get"_s);
    msg << interface << name;
    const auto reply = m_bus.call(msg, QDBus::Block, callTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QString NetworkManagerWifiMonitor::wifiDevice() const
{
    const auto msg = QDBusMessage::createMethodCall(service, rootPath, rootInterface, u"GetDevices"_s);
    const auto reply = m_bus.call(msg, QDBus::Block, callTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    const auto answer = reply.arguments().constFirst();
    QList<QDBusObjectPath> devices;
    if (answer.canConvert<QDBusArgument>()) {
        answer.value<QDBusArgument>() >> devices;
    } else {
        devices = answer.value<QList<QDBusObjectPath>>();
    }
    for (const auto &device : devices) {
        if (property(device.path(), deviceInterface, u"DeviceType"_s).toUInt() == wifiDeviceType) {
            return device.path();
        }
    }
    return {};
}

void NetworkManagerWifiMonitor::checkStatus()
{
    const auto running = m_bus.isConnected() && m_bus.interface() && m_bus.interface()->isServiceRegistered(service).value();
    const auto device = running ? wifiDevice() : QString();
    const auto enabled = running && property(rootPath, rootInterface, u"WirelessEnabled"_s).toBool();
    const auto state = status(running, !device.isEmpty(), enabled);

    QString ssid;
    if (state == WifiMonitor::Available) {
        const auto accessPoint = property(device, wirelessInterface, u"ActiveAccessPoint"_s).value<QDBusObjectPath>().path();
        if (!accessPoint.isEmpty() && accessPoint != "/"_L1) {
            ssid = ssidFromBytes(property(accessPoint, accessPointInterface, u"Ssid"_s).toByteArray());
        }
    }
    setSsid(ssid);
    setStatus(state);
}
