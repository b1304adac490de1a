/*
 * Reads portal answers with a JavaScript file and limits how long that script may run. A JSON
 * answer goes through callFunction(), which calls the configured script function and reads its
 * result, both inside guarded(). guarded() numbers each run and has a timer on a separate thread
 * interrupt the engine when the limit passes, since the calling thread is busy in the script. The
 * run number and the interrupt flag are changed under m_runMutex, so a late timeout cannot hit a
 * following run. A script error, a timeout or an unusable result yields an empty position or
 * journey.
 */
#include "scriptedrestonboardbackend_p.h"
#include "onboardlogging_p.h"
#include "scriptresultconverter_p.h"

#include "journeyutil.h"

#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <limits>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
constexpr std::chrono::milliseconds defaultWatchdogLimit(500);
std::atomic<std::chrono::milliseconds::rep> watchdogLimit{defaultWatchdogLimit.count()};
constexpr auto scriptDirectory = ":/org.halvo.movari.onboard/"_L1;
// an error's text comes from the script: a warning shows its start only
constexpr qsizetype maximumErrorTextLength = 500;

/** Portals rarely fill in the ends of a section: the first and last stop serve instead. */
void promoteEndStops(JourneySection &section)
{
    // With stops A, B, C, D and both ends empty, A becomes the departure, D the arrival, and B and
    // C remain. A single stop serves as departure only, and the arrival stays empty.
    auto stops = section.takeIntermediateStops();
    if (section.from().isEmpty() && !stops.empty()) {
        section.setDeparture(stops.front());
        stops.erase(stops.begin());
    }
    if (section.to().isEmpty() && !stops.empty()) {
        section.setArrival(stops.back());
        stops.pop_back();
    }
    section.setIntermediateStops(std::move(stops));
}
}

std::chrono::milliseconds ScriptWatchdog::value()
{
    return std::chrono::milliseconds(watchdogLimit.load());
}

void ScriptWatchdog::setForTest(std::chrono::milliseconds limit)
{
    watchdogLimit = (limit > std::chrono::milliseconds::zero() ? limit : defaultWatchdogLimit).count();
}

ScriptedRestOnboardBackend::ScriptedRestOnboardBackend(QObject *parent)
    : RestOnboardBackend(parent)
{
}

// The order matters: the thread must have ended before the engine goes, because watchdogTimeout()
// uses the engine from there. If no script ever ran, there is no timer and the thread calls return
// at once.
ScriptedRestOnboardBackend::~ScriptedRestOnboardBackend()
{
    if (m_watchdogTimer) {
        m_watchdogTimer->deleteLater(); // runs when its thread finishes
    }
    m_watchdogThread.quit();
    m_watchdogThread.wait();
    m_engine.reset();
}

bool ScriptedRestOnboardBackend::supportsPosition() const
{
    // Without a valid URL the manager sends no such request, except in fake mode.
    return m_positionEndpoint.isValid();
}

bool ScriptedRestOnboardBackend::supportsJourney() const
{
    return m_journeyEndpoint.isValid();
}

QNetworkRequest ScriptedRestOnboardBackend::positionRequest() const
{
    return QNetworkRequest(m_positionEndpoint);
}

QNetworkRequest ScriptedRestOnboardBackend::journeyRequest() const
{
    return QNetworkRequest(m_journeyEndpoint);
}

PositionData ScriptedRestOnboardBackend::parsePositionResponse(const QJsonValue &response)
{
    PositionData pos;
    // The fields are read inside the guarded run because a property of a script object may be a
    // getter that runs script code.
    const auto ok = callFunction(m_positionFunction, response, [&pos](const QJSValue &result, QString *) {
        pos.timestamp = QDateTime::fromString(result.property(u"timestamp"_s).toString(), Qt::ISODate);
        pos.latitude = static_cast<float>(readNumber(result.property(u"latitude"_s)));
        pos.longitude = static_cast<float>(readNumber(result.property(u"longitude"_s)));
        pos.speed = static_cast<float>(readNumber(result.property(u"speed"_s)));
        pos.heading = static_cast<float>(readNumber(result.property(u"heading"_s)));
        pos.altitude = static_cast<float>(readNumber(result.property(u"altitude"_s)));
    });
    // An interrupted run may have filled only some fields, so a failure returns a fresh, empty
    // position.
    return ok ? pos : PositionData{};
}

Journey ScriptedRestOnboardBackend::parseJourneyResponse(const QJsonValue &response)
{
    QJsonObject json;
    const auto ok = callFunction(m_journeyFunction, response, [this, &json](const QJSValue &result, QString *failure) {
        // Converting walks the script's object and can run its code too, so it also happens under
        // the time limit.
        ScriptResultConverter converter(m_engine.get());
        json = converter.convert(result).toObject();
        *failure = converter.errorString();
    });
    if (!ok) {
        return {};
    }
    auto journey = Journey::fromJson(json);
    auto sections = journey.takeSections();
    for (auto &section : sections) {
        promoteEndStops(section);
    }
    journey.setSections(std::move(sections));
    JourneyUtil::propagateTimeZones(journey);
    return journey;
}

// Accepts numbers and numeric strings: "48.5" gives 48.5, while "", "n/a", null, undefined and
// booleans give NaN, so a missing value is not mistaken for 0.
double ScriptedRestOnboardBackend::readNumber(const QJSValue &value)
{
    if (value.isNumber()) {
        return value.toNumber();
    }
    if (value.isString()) {
        bool ok = false;
        const auto n = value.toString().toDouble(&ok);
        return ok ? n : std::numeric_limits<double>::quiet_NaN();
    }
    return std::numeric_limits<double>::quiet_NaN();
}

QJSEngine *ScriptedRestOnboardBackend::engine() const
{
    return m_engine.get();
}

quint64 ScriptedRestOnboardBackend::activeRun() const
{
    const QMutexLocker lock(&m_runMutex);
    return m_activeRun;
}

// Runs on the watchdog thread. A timeout of run 5 that arrives when run 6 is active, or when none
// is (0), does nothing.
void ScriptedRestOnboardBackend::watchdogTimeout(quint64 run)
{
    const QMutexLocker lock(&m_runMutex);
    if (run != 0 && run == m_activeRun) {
        m_engine->setInterrupted(true);
    }
}

// Runs once per backend; the engine is kept, so the script's global state lasts from one answer to
// the next. A script that cannot be opened is not retried: later calls find no entry point and
// fail.
void ScriptedRestOnboardBackend::initEngine()
{
    if (m_engine) {
        return;
    }
    m_engine = std::make_unique<QJSEngine>();
    m_engine->installExtensions(QJSEngine::ConsoleExtension);

    m_watchdogThread.start(QThread::InheritPriority);
    m_watchdogTimer = new QTimer;
    m_watchdogTimer->setSingleShot(true);
    m_watchdogTimer->moveToThread(&m_watchdogThread);
    // The direct connection runs the handler on the timer's own thread, where it can act while the
    // script blocks the caller.
    connect(m_watchdogTimer, &QTimer::timeout, m_watchdogTimer, [this]() { watchdogTimeout(m_armedRun); }, Qt::DirectConnection);

    QFile file(scriptDirectory + m_script);
    if (!file.open(QFile::ReadOnly)) {
        qCWarning(onboardLog) << "Failed to open extractor script" << file.fileName() << file.errorString();
        return;
    }
    const auto code = QString::fromUtf8(file.readAll());
    QString error;
    // Top-level script code can loop as well, so loading it is guarded like a call.
    guarded([&]() {
        const auto result = m_engine->evaluate(code, file.fileName(), 1);
        if (result.isError()) {
            error = errorText(result);
        }
    });
    if (!error.isEmpty()) {
        qCWarning(onboardLog).noquote() << error;
    }
}

// Returns false when the time limit interrupted the run. The engine must exist and the watchdog
// thread must be running.
bool ScriptedRestOnboardBackend::guarded(const std::function<void()> &run)
{
    quint64 runNumber = 0;
    {
        const QMutexLocker lock(&m_runMutex);
        runNumber = ++m_runCount;
        m_activeRun = runNumber;
        m_engine->setInterrupted(false);
    }
    // A timer may only be started from its own thread, hence the queued call. It also keeps
    // m_armedRun confined to that thread.
    QMetaObject::invokeMethod(m_watchdogTimer, [this, runNumber, limit = ScriptWatchdog::value()]() {
        m_armedRun = runNumber;
        m_watchdogTimer->start(limit);
    }, Qt::QueuedConnection);

    run();
    // an exception that the run's reading left behind (an iterator's, say) would otherwise
    // surface in the next call into the engine
    if (m_engine->hasError()) {
        m_engine->catchError();
    }

    bool interrupted = false;
    {
        const QMutexLocker lock(&m_runMutex);
        // Ending the run under the lock means that a timeout either shows in the flag read next or
        // comes too late to interrupt anything.
        m_activeRun = 0;
        interrupted = m_engine->isInterrupted();
        m_engine->setInterrupted(false);
    }
    QMetaObject::invokeMethod(m_watchdogTimer, &QTimer::stop, Qt::QueuedConnection);
    return !interrupted;
}

bool ScriptedRestOnboardBackend::callFunction(const QString &name, const QJsonValue &response,
                                              const std::function<void(const QJSValue &result, QString *failure)> &read)
{
    initEngine();
    auto function = m_engine->globalObject().property(name);
    if (!function.isCallable()) {
        qCWarning(onboardLog) << "Script entry point not found!" << name;
        return false;
    }
    const auto argument = m_engine->toScriptValue(response);
    QString error;
    QString failure;
    const auto finished = guarded([&]() {
        const auto result = function.call({argument});
        // An Error object means that the script threw or returned one; its result is then not
        // read.
        if (result.isError()) {
            error = errorText(result);
        } else {
            read(result, &failure);
        }
    });
    if (!error.isEmpty()) {
        qCWarning(onboardLog).noquote() << error;
        return false;
    }
    // The limit may pass without leaving an error value, for instance while the result is read, so
    // it is turned into a failure here.
    if (!finished && failure.isEmpty()) {
        failure = u"interrupted"_s;
    }
    if (!failure.isEmpty()) {
        qCWarning(onboardLog).nospace().noquote() << "Script result not usable: " << m_script << ", " << name << ": " << failure;
        return false;
    }
    return true;
}

// The line number is 0 when the error carries none.
QString ScriptedRestOnboardBackend::errorText(const QJSValue &error) const
{
    return u"JS ERROR: "_s + m_script + u':' + QString::number(error.property(u"lineNumber"_s).toInt()) + u": "_s
        + error.toString().left(maximumErrorTextLength);
}
