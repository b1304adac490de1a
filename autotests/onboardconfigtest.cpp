/*
 * Checks the portal configurations and scripts in the resource directory against tables written
 * out here. The tests mostly take a portal id, let OnboardStatusManager create the backend and
 * read its settings back as properties; none of them sends a request. The tables and totals are
 * kept by hand, so a new portal, script or access point also needs a new row or number here.
 */
#include "abstractonboardbackend.h"
#include "onboardstatusmanager.h"

#include "runtimeresource.h"

#include <QDirIterator>
#include <QFile>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <map>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// Ends with a slash, as file names are appended directly.
constexpr auto onboardDirectory = ":/org.halvo.movari.onboard/"_L1;

// Gives an empty array when the file can't be opened or holds no JSON array. testAccessPoints()
// notices that by the number of rows.
QJsonArray accessPoints()
{
    QFile file(onboardDirectory + "accesspoints.json"_L1);
    if (!file.open(QFile::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Goes through the property system, as the base class type is all the tests have. A property that
// isn't there gives an empty URL.
QUrl endpoint(const AbstractOnboardBackend &backend, const char *name)
{
    return backend.property(name).toUrl();
}
}

class OnboardConfigTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // the portal table: script, functions, and scheme, path and query of both endpoints
    void testConfiguration_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("positionEndpoint");
        QTest::addColumn<QString>("positionFunction");
        QTest::addColumn<QString>("journeyEndpoint");
        QTest::addColumn<QString>("journeyFunction");

        // The id serves as the name of the row too, so a failure names the portal.
        const auto row = [](const char *id, const char *script, const char *pos, const char *posFn, const char *jny, const char *jnyFn) {
            QTest::newRow(id) << QString::fromUtf8(id) << QString::fromUtf8(script) << QString::fromUtf8(pos) << QString::fromUtf8(posFn)
                              << QString::fromUtf8(jny) << QString::fromUtf8(jnyFn);
        };
        row("aegean", "aegean.js", "https:/navigation/positions", "parsePositions", "", "");
        row("ceskedrahy", "passengera.js", "http:/portal/api/vehicle/realtime", "parseRealtime",
            "http:/portal/api/timetable/connexion/current?locale=en_GB", "parseCurrent");
        row("deutschebahn-ice", "deutschebahn.js", "https:/api1/rs/status", "parseICEStatus", "https:/api1/rs/tripInfo/trip", "parseICETrip");
        row("deutschebahn-zugportal", "deutschebahn.js", "", "", "https:/@prd/zupo-travel-information/api/public/ri/journey", "parseZugportalTrip");
        row("flixbus", "icomera-gomedia.js", "https:/services/pis/v1/position", "parsePosition", "", "");
        row("icomera-omboard", "icomera-omboard.js", "https:/api/jsonp/position/", "parsePosition", "", "");
        // One endpoint can serve both kinds; then only the functions differ.
        row("lufthansa", "lufthansa.js", "https:/fapi/flightData", "parsePosition", "https:/fapi/flightData", "parseJourney");
        row("mav", "passengera.js", "http:/portal/api/vehicle/realtime", "parseRealtime", "http:/portal/api/timetable/connexion/current?locale=en_GB",
            "parseCurrent");
        row("oebb", "oebb.js", "https:/api/gps", "parseGps", "https:/assets/modules/fis/combined.json", "parseJourney");
        row("panasonic-inflight-v1", "panasonic-inflight.js", "http:/inflight/services/flightdata/v1/flightdata", "parseCurrentPositionV1",
            "http:/inflight/services/flightdata/v1/flightdata", "parseFlightV1");
        row("panasonic-inflight-v2", "panasonic-inflight.js", "http:/inflight/services/flightdata/v2/flightdata", "parseCurrentPositionV2",
            "http:/inflight/services/flightdata/v2/flightdata", "parseFlightV2");
        row("sncf-ic", "sncf.js", "https:/router/api/train/gps", "parseGps", "https:/router/api/train/details", "parseDetails");
        row("sncf-tgv", "sncf.js", "https:/router/api/train/gps", "parseGps", "https:/router/api/train/details", "parseDetails");
        row("united", "united.js", "", "", "https:/portal/r/getAllSessionData", "parseJourney");
    }

    void testConfiguration()
    {
        QFETCH(QString, id);
        QFETCH(QString, script);
        QFETCH(QString, positionEndpoint);
        QFETCH(QString, positionFunction);
        QFETCH(QString, journeyEndpoint);
        QFETCH(QString, journeyFunction);

        // A setting with an unknown name is merely logged and skipped when the backend is created.
        // This turns that warning into a failure, so a misspelled key in a shipped configuration
        // is noticed.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        const auto backend = OnboardStatusManager::createBackend(id);
        QVERIFY(backend);
        QCOMPARE(backend->property("script").toString(), script);
        QCOMPARE(backend->property("positionFunction").toString(), positionFunction);
        QCOMPARE(backend->property("journeyFunction").toString(), journeyFunction);
        // An endpoint is what makes a kind supported, so the expected value follows from the
        // table.
        QCOMPARE(backend->supportsPosition(), !positionEndpoint.isEmpty());
        QCOMPARE(backend->supportsJourney(), !journeyEndpoint.isEmpty());

        // An empty URL stays an empty string, to match the table. The query is kept, as in
        // "?locale=en_GB".
        const auto schemeAndPath = [](const QUrl &url) {
            return url.isEmpty() ? QString() : url.toString(QUrl::RemoveAuthority | QUrl::FullyEncoded);
        };
        const auto pos = endpoint(*backend, "positionEndpoint");
        const auto jny = endpoint(*backend, "journeyEndpoint");
        QCOMPARE(schemeAndPath(pos), positionEndpoint);
        QCOMPARE(schemeAndPath(jny), journeyEndpoint);
        // The table has no hosts, so all that is asked here is that there is one, and below that
        // both endpoints of a portal share it.
        if (!pos.isEmpty()) {
            QVERIFY(!pos.host().isEmpty());
        }
        if (!pos.isEmpty() && !jny.isEmpty()) {
            QCOMPARE(pos.host(), jny.host());
        }

        // the script exists and defines the functions named
        QFile file(onboardDirectory + script);
        QVERIFY(file.open(QFile::ReadOnly));
        // A new engine for each row, so a function left over from another script can't hide a
        // missing one.
        QJSEngine engine;
        // Running the script defines its functions as properties of the global object. A syntax
        // error comes back as an error value, not as an exception.
        const auto result = engine.evaluate(QString::fromUtf8(file.readAll()), file.fileName());
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        for (const auto &function : {positionFunction, journeyFunction}) {
            if (!function.isEmpty()) {
                QVERIFY2(engine.globalObject().property(function).isCallable(), qPrintable(function));
            }
        }
    }

    // The first two pairs have equal endpoints in the table above, so the host is all that tells
    // their portals apart. The last pair shares its host and differs in the path.
    void testPortalHosts()
    {
        const auto host = [](const char *id) {
            const auto backend = OnboardStatusManager::createBackend(QString::fromUtf8(id));
            return backend ? backend->property("journeyEndpoint").toUrl().host() : QString();
        };
        QVERIFY(host("ceskedrahy") != host("mav"));
        QVERIFY(host("sncf-ic") != host("sncf-tgv"));
        QCOMPARE(host("panasonic-inflight-v1"), host("panasonic-inflight-v2"));
    }

    // every shipped file is in the table above or a script one of them uses
    void testShippedFiles()
    {
        QSet<QString> configurations;
        QSet<QString> scripts;
        // Without flags the iterator stays in this directory and doesn't enter subdirectories.
        for (QDirIterator it(onboardDirectory); it.hasNext();) {
            const auto name = it.nextFileInfo().fileName();
            if (name.endsWith(".json"_L1) && name != "accesspoints.json"_L1) {
                // Cuts off ".json", five characters: "oebb.json" gives the id "oebb".
                configurations.insert(name.chopped(5));
            } else if (name.endsWith(".js"_L1)) {
                scripts.insert(name);
            }
        }
        // The number of rows in testConfiguration_data(). A configuration added without a row
        // there makes this fail.
        QCOMPARE(configurations.size(), 14);
        QCOMPARE(scripts.size(), 10);
        QSet<QString> usedScripts;
        for (const auto &id : configurations) {
            const auto backend = OnboardStatusManager::createBackend(id);
            QVERIFY2(backend, qPrintable(id));
            usedScripts.insert(backend->property("script").toString());
        }
        // Equal sets cover both directions: no script is left unused, and no configuration names
        // one that isn't there.
        QCOMPARE(usedScripts, scripts);
    }

    void testAccessPoints()
    {
        const auto rows = accessPoints();
        QCOMPARE(rows.size(), 21);
        QSet<QString> ssids;
        for (const auto &row : rows) {
            const auto ssid = row.toObject().value("ssid"_L1).toString();
            const auto id = row.toObject().value("id"_L1).toString();
            QVERIFY(!ssid.isEmpty());
            // A name may occur once only, as it has to lead to a single portal. Ids may repeat,
            // since several networks can share a portal: there are 21 rows for 14 configurations.
            QVERIFY2(!ssids.contains(ssid), qPrintable(ssid));
            ssids.insert(ssid);
            QVERIFY2(QFile::exists(onboardDirectory + id + ".json"_L1), qPrintable(id));
        }
    }

    void testNetworkSupport_data()
    {
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<bool>("position");
        QTest::addColumn<bool>("journey");

        QTest::newRow("WIFIonICE") << u"WIFIonICE"_s << true << true;
        // Uses the same script as the row above but has no position endpoint, so the two kinds
        // have to be looked at separately.
        QTest::newRow("WIFI@DB") << u"WIFI@DB"_s << false << true;
        QTest::newRow("AegeanWiFi") << u"AegeanWiFi"_s << true << false;
        QTest::newRow("FlixBus") << u"FlixBus"_s << true << false;
        QTest::newRow("SJ") << u"SJ"_s << true << false;
    }

    void testNetworkSupport()
    {
        QFETCH(QString, ssid);
        QFETCH(bool, position);
        QFETCH(bool, journey);

        // Follows the path from network name to id to backend. The id stays empty when the name
        // isn't in the list.
        QString id;
        for (const auto &row : accessPoints()) {
            if (row.toObject().value("ssid"_L1).toString() == ssid) {
                id = row.toObject().value("id"_L1).toString();
            }
        }
        const auto backend = OnboardStatusManager::createBackend(id);
        QVERIFY(backend);
        QCOMPARE(backend->supportsPosition(), position);
        QCOMPARE(backend->supportsJourney(), journey);
    }

    void testCreateBackendFailures()
    {
        RuntimeResource resource;
        // A class name that exists in the program is still turned down: the result is null and the
        // warning names the class.
        resource.addData(u"/org.halvo.movari.onboard/test-other-class.json"_s,
                         "{\"backend\": \"RestOnboardBackend\", \"options\": {\"script\": \"oebb.js\"}}");
        resource.addData(u"/org.halvo.movari.onboard/test-unknown-option.json"_s,
                         "{\"backend\": \"ScriptedRestOnboardBackend\", \"options\": {\"positionEndpoint\": \"https://127.0.0.1/pos\", "
                         "\"endpoint\": \"https://127.0.0.1/\", \"positionFunction\": \"parseGps\"}}");
        resource.addData(u"/org.halvo.movari.onboard/test-not-json.json"_s, "backend: ScriptedRestOnboardBackend");
        QVERIFY2(resource.registerResource(), qPrintable(resource.errorString()));

        // A pattern, because only the start of the message and the file name are of interest here.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Failed to open onboard API configuration:.*no-such-portal\\.json"_s));
        QVERIFY(!OnboardStatusManager::createBackend(u"no-such-portal"_s));

        QTest::ignoreMessage(QtWarningMsg, "Failed to create onboard API backend: \"RestOnboardBackend\"");
        QVERIFY(!OnboardStatusManager::createBackend(u"test-other-class"_s));

        // Text that isn't JSON gives an empty object, so the class name in the warning is empty.
        QTest::ignoreMessage(QtWarningMsg, "Failed to create onboard API backend: \"\"");
        QVERIFY(!OnboardStatusManager::createBackend(u"test-not-json"_s));

        // the unknown key is skipped, the keys after it still apply
        QTest::ignoreMessage(QtWarningMsg, "Unknown backend setting: \"endpoint\"");
        // QJsonObject sorts its keys, so "endpoint" comes before "positionEndpoint" and
        // "positionFunction", although the text has it in the middle. Both known settings
        // therefore follow the unknown one.
        const auto backend = OnboardStatusManager::createBackend(u"test-unknown-option"_s);
        QVERIFY(backend);
        QCOMPARE(backend->property("positionEndpoint").toUrl(), QUrl(u"https://127.0.0.1/pos"_s));
        QCOMPARE(backend->property("positionFunction").toString(), u"parseGps"_s);
        QVERIFY(backend->supportsPosition());
        // No journey endpoint was configured, so this kind stays off.
        QVERIFY(!backend->supportsJourney());
    }
};

// Needs no display: a QCoreApplication is enough for these tests.
QTEST_GUILESS_MAIN(OnboardConfigTest)

#include "onboardconfigtest.moc"
