#ifndef MOVARI_ABSTRACTONBOARDBACKEND_H
#define MOVARI_ABSTRACTONBOARDBACKEND_H

#include "movarionboard_export.h"
#include "positiondata.h"

#include "journey.h"

#include <QObject>

class QNetworkAccessManager;

namespace Movari {

/** Interface of one onboard portal: answers requests for the vehicle's position and its
 *  current journey through signals. Every answered request emits exactly one signal; a
 *  failure emits an unknown position or an empty journey.
 */
class MOVARI_ONBOARD_EXPORT AbstractOnboardBackend : public QObject
{
    Q_OBJECT
public:
    explicit AbstractOnboardBackend(QObject *parent = nullptr);
    ~AbstractOnboardBackend() override;

    [[nodiscard]] virtual bool supportsPosition() const = 0;
    [[nodiscard]] virtual bool supportsJourney() const = 0;
    virtual void requestPosition(QNetworkAccessManager *nam) = 0;
    virtual void requestJourney(QNetworkAccessManager *nam) = 0;

Q_SIGNALS:
    void positionReceived(const Movari::PositionData &pos);
    void journeyReceived(const Movari::Journey &journey);
};

}

#endif
