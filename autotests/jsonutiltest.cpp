/*
 * Checks two JSON helpers with tables of input and expected output: one that takes the JSON out of
 * a script-style wrapper, and one that follows a slash-separated path into a JSON value. Warnings
 * count as part of the result, because init turns an unannounced one into a failure. Rows that
 * should warn therefore carry the exact message text. The last test swaps the message handler for
 * its own and puts the old one back before comparing.
 */
#include "jsonp.h"
#include "jsonpointer_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace Movari;

// Aborts on malformed text, so a mistyped literal cannot pass as empty input.
static QJsonValue parse(const char *json)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        qFatal("broken test JSON: %s", json);
    }
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

class JsonUtilTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function and data row. The setting lasts for just one of
    // them, so initTestCase would not be enough.
    void init()
    {
        // Every expected warning is announced with ignoreMessage, so anything else is a failure.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void testJsonPDecode_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("plain object") << QByteArray(R"({"a":[1]})") << QByteArray(R"({"a":[1]})");
        QTest::newRow("plain array") << QByteArray(R"([{"a":1}])") << QByteArray(R"([{"a":1}])");
        // Data that starts with a brace is returned as it is, trailing text included.
        QTest::newRow("plain object, trailing text") << QByteArray(R"({"a":1} x)") << QByteArray(R"({"a":1} x)");
        QTest::newRow("wrapped object") << QByteArray(R"(cb({"a":[1],"b":{}});)") << QByteArray(R"({"a":[1],"b":{}})");
        // Whichever opening character comes first decides the closing one. Here that is the
        // bracket; going by braces would cut out {"a":2}.
        QTest::newRow("wrapped array") << QByteArray(R"(cb([1,{"a":2}]);)") << QByteArray(R"([1,{"a":2}])");
        QTest::newRow("assignment") << QByteArray("var x = {\"a\":1};\n") << QByteArray(R"({"a":1})");
        // Does not start with a brace, so the part from the first opening to the last closing
        // brace is cut out, dropping the spaces.
        QTest::newRow("leading white space") << QByteArray(R"(  {"a":1})") << QByteArray(R"({"a":1})");
        // If no matching end follows the opening character, the input comes back unchanged rather
        // than cut short.
        QTest::newRow("no closing brace") << QByteArray(R"(cb({"a":1);)") << QByteArray(R"(cb({"a":1);)");
        QTest::newRow("closing brace before opening") << QByteArray("cb(}{") << QByteArray("cb(}{");
        QTest::newRow("no closing bracket") << QByteArray("cb([1);") << QByteArray("cb([1);");
        QTest::newRow("no JSON") << QByteArray("cb();") << QByteArray("cb();");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void testJsonPDecode()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        QCOMPARE(JsonP::decode(data), expected);
    }

    void testJsonPointer_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QJsonValue>("expected");
        QTest::addColumn<QString>("warning");

        const auto nested = parse(R"({"a":{"b":1}})");
        const auto null = QJsonValue(QJsonValue::Null);
        // The two results differ in meaning: a missing last member gives Undefined, while a step
        // that cannot be taken gives Null and a warning.
        const auto undefined = QJsonValue(QJsonValue::Undefined);
        const QString arrayWarning = QStringLiteral("JSON Pointer array indexing not implemented yet!");
        const QString primitiveWarning = QStringLiteral("JSON Pointer expression applied to primitive value! ");

        QTest::newRow("member of member") << nested << QStringLiteral("/a/b") << QJsonValue(1) << QString();
        QTest::newRow("object member") << nested << QStringLiteral("/a") << nested[u"a"] << QString();
        // Empty segments are skipped, which also makes "/" and the empty pointer yield the value
        // itself.
        QTest::newRow("trailing slash") << nested << QStringLiteral("/a/") << nested[u"a"] << QString();
        QTest::newRow("double slash") << nested << QStringLiteral("/a//b") << QJsonValue(1) << QString();
        QTest::newRow("no leading slash") << nested << QStringLiteral("a/b") << QJsonValue(1) << QString();
        QTest::newRow("empty pointer") << nested << QString() << nested << QString();
        QTest::newRow("root pointer") << nested << QStringLiteral("/") << nested << QString();
        QTest::newRow("missing member") << nested << QStringLiteral("/a/x") << undefined << QString();
        // The escape ~1 is not decoded: the lookup uses the literal name "a~1b" and finds 2, not
        // the 3 stored under "a/b".
        QTest::newRow("unescaped names") << parse(R"({"a~1b":2,"a/b":3})") << QStringLiteral("/a~1b") << QJsonValue(2) << QString();
        QTest::newRow("null member") << parse(R"({"a":null})") << QStringLiteral("/a") << null << QString();

        QTest::newRow("into number") << nested << QStringLiteral("/a/b/c") << null << QString(primitiveWarning + QLatin1String("c"));
        // The message quotes the whole unresolved remainder, not just the next segment.
        QTest::newRow("into number, rest kept") << nested << QStringLiteral("/a/b/c/d")
                                                << null << QString(primitiveWarning + QLatin1String("c/d"));
        // x is missing and gives Undefined, which the next step treats like a primitive value.
        QTest::newRow("below missing member") << nested << QStringLiteral("/x/y") << null << QString(primitiveWarning + QLatin1String("y"));
        QTest::newRow("primitive root") << QJsonValue(QStringLiteral("s")) << QStringLiteral("/a") << null
                                        << QString(primitiveWarning + QLatin1String("a"));
        QTest::newRow("array member") << parse(R"({"a":[1]})") << QStringLiteral("/a/0") << null << arrayWarning;
        QTest::newRow("array root") << parse("[1]") << QStringLiteral("/0") << null << arrayWarning;
    }
    void testJsonPointer()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, pointer);
        QFETCH(QJsonValue, expected);
        QFETCH(QString, warning);

        if (!warning.isEmpty()) {
            // Has to be set up before the call. The test also fails if the announced message does
            // not arrive.
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        }
        const auto result = evaluateJsonPointer(value, pointer);
        // Compared first so that a mix-up of Null and Undefined is reported as a difference in
        // type.
        QCOMPARE(result.type(), expected.type());
        QCOMPARE(result, expected);
    }

    void testJsonPointerWarningCategory()
    {
        // A message handler is a plain function pointer, so the lambda cannot capture and needs a
        // static list. That list outlives the call, hence the clear.
        static QStringList categories;
        categories.clear();
        const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &) {
            categories.push_back(QString::fromUtf8(context.category));
        });
        evaluateJsonPointer(QJsonValue(1), u"/a");
        evaluateJsonPointer(parse("[1]"), u"/0");
        // Restored before the comparison, which may leave the function early on failure. While
        // replaced, the test framework does not see the two warnings.
        qInstallMessageHandler(previous);
        QCOMPARE(categories, (QStringList{QStringLiteral("default"), QStringLiteral("default")}));
    }
};

QTEST_GUILESS_MAIN(JsonUtilTest)

#include "jsonutiltest.moc"
