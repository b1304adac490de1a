/*
 * Checks each built-in JSON backend configuration against what the backend classes, the coverage
 * code and the time zone lookup accept. The configurations are read once up front into a list of
 * ids and a map of parsed objects, and the data-driven tests then pick one by its id. Format
 * checks, option checks against Qt property metadata and coverage checks are separate tests, so
 * one broken entry fails its own rows and leaves the rest readable. The shared verify helpers use
 * QtTest macros that return from the helper alone, so a caller that must not go on has to ask
 * whether the test has already failed.
 */
#include "abstractbackend.h"
#include "accessibilitycloud/accessibilitycloudbackend.h"
#include "backendfactory_p.h"
#include "coveragearea.h"
#include "deutschebahn/deutschebahnbackend.h"
#include "efa/efabackend.h"
#include "geojson_p.h"
#include "hafas/hafasmgatebackend.h"
#include "hafas/hafasquerybackend.h"
#include "ivvass/ivvassbackend.h"
#include "line.h"
#include "location.h"
#include "motis/motisbackend.h"
#include "navitia/navitiabackend.h"
#include "networksamplepoints.h"
#include "oebb/oebbbackend.h"
#include "otp/opentripplannergraphqlbackend.h"
#include "otp/opentripplannerrestbackend.h"
#include "openjourneyplanner/openjourneyplannerbackend.h"
#include "timezonetable_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <limits>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {

// The built-in backend configurations, as the Manager loads them.
constexpr auto networksPath = ":/org.halvo.movari/networks"_L1;

using MovariTest::networkSamplePoints;

// Keys of "type", in the order the Manager tries them.
constexpr const char *backendTypes[] = {
    "navitia", "otpGraphQl", "otpRest", "deutschebahn", "oebb", "hafasMgate", "hafasQuery", "efa",
    "ivvass", "openJourneyPlanner", "motis", "gbfs", "a11y_cloud", "ltglink", "zpcg", "srbijavoz",
};

// Types whose options are the properties of the HAFAS mgate backend.
constexpr const char *hafasMgateTypes[] = {"deutschebahn", "oebb", "hafasMgate"};
// The railway operators' classes take the HAFAS mgate configuration as it is, so their files may
// also set "hafasMgate"; the operator's key comes first and wins.
constexpr const char *railwayTypes[] = {"deutschebahn", "oebb"};

// The class whose properties a type's options are written into (the bases' included).
const QMetaObject *optionsMetaObject(const QJsonObject &type)
{
    // The order matters where a configuration sets two types: with "oebb" and "hafasMgate" both
    // true, the operator's class is found first and its properties count, as in the factory. Types
    // without an entry here have no options to check.
    static constexpr struct {
        const char *key;
        const QMetaObject *metaObject;
    } classes[] = {
        {"deutschebahn", &DeutscheBahnBackend::staticMetaObject},
        {"oebb", &OebbBackend::staticMetaObject},
        {"hafasMgate", &HafasMgateBackend::staticMetaObject},
        {"hafasQuery", &HafasQueryBackend::staticMetaObject},
        {"efa", &EfaBackend::staticMetaObject},
        {"otpGraphQl", &OpenTripPlannerGraphQLBackend::staticMetaObject},
        {"otpRest", &OpenTripPlannerRestBackend::staticMetaObject},
        {"navitia", &NavitiaBackend::staticMetaObject},
        {"motis", &MotisBackend::staticMetaObject},
        {"a11y_cloud", &AccessibilityCloudBackend::staticMetaObject},
        {"openJourneyPlanner", &OpenJourneyPlannerBackend::staticMetaObject},
        {"ivvass", &IvvAssBackend::staticMetaObject},
    };
    // A missing key yields an undefined value, for which toBool() is false, so leaving a type out
    // and setting it to false are the same.
    for (const auto &entry : classes) {
        if (type.value(QLatin1StringView(entry.key)).toBool()) {
            return entry.metaObject;
        }
    }
    // testOptions skips such a configuration, while verifyOptionKeys treats the null as a failure.
    return nullptr;
}

// The JSON type a configuration gives for a property of this type.
QJsonValue::Type jsonTypeOf(const QMetaProperty &property)
{
    // A value stored in a QJsonObject is not Undefined, so a property of a type not listed here
    // fails the comparison in verifyOptionKeys until its JSON form is added.
    switch (property.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QUrl:
    case QMetaType::QByteArray:
        return QJsonValue::String;
    case QMetaType::Bool:
        return QJsonValue::Bool;
    // JSON has a single number type, which Qt reports as Double for whole numbers too.
    case QMetaType::Int:
    case QMetaType::Double:
        return QJsonValue::Double;
    case QMetaType::QStringList:
    case QMetaType::QJsonArray:
        return QJsonValue::Array;
    case QMetaType::QJsonObject:
        return QJsonValue::Object;
    default:
        return QJsonValue::Undefined;
    }
}

// The comparison is exact and case-sensitive, so a misspelt key such as "timeZone" is reported by
// testJson instead of being ignored.
constexpr const char *topLevelKeys[] = {
    "type", "options", "Sorvel", "name", "description", "coverage", "attribution", "timezone",
    "supportedLanguages", "comment",
};

// These strings also serve as failure messages in testCoverage, which needs them as plain C
// strings.
constexpr const char *coverageKeys[] = {"realtimeCoverage", "regularCoverage", "anyCoverage"};
constexpr const char *coverageAreaKeys[] = {"region", "uicCompanyCodes", "areaFile", "area"};

// The array length is deduced, so a key list can grow without a count to keep in step.
template<std::size_t N>
bool contains(const char *const (&list)[N], QStringView key)
{
    return std::any_of(std::begin(list), std::end(list), [key](const char *entry) {
        return key == QLatin1StringView(entry);
    });
}

// One true key among the three is enough, so an operator's configuration counts even if it doesn't
// set "hafasMgate" itself.
bool isHafasMgate(const QJsonObject &type)
{
    return std::any_of(std::begin(hafasMgateTypes), std::end(hafasMgateTypes), [&type](const char *key) {
        return type.value(QLatin1StringView(key)).toBool();
    });
}

// Twice the signed area; positive for a counter-clockwise ring (x east, y north).
double signedArea2(const QJsonArray &ring)
{
    double area = 0.0;
    // Each step adds the cross product of one edge's end points, and the closing position supplies
    // the last edge. For the square (0,0), (1,0), (1,1), (0,1), (0,0) the terms are 0, 1, 1 and 0,
    // so the result is 2 for an area of 1; the reverse order gives -2. A ring with fewer than two
    // positions gives 0.
    for (qsizetype i = 0; i + 1 < ring.size(); ++i) {
        const auto p = ring.at(i).toArray();
        const auto q = ring.at(i + 1).toArray();
        area += p.at(0).toDouble() * q.at(1).toDouble() - q.at(0).toDouble() * p.at(1).toDouble();
    }
    return area;
}

// A hole-free polygon: exactly one closed, counter-clockwise ring of valid positions.
void verifyPolygonCoordinates(const QJsonArray &rings)
{
    // This also guards the access to the first ring below. A failure leaves just this function, so
    // callers have to check QTest::currentTestFailed() before they use the geometry.
    QCOMPARE(rings.size(), 1);
    const auto ring = rings.at(0).toArray();
    QVERIFY2(ring.size() >= 4, "a ring needs at least three corners and the closing position");
    for (const auto &value : ring) {
        const auto position = value.toArray();
        // Exactly longitude and latitude: a third value such as an altitude is rejected.
        QCOMPARE(position.size(), 2);
        QVERIFY(position.at(0).isDouble() && position.at(1).isDouble());
        const auto lon = position.at(0).toDouble();
        const auto lat = position.at(1).toDouble();
        QVERIFY2(lon >= -180.0 && lon <= 180.0, "longitude out of range");
        QVERIFY2(lat >= -90.0 && lat <= 90.0, "latitude out of range");
    }
    // The closing position must repeat the first one exactly; signedArea2 relies on it, as it
    // doesn't add the closing edge itself.
    QCOMPARE(ring.first(), ring.last());
    // A ring collapsed to a line has area 0 and fails here as well.
    QVERIFY2(signedArea2(ring) > 0.0, "outer rings run counter-clockwise");
}

}

// QtTest runs initTestCase first and runs no other test if it fails, so the tests can rely on a
// filled file list. A slot whose name ends in _data supplies the rows for the test of the same
// name.
class NetworkConfigTest : public QObject
{
    Q_OBJECT

private:
    // File names without ".json", in name order; they serve as configuration ids and as row names.
    QStringList m_files;
    // Keyed by the ids in m_files. A file that can't be parsed has an empty object here, one that
    // can't be opened has no entry.
    QHash<QString, QJsonObject> m_configs;

    // Gives a test one row per configuration, so a failure names the configuration it belongs to.
    // The column has to exist before the first row is added.
    void addConfigRows()
    {
        QTest::addColumn<QString>("backendId");
        for (const auto &id : std::as_const(m_files)) {
            QTest::newRow(qPrintable(id)) << id;
        }
    }

    QJsonObject config(const QString &id) const
    {
        // An id without an entry yields an empty object, so a test fails on its own checks and
        // doesn't need to handle a missing configuration.
        return m_configs.value(id);
    }

    // Every option names a property of the class the factory writes it into, with a value of
    // the property's JSON type; an option the factory wouldn't take is reported when it loads.
    static void verifyOptionKeys(const QJsonObject &cfg)
    {
        const auto type = cfg.value("type"_L1).toObject();
        const auto *metaObject = optionsMetaObject(type);
        QVERIFY(metaObject);
        const auto options = cfg.value("options"_L1).toObject();
        for (auto it = options.begin(); it != options.end(); ++it) {
            // The lookup includes inherited properties and returns -1 for an unknown name. The
            // temporary UTF-8 buffer lives until the end of this statement, long enough for the
            // call.
            const auto index = metaObject->indexOfProperty(it.key().toUtf8().constData());
            QVERIFY2(index >= 0, qPrintable(u"unknown option "_s + it.key()));
            const auto property = metaObject->property(index);
            // A property without a setter can't take a value from the configuration.
            QVERIFY2(property.isWritable(), qPrintable(it.key()));
            QVERIFY2(it.value().type() == jsonTypeOf(property), qPrintable(u"wrong JSON type of "_s + it.key()));
        }

        // This has to come before the backend is created: the pattern matches any message, so a
        // warning printed while the factory applies the options fails the row.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        const auto backend = BackendFactory::create(cfg);
        QVERIFY(backend);
        // plain-http services are insecure backends: asked only when the application allows those;
        // the backends that build their URLs themselves always use https
        const QUrl endpoint(options.value("endpoint"_L1).toString(), QUrl::StrictMode);
        const bool alwaysHttps = type.value("navitia"_L1).toBool() || type.value("a11y_cloud"_L1).toBool();
        // The flag must match in both directions: an "http" endpoint must not be marked secure,
        // and an "https" one must be. A navitia endpoint is a bare host name without a scheme, so
        // the scheme alone would give the wrong expectation there.
        QCOMPARE(backend->capabilities().testFlag(AbstractBackend::Secure), alwaysHttps || endpoint.scheme() == "https"_L1);
    }

    // The program names or request commands are appended to the endpoint's path as they are,
    // and each request sets its own query.
    static void verifyPathEndpoint(const QJsonObject &options)
    {
        // Strict mode makes a malformed URL invalid, where the default tolerant mode would try to
        // repair it and hide the mistake.
        const QUrl endpoint(options.value("endpoint"_L1).toString(), QUrl::StrictMode);
        QVERIFY(endpoint.isValid());
        QVERIFY(endpoint.scheme() == "https"_L1 || endpoint.scheme() == "http"_L1);
        QVERIFY(!endpoint.host().isEmpty());
        // Appending "c" to the path "/a/" gives "/a/c"; without the final slash it would become
        // "/ac".
        QVERIFY(endpoint.path().endsWith(u'/'));
        QVERIFY(!endpoint.hasQuery());
    }

    static void verifyEfaOptions(const QJsonObject &options)
    {
        // A failure in there doesn't stop this function; the checks below still run, but the row
        // stays failed.
        verifyPathEndpoint(options);
        // anything but exactly "compact" silently selects the full form
        if (options.contains("xmlOutputFormat"_L1)) {
            const auto format = options.value("xmlOutputFormat"_L1).toString();
            QVERIFY2(format == "full"_L1 || format == "compact"_L1, qPrintable(format));
        }
        for (const auto key : {"stopfinderRequestCommand"_L1, "dmRequestCommand"_L1, "tripRequestCommand"_L1}) {
            // At least one character is required, so an option that is present but empty fails,
            // while an absent one is accepted.
            static const QRegularExpression commandPattern(u"^[A-Z0-9_]+$"_s);
            if (options.contains(key)) {
                QVERIFY2(commandPattern.match(options.value(key).toString()).hasMatch(), qPrintable(key));
            }
        }
    }

    static void verifyOtpOptions(const QJsonObject &options)
    {
        // the request paths are appended to the endpoint as they are
        const QUrl endpoint(options.value("endpoint"_L1).toString(), QUrl::StrictMode);
        QVERIFY(endpoint.isValid());
        QVERIFY(endpoint.scheme() == "https"_L1 || endpoint.scheme() == "http"_L1);
        QVERIFY(!endpoint.host().isEmpty());
        QVERIFY(endpoint.path().endsWith(u'/'));
        QVERIFY(!endpoint.hasQuery());
        // Leaving the version out is allowed; if it is given, it must be one of these exact,
        // case-sensitive strings.
        if (options.contains("apiVersion"_L1)) {
            const auto version = options.value("apiVersion"_L1).toString();
            QVERIFY2(version == "otp2"_L1 || version == "entur"_L1 || version == "20170808"_L1, qPrintable(version));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Directories are filtered out, so the "geometry" folder next to the configurations isn't
        // taken for one. Sorting by name keeps the row order stable.
        const QDir dir(networksPath, u"*.json"_s, QDir::Name, QDir::Files);
        for (const auto &info : dir.entryInfoList()) {
            // Only the last suffix is dropped: "a.b.json" becomes "a.b", and adding ".json" again
            // leads back to the file.
            m_files.push_back(info.completeBaseName());
        }
        QVERIFY2(!m_files.isEmpty(), "no built-in backend configurations found");
        // parse errors are reported by testJson; the other tests see an empty object then
        for (const auto &id : std::as_const(m_files)) {
            QFile file(networksPath + u'/' + id + ".json"_L1);
            if (file.open(QFile::ReadOnly)) {
                m_configs.insert(id, QJsonDocument::fromJson(file.readAll()).object());
            }
        }
    }

    void testJson_data()
    {
        addConfigRows();
    }

    void testJson()
    {
        QFETCH(QString, backendId);
        // The file is parsed again because initTestCase drops the error, and an empty object in
        // m_configs wouldn't tell what went wrong.
        QFile file(networksPath + u'/' + backendId + ".json"_L1);
        QVERIFY(file.open(QFile::ReadOnly));
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(file.readAll(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QVERIFY(doc.isObject());
        const auto obj = doc.object();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            QVERIFY2(contains(topLevelKeys, it.key()), qPrintable(it.key()));
        }
    }

    void testType_data()
    {
        addConfigRows();
    }

    void testType()
    {
        QFETCH(QString, backendId);
        const auto type = config(backendId).value("type"_L1);
        QVERIFY(type.isObject());
        QStringList selected;
        const auto obj = type.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            // Keys set to false are checked too, so a misspelt type is found even while it is
            // switched off.
            QVERIFY2(contains(backendTypes, it.key()), qPrintable(it.key()));
            QVERIFY2(it.value().isBool(), qPrintable(it.key()));
            if (it.value().toBool()) {
                selected.push_back(it.key());
            }
        }
        // one class, or a railway operator's class together with the HAFAS mgate one it builds on
        if (selected.size() == 2 && selected.contains("hafasMgate"_L1)) {
            // With "oebb" and "hafasMgate" set, "oebb" remains and is accepted; with "efa" and
            // "hafasMgate", "efa" remains and fails, as it isn't a railway operator's type.
            selected.removeOne(u"hafasMgate"_s);
            QVERIFY2(contains(railwayTypes, selected.constFirst()), qPrintable(selected.constFirst()));
        } else {
            // No type at all fails here, and so do three or more.
            QCOMPARE(selected.size(), 1);
        }
    }

    void testOptions_data()
    {
        addConfigRows();
    }

    void testOptions()
    {
        QFETCH(QString, backendId);
        const auto cfg = config(backendId);
        const auto type = cfg.value("type"_L1).toObject();
        if (!optionsMetaObject(type)) {
            QSKIP("no options to check for this type");
        }
        verifyOptionKeys(cfg);
        // A failed check in verifyOptionKeys merely returns from that helper, so without this the
        // checks below would go on with options already known to be wrong.
        if (QTest::currentTestFailed()) {
            return;
        }
        const auto options = cfg.value("options"_L1).toObject();
        // Each type handled from here on returns, so the checks at the end are reached just by the
        // types that use the HAFAS mgate options.
        if (type.value("efa"_L1).toBool()) {
            verifyEfaOptions(options);
            return;
        }
        if (type.value("hafasQuery"_L1).toBool()) {
            verifyPathEndpoint(options);
            return;
        }
        if (type.value("otpGraphQl"_L1).toBool() || type.value("otpRest"_L1).toBool()) {
            verifyOtpOptions(options);
            return;
        }
        if (type.value("navitia"_L1).toBool()) {
            // a bare host name: the backend adds scheme and path itself
            const auto host = options.value("endpoint"_L1).toString();
            QVERIFY(!host.isEmpty());
            // The host must survive a round trip through QUrl. A value such as "host/path" or
            // "host:8080" comes back as "host" and fails, as does one with a scheme in front.
            QCOMPARE(QUrl(u"https://"_s + host).host(), host);
            return;
        }
        // For these two, the name, type and factory checks in verifyOptionKeys are all there is.
        if (type.value("motis"_L1).toBool() || type.value("a11y_cloud"_L1).toBool()) {
            return;
        }
        if (type.value("ivvass"_L1).toBool()) {
            // each request replaces the endpoint's query with its own items
            const QUrl endpoint(options.value("endpoint"_L1).toString(), QUrl::StrictMode);
            QCOMPARE(endpoint.scheme(), u"https"_s);
            QVERIFY(!endpoint.host().isEmpty());
            QVERIFY(!endpoint.hasQuery());
            return;
        }
        if (type.value("openJourneyPlanner"_L1).toBool()) {
            // every document is posted to the endpoint as it is
            const QUrl endpoint(options.value("endpoint"_L1).toString(), QUrl::StrictMode);
            QVERIFY(endpoint.scheme() == "https"_L1 || endpoint.scheme() == "http"_L1);
            QVERIFY(!endpoint.host().isEmpty());
            return;
        }

        // the signing items replace the endpoint's query, so it must not carry one
        const QUrl endpoint(options.value("endpoint"_L1).toString(), QUrl::StrictMode);
        QVERIFY(endpoint.isValid());
        QCOMPARE(endpoint.scheme(), u"https"_s);
        QVERIFY(!endpoint.host().isEmpty());
        QVERIFY(!endpoint.hasQuery());

        // Two numbers with one dot, as in "1.24"; "1" and "1.24.1" both fail.
        static const QRegularExpression versionPattern(u"^\\d+\\.\\d+$"_s);
        QVERIFY(versionPattern.match(options.value("ver"_L1).toString()).hasMatch());
        if (options.contains("ext"_L1)) {
            QVERIFY(!options.value("ext"_L1).toString().isEmpty());
        }

        // verifyOptionKeys compares just the JSON type of the whole option, so the members inside
        // "auth" and "client" have to be checked here.
        const auto auth = options.value("auth"_L1).toObject();
        const auto authType = auth.value("type"_L1).toString();
        QVERIFY2(authType == "AID"_L1 || authType == "USER"_L1, qPrintable(authType));
        QVERIFY(!auth.value("aid"_L1).toString().isEmpty());
        if (authType == "USER"_L1) {
            QVERIFY(!auth.value("user"_L1).toString().isEmpty());
        }
        QVERIFY(!options.value("client"_L1).toObject().value("type"_L1).toString().isEmpty());

        // the decoder silently skips anything that isn't a hex digit
        static const QRegularExpression saltPattern(u"^(?:[0-9a-fA-F]{2})+$"_s);
        for (const auto key : {"micMacSalt"_L1, "checksumSalt"_L1}) {
            if (options.contains(key)) {
                QVERIFY2(saltPattern.match(options.value(key).toString()).hasMatch(), qPrintable(key));
            }
        }
    }

    void testProducts_data()
    {
        addConfigRows();
    }

    void testProducts()
    {
        QFETCH(QString, backendId);
        const auto cfg = config(backendId);
        if (!isHafasMgate(cfg.value("type"_L1).toObject()) && !cfg.value("type"_L1).toObject().value("hafasQuery"_L1).toBool()) {
            QSKIP("not a HAFAS configuration");
        }
        // A missing list reads as an empty array, and the configuration then passes without a
        // product being checked.
        const auto products = cfg.value("options"_L1).toObject().value("products"_L1).toArray();
        const auto modes = QMetaEnum::fromType<Line::Mode>();
        // Declared outside the loop so that a bitmask is unique across all products, not just
        // within one.
        QHash<int, QString> modeOfBitmask;
        for (const auto &value : products) {
            QVERIFY(value.isObject());
            const auto product = value.toObject();
            const auto modeName = product.value("mode"_L1).toString();
            bool ok = false;
            // The names are matched against the enumerators of Line::Mode, case included. The
            // result is to be used only when ok is set, as an unknown name still returns a number.
            const auto mode = modes.keyToValue(modeName.toUtf8().constData(), &ok);
            QVERIFY2(ok, qPrintable(u"unknown mode "_s + modeName));
            QVERIFY2(mode != Line::Unknown, "a product that maps to Unknown is reported as invalid");

            const auto bitmasks = product.value("bitmasks"_L1).toArray();
            QVERIFY(!bitmasks.isEmpty());
            for (const auto &bitmask : bitmasks) {
                QVERIFY(bitmask.isDouble());
                const auto number = bitmask.toDouble();
                // Checked on the double, before toInt(), which gives 0 for a number it can't
                // represent. 64 passes, while 0, 1.5 and 2147483648 fail.
                QVERIFY2(number >= 1.0 && number <= std::numeric_limits<int32_t>::max() && std::trunc(number) == number,
                         "product classes are positive 32-bit integers");
                // the same class twice would map to whichever entry the sort puts first
                const auto cls = bitmask.toInt();
                QVERIFY2(!modeOfBitmask.contains(cls), qPrintable(u"bitmask listed twice: "_s + QString::number(cls)));
                modeOfBitmask.insert(cls, modeName);
            }
        }
    }

    void testGeneral_data()
    {
        addConfigRows();
    }

    void testGeneral()
    {
        QFETCH(QString, backendId);
        const auto cfg = config(backendId);

        // the sharing systems' answers carry no times; a service of the whole world has no one
        // zone, its answers carry their own
        const auto isWorldWide = [&cfg]() {
            // The emptiness check is needed because std::all_of is true for an empty range, which
            // would make a configuration without coverage count as world-wide.
            const auto coverage = cfg.value("coverage"_L1).toObject();
            // The list must be exactly ["UN"] in every coverage area; one area that also names a
            // country makes the zone mandatory.
            return !coverage.isEmpty() && std::all_of(coverage.begin(), coverage.end(), [](const QJsonValue &area) {
                return area.toObject().value("region"_L1).toArray() == QJsonArray{u"UN"_s};
            });
        };
        const auto tz = cfg.value("timezone"_L1).toString();
        // A world-wide service may leave the zone out, but if it names one, the zone has to be
        // valid like any other.
        if (!cfg.value("type"_L1).toObject().value("gbfs"_L1).toBool() && (!isWorldWide() || !tz.isEmpty())) {
            QVERIFY2(!tz.isEmpty(), "service times are local times: a zone is needed to convert request times");
            QVERIFY2(timeZoneForId(tz.toUtf8()).isValid(), qPrintable(tz));
        }

        if (cfg.contains("supportedLanguages"_L1)) {
            // Two or three lower-case letters: "de" passes, "DE" and "de-AT" don't.
            static const QRegularExpression languagePattern(u"^[a-z]{2,3}$"_s);
            const auto languages = cfg.value("supportedLanguages"_L1).toArray();
            QVERIFY(!languages.isEmpty());
            QSet<QString> seen;
            for (const auto &language : languages) {
                QVERIFY(language.isString());
                QVERIFY2(languagePattern.match(language.toString()).hasMatch(), qPrintable(language.toString()));
                QVERIFY(!seen.contains(language.toString()));
                seen.insert(language.toString());
            }
        }

        // A missing "Sorvel" object reads as an empty one, so the two checks below report it.
        const auto sorvel = cfg.value("Sorvel"_L1).toObject();
        QVERIFY(!sorvel.value("Name"_L1).toString().isEmpty());
        QVERIFY(!sorvel.value("Description"_L1).toString().isEmpty());
    }

    void testCoverageStructure_data()
    {
        addConfigRows();
    }

    void testCoverageStructure()
    {
        QFETCH(QString, backendId);
        const auto coverage = config(backendId).value("coverage"_L1).toObject();
        // Done first because the loop below looks areas up by the known keys and would pass over a
        // misspelt one without a word.
        for (auto it = coverage.begin(); it != coverage.end(); ++it) {
            QVERIFY2(contains(coverageKeys, it.key()), qPrintable(it.key()));
        }

        // Two capital letters, optionally with a subdivision of up to three characters: "DE" and
        // "DE-BY" pass, "de" and "DEU" don't.
        static const QRegularExpression regionPattern(u"^[A-Z]{2}(?:-[A-Z0-9]{1,3})?$"_s);
        // Counts the areas that aren't empty, so an empty object under a known key doesn't satisfy
        // the check at the end.
        int areas = 0;
        for (const auto key : coverageKeys) {
            const auto obj = coverage.value(QLatin1StringView(key)).toObject();
            if (obj.isEmpty()) {
                continue;
            }
            ++areas;
            for (auto it = obj.begin(); it != obj.end(); ++it) {
                QVERIFY2(contains(coverageAreaKeys, it.key()), qPrintable(it.key()));
            }
            const auto regions = obj.value("region"_L1).toArray();
            QVERIFY(!regions.isEmpty());
            for (const auto &region : regions) {
                QVERIFY2(regionPattern.match(region.toString()).hasMatch(), qPrintable(region.toString()));
            }

            // the world as a whole needs no geometry
            if (regions == QJsonArray{u"UN"_s} && !obj.contains("area"_L1) && !obj.contains("areaFile"_L1)) {
                // The structure alone isn't enough: the parsed area must be recognised as global
                // too.
                QVERIFY(CoverageArea::fromJson(obj).isGlobal());
                continue;
            }
            // A named file takes the place of inline geometry, so its existence is checked here
            // and an "area" next to it isn't looked at.
            if (obj.contains("areaFile"_L1)) {
                const auto name = obj.value("areaFile"_L1).toString();
                QVERIFY2(QFile::exists(networksPath + "/geometry/"_L1 + name), qPrintable(name));
                continue;
            }
            const auto area = obj.value("area"_L1).toObject();
            const auto geometryType = area.value("type"_L1).toString();
            const auto coordinates = area.value("coordinates"_L1).toArray();
            // An area with neither "areaFile" nor "area" ends up here with an empty array and
            // fails, unless it was the plain world region handled above.
            QVERIFY(!coordinates.isEmpty());
            // A Polygon's coordinates are its list of rings; a MultiPolygon's are a list of such
            // lists, one level deeper.
            if (geometryType == "Polygon"_L1) {
                verifyPolygonCoordinates(coordinates);
            } else {
                QCOMPARE(geometryType, u"MultiPolygon"_s);
                for (const auto &polygon : coordinates) {
                    verifyPolygonCoordinates(polygon.toArray());
                    if (QTest::currentTestFailed()) {
                        return;
                    }
                }
            }
            // Covers the single polygon case, whose helper may have failed without leaving this
            // function; the reader below should get checked coordinates.
            if (QTest::currentTestFailed()) {
                return;
            }
            const auto polygons = readGeoJsonPolygons(area);
            // The reader must not drop or split anything: a MultiPolygon with three entries has to
            // give three polygons, a Polygon exactly one. The cast gives both sides of the
            // comparison the same type.
            QCOMPARE(polygons.size(), std::size_t(geometryType == "Polygon"_L1 ? 1 : coordinates.size()));
            for (const auto &polygon : polygons) {
                QVERIFY(polygon.size() >= 4);
            }
            // only the sharing systems' configuration spans the world
            QVERIFY(!CoverageArea::fromJson(obj).isGlobal() || config(backendId).value("type"_L1).toObject().value("gbfs"_L1).toBool());
        }
        QVERIFY2(areas > 0, "a backend without coverage is never asked");
    }

    void testSamplePoints()
    {
        // every configuration has a point, and no point names a configuration that is gone
        QSet<QString> withPoint;
        // Both directions are needed: this loop finds points whose configuration is gone, the next
        // one finds configurations without a point.
        for (const auto &point : networkSamplePoints) {
            const auto id = QString::fromLatin1(point.backendId);
            QVERIFY2(m_files.contains(id), point.backendId);
            withPoint.insert(id);
        }
        for (const auto &id : std::as_const(m_files)) {
            QVERIFY2(withPoint.contains(id), qPrintable(u"no sample point for "_s + id));
        }
    }

    void testCoverage_data()
    {
        QTest::addColumn<QString>("backendId");
        QTest::addColumn<QString>("country");
        QTest::addColumn<float>("latitude");
        QTest::addColumn<float>("longitude");
        // The rows come from the sample points, not from the files, so a configuration with
        // several points gets a row for each. The place appears just in the row's name.
        for (const auto &point : networkSamplePoints) {
            QTest::addRow("%s %s", point.backendId, point.place)
                << QString::fromLatin1(point.backendId) << QString::fromLatin1(point.country) << point.latitude << point.longitude;
        }
    }

    void testCoverage()
    {
        QFETCH(QString, backendId);
        QFETCH(QString, country);
        QFETCH(float, latitude);
        QFETCH(float, longitude);
        const auto coverage = config(backendId).value("coverage"_L1).toObject();

        // Two separate locations keep the two ways of matching apart: this one has no country, the
        // other no coordinate, so neither can pass on the strength of the other.
        Location place;
        place.setCoordinate(latitude, longitude);
        Location countryOnly;
        countryOnly.setCountry(country);

        // The point has to lie in each coverage area the configuration gives, so a sample point
        // must be chosen from where they overlap.
        for (const auto key : coverageKeys) {
            const auto obj = coverage.value(QLatin1StringView(key)).toObject();
            if (obj.isEmpty()) {
                continue;
            }
            const auto area = CoverageArea::fromJson(obj);
            QVERIFY2(area.coversLocation(place), key);
            // without a coordinate the regions decide: they must name the point's country
            QVERIFY2(area.coversLocation(countryOnly), key);
            // Geometry from an "areaFile" is tested through coversLocation alone; just inline
            // polygons are read again here.
            if (!obj.contains("area"_L1)) {
                continue;
            }
            const auto polygons = readGeoJsonPolygons(obj.value("area"_L1).toObject());
            // Tests the point against the polygons directly, without CoverageArea in between. The
            // polygons have x as longitude and y as latitude, the reverse of the argument order of
            // setCoordinate. Lying inside one polygon is enough.
            QVERIFY(std::any_of(polygons.begin(), polygons.end(), [&](const QPolygonF &polygon) {
                return polygon.containsPoint(QPointF(longitude, latitude), Qt::WindingFill);
            }));
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(NetworkConfigTest)

#include "networkconfigtest.moc"
