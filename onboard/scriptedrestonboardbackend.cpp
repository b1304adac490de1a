#include "scriptedrestonboardbackend_p.h"
#include "onboardlogging_p.h"

#include "journeyutil.h"

#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QJSValueIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>
#include <QTimer>

#include <cmath>
#include <limits>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
constexpr int watchdogInterval = 500; // ms
constexpr auto scriptDirectory = ":/org.halvo.movari.onboard/"_L1;
// nesting of a script result; deeper (or cyclic) values are cut off
constexpr int maximumResultDepth = 32;

/** A script value as JSON. Dates become ISO 8601 UTC text: through a variant they would
 *  turn into the device's local time without offset, which the journey's time-zone pass
 *  then reads as the stop's local time. */
QJsonValue toJsonValue(const QJSValue &value, int depth = 0)
{
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isNumber()) {
        // the JSON form leaves unknown numbers out
        const auto n = value.toNumber();
        return std::isfinite(n) ? QJsonValue(n) : QJsonValue(QJsonValue::Undefined);
    }
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDate()) {
        return value.toDateTime().toUTC().toString(Qt::ISODate);
    }
    if (depth >= maximumResultDepth || value.isCallable()) {
        return QJsonValue::Undefined;
    }
    if (value.isArray()) {
        QJsonArray array;
        const auto length = value.property(u"length"_s).toUInt();
        for (quint32 i = 0; i < length; ++i) {
            array.push_back(toJsonValue(value.property(i), depth + 1));
        }
        return array;
    }
    if (value.isObject()) {
        QJsonObject obj;
        QJSValueIterator it(value);
        while (it.next()) {
            const auto v = toJsonValue(it.value(), depth + 1);
            if (!v.isUndefined()) {
                obj.insert(it.name(), v);
            }
        }
        return obj;
    }
    if (value.isNull()) {
        return QJsonValue::Null;
    }
    return QJsonValue::Undefined;
}

/** Portals rarely fill in the ends of a section: the first and last stop serve instead. */
void promoteEndStops(JourneySection &section)
{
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

ScriptedRestOnboardBackend::ScriptedRestOnboardBackend(QObject *parent)
    : RestOnboardBackend(parent)
{
}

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
    const auto result = callFunction(m_positionFunction, response);
    PositionData pos;
    pos.timestamp = QDateTime::fromString(result.property(u"timestamp"_s).toString(), Qt::ISODate);
    pos.latitude = static_cast<float>(readNumber(result.property(u"latitude"_s)));
    pos.longitude = static_cast<float>(readNumber(result.property(u"longitude"_s)));
    pos.speed = static_cast<float>(readNumber(result.property(u"speed"_s)));
    pos.heading = static_cast<float>(readNumber(result.property(u"heading"_s)));
    pos.altitude = static_cast<float>(readNumber(result.property(u"altitude"_s)));
    return pos;
}

Journey ScriptedRestOnboardBackend::parseJourneyResponse(const QJsonValue &response)
{
    const auto result = callFunction(m_journeyFunction, response);
    auto journey = Journey::fromJson(toJsonValue(result).toObject());
    auto sections = journey.takeSections();
    for (auto &section : sections) {
        promoteEndStops(section);
    }
    journey.setSections(std::move(sections));
    JourneyUtil::propagateTimeZones(journey);
    return journey;
}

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

void ScriptedRestOnboardBackend::watchdogTimeout(quint64 run)
{
    const QMutexLocker lock(&m_runMutex);
    if (run != 0 && run == m_activeRun) {
        m_engine->setInterrupted(true);
    }
}

void ScriptedRestOnboardBackend::initEngine()
{
    if (m_engine) {
        return;
    }
    m_engine = std::make_unique<QJSEngine>();
    m_engine->installExtensions(QJSEngine::ConsoleExtension);

    m_watchdogThread.start(QThread::InheritPriority);
    m_watchdogTimer = new QTimer;
    m_watchdogTimer->setInterval(watchdogInterval);
    m_watchdogTimer->setSingleShot(true);
    m_watchdogTimer->moveToThread(&m_watchdogThread);
    connect(m_watchdogTimer, &QTimer::timeout, m_watchdogTimer, [this]() { watchdogTimeout(m_armedRun); }, Qt::DirectConnection);

    QFile file(scriptDirectory + m_script);
    if (!file.open(QFile::ReadOnly)) {
        qCWarning(onboardLog) << "Failed to open extractor script" << file.fileName() << file.errorString();
        return;
    }
    const auto code = QString::fromUtf8(file.readAll());
    const auto result = guarded([&]() { return m_engine->evaluate(code, file.fileName(), 1); });
    if (result.isError()) {
        printError(result);
    }
}

QJSValue ScriptedRestOnboardBackend::guarded(const std::function<QJSValue()> &run)
{
    quint64 runNumber = 0;
    {
        const QMutexLocker lock(&m_runMutex);
        runNumber = ++m_runCount;
        m_activeRun = runNumber;
        m_engine->setInterrupted(false);
    }
    QMetaObject::invokeMethod(m_watchdogTimer, [this, runNumber]() {
        m_armedRun = runNumber;
        m_watchdogTimer->start();
    }, Qt::QueuedConnection);

    auto result = run();

    {
        const QMutexLocker lock(&m_runMutex);
        m_activeRun = 0;
    }
    QMetaObject::invokeMethod(m_watchdogTimer, &QTimer::stop, Qt::QueuedConnection);
    return result;
}

QJSValue ScriptedRestOnboardBackend::callFunction(const QString &name, const QJsonValue &response)
{
    initEngine();
    auto function = m_engine->globalObject().property(name);
    if (!function.isCallable()) {
        qCWarning(onboardLog) << "Script entry point not found!" << name;
        return {};
    }
    const auto argument = m_engine->toScriptValue(response);
    const auto result = guarded([&]() { return function.call({argument}); });
    if (result.isError()) {
        printError(result);
        return {};
    }
    return result;
}

void ScriptedRestOnboardBackend::printError(const QJSValue &error) const
{
    qCWarning(onboardLog).nospace().noquote() << "JS ERROR: " << m_script << ':' << error.property(u"lineNumber"_s).toInt() << ": "
                                              << error.toString();
}
