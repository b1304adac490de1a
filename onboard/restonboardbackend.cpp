#include "restonboardbackend.h"
#include "restonboardbackend_p.h"
#include "onboardfakemode_p.h"
#include "onboardlogging_p.h"

#include "jsonp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// Any hotspot may take a portal's network name: an answer must neither take forever nor
// fill the memory. A subclass may set a shorter transfer timeout on its requests.
constexpr int transferTimeout = 20'000; // ms
constexpr std::chrono::milliseconds defaultDeadline{20'000};
constexpr qint64 maximumAnswerSize = 1024 * 1024;

std::chrono::milliseconds deadline = defaultDeadline;

constexpr auto positionResponseKey = "positionResponse"_L1;
constexpr auto journeyResponseKey = "journeyResponse"_L1;

/** An array document as array, anything else as the document's object (empty when it doesn't parse). */
QJsonValue answerValue(const QByteArray &data, bool unwrapJsonP)
{
    const auto doc = QJsonDocument::fromJson(unwrapJsonP ? JsonP::decode(data) : data);
    if (doc.isArray()) {
        return doc.array();
    }
    return doc.object();
}
}

std::chrono::milliseconds PortalRequestDeadline::value()
{
    return deadline;
}

void PortalRequestDeadline::setForTest(std::chrono::milliseconds newDeadline)
{
    deadline = newDeadline > std::chrono::milliseconds::zero() ? newDeadline : defaultDeadline;
}

RestOnboardBackend::RestOnboardBackend(QObject *parent)
    : AbstractOnboardBackend(parent)
{
}

RestOnboardBackend::~RestOnboardBackend() = default;

void RestOnboardBackend::requestPosition(QNetworkAccessManager *nam)
{
    const auto deliver = [this](const std::optional<QJsonValue> &answer) {
        Q_EMIT positionReceived(answer ? parsePositionResponse(*answer) : PositionData{});
    };
    if (OnboardFakeMode::isEnabled()) {
        deliver(answerValue(OnboardFakeMode::loadFakeResponse(positionResponseKey), true));
    } else if (supportsPosition()) {
        fetch(nam, positionRequest(), true, deliver);
    }
}

void RestOnboardBackend::requestJourney(QNetworkAccessManager *nam)
{
    const auto deliver = [this](const std::optional<QJsonValue> &answer) {
        Q_EMIT journeyReceived(answer ? parseJourneyResponse(*answer) : Journey{});
    };
    if (OnboardFakeMode::isEnabled()) {
        deliver(answerValue(OnboardFakeMode::loadFakeResponse(journeyResponseKey), true));
    } else if (supportsJourney()) {
        fetch(nam, journeyRequest(), false, deliver);
    }
}

void RestOnboardBackend::fetch(QNetworkAccessManager *nam, QNetworkRequest request, bool unwrapJsonP,
                               const std::function<void(const std::optional<QJsonValue> &)> &handler)
{
    if (request.transferTimeout() == 0) {
        request.setTransferTimeout(transferTimeout);
    }
    auto reply = nam->get(request);
    // a replaced backend takes its pending request with it
    reply->setParent(this);
    // checked on every piece of the body: progress signals come too rarely on a fast link
    const auto tooLarge = [reply]() {
        if (reply->bytesAvailable() <= maximumAnswerSize) {
            return false;
        }
        qCWarning(onboardLog) << "Onboard portal answer too large:" << reply->url();
        return true;
    };
    // set when the request was cut off for its size or time, which was reported then
    auto aborted = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge, aborted]() {
        if (reply->isRunning() && tooLarge()) {
            *aborted = true;
            reply->abort();
        }
    });
    // the transfer timeout above only counts silence
    QTimer::singleShot(PortalRequestDeadline::value(), reply, [reply, aborted]() {
        if (reply->isRunning()) {
            qCWarning(onboardLog) << "Onboard portal request timed out:" << reply->url();
            *aborted = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, unwrapJsonP, handler, tooLarge, aborted]() {
        reply->deleteLater();
        if (*aborted) {
            handler(std::nullopt);
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            qCWarning(onboardLog) << reply->url() << reply->errorString();
            handler(std::nullopt);
            return;
        }
        if (tooLarge()) {
            handler(std::nullopt);
            return;
        }
        handler(answerValue(reply->readAll(), unwrapJsonP));
    });
}
