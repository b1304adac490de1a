/*
 * Works out the Wi-Fi state and network name by a chain of asynchronous D-Bus calls. A check asks
 * the bus whether NetworkManager runs, then reads the Wi-Fi switch and the devices' types side by
 * side, and if Wi-Fi is usable follows the device's active access point to its SSID. Each path
 * ends in finishCheck, which publishes the result and frees the monitor for the next check.
 * Property changes and a change of the service's owner start a check; those that arrive during one
 * are merged into a single repeat.
 */
#include "networkmanagerwifimonitor_p.h"
#include "onboardlogging_p.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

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
constexpr auto busService = "org.freedesktop.DBus"_L1;
constexpr auto busPath = "/org/freedesktop/DBus"_L1;
// The DeviceType value that readDevices looks for. A type that could not be read stays 0 and so
// doesn't match.
constexpr uint wifiDeviceType = 2;
// a busy bus must not keep a check from ending for long
constexpr int callTimeout = 1000; // ms

// Unpacks a list of object paths from a reply, which may arrive as a still marshalled
// QDBusArgument or as a finished list. Other content gives an empty list.
QList<QDBusObjectPath> objectPaths(const QVariant &answer)
{
    QList<QDBusObjectPath> paths;
    if (answer.canConvert<QDBusArgument>()) {
        answer.value<QDBusArgument>() >> paths;
    } else {
        paths = answer.value<QList<QDBusObjectPath>>();
    }
    return paths;
}
}

NetworkManagerWifiMonitor::NetworkManagerWifiMonitor()
    : NetworkManagerWifiMonitor(QDBusConnection::systemBus())
{
}

NetworkManagerWifiMonitor::NetworkManagerWifiMonitor(const QDBusConnection &bus)
    : m_bus(bus)
{
    if (!m_bus.isConnected()) {
        qCDebug(onboardLog) << "no system bus:" << m_bus.lastError().message();
    } else {
        // An owner change covers NetworkManager starting, stopping and being replaced, so each of
        // these leads to a new check.
        m_watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &NetworkManagerWifiMonitor::checkStatus);
        // of any of NetworkManager's objects: enabling, devices, the active access point. By
        // interface, not by sender: a sender's name would make Qt ask the bus for its owner
        // there and then, a blocking call.
        for (const auto interface : {rootInterface, wirelessInterface, accessPointInterface}) {
            // The interface name is matched against the signal's first argument, which for
            // PropertiesChanged is the interface whose properties changed. The signature has to
            // agree with the slot's three parameters.
            m_bus.connect(QString(), QString(), propertiesInterface, u"PropertiesChanged"_s, {interface}, u"sa{sv}as"_s, this,
                          SLOT(propertiesChanged(QString,QVariantMap,QStringList)));
        }
    }
    // The first check gives the initial state. Without a bus it ends at once as NotAvailable.
    checkStatus();
}

NetworkManagerWifiMonitor::~NetworkManagerWifiMonitor() = default;

WifiMonitor::Status NetworkManagerWifiMonitor::status(bool networkManagerRunning, bool hasWifiDevice, bool wirelessEnabled)
{
    // A missing service or device outweighs the switch: with no Wi-Fi device the state is
    // NotAvailable even if wireless is enabled.
    if (!networkManagerRunning || !hasWifiDevice) {
        return WifiMonitor::NotAvailable;
    }
    return wirelessEnabled ? WifiMonitor::Available : WifiMonitor::WifiNotEnabled;
}

QString NetworkManagerWifiMonitor::ssidFromBytes(const QByteArray &ssid)
{
    // An SSID is a plain byte sequence with no stated encoding; bytes that aren't valid UTF-8 turn
    // into replacement characters.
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
    // Invalidated properties come by name only, without a value. They count like changed ones,
    // because a check reads all values afresh anyway.
    if (isRelevantChange(interface, changed.keys() + invalidated)) {
        checkStatus();
    }
}

void NetworkManagerWifiMonitor::call(const QDBusMessage &message, const std::function<void(const QDBusMessage &)> &handler)
{
    // the watcher is a child: a monitor that goes drops the answers on their way
    auto watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, handler]() {
        // The watcher is still emitting its signal here, so it may only be deleted later; its
        // reply stays readable for the handler.
        watcher->deleteLater();
        handler(watcher->reply());
    });
}

void NetworkManagerWifiMonitor::readProperty(const QString &path, const QString &interface, const QString &name,
                                             const std::function<void(const QVariant &)> &handler)
{
    auto msg = QDBusMessage::createMethodCall(service, path, propertiesInterface, u"Get"_s);
    msg << interface << name;
    call(msg, [handler](const QDBusMessage &reply) {
        // The handler runs on failure too, with an invalid value, so a chain of calls always goes
        // on to its end and m_checking is released.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            handler({});
            return;
        }
        // Get wraps the value in a D-Bus variant, which is taken off here.
        handler(reply.arguments().constFirst().value<QDBusVariant>().variant());
    });
}

void NetworkManagerWifiMonitor::checkStatus()
{
    // However many requests come in during a check, they leave one flag: three changes lead to one
    // further check, not three.
    if (m_checking) {
        m_checkAgain = true;
        return;
    }
    m_checking = true;
    // Cleared before anything is read, so that a change from here on asks for a repeat.
    m_checkAgain = false;
    if (!m_bus.isConnected()) {
        finishCheck(WifiMonitor::NotAvailable, {});
        return;
    }
    // The question goes to the bus itself, so an absent NetworkManager is an ordinary "false". An
    // error or a timeout counts as not running as well.
    auto msg = QDBusMessage::createMethodCall(busService, busPath, busService, u"NameHasOwner"_s);
    msg << QString(service);
    call(msg, [this](const QDBusMessage &reply) {
        const auto running = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().constFirst().toBool();
        if (running) {
            readDevices();
        } else {
            finishCheck(status(false, false, false), {});
        }
    });
}

void NetworkManagerWifiMonitor::readDevices()
{
    // what the devices' types and the Wi-Fi switch say, once all answers are in
    struct Answers {
        QList<QDBusObjectPath> devices;
        // Parallel to devices: types[i] belongs to devices[i], whatever order the answers come in.
        std::vector<uint> types;
        bool enabled = false;
        int pending = 0;
    };
    auto answers = std::make_shared<Answers>();
    const auto answered = [this, answers]() {
        // Each answer, failed or not, counts down once; only the last one goes on to evaluate. The
        // shared Answers lives as long as a handler still holds it.
        if (--answers->pending > 0) {
            return;
        }
        // the first Wi-Fi device in NetworkManager's order
        QString device;
        for (qsizetype i = 0; i < answers->devices.size() && device.isEmpty(); ++i) {
            if (answers->types[i] == wifiDeviceType) {
                device = answers->devices[i].path();
            }
        }
        const auto state = status(true, !device.isEmpty(), answers->enabled);
        if (state == WifiMonitor::Available) {
            readSsid(device);
        } else {
            finishCheck(state, {});
        }
    };

    // One for the switch and one for the device list. With two devices, if the switch answers
    // first, the count goes 2, 1, then 3 as the list adds its devices, 2 for the list itself, and
    // 1 and 0 for the types.
    answers->pending = 2;
    readProperty(rootPath, rootInterface, u"WirelessEnabled"_s, [answers, answered](const QVariant &value) {
        answers->enabled = value.toBool();
        answered();
    });
    call(QDBusMessage::createMethodCall(service, rootPath, rootInterface, u"GetDevices"_s), [this, answers, answered](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            answers->devices = objectPaths(reply.arguments().constFirst());
        }
        // Every slot exists before the first type is requested, so a handler can write to its
        // index directly.
        answers->types.assign(answers->devices.size(), 0);
        // Added before the list's own answer is counted below; otherwise the count could reach 0
        // with the types still unread. An empty or failed list adds nothing and ends as
        // NotAvailable once the switch has answered.
        answers->pending += int(answers->devices.size());
        for (qsizetype i = 0; i < answers->devices.size(); ++i) {
            readProperty(answers->devices[i].path(), deviceInterface, u"DeviceType"_s, [answers, answered, i](const QVariant &value) {
                answers->types[i] = value.toUInt();
                answered();
            });
        }
        answered();
    });
}

void NetworkManagerWifiMonitor::readSsid(const QString &device)
{
    readProperty(device, wirelessInterface, u"ActiveAccessPoint"_s, [this](const QVariant &value) {
        const auto accessPoint = value.value<QDBusObjectPath>().path();
        // NetworkManager gives "/" when there is no active access point, and a failed read gives
        // an empty path. Wi-Fi is available in both cases, just without a network name.
        if (accessPoint.isEmpty() || accessPoint == "/"_L1) {
            finishCheck(WifiMonitor::Available, {});
            return;
        }
        readProperty(accessPoint, accessPointInterface, u"Ssid"_s, [this](const QVariant &ssid) {
            finishCheck(WifiMonitor::Available, ssidFromBytes(ssid.toByteArray()));
        });
    });
}

void NetworkManagerWifiMonitor::finishCheck(WifiMonitor::Status state, const QString &ssid)
{
    // The name is set first, so that it already fits the state when setStatus runs.
    setSsid(ssid);
    setStatus(state);
    // Must be cleared before the repeat: checkStatus would otherwise only set m_checkAgain again
    // and no check would ever run.
    m_checking = false;
    if (m_checkAgain) {
        checkStatus();
    }
}
