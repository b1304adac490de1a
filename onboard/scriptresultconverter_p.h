#ifndef MOVARI_SCRIPTRESULTCONVERTER_P_H
#define MOVARI_SCRIPTRESULTCONVERTER_P_H

#include "movarionboard_export.h"

#include <QJsonValue>
#include <QString>

class QJSEngine;
class QJSValue;

namespace Movari {

/** Turns a portal script's result into JSON, within fixed bounds.
 *
 *  A script builds its result from a portal's answer, so the result's size is the answer's
 *  business: an array whose length the answer set, or parts shared so often that the tree
 *  they span is exponential in the result's size, must not turn into gigabytes. Every value
 *  reached (a shared part once per path to it) counts against the limits, and the walk ends
 *  as soon as the engine is interrupted, so a getter or proxy that loops ends it too.
 *  Dates become ISO 8601 UTC text; functions, undefined and non-finite numbers are left out.
 */
class MOVARI_ONBOARD_AUTOTEST_EXPORT ScriptResultConverter
{
public:
    struct Limits {
        /** Nesting of arrays and objects. */
        int depth = 32;
        /** Values reached, counting every path to a shared part: a stop of a journey has
         *  some 15, and this many take about 15 ms (100 ms in a sanitizer build). */
        qsizetype values = 20'000;
        /** Characters of all texts and member names (portal answers are at most 1 MiB). */
        qsizetype characters = 4 * 1024 * 1024;
    };

    /** @p engine is the one the values belong to, asked whether it has been interrupted. */
    explicit ScriptResultConverter(const QJSEngine *engine, Limits limits);
    explicit ScriptResultConverter(const QJSEngine *engine);

    /** @p value as JSON; undefined, with errorString() saying why, when it is beyond the
     *  limits or the engine was interrupted meanwhile. */
    [[nodiscard]] QJsonValue convert(const QJSValue &value);

    [[nodiscard]] bool hasError() const;
    [[nodiscard]] QString errorString() const;

private:
    QJsonValue toJson(const QJSValue &value, int depth);
    /** Count one more value, or @p characters more characters; false once a limit is passed
     *  (or the engine was interrupted). */
    bool chargeValue();
    bool chargeCharacters(qsizetype characters);

    const QJSEngine *m_engine;
    Limits m_limits;
    qsizetype m_values = 0;
    qsizetype m_characters = 0;
    QString m_error;
};

}

#endif
