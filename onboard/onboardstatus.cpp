/*
 * Presents the process-wide OnboardStatusManager as an object with properties. Reads and requests
 * go straight to the manager, whose change signals are passed on, so objects of this class agree
 * without holding copies. The only state kept here is the two polling intervals. Each object
 * registers with the manager for its lifetime, and every access allows for the manager being gone
 * already.
 */
#include "onboardstatus.h"
#include "onboardstatusmanager.h"

#include <cmath>

using namespace Movari;

namespace Movari {
// The intervals this object asks for, in seconds; the initial -1 asks for no polling.
class OnboardStatusPrivate
{
public:
    int positionUpdateInterval = -1;
    int journeyUpdateInterval = -1;
};
}

namespace {
// the values of a manager that is gone (the application is shutting down)
PositionData positionOf(const OnboardStatusManager *manager)
{
    return manager ? manager->positionData() : PositionData{};
}
}

OnboardStatus::OnboardStatus(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<OnboardStatusPrivate>())
{
    auto manager = OnboardStatusManager::instance();
    // Without a manager the object stays unconnected and reports its fallback values.
    if (!manager) {
        return;
    }
    connect(manager, &OnboardStatusManager::statusChanged, this, &OnboardStatus::statusChanged);
    connect(manager, &OnboardStatusManager::positionChanged, this, &OnboardStatus::positionChanged);
    connect(manager, &OnboardStatusManager::supportsPositionChanged, this, &OnboardStatus::supportsPositionChanged);
    connect(manager, &OnboardStatusManager::journeyChanged, this, &OnboardStatus::journeyChanged);
    connect(manager, &OnboardStatusManager::supportsJourneyChanged, this, &OnboardStatus::supportsJourneyChanged);
    // Registered after the connections are made, so changes signalled during registration already
    // reach this object.
    manager->registerFrontend(this);
}

OnboardStatus::~OnboardStatus()
{
    // The manager is looked up again instead of being remembered, as it may have been destroyed
    // before this object.
    if (auto manager = OnboardStatusManager::instance()) {
        manager->unregisterFrontend(this);
    }
}

OnboardStatus::Status OnboardStatus::status() const
{
    const auto manager = OnboardStatusManager::instance();
    return manager ? manager->status() : NotConnected;
}

float OnboardStatus::latitude() const
{
    return positionOf(OnboardStatusManager::instance()).latitude;
}

float OnboardStatus::longitude() const
{
    return positionOf(OnboardStatusManager::instance()).longitude;
}

bool OnboardStatus::hasPosition() const
{
    const auto pos = positionOf(OnboardStatusManager::instance());
    // NaN marks a value that isn't known. Both coordinates are needed, so a latitude alone is no
    // position.
    return !std::isnan(pos.latitude) && !std::isnan(pos.longitude);
}

bool OnboardStatus::supportsPosition() const
{
    const auto manager = OnboardStatusManager::instance();
    return manager && manager->supportsPosition();
}

float OnboardStatus::speed() const
{
    return positionOf(OnboardStatusManager::instance()).speed;
}

bool OnboardStatus::hasSpeed() const
{
    return !std::isnan(speed());
}

float OnboardStatus::heading() const
{
    return positionOf(OnboardStatusManager::instance()).heading;
}

bool OnboardStatus::hasHeading() const
{
    return !std::isnan(heading());
}

float OnboardStatus::altitude() const
{
    return positionOf(OnboardStatusManager::instance()).altitude;
}

bool OnboardStatus::hasAltitude() const
{
    return !std::isnan(altitude());
}

Journey OnboardStatus::journey() const
{
    const auto manager = OnboardStatusManager::instance();
    return manager ? manager->journey() : Journey();
}

bool OnboardStatus::hasJourney() const
{
    // An empty journey stands for "none", which also covers a failed request and a manager that is
    // gone.
    return !journey().sections().empty();
}

bool OnboardStatus::supportsJourney() const
{
    const auto manager = OnboardStatusManager::instance();
    return manager && manager->supportsJourney();
}

int OnboardStatus::positionUpdateInterval() const
{
    return d->positionUpdateInterval;
}

void OnboardStatus::setPositionUpdateInterval(int seconds)
{
    // Setting the same value again emits nothing, which keeps property bindings from looping.
    if (d->positionUpdateInterval == seconds) {
        return;
    }
    d->positionUpdateInterval = seconds;
    // Both intervals share this signal, so a receiver can't tell from it which one changed and has
    // to read both.
    Q_EMIT updateIntervalChanged();
}

int OnboardStatus::journeyUpdateInterval() const
{
    return d->journeyUpdateInterval;
}

void OnboardStatus::setJourneyUpdateInterval(int seconds)
{
    if (d->journeyUpdateInterval == seconds) {
        return;
    }
    d->journeyUpdateInterval = seconds;
    Q_EMIT updateIntervalChanged();
}

void OnboardStatus::requestPosition()
{
    // Requests are dropped silently once the manager is gone; no signal follows from here.
    if (auto manager = OnboardStatusManager::instance()) {
        manager->requestPosition();
    }
}

void OnboardStatus::requestJourney()
{
    if (auto manager = OnboardStatusManager::instance()) {
        manager->requestJourney();
    }
}

void OnboardStatus::requestPermissions()
{
    if (auto manager = OnboardStatusManager::instance()) {
        manager->requestPermissions();
    }
}
