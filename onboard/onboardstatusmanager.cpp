/*
 * Turns Wi-Fi changes into an onboard status and polls the matching portal for position and
 * journey. wifiChanged() looks the network name up in a sorted table, loads the portal's backend
 * from its JSON configuration and arms the two poll timers. A timeout sends one request; its
 * answer comes back through positionUpdated() or journeyUpdated(), which store it, signal the
 * change and arm that timer again. While a pending flag is set, no second request of that kind is
 * sent and its timer is not rearmed. Moving to a network without a portal drops the backend and
 * the values it delivered.
 */
#include "onboardstatusmanager.h"
#include "onboardfakemode_p.h"
#include "onboardlogging_p.h"
#include "scriptedrestonboardbackend_p.h"
#include "wifimonitor_p.h"

#include "location.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

// Registers the library's resources again: loading the library did it once, but an
// application may have unregistered them.
static void initOnboardResources()
{
    // Q_INIT_RESOURCE declares an external function, so it only links when used outside any
    // namespace; keep this function above the namespace block.
    Q_INIT_RESOURCE(onboard);
}

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace Movari {

/** One row of the Wi-Fi network table. */
struct AccessPointInfo {
    QString ssid;
    /** Portal configuration. */
    QString id;
};

// Plain state without logic of its own. Its parts depend on each other: replacing the backend must
// clear both pending flags, and dropping it must stop both timers, so change the backend through
// setBackend() only.
class OnboardStatusManagerPrivate
{
public:
    struct Frontend {
        // Not owned. schedule() dereferences it on each update, so a frontend has to unregister
        // before it is destroyed.
        OnboardStatus *frontend = nullptr;
        // Kept because a lambda connection can only be cut singly through its handle.
        QMetaObject::Connection intervalConnection;
    };

    WifiMonitor wifiMonitor;
    /** Sorted by ssid. */
    std::vector<AccessPointInfo> accessPoints;
    OnboardStatus::Status status = OnboardStatus::NotConnected;
    PositionData currentPosition;
    // The fix before the current one, needed only to derive heading and speed in
    // positionUpdated().
    PositionData previousPosition;
    Journey journey;
    // Created on first use by nam() and owned by the manager as its QObject child.
    QNetworkAccessManager *networkAccessManager = nullptr;
    std::unique_ptr<AbstractOnboardBackend> backend;
    /** The portal configuration the backend was made from. */
    QString backendId;
    std::vector<Frontend> frontends;
    QTimer positionTimer;
    QTimer journeyTimer;
    // True from sending a request until its answer arrives or the backend is replaced.
    bool positionPending = false;
    bool journeyPending = false;
};

}

namespace {
constexpr auto onboardDirectory = ":/org.halvo.movari.onboard/"_L1;
// a journey whose arrival lies longer ago than this is over
constexpr qint64 journeyExpiry = 3600; // s

OnboardStatusManager *managerInstance = nullptr;
// Returns a reference so that the test setter can replace the path. As a function-local static the
// string is built on first use, not during library loading.
QString &accessPointFile()
{
    static QString fileName = onboardDirectory + "accesspoints.json"_L1;
    return fileName;
}
// Once set, instance() returns null instead of building a manager that nothing would destroy.
bool shutDown = false;

// Runs while the application object still exists: the manager's timers, network access
// manager and watchdog thread must not outlive it.
void destroyManager()
{
    delete std::exchange(managerInstance, nullptr);
    shutDown = true;
}

// True only when no field at all is set. positionUpdated() stamps each answer with a time, so even
// an answer without any numbers counts as known here, and setStatus() announces its removal.
bool isUnknown(const PositionData &pos)
{
    return std::isnan(pos.latitude) && std::isnan(pos.longitude) && std::isnan(pos.speed) && std::isnan(pos.heading) && std::isnan(pos.altitude)
        && !pos.timestamp.isValid();
}

/** Initial great-circle bearing from the first to the second point, degrees clockwise from north. */
double bearing(double lat1, double lon1, double lat2, double lon2)
{
    const auto toRadians = [](double degrees) {
        return degrees / 180.0 * std::numbers::pi;
    };
    const auto phi1 = toRadians(lat1);
    const auto phi2 = toRadians(lat2);
    const auto deltaLambda = toRadians(lon2 - lon1);
    // atan2 gives -180 to 180 degrees once converted; adding 360 and taking the remainder maps
    // that to 0 up to 360. From (0, 0) to (0, 1) it yields 90, then 450, then 90 (east); to (0,
    // -1) it yields -90, then 270 (west).
    const auto theta = std::atan2(std::sin(deltaLambda) * std::cos(phi2), std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(deltaLambda));
    return std::fmod(theta / std::numbers::pi * 180.0 + 360.0, 360.0);
}

using Frontends = std::vector<OnboardStatusManagerPrivate::Frontend>;

/** (Re)starts @p timer for the shortest interval a frontend asks for. A running timer that
 *  fires sooner keeps its time: restarting it would move each poll of one kind closer to the
 *  previous one whenever the other kind's answer comes in. */
void schedule(QTimer &timer, const Frontends &frontends, int (OnboardStatus::*intervalOf)() const, bool force, const char *what)
{
    // INT_MAX stands for "nobody asks". Intervals of zero or less are skipped, so frontends asking
    // for 0, 30 and 10 seconds give 10.
    int interval = INT_MAX;
    for (const auto &f : frontends) {
        const auto i = (f.frontend->*intervalOf)();
        if (i > 0) {
            interval = std::min(interval, i);
        }
    }
    // With no interval wanted and nothing running, even a forced call leaves the timer off.
    if (!timer.isActive() && interval == INT_MAX) {
        return;
    }
    // in 64 bits: seconds beyond INT_MAX / 1000 must not overflow into a negative start
    const auto ms = int(std::min<qint64>(qint64(interval) * 1000, INT_MAX));
    // With 4000 ms left and a 10 s interval the timer is left alone; with 15000 ms left it is
    // restarted at 10000 ms.
    if (!force && timer.isActive() && timer.remainingTime() <= ms) {
        qCDebug(onboardLog) << what << timer.remainingTime() << "ms left";
        return;
    }
    qCDebug(onboardLog) << what << interval << force;
    timer.start(force ? 0 : ms);
}
}

OnboardStatusManager::OnboardStatusManager()
    : d(std::make_unique<OnboardStatusManagerPrivate>())
{
    initOnboardResources();

    // Single-shot, because the next poll may only be armed once the last answer is in; a repeating
    // timer would keep firing during a slow request. Very coarse timers keep whole-second
    // accuracy, which suits intervals given in seconds.
    for (auto timer : {&d->positionTimer, &d->journeyTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::VeryCoarseTimer);
    }
    connect(&d->positionTimer, &QTimer::timeout, this, &OnboardStatusManager::requestPosition);
    connect(&d->journeyTimer, &QTimer::timeout, this, &OnboardStatusManager::requestJourney);

    connect(&d->wifiMonitor, &WifiMonitor::statusChanged, this, &OnboardStatusManager::wifiChanged);
    connect(&d->wifiMonitor, &WifiMonitor::wifiChanged, this, &OnboardStatusManager::wifiChanged);
    // Picks up the state the monitor already has, since no signal may follow for it.
    // managerInstance is still null here, so nothing reached from this call may use instance().
    wifiChanged();
}

// Defined here because the unique_ptr needs the complete private class to delete it, and the
// header only forward-declares that class.
OnboardStatusManager::~OnboardStatusManager() = default;

OnboardStatusManager *OnboardStatusManager::instance()
{
    if (!managerInstance && !shutDown) {
        // The static makes the registration happen once per process, even when resetForTest()
        // leads to several managers.
        static const bool teardownRegistered = []() {
            qAddPostRoutine(destroyManager);
            return true;
        }();
        Q_UNUSED(teardownRegistered);
        managerInstance = new OnboardStatusManager;
    }
    return managerInstance;
}

void OnboardStatusManager::resetForTest()
{
    // shutDown stays false, unlike in destroyManager(), which is what lets instance() build
    // another manager.
    delete std::exchange(managerInstance, nullptr);
}

void OnboardStatusManager::setAccessPointFileForTest(const QString &fileName)
{
    accessPointFile() = fileName.isEmpty() ? onboardDirectory + "accesspoints.json"_L1 : fileName;
}

std::unique_ptr<AbstractOnboardBackend> OnboardStatusManager::createBackend(const QString &id)
{
    QFile file(onboardDirectory + id + ".json"_L1);
    if (!file.open(QFile::ReadOnly)) {
        qCWarning(onboardLog) << "Failed to open onboard API configuration:" << file.errorString() << file.fileName();
        return {};
    }
    // Unparsable JSON gives an empty object, so it ends in the warning about the backend name
    // below.
    const auto config = QJsonDocument::fromJson(file.readAll()).object();

    const auto backendName = config.value("backend"_L1).toString();
    if (backendName != "ScriptedRestOnboardBackend"_L1) {
        qCWarning(onboardLog) << "Failed to create onboard API backend:" << backendName;
        return {};
    }
    std::unique_ptr<AbstractOnboardBackend> backend = std::make_unique<ScriptedRestOnboardBackend>();

    const auto options = config.value("options"_L1).toObject();
    const auto mo = backend->metaObject();
    // Each option key has to be the name of a Qt property of the backend class. An unknown key is
    // reported and skipped; the other options still apply.
    for (auto it = options.begin(); it != options.end(); ++it) {
        const auto idx = mo->indexOfProperty(it.key().toUtf8().constData());
        if (idx < 0) {
            qCWarning(onboardLog) << "Unknown backend setting:" << it.key();
            continue;
        }
        const auto prop = mo->property(idx);
        auto value = it.value().toVariant();
        if (prop.metaType() == QMetaType::fromType<QUrl>() && it.value().isString()) {
            value = QUrl(it.value().toString());
        }
        prop.write(backend.get(), value);
    }
    return backend;
}

OnboardStatus::Status OnboardStatusManager::status() const
{
    return d->status;
}

PositionData OnboardStatusManager::positionData() const
{
    return d->currentPosition;
}

Journey OnboardStatusManager::journey() const
{
    return d->journey;
}

bool OnboardStatusManager::supportsPosition() const
{
    return d->backend && d->backend->supportsPosition();
}

bool OnboardStatusManager::supportsJourney() const
{
    return d->backend && d->backend->supportsJourney();
}

void OnboardStatusManager::requestPosition()
{
    // a backend answers only for what it supports (the recorded answers stand in for everything)
    if (!d->backend || d->positionPending || (!OnboardFakeMode::isEnabled() && !d->backend->supportsPosition())) {
        return;
    }
    // Must be set before the call: in fake mode the backend answers inside requestPosition(), and
    // positionUpdated() clears the flag there. Set afterwards, it would stay true and block each
    // later poll.
    d->positionPending = true;
    d->backend->requestPosition(nam());
}

void OnboardStatusManager::requestJourney()
{
    if (!d->backend || d->journeyPending || (!OnboardFakeMode::isEnabled() && !d->backend->supportsJourney())) {
        return;
    }
    // Set before the call for the same reason as in requestPosition().
    d->journeyPending = true;
    d->backend->requestJourney(nam());
}

void OnboardStatusManager::requestPermissions()
{
    d->wifiMonitor.requestPermissions();
}

void OnboardStatusManager::registerFrontend(OnboardStatus *frontend)
{
    qCDebug(onboardLog) << "registering onboard frontend";
    // A changed interval forces a poll at once instead of waiting for a timer started with the old
    // one.
    auto connection = connect(frontend, &OnboardStatus::updateIntervalChanged, this, [this]() {
        scheduleUpdate(true);
    });
    d->frontends.push_back({frontend, connection});
    scheduleUpdate(true);
}

void OnboardStatusManager::unregisterFrontend(OnboardStatus *frontend)
{
    qCDebug(onboardLog) << "unregistering onboard frontend";
    const auto it = std::find_if(d->frontends.begin(), d->frontends.end(), [frontend](const auto &f) {
        return f.frontend == frontend;
    });
    if (it != d->frontends.end()) {
        disconnect(it->intervalConnection);
        d->frontends.erase(it);
    }
    // Unforced, so the remaining frontends keep the running timers' pace; when the last one
    // leaves, scheduleUpdate() stops both timers.
    scheduleUpdate(false);
}

const QTimer &OnboardStatusManager::positionTimer() const
{
    return d->positionTimer;
}

const QTimer &OnboardStatusManager::journeyTimer() const
{
    return d->journeyTimer;
}

void OnboardStatusManager::wifiChanged()
{
    auto ssid = d->wifiMonitor.ssid();
    int state = d->wifiMonitor.status();
    // In fake mode name and state both come from the recorded configuration, and the real monitor
    // only triggers the evaluation.
    if (OnboardFakeMode::isEnabled()) {
        const auto config = OnboardFakeMode::configuration();
        ssid = config.value("ssid"_L1).toString();
        // an unknown name gives -1, which changes nothing below
        state = QMetaEnum::fromType<WifiMonitor::Status>().keyToValue(config.value("wifiStatus"_L1).toString().toUtf8().constData());
    }
    qCDebug(onboardLog) << "Wi-Fi changed:" << ssid << state;

    switch (state) {
    case WifiMonitor::NotAvailable:
        setStatus(OnboardStatus::NotAvailable);
        return;
    case WifiMonitor::Available:
        break;
    case WifiMonitor::WifiNotEnabled:
        setStatus(OnboardStatus::WifiNotEnabled);
        return;
    case WifiMonitor::LocationServiceNotEnabled:
        setStatus(OnboardStatus::LocationServiceNotEnabled);
        return;
    case WifiMonitor::NoPermission:
        setStatus(OnboardStatus::MissingPermissions);
        return;
    default:
        return;
    }

    if (ssid.isEmpty()) {
        setStatus(OnboardStatus::NotConnected);
        return;
    }
    loadAccessPointData();
    // The comparison has to match the sort in loadAccessPointData(). lower_bound finds the first
    // name not less than ssid, which may be a different one, so equality is checked afterwards.
    // The match is exact, including case.
    const auto it = std::lower_bound(d->accessPoints.begin(), d->accessPoints.end(), ssid, [](const AccessPointInfo &info, const QString &ssid) {
        return info.ssid < ssid;
    });
    if (it == d->accessPoints.end() || it->ssid != ssid) {
        setStatus(OnboardStatus::NotConnected);
        return;
    }

    // a fresh backend would drop the requests on their way
    const bool newBackend = !d->backend || d->backendId != it->id;
    if (newBackend) {
        loadBackend(it->id);
    }
    // loadBackend() leaves no backend when the configuration is missing or names an unknown class;
    // such a network counts as not connected.
    if (!d->backend) {
        setStatus(OnboardStatus::NotConnected);
    } else if (d->status != OnboardStatus::Onboard) {
        // The backend is already in place, so a listener that asks supportsPosition() on this
        // signal gets the new portal's answer.
        d->status = OnboardStatus::Onboard;
        Q_EMIT statusChanged();
    }
    // a new portal is asked at once; the same one again keeps its polls' pace
    scheduleUpdate(newBackend);
}

void OnboardStatusManager::setStatus(OnboardStatus::Status status)
{
    if (d->status == status) {
        return;
    }
    d->status = status;
    bool positionCleared = false;
    bool journeyCleared = false;
    if (status != OnboardStatus::Onboard) {
        // Noted before the values are cleared, so that the signals below are sent only for data
        // that was really there.
        positionCleared = !isUnknown(d->currentPosition);
        journeyCleared = !d->journey.sections().empty();
        d->currentPosition = {};
        d->previousPosition = {};
        d->journey = {};
        // off the vehicle the old portal's host may be anyone's
        setBackend({}, {});
        d->positionTimer.stop();
        d->journeyTimer.stop();
    }
    // Signalled after all state has been reset, so listeners never read a mix of the new status
    // and old values.
    Q_EMIT statusChanged();
    if (positionCleared) {
        Q_EMIT positionChanged();
    }
    if (journeyCleared) {
        Q_EMIT journeyChanged();
    }
}

void OnboardStatusManager::loadAccessPointData()
{
    // The table is read once and kept. After a failed load it is still empty, so the next named
    // network tries again.
    if (!d->accessPoints.empty()) {
        return;
    }
    QFile file(accessPointFile());
    if (!file.open(QFile::ReadOnly)) {
        qCWarning(onboardLog) << "Failed to load access point database:" << file.errorString() << file.fileName();
        return;
    }
    QJsonParseError error;
    const auto rows = QJsonDocument::fromJson(file.readAll(), &error).array();
    if (error.error != QJsonParseError::NoError) {
        qCWarning(onboardLog) << "Failed to parse access point data:" << error.errorString();
        return;
    }
    d->accessPoints.reserve(rows.size());
    for (const auto &row : rows) {
        const auto obj = row.toObject();
        d->accessPoints.push_back({obj.value("ssid"_L1).toString(), obj.value("id"_L1).toString()});
    }
    std::sort(d->accessPoints.begin(), d->accessPoints.end(), [](const auto &lhs, const auto &rhs) {
        return lhs.ssid < rhs.ssid;
    });
}

void OnboardStatusManager::loadBackend(const QString &id)
{
    // A null result is passed on as well: setBackend() then removes the previous portal's backend.
    // The connections belong to the new object and vanish with it.
    auto backend = createBackend(id);
    if (backend) {
        connect(backend.get(), &AbstractOnboardBackend::positionReceived, this, &OnboardStatusManager::positionUpdated);
        connect(backend.get(), &AbstractOnboardBackend::journeyReceived, this, &OnboardStatusManager::journeyUpdated);
    }
    setBackend(std::move(backend), id);
}

void OnboardStatusManager::setBackend(std::unique_ptr<AbstractOnboardBackend> &&backend, const QString &id)
{
    // Support is read before the swap because afterwards the old backend is gone and the change
    // could not be detected.
    const auto hadPosition = supportsPosition();
    const auto hadJourney = supportsJourney();
    // Destroys the old backend, and with it the network replies it has as children, so their
    // handlers no longer run.
    d->backend = std::move(backend);
    d->backendId = d->backend ? id : QString();
    // the old backend's answers won't come anymore
    d->positionPending = false;
    // A flag left set would make requests return early and keep scheduleUpdate() from arming that
    // timer, so polling of that kind would stop.
    d->journeyPending = false;
    if (supportsPosition() != hadPosition) {
        Q_EMIT supportsPositionChanged();
    }
    if (supportsJourney() != hadJourney) {
        Q_EMIT supportsJourneyChanged();
    }
}

// Failed requests arrive here too, as an empty PositionData, so polling goes on after an error.
// Such an answer replaces the current position, and the next real fix then has no predecessor to
// derive heading and speed from.
void OnboardStatusManager::positionUpdated(const PositionData &pos)
{
    d->positionPending = false;
    d->previousPosition = d->currentPosition;
    d->currentPosition = pos;
    auto &cur = d->currentPosition;
    const auto &prev = d->previousPosition;
    if (!cur.timestamp.isValid()) {
        // The time of receipt stands in, so that the next answer has a time to measure its speed
        // against.
        cur.timestamp = QDateTime::currentDateTime();
    }

    // heading and speed from the last two fixes, where the portal gives none
    if (!std::isnan(cur.latitude) && !std::isnan(cur.longitude) && !std::isnan(prev.latitude) && !std::isnan(prev.longitude)) {
        const auto distance = Location::distance(cur.latitude, cur.longitude, prev.latitude, prev.longitude);
        // At 10 m or less the heading stays unknown, as small differences between fixes say little
        // about direction.
        if (std::isnan(cur.heading) && distance > 10.0f) {
            cur.heading = static_cast<float>(bearing(prev.latitude, prev.longitude, cur.latitude, cur.longitude));
        }
        if (std::isnan(cur.speed)) {
            const auto seconds = prev.timestamp.secsTo(cur.timestamp);
            // Excludes division by zero and timestamps that run backwards. Otherwise 500 m in 20 s
            // gives 500 * 3.6 / 20 = 90 km/h.
            if (seconds >= 1) {
                cur.speed = static_cast<float>(distance * 3.6 / static_cast<double>(seconds));
            }
        }
    }

    Q_EMIT positionChanged();
    // The pending flag is clear now, so the timer can be armed. The interval counts from the
    // answer: at 10 s, with a reply that took 3 s, polls are 13 s apart.
    scheduleUpdate(false);
}

void OnboardStatusManager::journeyUpdated(const Journey &journey)
{
    d->journeyPending = false;
    d->journey = journey;
    if (!OnboardFakeMode::keepsOldJourneys()) {
        // portals with only scheduled times count by those
        auto arrival = journey.expectedArrivalTime();
        if (!arrival.isValid()) {
            arrival = journey.scheduledArrivalTime();
        }
        // With an arrival at 14:00 the journey is kept until 15:00 and replaced by an empty one
        // after that. A journey without any arrival time is dropped as well.
        if (!arrival.isValid() || arrival.addSecs(journeyExpiry) < QDateTime::currentDateTime()) {
            d->journey = {};
        }
    }
    Q_EMIT journeyChanged();
    scheduleUpdate(false);
}

// With force, timers fire at once; otherwise they are started or shortened as schedule() decides.
// A kind with a pending request is left out, because its answer calls this again.
void OnboardStatusManager::scheduleUpdate(bool force)
{
    if (!d->backend || d->frontends.empty()) {
        d->positionTimer.stop();
        d->journeyTimer.stop();
        return;
    }
    if (!d->positionPending) {
        schedule(d->positionTimer, d->frontends, &OnboardStatus::positionUpdateInterval, force, "next position update:");
    }
    if (!d->journeyPending) {
        schedule(d->journeyTimer, d->frontends, &OnboardStatus::journeyUpdateInterval, force, "next journey update:");
    }
}

QNetworkAccessManager *OnboardStatusManager::nam()
{
    if (!d->networkAccessManager) {
        d->networkAccessManager = new QNetworkAccessManager(this);
        // Follows redirects, but not from https to http.
        d->networkAccessManager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return d->networkAccessManager;
}
