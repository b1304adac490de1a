#ifndef MOVARI_SCRIPTEDRESTONBOARDBACKEND_P_H
#define MOVARI_SCRIPTEDRESTONBOARDBACKEND_P_H

#include "restonboardbackend.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QJSEngine;
class QJSValue;
class QTimer;

namespace Movari {

/** How long a script run may take before the watchdog interrupts it. */
namespace ScriptWatchdog {

[[nodiscard]] MOVARI_ONBOARD_AUTOTEST_EXPORT std::chrono::milliseconds value();
/** For tests: another limit for the runs started from now on; zero restores the usual 500 ms. */
MOVARI_ONBOARD_AUTOTEST_EXPORT void setForTest(std::chrono::milliseconds limit);

}

/** A portal whose answers a script shipped with the library interprets.
 *
 *  The script is evaluated once, in this backend's own engine, the first time an answer
 *  is read; its global functions named by positionFunction and journeyFunction then read
 *  each answer. A watchdog thread interrupts a script that runs for longer than 500 ms, and
 *  the result is read within the same run and within fixed bounds (ScriptResultConverter).
 */
class MOVARI_ONBOARD_AUTOTEST_EXPORT ScriptedRestOnboardBackend : public RestOnboardBackend
{
    Q_OBJECT
    /** Address of the position answer; empty when the portal gives none. */
    Q_PROPERTY(QUrl positionEndpoint MEMBER m_positionEndpoint)
    /** Address of the journey answer; empty when the portal gives none. */
    Q_PROPERTY(QUrl journeyEndpoint MEMBER m_journeyEndpoint)
    /** File name of the script in the library's onboard resource directory. */
    Q_PROPERTY(QString script MEMBER m_script)
    Q_PROPERTY(QString positionFunction MEMBER m_positionFunction)
    Q_PROPERTY(QString journeyFunction MEMBER m_journeyFunction)

public:
    explicit ScriptedRestOnboardBackend(QObject *parent = nullptr);
    ~ScriptedRestOnboardBackend() override;

    [[nodiscard]] bool supportsPosition() const override;
    [[nodiscard]] bool supportsJourney() const override;
    [[nodiscard]] QNetworkRequest positionRequest() const override;
    [[nodiscard]] QNetworkRequest journeyRequest() const override;
    [[nodiscard]] PositionData parsePositionResponse(const QJsonValue &response) override;
    [[nodiscard]] Journey parseJourneyResponse(const QJsonValue &response) override;

    /** A number as is, a string holding a decimal number as that number, anything else NaN. */
    [[nodiscard]] static double readNumber(const QJSValue &value);

    /** The engine, once the first answer has been read; for tests. */
    [[nodiscard]] QJSEngine *engine() const;
    /** Number of the script run in progress (the top level counts as the first), 0 between runs. */
    [[nodiscard]] quint64 activeRun() const;
    /** The watchdog's handler: interrupts the script when run @p run is still in progress. */
    void watchdogTimeout(quint64 run);

private:
    void initEngine();
    /** Runs @p run under the watchdog; false when the watchdog interrupted it. */
    bool guarded(const std::function<void()> &run);
    /** Calls the named global function for @p response and hands its result to @p read, all in
     *  one run under the watchdog (a result's getters run script code too). False, with a
     *  warning, when the function is missing, fails or is interrupted, or @p read gives a
     *  reason why the result can't be used. */
    bool callFunction(const QString &name, const QJsonValue &response, const std::function<void(const QJSValue &result, QString *failure)> &read);
    /** The warning text of a script error; runs script code, so only under the watchdog. */
    [[nodiscard]] QString errorText(const QJSValue &error) const;

    QUrl m_positionEndpoint;
    QUrl m_journeyEndpoint;
    QString m_script;
    QString m_positionFunction;
    QString m_journeyFunction;

    std::unique_ptr<QJSEngine> m_engine;
    QThread m_watchdogThread;
    QTimer *m_watchdogTimer = nullptr;
    // Guards the run number against the watchdog thread, so that a timeout that fires
    // just after a run ended can't interrupt the next one.
    mutable QMutex m_runMutex;
    quint64 m_activeRun = 0;
    quint64 m_runCount = 0;
    // the run the watchdog timer was started for; used in the watchdog thread only
    quint64 m_armedRun = 0;
};

}

#endif
