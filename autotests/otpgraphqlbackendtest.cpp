/*
 * Tests the OpenTripPlanner GraphQL backend on its own, without a manager or a server.
 * makeBackend() builds it from a JSON configuration, and a fake network access manager records
 * what is sent and plays back canned answers. The tests follow a query from its options and the
 * choice of document, through the variables sent, to parsed results, paging, caching, errors and
 * request dumps. The last one reads the shipped GraphQL documents themselves and checks them
 * against a table of their variables and the keys the parser needs. Location answers go into an
 * on-disk cache, which is emptied before each test.
 */
#include "otp/opentripplannergraphqlbackend.h"
#include "otp/opentripplannerrequestcontext.h"

#include "backendfactory_p.h"
#include "cache.h"
#include "dorvistclient_p.h"
#include "dorvistrequest_p.h"
#include "fakenetworkaccessmanager.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "scriptedbackend.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testdata.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets errors_data() store a canned reply in a test data column and errors() fetch it again. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Movari::Test::CannedReply)

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
constexpr auto backendId = "testotp"_L1;
// The trailing slash matters: without an API version the backend's URL is this text with
// index/graphql appended. Nothing connects to the address, as the fake network manager answers.
constexpr auto endpoint = "https://127.0.0.1/otp/routers/default/"_L1;
constexpr auto documentDir = ":/org.halvo.movari/otp/"_L1;

// a backend as the configuration loader makes it
std::unique_ptr<OpenTripPlannerGraphQLBackend> makeBackend(const QString &apiVersion, const QJsonObject &extraOptions = {})
{
    QJsonObject options{{u"endpoint"_s, QString(endpoint)}};
    if (!apiVersion.isEmpty()) {
        options.insert(u"apiVersion"_s, apiVersion);
    }
    // Inserted last, so an extra option replaces a default with the same key; capabilities() uses
    // this to set its own endpoint.
    for (auto it = extraOptions.begin(); it != extraOptions.end(); ++it) {
        options.insert(it.key(), it.value());
    }
    auto backend = BackendFactory::create(QJsonObject{{u"type"_s, QJsonObject{{u"otpGraphQl"_s, true}}}, {u"options"_s, options},
                                                      {u"timezone"_s, u"Europe/Helsinki"_s}, {u"supportedLanguages"_s, QJsonArray{u"fi"_s}}});
    // The factory returns the base type, while the tests also read members of the concrete class.
    // The result is null if the factory made no backend of this type, so check it before use.
    auto otp = std::unique_ptr<OpenTripPlannerGraphQLBackend>(dynamic_cast<OpenTripPlannerGraphQLBackend *>(backend.release()));
    if (otp) {
        // This id is what ties things together later: the cache lookups, the stop identifier in
        // notServed() and the dump directory all use it.
        otp->setBackendId(backendId);
        otp->init();
    }
    return otp;
}

Location place(float latitude, float longitude, const QString &name = {})
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    loc.setName(name);
    return loc;
}

QDateTime helsinkiTime(int hour, int minute)
{
    return QDateTime(QDate(2024, 3, 1), QTime(hour, minute), QTimeZone("Europe/Helsinki"));
}

// 9:05 in Berlin is 10:05 in Helsinki and 08:05 UTC. The expected variables say 10:05:00, so they
// only match if the backend converts to its own zone and does not just copy the clock time.
JourneyRequest journeyRequest()
{
    JourneyRequest request(place(60.17f, 24.94f), place(60.2f, 24.9f));
    // given in another zone than the backend's
    request.setDepartureTime(QDateTime(QDate(2024, 3, 1), QTime(9, 5), QTimeZone("Europe/Berlin")));
    return request;
}

QJsonObject body(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A JSON document can only hold an array or an object at its top level, so the value is wrapped in
// an array and the brackets are cut off again: {"a":1} becomes [{"a":1}] and then {"a":1}. Object
// keys are written in sorted order, so equal objects give equal text, which makes failures
// readable.
QString compact(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
}

QByteArray minifiedDocument(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty text, which then shows up as a mismatch with the query
    // that was sent.
    return file.open(QFile::ReadOnly) ? minifyGraphQLQuery(file.readAll()) : QByteArray();
}

bool waitFinished(Reply *reply)
{
    // Watches from here on only, and the callers start their query first. This works as long as
    // the canned answers arrive through the event loop and not within the query call. The short
    // extra wait catches a reply that finishes twice.
    QSignalSpy finished(reply, &Reply::finished);
    if (!finished.wait(2000)) {
        return false;
    }
    QTest::qWait(10);
    return finished.size() == 1;
}

// One row of the table below; documents_data() turns each into a test row. Adding a document means
// adding a row here, as the resource directory is not searched for files.
struct Document {
    const char *file;
    const char *dialect; // directory below the documents; empty for the defaults
    // Names separated by single spaces, because the text is split at each space. The order is
    // free, as both sides are sorted before they are compared.
    const char *variables;
    // Selects the list in parserKeys(): coordinate, name or departure; anything else is taken as a
    // journey, so a misspelt kind would be checked against the journey keys.
    const char *kind;
};
// every shipped document with exactly the variables it declares
constexpr Document shippedDocuments[] = {
    {"stationByCoordinate.graphql", "", "lat lon radius maxResults placeType", "coordinate"},
    {"stationByName.graphql", "", "name", "name"},
    {"departure.graphql", "", "lat lon startTime", "departure"},
    {"journey.graphql", "", "fromLat fromLon toLat toLon date time arriveBy modes maxResults lang", "journey"},
    {"stationByCoordinate.graphql", "otp2", "lat lon radius maxResults placeType", "coordinate"},
    {"stationByName.graphql", "otp2", "name", "name"},
    {"departure.graphql", "otp2", "lat lon startTime maxResults modes", "departure"},
    {"journey.graphql", "otp2", "fromLat fromLon toLat toLon date time arriveBy modes maxResults lang withPaths withIntermediateStops", "journey"},
    {"stationByCoordinate.graphql", "entur", "lat lon radius maxResults placeType", "coordinate"},
    {"stationByName.graphql", "entur", "name", "name"},
    {"departure.graphql", "entur", "lat lon startDateTime modes", "departure"},
    {"journey.graphql", "entur",
     "fromLat fromLon toLat toLon dateTime arriveBy maxResults lang withIntermediateStops withPaths allowBikeRental modes", "journey"},
    {"stationByName.graphql", "20170808", "name", "name"},
    {"departure.graphql", "20170808", "lat lon startTime", "departure"},
    {"journey.graphql", "20170808", "fromLat fromLon toLat toLon date time arriveBy maxResults", "journey"},
};

// keys of the answer shape the parser reads, as they stand in the documents (aliased where needed)
QStringList parserKeys(const QByteArray &kind)
{
    // The lists do not depend on the dialect. A dialect whose schema uses other field names has to
    // alias them to these, as the same answer shape is expected from all of them.
    if (kind == "coordinate") {
        return {u"stopsByRadius"_s, u"edges"_s, u"node"_s, u"stop"_s, u"bikeRentalStation"_s, u"id"_s, u"name"_s, u"lat"_s, u"lon"_s, u"networks"_s,
                u"bikesAvailable"_s, u"spacesAvailable"_s, u"parentStation"_s};
    }
    if (kind == "name") {
        return {u"stations"_s, u"id"_s, u"name"_s, u"lat"_s, u"lon"_s, u"parentStation"_s};
    }
    if (kind == "departure") {
        return {u"nearest"_s, u"edges"_s, u"node"_s, u"place"_s, u"stop"_s, u"stoptimes"_s, u"platformCode"_s, u"scheduledArrival"_s,
                u"realtimeArrival"_s, u"scheduledDeparture"_s, u"realtimeDeparture"_s, u"realtime"_s, u"trip"_s, u"route"_s, u"shortName"_s,
                u"bikesAllowed"_s, u"alerts"_s, u"alertDescriptionTextTranslations"_s, u"language"_s, u"text"_s};
    }
    // Reached for every kind not handled above, which in the table is only the journey.
    return {u"plan"_s, u"itineraries"_s, u"legs"_s, u"startTime"_s, u"endTime"_s, u"realTime"_s, u"distance"_s, u"mode"_s, u"transitLeg"_s,
            u"from"_s, u"to"_s, u"name"_s, u"lat"_s, u"lon"_s, u"stop"_s, u"platformCode"_s, u"shortName"_s};
}
}

class OtpGraphQLBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The journey rows expect the language fi, which is both this locale's language and the
        // one makeBackend() lists as supported.
        QLocale::setDefault(QLocale(u"fi_FI"_s));
    }

    void init()
    {
        // errors() expects a cache miss and locationAnswers() has rows that must not be cached; an
        // entry left by an earlier test or run could break both.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari"_L1).removeRecursively();
    }

    void capabilities_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("apiVersion");
        QTest::addColumn<int>("capabilities");
        QTest::newRow("https") << u"https://127.0.0.1/otp/"_s << QString() << int(AbstractBackend::Secure);
        QTest::newRow("http") << u"http://127.0.0.1/otp/"_s << QString() << 0;
        QTest::newRow("capital scheme") << u"HTTPS://127.0.0.1/otp/"_s << QString() << 0;
        // Paging in both directions is expected for otp2 only. The entur row uses plain http, so
        // its zero rules out paging as well as the secure flag.
        QTest::newRow("otp2") << u"https://127.0.0.1/otp/"_s << u"otp2"_s
                              << int(AbstractBackend::Secure | AbstractBackend::NextJourneys | AbstractBackend::PreviousJourneys);
        QTest::newRow("entur") << u"http://127.0.0.1/otp/"_s << u"entur"_s << 0;
    }

    void capabilities()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, apiVersion);
        QFETCH(int, capabilities);
        const auto backend = makeBackend(apiVersion, {{u"endpoint"_s, endpoint}});
        QVERIFY(backend);
        QCOMPARE(int(backend->capabilities()), capabilities);
        // An empty location has to be resolved before a journey query, while a coordinate is
        // enough for departures. notServed() shows the other side: without a coordinate the
        // backend refuses the query.
        QVERIFY(backend->needsLocationQuery(Location(), AbstractBackend::JourneyQuery));
        QVERIFY(!backend->needsLocationQuery(place(60.0f, 24.0f), AbstractBackend::StopoverQuery));
    }

    void options()
    {
        // Of the four headers two are incomplete, one without a name and one without a value, and
        // only the other two may reach the request.
        const auto backend = makeBackend(
            u"entur"_s,
            {{u"extraHttpHeaders"_s,
              QJsonArray{QJsonObject{{u"name"_s, u"ET-Client-Name"_s}, {u"value"_s, u"HALVO - Movari"_s}}, QJsonObject{{u"name"_s, u""_s}, {u"value"_s, u"x"_s}},
                         QJsonObject{{u"name"_s, u"X-Empty"_s}, {u"value"_s, u""_s}}, QJsonObject{{u"name"_s, u"X-Second"_s}, {u"value"_s, u"2"_s}}}},
             {u"ifoptPrefix"_s, u"hb"_s},
             {u"supportedTransitModes"_s, QJsonArray{u"TRANSIT"_s, u"CARPOOL"_s}},
             {u"rentalVehicleNetworks"_s, QJsonObject{{u"citybikes"_s, QJsonObject{{u"name"_s, u"City bikes"_s}, {u"vehicleTypes"_s, u"Bicycle"_s}}}}}});
        QVERIFY(backend);
        QCOMPARE(backend->ifoptPrefix, u"hb"_s);
        QCOMPARE(backend->supportedTransitModes, (QStringList{u"TRANSIT"_s, u"CARPOOL"_s}));
        // The rental modes are not configured directly but follow from the vehicle types of the
        // networks: Bicycle there becomes BICYCLE here.
        QCOMPARE(backend->supportedRentalModes, QStringList{u"BICYCLE"_s});
        // With the entur version the configured endpoint is used as it is. The default backend
        // below appends index/graphql to it.
        QCOMPARE(backend->graphQLEndpoint(), QUrl(QString(endpoint)));

        const auto request = backend->makeGraphQLRequest(u"journey.graphql"_s);
        const auto &net = request.networkRequest();
        // in configuration order, empty names or values skipped, no user agent of ours
        QCOMPARE(net.rawHeaderList(), (QList<QByteArray>{"Content-Type", "ET-Client-Name", "X-Second"}));
        QCOMPARE(net.rawHeader("ET-Client-Name"), QByteArray("HALVO - Movari"));

        const auto plain = makeBackend({});
        QCOMPARE(plain->graphQLEndpoint(), QUrl(endpoint + "index/graphql"_L1));
        // The value that applies when the configuration names no transit modes.
        QCOMPARE(plain->supportedTransitModes, QStringList{u"TRANSIT"_s});
    }

    void documentPaths_data()
    {
        QTest::addColumn<QString>("apiVersion");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("path");
        // The rows follow one rule: the copy in the version's directory is used if there is one,
        // otherwise the one at the top. So a version needs to ship only the documents that differ,
        // and an unknown version gets the defaults throughout.
        QTest::newRow("default") << QString() << u"journey.graphql"_s << u":/org.halvo.movari/otp/journey.graphql"_s;
        QTest::newRow("otp2") << u"otp2"_s << u"journey.graphql"_s << u":/org.halvo.movari/otp/otp2/journey.graphql"_s;
        // that generation has no coordinate search of its own
        QTest::newRow("20170808 coordinate") << u"20170808"_s << u"stationByCoordinate.graphql"_s
                                             << u":/org.halvo.movari/otp/stationByCoordinate.graphql"_s;
        QTest::newRow("20170808 name") << u"20170808"_s << u"stationByName.graphql"_s << u":/org.halvo.movari/otp/20170808/stationByName.graphql"_s;
        QTest::newRow("unknown version") << u"1999"_s << u"departure.graphql"_s << u":/org.halvo.movari/otp/departure.graphql"_s;
    }

    void documentPaths()
    {
        QFETCH(QString, apiVersion);
        QFETCH(QString, file);
        QFETCH(QString, path);
        QCOMPARE(makeBackend(apiVersion)->graphQLPath(file), path);
    }

    // The kind tells requests() which query to build, and a suffix such as -tram selects a variant
    // of it. The variables column holds the expected JSON; the order of its keys is free, but the
    // order inside arrays counts.
    void requests_data()
    {
        QTest::addColumn<QString>("apiVersion");
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("variables");

        // No types are set for this kind, so the request's defaults apply, and these ask for stops
        // as well as rental bicycles. Radius and result limit are defaults too.
        QTest::newRow("coordinate") << QString() << QByteArray("coordinate") << u"stationByCoordinate.graphql"_s
                                    << u"{\"lat\":60.17,\"lon\":24.94,\"maxResults\":10,\"placeType\":[\"STOP\",\"BICYCLE_RENT\"],\"radius\":1000}"_s;
        QTest::newRow("20170808 coordinate") << u"20170808"_s << QByteArray("coordinate") << u"stationByCoordinate.graphql"_s
                                             << u"{\"lat\":60.17,\"lon\":24.94,\"maxResults\":10,\"placeType\":[\"STOP\",\"BICYCLE_RENT\"],\"radius\":1000}"_s;
        // The entur dialect has its own names for the place types: bicycleRent for BICYCLE_RENT
        // and stopPlace for STOP.
        QTest::newRow("entur sharing only") << u"entur"_s << QByteArray("coordinate-sharing") << u"entur/stationByCoordinate.graphql"_s
                                            << u"{\"lat\":60.17,\"lon\":24.94,\"maxResults\":10,\"placeType\":[\"bicycleRent\"],\"radius\":1000}"_s;
        QTest::newRow("entur stops only") << u"entur"_s << QByteArray("coordinate-stops") << u"entur/stationByCoordinate.graphql"_s
                                          << u"{\"lat\":60.17,\"lon\":24.94,\"maxResults\":10,\"placeType\":[\"stopPlace\"],\"radius\":1000}"_s;
        QTest::newRow("name") << QString() << QByteArray("name") << u"stationByName.graphql"_s << u"{\"name\":\"Rautatientori\"}"_s;
        QTest::newRow("otp2 name") << u"otp2"_s << QByteArray("name") << u"otp2/stationByName.graphql"_s << u"{\"name\":\"Rautatientori\"}"_s;
        QTest::newRow("entur name") << u"entur"_s << QByteArray("name") << u"entur/stationByName.graphql"_s << u"{\"name\":\"Rautatientori\"}"_s;
        QTest::newRow("20170808 name") << u"20170808"_s << QByteArray("name") << u"20170808/stationByName.graphql"_s
                                       << u"{\"name\":\"Rautatientori\"}"_s;
        // Only the variables this older document declares are listed; the others that are sent get
        // removed before the comparison. The start time is 08:05 UTC in seconds, the same instant
        // as 10:05 in Helsinki.
        QTest::newRow("20170808 departures") << u"20170808"_s << QByteArray("departures") << u"20170808/departure.graphql"_s
                                             << u"{\"lat\":60.17,\"lon\":24.94,\"startTime\":1709280300}"_s;
        // This generation declares neither modes nor a language, so neither is listed here.
        QTest::newRow("20170808 journey") << u"20170808"_s << QByteArray("journey") << u"20170808/journey.graphql"_s
                                          << u"{\"arriveBy\":false,\"date\":\"2024-03-01\",\"fromLat\":60.17,\"fromLon\":24.94,\"maxResults\":12,"
                                             "\"time\":\"10:05:00\",\"toLat\":60.2,\"toLon\":24.9}"_s;
        // Without a line mode filter all modes are sent by name. The row also lists values that
        // this document does not declare, such as startDateTime, and so pins what is sent along
        // with the declared ones.
        QTest::newRow("departures") << QString() << QByteArray("departures") << u"departure.graphql"_s
                                    << u"{\"lat\":60.17,\"lon\":24.94,\"maxResults\":12,\"modes\":[\"AIRPLANE\",\"BUS\",\"CABLE_CAR\",\"CARPOOL\",\"COACH\",\"FERRY\","
                                       "\"FUNICULAR\",\"GONDOLA\",\"RAIL\",\"SUBWAY\",\"TRAM\"],\"startDateTime\":\"2024-03-01T10:05:00+02:00\","
                                       "\"startTime\":1709280300}"_s;
        // The same modes in the same order under the names of this dialect, for example FERRY as
        // water, GONDOLA as lift and SUBWAY as metro. CARPOOL has no counterpart in this list, so
        // ten entries remain of eleven.
        QTest::newRow("entur departures") << u"entur"_s << QByteArray("departures") << u"entur/departure.graphql"_s
                                          << u"{\"lat\":60.17,\"lon\":24.94,\"maxResults\":12,\"modes\":[\"air\",\"bus\",\"cableway\",\"coach\",\"water\","
                                             "\"funicular\",\"lift\",\"rail\",\"metro\",\"tram\"],\"startDateTime\":\"2024-03-01T10:05:00+02:00\","
                                             "\"startTime\":1709280300}"_s;
        // One line mode can stand for several service modes: Tramway gives CABLE_CAR, GONDOLA and
        // TRAM. This variant also asks for arrivals, which changes none of the variables listed.
        QTest::newRow("tram departures") << u"otp2"_s << QByteArray("departures-tram") << u"otp2/departure.graphql"_s
                                         << u"{\"lat\":60.17,\"lon\":24.94,\"maxResults\":5,\"modes\":[\"CABLE_CAR\",\"GONDOLA\",\"TRAM\"],"
                                            "\"startDateTime\":\"2024-03-01T10:05:00+02:00\",\"startTime\":1709280300}"_s;
        QTest::newRow("entur tram departures") << u"entur"_s << QByteArray("departures-tram") << u"entur/departure.graphql"_s
                                               << u"{\"lat\":60.17,\"lon\":24.94,\"maxResults\":5,\"modes\":[\"cableway\",\"lift\",\"tram\"],"
                                                  "\"startDateTime\":\"2024-03-01T10:05:00+02:00\",\"startTime\":1709280300}"_s;
        // Here a mode is an object, with a qualifier where one applies. requests() sets only
        // walking as access mode, so the rented bicycle and transit entries come from what a
        // journey request asks for by default.
        QTest::newRow("journey") << QString() << QByteArray("journey") << u"journey.graphql"_s
                                 << u"{\"arriveBy\":false,\"date\":\"2024-03-01\",\"dateTime\":\"2024-03-01T10:05:00+02:00\",\"fromLat\":60.17,"
                                    "\"fromLon\":24.94,\"lang\":\"fi\",\"maxResults\":12,\"modes\":[{\"mode\":\"BICYCLE\",\"qualifier\":\"RENT\"},"
                                    "{\"mode\":\"TRANSIT\"},{\"mode\":\"WALK\"}],\"time\":\"10:05:00\",\"toLat\":60.2,\"toLon\":24.9,"
                                    "\"withIntermediateStops\":true,\"withPaths\":false}"_s;
        // Modes are plain strings in this dialect, so renting is expressed by the separate
        // allowBikeRental flag and not by a qualifier.
        QTest::newRow("entur journey") << u"entur"_s << QByteArray("journey") << u"entur/journey.graphql"_s
                                       << u"{\"allowBikeRental\":true,\"arriveBy\":false,\"date\":\"2024-03-01\",\"dateTime\":\"2024-03-01T10:05:00+02:00\","
                                          "\"fromLat\":60.17,\"fromLon\":24.94,\"lang\":\"fi\",\"maxResults\":12,\"modes\":[\"foot\",\"transit\",\"bicycle\"],"
                                          "\"time\":\"10:05:00\",\"toLat\":60.2,\"toLon\":24.9,\"withIntermediateStops\":true,\"withPaths\":false}"_s;
        // The car pickup on the egress side leaves no entry in the modes of this dialect; only the
        // parked bicycle and the train remain. Walking is missing as well, as neither access nor
        // egress asks for it.
        QTest::newRow("train journey, car pickup") << QString() << QByteArray("journey-train") << u"journey.graphql"_s
                                                   << u"{\"arriveBy\":true,\"date\":\"2024-03-01\",\"dateTime\":\"2024-03-01T10:05:00+02:00\","
                                                      "\"fromLat\":60.17,\"fromLon\":24.94,\"lang\":\"fi\",\"maxResults\":3,\"modes\":[{\"mode\":\"BICYCLE\","
                                                      "\"qualifier\":\"PARK\"},{\"mode\":\"RAIL\"}],\"time\":\"10:05:00\",\"toLat\":60.2,\"toLon\":24.9,"
                                                      "\"withIntermediateStops\":false,\"withPaths\":true}"_s;
        // Unlike the row above, this dialect does pass the pickup on, as car_pickup. The bicycle
        // is still listed, but with allowBikeRental false, since it is the traveller's own.
        QTest::newRow("entur train journey, car pickup") << u"entur"_s << QByteArray("journey-train") << u"entur/journey.graphql"_s
                                                         << u"{\"allowBikeRental\":false,\"arriveBy\":true,\"date\":\"2024-03-01\","
                                                            "\"dateTime\":\"2024-03-01T10:05:00+02:00\",\"fromLat\":60.17,\"fromLon\":24.94,\"lang\":\"fi\","
                                                            "\"maxResults\":3,\"modes\":[\"foot\",\"rail\",\"bicycle\",\"car_pickup\"],\"time\":\"10:05:00\","
                                                            "\"toLat\":60.2,\"toLon\":24.9,\"withIntermediateStops\":false,\"withPaths\":true}"_s;
        // The time of the paging context, 13:30, replaces the 10:05 of the request in both time
        // and dateTime; the rest equals the first page.
        QTest::newRow("second page") << u"otp2"_s << QByteArray("journey-page") << u"otp2/journey.graphql"_s
                                     << u"{\"arriveBy\":false,\"date\":\"2024-03-01\",\"dateTime\":\"2024-03-01T13:30:00+02:00\",\"fromLat\":60.17,"
                                        "\"fromLon\":24.94,\"lang\":\"fi\",\"maxResults\":12,\"modes\":[{\"mode\":\"BICYCLE\",\"qualifier\":\"RENT\"},"
                                        "{\"mode\":\"TRANSIT\"},{\"mode\":\"WALK\"}],\"time\":\"13:30:00\",\"toLat\":60.2,\"toLon\":24.9,"
                                        "\"withIntermediateStops\":true,\"withPaths\":false}"_s;
    }

    void requests()
    {
        QFETCH(QString, apiVersion);
        QFETCH(QByteArray, kind);
        QFETCH(QString, document);
        QFETCH(QString, variables);

        const auto backend = makeBackend(apiVersion);
        QVERIFY(backend);
        FakeNetworkAccessManager nam;
        // The answer is held back for good, so nothing is parsed and only the outgoing request is
        // looked at.
        nam.setDefaultReply(CannedReply::pending());
        bool sent = false;
        if (kind.startsWith("coordinate")) {
            // The location has both a coordinate and a name. The coordinate has to win, which the
            // expected document and the missing name variable show.
            LocationRequest request(place(60.17f, 24.94f, u"ignored"_s));
            if (kind == "coordinate-sharing") {
                request.setTypes(Location::RentedVehicleStation);
            } else if (kind == "coordinate-stops") {
                request.setTypes(Location::Stop);
            }
            LocationReply reply(request);
            // The reply ends with this block, before the checks below run. These only use the copy
            // of the request that the fake network manager recorded.
            sent = backend->queryLocation(request, &reply, &nam);
        } else if (kind == "name") {
            // Without a coordinate the search goes by name, so the other document is chosen.
            Location loc;
            loc.setName(u"Rautatientori"_s);
            LocationReply reply{LocationRequest(loc)};
            sent = backend->queryLocation(reply.request(), &reply, &nam);
        } else if (kind.startsWith("departures")) {
            StopoverRequest request(place(60.17f, 24.94f));
            // Given in UTC, so the +02:00 in the expected startDateTime can only come from a
            // conversion to the backend's zone.
            request.setDateTime(helsinkiTime(10, 5).toUTC());
            if (kind == "departures-tram") {
                request.setLineModes({Line::Tramway});
                request.setMaximumResults(5);
                request.setMode(StopoverRequest::QueryArrival);
            }
            StopoverReply reply(request);
            sent = backend->queryStopover(request, &reply, &nam);
        } else {
            auto request = journeyRequest();
            if (kind == "journey-train") {
                // Keeps the same instant and makes it the arrival time, so arriveBy turns true
                // while date and time stay as in the plain journey rows.
                request.setArrivalTime(request.dateTime());
                // Limits the journey to public transport, which leaves out rental; that is why the
                // entur row expects allowBikeRental to be false.
                request.setModes(JourneySection::PublicTransport);
                request.setLineModes({Line::Train});
                request.setMaximumResults(3);
                request.setIncludeIntermediateStops(false);
                request.setIncludePaths(true);
                request.setAccessModes({IndividualTransport(IndividualTransport::Bike, IndividualTransport::Park)});
                request.setEgressModes({IndividualTransport(IndividualTransport::Car, IndividualTransport::Pickup)});
            } else {
                request.setAccessModes({IndividualTransport(IndividualTransport::Walk)});
            }
            if (kind == "journey-page") {
                RequestContext context;
                context.type = RequestContext::Next;
                // The context holds its time in UTC, here 11:30, and the backend has to convert it
                // back to 13:30 local time. It is stored under the backend's pointer, the same key
                // journeyAnswer() reads it with.
                context.backendContext = QVariant::fromValue(OpenTripPlannerRequestContext{helsinkiTime(13, 30).toUTC(), 3600});
                request.setContext(backend.get(), std::move(context));
            }
            JourneyReply reply(request);
            sent = backend->queryJourney(request, &reply, &nam);
        }
        // True means that the backend took the query on; notServed() covers the cases where it
        // returns false.
        QVERIFY(sent);
        QCOMPARE(nam.requests().size(), 1);
        const auto &recorded = nam.lastRequest();
        QCOMPARE(recorded.method, QByteArray("POST"));
        QCOMPARE(recorded.url, backend->graphQLEndpoint());
        QCOMPARE(recorded.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!recorded.hasHeader("User-Agent"));
        const auto json = body(recorded);
        // Compares the whole query text, so this fails if the document comes from the wrong
        // dialect directory or is sent without being compacted.
        QCOMPARE(json.value("query"_L1).toString().toUtf8(), minifiedDocument(documentDir + document));
        // the documents declare only some of what is sent; compare the part each one uses
        auto sentVariables = json.value("variables"_L1).toObject();
        const auto expected = QJsonDocument::fromJson(variables.toUtf8()).object();
        QVERIFY(!expected.isEmpty());
        // keys() returns a list of its own, so removing entries from the object inside the loop is
        // fine. Only additional variables are dropped; an expected one that was not sent still
        // makes the comparison fail.
        for (const auto &key : sentVariables.keys()) {
            if (!expected.contains(key)) {
                sentVariables.remove(key);
            }
        }
        QCOMPARE(compact(sentVariables), compact(expected));
    }

    // Queries the backend can't serve return false at once and must not send anything: an address
    // search, and departures or journeys from a stop that has an identifier but no coordinate.
    void notServed()
    {
        const auto backend = makeBackend({});
        FakeNetworkAccessManager nam;
        LocationRequest addresses(place(60.17f, 24.94f));
        addresses.setTypes(Location::Place);
        LocationReply locationReply(addresses);
        QVERIFY(!backend->queryLocation(addresses, &locationReply, &nam));

        Location stopById;
        stopById.setIdentifier(QString(backendId), u"HSL:1"_s);
        StopoverRequest board(stopById);
        StopoverReply stopoverReply(board);
        QVERIFY(!backend->queryStopover(board, &stopoverReply, &nam));

        JourneyRequest journey(stopById, place(60.2f, 24.9f));
        JourneyReply journeyReply(journey);
        QVERIFY(!backend->queryJourney(journey, &journeyReply, &nam));
        // Checked once at the end, which covers all three refusals together.
        QVERIFY(nam.requests().empty());
    }

    // Only a request for nothing but stops may be cached; as soon as rental stations or vehicles
    // are among the types, the cache must stay without an entry.
    void locationAnswers_data()
    {
        QTest::addColumn<int>("types");
        QTest::addColumn<bool>("cached");
        QTest::newRow("stops") << int(Location::Stop) << true;
        QTest::newRow("default types") << int(Location::Stop | Location::RentedVehicleStation) << false;
        QTest::newRow("vehicles") << int(Location::RentedVehicle) << false;
    }

    void locationAnswers()
    {
        QFETCH(int, types);
        QFETCH(bool, cached);
        const auto backend = makeBackend({}, {{u"rentalVehicleNetworks"_s, QJsonObject{{u"hidden"_s, QJsonObject()}}}});
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(u"otp/stationByCoordinate.json"_s, "application/json"));
        LocationRequest request(place(60.17f, 24.94f));
        request.setTypes(Location::Types(types));
        LocationReply reply(request);
        // No manager takes part here, so the test itself sets the number of outstanding backend
        // operations. It has to happen before the query, as the reply can only finish properly
        // once this one operation is done.
        setPendingOps(&reply, 1);
        QVERIFY(backend->queryLocation(request, &reply, &nam));
        QVERIFY(waitFinished(&reply));
        QCOMPARE(reply.error(), Reply::NoError);
        // the configured nameless network's place is dropped
        QCOMPARE(reply.result().size(), 5u);
        const auto entry = Cache::lookupLocation(QString(backendId), request.cacheKey());
        // Compares two booleans, so the rows with false also fail if an entry turns up where none
        // belongs.
        QCOMPARE(entry.type == CacheHitType::PositiveHit, cached);
    }

    // An empty list without errors is a valid answer. It is stored as a positive hit with no data,
    // which differs from the miss that errors() expects after a failure.
    void emptyLocationAnswerIsCached()
    {
        const auto backend = makeBackend({});
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::json("{\"data\":{\"stations\":[]}}"));
        Location loc;
        loc.setName(u"Nowhere"_s);
        LocationRequest request(loc);
        request.setTypes(Location::Stop);
        LocationReply reply(request);
        setPendingOps(&reply, 1);
        QVERIFY(backend->queryLocation(request, &reply, &nam));
        QVERIFY(waitFinished(&reply));
        QVERIFY(reply.result().empty());
        const auto entry = Cache::lookupLocation(QString(backendId), request.cacheKey());
        QCOMPARE(entry.type, CacheHitType::PositiveHit);
        QVERIFY(entry.data.empty());
    }

    void departureAnswer()
    {
        const auto backend = makeBackend({});
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(u"otp/departure.json"_s, "application/json"));
        StopoverRequest request(place(60.17f, 24.94f));
        // The default document is used here, but the parser is the same for all dialects as long
        // as the documents alias their fields to the expected keys.
        request.setDateTime(helsinkiTime(10, 0));
        StopoverReply reply(request);
        setPendingOps(&reply, 1);
        QVERIFY(backend->queryStopover(request, &reply, &nam));
        QVERIFY(waitFinished(&reply));
        QCOMPARE(reply.error(), Reply::NoError);
        QCOMPARE(reply.result().size(), 3u);
        QCOMPARE(reply.result().front().route().line().name(), u"615"_s);
    }

    void journeyAnswer()
    {
        // Has to be otp2, as only this version supports the next and previous requests checked
        // below.
        const auto backend = makeBackend(u"otp2"_s);
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(u"otp/plan.json"_s, "application/json"));
        JourneyReply reply(journeyRequest());
        setPendingOps(&reply, 1);
        // Has to be registered before the query, as the warning comes while the answer is being
        // parsed. Without it the warning would only be printed, but with it the test fails if the
        // warning stays away.
        QTest::ignoreMessage(QtWarningMsg, "Unhandled OTP mode: \"SUBWAY\"");
        QVERIFY(backend->queryJourney(reply.request(), &reply, &nam));
        QVERIFY(waitFinished(&reply));
        QCOMPARE(reply.error(), Reply::NoError);
        QCOMPARE(reply.result().size(), 2u);

        const auto next = reply.nextRequest().context(backend.get());
        QCOMPARE(next.type, RequestContext::Next);
        // Date times are compared as instants, so it doesn't matter in which zone the context
        // keeps them. The fixture's 09:00 UTC is the 11:00 in Helsinki that a following request
        // would ask for.
        QCOMPARE(next.backendContext.value<OpenTripPlannerRequestContext>().dateTime,
                 QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC));
        const auto previous = reply.previousRequest().context(backend.get());
        QCOMPARE(previous.type, RequestContext::Previous);
        QCOMPARE(previous.backendContext.value<OpenTripPlannerRequestContext>().dateTime,
                 QDateTime(QDate(2024, 3, 1), QTime(7, 0), Qt::UTC));
    }

    // The three rows stand for the three sources of an error text: the errors listed in a GraphQL
    // body, a fixed message for a body that is not JSON, and the network's own description if
    // there is no usable body.
    void errors_data()
    {
        QTest::addColumn<CannedReply>("canned");
        QTest::addColumn<QString>("message");
        QTest::newRow("GraphQL errors") << CannedReply::fromFile(u"graphql/errors-two.json"_s, "application/json", 500)
                                        << u"Variable 'lat' has an invalid value (line: 1, column: 21)\nSomething went wrong (line: 0, column: 0)"_s;
        QTest::newRow("not JSON") << CannedReply::withBody("<html>Maintenance</html>", "text/html") << u"Invalid answer"_s;
        QTest::newRow("refused") << CannedReply::networkError(QNetworkReply::ConnectionRefusedError, u"Connection refused"_s)
                                 << u"Connection refused"_s;
    }

    void errors()
    {
        QFETCH(CannedReply, canned);
        QFETCH(QString, message);
        const auto backend = makeBackend({});
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(canned);
        Location loc;
        loc.setName(u"Rautatientori"_s);
        LocationRequest request(loc);
        request.setTypes(Location::Stop);
        LocationReply reply(request);
        setPendingOps(&reply, 1);
        QVERIFY(backend->queryLocation(request, &reply, &nam));
        QVERIFY(waitFinished(&reply));
        // All failures share this one error code, even the answer that arrived but couldn't be
        // parsed; only the text tells them apart.
        QCOMPARE(reply.error(), Reply::NetworkError);
        QCOMPARE(reply.errorString(), message);
        // errors are not cached
        QCOMPARE(Cache::lookupLocation(QString(backendId), request.cacheKey()).type, CacheHitType::Miss);
    }

    void replyDeletedMidFlight()
    {
        const auto backend = makeBackend({});
        FakeNetworkAccessManager nam;
        // The held answer is a complete one, so if the deleted reply were still connected,
        // releasing it would lead into the parser.
        nam.setDefaultReply(CannedReply::pending(CannedReply::fromFile(u"otp/plan.json"_s, "application/json")));
        auto reply = std::make_unique<JourneyReply>(journeyRequest());
        setPendingOps(reply.get(), 1);
        QVERIFY(backend->queryJourney(reply->request(), reply.get(), &nam));
        reply.reset();
        // Checked before the event loop runs again: the network reply has to be gone together with
        // the journey reply, not some time later.
        QCOMPARE(nam.destroyedReplyCount(), 1);
        nam.finishHeldReplies();
        // Gives queued calls the chance to run, so that any late access to the deleted reply
        // happens within this test.
        QTest::qWait(20);
    }

    // the configured headers are where services want their keys: left out of the dumps
    void dumps()
    {
        QTemporaryDir logDir;
        QVERIFY(logDir.isValid());
        qputenv("MOVARI_LOG_DIR", logDir.path().toUtf8());
        // The test macros return from the function on failure, so the variable is unset by a
        // guard; otherwise dumping would stay on for later tests. The guard is declared after the
        // directory and so runs before the directory is deleted.
        auto cleanup = qScopeGuard([] {
            qunsetenv("MOVARI_LOG_DIR");
        });
        // A pattern, because the message goes on with the name of the temporary directory, which
        // differs in each run.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Logging requests to:"_s));

        const auto backend =
            makeBackend({}, {{u"extraHttpHeaders"_s, QJsonArray{QJsonObject{{u"name"_s, u"X-Api-Key"_s}, {u"value"_s, u"secret-4711"_s}}}}});
        FakeNetworkAccessManager nam;
        nam.setDefaultReply(CannedReply::fromFile(u"otp/departure.json"_s, "application/json"));
        StopoverReply reply{StopoverRequest(place(60.17f, 24.94f))};
        setPendingOps(&reply, 1);
        QVERIFY(backend->queryStopover(reply.request(), &reply, &nam));
        QVERIFY(waitFinished(&reply));
        // The header has to reach the service with its real value; it is only the dumped files
        // that must leave the value out.
        QCOMPARE(nam.lastRequest().header("X-Api-Key"), QByteArray("secret-4711"));

        QStringList files;
        // Dumps are sorted into a directory per backend, named after its id.
        QDirIterator it(logDir.filePath(QString(backendId)), QDir::Files);
        while (it.hasNext()) {
            files.push_back(it.next());
        }
        // request, HTTP request, post data, HTTP reply and raw answer
        QCOMPARE(files.size(), 5);
        bool headerDumped = false;
        for (const auto &path : files) {
            QFile file(path);
            QVERIFY(file.open(QFile::ReadOnly));
            const auto content = file.readAll();
            QVERIFY2(!content.contains("secret-4711"), qPrintable(path));
            // The name of the header has to appear in at least one file. Without this the check
            // for the value would also pass if headers were not dumped at all.
            headerDumped |= content.contains("X-Api-Key");
        }
        QVERIFY(headerDumped);
    }

    // every shipped document compacts, declares exactly its variables, uses each, and has the parser's keys
    void documents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QByteArray>("kind");
        for (const auto &doc : shippedDocuments) {
            const QString dir = QLatin1StringView(doc.dialect);
            // An empty dialect adds no directory: journey.graphql stays directly below the
            // document directory, while otp2 gives otp2/journey.graphql. The full path names the
            // row, since the same file name occurs in several dialects.
            const auto path = documentDir + (dir.isEmpty() ? QString() : dir + u'/') + QLatin1StringView(doc.file);
            QTest::newRow(qPrintable(path)) << path << QString::fromLatin1(doc.variables).split(u' ') << QByteArray(doc.kind);
        }
    }

    void documents()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, variables);
        QFETCH(QByteArray, kind);

        QFile file(path);
        QVERIFY(file.open(QFile::ReadOnly));
        const auto text = file.readAll();
        // two comment lines first, no comment sign anywhere else (it would cut strings)
        const auto lines = text.split('\n');
        // Also guards the access to the first two lines below.
        QVERIFY(lines.size() > 3);
        QVERIFY(lines[0].startsWith("# ") && lines[1].startsWith("# "));
        QCOMPARE(text.count('#'), 2);

        const auto query = QString::fromUtf8(minifyGraphQLQuery(text));
        QVERIFY(query.startsWith("query "_L1));
        QVERIFY(query.endsWith(u'}'));
        QCOMPARE(query.count(u'{'), query.count(u'}'));
        QCOMPARE(query.count(u'('), query.count(u')'));
        int depth = 0;
        // Equal counts alone would accept a closing brace ahead of its opening one. Together with
        // a depth that never drops below zero, they prove that the braces are properly nested.
        for (const auto c : query) {
            depth += c == u'{' ? 1 : c == u'}' ? -1 : 0;
            QVERIFY(depth >= 0);
        }

        // declared: "$name:" inside the operation's parenthesis; used: "$name" anywhere after it
        const auto declarationEnd = query.indexOf(u'{');
        const auto declarations = query.left(declarationEnd);
        // The colon has to follow the name directly, as in $lat:Float, which captures lat.
        static const QRegularExpression declared(u"\\$(\\w+):"_s);
        QStringList declaredNames;
        for (auto it = declared.globalMatch(declarations); it.hasNext();) {
            declaredNames.push_back(it.next().captured(1));
        }
        // Compared as sorted lists and not as sets, so a variable that is declared twice is
        // noticed as well.
        auto sortedDeclared = declaredNames;
        auto sortedExpected = variables;
        sortedDeclared.sort();
        sortedExpected.sort();
        QCOMPARE(sortedDeclared, sortedExpected);
        static const QRegularExpression used(u"\\$(\\w+)"_s);
        // A set, since a variable may be used more than once. The comparison works both ways: a
        // declared variable that is never used fails, and so does a used one that is not in the
        // table.
        QSet<QString> usedNames;
        for (auto it = used.globalMatch(query.mid(declarationEnd)); it.hasNext();) {
            usedNames.insert(it.next().captured(1));
        }
        QCOMPARE(usedNames, QSet<QString>(variables.begin(), variables.end()));

        // the keys of the answer the parser reads: field names or aliases
        static const QRegularExpression word(u"[A-Za-z_][A-Za-z_0-9]*"_s);
        // Collects every identifier in the selection, including arguments and variable names. It
        // proves that a key occurs somewhere, not that it sits at the right level.
        QSet<QString> words;
        for (auto it = word.globalMatch(query.mid(declarationEnd)); it.hasNext();) {
            words.insert(it.next().captured());
        }
        for (const auto &key : parserKeys(kind)) {
            QVERIFY2(words.contains(key), qPrintable(key));
        }
    }
};

QTEST_GUILESS_MAIN(OtpGraphQLBackendTest)

#include "otpgraphqlbackendtest.moc"
