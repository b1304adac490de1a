#include "scriptresultconverter_p.h"

#include <QJSEngine>
#include <QJSValue>
#include <QJSValueIterator>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

ScriptResultConverter::ScriptResultConverter(const QJSEngine *engine, Limits limits)
    : m_engine(engine)
    , m_limits(limits)
{
}

ScriptResultConverter::ScriptResultConverter(const QJSEngine *engine)
    : ScriptResultConverter(engine, Limits())
{
}

QJsonValue ScriptResultConverter::convert(const QJSValue &value)
{
    m_values = 0;
    m_characters = 0;
    m_error.clear();
    auto result = toJson(value, 0);
    return hasError() ? QJsonValue(QJsonValue::Undefined) : result;
}

bool ScriptResultConverter::hasError() const
{
    return !m_error.isEmpty();
}

QString ScriptResultConverter::errorString() const
{
    return m_error;
}

bool ScriptResultConverter::chargeValue()
{
    if (hasError()) {
        return false;
    }
    // the getters and proxies of a result run script code: the watchdog's interruption
    // ends them, and this walk with them
    if (m_engine->isInterrupted()) {
        m_error = u"interrupted"_s;
        return false;
    }
    if (++m_values > m_limits.values) {
        m_error = u"more than %1 values"_s.arg(m_limits.values);
        return false;
    }
    return true;
}

bool ScriptResultConverter::chargeCharacters(qsizetype characters)
{
    m_characters += characters;
    if (m_characters > m_limits.characters) {
        m_error = u"more than %1 characters"_s.arg(m_limits.characters);
        return false;
    }
    return true;
}

QJsonValue ScriptResultConverter::toJson(const QJSValue &value, int depth)
{
    if (!chargeValue()) {
        return QJsonValue::Undefined;
    }
    if (value.isString()) {
        auto text = value.toString();
        return chargeCharacters(text.size()) ? QJsonValue(std::move(text)) : QJsonValue(QJsonValue::Undefined);
    }
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isNumber()) {
        // the JSON form leaves unknown numbers out
        const auto n = value.toNumber();
        return std::isfinite(n) ? QJsonValue(n) : QJsonValue(QJsonValue::Undefined);
    }
    if (value.isDate()) {
        // through a variant a date would turn into the device's local time without offset,
        // which the journey's time-zone pass then reads as the stop's local time
        return value.toDateTime().toUTC().toString(Qt::ISODate);
    }
    if (value.isNull()) {
        return QJsonValue::Null;
    }
    if (value.isCallable() || !value.isObject()) {
        return QJsonValue::Undefined;
    }
    if (depth >= m_limits.depth) {
        m_error = u"nested deeper than %1 levels"_s.arg(m_limits.depth);
        return QJsonValue::Undefined;
    }
    if (value.isArray()) {
        QJsonArray array;
        const auto length = value.property(u"length"_s).toUInt();
        // every element counts, also a hole: the loop ends at the first limit passed
        for (quint32 i = 0; i < length && !hasError(); ++i) {
            array.push_back(toJson(value.property(i), depth + 1));
        }
        return array;
    }
    QJsonObject obj;
    QJSValueIterator it(value);
    while (!hasError() && it.next()) {
        const auto name = it.name();
        if (!chargeCharacters(name.size())) {
            break;
        }
        auto v = toJson(it.value(), depth + 1);
        if (!v.isUndefined()) {
            obj.insert(name, std::move(v));
        }
    }
    return obj;
}
