#include "coveragearea.h"
#include "geojson_p.h"
#include "line.h"
#include "location.h"
#include "timezonetable_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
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

struct SamplePoint {
    const char *backendId;
    const char *place;
    const char *country;
    float latitude;
    float longitude;
};

// At least one point well inside every service area (its main city first); a few
// more where the area's shape is easy to get wrong.
constexpr SamplePoint samplePoints[] = {
    {"at_oebb", "Wien", "AT", 48.2085f, 16.3725f},
    {"at_oebb", "Bregenz", "AT", 47.5031f, 9.7471f},
    {"at_ooevv", "Linz", "AT", 48.3064f, 14.2858f},
    {"at_stv", "Graz", "AT", 47.0707f, 15.4395f},
    {"at_svv", "Salzburg", "AT", 47.8095f, 13.0550f},
    {"at_vkg", "Klagenfurt", "AT", 46.6247f, 14.3053f},
    {"at_vor", "Wien", "AT", 48.2085f, 16.3725f},
    {"at_vor", "Eisenstadt", "AT", 47.8456f, 16.5233f},
    {"at_vvt", "Innsbruck", "AT", 47.2692f, 11.4041f},
    {"at_vvt", "Lienz", "AT", 46.8289f, 12.7693f},
    {"at_vvv", "Bregenz", "AT", 47.5031f, 9.7471f},
    {"ch_bls", "Bern", "CH", 46.9480f, 7.4474f},
    {"ch_tpg", "Genève", "CH", 46.2044f, 6.1432f},
    {"ch_zvv", "Zürich", "CH", 47.3769f, 8.5417f},
    {"de_insa", "Magdeburg", "DE", 52.1205f, 11.6276f},
    {"de_mobil_nrw", "Köln", "DE", 50.9375f, 6.9603f},
    {"de_mobil_nrw", "Aachen", "DE", 50.7753f, 6.0839f},
    {"de_nahsh", "Kiel", "DE", 54.3233f, 10.1228f},
    {"de_rmv", "Frankfurt am Main", "DE", 50.1109f, 8.6821f},
    {"de_rsag", "Rostock", "DE", 54.0924f, 12.0991f},
    {"de_sbahn_muenchen", "München", "DE", 48.1351f, 11.5820f},
    {"de_vbb", "Berlin", "DE", 52.5200f, 13.4050f},
    {"de_vbn", "Bremen", "DE", 53.0793f, 8.8017f},
    {"de_vgs", "Saarbrücken", "DE", 49.2402f, 6.9969f},
    {"de_vmt", "Erfurt", "DE", 50.9848f, 11.0299f},
    {"de_vrn", "Mannheim", "DE", 49.4875f, 8.4660f},
    {"dk_rejseplanen", "København", "DK", 55.6761f, 12.5683f},
    {"dk_rejseplanen", "Rønne", "DK", 55.1009f, 14.7066f},
    {"ie_irishrail", "Dublin", "IE", 53.3498f, -6.2603f},
    {"nl_ns", "Amsterdam", "NL", 52.3676f, 4.9041f},
    {"eu_railteam", "Paris", "FR", 48.8566f, 2.3522f},
    {"eu_railteam", "Frankfurt am Main", "DE", 50.1109f, 8.6821f},
    {"at_wienerlinien", "Wien", "AT", 48.2085f, 16.3725f},
    {"de_beg", "Nürnberg", "DE", 49.4521f, 11.0767f},
    {"de_kvv", "Karlsruhe", "DE", 49.0069f, 8.4037f},
    {"de_mvv", "München", "DE", 48.1351f, 11.5820f},
    {"de_vvo", "Dresden", "DE", 51.0504f, 13.7373f},
    {"de_vvs", "Stuttgart", "DE", 48.7758f, 9.1829f},
    {"lu_mobiliteit", "Luxembourg", "LU", 49.6116f, 6.1319f},
    {"pl_pkp", "Warszawa", "PL", 52.2297f, 21.0122f},
    {"un_accessibility_cloud", "Berlin", "DE", 52.5200f, 13.4050f},
    {"un_accessibility_cloud", "Tokyo", "JP", 35.6762f, 139.6503f},
    {"un_navitia", "Paris", "FR", 48.8566f, 2.3522f},
    {"un_navitia", "New York", "US", 40.7128f, -74.0060f},
    {"fr_idf_navitia", "Paris", "FR", 48.8566f, 2.3522f},
    {"fr_idf_navitia", "Versailles", "FR", 48.8049f, 2.1204f},
    {"fr_sncf", "Paris", "FR", 48.8566f, 2.3522f},
    {"fr_sncf", "Lyon", "FR", 45.7640f, 4.8357f},
    {"fr_sncf", "Bordeaux", "FR", 44.8378f, -0.5792f},
    {"fr_sncf", "Strasbourg", "FR", 48.5734f, 7.7521f},
    {"fr_sncf", "Rennes", "FR", 48.1173f, -1.6778f},
};

// Keys of "type", in the order the Manager tries them.
constexpr const char *backendTypes[] = {
    "navitia", "otpGraphQl", "otpRest", "deutschebahn", "oebb", "hafasMgate", "hafasQuery", "efa",
    "ivvass", "openJourneyPlanner", "motis", "gbfs", "a11y_cloud", "ltglink", "zpcg", "srbijavoz",
};

// Types whose options are the properties of the HAFAS mgate backend.
constexpr const char *hafasMgateTypes[] = {"deutschebahn", "oebb", "hafasMgate"};

struct OptionKey {
    const char *name;
    QJsonValue::Type type;
};

// Properties of the HAFAS mgate backend and its bases.
constexpr OptionKey hafasMgateOptions[] = {
    {"auth", QJsonValue::Object},
    {"checksumSalt", QJsonValue::String},
    {"client", QJsonValue::Object},
    {"conGroups", QJsonValue::Array},
    {"customCaCertificate", QJsonValue::String},
    {"endpoint", QJsonValue::String},
    {"ext", QJsonValue::String},
    {"locationIdentifierType", QJsonValue::String},
    {"micMacSalt", QJsonValue::String},
    {"pkcs12", QJsonValue::String},
    {"productNameMappings", QJsonValue::Array},
    {"products", QJsonValue::Array},
    {"rtMode", QJsonValue::String},
    {"standardLocationIdentifierCountries", QJsonValue::Array},
    {"standardLocationIdentifierType", QJsonValue::String},
    {"ver", QJsonValue::String},
};

// Properties of the EFA backend and its base.
constexpr OptionKey efaOptions[] = {
    {"customCaCertificate", QJsonValue::String},
    {"dmRequestCommand", QJsonValue::String},
    {"endpoint", QJsonValue::String},
    {"locationIdentifierType", QJsonValue::String},
    {"mId", QJsonValue::String},
    {"pkcs12", QJsonValue::String},
    {"stopfinderRequestCommand", QJsonValue::String},
    {"tripRequestCommand", QJsonValue::String},
    {"xmlOutputFormat", QJsonValue::String},
};

// Properties of the HAFAS query backend and its bases.
constexpr OptionKey hafasQueryOptions[] = {
    {"customCaCertificate", QJsonValue::String},
    {"endpoint", QJsonValue::String},
    {"locationIdentifierType", QJsonValue::String},
    {"pkcs12", QJsonValue::String},
    {"products", QJsonValue::Array},
    {"standardLocationIdentifierCountries", QJsonValue::Array},
    {"standardLocationIdentifierType", QJsonValue::String},
};

// Properties of the MOTIS backend and its base.
constexpr OptionKey motisOptions[] = {
    {"customCaCertificate", QJsonValue::String},
    {"endpoint", QJsonValue::String},
    {"locationIdentifierType", QJsonValue::String},
    {"pkcs12", QJsonValue::String},
    {"supportedModes", QJsonValue::Array},
};

// Properties of the Navitia backend and its base.
constexpr OptionKey navitiaOptions[] = {
    {"authorization", QJsonValue::String},
    {"coverage", QJsonValue::String},
    {"customCaCertificate", QJsonValue::String},
    {"endpoint", QJsonValue::String},
    {"pkcs12", QJsonValue::String},
};

// Properties of the elevator status backend and its base.
constexpr OptionKey a11yCloudOptions[] = {
    {"customCaCertificate", QJsonValue::String},
    {"pkcs12", QJsonValue::String},
    {"token", QJsonValue::String},
};

constexpr const char *topLevelKeys[] = {
    "type", "options", "Sorvel", "name", "description", "coverage", "attribution", "timezone",
    "supportedLanguages", "comment",
};

constexpr const char *coverageKeys[] = {"realtimeCoverage", "regularCoverage", "anyCoverage"};
constexpr const char *coverageAreaKeys[] = {"region", "uicCompanyCodes", "areaFile", "area"};

template<std::size_t N>
bool contains(const char *const (&list)[N], QStringView key)
{
    return std::any_of(std::begin(list), std::end(list), [key](const char *entry) {
        return key == QLatin1StringView(entry);
    });
}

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
    QCOMPARE(rings.size(), 1);
    const auto ring = rings.at(0).toArray();
    QVERIFY2(ring.size() >= 4, "a ring needs at least three corners and the closing position");
    for (const auto &value : ring) {
        const auto position = value.toArray();
        QCOMPARE(position.size(), 2);
        QVERIFY(position.at(0).isDouble() && position.at(1).isDouble());
        const auto lon = position.at(0).toDouble();
        const auto lat = position.at(1).toDouble();
        QVERIFY2(lon >= -180.0 && lon <= 180.0, "longitude out of range");
        QVERIFY2(lat >= -90.0 && lat <= 90.0, "latitude out of range");
    }
    QCOMPARE(ring.first(), ring.last());
    QVERIFY2(signedArea2(ring) > 0.0, "outer rings run counter-clockwise");
}

}

class NetworkConfigTest : public QObject
{
    Q_OBJECT

private:
    QStringList m_files;
    QHash<QString, QJsonObject> m_configs;

    void addConfigRows()
    {
        QTest::addColumn<QString>("backendId");
        for (const auto &id : std::as_const(m_files)) {
            QTest::newRow(qPrintable(id)) << id;
        }
    }

    QJsonObject config(const QString &id) const
    {
        return m_configs.value(id);
    }

    static void verifyEfaOptions(const QJsonObject &options)
    {
        for (auto it = options.begin(); it != options.end(); ++it) {
            const auto key = std::find_if(std::begin(efaOptions), std::end(efaOptions), [&it](const auto &option) {
                return it.key() == QLatin1StringView(option.name);
            });
            QVERIFY2(key != std::end(efaOptions), qPrintable(u"unknown option "_s + it.key()));
            QVERIFY2(it.value().type() == key->type, qPrintable(u"wrong JSON type of "_s + it.key()));
        }
        // the request commands are appended to the endpoint's path as they are
        const QUrl endpoint(options.value("endpoint"_L1).toString(), QUrl::StrictMode);
        QVERIFY(endpoint.isValid());
        QVERIFY(endpoint.scheme() == "https"_L1 || endpoint.scheme() == "http"_L1);
        QVERIFY(!endpoint.host().isEmpty());
        QVERIFY(endpoint.path().endsWith(u'/'));
        QVERIFY(!endpoint.hasQuery());
        // anything but exactly "compact" silently selects the full form
        if (options.contains("xmlOutputFormat"_L1)) {
            const auto format = options.value("xmlOutputFormat"_L1).toString();
            QVERIFY2(format == "full"_L1 || format == "compact"_L1, qPrintable(format));
        }
    }

    template<std::size_t N>
    static void verifyOptionKeys(const QJsonObject &options, const OptionKey (&keys)[N])
    {
        for (auto it = options.begin(); it != options.end(); ++it) {
            const auto key = std::find_if(std::begin(keys), std::end(keys), [&it](const auto &option) {
                return it.key() == QLatin1StringView(option.name);
            });
            QVERIFY2(key != std::end(keys), qPrintable(u"unknown option "_s + it.key()));
            QVERIFY2(it.value().type() == key->type, qPrintable(u"wrong JSON type of "_s + it.key()));
        }
    }

    static void verifyHafasQueryOptions(const QJsonObject &options)
    {
        for (auto it = options.begin(); it != options.end(); ++it) {
            const auto key = std::find_if(std::begin(hafasQueryOptions), std::end(hafasQueryOptions), [&it](const auto &option) {
                return it.key() == QLatin1StringView(option.name);
            });
            QVERIFY2(key != std::end(hafasQueryOptions), qPrintable(u"unknown option "_s + it.key()));
            QVERIFY2(it.value().type() == key->type, qPrintable(u"wrong JSON type of "_s + it.key()));
        }
        // the program names are appended to the endpoint's path, and each request sets its own query
        const QUrl endpoint(options.value("endpoint"_L1).toString(), QUrl::StrictMode);
        QVERIFY(endpoint.isValid());
        QVERIFY(endpoint.scheme() == "https"_L1 || endpoint.scheme() == "http"_L1);
        QVERIFY(!endpoint.host().isEmpty());
        QVERIFY(endpoint.path().endsWith(u'/'));
        QVERIFY(!endpoint.hasQuery());
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QDir dir(networksPath, u"*.json"_s, QDir::Name, QDir::Files);
        for (const auto &info : dir.entryInfoList()) {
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
        int selected = 0;
        const auto obj = type.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            QVERIFY2(contains(backendTypes, it.key()), qPrintable(it.key()));
            QVERIFY2(it.value().isBool(), qPrintable(it.key()));
            selected += it.value().toBool() ? 1 : 0;
        }
        QCOMPARE(selected, 1);
    }

    void testOptions_data()
    {
        addConfigRows();
    }

    void testOptions()
    {
        QFETCH(QString, backendId);
        const auto cfg = config(backendId);
        if (cfg.value("type"_L1).toObject().value("efa"_L1).toBool()) {
            verifyEfaOptions(cfg.value("options"_L1).toObject());
            return;
        }
        if (cfg.value("type"_L1).toObject().value("hafasQuery"_L1).toBool()) {
            verifyHafasQueryOptions(cfg.value("options"_L1).toObject());
            return;
        }
        if (cfg.value("type"_L1).toObject().value("motis"_L1).toBool()) {
            verifyOptionKeys(cfg.value("options"_L1).toObject(), motisOptions);
            return;
        }
        if (cfg.value("type"_L1).toObject().value("a11y_cloud"_L1).toBool()) {
            verifyOptionKeys(cfg.value("options"_L1).toObject(), a11yCloudOptions);
            return;
        }
        if (cfg.value("type"_L1).toObject().value("navitia"_L1).toBool()) {
            const auto options = cfg.value("options"_L1).toObject();
            verifyOptionKeys(options, navitiaOptions);
            // a bare host name: the backend adds scheme and path itself
            const auto endpoint = options.value("endpoint"_L1).toString();
            QVERIFY(!endpoint.isEmpty());
            QCOMPARE(QUrl(u"https://"_s + endpoint).host(), endpoint);
            return;
        }
        if (!isHafasMgate(cfg.value("type"_L1).toObject())) {
            QSKIP("not a HAFAS mgate or EFA configuration");
        }
        const auto options = cfg.value("options"_L1).toObject();
        for (auto it = options.begin(); it != options.end(); ++it) {
            const auto key = std::find_if(std::begin(hafasMgateOptions), std::end(hafasMgateOptions), [&it](const auto &option) {
                return it.key() == QLatin1StringView(option.name);
            });
            QVERIFY2(key != std::end(hafasMgateOptions), qPrintable(u"unknown option "_s + it.key()));
            QVERIFY2(it.value().type() == key->type, qPrintable(u"wrong JSON type of "_s + it.key()));
        }

        // the signing items replace the endpoint's query, so it must not carry one
        const QUrl endpoint(options.value("endpoint"_L1).toString(), QUrl::StrictMode);
        QVERIFY(endpoint.isValid());
        QCOMPARE(endpoint.scheme(), u"https"_s);
        QVERIFY(!endpoint.host().isEmpty());
        QVERIFY(!endpoint.hasQuery());

        static const QRegularExpression versionPattern(u"^\\d+\\.\\d+$"_s);
        QVERIFY(versionPattern.match(options.value("ver"_L1).toString()).hasMatch());
        if (options.contains("ext"_L1)) {
            QVERIFY(!options.value("ext"_L1).toString().isEmpty());
        }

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
        const auto products = cfg.value("options"_L1).toObject().value("products"_L1).toArray();
        const auto modes = QMetaEnum::fromType<Line::Mode>();
        QHash<int, QString> modeOfBitmask;
        for (const auto &value : products) {
            QVERIFY(value.isObject());
            const auto product = value.toObject();
            const auto modeName = product.value("mode"_L1).toString();
            bool ok = false;
            const auto mode = modes.keyToValue(modeName.toUtf8().constData(), &ok);
            QVERIFY2(ok, qPrintable(u"unknown mode "_s + modeName));
            QVERIFY2(mode != Line::Unknown, "a product that maps to Unknown is reported as invalid");

            const auto bitmasks = product.value("bitmasks"_L1).toArray();
            QVERIFY(!bitmasks.isEmpty());
            for (const auto &bitmask : bitmasks) {
                QVERIFY(bitmask.isDouble());
                const auto number = bitmask.toDouble();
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

        const auto tz = cfg.value("timezone"_L1).toString();
        // a service of the whole world has no one zone: its answers carry their own
        const auto isWorldWide = [&cfg]() {
            const auto coverage = cfg.value("coverage"_L1).toObject();
            return !coverage.isEmpty() && std::all_of(coverage.begin(), coverage.end(), [](const QJsonValue &area) {
                return area.toObject().value("region"_L1).toArray() == QJsonArray{u"UN"_s};
            });
        };
        if (!isWorldWide() || !tz.isEmpty()) {
            QVERIFY2(!tz.isEmpty(), "service times are local times: a zone is needed to convert request times");
            QVERIFY2(timeZoneForId(tz.toUtf8()).isValid(), qPrintable(tz));
        }

        if (cfg.contains("supportedLanguages"_L1)) {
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
        for (auto it = coverage.begin(); it != coverage.end(); ++it) {
            QVERIFY2(contains(coverageKeys, it.key()), qPrintable(it.key()));
        }

        static const QRegularExpression regionPattern(u"^[A-Z]{2}(?:-[A-Z0-9]{1,3})?$"_s);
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
            if (regions == QJsonArray{u"UN"_s}) {
                QVERIFY(!obj.contains("area"_L1) && !obj.contains("areaFile"_L1));
                QVERIFY(CoverageArea::fromJson(obj).isGlobal());
                continue;
            }
            if (obj.contains("areaFile"_L1)) {
                const auto name = obj.value("areaFile"_L1).toString();
                QVERIFY2(QFile::exists(networksPath + "/geometry/"_L1 + name), qPrintable(name));
                continue;
            }
            const auto area = obj.value("area"_L1).toObject();
            const auto geometryType = area.value("type"_L1).toString();
            const auto coordinates = area.value("coordinates"_L1).toArray();
            QVERIFY(!coordinates.isEmpty());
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
            if (QTest::currentTestFailed()) {
                return;
            }
            const auto polygons = readGeoJsonPolygons(area);
            QCOMPARE(polygons.size(), std::size_t(geometryType == "Polygon"_L1 ? 1 : coordinates.size()));
            for (const auto &polygon : polygons) {
                QVERIFY(polygon.size() >= 4);
            }
            QVERIFY(!CoverageArea::fromJson(obj).isGlobal());
        }
        QVERIFY2(areas > 0, "a backend without coverage is never asked");
    }

    void testSamplePoints()
    {
        // every configuration has a point, and no point names a configuration that is gone
        QSet<QString> withPoint;
        for (const auto &point : samplePoints) {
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
        for (const auto &point : samplePoints) {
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

        Location place;
        place.setCoordinate(latitude, longitude);
        Location countryOnly;
        countryOnly.setCountry(country);

        for (const auto key : coverageKeys) {
            const auto obj = coverage.value(QLatin1StringView(key)).toObject();
            if (obj.isEmpty()) {
                continue;
            }
            const auto area = CoverageArea::fromJson(obj);
            QVERIFY2(area.coversLocation(place), key);
            // without a coordinate the regions decide: they must name the point's country
            QVERIFY2(area.coversLocation(countryOnly), key);
            if (!obj.contains("area"_L1)) {
                continue;
            }
            const auto polygons = readGeoJsonPolygons(obj.value("area"_L1).toObject());
            QVERIFY(std::any_of(polygons.begin(), polygons.end(), [&](const QPolygonF &polygon) {
                return polygon.containsPoint(QPointF(longitude, latitude), Qt::WindingFill);
            }));
        }
    }
};

QTEST_GUILESS_MAIN(NetworkConfigTest)

#include "networkconfigtest.moc"
