/*
 * Checks that turning script values into JSON with ScriptResultConverter stays cheap. Functions
 * evaluated once into a shared QJSEngine build results of a chosen shape and size, and build()
 * calls them by name from the data rows. One test lets the size grow and expects linear cost; the
 * other compares the time of an input that breaks the limits with one that just fits.
 */
#include "scriptresultconverter_p.h"

#include "scalecheck.h"

#include <QElapsedTimer>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <limits>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace {
// results as a portal script builds them from an answer
constexpr const char builders[] =
    "function stop(i) {\n"
    "    return { stopPoint: { type: 'Stop', name: 'Stop ' + i, latitude: 48.1, longitude: 11.5, identifier: { ibnr: '' + i } },\n"
    "             scheduledDepartureTime: '2026-12-27T10:00:00', scheduledPlatform: '1' };\n"
    "}\n"
    "function stops(n) {\n"
    "    let list = [];\n"
    "    for (let i = 0; i < n; ++i) { list.push(stop(i)); }\n"
    "    return { sections: [{ mode: 'PublicTransport', intermediateStops: list }] };\n"
    "}\n"
    "function sharedStops(n) {\n"
    "    const one = stop(0);\n"
    "    let list = [];\n"
    "    for (let i = 0; i < n; ++i) { list.push(one); }\n"
    "    return { sections: [{ mode: 'PublicTransport', intermediateStops: list }] };\n"
    "}\n"
    "function longestArray() {\n"
    "    let list = [];\n"
    "    list.length = 4294967295;\n"
    "    return { sections: list };\n"
    "}\n"
    "function sharedParts(levels) {\n"
    "    let part = { mode: 'PublicTransport' };\n"
    "    for (let i = 0; i < levels; ++i) { part = { left: part, right: part }; }\n"
    "    return part;\n"
    "}\n";
}

class OnboardScaleTest : public QObject
{
    Q_OBJECT
private:
    QJSEngine m_engine;

    QJSValue build(const QString &function, const QJSValueList &arguments = {})
    {
        return m_engine.globalObject().property(function).call(arguments);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Evaluating the source leaves the functions as properties of the global object, where
        // build() looks them up, so this has to run before the tests.
        const auto result = m_engine.evaluate(QString::fromUtf8(builders));
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
    }

    void testResultSize_data()
    {
        QTest::addColumn<QString>("builder");
        QTest::newRow("n stops") << u"stops"_s;
        QTest::newRow("one stop n times") << u"sharedStops"_s;
    }

    // the conversion is linear in the values it reaches (limits far out of the way here)
    void testResultSize()
    {
        QFETCH(QString, builder);
        MOVARI_VERIFY_LINEAR(u"script result, "_s + QString::fromUtf8(QTest::currentDataTag()), 2000, [&](qsizetype size, const std::function<void()> &startTiming) {
            const auto result = build(builder, {int(size)});
            // The clock starts only after the script has built its value, so the engine's own work
            // doesn't count towards the conversion.
            startTiming();
            ScriptResultConverter converter(&m_engine, {32, 100'000'000, 1'000'000'000});
            const auto json = converter.convert(result);
            QVERIFY2(!converter.hasError(), qPrintable(converter.errorString()));
            QCOMPARE(json[u"sections"_s][0][u"intermediateStops"_s].toArray().size(), size);
        });
    }

    void testBeyondLimits_data()
    {
        QTest::addColumn<QString>("builder");
        QTest::addColumn<QJSValueList>("arguments");
        QTest::addColumn<QString>("error");

        QTest::newRow("array of length 2^32-1") << u"longestArray"_s << QJSValueList() << u"more than 20000 values"_s;
        // Thirty levels make just 31 objects, but each level refers twice to the one below, so a
        // walk by path reaches the bottom 2^30 times.
        QTest::newRow("2^30 paths through shared parts") << u"sharedParts"_s << QJSValueList{30} << u"more than 20000 values"_s;
    }

    // a result beyond the limits costs no more than one just within them
    void testBeyondLimits()
    {
        QFETCH(QString, builder);
        QFETCH(QJSValueList, arguments);
        QFETCH(QString, error);

        // The default limits apply, which the expected error texts rely on. With 20000 values this
        // gives 20000 / 10 - 10 = 1990 stops, about 19900 values, and leaves room for the objects
        // around them.
        const ScriptResultConverter::Limits limits;
        // ten values per stop
        const auto withinLimits = build(u"sharedStops"_s, {int(limits.values / 10 - 10)});
        const auto beyondLimits = build(builder, arguments);
        // Takes the shortest of three runs to damp noise from the machine; each run has a
        // converter of its own, and the last run's error text is handed back.
        const auto fastest = [this, limits](const QJSValue &result, QString *error) {
            qint64 best = std::numeric_limits<qint64>::max();
            for (int i = 0; i < 3; ++i) {
                QElapsedTimer timer;
                timer.start();
                ScriptResultConverter converter(&m_engine, limits);
                Q_UNUSED(converter.convert(result));
                best = std::min(best, timer.nsecsElapsed());
                *error = converter.errorString();
            }
            return best;
        };
        QString withinError;
        const auto reference = fastest(withinLimits, &withinError);
        QVERIFY2(withinError.isEmpty(), qPrintable(withinError));
        QString beyondError;
        const auto elapsed = fastest(beyondLimits, &beyondError);
        QCOMPARE(beyondError, error);
        const auto message = u"%1 ns beyond the limits, %2 ns within them"_s.arg(elapsed).arg(reference);
        qInfo("%s", qPrintable(message));
        // The fixed 10 ms keep a tiny reference from making the bound too tight: 4 ms within the
        // limits allow less than 22 ms beyond them.
        QVERIFY2(elapsed < 3 * reference + 10'000'000, qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(OnboardScaleTest)

#include "onboardscaletest.moc"
