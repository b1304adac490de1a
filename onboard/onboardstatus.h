#ifndef MOVARI_ONBOARDSTATUS_H
#define MOVARI_ONBOARDSTATUS_H

#include "movarionboard_export.h"

#include "journey.h"

#include <QObject>

#include <memory>

namespace Movari {

class OnboardStatusPrivate;

/** Whether the device is aboard a vehicle with a known onboard portal, and the vehicle's
 *  position and current journey as that portal tells them.
 *
 *  Every object shows the same process-wide data; the portal is polled at the shortest
 *  interval any of them asks for.
 */
class MOVARI_ONBOARD_EXPORT OnboardStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(float latitude READ latitude NOTIFY positionChanged)
    Q_PROPERTY(float longitude READ longitude NOTIFY positionChanged)
    Q_PROPERTY(bool hasPosition READ hasPosition NOTIFY positionChanged)
    Q_PROPERTY(bool supportsPosition READ supportsPosition NOTIFY supportsPositionChanged)
    /** km/h. */
    Q_PROPERTY(float speed READ speed NOTIFY positionChanged)
    Q_PROPERTY(bool hasSpeed READ hasSpeed NOTIFY positionChanged)
    /** Degrees clockwise from north. */
    Q_PROPERTY(float heading READ heading NOTIFY positionChanged)
    Q_PROPERTY(bool hasHeading READ hasHeading NOTIFY positionChanged)
    /** Metres. */
    Q_PROPERTY(float altitude READ altitude NOTIFY positionChanged)
    Q_PROPERTY(bool hasAltitude READ hasAltitude NOTIFY positionChanged)
    Q_PROPERTY(Movari::Journey journey READ journey NOTIFY journeyChanged)
    Q_PROPERTY(bool hasJourney READ hasJourney NOTIFY journeyChanged)
    Q_PROPERTY(bool supportsJourney READ supportsJourney NOTIFY supportsJourneyChanged)
    /** Seconds between position polls this object asks for; 0 or less asks for none. */
    Q_PROPERTY(int positionUpdateInterval READ positionUpdateInterval WRITE setPositionUpdateInterval NOTIFY updateIntervalChanged)
    /** Seconds between journey polls this object asks for; 0 or less asks for none. */
    Q_PROPERTY(int journeyUpdateInterval READ journeyUpdateInterval WRITE setJourneyUpdateInterval NOTIFY updateIntervalChanged)

public:
    enum Status : int {
        NotConnected = 0,
        Onboard = 1,
        MissingPermissions = 2,
        WifiNotEnabled = 3,
        LocationServiceNotEnabled = 4,
        NotAvailable = 5,
    };
    Q_ENUM(Status)

    explicit OnboardStatus(QObject *parent = nullptr);
    ~OnboardStatus() override;

    [[nodiscard]] Status status() const;
    [[nodiscard]] float latitude() const;
    [[nodiscard]] float longitude() const;
    [[nodiscard]] bool hasPosition() const;
    [[nodiscard]] bool supportsPosition() const;
    [[nodiscard]] float speed() const;
    [[nodiscard]] bool hasSpeed() const;
    [[nodiscard]] float heading() const;
    [[nodiscard]] bool hasHeading() const;
    [[nodiscard]] float altitude() const;
    [[nodiscard]] bool hasAltitude() const;
    [[nodiscard]] Journey journey() const;
    [[nodiscard]] bool hasJourney() const;
    [[nodiscard]] bool supportsJourney() const;

    [[nodiscard]] int positionUpdateInterval() const;
    void setPositionUpdateInterval(int seconds);
    [[nodiscard]] int journeyUpdateInterval() const;
    void setJourneyUpdateInterval(int seconds);

    /** Asks the portal now (unless a request is on its way already). */
    Q_INVOKABLE void requestPosition();
    Q_INVOKABLE void requestJourney();
    /** Asks the platform for what Wi-Fi information needs. */
    Q_INVOKABLE void requestPermissions();

Q_SIGNALS:
    void statusChanged();
    void positionChanged();
    void supportsPositionChanged();
    void journeyChanged();
    void supportsJourneyChanged();
    void updateIntervalChanged();

private:
    std::unique_ptr<OnboardStatusPrivate> d;
};

}

#endif
