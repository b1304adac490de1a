/*
 * Drives the generic JSON conversion with a sample gadget type and compares what comes out with
 * hand-written JSON. The sample's values sit in a shared private record whose initialisers are the
 * defaults that the write and round-trip tests rely on, so changing one changes expected output
 * further down. Most tests turn JSON text into an object with parseObject, read it with fromJson
 * and then inspect the value or write it again. Later tests cover date and time values, localized
 * strings, variant maps and attribution lists. The default locale is state shared by the whole
 * run: it is German except while testLocalizedString switches it.
 */
#include "attribution.h"
#include "datatypes_p.h"
#include "disruption.h"
#include "json_p.h"
#include "load.h"

#include <QColor>
#include <QDateTime>
#include <QJsonDocument>
#include <QRectF>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

#include <cmath>

namespace Movari {

// Only declared here, because the full definition uses the enumerations nested in JsonSampleValue
// and so has to follow that class.
class JsonSampleValuePrivate;

// Exercises every property type the generic JSON form knows.
class JsonSampleValue
{
    MOVARI_GADGET(JsonSampleValue)
public:
    // Zero is NoKind while the private record starts at Bus, so a fallback to 0 during reading can
    // be told from a property that was left alone.
    enum Kind : int { NoKind, Bus, Tram };
    Q_ENUM(Kind)
    enum Vehicle { Unknown = 0, Bicycle = 1, Pedelec = 2, Scooter = 4 };
    // The enumerators are single bits, so "Bicycle|Pedelec" reads as 1 | 2 = 3. With no bit set,
    // the value is written by the name of its zero enumerator, Unknown.
    Q_DECLARE_FLAGS(Vehicles, Vehicle)
    Q_FLAG(Vehicles)

    MOVARI_PROPERTY(QString, name, setName)
    MOVARI_PROPERTY(int, count, setCount)
    MOVARI_PROPERTY(float, latitude, setLatitude)
    MOVARI_PROPERTY(double, ratio, setRatio)
    MOVARI_PROPERTY(bool, flag, setFlag)
    MOVARI_PROPERTY(Kind, kind, setKind)
    MOVARI_PROPERTY(Vehicles, vehicles, setVehicles)
    MOVARI_PROPERTY(Movari::Disruption::Effect, effect, setEffect)
    MOVARI_PROPERTY(Movari::Load::Category, load, setLoad)
    MOVARI_PROPERTY(QDateTime, time, setTime)
    MOVARI_PROPERTY(QUrl, url, setUrl)
    MOVARI_PROPERTY(QColor, color, setColor)
    MOVARI_PROPERTY(QRectF, rect, setRect)
    MOVARI_PROPERTY(QStringList, notes, setNotes)
    MOVARI_PROPERTY(Movari::Attribution, nested, setNested)
    Q_PROPERTY(int derived READ derived STORED false)
    MOVARI_JSON_LIST(JsonSampleValue)
public:
    // Has no setter and is declared as not stored: writing leaves the key out, and input for it is
    // ignored.
    [[nodiscard]] int derived() const { return 42; }
};

// QSharedData supplies the reference count for sharing the record between copies. A setter must
// therefore not change a record that another value still uses, which testValueSemantics checks.
class JsonSampleValuePrivate : public QSharedData
{
public:
    QString name;
    int count = 0;
    // NaN stands for "not set" in both floating-point members. It keeps them out of the written
    // JSON, and because NaN differs from itself, tests have to ask std::isnan instead of
    // comparing.
    float latitude = NAN;
    double ratio = NAN;
    bool flag = false;
    // Deliberately not the zero enumerator; see the number case in testReadWrongTypes.
    JsonSampleValue::Kind kind = JsonSampleValue::Bus;
    JsonSampleValue::Vehicles vehicles;
    Disruption::Effect effect = Disruption::NormalService;
    Load::Category load = Load::Unknown;
    QDateTime time;
    QUrl url;
    QColor color;
    QRectF rect;
    QStringList notes;
    Attribution nested;
};

// The list repeats the properties of the class with the same types and accessor names. derived is
// absent because its getter has an inline body and there is no member behind it.
MOVARI_MAKE_GADGET(JsonSampleValue)
MOVARI_MAKE_PROPERTY(JsonSampleValue, QString, name, setName)
MOVARI_MAKE_PROPERTY(JsonSampleValue, int, count, setCount)
MOVARI_MAKE_PROPERTY(JsonSampleValue, float, latitude, setLatitude)
MOVARI_MAKE_PROPERTY(JsonSampleValue, double, ratio, setRatio)
MOVARI_MAKE_PROPERTY(JsonSampleValue, bool, flag, setFlag)
MOVARI_MAKE_PROPERTY(JsonSampleValue, JsonSampleValue::Kind, kind, setKind)
MOVARI_MAKE_PROPERTY(JsonSampleValue, JsonSampleValue::Vehicles, vehicles, setVehicles)
MOVARI_MAKE_PROPERTY(JsonSampleValue, Disruption::Effect, effect, setEffect)
MOVARI_MAKE_PROPERTY(JsonSampleValue, Load::Category, load, setLoad)
MOVARI_MAKE_PROPERTY(JsonSampleValue, QDateTime, time, setTime)
MOVARI_MAKE_PROPERTY(JsonSampleValue, QUrl, url, setUrl)
MOVARI_MAKE_PROPERTY(JsonSampleValue, QColor, color, setColor)
MOVARI_MAKE_PROPERTY(JsonSampleValue, QRectF, rect, setRect)
MOVARI_MAKE_PROPERTY(JsonSampleValue, QStringList, notes, setNotes)
MOVARI_MAKE_PROPERTY(JsonSampleValue, Attribution, nested, setNested)
MOVARI_MAKE_PLAIN_JSON(JsonSampleValue)
MOVARI_MAKE_JSON_LIST(JsonSampleValue)
}

MOVARI_DECLARE_GADGET(JsonSampleValue)

using namespace Movari;

// Malformed text gives a warning and an empty object, as does a root that is an array, so a typo
// in a literal shows up as missing values in the calling test.
static QJsonObject parseObject(const char *json)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << error.errorString() << json;
    }
    return doc.object();
}

class JsonTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // German writes the decimal separator as a comma. Expectations such as 52.5 or 0.25 thus have
    // to hold independently of the default locale.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    }

    // Copies behave as separate values even though they may share a record until one of them is
    // written to.
    void testValueSemantics()
    {
        JsonSampleValue a;
        a.setName(QStringLiteral("a"));
        JsonSampleValue b(a);
        b.setName(QStringLiteral("b"));
        QCOMPARE(a.name(), QLatin1String("a"));
        QCOMPARE(b.name(), QLatin1String("b"));

        JsonSampleValue c(std::move(b));
        QCOMPARE(c.name(), QLatin1String("b"));
        b = a; // a moved-from value may be assigned to
        QCOMPARE(b.name(), QLatin1String("a"));

        // default-constructed values never share a record
        JsonSampleValue x, y;
        x.setCount(1);
        QCOMPARE(y.count(), 0);

        // Converting to QVariant has to keep the exact meta type, so that value() can hand back
        // the same type with its content.
        const QVariant v = a;
        QCOMPARE(v.metaType(), QMetaType::fromType<JsonSampleValue>());
        QCOMPARE(v.value<JsonSampleValue>().name(), QLatin1String("a"));
    }

    void testWriteDefaults()
    {
        // latitude and ratio are NaN and therefore missing, unlike count. A default rectangle is
        // still written, as four zero corners, and derived has no key.
        const auto obj = JsonSampleValue::toJson(JsonSampleValue());
        // numbers, enums and flags are always written; empty and invalid values are not
        const auto expected = parseObject("{\"count\":0,\"flag\":false,\"kind\":\"Bus\",\"vehicles\":\"Unknown\",\"effect\":\"NormalService\",\"load\":\"Unknown\",\"rect\":{\"x1\":0,\"y1\":0,\"x2\":0,\"y2\":0}}");
        QCOMPARE(obj, expected);
    }

    void testRoundTrip_data()
    {
        // Rows name just the keys under test; the remaining properties are expected to come out as
        // their defaults.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("flags") << QByteArray("{\"vehicles\":\"Bicycle|Pedelec\"}");
        QTest::newRow("enum") << QByteArray("{\"kind\":\"Tram\"}");
        QTest::newRow("namespace-enum") << QByteArray("{\"effect\":\"NoService\",\"load\":\"High\"}");
        QTest::newRow("utc") << QByteArray("{\"time\":\"2026-03-01T10:00:00Z\"}");
        QTest::newRow("offset") << QByteArray("{\"time\":\"2026-03-01T10:00:00+05:30\"}");
        // Without an offset the time is local, and it must be written without one again.
        QTest::newRow("floating") << QByteArray("{\"time\":\"2026-03-01T10:00:00\"}");
        // A named zone needs the object form, since +02:00 alone would not say which zone's rules
        // apply.
        QTest::newRow("zoned") << QByteArray("{\"time\":{\"value\":\"2026-07-01T10:00:00+02:00\",\"timezone\":\"Europe/Berlin\"}}");
        QTest::newRow("rect") << QByteArray("{\"rect\":{\"x1\":1,\"y1\":2,\"x2\":4,\"y2\":6}}");
        QTest::newRow("color") << QByteArray("{\"color\":\"#1a2b3c\"}");
        QTest::newRow("url") << QByteArray("{\"url\":\"https://example.org/a?b=c\"}");
        // 52.5 and 0.25 are exact in binary, so the detour of latitude through float changes
        // nothing and exact comparison works.
        QTest::newRow("strings") << QByteArray("{\"name\":\"Hbf\",\"notes\":[\"a\",\"b\"],\"count\":7,\"latitude\":52.5,\"ratio\":0.25,\"flag\":true}");
    }
    void testRoundTrip()
    {
        QFETCH(QByteArray, json);
        const auto in = parseObject(json.constData());
        const auto value = JsonSampleValue::fromJson(in);
        auto out = JsonSampleValue::toJson(value);
        auto defaults = JsonSampleValue::toJson(JsonSampleValue());
        // Keys that were read are compared and then dropped from both outputs. For {"kind":"Tram"}
        // that removes kind from out and defaults, and whatever remains must be equal, proving
        // that reading one key disturbed no other property.
        for (auto it = in.begin(); it != in.end(); ++it) {
            QCOMPARE(out.value(it.key()), it.value());
            out.remove(it.key());
            defaults.remove(it.key());
        }
        QCOMPARE(out, defaults);
    }

    void testReadValues()
    {
        const auto v = JsonSampleValue::fromJson(parseObject("{ \"vehicles\": \"Bicycle|Pedelec\", \"kind\": \"Tram\", \"rect\": {\"x1\": 1, \"y1\": 2, \"x2\": 4, \"y2\": 6}, \"time\": {\"value\": \"2026-07-01T10:00:00+02:00\", \"timezone\": \"Europe/Berlin\"}, \"derived\": 5, \"unknownKey\": \"x\" }"));
        QCOMPARE(v.vehicles(), JsonSampleValue::Vehicles(JsonSampleValue::Bicycle | JsonSampleValue::Pedelec));
        QCOMPARE(v.kind(), JsonSampleValue::Tram);
        // JSON holds two corners while QRectF holds a corner and a size: width 4 - 1 = 3, height 6
        // - 2 = 4.
        QCOMPARE(v.rect(), QRectF(1, 2, 3, 4));
        // The named zone has to survive; a fixed offset of two hours would denote the same instant
        // but fail here.
        QCOMPARE(v.time().timeSpec(), Qt::TimeZone);
        QCOMPARE(v.time().timeZone().id(), QByteArray("Europe/Berlin"));
        QCOMPARE(v.time().time(), QTime(10, 0));
        // A key missing from the input leaves the default in place.
        QVERIFY(std::isnan(v.latitude()));
    }

    void testReadWrongTypes()
    {
        // unknown names store -1, numbers store the default, null strings read empty
        auto v = JsonSampleValue::fromJson(parseObject("{\"kind\":\"Ferry\",\"vehicles\":\"Bicycle|Rocket\",\"name\":null,\"notes\":[\"a\",1]}"));
        // -1 is what QMetaEnum reports for a name it does not know.
        QCOMPARE(static_cast<int>(v.kind()), -1);
        // One unknown name spoils the whole combination; the valid Bicycle is not kept.
        QCOMPARE(static_cast<int>(v.vehicles()), -1);
        QVERIFY(v.name().isEmpty());
        // The element of the wrong type becomes an empty string instead of being dropped, so later
        // elements keep their positions.
        QCOMPARE(v.notes(), QStringList({QStringLiteral("a"), QString()}));

        v = JsonSampleValue::fromJson(parseObject("{\"kind\":2,\"count\":1.5,\"latitude\":\"x\"}"));
        // 2 is the numeric value of Tram, yet enumerations are read by name. The result is 0,
        // which is NoKind and not the default Bus.
        QCOMPARE(v.kind(), JsonSampleValue::NoKind);
        // 1.5 has no exact int value, so it reads as 0 and is not truncated to 1.
        QCOMPARE(v.count(), 0);
        // A present value of the wrong type gives 0, in contrast to a missing one, which would
        // leave NaN.
        QCOMPARE(v.latitude(), 0.0f);

        // enumerations of a namespace resolve like the class's own ones
        v = JsonSampleValue::fromJson(parseObject("{\"effect\":\"Strike\",\"load\":\"Full\"}"));
        QCOMPARE(static_cast<int>(v.effect()), -1);
        QCOMPARE(v.load(), Load::Full);
    }

    void testListForm()
    {
        // The 5 is no object but still produces a default element, keeping the list as long as the
        // array.
        const auto values = JsonSampleValue::fromJson(QJsonArray{QJsonObject{{QStringLiteral("count"), 3}}, 5});
        QCOMPARE(values.size(), 2);
        QCOMPARE(values[0].count(), 3);
        QCOMPARE(values[1].count(), 0);
        QCOMPARE(JsonSampleValue::toJson(values).size(), 2);
    }

    void testDateTime_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QDateTime>("expected");
        // QDateTime compares instants, so two equal values can differ in how they express their
        // time. This column checks that separately.
        QTest::addColumn<Qt::TimeSpec>("spec");

        const QTimeZone berlin("Europe/Berlin");
        QTest::newRow("z") << QByteArray("\"2026-01-01T09:00:00Z\"") << QDateTime({2026, 1, 1}, {9, 0}, Qt::UTC) << Qt::UTC;
        QTest::newRow("floating") << QByteArray("\"2026-01-01T09:00:00\"") << QDateTime({2026, 1, 1}, {9, 0}) << Qt::LocalTime;
        // both 02:30 of the last Sunday in October exist in Berlin: the offset decides
        QTest::newRow("repeated-hour-summer") << QByteArray("{\"value\":\"2026-10-25T02:30:00+02:00\",\"timezone\":\"Europe/Berlin\"}")
                                              << QDateTime({2026, 10, 25}, {0, 30}, Qt::UTC) << Qt::TimeZone;
        // 02:30 at +01:00 is 01:30 UTC, one hour after the summer row although both show the same
        // wall-clock time.
        QTest::newRow("repeated-hour-winter") << QByteArray("{\"value\":\"2026-10-25T02:30:00+01:00\",\"timezone\":\"Europe/Berlin\"}")
                                              << QDateTime({2026, 10, 25}, {1, 30}, Qt::UTC) << Qt::TimeZone;
        // When the zone name does not resolve, the offset in the value still fixes the instant:
        // 10:00 at +01:00 is 09:00 UTC.
        QTest::newRow("unknown-zone") << QByteArray("{\"value\":\"2026-01-01T10:00:00+01:00\",\"timezone\":\"Nowhere/City\"}")
                                      << QDateTime({2026, 1, 1}, {9, 0}, Qt::UTC) << Qt::OffsetFromUTC;
        // A string that is no zone identifier takes the same fallback to the offset.
        QTest::newRow("path-as-zone") << QByteArray("{\"value\":\"2026-01-01T10:00:00+01:00\",\"timezone\":\"../../../etc/passwd\"}")
                                      << QDateTime({2026, 1, 1}, {9, 0}, Qt::UTC) << Qt::OffsetFromUTC;
        // Neither a string nor an object, so the result is invalid. The spec given here is not
        // looked at, as the test stops after comparing validity.
        QTest::newRow("number") << QByteArray("42") << QDateTime() << Qt::LocalTime;
        Q_UNUSED(berlin);
    }
    void testDateTime()
    {
        QFETCH(QByteArray, json);
        QFETCH(QDateTime, expected);
        QFETCH(Qt::TimeSpec, spec);

        // A JSON document needs an array or object at its root, so the bare string or number is
        // wrapped in an array and taken out again.
        const auto doc = QJsonDocument::fromJson("[" + json + "]");
        const auto dt = dateTimeFromJson(doc.array().at(0));
        QCOMPARE(dt.isValid(), expected.isValid());
        if (!expected.isValid()) {
            return;
        }
        QCOMPARE(dt, expected);
        QCOMPARE(dt.timeSpec(), spec);
        // A local time carries no offset, so the wall-clock reading is compared too.
        if (spec == Qt::LocalTime) {
            QCOMPARE(dt.time(), expected.time());
        }
        // writing gives back what was read, for known zones
        if (spec != Qt::OffsetFromUTC) {
            // Rows that fell back to an offset are excluded: the value no longer knows the zone
            // name from the input and cannot write it back.
            QCOMPARE(dateTimeToJson(dt), doc.array().at(0));
        }
    }

    void testLocalizedString_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        // The most specific key wins: language and country, then the language, then the bare name.
        QTest::newRow("full") << QStringLiteral("de_DE") << QByteArray("{\"name\":\"a\",\"name[de]\":\"b\",\"name[de_DE]\":\"c\"}") << QStringLiteral("c");
        QTest::newRow("language") << QStringLiteral("de_DE") << QByteArray("{\"name\":\"a\",\"name[de]\":\"b\"}") << QStringLiteral("b");
        QTest::newRow("bare") << QStringLiteral("fr_FR") << QByteArray("{\"name\":\"a\",\"name[de]\":\"b\"}") << QStringLiteral("a");
        // Without a matching key the result is an empty string.
        QTest::newRow("missing") << QStringLiteral("fr_FR") << QByteArray("{\"x\":\"a\"}") << QString();
    }
    void testLocalizedString()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        // localizedJsonString has no locale parameter, so the default locale is the way to steer
        // it. It is reset below for the tests that follow.
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(localizedJsonString(parseObject(json.constData()), QLatin1String("name")), expected);
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    }

    void testVariantMap()
    {
        JsonSampleValue v;
        // The object is passed as a plain pointer, so the meta object must describe its real type.
        // The string "12" is converted to an int, while the read-only derived and the unknown nope
        // are skipped.
        gadgetFromVariantMap(JsonSampleValue::staticMetaObject,
                             {{QStringLiteral("name"), QStringLiteral("x")},
                              {QStringLiteral("count"), QStringLiteral("12")},
                              {QStringLiteral("derived"), 3},
                              {QStringLiteral("nope"), 1}},
                             &v);
        QCOMPARE(v.name(), QLatin1String("x"));
        QCOMPARE(v.count(), 12);
    }

    void testAttributionJson()
    {
        // An entry marked proprietary is dropped as a whole, including its name.
        auto a = Attribution::fromJson(parseObject("{\"name\":\"X\",\"homepage\":\"https://x.example\",\"isProprietary\":true}"));
        QVERIFY(a.isEmpty());
        QVERIFY(a.url().isEmpty());
        // homepage stands in when there is no url; with both present, as in the next case, url
        // wins.
        a = Attribution::fromJson(parseObject("{\"name\":\"X\",\"homepage\":\"https://x.example\"}"));
        QCOMPARE(a.url(), QUrl(QStringLiteral("https://x.example")));
        a = Attribution::fromJson(parseObject("{\"name\":\"X\",\"url\":\"https://u.example\",\"homepage\":\"https://x.example\"}"));
        QCOMPARE(a.url(), QUrl(QStringLiteral("https://u.example")));
        // homepage is an input alias only and does not appear in the output.
        QCOMPARE(Attribution::toJson(a), parseObject("{\"name\":\"X\",\"url\":\"https://u.example\"}"));
    }

    void testAttributionList()
    {
        auto make = [](const char *name, const char *license, const char *url = nullptr) {
            Attribution a;
            a.setName(QString::fromUtf8(name));
            a.setLicense(QString::fromUtf8(license));
            if (url) {
                a.setUrl(QUrl(QString::fromUtf8(url)));
            }
            return a;
        };

        Attribution onlyUrl;
        onlyUrl.setUrl(QUrl(QStringLiteral("https://a.example")));
        // A link alone does not count as content; it takes a name or, as in the next check, a
        // licence.
        QVERIFY(onlyUrl.isEmpty());
        QVERIFY(!make("", "CC0").isEmpty());

        std::vector<Attribution> l;
        Attribution::addToList(l, onlyUrl);
        QVERIFY(l.empty());
        Attribution::addToList(l, make("abc", "cc-by"));
        // Name and licence match regardless of case, so this merges into the first entry: its
        // spelling "abc" stays, and its missing link is filled in.
        Attribution::addToList(l, make("ABC", "CC-BY", "https://abc.example"));
        QCOMPARE(l.size(), 1);
        QCOMPARE(l[0].name(), QLatin1String("abc"));
        QCOMPARE(l[0].url(), QUrl(QStringLiteral("https://abc.example")));

        l.clear();
        Attribution::addToList(l, make("B", ""));
        Attribution::addToList(l, make("a", ""));
        Attribution::addToList(l, make("a", "ODbL"));
        // The same name under another licence is a separate entry. Sorting ignores case: by
        // character code "B" would come before "a".
        QCOMPARE(l.size(), 3);
        QCOMPARE(l[0].name(), QLatin1String("a"));
        QCOMPARE(l[1].license(), QLatin1String("ODbL"));
        QCOMPARE(l[2].name(), QLatin1String("B"));

        // moving into an empty list keeps what the other list holds; merging into a filled one de-duplicates
        std::vector<Attribution> twice{make("x", ""), make("x", "")};
        std::vector<Attribution> empty;
        // Passes a copy, as twice is needed again below.
        Attribution::mergeLists(empty, std::vector<Attribution>(twice));
        QCOMPARE(empty.size(), 2);
        std::vector<Attribution> filled{make("a", "")};
        // One entry plus two identical ones makes 2; repeating the merge from a moved list then
        // adds nothing.
        Attribution::mergeLists(filled, twice);
        QCOMPARE(filled.size(), 2);
        Attribution::mergeLists(filled, std::move(twice));
        QCOMPARE(filled.size(), 2);
    }
};

QTEST_GUILESS_MAIN(JsonTest)

#include "jsontest.moc"
