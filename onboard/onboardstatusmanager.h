#ifndef MOVARI_ONBOARDSTATUSMANAGER_H
#define MOVARI_ONBOARDSTATUSMANAGER_H

#include "movarionboard_export.h"
#include "onboardstatus.h"
#include "positiondata.h"

#include <QObject>

#include <memory>

class QNetworkAccessManager;
class QString;
class QTimer;

namespace Movari {

class AbstractOnboardBackend;
class OnboardStatusManagerPrivate;

/** The process-wide onboard state behind every OnboardStatus: maps the Wi-Fi network to a
 *  portal, polls the portal as often as the frontends ask and keeps the latest values.
 */
class MOVARI_ONBOARD_AUTOTEST_EXPORT OnboardStatusManager : public QObject
{
    Q_OBJECT
public:
    ~OnboardStatusManager() override;

    /** The manager, created on first use; null once the application is shutting down. */
    [[nodiscard]] static OnboardStatusManager *instance();

    /** The backend that the portal configuration @p id describes; null (with a warning)
     *  when there is no such configuration or it names no known backend class. */
    [[nodiscard]] MOVARI_ONBOARD_EXPORT static std::unique_ptr<AbstractOnboardBackend> createBackend(const QString &id);

    [[nodiscard]] OnboardStatus::Status status() const;
    [[nodiscard]] PositionData positionData() const;
    [[nodiscard]] Journey journey() const;
    [[nodiscard]] bool supportsPosition() const;
    [[nodiscard]] bool supportsJourney() const;

    void requestPosition();
    void requestJourney();
    void requestPermissions();

    void registerFrontend(OnboardStatus *frontend);
    void unregisterFrontend(OnboardStatus *frontend);

    /** For tests: the two poll timers. */
    [[nodiscard]] const QTimer &positionTimer() const;
    [[nodiscard]] const QTimer &journeyTimer() const;
    /** For tests: destroys the manager (no frontend may exist); the next instance() makes a fresh one. */
    static void resetForTest();
    /** For tests: reads the Wi-Fi network table from @p fileName; empty restores the built-in one. */
    static void setAccessPointFileForTest(const QString &fileName);

Q_SIGNALS:
    void statusChanged();
    void positionChanged();
    void supportsPositionChanged();
    void journeyChanged();
    void supportsJourneyChanged();

private:
    OnboardStatusManager();

    void wifiChanged();
    void setStatus(OnboardStatus::Status status);
    void loadAccessPointData();
    void loadBackend(const QString &id);
    /** Puts @p backend (or none) in place, with the support signals where support changes. */
    void setBackend(std::unique_ptr<AbstractOnboardBackend> &&backend, const QString &id);
    void positionUpdated(const PositionData &pos);
    void journeyUpdated(const Journey &journey);
    void scheduleUpdate(bool force);
    [[nodiscard]] QNetworkAccessManager *nam();

    std::unique_ptr<OnboardStatusManagerPrivate> d;
};

}

#endif
