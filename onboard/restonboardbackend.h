#ifndef MOVARI_RESTONBOARDBACKEND_H
#define MOVARI_RESTONBOARDBACKEND_H

#include "abstractonboardbackend.h"

#include <QNetworkRequest>

#include <functional>
#include <optional>

class QJsonValue;

namespace Movari {

/** A portal that answers HTTP GET requests with JSON; subclasses build the requests and
 *  read the answers.
 *
 *  In fake mode every request is answered at once from the recorded answer files instead.
 */
class MOVARI_ONBOARD_EXPORT RestOnboardBackend : public AbstractOnboardBackend
{
    Q_OBJECT
public:
    explicit RestOnboardBackend(QObject *parent = nullptr);
    ~RestOnboardBackend() override;

    void requestPosition(QNetworkAccessManager *nam) override;
    void requestJourney(QNetworkAccessManager *nam) override;

    [[nodiscard]] virtual QNetworkRequest positionRequest() const = 0;
    [[nodiscard]] virtual QNetworkRequest journeyRequest() const = 0;
    /** @p response is the answer's array or object. */
    [[nodiscard]] virtual PositionData parsePositionResponse(const QJsonValue &response) = 0;
    [[nodiscard]] virtual Journey parseJourneyResponse(const QJsonValue &response) = 0;

private:
    /** Sends @p request; @p handler gets the answer, or nothing when it failed. */
    void fetch(QNetworkAccessManager *nam, QNetworkRequest request, bool unwrapJsonP,
               const std::function<void(const std::optional<QJsonValue> &)> &handler);
};

}

#endif
