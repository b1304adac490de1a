/*
 * Tests the Manager together with the factory that builds its backends: settings, loading of
 * configurations, choice of backends, caching, location pre-queries, paging and object lifetime.
 * Test backends take the place of real ones; a test queues their answers, sends a query through
 * the Manager, waits for finished() and then looks at what each backend was asked. The constructor
 * table of the factory, the registered resources and the cache directory are shared by the whole
 * process, so tests that change the first two undo it through guards or destructors, and init()
 * empties the cache. The last groups use a real backend over HTTP and the shipped configurations.
 */
#include "manager.h"

#include "backend_p.h"
#include "backendfactory_p.h"
#include "cache.h"
#include "configurablebackend.h"
#include "coveragearea.h"
#include "fakenetworkaccessmanager.h"
#include "fixtureserver.h"
#include "hafas/hafasmgatebackend.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "line.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "networksamplepoints.h"
#include "replyptr.h"
#include "route.h"
#include "runtimeresource.h"
#include "scriptedbackend.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testdata.h"
#include "vehiclelayoutreply.h"
#include "vehiclelayoutrequest.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

#include <array>
#include <chrono>
#include <memory>
#include <utility>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace ManagerTest {

// Keys of "type", in the order the factory tries them.
constexpr const char *typeKeys[] = {
    "navitia", "otpGraphQl", "otpRest", "deutschebahn", "oebb", "hafasMgate", "hafasQuery", "efa",
    "ivvass", "openJourneyPlanner", "motis", "gbfs", "a11y_cloud", "ltglink", "zpcg", "srbijavoz",
};
constexpr std::size_t typeCount = std::size(typeKeys);
// Index of "hafasMgate" in typeKeys, counted from 0. It has to move with the table, and so do the
// literal indexes 0 for "navitia" and 4 for "oebb" used with testConstructors below.
constexpr std::size_t hafasMgateIndex = 5;

using TestBackend = ConfigurableBackend;

// The factory takes a plain function pointer, which cannot carry a key along, so there is one
// instance of this function per index and the key is baked in: createAs<4> marks its backend as
// "oebb". The cast relies on createGadgetBackend having built a TestBackend.
template <std::size_t I>
std::unique_ptr<AbstractBackend> createAs(const QJsonObject &options)
{
    auto backend = BackendFactory::createGadgetBackend<TestBackend>(options);
    static_cast<TestBackend *>(backend.get())->createdAs = typeKeys[I];
    return backend;
}

// Expands the index sequence 0 to 15 into one function address per entry of typeKeys, in the same
// order, so that testConstructors[i] belongs to typeKeys[i].
template <std::size_t... I>
constexpr std::array<BackendFactory::Constructor, sizeof...(I)> makeConstructors(std::index_sequence<I...>)
{
    return {&createAs<I>...};
}
constexpr auto testConstructors = makeConstructors(std::make_index_sequence<typeCount>());

// Which class the factory picked: the type key of a test backend, or "hafasMgate" for the real class.
QString createdAs(const AbstractBackend *backend)
{
    if (!backend) {
        return {};
    }
    if (const auto test = dynamic_cast<const TestBackend *>(backend)) {
        return QString::fromLatin1(test->createdAs);
    }
    if (dynamic_cast<const HafasMgateBackend *>(backend)) {
        return u"hafasMgate"_s;
    }
    // Equal to none of the keys, so an unexpected class makes a comparison fail with a visible
    // value instead of looking like a missing backend, which gives an empty string.
    return u"?"_s;
}

// Broken JSON yields a warning and an empty object, so a typing error in a test shows up in the
// log and not just as a puzzling failure later. Text whose top level is an array gives an empty
// object without a warning.
QJsonObject parseObject(const QByteArray &json)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "bad test JSON" << error.errorString() << json;
    }
    return doc.object();
}

// Corners of the test areas (degrees): box A lon 0..1, box B lon 2..3, both lat 0..1;
// test_ab's regular area spans both.
Location point(float latitude, float longitude, const QString &name = {})
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    loc.setName(name);
    return loc;
}
// A function, so each call returns a fresh Location that a test can extend with identifiers
// without affecting other tests. The point lies in box A and also in the regular area of test_ab.
const auto inA = [] {
    return point(0.5f, 0.5f, u"A1"_s);
};
const auto alsoInA = [] {
    return point(0.2f, 0.8f, u"A2"_s);
};
const auto inB = [] {
    return point(0.5f, 2.5f, u"B1"_s);
};
// Longitude 5 lies beyond box B, which ends at 3, so none of the regional areas contains this
// point.
const auto outside = [] {
    return point(0.5f, 5.0f, u"Nowhere"_s);
};

// Times on one fixed day in UTC, so results depend neither on the clock nor on the time zone of
// the machine.
QDateTime at(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute), Qt::UTC);
}

// The smallest journey the tests need: one public transport section within box A. Departure and
// arrival matter most, because paging by time shift takes its query times from them.
Journey makeJourney(const QDateTime &departure, const QDateTime &arrival, const QString &lineName)
{
    Line line;
    line.setName(lineName);
    Route route;
    route.setLine(line);
    JourneySection section;
    section.setMode(JourneySection::PublicTransport);
    section.setScheduledDepartureTime(departure);
    section.setScheduledArrivalTime(arrival);
    section.setFrom(inA());
    section.setTo(alsoInA());
    section.setRoute(route);
    Journey journey;
    journey.setSections({section});
    return journey;
}

Stopover makeStopover(const QDateTime &departure, const QString &lineName)
{
    Line line;
    line.setName(lineName);
    Route route;
    route.setLine(line);
    Stopover stopover;
    stopover.setScheduledDepartureTime(departure);
    stopover.setRoute(route);
    stopover.setStopPoint(inA());
    return stopover;
}

// The identifier is stored under the backend's own id. A place that has one needs no pre-query at
// that backend, while a plain point such as inA() does at test_pre.
Location namedStop(const QString &backendId, const QString &id, const QString &name)
{
    auto loc = point(0.5f, 0.5f, name);
    loc.setType(Location::Stop);
    loc.setIdentifier(backendId, id);
    return loc;
}

TestBackend *testBackend(const Manager &manager, QLatin1StringView id)
{
    return configurableBackend(manager, id);
}

// Every backend of @p ids answers with one journey (or stopover, place, layout) of its own,
// except those in @p declining, which cannot serve the request.
void scriptAnswers(const Manager &manager, const QStringList &ids, const QStringList &declining = {})
{
    // The offset grows by five minutes per backend, declining ones included: the third id gets a
    // journey from 10:15 to 11:15.
    int minute = 0;
    for (const auto &id : ids) {
        // a departure of its own, so that replies do not merge the answers of different backends
        minute += 5;
        // The Latin-1 view points into a temporary byte array that lives until the end of this
        // statement, which is long enough for the lookup. The view must not be stored.
        auto backend = testBackend(manager, QLatin1StringView(id.toLatin1()));
        // On failure this leaves the helper, not the test that called it. The test is marked as
        // failed but carries on, with the remaining backends unscripted.
        QVERIFY(backend);
        if (declining.contains(id)) {
            backend->addAnswer(ScriptedBackend::Answer::declined());
            continue;
        }
        // One answer is filled for all four kinds of query, so the same script serves the journey,
        // stopover, location and vehicle layout tests.
        ScriptedBackend::Answer answer;
        answer.journeys = {makeJourney(at(10, minute), at(11, minute), id)};
        answer.stopovers = {makeStopover(at(10, minute), id)};
        answer.locations = {namedStop(id, u"1"_s, u"Stop of "_s + id)};
        answer.layout = makeStopover(at(10, 0), id);
        backend->addAnswer(std::move(answer));
    }
}

// Identifiers (of @p candidates) of the backends that received a query of any kind.
QStringList askedBackends(const Manager &manager, const QStringList &candidates)
{
    // The result follows the order of the candidates, not the order in which the backends were
    // asked. The expected lists in the test data therefore say who was asked, not when.
    QStringList asked;
    for (const auto &id : candidates) {
        const auto backend = testBackend(manager, QLatin1StringView(id.toLatin1()));
        if (backend && backend->queryCount() > 0) {
            asked.push_back(id);
        }
    }
    return asked;
}

// finished() exactly once, through the event loop
bool waitForReply(Reply *reply)
{
    // The spy is set up after the query call has returned, so this works because replies do not
    // finish inside that call. A reply that had already finished would run into the timeout and
    // give false.
    QSignalSpy spy(reply, &Reply::finished);
    if (!spy.wait(3000)) {
        return false;
    }
    // The extra 10 ms give a second finished() the chance to arrive; without them, a signal sent
    // twice could go unnoticed.
    QTest::qWait(10);
    return spy.size() == 1;
}

// Depends on the test mode of QStandardPaths being on, or else it names the user's real cache
// directory, which init() would then delete. initTestCase() switches it on before the first init()
// runs.
QString cacheBase()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/backends"_L1;
}

using MovariTest::networkSamplePoints;

// The configurations compiled into the library, as opposed to this test's own ("test_").
QStringList shippedConfigurationIds()
{
    QStringList ids;
    // Looks at the top directory alone, without descending into subdirectories.
    QDirIterator it(u":/org.halvo.movari/networks"_s, {u"*.json"_s}, QDir::Files);
    while (it.hasNext()) {
        it.next();
        if (!it.fileName().startsWith("test_"_L1)) {
            // The id is the file name up to its first dot, so "abc.json" gives "abc".
            ids.push_back(it.fileName().left(it.fileName().indexOf(u'.')));
        }
    }
    ids.sort();
    return ids;
}

}

using namespace ManagerTest;

// Qt Test runs initTestCase() once, then init() before each test function and each data row. A
// slot ending in _data supplies the rows for the slot of the same name.
class ManagerTestCase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // the test's own configurations use this type; it stays a test backend throughout
        QVERIFY(BackendFactory::setConstructorForTest("navitia"_L1, testConstructors[0]));
    }

    void init()
    {
        // Positive and negative cache entries change which backends are asked, so each test and
        // row has to start with an empty cache.
        QDir(cacheBase()).removeRecursively();
    }

    // --- settings ---

    void enabledAndDisabledLists()
    {
        Manager manager;
        QSignalSpy changed(&manager, &Manager::configurationChanged);

        // Enabling the same backend twice keeps one list entry but emits the signal twice: the
        // setter for a single backend does not check whether something changed.
        manager.setBackendEnabled(u"x"_s, true);
        manager.setBackendEnabled(u"x"_s, true);
        QCOMPARE(manager.enabledBackends(), QStringList{u"x"_s});
        QCOMPARE(changed.size(), 2);

        // An id is in at most one of the two lists. Disabling "x" takes it out of the enabled
        // list, while "y", which is in neither, follows the default.
        manager.setBackendEnabled(u"x"_s, false);
        QVERIFY(manager.enabledBackends().isEmpty());
        QCOMPARE(manager.disabledBackends(), QStringList{u"x"_s});
        QVERIFY(!manager.isBackendEnabled(u"x"_s));
        QVERIFY(manager.isBackendEnabled(u"y"_s));

        // The list setters add to what is there and emit nothing. Disabled starts with x; {c, a}
        // and {b} make it a, b, c, x; enabling {z, a} then takes a away and leaves b, c, x. Both
        // lists come back sorted.
        changed.clear();
        manager.setDisabledBackends({u"c"_s, u"a"_s});
        manager.setDisabledBackends({u"b"_s});
        manager.setEnabledBackends({u"z"_s, u"a"_s});
        QCOMPARE(changed.size(), 0);
        QCOMPARE(manager.disabledBackends(), (QStringList{u"b"_s, u"c"_s, u"x"_s}));
        QCOMPARE(manager.enabledBackends(), (QStringList{u"a"_s, u"z"_s}));

        // With the default off, "y" is no longer used, "z" is because it was enabled by name, and
        // "b" stays disabled.
        manager.setBackendsEnabledByDefault(false);
        QVERIFY(!manager.isBackendEnabled(u"y"_s));
        QVERIFY(manager.isBackendEnabled(u"z"_s));
        QVERIFY(!manager.isBackendEnabled(u"b"_s));
        manager.setBackendsEnabledByDefault(false);
        QCOMPARE(changed.size(), 2); // also when it did not change

        // The count goes from 2 to 3 for two calls: unlike the default setting above, this setter
        // stays quiet when the value is the same.
        manager.setAllowInsecureBackends(true);
        manager.setAllowInsecureBackends(true);
        QCOMPARE(changed.size(), 3); // only when it changed
        QVERIFY(manager.allowInsecureBackends());
    }

    // --- the factory ---

    void factoryOrder_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("expected");

        // For each pair of types there are two rows: with both true, the earlier key in the table
        // must win; with the earlier one false, the later one must be taken. Sixteen types make 16
        // single rows and 120 pairs, so 240 pair rows.
        for (std::size_t i = 0; i < typeCount; ++i) {
            const QByteArray key(typeKeys[i]);
            QTest::addRow("%s", typeKeys[i]) << QByteArray("{\"" + key + "\":true}") << QString::fromLatin1(key);
            for (std::size_t j = i + 1; j < typeCount; ++j) {
                const QByteArray other(typeKeys[j]);
                QTest::addRow("%s+%s", typeKeys[i], typeKeys[j])
                    << QByteArray("{\"" + other + "\":true,\"" + key + "\":true}") << QString::fromLatin1(key);
                QTest::addRow("%s off, %s", typeKeys[i], typeKeys[j])
                    << QByteArray("{\"" + key + "\":false,\"" + other + "\":true}") << QString::fromLatin1(other);
            }
        }
        // Only a JSON true selects a type. The number 1 and the string "true" are passed over,
        // although both keys come before "motis" in the order.
        QTest::newRow("not a boolean") << QByteArray("{\"navitia\":1,\"efa\":\"true\",\"motis\":true}") << u"motis"_s;
    }

    void factoryOrder()
    {
        QFETCH(QByteArray, type);
        QFETCH(QString, expected);

        // every type a test backend that knows its key, except the real HAFAS mgate class
        for (std::size_t i = 1; i < typeCount; ++i) {
            if (i != hafasMgateIndex) {
                BackendFactory::setConstructorForTest(QLatin1StringView(typeKeys[i]), testConstructors[i]);
            }
        }
        // QCOMPARE returns from the function on failure, so the built-in constructors are brought
        // back by a guard. Without it, one failed row would leave test backends in place for later
        // tests.
        const auto restore = qScopeGuard([] {
            for (std::size_t i = 1; i < typeCount; ++i) {
                BackendFactory::setConstructorForTest(QLatin1StringView(typeKeys[i]), nullptr);
            }
        });

        QJsonObject config;
        config.insert(u"type"_s, parseObject(type));
        // Set to the opposite of what is expected, so the check also fails if create() never
        // writes the result.
        BackendFactory::Result result = BackendFactory::Result::Failed;
        const auto backend = BackendFactory::create(config, &result);
        QCOMPARE(result, BackendFactory::Result::Created);
        QCOMPARE(createdAs(backend.get()), expected);
    }

    void factoryWithoutType_data()
    {
        QTest::addColumn<QByteArray>("config");
        // Three ways to name no usable type: no "type" at all, keys that are not true (the 0 is a
        // number, not a boolean), and a key the factory does not know. All three end in the same
        // warning and in Failed.
        QTest::newRow("no type") << QByteArray("{\"options\":{}}");
        QTest::newRow("nothing true") << QByteArray("{\"type\":{\"navitia\":false,\"hafasMgate\":0}}");
        QTest::newRow("unknown key") << QByteArray("{\"type\":{\"teleport\":true}}");
    }

    void factoryWithoutType()
    {
        QFETCH(QByteArray, config);
        // Qt Test also fails the test when an announced message does not appear, so this line
        // checks that the warning is given.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Unknown backend type:"_s));
        BackendFactory::Result result = BackendFactory::Result::Created;
        QVERIFY(!BackendFactory::create(parseObject(config), &result));
        QCOMPARE(result, BackendFactory::Result::Failed);
    }

    void factoryUnavailableType()
    {
        // a type whose class this build does not have is skipped without a warning
        const auto it = std::find_if(std::begin(typeKeys), std::end(typeKeys), [](const char *key) {
            // Which types are missing depends on the build, so the key is looked up at run time
            // and the test is skipped when there is none.
            return !BackendFactory::isTypeAvailable(QLatin1StringView(key));
        });
        if (it == std::end(typeKeys)) {
            QSKIP("every backend type is available");
        }
        // From here to the end of the test function any warning is a failure, which is how the
        // silence of the factory is checked.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        QJsonObject config;
        config.insert(u"type"_s, QJsonObject{{QString::fromLatin1(*it), true}});
        BackendFactory::Result result = BackendFactory::Result::Created;
        QVERIFY(!BackendFactory::create(config, &result));
        // Unavailable is kept apart from Failed, so a caller can tell a type this build lacks from
        // a broken configuration.
        QCOMPARE(result, BackendFactory::Result::Unavailable);
    }

    void optionWriting()
    {
        // One option per kind of target: string list, JSON array, JSON object, number, URL,
        // string, flags and a property inherited from the base class, with an unknown name in
        // between that must not stop the others from being written.
        const auto config = parseObject(
            "{\"type\":{\"navitia\":true},\"options\":{"
            "\"tags\":[\"a\",1,\"b\"],"
            "\"list\":[1,\"x\",{\"k\":true}],"
            "\"object\":{\"k\":\"v\",\"n\":[1,2]},"
            "\"number\":42,"
            "\"bogus\":\"ignored\","
            "\"url\":\"https://127.0.0.1/path?q=1\","
            "\"text\":\"hello\","
            "\"capabilities\":[\"NextJourneys\"],"
            "\"customCaCertificate\":\"test-ca.pem\"}}");

        QTest::ignoreMessage(QtWarningMsg, "Unknown backend setting: \"bogus\"");
        // written, though there is no such certificate
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Failed to open custom CA certificate"_s));
        const auto backend = BackendFactory::create(config);
        const auto test = dynamic_cast<TestBackend *>(backend.get());
        QVERIFY(test);
        // The number 1 in the list is not a string. It becomes an empty entry and is not dropped,
        // so the list keeps its length of three.
        QCOMPARE(test->tags, (QStringList{u"a"_s, QString(), u"b"_s}));
        QCOMPARE(test->list, parseObject("{\"l\":[1,\"x\",{\"k\":true}]}").value("l"_L1).toArray());
        QCOMPARE(test->object, parseObject("{\"k\":\"v\",\"n\":[1,2]}"));
        QCOMPARE(test->number, 42);
        QCOMPARE(test->url, QUrl(u"https://127.0.0.1/path?q=1"_s));
        QCOMPARE(test->text, u"hello"_s);
        // The option names NextJourneys alone; Secure is not part of the configuration and must be
        // added by the backend itself.
        QCOMPARE(test->capabilities(), AbstractBackend::Capabilities(AbstractBackend::NextJourneys | AbstractBackend::Secure));
        // an option of the base class, through the same meta-object
        const auto &mo = TestBackend::staticMetaObject;
        QCOMPARE(mo.property(mo.indexOfProperty("customCaCertificate")).readOnGadget(test).toString(), u"test-ca.pem"_s);
    }

    void optionOfWrongType()
    {
        // what the property system cannot convert leaves the property as it was
        const auto backend = BackendFactory::create(parseObject("{\"type\":{\"navitia\":true},\"options\":{\"number\":{\"a\":1},\"text\":[\"x\"]}}"));
        const auto test = dynamic_cast<TestBackend *>(backend.get());
        QVERIFY(test);
        // An object cannot be turned into a number nor an array into a string, so both members
        // keep their initial values. The backend is still created.
        QCOMPARE(test->number, 0);
        QCOMPARE(test->text, QString());
    }

    void generalSettings_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("attributionName");
        QTest::addColumn<QByteArray>("timeZone");
        QTest::addColumn<QStringList>("languages");

        // An empty warning, attribution or zone in a row stands for "none expected". The row
        // "none" shows that all general settings are optional.
        QTest::newRow("all set") << QByteArray("{\"type\":{\"navitia\":true},\"attribution\":{\"name\":\"Open Data Test\",\"license\":\"CC0-1.0\"},"
                                               "\"timezone\":\"Europe/Vienna\",\"supportedLanguages\":[\"de\",\"en\"]}")
                                 << QString() << u"Open Data Test"_s << QByteArray("Europe/Vienna") << QStringList{u"de"_s, u"en"_s};
        QTest::newRow("none") << QByteArray("{\"type\":{\"navitia\":true}}") << QString() << QString() << QByteArray() << QStringList();
        // A zone that cannot be resolved costs a warning and leaves the time zone invalid. The
        // backend is created all the same, because generalSettings() requires one in every row.
        QTest::newRow("unknown zone") << QByteArray("{\"type\":{\"navitia\":true},\"timezone\":\"Mars/Olympus_Mons\"}")
                                      << u"Invalid timezone: \"Mars/Olympus_Mons\""_s << QString() << QByteArray() << QStringList();
        QTest::newRow("not a zone name") << QByteArray("{\"type\":{\"navitia\":true},\"timezone\":\"../../etc/passwd\"}")
                                         << u"Invalid timezone: \"../../etc/passwd\""_s << QString() << QByteArray() << QStringList();
    }

    void generalSettings()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, warning);
        QFETCH(QString, attributionName);
        QFETCH(QByteArray, timeZone);
        QFETCH(QStringList, languages);

        // The message must match exactly, quotes included. A row without a warning announces
        // nothing here.
        if (!warning.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
        }
        const auto backend = BackendFactory::create(parseObject(config));
        QVERIFY(backend);
        QCOMPARE(backend->attribution().name(), attributionName);
        QCOMPARE(backend->timeZone().isValid(), !timeZone.isEmpty());
        if (!timeZone.isEmpty()) {
            QCOMPARE(backend->timeZone().id(), timeZone);
        }
        QCOMPARE(backend->supportedLanguages(), languages);
    }

    // --- loading through the Manager ---

    void loadingConfigurations()
    {
        // Makes the "oebb" type a test backend, so that createdAs() can tell it from the real
        // HAFAS mgate class when a configuration sets both keys.
        BackendFactory::setConstructorForTest("oebb"_L1, testConstructors[4]);
        const auto restore = qScopeGuard([] {
            BackendFactory::setConstructorForTest("oebb"_L1, nullptr);
        });

        // Adds one configuration per case next to the ones already compiled in. It is registered
        // before the Manager is created so that they are found when the Manager loads its
        // backends.
        RuntimeResource resource;
        const auto dir = u"/org.halvo.movari/networks/"_s;
        resource.addData(dir + "test_load_railway.json"_L1, "{\"type\":{\"hafasMgate\":true,\"oebb\":true}}");
        resource.addData(dir + "test_load_unknown.json"_L1, "{\"type\":{\"teleport\":true}}");
        // The closing brace of the outer object is missing, so this is a parse error, unlike the
        // unknown type above, which is valid JSON that the factory turns down.
        resource.addData(dir + "test_load_broken.json"_L1, "{\"type\":{\"navitia\":true}");
        resource.addData(dir + "test_load_zone.json"_L1, "{\"type\":{\"navitia\":true},\"timezone\":\"Mars/Olympus_Mons\"}");
        resource.addData(dir + "test_load_option.json"_L1, "{\"type\":{\"navitia\":true},\"options\":{\"bogus\":1,\"text\":\"kept\"}}");
        // Lies one directory deeper than the others and must not be picked up.
        resource.addData(dir + "test_load_subdir/test_load_nested.json"_L1, "{\"type\":{\"navitia\":true}}");
        QVERIFY2(resource.registerResource(), qPrintable(resource.errorString()));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Unknown backend type:"_s));
        QTest::ignoreMessage(QtWarningMsg, "Failed to load public transport network configuration config: \"test_load_unknown.json\"");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Failed to parse public transport network configuration: .* \"test_load_broken.json\"$"_s));
        QTest::ignoreMessage(QtWarningMsg, "Invalid timezone: \"Mars/Olympus_Mons\"");
        QTest::ignoreMessage(QtWarningMsg, "Unknown backend setting: \"bogus\"");

        Manager manager;
        QSignalSpy attributionsChanged(&manager, &Manager::attributionsChanged);
        // A reference, not a copy: its address is compared further down with that of a second
        // call, to show that the list is neither rebuilt nor its backends initialised again.
        const auto &backends = manager.backends();

        QStringList ids;
        for (const auto &backend : backends) {
            ids.push_back(backend.identifier());
        }
        // sorted, one per identifier, the shipped ones among them
        auto sorted = ids;
        // The ids are compared with a sorted copy of themselves, which checks the order without
        // naming every shipped network.
        sorted.sort();
        QCOMPARE(ids, sorted);
        QCOMPARE(ids.count(u"test_dup"_s), 1);
        for (const auto &id : shippedConfigurationIds()) {
            QVERIFY2(ids.contains(id), qPrintable(id));
        }
        QVERIFY(!ids.contains(u"test_load_unknown"_s));
        QVERIFY(!ids.contains(u"test_load_broken"_s));
        QVERIFY(!ids.contains(u"test_load_nested"_s));

        // the railway operator's class wins over the plain HAFAS mgate one
        QCOMPARE(createdAs(BackendPrivate::impl(backends[ids.indexOf(u"test_load_railway"_s)])), u"oebb"_s);
        // a zone problem does not keep the backend out
        QVERIFY(!BackendPrivate::impl(backends[ids.indexOf(u"test_load_zone"_s)])->timeZone().isValid());
        QCOMPARE(testBackend(manager, "test_load_option"_L1)->text, u"kept"_s);

        // identifier set before init(), which runs once
        const auto a = testBackend(manager, "test_a"_L1);
        QCOMPARE(a->initCount, 1);
        QCOMPARE(a->idAtInit, u"test_a"_s);
        const auto &first = manager.backends();
        QCOMPARE(&first, &backends);
        QCOMPARE(a->initCount, 1);

        // descriptions
        const auto &desc = backends[ids.indexOf(u"test_a"_s)];
        QCOMPARE(desc.name(), u"Test backend a"_s);
        QVERIFY(desc.isSecure());
        QVERIFY(!backends[ids.indexOf(u"test_insecure"_s)].isSecure());
        // test_a has a realtime area and no regular one. The routing tests below rely on this when
        // test_a is asked before test_ab.
        QVERIFY(!desc.coverageArea(CoverageArea::Realtime).isEmpty());
        QVERIFY(desc.coverageArea(CoverageArea::Regular).isEmpty());
        QCOMPARE(manager.property("backends").toList().size(), qsizetype(backends.size()));

        // the backends' attributions, sorted and without duplicates
        const auto &attrs = manager.attributions();
        QVERIFY(std::any_of(attrs.begin(), attrs.end(), [](const Attribution &attr) {
            return attr.name() == "Test Data A"_L1;
        }));
        QVERIFY(std::is_sorted(attrs.begin(), attrs.end(), &Attribution::lessThan));
        // is_sorted() alone accepts equal neighbours. Requiring each entry to be strictly less
        // than the next one also rules out duplicates.
        for (std::size_t i = 1; i < attrs.size(); ++i) {
            QVERIFY(Attribution::lessThan(attrs[i - 1], attrs[i]));
        }
        // never from inside the getter
        QCOMPARE(attributionsChanged.size(), 0);
        // The signal comes through the event loop after the getter has returned, so code that
        // calls attributions() from a handler of this signal is not entered again from inside the
        // call.
        QVERIFY(attributionsChanged.wait(100));
    }

    // --- routing ---

    void journeyWalk_data()
    {
        // Each row gives the backends the request may use, those that decline, both ends of the
        // journey, and the backends that must have been asked. The walk goes through realtime,
        // then regular, then any coverage, and the rows show when it stops.
        QTest::addColumn<QStringList>("backends");
        QTest::addColumn<QStringList>("declining");
        QTest::addColumn<Location>("from");
        QTest::addColumn<Location>("to");
        QTest::addColumn<QStringList>("expected");

        const QStringList abAndRegular{u"test_a"_s, u"test_ab"_s, u"test_b"_s};
        // The realtime area of test_a contains both ends, so its answer is enough; the regular
        // area of test_ab, which would also fit, is never reached.
        QTest::newRow("one area covers both ends") << abAndRegular << QStringList() << inA() << alsoInA() << QStringList{u"test_a"_s};
        // Neither realtime area contains both ends, but each contains one, so both backends are
        // asked. That is enough to leave out test_ab, even though its area covers the whole trip.
        QTest::newRow("ends in different areas") << abAndRegular << QStringList() << inA() << inB() << QStringList{u"test_a"_s, u"test_b"_s};
        QTest::newRow("one end outside everything") << abAndRegular << QStringList() << inA() << outside() << QStringList{u"test_a"_s};
        // An answer from a world-wide area does not end the walk: test_world is asked and test_ab
        // still gets its turn with its regular area.
        QTest::newRow("world-wide area goes on") << QStringList{u"test_ab"_s, u"test_world"_s} << QStringList() << inA() << inB()
                                                 << QStringList{u"test_ab"_s, u"test_world"_s};
        // test_a and test_world are asked in the same pass. The regional one covers the trip and
        // ends the walk, so test_ab and test_any are left out.
        QTest::newRow("regional and world-wide in one pass")
            << QStringList{u"test_a"_s, u"test_ab"_s, u"test_any"_s, u"test_world"_s} << QStringList() << inA() << alsoInA()
            << QStringList{u"test_a"_s, u"test_world"_s};
        // A backend that starts nothing does not count as an answer. The walk goes on as if test_a
        // did not cover the place, and test_ab is asked next.
        QTest::newRow("declined goes on") << QStringList{u"test_a"_s, u"test_ab"_s} << QStringList{u"test_a"_s} << inA() << alsoInA()
                                          << QStringList{u"test_a"_s, u"test_ab"_s};
        QTest::newRow("any area last") << QStringList{u"test_any"_s, u"test_b"_s} << QStringList() << inA() << alsoInA() << QStringList{u"test_any"_s};
        // With no candidate left the reply is empty but not an error, as journeyWalk() checks
        // NoError for every row.
        QTest::newRow("nothing covers") << QStringList{u"test_b"_s} << QStringList() << inA() << alsoInA() << QStringList();
    }

    void journeyWalk()
    {
        QFETCH(QStringList, backends);
        QFETCH(QStringList, declining);
        QFETCH(Location, from);
        QFETCH(Location, to);
        QFETCH(QStringList, expected);

        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        // Every candidate gets an answer, so a backend missing from the expected list was really
        // not asked and did not merely stay silent.
        scriptAnswers(manager, backends, declining);

        JourneyRequest request(from, to);
        request.setDateTime(at(9, 0));
        request.setBackendIds(backends);
        ReplyPtr<JourneyReply> reply(manager.queryJourney(request));
        QCOMPARE(reply->parent(), &manager);
        QVERIFY(waitForReply(reply.get()));

        QCOMPARE(askedBackends(manager, backends), expected);
        QCOMPARE(reply->error(), Reply::NoError);
        // Each backend that was asked and did not decline adds one journey. For "declined goes on"
        // that is 2 - 1 = 1.
        QCOMPARE(reply->result().size(), std::size_t(expected.size() - declining.size()));
        // The test backends need no network, so any request here would come from a backend that
        // should not have been involved.
        QVERIFY(nam.requests().empty());
    }

    void skipRules_data()
    {
        QTest::addColumn<QStringList>("backends");
        QTest::addColumn<bool>("allowInsecure");
        QTest::addColumn<bool>("enabledByDefault");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<QStringList>("expected");

        const QStringList secureAndNot{u"test_a"_s, u"test_insecure"_s};
        // The insecure backend is skipped quietly, and the query goes on with the other one. With
        // permission both are asked, in the same pass.
        QTest::newRow("insecure refused") << secureAndNot << false << true << QStringList() << QStringList() << QStringList{u"test_a"_s};
        QTest::newRow("insecure allowed") << secureAndNot << true << true << QStringList() << QStringList() << secureAndNot;
        // Once test_a is switched off, it no longer ends the walk, and test_any is reached through
        // its weaker coverage.
        QTest::newRow("disabled") << QStringList{u"test_a"_s, u"test_any"_s} << false << true << QStringList() << QStringList{u"test_a"_s}
                                  << QStringList{u"test_any"_s};
        QTest::newRow("off by default") << QStringList{u"test_a"_s, u"test_any"_s} << false << false << QStringList{u"test_any"_s} << QStringList()
                                        << QStringList{u"test_any"_s};
        // test_a covers the trip better and would answer first, but the request's own list limits
        // the choice to test_any.
        QTest::newRow("request list") << QStringList{u"test_any"_s} << false << true << QStringList() << QStringList() << QStringList{u"test_any"_s};
    }

    void skipRules()
    {
        QFETCH(QStringList, backends);
        QFETCH(bool, allowInsecure);
        QFETCH(bool, enabledByDefault);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        QFETCH(QStringList, expected);

        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        manager.setAllowInsecureBackends(allowInsecure);
        manager.setBackendsEnabledByDefault(enabledByDefault);
        manager.setEnabledBackends(enabled);
        manager.setDisabledBackends(disabled);
        // All three backends are scripted and checked, also those the request does not list, so a
        // backend that is asked against the rules shows up in the comparison.
        const QStringList candidates{u"test_a"_s, u"test_any"_s, u"test_insecure"_s};
        scriptAnswers(manager, candidates);

        JourneyRequest request(inA(), alsoInA());
        request.setBackendIds(backends);
        ReplyPtr<JourneyReply> reply(manager.queryJourney(request));
        QVERIFY(waitForReply(reply.get()));
        QCOMPARE(askedBackends(manager, candidates), expected);
    }

    void stopoverWalk_data()
    {
        QTest::addColumn<QStringList>("backends");
        QTest::addColumn<StopoverRequest::Mode>("mode");
        QTest::addColumn<QStringList>("expected");

        const QStringList all{u"test_a"_s, u"test_ab"_s, u"test_b"_s, u"test_world"_s};
        // The stop lies in box A: test_a covers it and test_world is asked in the same pass,
        // test_b does not cover it, and test_ab is not reached because test_a has answered.
        QTest::newRow("departures") << all << StopoverRequest::QueryDeparture << QStringList{u"test_a"_s, u"test_world"_s};
        // test_world cannot serve arrivals, so it is left out here, while departures above include
        // it.
        QTest::newRow("arrivals") << all << StopoverRequest::QueryArrival << QStringList{u"test_a"_s};
        // As with journeys, the world-wide answer alone does not end the walk, so the regular area
        // of test_ab follows.
        QTest::newRow("world-wide goes on") << QStringList{u"test_ab"_s, u"test_world"_s} << StopoverRequest::QueryDeparture
                                            << QStringList{u"test_ab"_s, u"test_world"_s};
        QTest::newRow("arrivals, world-wide without them") << QStringList{u"test_ab"_s, u"test_world"_s} << StopoverRequest::QueryArrival
                                                           << QStringList{u"test_ab"_s};
    }

    void stopoverWalk()
    {
        QFETCH(QStringList, backends);
        QFETCH(StopoverRequest::Mode, mode);
        QFETCH(QStringList, expected);

        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        scriptAnswers(manager, backends);

        StopoverRequest request(inA());
        request.setMode(mode);
        request.setDateTime(at(9, 0));
        request.setBackendIds(backends);
        ReplyPtr<StopoverReply> reply(manager.queryStopover(request));
        QVERIFY(waitForReply(reply.get()));
        QCOMPARE(askedBackends(manager, backends), expected);
        QCOMPARE(reply->error(), Reply::NoError);
    }

    void locationWalk_data()
    {
        QTest::addColumn<QStringList>("declining");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QStringList>("expected");

        // A place known by country alone goes first to the backend that covers the whole country.
        // test_at9, which covers a subdivision, is a second choice, used when test_at declines.
        QTest::newRow("country only: nation-wide first") << QStringList() << QString() << QStringList{u"test_at"_s};
        QTest::newRow("country only: subdivisions second") << QStringList{u"test_at"_s} << QString() << QStringList{u"test_at"_s, u"test_at9"_s};
        // With the region given, the subdivision is a proper match, so both backends are asked at
        // once.
        QTest::newRow("with region") << QStringList() << u"AT-9"_s << QStringList{u"test_at"_s, u"test_at9"_s};
    }

    void locationWalk()
    {
        QFETCH(QStringList, declining);
        QFETCH(QString, region);
        QFETCH(QStringList, expected);

        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        const QStringList backends{u"test_at"_s, u"test_at9"_s};
        scriptAnswers(manager, backends, declining);

        // The place has no coordinate, so coverage is decided by the country and region codes
        // alone.
        Location place;
        place.setName(u"Wien"_s);
        place.setCountry(u"AT"_s);
        place.setRegion(region);
        LocationRequest request(place);
        request.setBackendIds(backends);
        ReplyPtr<LocationReply> reply(manager.queryLocation(request));
        QVERIFY(waitForReply(reply.get()));
        QCOMPARE(askedBackends(manager, backends), expected);
    }

    void cacheHitCountsAsAnswer()
    {
        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        // Must come before the cache entry is written. Otherwise "Cached Source" could enter the
        // list through this first read, and the check at the end would not show that the reply
        // delivered it.
        Q_UNUSED(manager.attributions()); // the cache's attributions are taken in once, now
        scriptAnswers(manager, {u"test_at9"_s});

        Location place;
        place.setName(u"Wien"_s);
        place.setCountry(u"AT"_s);
        LocationRequest request(place);
        request.setBackendIds({u"test_at"_s, u"test_at9"_s});
        Attribution cachedSource;
        cachedSource.setName(u"Cached Source"_s);
        auto cachedStop = namedStop(u"test_at"_s, u"7"_s, u"Karlsplatz"_s);
        // A coordinate well away from the scripted stop keeps the two results from looking like
        // the same place.
        cachedStop.setCoordinate(48.2f, 16.37f);
        // Stored under the key of the very request that is sent below. With any other key the
        // lookup would miss and test_at would be queried.
        Cache::addLocationCacheEntry(u"test_at"_s, request.cacheKey(), {cachedStop}, {cachedSource}, 3600s);

        QSignalSpy attributionsChanged(&manager, &Manager::attributionsChanged);
        ReplyPtr<LocationReply> reply(manager.queryLocation(request));
        QVERIFY(waitForReply(reply.get()));

        // answered from the cache without being asked, and the walk went on
        QCOMPARE(testBackend(manager, "test_at"_L1)->queryCount(), 0);
        QCOMPARE(testBackend(manager, "test_at9"_L1)->queryCount(), 1);
        // One stop comes from the cache entry of test_at and one from the scripted answer of
        // test_at9.
        QCOMPARE(reply->result().size(), 2u);
        QVERIFY(std::any_of(reply->result().begin(), reply->result().end(), [](const Location &loc) {
            return loc.name() == "Karlsplatz"_L1;
        }));
        // the reply's attributions reach the Manager's list when it finishes
        const auto &attrs = manager.attributions();
        QVERIFY(std::any_of(attrs.begin(), attrs.end(), [](const Attribution &attr) {
            return attr.name() == "Cached Source"_L1;
        }));
        QVERIFY(attributionsChanged.size() >= 1);
    }

    void negativeCacheEntrySkipsBackend_data()
    {
        QTest::addColumn<QStringList>("backends");
        QTest::addColumn<QStringList>("expected");
        // A stored "nothing found" spares the backend the query but does not end the walk: alone,
        // test_a leaves the reply empty, and with test_ab in the list the next pass still takes
        // place.
        QTest::newRow("only candidate") << QStringList{u"test_a"_s} << QStringList();
        QTest::newRow("next pass") << QStringList{u"test_a"_s, u"test_ab"_s} << QStringList{u"test_ab"_s};
    }

    void negativeCacheEntrySkipsBackend()
    {
        QFETCH(QStringList, backends);
        QFETCH(QStringList, expected);

        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        scriptAnswers(manager, backends);

        JourneyRequest request(inA(), alsoInA());
        request.setDateTime(at(9, 0));
        request.setBackendIds(backends);
        // The key is taken after validate() and with a fixed time, so that it equals the one the
        // Manager looks up. If the keys differed, the entry would not be found and test_a would be
        // asked.
        request.validate();
        Cache::addNegativeJourneyCacheEntry(u"test_a"_s, request.cacheKey(), 3600s);

        ReplyPtr<JourneyReply> reply(manager.queryJourney(request));
        QVERIFY(waitForReply(reply.get()));
        QCOMPARE(askedBackends(manager, backends), expected);
        // Having nothing but a negative entry to go on is an empty success, not an error.
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(reply->result().size(), std::size_t(expected.size()));
    }

    void vehicleLayoutWalk_data()
    {
        QTest::addColumn<QStringList>("declining");
        QTest::addColumn<QStringList>("expected");
        // One layout is enough, so the regular backend is left alone once the realtime one has
        // answered. It is asked only in the row where test_a declines.
        QTest::newRow("realtime answers") << QStringList() << QStringList{u"test_a"_s};
        QTest::newRow("realtime declines") << QStringList{u"test_a"_s} << QStringList{u"test_a"_s, u"test_ab"_s};
    }

    void vehicleLayoutWalk()
    {
        QFETCH(QStringList, declining);
        QFETCH(QStringList, expected);

        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        const QStringList backends{u"test_a"_s, u"test_ab"_s};
        scriptAnswers(manager, backends, declining);

        VehicleLayoutRequest request(makeStopover(at(10, 0), u"IC 1"_s));
        request.setBackendIds(backends);
        ReplyPtr<VehicleLayoutReply> reply(manager.queryVehicleLayout(request));
        QVERIFY(waitForReply(reply.get()));
        QCOMPARE(askedBackends(manager, backends), expected);
    }

    void invalidRequest()
    {
        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        // The start is empty, which makes the request invalid. The caller still gets a reply
        // object that finishes through the event loop, so no special handling is needed for a bad
        // request.
        ReplyPtr<JourneyReply> reply(manager.queryJourney(JourneyRequest(Location(), inA())));
        QVERIFY(waitForReply(reply.get()));
        QCOMPARE(reply->error(), Reply::InvalidRequestError);
        QCOMPARE(reply->errorString(), QString());
        ReplyPtr<LocationReply> locReply(manager.queryLocation(LocationRequest(Location())));
        QVERIFY(waitForReply(locReply.get()));
        QCOMPARE(locReply->error(), Reply::InvalidRequestError);
    }

    // --- location pre-queries ---

    void preQueryBothEnds()
    {
        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        auto backend = testBackend(manager, "test_pre"_L1);
        // Answers are used up in the order they were added: the start of the journey is resolved
        // first, then its destination, and then the journey query itself follows.
        backend->addAnswer(ScriptedBackend::Answer::withLocations({namedStop(u"test_pre"_s, u"S1"_s, u"First"_s)}));
        backend->addAnswer(ScriptedBackend::Answer::withLocations({namedStop(u"test_pre"_s, u"S2"_s, u"Second"_s)}));
        backend->addAnswer(ScriptedBackend::Answer::withJourneys({makeJourney(at(10, 0), at(10, 30), u"1"_s)}));

        // what other backends know of both places survives the merge
        auto from = inA();
        from.setIdentifier(u"other"_s, u"O1"_s);
        auto to = alsoInA();
        to.setIdentifier(u"other"_s, u"O2"_s);
        JourneyRequest request(from, to);
        request.setBackendIds({u"test_pre"_s});
        ReplyPtr<JourneyReply> reply(manager.queryJourney(request));
        QVERIFY(waitForReply(reply.get()));

        QCOMPARE(backend->locationRequests.size(), 2u);
        for (const auto &locReq : backend->locationRequests) {
            // A pre-query wants the one best match. For a journey it accepts stops and rental
            // stations; a stopover query asks for stops alone, as preQueryThenDeclined() shows.
            QCOMPARE(locReq.maximumResults(), 1);
            QCOMPARE(locReq.types(), Location::Types(Location::Stop | Location::RentedVehicleStation));
        }
        QCOMPARE(backend->locationRequests[0].location().name(), u"A1"_s);
        QCOMPARE(backend->locationRequests[1].location().name(), u"A2"_s);
        QCOMPARE(backend->journeyRequests().size(), 1u);
        const auto &asked = backend->journeyRequests().front();
        // The found identifiers S1 and S2 were merged into the ends of the request. O1 and O2, set
        // by the caller for another service, are still there and would be lost if the found place
        // simply replaced the original.
        QCOMPARE(asked.from().identifier(u"test_pre"_s), u"S1"_s);
        QCOMPARE(asked.to().identifier(u"test_pre"_s), u"S2"_s);
        QCOMPARE(asked.from().identifier(u"other"_s), u"O1"_s);
        QCOMPARE(asked.to().identifier(u"other"_s), u"O2"_s);
        QCOMPARE(reply->result().size(), 1u);
    }

    void preQueryWithoutResult()
    {
        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        auto backend = testBackend(manager, "test_pre"_L1);
        // The lookup succeeds but finds nothing. That must not stop the query: the backend gets
        // the place with its name and coordinate and can try on its own.
        backend->addAnswer(ScriptedBackend::Answer::withLocations({}));
        backend->addAnswer(ScriptedBackend::Answer::withJourneys({makeJourney(at(10, 0), at(10, 30), u"1"_s)}));

        auto to = alsoInA();
        // With an identifier of this backend already set, the destination needs no lookup.
        to.setIdentifier(u"test_pre"_s, u"S2"_s);
        JourneyRequest request(inA(), to);
        request.setBackendIds({u"test_pre"_s});
        ReplyPtr<JourneyReply> reply(manager.queryJourney(request));
        QVERIFY(waitForReply(reply.get()));

        // only the start needed resolving; it is sent as it was
        QCOMPARE(backend->locationRequests.size(), 1u);
        QCOMPARE(backend->journeyRequests().size(), 1u);
        const auto &asked = backend->journeyRequests().front();
        QVERIFY(!asked.from().hasIdentifier(u"test_pre"_s));
        QCOMPARE(asked.from().name(), u"A1"_s);
        QCOMPARE(asked.to().identifier(u"test_pre"_s), u"S2"_s);
    }

    void preQueryFromCache_data()
    {
        QTest::addColumn<bool>("positive");
        QTest::newRow("positive") << true;
        QTest::newRow("negative") << false;
    }

    void preQueryFromCache()
    {
        QFETCH(bool, positive);

        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        auto backend = testBackend(manager, "test_pre"_L1);
        // No location answer is queued on purpose. In both rows the pre-query has to be settled
        // from the cache.
        backend->addAnswer(ScriptedBackend::Answer::withJourneys({makeJourney(at(10, 0), at(10, 30), u"1"_s)}));

        auto to = alsoInA();
        to.setIdentifier(u"test_pre"_s, u"S2"_s);
        JourneyRequest request(inA(), to);
        request.setBackendIds({u"test_pre"_s});
        // Rebuilds the pre-query just as the Manager makes it, with the same types and a limit of
        // one, because these must lead to the same cache key.
        LocationRequest preQuery(request.from());
        preQuery.setTypes(Location::Stop | Location::RentedVehicleStation);
        preQuery.setMaximumResults(1);
        if (positive) {
            Cache::addLocationCacheEntry(u"test_pre"_s, preQuery.cacheKey(), {namedStop(u"test_pre"_s, u"S1"_s, u"First"_s)}, {}, 3600s);
        } else {
            Cache::addNegativeLocationCacheEntry(u"test_pre"_s, preQuery.cacheKey(), 3600s);
        }

        ReplyPtr<JourneyReply> reply(manager.queryJourney(request));
        // never from inside the query call
        QVERIFY(backend->journeyRequests().empty());
        QVERIFY(waitForReply(reply.get()));
        QVERIFY(backend->locationRequests.empty());
        QCOMPARE(backend->journeyRequests().size(), 1u);
        // A positive entry supplies S1. A negative one says the place is unknown there, so the
        // request goes out without an identifier, as after an empty lookup.
        QCOMPARE(backend->journeyRequests().front().from().identifier(u"test_pre"_s), positive ? u"S1"_s : QString());
    }

    void preQueryThenDeclined()
    {
        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        auto backend = testBackend(manager, "test_pre"_L1);
        backend->addAnswer(ScriptedBackend::Answer::withLocations({namedStop(u"test_pre"_s, u"S1"_s, u"First"_s)}));
        backend->addAnswer(ScriptedBackend::Answer::declined());

        // A stopover request has a single place, so there is one pre-query and then the main
        // query, which is declined.
        StopoverRequest request(inA());
        request.setBackendIds({u"test_pre"_s});
        ReplyPtr<StopoverReply> reply(manager.queryStopover(request));
        QVERIFY(waitForReply(reply.get()));
        QCOMPARE(backend->locationRequests.size(), 1u);
        QCOMPARE(backend->locationRequests.front().types(), Location::Types(Location::Stop));
        QCOMPARE(backend->stopoverRequests().size(), 1u);
        QCOMPARE(backend->stopoverRequests().front().stop().identifier(u"test_pre"_s), u"S1"_s);
        // No backend took the request in the end, although the pre-query did run, so the reply
        // reports that nothing was found. This differs from the walk that meets no covering
        // backend at all, which ends without an error.
        QCOMPARE(reply->error(), Reply::NotFoundError);
    }

    void preQueryDiesWithReply_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("running") << false;
        QTest::newRow("cached") << true;
    }

    void preQueryDiesWithReply()
    {
        QFETCH(bool, cached);

        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        auto backend = testBackend(manager, "test_pre"_L1);
        auto held = ScriptedBackend::Answer::withLocations({namedStop(u"test_pre"_s, u"S1"_s, u"First"_s)});
        // A held answer stays open until releaseHeld(), which lets the test delete the reply while
        // the pre-query is certain to be running.
        held.timing = ScriptedBackend::Timing::Held;
        backend->addAnswer(std::move(held));
        backend->addAnswer(ScriptedBackend::Answer::withJourneys({makeJourney(at(10, 0), at(10, 30), u"1"_s)}));

        JourneyRequest request(inA(), namedStop(u"test_pre"_s, u"S2"_s, u"Second"_s));
        request.setBackendIds({u"test_pre"_s});
        if (cached) {
            LocationRequest preQuery(request.from());
            preQuery.setTypes(Location::Stop | Location::RentedVehicleStation);
            preQuery.setMaximumResults(1);
            Cache::addLocationCacheEntry(u"test_pre"_s, preQuery.cacheKey(), {namedStop(u"test_pre"_s, u"S1"_s, u"First"_s)}, {}, 3600s);
        }

        auto reply = manager.queryJourney(request);
        // In the cached row the backend is not asked, and the cached result is still waiting for
        // the event loop. Both rows thus delete the reply at a point where work is pending.
        QCOMPARE(backend->heldCount(), cached ? 0u : 1u);
        delete reply;
        // Releasing the answer after the reply is gone, and then running the event loop, gives a
        // late callback the chance to touch the deleted reply or to start the journey query.
        // Neither may happen.
        backend->releaseHeld();
        QTest::qWait(20);
        QVERIFY(backend->journeyRequests().empty());
        // nothing of the pre-query is left behind
        QVERIFY(manager.findChildren<Reply *>().isEmpty());
    }

    void managerDeletedWithRunningWork()
    {
        auto manager = std::make_unique<Manager>();
        FakeNetworkAccessManager nam;
        manager->setNetworkAccessManager(&nam);
        auto backend = testBackend(*manager, "test_pre"_L1);
        auto held = ScriptedBackend::Answer::withLocations({namedStop(u"test_pre"_s, u"S1"_s, u"First"_s)});
        // Keeps the pre-query of the first request open, so the Manager is destroyed while work is
        // in progress.
        held.timing = ScriptedBackend::Timing::Held;
        backend->addAnswer(std::move(held));
        JourneyRequest request(inA(), alsoInA());
        request.setBackendIds({u"test_pre"_s, u"test_a"_s});
        QPointer<JourneyReply> reply = manager->queryJourney(request);
        // held as the header allows for a holder that may outlive the Manager (run under the
        // sanitizers: no double free)
        ReplyPtr<JourneyReply> outliving(manager->queryJourney(request));
        QSignalSpy finished(outliving.get(), &Reply::finished);
        // The replies are children of the Manager and are deleted with it. Both holders must
        // notice this: the QPointer and the ReplyPtr turn null, so the later reset() has nothing
        // to delete a second time.
        manager.reset();
        QVERIFY(!reply);
        QVERIFY(!outliving);
        // deleted with the Manager, without finished()
        QVERIFY(finished.isEmpty());
        outliving.reset();
        QTest::qWait(10);
    }

    // the ownership manager.h states: the caller deletes a reply while the Manager lives, also
    // from the reply's own signals through deleteLater() (see managerDeletedWithRunningWork for
    // the replies the Manager deletes)
    void replyOwnership()
    {
        Manager manager;
        {
            // A default request is invalid but still produces a reply that finishes, which makes
            // it a cheap way to get one. Here the caller deletes it through a plain unique_ptr
            // after it has finished.
            std::unique_ptr<JourneyReply> reply(manager.queryJourney(JourneyRequest()));
            QVERIFY(waitForReply(reply.get()));
        }
        QPointer<JourneyReply> finishedReply = manager.queryJourney(JourneyRequest());
        // Deleting from a handler of the reply's own signal has to go through deleteLater(),
        // because the reply is still emitting at that moment.
        connect(finishedReply.data(), &Reply::finished, finishedReply.data(), &QObject::deleteLater);
        QTRY_VERIFY(!finishedReply);
        // No reply may remain as a child of the Manager, neither the one deleted directly nor the
        // one deleted by the event loop.
        QVERIFY(manager.findChildren<Reply *>(Qt::FindDirectChildrenOnly).isEmpty());
    }

    // --- paging ---

    void journeyPagingNative()
    {
        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        auto backend = testBackend(manager, "test_page"_L1);
        auto first = ScriptedBackend::Answer::withJourneys({makeJourney(at(10, 0), at(10, 30), u"1"_s)});
        // Opaque values of the backend for the pages after and before this one. The Manager has to
        // hand them back unchanged in the matching direction.
        first.nextContext = u"later"_s;
        first.previousContext = u"earlier"_s;
        backend->addAnswer(std::move(first));
        // Queued in the order the test asks: first the next page, then the previous one.
        backend->addAnswer(ScriptedBackend::Answer::withJourneys({makeJourney(at(11, 0), at(11, 30), u"1"_s)}));
        backend->addAnswer(ScriptedBackend::Answer::withJourneys({makeJourney(at(9, 0), at(9, 30), u"1"_s)}));

        JourneyRequest request(inA(), alsoInA());
        request.setDateTime(at(9, 55));
        request.setBackendIds({u"test_page"_s});
        ReplyPtr<JourneyReply> reply(manager.queryJourney(request));
        QVERIFY(waitForReply(reply.get()));

        ReplyPtr<JourneyReply> next(manager.queryJourney(reply->nextRequest()));
        QVERIFY(waitForReply(next.get()));
        ReplyPtr<JourneyReply> previous(manager.queryJourney(reply->previousRequest()));
        QVERIFY(waitForReply(previous.get()));

        // the backend reads its own context; the query time stays
        const auto &asked = backend->journeyRequests();
        QCOMPARE(asked.size(), 3u);
        QCOMPARE(asked[1].context(backend).type, RequestContext::Next);
        QCOMPARE(asked[1].context(backend).backendContext.toString(), u"later"_s);
        QCOMPARE(asked[1].dateTime(), at(9, 55));
        QCOMPARE(asked[2].context(backend).type, RequestContext::Previous);
        QCOMPARE(asked[2].context(backend).backendContext.toString(), u"earlier"_s);
        // The mode stays at departure for the previous page as well. Without native paging it
        // would change to arrival, as journeyPagingByTimeShift() shows.
        QCOMPARE(asked[2].dateTimeMode(), JourneyRequest::Departure);
        QCOMPARE(next->result().size(), 1u);
        QCOMPARE(previous->result().size(), 1u);
    }

    void journeyPagingByTimeShift_data()
    {
        QTest::addColumn<QString>("backendId");
        QTest::addColumn<bool>("nativeDeclines");
        // Two ways to reach the time shift: the backend cannot page at all, or it can but declines
        // the native query, after which the Manager tries again with a shifted time.
        QTest::newRow("no paging of its own") << u"test_a"_s << false;
        QTest::newRow("native query started nothing") << u"test_page"_s << true;
    }

    void journeyPagingByTimeShift()
    {
        QFETCH(QString, backendId);
        QFETCH(bool, nativeDeclines);

        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        auto backend = testBackend(manager, QLatin1StringView(backendId.toLatin1()));
        backend->addAnswer(ScriptedBackend::Answer::withJourneys({makeJourney(at(10, 0), at(10, 30), u"1"_s), makeJourney(at(10, 15), at(10, 50), u"2"_s)}));
        // One round for the next page and one for the previous page. A backend that declines uses
        // up two answers per page: the declined native query and the shifted one.
        for (int i = 0; i < 2; ++i) {
            if (nativeDeclines) {
                backend->addAnswer(ScriptedBackend::Answer::declined());
            }
            backend->addAnswer(ScriptedBackend::Answer::withJourneys({makeJourney(at(11, 0), at(11, 30), u"3"_s)}));
        }

        JourneyRequest request(inA(), alsoInA());
        request.setDateTime(at(9, 55));
        request.setBackendIds({backendId});
        ReplyPtr<JourneyReply> reply(manager.queryJourney(request));
        QVERIFY(waitForReply(reply.get()));

        ReplyPtr<JourneyReply> next(manager.queryJourney(reply->nextRequest()));
        QVERIFY(waitForReply(next.get()));
        const auto &asked = backend->journeyRequests();
        // After the first query, one page costs one request, or two if the native attempt was
        // declined: 1 + 1 = 2 or 1 + 2 = 3. The previous page brings the total to 3 or 5. The list
        // is held by reference and grows along.
        QCOMPARE(asked.size(), nativeDeclines ? 3u : 2u);
        QCOMPARE(asked.back().dateTimeMode(), JourneyRequest::Departure);
        QCOMPARE(asked.back().dateTime(), at(10, 15)); // the latest departure of the page

        ReplyPtr<JourneyReply> previous(manager.queryJourney(reply->previousRequest()));
        QVERIFY(waitForReply(previous.get()));
        QCOMPARE(asked.size(), nativeDeclines ? 5u : 3u);
        // To go back, the query asks for journeys arriving by 10:30. The journeys of the page
        // arrive at 10:30 and 10:50, and the earlier time is the one used.
        QCOMPARE(asked.back().dateTimeMode(), JourneyRequest::Arrival);
        QCOMPARE(asked.back().dateTime(), at(10, 30)); // the earliest arrival of the page
        QCOMPARE(previous->result().size(), 1u);
    }

    void journeyPagingArrivalMode()
    {
        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        auto backend = testBackend(manager, "test_a"_L1);
        JourneyRequest request(inA(), alsoInA());
        request.setArrivalTime(at(12, 0));
        request.setBackendIds({u"test_a"_s});
        // Built by hand, since the case needs an arrival request that carries a paging context for
        // a backend without paging of its own.
        RequestContext context;
        context.type = RequestContext::Next;
        context.dateTime = at(11, 0);
        request.setContext(backend, std::move(context));

        ReplyPtr<JourneyReply> reply(manager.queryJourney(request));
        QVERIFY(waitForReply(reply.get()));
        // Moving the time is not done for a request in arrival mode. The backend is not asked, and
        // the caller gets an empty page without an error.
        QCOMPARE(backend->queryCount(), 0);
        QCOMPARE(reply->error(), Reply::NoError);
        QVERIFY(reply->result().empty());
    }

    void pagingSkipRules_data()
    {
        QTest::addColumn<QString>("backendId");
        QTest::addColumn<bool>("disable");
        QTest::newRow("disabled since") << u"test_a"_s << true;
        QTest::newRow("insecure no longer allowed") << u"test_insecure"_s << false;
    }

    void pagingSkipRules()
    {
        QFETCH(QString, backendId);
        QFETCH(bool, disable);

        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        // The first page is fetched with everything permitted. The setting changes between the two
        // pages, as it can while an application shows a result.
        manager.setAllowInsecureBackends(true);
        auto backend = testBackend(manager, QLatin1StringView(backendId.toLatin1()));
        backend->addAnswer(ScriptedBackend::Answer::withJourneys({makeJourney(at(10, 0), at(10, 30), u"1"_s)}));
        backend->addAnswer(ScriptedBackend::Answer::withJourneys({makeJourney(at(11, 0), at(11, 30), u"2"_s)}));

        JourneyRequest request(inA(), alsoInA());
        request.setBackendIds({backendId});
        ReplyPtr<JourneyReply> reply(manager.queryJourney(request));
        QVERIFY(waitForReply(reply.get()));
        QCOMPARE(backend->queryCount(), 1);

        if (disable) {
            manager.setBackendEnabled(backendId, false);
        } else {
            manager.setAllowInsecureBackends(false);
        }
        ReplyPtr<JourneyReply> next(manager.queryJourney(reply->nextRequest()));
        QVERIFY(waitForReply(next.get()));
        // Still 1: the context of the earlier reply does not let a backend past the current
        // settings. The second answer stays unused.
        QCOMPARE(backend->queryCount(), 1);
        QVERIFY(next->result().empty());
    }

    void pagingContextOfUnknownBackend()
    {
        // Two Managers with the same configurations each have a backend called test_a. The context
        // is tied to the backend object, not to its id, so the other Manager's backend does not
        // match.
        Manager other;
        Manager manager;
        FakeNetworkAccessManager nam;
        other.setNetworkAccessManager(&nam);
        manager.setNetworkAccessManager(&nam);
        auto foreign = testBackend(other, "test_a"_L1);
        auto own = testBackend(manager, "test_a"_L1);
        // Belongs to no Manager at all. It stands for a context whose backend the Manager does not
        // know, not even under another id.
        ScriptedBackend gone;

        JourneyRequest request(inA(), alsoInA());
        request.setDateTime(at(9, 0));
        for (const AbstractBackend *backend : {static_cast<const AbstractBackend *>(foreign), static_cast<const AbstractBackend *>(&gone)}) {
            RequestContext context;
            context.type = RequestContext::Next;
            context.dateTime = at(10, 0);
            request.setContext(backend, std::move(context));
        }
        ReplyPtr<JourneyReply> reply(manager.queryJourney(request));
        QVERIFY(waitForReply(reply.get()));
        // The request carries contexts, but none for a backend of this Manager. It is then not
        // treated as a new search either: its own test_a is left alone too.
        QCOMPARE(own->queryCount(), 0);
        QCOMPARE(foreign->queryCount(), 0);
        QCOMPARE(gone.queryCount(), 0);
    }

    void stopoverPaging_data()
    {
        QTest::addColumn<QString>("backendId");
        QTest::addColumn<bool>("native");
        QTest::newRow("by time shift") << u"test_a"_s << false;
        QTest::newRow("native") << u"test_page"_s << true;
    }

    void stopoverPaging()
    {
        QFETCH(QString, backendId);
        QFETCH(bool, native);

        Manager manager;
        FakeNetworkAccessManager nam;
        manager.setNetworkAccessManager(&nam);
        auto backend = testBackend(manager, QLatin1StringView(backendId.toLatin1()));
        // Two departures, at 10:00 and 10:20. The later one is where the next page starts when the
        // backend cannot page itself.
        auto first = ScriptedBackend::Answer::withStopovers({makeStopover(at(10, 0), u"1"_s), makeStopover(at(10, 20), u"2"_s)});
        if (native) {
            first.nextContext = u"later"_s;
            first.previousContext = u"earlier"_s;
        }
        backend->addAnswer(std::move(first));
        backend->addAnswer(ScriptedBackend::Answer::withStopovers({makeStopover(at(10, 40), u"3"_s)}));
        // Used by the native row alone. In the other row no earlier page is ever requested, so
        // this answer is left over.
        backend->addAnswer(ScriptedBackend::Answer::withStopovers({makeStopover(at(9, 40), u"4"_s)}));

        StopoverRequest request(inA());
        request.setDateTime(at(9, 55));
        request.setBackendIds({backendId});
        ReplyPtr<StopoverReply> reply(manager.queryStopover(request));
        QVERIFY(waitForReply(reply.get()));

        ReplyPtr<StopoverReply> next(manager.queryStopover(reply->nextRequest()));
        QVERIFY(waitForReply(next.get()));
        const auto &asked = backend->stopoverRequests();
        QCOMPARE(asked.size(), 2u);
        if (native) {
            QCOMPARE(asked.back().context(backend).backendContext.toString(), u"later"_s);
            // With native paging the time of the request stays as the caller set it, and the
            // backend's own context decides which page is meant.
            QCOMPARE(asked.back().dateTime(), at(9, 55));
        } else {
            QCOMPARE(asked.back().dateTime(), at(10, 20));
        }
        QCOMPARE(next->result().size(), 1u);

        // earlier departures only from a backend that pages back itself
        auto previousRequest = reply->previousRequest();
        // previousRequest() offers no context in this case. One is therefore made by hand, to show
        // that even then the Manager does not query for earlier departures: the number of requests
        // stays at 2.
        if (!native) {
            QVERIFY(previousRequest.contexts().empty());
            previousRequest = request;
            RequestContext context;
            context.type = RequestContext::Previous;
            context.dateTime = at(10, 0);
            previousRequest.setContext(backend, std::move(context));
        }
        ReplyPtr<StopoverReply> previous(manager.queryStopover(previousRequest));
        QVERIFY(waitForReply(previous.get()));
        QCOMPARE(asked.size(), native ? 3u : 2u);
        if (native) {
            QCOMPARE(asked.back().context(backend).backendContext.toString(), u"earlier"_s);
        }
    }

    // --- with a real backend and network stack ---

    void hafasMgateThroughManager()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        // The service has a single address, so the handler tells the two kinds of query apart by
        // the method name in the body.
        server.setHandler([](const FixtureRequest &request) {
            if (request.body.contains("StationBoard")) {
                return FixtureResponse::json(readFile(u"hafasmgate/stationboard-answer.json"_s));
            }
            return FixtureResponse::json(readFile(u"hafasmgate/locmatch-answer.json"_s));
        });
        RuntimeResource resource;
        auto config = readFile(u"manager/test_mgate.json.in"_s);
        // The port is known only once the server listens, so the address is put into the
        // configuration template here, before the resource is registered.
        config.replace("@ENDPOINT@", server.url(u"/bin/mgate.exe"_s).toString().toUtf8());
        resource.addData(u"/org.halvo.movari/networks/test_mgate.json"_s, config);
        QVERIFY2(resource.registerResource(), qPrintable(resource.errorString()));

        Manager manager;
        Location place;
        place.setName(u"Hauptbahnhof"_s);
        LocationRequest request(place);
        request.setBackendIds({u"test_mgate"_s});

        // plain HTTP: not without permission
        ReplyPtr<LocationReply> refused(manager.queryLocation(request));
        QVERIFY(waitForReply(refused.get()));
        // The refusal happens before anything is sent: the server has seen no request, and the
        // reply is empty.
        QVERIFY(server.requests().empty());
        QVERIFY(refused->result().empty());

        manager.setAllowInsecureBackends(true);
        ReplyPtr<LocationReply> reply(manager.queryLocation(request));
        QVERIFY(waitForReply(reply.get()));
        QCOMPARE(server.requests().size(), 1u);
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(reply->result().size(), 2u);

        // a stop without the service's identifier is resolved first
        server.clearRequests();
        StopoverRequest departures(place);
        departures.setBackendIds({u"test_mgate"_s});
        ReplyPtr<StopoverReply> board(manager.queryStopover(departures));
        QVERIFY(waitForReply(board.get()));
        // The stop has only a name. The first request looks it up, and the second asks for the
        // departures of the stop that was found.
        QCOMPARE(server.requests().size(), 2u);
        QVERIFY(server.requests()[0].body.contains("LocMatch"));
        QVERIFY(server.requests()[1].body.contains("StationBoard"));
        QCOMPARE(board->error(), Reply::NoError);
        QVERIFY(!board->result().empty());
    }

    void replacingNetworkAccessManagerInFlight()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        server.setHandler([](const FixtureRequest &) {
            auto response = FixtureResponse::json(readFile(u"hafasmgate/locmatch-answer.json"_s));
            // Longer than the waits below, which add up to at most 4 seconds, so the reply cannot
            // end with a regular answer before the network access manager is replaced.
            response.delay = 5000ms;
            return response;
        });
        RuntimeResource resource;
        auto config = readFile(u"manager/test_mgate.json.in"_s);
        config.replace("@ENDPOINT@", server.url(u"/bin/mgate.exe"_s).toString().toUtf8());
        resource.addData(u"/org.halvo.movari/networks/test_mgate.json"_s, config);
        QVERIFY2(resource.registerResource(), qPrintable(resource.errorString()));

        Manager manager;
        manager.setAllowInsecureBackends(true);
        Location place;
        place.setName(u"Hauptbahnhof"_s);
        LocationRequest request(place);
        request.setBackendIds({u"test_mgate"_s});

        // Created before the query, then used to wait until the request has reached the server.
        // Only then is the reply certain to be in flight.
        QSignalSpy received(&server, &FixtureServer::requestReceived);
        ReplyPtr<LocationReply> reply(manager.queryLocation(request));
        QVERIFY(received.wait(3000));
        // A QPointer, so the test can see when the Manager has deleted its own network access
        // manager. The deletion may happen later, hence the retrying check below.
        QPointer<QNetworkAccessManager> own = manager.findChild<QNetworkAccessManager *>();
        QVERIFY(own);

        // the reply running on the Manager's own network access manager ends with an error, at once
        FakeNetworkAccessManager fake;
        fake.setDefaultReply(CannedReply::fromFile(u"hafasmgate/locmatch-answer.json"_s, "application/json"));
        QSignalSpy finished(reply.get(), &Reply::finished);
        manager.setNetworkAccessManager(&fake);
        // One second is far less than the 5 second delay of the answer, so finishing now means the
        // request was aborted and not answered.
        QVERIFY(finished.wait(1000));
        QCOMPARE(reply->error(), Reply::NetworkError);
        QTRY_VERIFY(!own);

        // the same one again changes nothing; the next query goes through it
        manager.setNetworkAccessManager(&fake);
        ReplyPtr<LocationReply> second(manager.queryLocation(request));
        QVERIFY(waitForReply(second.get()));
        // Setting the same object again must not abort or reset anything. One request shows that
        // the second query went through the replacement.
        QCOMPARE(fake.requests().size(), 1u);
        QCOMPARE(second->result().size(), 2u);
    }

    void applicationNetworkAccessManagerDeleted()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        server.setHandler([](const FixtureRequest &) {
            return FixtureResponse::json(readFile(u"hafasmgate/locmatch-answer.json"_s));
        });
        RuntimeResource resource;
        auto config = readFile(u"manager/test_mgate.json.in"_s);
        config.replace("@ENDPOINT@", server.url(u"/bin/mgate.exe"_s).toString().toUtf8());
        resource.addData(u"/org.halvo.movari/networks/test_mgate.json"_s, config);
        QVERIFY2(resource.registerResource(), qPrintable(resource.errorString()));

        Manager manager;
        manager.setAllowInsecureBackends(true);
        {
            // The application's object is destroyed at the end of this block while the Manager
            // lives on and has been told nothing. The following query must not use the old
            // pointer.
            QNetworkAccessManager appNam;
            manager.setNetworkAccessManager(&appNam);
        }
        // the Manager falls back to a network access manager of its own
        Location place;
        place.setName(u"Hauptbahnhof"_s);
        LocationRequest request(place);
        request.setBackendIds({u"test_mgate"_s});
        ReplyPtr<LocationReply> reply(manager.queryLocation(request));
        QVERIFY(waitForReply(reply.get()));
        QCOMPARE(server.requests().size(), 1u);
        QVERIFY(manager.findChild<QNetworkAccessManager *>());
    }

    // --- the shipped configurations ---

    void shippedConfigurations_data()
    {
        QTest::addColumn<QString>("backendId");
        QTest::addColumn<Location>("place");
        // One row per sample point. The row name contains both backend and place, so a backend may
        // have several points without the names clashing.
        for (const auto &sample : networkSamplePoints) {
            Location place;
            place.setName(QString::fromUtf8(sample.place));
            place.setCountry(QString::fromLatin1(sample.country));
            place.setCoordinate(sample.latitude, sample.longitude);
            QTest::addRow("%s: %s", sample.backendId, sample.place) << QString::fromLatin1(sample.backendId) << place;
        }
    }

    void shippedConfigurations()
    {
        QFETCH(QString, backendId);
        QFETCH(Location, place);

        // the shipped configurations alone, with their built-in classes
        Q_CLEANUP_RESOURCE(managerconfigs);
        // Brings back the built-in class for "navitia", which the rest of the run replaces by a
        // test backend. The guard below restores both this and the test configurations, even when
        // a check returns early.
        QVERIFY(BackendFactory::setConstructorForTest("navitia"_L1, nullptr));
        const auto restore = qScopeGuard([] {
            BackendFactory::setConstructorForTest("navitia"_L1, testConstructors[0]);
            Q_INIT_RESOURCE(managerconfigs);
        });
        // Any warning while loading fails the test, so an unknown option or time zone in a shipped
        // configuration is caught here.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        Manager manager;
        const auto &backends = manager.backends();
        const auto it = std::find_if(backends.begin(), backends.end(), [&backendId](const Backend &backend) {
            return backend.identifier() == backendId;
        });
        QVERIFY(it != backends.end());
        QVERIFY(!it->name().isEmpty());

        // One of the three coverage types is enough. An empty area is skipped before it is asked
        // about the place.
        bool covered = false;
        for (const auto type : {CoverageArea::Realtime, CoverageArea::Regular, CoverageArea::Any}) {
            const auto area = it->coverageArea(type);
            covered |= !area.isEmpty() && area.coversLocation(place);
        }
        QVERIFY(covered);
    }

    // Without this check, a new configuration without a sample point would go untested by
    // shippedConfigurations(), because the rows come from the sample list alone.
    void everyShippedConfigurationHasASamplePoint()
    {
        QStringList sampled;
        for (const auto &sample : networkSamplePoints) {
            sampled.push_back(QString::fromLatin1(sample.backendId));
        }
        for (const auto &id : shippedConfigurationIds()) {
            QVERIFY2(sampled.contains(id), qPrintable(u"no sample point for "_s + id));
        }
    }
};

// Runs the tests with a QCoreApplication, so there is an event loop for replies and timers but no
// need for a display.
QTEST_GUILESS_MAIN(ManagerTestCase)

#include "managertest.moc"
