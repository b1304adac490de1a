/*
 * Drives the journey, stopover, location and vehicle layout query models through scripted backends
 * and checks their rows, row signals and state. initTestCase() swaps a backend constructor and
 * registers four configurations, so that the Manager in a Setup comes with ConfigurableBackend
 * objects. A test queues answers on these, gives the model a manager and a request, and with held
 * answers decides by releaseHeld() when a result arrives. Answers have to be queued before the
 * query that takes them. RowLog records the row signals as text for comparison, and init() wipes
 * the disk cache that tests would otherwise share.
 */
#include "journeyquerymodel.h"
#include "locationquerymodel.h"
#include "stopoverquerymodel.h"
#include "vehiclelayoutquerymodel.h"
#include "vehiclelayoutquerymodel_p.h"

#include "assetrepository.h"
#include "backendfactory_p.h"
#include "configurablebackend.h"
#include "journeyreply.h"
#include "line.h"
#include "locationreply.h"
#include "manager.h"
#include "nearduplicatelocations.h"
#include "resultorder_p.h"
#include "route.h"
#include "runtimeresource.h"
#include "stopoverreply.h"
#include "vehiclelayoutreply.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

using Timing = ScriptedBackend::Timing;
using Answer = ScriptedBackend::Answer;

namespace QueryModelTest {

// a, b and c answer with results, d closes a reply late (a batch that is not the last one is
// merged by the model alone; the reply sorts and merges the last one itself)
constexpr const char *backendIds[] = {"test_qm_a", "test_qm_b", "test_qm_c", "test_qm_d"};
// Indices into backendIds, and so into Setup and ids(); they must follow the order of the array. A
// and B are configured with an attribution, C and D without one.
constexpr std::size_t A = 0, B = 1, C = 2, D = 3;

// The text is put together by hand and the attribution goes in unescaped, so it must not contain
// quotes or backslashes. The outer brace is closed last, which lets the optional attribution
// become a member of the outer object. Null leaves the attribution out. The coverage square spans
// 0 to 1 degrees both ways, with Alpha, Beta and Home inside it.
QByteArray configuration(const char *attribution)
{
    QByteArray json =
        "{\"type\":{\"navitia\":true},"
        "\"options\":{\"capabilities\":[\"ArrivalQueries\",\"NextJourneys\",\"PreviousJourneys\",\"NextStopovers\",\"PreviousStopovers\"]},"
        "\"coverage\":{\"realtimeCoverage\":{\"area\":{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1],[0,1],[0,0]]]}}}";
    if (attribution) {
        json += ",\"attribution\":{\"name\":\"" + QByteArray(attribution) + "\",\"license\":\"CC0-1.0\"}";
    }
    return json + '}';
}

// A fixed day in UTC keeps expected times independent of the clock and time zone of the machine
// running the tests.
QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute, second), Qt::UTC);
}

// Tests pass NAN for both coordinates to get a place whose position is unknown.
Location place(const QString &name, float latitude, float longitude, Location::Type type = Location::Stop)
{
    Location loc;
    loc.setType(type);
    loc.setName(name);
    loc.setCoordinate(latitude, longitude);
    return loc;
}
Location alpha()
{
    return place(u"Alpha"_s, 0.5f, 0.5f);
}
Location beta()
{
    return place(u"Beta"_s, 0.52f, 0.56f);
}
Location home()
{
    return place(u"Home"_s, 0.49f, 0.49f, Location::Place);
}

// each line its own direction: lines and directions both differ between different trips
// (directions differing only in a number count as the same name)
Route route(const QString &lineName)
{
    Line line;
    line.setName(lineName);
    line.setMode(Line::Bus);
    Route route;
    route.setLine(line);
    route.setDirection(u"Towards "_s + lineName);
    return route;
}

// The ride takes 20 minutes from Alpha to Beta, so one leaving at 10:05 arrives at 10:25. Two
// calls with equal arguments give equal sections, which is what the merging tests use as
// duplicates from different backends.
JourneySection ride(const QDateTime &departure, const QString &lineName)
{
    JourneySection section;
    section.setMode(JourneySection::PublicTransport);
    section.setFrom(alpha());
    section.setTo(beta());
    section.setScheduledDepartureTime(departure);
    section.setScheduledArrivalTime(departure.addSecs(20 * 60));
    section.setRoute(route(lineName));
    return section;
}

// Carries no route, so a journey made of walks alone has no line to be recognised by; label()
// gives it a fixed text instead.
JourneySection walk(const QDateTime &departure, const QDateTime &arrival)
{
    JourneySection section;
    section.setMode(JourneySection::Walking);
    section.setFrom(home());
    section.setTo(alpha());
    section.setScheduledDepartureTime(departure);
    section.setScheduledArrivalTime(arrival);
    return section;
}

Journey journey(std::vector<JourneySection> &&sections)
{
    Journey j;
    j.setSections(std::move(sections));
    return j;
}

// Departure and line name together identify a trip in these tests: the same pair merges into one
// row, while S1, S2 and S3 all leaving at 10:00 stay three rows.
Journey trip(const QDateTime &departure, const QString &lineName)
{
    return journey({ride(departure, lineName)});
}

// The departure comes before the arrival in the argument list. Some cases pass an arrival later or
// earlier than looks natural, for example departing 10:30 and arriving 10:10, so that sorting by
// the wrong time would give the opposite order.
Stopover stopover(const QDateTime &departure, const QDateTime &arrival, const QString &lineName)
{
    Stopover s;
    s.setStopPoint(alpha());
    s.setScheduledDepartureTime(departure);
    s.setScheduledArrivalTime(arrival);
    s.setRoute(route(lineName));
    return s;
}

// Leaves the arrival time invalid. In arrival mode two such stopovers therefore rank equal,
// whatever their departures are.
Stopover departure(const QDateTime &departure, const QString &lineName)
{
    return stopover(departure, {}, lineName);
}

// the line of the first ride, or "walk" for a journey without one
QString label(const Journey &journey)
{
    for (const auto &section : journey.sections()) {
        if (section.mode() == JourneySection::PublicTransport) {
            return section.route().line().name();
        }
    }
    return u"walk"_s;
}

QString label(const Stopover &stopover)
{
    return stopover.route().line().name();
}

// Reads through data() as a view would, so the role handling of the model is tested along with the
// order of the rows. The value type is picked at compile time: a model that is neither the journey
// nor the stopover one is read as holding locations.
template <typename Model>
QStringList labels(const Model &model)
{
    QStringList result;
    const int role = Qt::UserRole; // the journey, stopover or location of the row
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto value = model.data(model.index(row), role);
        if constexpr (std::is_same_v<Model, JourneyQueryModel>) {
            result.push_back(label(value.template value<Journey>()));
        } else if constexpr (std::is_same_v<Model, StopoverQueryModel>) {
            result.push_back(label(value.template value<Stopover>()));
        } else {
            result.push_back(value.template value<Location>().name());
        }
    }
    return result;
}

// A stop whose computed distance from (latitude, longitude) is exactly @p metres: single
// precision has such points only here and there, so a few directions are tried.
Location stopAtDistance(float latitude, float longitude, float metres)
{
    // A step of 1e-5 degrees is about 1.1 m to the east. Each try thus heads for the same distance
    // in a slightly different direction, where the rounding of the single precision result falls
    // differently.
    for (int j = 0; j < 5000; ++j) {
        const float lon = longitude + float(j) * 1e-5f;
        // A flat approximation with 111195 m per degree gives the starting point. On the first try
        // for 500 m the east part is 0 and the north part 500, so the latitude starts about 0.0045
        // degrees north of the centre.
        const double east = double(lon - longitude) * 111195.0 * std::cos(double(latitude) * std::numbers::pi / 180.0);
        const double north = std::sqrt(std::max(0.0, double(metres) * metres - east * east));
        auto lat = float(latitude + north / 111195.0);
        // The estimate can lie on either side of the target. Stepping south until the distance
        // falls below it, and then north until it is reached again, ends on the first
        // representable latitude that is not too near.
        while (Location::distance(latitude, longitude, lat, lon) >= metres) {
            lat = std::nextafter(lat, -90.0f);
        }
        while (Location::distance(latitude, longitude, lat, lon) < metres) {
            lat = std::nextafter(lat, 90.0f);
        }
        // Compares floats for exact equality on purpose: a filter limit can be tested for
        // including its own value only with a distance that equals it to the last bit.
        if (Location::distance(latitude, longitude, lat, lon) == metres) {
            return place(u"Far"_s, lat, lon);
        }
    }
    qWarning() << "no point at" << metres << "m";
    return {};
}

// The point (0.5, 0.5) is what distances are ranked from. The limit of 10000 m leaves room for the
// ordering and merging cases, whose farthest place is 0.02 degrees or about 2.2 km away; the
// filter test sets its own limit.
LocationRequest locationRequest(const QStringList &backends)
{
    LocationRequest request;
    request.setCoordinate(0.5f, 0.5f);
    request.setMaximumDistance(10000);
    request.setBackendIds(backends);
    return request;
}

// A position of -1 stands for a coach that has not been placed yet, and the expected results use
// it for coaches that stay that way. Passing real values makes a coach the backend has already
// positioned.
VehicleSection coach(const QString &sectionName, float begin = -1.0f, float end = -1.0f)
{
    VehicleSection section;
    section.setPlatformSectionName(sectionName);
    section.setPlatformPositionBegin(begin);
    section.setPlatformPositionEnd(end);
    return section;
}

// Begin and end use the same scale as the positions of the coaches, with the whole platform
// running from 0 to 1. Passing -1 for both describes a section whose extent is unknown.
Platform platformOf(std::initializer_list<std::tuple<const char *, float, float>> sections)
{
    std::vector<PlatformSection> list;
    for (const auto &[name, begin, end] : sections) {
        PlatformSection section;
        section.setName(QString::fromLatin1(name));
        section.setBegin(begin);
        section.setEnd(end);
        list.push_back(section);
    }
    Platform platform;
    platform.setName(u"3"_s);
    platform.setSections(std::move(list));
    return platform;
}

// A train at Alpha with @p coaches beside @p platform.
Stopover train(std::vector<VehicleSection> coaches, const Platform &platform)
{
    // Same stop, time and line as the stopover in layoutRequest(), so that the layout belongs to
    // the departure asked about.
    auto s = departure(at(10, 0), u"ICE 1"_s);
    Vehicle vehicle;
    vehicle.setName(u"ICE 1"_s);
    vehicle.setSections(std::move(coaches));
    s.setVehicleLayout(vehicle);
    s.setPlatformLayout(platform);
    return s;
}

// The coach layout of the train at Alpha, platform 3, from backend a.
VehicleLayoutRequest layoutRequest()
{
    // train() leaves the scheduled platform unset, so finding "3" in the model shows that the
    // stopover asked about is on display.
    auto asked = departure(at(10, 0), u"ICE 1"_s);
    asked.setScheduledPlatform(u"3"_s);
    VehicleLayoutRequest request(asked);
    request.setBackendIds(QStringList{QString::fromLatin1(backendIds[A])});
    return request;
}

using Positions = QList<QPair<float, float>>;

// Lists the coaches in train order, not along the platform; a train standing backward gives
// falling positions.
Positions positionsOf(const Vehicle &vehicle)
{
    Positions result;
    for (const auto &section : vehicle.sections()) {
        result.push_back({section.platformPositionBegin(), section.platformPositionEnd()});
    }
    return result;
}

/** The row signals of a model, as text. */
class RowLog
{
public:
    // The model is the context object of the connections, so they end with the model and not with
    // the log. The lambdas hold a pointer to the log: it must not be copied or moved, and no row
    // signal may be sent once it is gone.
    explicit RowLog(QAbstractItemModel *model)
    {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [this](const QModelIndex &, int first, int last) {
            events.push_back(u"insert %1-%2"_s.arg(first).arg(last));
        });
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                         [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                             // An empty role list means in Qt that all roles may have changed. The
                             // suffix makes a signal limited to certain roles compare differently,
                             // so a plain "change 0-2" in a test also demands the unlimited form.
                             events.push_back(u"change %1-%2%3"_s.arg(topLeft.row()).arg(bottomRight.row()).arg(roles.isEmpty() ? QString() : u" roles"_s));
                         });
        QObject::connect(model, &QAbstractItemModel::modelReset, model, [this]() {
            events.push_back(u"reset"_s);
        });
    }
    QStringList events;
};

/** A Manager whose test backends answer as scripted. */
struct Setup {
    // Fills the array in the order of backendIds, so that setup[A] is the backend which ids({A})
    // names in a request.
    Setup()
    {
        for (std::size_t i = 0; i < std::size(backendIds); ++i) {
            backends[i] = configurableBackend(manager, QLatin1StringView(backendIds[i]));
        }
    }
    // Has to be checked before a backend is used, because operator[] hands out a null pointer as
    // it is.
    [[nodiscard]] bool valid() const
    {
        return std::all_of(backends.begin(), backends.end(), [](auto b) {
            return b != nullptr;
        });
    }
    ConfigurableBackend *operator[](std::size_t i) const
    {
        return backends[i];
    }
    /** The reply the models are running (the only one of the Manager's replies). */
    template <typename ReplyT>
    ReplyT *runningReply() const
    {
        // Finds replies by their place among the QObject children of the manager, at any depth.
        // None or more than one gives null. A cancelled reply counts until it is really deleted,
        // so a test that wants the following reply must first wait for the old one to disappear.
        const auto replies = manager.findChildren<ReplyT *>();
        return replies.size() == 1 ? replies.front() : nullptr;
    }

    Manager manager;
    // Plain pointers that Setup does not delete; they are null until the constructor body has
    // looked the backends up.
    std::array<ConfigurableBackend *, std::size(backendIds)> backends{};
};

QStringList ids(std::initializer_list<std::size_t> indices)
{
    QStringList result;
    for (auto i : indices) {
        result.push_back(QString::fromLatin1(backendIds[i]));
    }
    return result;
}

// The departure time is at or before that of the trips the journey tests script. Naming the
// backends keeps the request to the ones that have an answer queued.
JourneyRequest journeyRequest(const QStringList &backends)
{
    JourneyRequest request(alpha(), beta());
    request.setDepartureTime(at(9, 30));
    request.setBackendIds(backends);
    return request;
}

StopoverRequest stopoverRequest(StopoverRequest::Mode mode, const QStringList &backends)
{
    StopoverRequest request(alpha());
    request.setMode(mode);
    request.setDateTime(at(9, 30));
    request.setBackendIds(backends);
    return request;
}

// A held answer stays back until releaseHeld() is called on its backend. That gives a test time to
// look at the model while it loads and lets it choose the order in which results of several
// backends arrive.
Answer held(std::vector<Journey> journeys)
{
    return Answer::withJourneys(std::move(journeys), Timing::Held);
}

// The overloads are told apart by the element type, which a braced list of trips or departures
// provides. An empty list provides none, so an answer without results has to spell the vector type
// out, as pagingTwice() does.
Answer held(std::vector<Stopover> stopovers)
{
    return Answer::withStopovers(std::move(stopovers), Timing::Held);
}

Answer held(std::vector<Location> locations)
{
    return Answer::withLocations(std::move(locations), Timing::Held);
}

// Adds the contexts that a later page is requested with. An empty text leaves that direction
// without a context, as for a page that offers nothing further that way.
Answer withContexts(Answer answer, const QString &next, const QString &previous = {})
{
    if (!next.isEmpty()) {
        answer.nextContext = next;
    }
    if (!previous.isEmpty()) {
        answer.previousContext = previous;
    }
    return answer;
}

}

using namespace QueryModelTest;

Q_DECLARE_METATYPE(QList<QList<Movari::Journey>>)
Q_DECLARE_METATYPE(QList<QList<Movari::Stopover>>)
Q_DECLARE_METATYPE(QList<QList<Movari::Location>>)

class QueryModelTestCase : public QObject
{
    Q_OBJECT

    std::unique_ptr<RuntimeResource> m_resource;

    /** The model with a manager, running the journey request on @p backends; its reply is
     *  held until the test releases the backends. */
    static void startJourneyQuery(JourneyQueryModel &model, Setup &setup, const QStringList &backends)
    {
        model.setManager(&setup.manager);
        model.setRequest(journeyRequest(backends));
        // The model starts a query from the event loop and not inside setRequest(), so loading has
        // to be waited for. A check that fails here leaves just this helper: the calling test is
        // marked as failed but goes on.
        QTRY_VERIFY(model.isLoading());
    }

    /** A model with @p journeys from backend a, finished, offering both paging directions. */
    static void fillJourneyModel(JourneyQueryModel &model, Setup &setup, std::vector<Journey> journeys)
    {
        // Answers are taken in the order they were added, so backend A must have none left over
        // when this is called. The contexts n1 and p1 are what the first later and the first
        // earlier page are expected to send.
        setup[A]->addAnswer(withContexts(held(std::move(journeys)), u"n1"_s, u"p1"_s));
        startJourneyQuery(model, setup, ids({A}));
        setup[A]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        // Tests that start from here depend on both directions being on offer; checking it at this
        // point keeps a broken start from looking like a paging failure.
        QVERIFY(model.canQueryNext());
        QVERIFY(model.canQueryPrevious());
    }

    /** Runs @p request on @p model with one batch per backend (at most three), released one
     *  by one, and compares the rows and the row signals with the columns "order" and "events". */
    template <typename Model, typename Request, typename T>
    static void mergeBatches(Model &model, const Request &request, const QList<QList<T>> &batches)
    {
        QFETCH(QStringList, order);
        QFETCH(QStringList, events);

        Setup setup;
        QVERIFY(setup.valid());
        // Backend D comes after the three batches and is kept for the answer that ends the reply.
        QCOMPARE_LE(batches.size(), 3);
        for (qsizetype i = 0; i < batches.size(); ++i) {
            // Batch i belongs to backend i, and being held it arrives when its turn comes below.
            // The position in the list is therefore the order of arrival.
            setup[std::size_t(i)]->addAnswer(held(std::vector<T>(batches[i].begin(), batches[i].end())));
        }
        // A failure adds no rows of its own, so the rows compared below stem from the batches
        // alone.
        setup[D]->addAnswer(Answer::failure(Reply::OtherError, u"late"_s, Timing::Held));

        // Follows the signals of the model for the whole test and reports a breach of the item
        // model rules, such as a row count that doesn't fit an announced insertion, as a test
        // failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        RowLog log(&model);
        model.setManager(&setup.manager);
        model.setRequest(request);
        QTRY_VERIFY(model.isLoading());
        for (qsizetype i = 0; i < batches.size(); ++i) {
            setup[std::size_t(i)]->releaseHeld();
            // One turn of the event loop lets the batch reach the model before the next backend is
            // released. Without it two batches might be handed over together, and the signals
            // would no longer show one batch after the other.
            QTest::qWait(0);
        }
        // Compared while D is still outstanding, so rows and signals are those of merging batch by
        // batch, before the end of the reply can touch them.
        QCOMPARE(labels(model), order);
        QCOMPARE(log.events, events);
        setup[D]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(model.errorMessage(), QString()); // results arrived
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the first init(), which deletes the cache directory with all its
        // contents: test mode points the standard paths away from the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        // Configurations of this type now produce scripted backends. The replacement is
        // process-wide, which is why cleanupTestCase() takes it back with a null constructor.
        QVERIFY(BackendFactory::setConstructorForTest("navitia"_L1, &ConfigurableBackend::create));
        m_resource = std::make_unique<RuntimeResource>();
        const auto dir = u"/org.halvo.movari/networks/"_s;
        // The two null entries leave C and D without an attribution;
        // attributionsAfterEveryFinish() needs a backend that brings none.
        const char *attributions[] = {"Test Data A", "Test Data B", nullptr, nullptr};
        for (std::size_t i = 0; i < std::size(backendIds); ++i) {
            // Each configuration is named after the id that Setup later looks its backend up by.
            m_resource->addData(dir + QLatin1StringView(backendIds[i]) + ".json"_L1, configuration(attributions[i]));
        }
        QVERIFY2(m_resource->registerResource(), qPrintable(m_resource->errorString()));
    }

    void cleanupTestCase()
    {
        m_resource.reset();
        BackendFactory::setConstructorForTest("navitia"_L1, nullptr);
    }

    // QtTest calls this before each test function and also before each of its data rows, so a row
    // can't see what an earlier one left in the cache.
    void init()
    {
        // empty answers leave negative cache entries, which would silence a backend
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari"_L1).removeRecursively();
    }

    // --- orderings ---

    void stopoverOrdering_data()
    {
        // With lessThan and equal both false a row would state that rhs goes first. No row does
        // so; the opposite direction is checked by swapping the arguments in the test itself.
        QTest::addColumn<StopoverRequest::Mode>("mode");
        QTest::addColumn<Stopover>("lhs");
        QTest::addColumn<Stopover>("rhs");
        QTest::addColumn<bool>("lessThan");
        QTest::addColumn<bool>("equal");

        const auto dep = StopoverRequest::QueryDeparture;
        const auto arr = StopoverRequest::QueryArrival;
        // Times are compared by the minute: 10:15:50 and 10:15:05 both count as 10:15 and tie,
        // although the first is 45 seconds later. In the next row 10:15:59 and 10:16:00 are a
        // second apart and yet differ.
        QTest::newRow("same minute") << dep << departure(at(10, 15, 50), u"1"_s) << departure(at(10, 15, 5), u"2"_s) << false << true;
        QTest::newRow("next minute") << dep << departure(at(10, 15, 59), u"1"_s) << departure(at(10, 16, 0), u"2"_s) << true << false;
        // The same moment as 10:15:20 UTC, so it ties with 10:15:50. Comparing the hours as
        // written, 10 against 11, would put it an hour later.
        auto inOffset = departure(at(10, 15, 20).toOffsetFromUtc(3600), u"2"_s); // 11:15:20+01:00
        QTest::newRow("same minute, other offset") << dep << departure(at(10, 15, 50), u"1"_s) << inOffset << false << true;
        // A missing time ranks before all valid ones, midnight included, and two missing times
        // tie. Every pair thus has a defined order.
        QTest::newRow("no time first") << dep << departure({}, u"1"_s) << departure(at(0, 0), u"2"_s) << true << false;
        QTest::newRow("both without time") << dep << departure({}, u"1"_s) << departure({}, u"2"_s) << false << true;
        // arrival mode: the arrival times decide, departures don't matter
        QTest::newRow("arrival") << arr << stopover(at(10, 30), at(10, 10), u"1"_s) << stopover(at(10, 0), at(10, 12), u"2"_s) << true << false;
        QTest::newRow("arrival, same minute") << arr << stopover(at(9, 0), at(10, 10, 40), u"1"_s) << stopover(at(10, 0), at(10, 10, 1), u"2"_s)
                                              << false << true;
        // Neither side has an arrival, so both keys are missing and tie, although the departures
        // are an hour apart.
        QTest::newRow("arrival mode, departure only") << arr << departure(at(10, 0), u"1"_s) << departure(at(9, 0), u"2"_s) << false << true;
    }

    void stopoverOrdering()
    {
        QFETCH(StopoverRequest::Mode, mode);
        QFETCH(Stopover, lhs);
        QFETCH(Stopover, rhs);
        QFETCH(bool, lessThan);
        QFETCH(bool, equal);

        StopoverRequest request(alpha());
        request.setMode(mode);
        QCOMPARE(stopoverTimeLessThan(request, lhs, rhs), lessThan);
        QCOMPARE(stopoverTimeEqual(request, lhs, rhs), equal);
        // Equality has to hold in both directions, and below no pair may be less both ways;
        // sorting and binary search depend on such a strict order.
        QCOMPARE(stopoverTimeEqual(request, rhs, lhs), equal);
        QVERIFY(!(lessThan && stopoverTimeLessThan(request, rhs, lhs)));
    }

    // --- scheduling ---

    void oneQueryPerBurst()
    {
        // Changes made before control returns to the event loop are collected into one query. The
        // test sets a manager twice and a request twice and still expects a single query.
        Setup setup;
        QVERIFY(setup.valid());
        setup[A]->addAnswer(Answer::withJourneys({trip(at(10, 0), u"S1"_s)}));
        JourneyQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy managerChanged(&model, &AbstractQueryModel::managerChanged);
        QSignalSpy requestChanged(&model, &JourneyQueryModel::requestChanged);

        // without a manager nothing is scheduled
        model.setRequest(journeyRequest(ids({A})));
        // Leaves time for a query that was scheduled by mistake to show up in the count.
        QTest::qWait(10);
        QCOMPARE(setup[A]->queryCount(), 0);
        QVERIFY(!model.isLoading());

        model.setManager(&setup.manager);
        model.setManager(&setup.manager);
        model.setRequest(journeyRequest(ids({A})));
        // Setting the same manager again is no change and emits nothing.
        QCOMPARE(managerChanged.size(), 1);
        // A request is announced each time it is set, even if equal to the one before: once
        // without the manager and once with it.
        QCOMPARE(requestChanged.size(), 2);
        QCOMPARE(model.manager(), &setup.manager);
        QTRY_COMPARE(model.rowCount(), 1);
        QTRY_VERIFY(!model.isLoading());
        // Loading has ended by now; a second query still waiting in the event loop would start
        // here and be counted.
        QTest::qWait(10);
        QCOMPARE(setup[A]->queryCount(), 1);
    }

    void equalRequestQueriesAgain()
    {
        Setup setup;
        QVERIFY(setup.valid());
        // The two queries are given different trips, so the rows at the end tell which query they
        // came from.
        setup[A]->addAnswer(held({trip(at(10, 0), u"S1"_s)}));
        setup[A]->addAnswer(held({trip(at(10, 5), u"S2"_s)}));
        JourneyQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        startJourneyQuery(model, setup, ids({A}));
        QPointer<JourneyReply> first = setup.runningReply<JourneyReply>();
        QVERIFY(first);

        QSignalSpy requestChanged(&model, &JourneyQueryModel::requestChanged);
        QSignalSpy loadingChanged(&model, &AbstractQueryModel::loadingChanged);
        // Hands the model its own request back. Equal requests are not skipped: this is how a user
        // refreshes. The running reply is given up inside the call, while the new query waits for
        // the event loop.
        model.setRequest(model.request());
        QCOMPARE(requestChanged.size(), 1);
        QVERIFY(!model.isLoading()); // cancelled at once
        QTRY_COMPARE(setup[A]->queryCount(), 2);
        QVERIFY(model.isLoading());
        // One signal for the end of loading by the cancellation and one for the start of the
        // second query.
        QCOMPARE(loadingChanged.size(), 2);
        QTRY_VERIFY(!first); // released

        setup[A]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        // S1 must be missing: a result of the cancelled query may not reach the rows.
        QCOMPARE(labels(model), QStringList{u"S2"_s});
    }

    void managerSetToNoneMidQuery()
    {
        Setup setup;
        QVERIFY(setup.valid());
        setup[A]->addAnswer(held({trip(at(10, 0), u"S1"_s)}));
        JourneyQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        startJourneyQuery(model, setup, ids({A}));

        QSignalSpy managerChanged(&model, &AbstractQueryModel::managerChanged);
        // Taking the manager away doesn't stop the query that is running. The reply goes on and
        // its result is still shown.
        model.setManager(nullptr);
        QCOMPARE(managerChanged.size(), 1);
        QVERIFY(!model.manager());
        QVERIFY(model.isLoading());
        // a new request without a manager starts nothing and stops nothing
        model.setRequest(journeyRequest(ids({A, B})));

        setup[A]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        // The row answers the first request, although the model holds one for A and B by now. The
        // zero count of B shows that this later request was not sent.
        QCOMPARE(labels(model), QStringList{u"S1"_s});
        QCOMPARE(setup[A]->queryCount(), 1);
        QCOMPARE(setup[B]->queryCount(), 0);
    }

    void managerDestroyedFirst()
    {
        // On the heap so that the manager can be destroyed while the model still exists, the
        // reverse of the usual order in these tests.
        auto setup = std::make_unique<Setup>();
        QVERIFY(setup->valid());
        (*setup)[A]->addAnswer(held({trip(at(10, 0), u"S1"_s)}));
        JourneyQueryModel model;
        startJourneyQuery(model, *setup, ids({A}));

        QSignalSpy loadingChanged(&model, &AbstractQueryModel::loadingChanged);
        setup.reset(); // takes its replies along
        // The model notices the destruction by itself: the pointer is cleared and loading ends
        // with a single signal, although no reply has finished.
        QVERIFY(!model.manager());
        QVERIFY(!model.isLoading());
        QCOMPARE(loadingChanged.size(), 1);
        // The expected message has to be announced before the call that prints it. QtTest fails
        // the test if it doesn't come, so this also checks that the refusal is reported.
        QTest::ignoreMessage(QtWarningMsg, "Cannot query next journeys");
        model.queryNext();
    }

    void modelDestroyedWhileRunning()
    {
        Setup setup;
        QVERIFY(setup.valid());
        setup[A]->addAnswer(held({trip(at(10, 0), u"S1"_s)}));
        auto model = std::make_unique<JourneyQueryModel>();
        startJourneyQuery(*model, setup, ids({A}));
        QPointer<JourneyReply> reply = setup.runningReply<JourneyReply>();
        QVERIFY(reply);

        // The reply is found among the children of the manager, so destroying the model doesn't
        // delete it. It has to clean itself up later without a model listening.
        model.reset();
        QTest::qWait(10);
        QVERIFY(reply); // runs on unobserved
        setup[A]->releaseHeld();
        QTRY_VERIFY(!reply); // and goes once it is done
    }

    // --- loading, errors, attributions ---

    void attributionsAfterEveryFinish()
    {
        Setup setup;
        QVERIFY(setup.valid());
        // Order between the backends doesn't matter here: C is asked alone first, then A and B
        // together with trips at 10:00 and 10:05 that make two rows.
        setup[C]->addAnswer(Answer::withJourneys({trip(at(10, 0), u"S1"_s)}));
        setup[A]->addAnswer(Answer::withJourneys({trip(at(10, 0), u"S1"_s)}));
        setup[B]->addAnswer(Answer::withJourneys({trip(at(10, 5), u"S2"_s)}));
        JourneyQueryModel model;
        QSignalSpy attributionsChanged(&model, &AbstractQueryModel::attributionsChanged);
        QSignalSpy errorChanged(&model, &AbstractQueryModel::errorMessageChanged);
        model.setManager(&setup.manager);

        // also when the finished reply brought none
        model.setRequest(journeyRequest(ids({C})));
        QTRY_COMPARE(attributionsChanged.size(), 1);
        QVERIFY(model.attributions().empty());

        model.setRequest(journeyRequest(ids({A, B})));
        QTRY_COMPARE(attributionsChanged.size(), 2);
        QCOMPARE(model.attributions().size(), 2u);
        const auto list = model.property("attributions").toList();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).value<Attribution>().name(), u"Test Data A"_s);
        QCOMPARE(list.at(1).value<Attribution>().name(), u"Test Data B"_s);
        QCOMPARE(errorChanged.size(), 0);
        QCOMPARE(model.rowCount(), 2);

        // a new query starts without them
        setup[C]->addAnswer(Answer::withJourneys({trip(at(10, 0), u"S1"_s)}));
        model.setRequest(journeyRequest(ids({C})));
        // Two signals on top of the two before: one when the new query drops the attributions of A
        // and B, and one when it finishes. The earlier queries gave one each, since there was
        // nothing to drop when they started.
        QTRY_COMPARE(attributionsChanged.size(), 4);
        QVERIFY(model.attributions().empty());
    }

    void failedQuery()
    {
        Setup setup;
        QVERIFY(setup.valid());
        // One failure for each of the two queries below.
        setup[A]->addAnswer(Answer::failure(Reply::NetworkError, u"Service down"_s));
        setup[A]->addAnswer(Answer::failure(Reply::NetworkError, u"Service down"_s));
        JourneyQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy attributionsChanged(&model, &AbstractQueryModel::attributionsChanged);
        QSignalSpy errorChanged(&model, &AbstractQueryModel::errorMessageChanged);
        model.setManager(&setup.manager);
        model.setRequest(journeyRequest(ids({A})));
        QTRY_COMPARE(errorChanged.size(), 1);
        QCOMPARE(model.errorMessage(), u"Service down"_s);
        QVERIFY(!model.isLoading());
        // A query that failed without any result does not announce attributions, unlike one that
        // finished and merely brought none.
        QCOMPARE(attributionsChanged.size(), 0);
        QCOMPARE(model.rowCount(), 0);

        // the next query clears the message before it fails the same way
        model.setRequest(journeyRequest(ids({A})));
        // One signal from the first failure, then one as the message is cleared at the start of
        // the query and one as the same text is set again. Without clearing, the second failure
        // would go unnoticed, since the text is equal.
        QTRY_COMPARE(errorChanged.size(), 3);
        QCOMPARE(model.errorMessage(), u"Service down"_s);
    }

    void cancel()
    {
        Setup setup;
        QVERIFY(setup.valid());
        JourneyQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        fillJourneyModel(model, setup, {trip(at(10, 0), u"S1"_s)});

        QSignalSpy loadingChanged(&model, &AbstractQueryModel::loadingChanged);
        QSignalSpy attributionsChanged(&model, &AbstractQueryModel::attributionsChanged);
        // With nothing running, cancelling must not announce a change of loading.
        model.cancel();
        QCOMPARE(loadingChanged.size(), 0);

        setup[A]->addAnswer(held({trip(at(10, 30), u"S2"_s)}));
        model.queryNext();
        // A page is requested inside queryNext(), without the detour through the event loop that a
        // new request takes, so loading is true and the reply exists right away.
        QVERIFY(model.isLoading());
        QPointer<JourneyReply> page = setup.runningReply<JourneyReply>();
        QVERIFY(page);
        // Drops the signal of the page that just started, so the count is that of cancel() alone.
        loadingChanged.clear();
        model.cancel();
        QCOMPARE(loadingChanged.size(), 1);
        QVERIFY(!model.isLoading());
        QTRY_VERIFY(!page);
        setup[A]->releaseHeld();
        QTest::qWait(10);
        // Cancelling a page removes neither the rows nor the attributions gathered before it; that
        // is the job of clear().
        QCOMPARE(labels(model), QStringList{u"S1"_s});
        QCOMPARE(model.attributions().size(), 1u);
        QCOMPARE(attributionsChanged.size(), 0);
    }

    void clear()
    {
        Setup setup;
        QVERIFY(setup.valid());
        JourneyQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        RowLog log(&model);
        QSignalSpy errorChanged(&model, &AbstractQueryModel::errorMessageChanged);
        QSignalSpy attributionsChanged(&model, &AbstractQueryModel::attributionsChanged);
        // Clearing a model that is already empty must stay silent, as views and bindings would
        // react to each signal.
        model.clear();
        QCOMPARE(log.events, QStringList());
        QCOMPARE(errorChanged.size(), 0);
        QCOMPARE(attributionsChanged.size(), 0);

        fillJourneyModel(model, setup, {trip(at(10, 0), u"S1"_s), trip(at(10, 10), u"S2"_s)});
        log.events.clear();
        attributionsChanged.clear();
        model.clear();
        // All rows go in one reset and not in a removal per row.
        QCOMPARE(log.events, QStringList{u"reset"_s});
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(attributionsChanged.size(), 1);
        QVERIFY(model.attributions().empty());
        // the paging requests are still held, but there are no rows to page from
        QVERIFY(!model.canQueryNext());
        QVERIFY(!model.canQueryPrevious());
    }

    void logoRefresh()
    {
        Setup setup;
        QVERIFY(setup.valid());
        const auto repository = AssetRepository::instance();
        QVERIFY(repository);
        JourneyQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        RowLog log(&model);
        // Emitted by hand in place of a real download. Without rows there is nothing to refresh,
        // and a change of rows 0 to -1 would not be a valid range.
        Q_EMIT repository->downloadFinished();
        QCOMPARE(log.events, QStringList());

        fillJourneyModel(model, setup, {trip(at(10, 0), u"S1"_s), trip(at(10, 10), u"S2"_s), trip(at(10, 20), u"S3"_s)});
        log.events.clear();
        Q_EMIT repository->downloadFinished();
        // A single signal covers the three rows, without naming roles.
        QCOMPARE(log.events, QStringList{u"change 0-2"_s});
    }

    void logoRefreshOfModelMadeBeforeManager()
    {
        // The case needs a model that is older than the repository. With an instance left over
        // from another test, that order can't be produced any more.
        if (AssetRepository::instance()) {
            QSKIP("an asset repository is left from an earlier test");
        }
        // Declared before the Setup, so the model is also destroyed after the manager.
        StopoverQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Setup setup;
        QVERIFY(setup.valid());
        setup[A]->addAnswer(Answer::withStopovers({departure(at(10, 0), u"1"_s)}));
        model.setManager(&setup.manager);
        model.setRequest(stopoverRequest(StopoverRequest::QueryDeparture, ids({A})));
        QTRY_COMPARE(model.rowCount(), 1);
        QTRY_VERIFY(!model.isLoading());

        RowLog log(&model);
        Q_EMIT AssetRepository::instance()->downloadFinished();
        QCOMPARE(log.events, QStringList{u"change 0-0"_s});
    }

    // --- rows ---

    void journeyMerging_data()
    {
        QTest::addColumn<QList<QList<Journey>>>("batches");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("events");

        // placed by the ride at 10:05, not by the walk at 9:50
        const auto walkFirst = journey({walk(at(9, 50), at(10, 0)), ride(at(10, 5), u"W1"_s)});
        // W1 becomes row 0. S2 at 10:00 is earlier than the ride at 10:05 and is inserted at 0,
        // then S3 at 10:10 at 2. Had the walk at 9:50 been the key, S2 would have gone to row 1.
        QTest::newRow("walk first")
            << QList<QList<Journey>>{{walkFirst}, {trip(at(10, 0), u"S2"_s), trip(at(10, 10), u"S3"_s)}}
            << QStringList{u"S2"_s, u"W1"_s, u"S3"_s} << QStringList{u"insert 0-0"_s, u"insert 0-0"_s, u"insert 2-2"_s};
        // Without a ride the start of the walk has to serve as key: 10:02 falls between S1 at
        // 10:00 and S2 at 10:05.
        QTest::newRow("no public transport")
            << QList<QList<Journey>>{{journey({walk(at(10, 2), at(10, 12))})}, {trip(at(10, 0), u"S1"_s), trip(at(10, 5), u"S2"_s)}}
            << QStringList{u"S1"_s, u"walk"_s, u"S2"_s} << QStringList{u"insert 0-0"_s, u"insert 0-0"_s, u"insert 2-2"_s};

        // An equal copy of the trip before it. Duplicates inside one batch are merged like those
        // between batches, so the second one is reported as a change of row 0.
        auto later = trip(at(10, 0), u"S1"_s);
        QTest::newRow("same twice in one batch") << QList<QList<Journey>>{{trip(at(10, 0), u"S1"_s), later}} << QStringList{u"S1"_s}
                                                 << QStringList{u"insert 0-0"_s, u"change 0-0"_s};
        // An equal departure time alone doesn't make trips the same. Ties keep their order of
        // arrival, so S3 goes behind S1 and S2 to row 2. The batch is taken in as it was given,
        // which is why S0 at 9:55 is inserted at row 0 only after that.
        QTest::newRow("same key, not the same")
            << QList<QList<Journey>>{{trip(at(10, 0), u"S1"_s), trip(at(10, 0), u"S2"_s)}, {trip(at(10, 0), u"S3"_s), trip(at(9, 55), u"S0"_s)}}
            << QStringList{u"S0"_s, u"S1"_s, u"S2"_s, u"S3"_s} << QStringList{u"insert 0-0"_s, u"insert 1-1"_s, u"insert 2-2"_s, u"insert 0-0"_s};
        // The third batch hits row 0 after the second hit row 1: the search for a duplicate is not
        // limited to the end of the list.
        QTest::newRow("same from another backend")
            << QList<QList<Journey>>{{trip(at(10, 0), u"S1"_s), trip(at(10, 10), u"S2"_s)}, {trip(at(10, 10), u"S2"_s)}, {trip(at(10, 0), u"S1"_s)}}
            << QStringList{u"S1"_s, u"S2"_s} << QStringList{u"insert 0-0"_s, u"insert 1-1"_s, u"change 1-1"_s, u"change 0-0"_s};
    }

    void journeyMerging()
    {
        QFETCH(QList<QList<Journey>>, batches);
        JourneyQueryModel model;
        mergeBatches(model, journeyRequest(ids({A, B, C, D})), batches);
    }

    void journeyRoles()
    {
        Setup setup;
        QVERIFY(setup.valid());
        JourneyQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        fillJourneyModel(model, setup, {journey({walk(at(9, 50), at(10, 0)), ride(at(10, 5), u"W1"_s)})});

        const auto idx = model.index(0);
        // The role tells when the journey starts, including the walk at 9:50. The position of the
        // row is decided by the ride at 10:05 instead, so rows needn't be sorted by this value.
        QCOMPARE(idx.data(JourneyQueryModel::ScheduledDepartureTime).toDateTime(), at(9, 50));
        // The end of the ride: 10:05 plus the 20 minutes that ride() adds.
        QCOMPARE(idx.data(JourneyQueryModel::ScheduledArrivalTime).toDateTime(), at(10, 25));
        QCOMPARE(label(idx.data(JourneyQueryModel::JourneyRole).value<Journey>()), u"W1"_s);
        QVERIFY(!idx.data(Qt::DisplayRole).isValid());
        // An index below a row is invalid in a flat list and must give no data, even for a known
        // role.
        QVERIFY(!model.data(model.index(0, 0, idx), JourneyQueryModel::JourneyRole).isValid());

        const auto names = model.roleNames();
        // The numbers are written out to pin them: 256 is Qt::UserRole, the role that labels()
        // reads the row value from in every model it is used on.
        QCOMPARE(names.value(256), "journey");
        QCOMPARE(names.value(257), "scheduledDepartureTime");
        QCOMPARE(names.value(258), "scheduledArrivalTime");
        // The model adds its names to Qt's default ones and doesn't replace them.
        QCOMPARE(names.value(Qt::DisplayRole), "display");
        StopoverQueryModel stopovers;
        QCOMPARE(stopovers.roleNames().value(256), "departure");
    }

    void stopoverMerging_data()
    {
        QTest::addColumn<StopoverRequest::Mode>("mode");
        QTest::addColumn<QList<QList<Stopover>>>("batches");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("events");

        const auto dep = StopoverRequest::QueryDeparture;
        const auto arr = StopoverRequest::QueryArrival;
        // 10:15:05 comes later but has the same minute: it goes after 10:15:50
        QTest::newRow("departures in one minute")
            << dep << QList<QList<Stopover>>{{departure(at(10, 15, 50), u"Red"_s), departure(at(10, 16), u"Green"_s)}, {departure(at(10, 15, 5), u"Blue"_s)}}
            << QStringList{u"Red"_s, u"Blue"_s, u"Green"_s} << QStringList{u"insert 0-0"_s, u"insert 1-1"_s, u"insert 1-1"_s};
        // Departures and arrivals contradict each other: Blue departs first, at 10:00 against
        // 10:20, but arrives last, at 10:12 against 10:10. Red on top proves that arrivals decide.
        QTest::newRow("arrivals by arrival time")
            << arr << QList<QList<Stopover>>{{stopover(at(10, 20), at(10, 10), u"Red"_s)}, {stopover(at(10, 0), at(10, 12), u"Blue"_s)}}
            << QStringList{u"Red"_s, u"Blue"_s} << QStringList{u"insert 0-0"_s, u"insert 1-1"_s};
        // Both arrive at 10:10 once seconds are dropped, so they tie and the one received later
        // goes below, although it arrives 30 seconds earlier.
        QTest::newRow("arrivals in one minute")
            << arr << QList<QList<Stopover>>{{stopover(at(9, 0), at(10, 10, 40), u"Red"_s)}, {stopover(at(8, 0), at(10, 10, 10), u"Blue"_s)}}
            << QStringList{u"Red"_s, u"Blue"_s} << QStringList{u"insert 0-0"_s, u"insert 1-1"_s};
        // Line and stop agree and the departures are 30 seconds apart within one minute, which
        // counts as the same departure; the second is merged and not added.
        QTest::newRow("same twice in one batch") << dep << QList<QList<Stopover>>{{departure(at(10, 15), u"Red"_s), departure(at(10, 15, 30), u"Red"_s)}}
                                                 << QStringList{u"Red"_s} << QStringList{u"insert 0-0"_s, u"change 0-0"_s};
    }

    void stopoverMerging()
    {
        QFETCH(StopoverRequest::Mode, mode);
        QFETCH(QList<QList<Stopover>>, batches);
        StopoverQueryModel model;
        mergeBatches(model, stopoverRequest(mode, ids({A, B, C, D})), batches);
    }


    // --- locations ---

    void locationOrdering_data()
    {
        // The column greaterThan holds the result with the arguments swapped. Both columns false
        // means that the two places tie.
        QTest::addColumn<LocationRequest>("request");
        QTest::addColumn<Location>("lhs");
        QTest::addColumn<Location>("rhs");
        QTest::addColumn<bool>("lessThan");
        QTest::addColumn<bool>("greaterThan");

        // The names are chosen against the distance: Zeta is near and Alpha is far, so sorting by
        // name where distance should decide would turn the result round.
        const auto near = place(u"Zeta"_s, 0.5f, 0.501f);
        const auto far = place(u"Alpha"_s, 0.5f, 0.51f);
        const auto nowhere = place(u"Nowhere"_s, NAN, NAN);
        QTest::newRow("nearer first") << locationRequest({}) << near << far << true << false;
        // without a coordinate: after every place with one, in both directions
        QTest::newRow("no coordinate last") << locationRequest({}) << nowhere << far << false << true;
        // A plain comparison with a NaN distance is false both ways, which would make such a place
        // tie with all others and leave the order inconsistent. Here a tie is expected just
        // between two places without a coordinate.
        QTest::newRow("both without coordinate") << locationRequest({}) << nowhere << nowhere << false << false;

        // This request has a name but no coordinate, so places are ranked by how they fit the name
        // and not by distance.
        LocationRequest byName;
        Location searched;
        searched.setName(u"Zeta"_s);
        byName.setLocation(searched);
        QTest::newRow("matching name first") << byName << near << far << true << false;
        // Letter case must not matter: comparing character codes would put "Beta" before "alpha",
        // since capitals have the lower codes.
        QTest::newRow("then by name, any case") << byName << place(u"alpha"_s, 0, 0) << place(u"Beta"_s, 0, 0) << true << false;
        QTest::newRow("same name") << byName << place(u"alpha"_s, 0, 0) << place(u"Alpha"_s, 1, 1) << false << false;
    }

    void locationOrdering()
    {
        QFETCH(LocationRequest, request);
        QFETCH(Location, lhs);
        QFETCH(Location, rhs);
        QFETCH(bool, lessThan);
        QFETCH(bool, greaterThan);
        QCOMPARE(locationResultLessThan(request, lhs, rhs), lessThan);
        QCOMPARE(locationResultLessThan(request, rhs, lhs), greaterThan);
    }

    void locationFilter_data()
    {
        // The flags travel as a plain integer, are turned back into Location::Types in the test,
        // and 0 stands for no restriction.
        QTest::addColumn<int>("types");
        QTest::addColumn<int>("maximumDistance");
        QTest::addColumn<Location>("result");
        QTest::addColumn<bool>("kept");

        const int stops = Location::Stop;
        auto station = place(u"Bikes"_s, 0.5f, 0.5f, Location::RentedVehicleStation);
        QTest::newRow("no types keep all") << 0 << 1000 << station << true;
        QTest::newRow("stops only") << stops << 1000 << station << false;
        QTest::newRow("a place fits every filter") << stops << 1000 << place(u"Home"_s, 0.5f, 0.5f, Location::Place) << true;
        QTest::newRow("shared flag") << int(Location::Stop | Location::RentedVehicleStation) << 1000 << station << true;

        // A maximum of 0 means no limit, not a radius of nothing. This place is about 63 km away.
        QTest::newRow("no maximum") << stops << 0 << place(u"Far"_s, 0.9f, 0.9f) << true;
        const auto at500 = stopAtDistance(0.5f, 0.5f, 500.0f);
        QTest::newRow("500 m exactly") << stops << 500 << at500 << true;
        auto beyond = at500;
        // The next representable latitude to the north, less than 1 cm further on the ground.
        // Together with the row above it pins the limit: 500 m is still inside, the smallest step
        // beyond it is not.
        beyond.setLatitude(std::nextafter(beyond.latitude(), 90.0f));
        QTest::newRow("beyond 500 m") << stops << 500 << beyond << false;
        // Without a coordinate no distance can be worked out, and the place gets the benefit of
        // the doubt.
        QTest::newRow("no coordinate") << stops << 500 << place(u"Somewhere"_s, NAN, NAN) << true;
    }

    void locationFilter()
    {
        QFETCH(int, types);
        QFETCH(int, maximumDistance);
        QFETCH(Location, result);
        QFETCH(bool, kept);

        Setup setup;
        QVERIFY(setup.valid());
        setup[A]->addAnswer(Answer::withLocations({result}));
        LocationQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto request = locationRequest(ids({A}));
        request.setTypes(Location::Types(types));
        request.setMaximumDistance(maximumDistance);
        model.setManager(&setup.manager);
        model.setRequest(request);
        // Waiting for the end of loading alone would succeed at once, since the model isn't
        // loading before the query has started either. The count makes sure that the backend was
        // asked.
        QTRY_COMPARE(setup[A]->queryCount(), 1);
        QTRY_VERIFY(!model.isLoading());
        // For a place that is filtered out the query still ends normally, just without a row.
        QCOMPARE(model.rowCount(), kept ? 1 : 0);
        if (kept) {
            QCOMPARE(model.index(0).data(Qt::DisplayRole).toString(), result.name());
        }
    }

    void locationMerging_data()
    {
        QTest::addColumn<QList<QList<Location>>>("batches");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("events");

        const auto atEast = place(u"East"_s, 0.5f, 0.51f);
        const auto atWest = place(u"West"_s, 0.5f, 0.49f); // as far as East
        // The later batch is nearer, 0.001 against 0.02 degrees, and moves in above the row that
        // is already there.
        QTest::newRow("by distance") << QList<QList<Location>>{{place(u"Far"_s, 0.5f, 0.52f)}, {place(u"Near"_s, 0.5f, 0.501f)}}
                                     << QStringList{u"Near"_s, u"Far"_s} << QStringList{u"insert 0-0"_s, u"insert 0-0"_s};
        // Both places are 0.01 degrees away. Unlike journeys and stopovers, a location that ties
        // is inserted before the existing one.
        QTest::newRow("equal rank goes first") << QList<QList<Location>>{{atEast}, {atWest}} << QStringList{u"West"_s, u"East"_s}
                                               << QStringList{u"insert 0-0"_s, u"insert 0-0"_s};
        QTest::newRow("without coordinate after the others")
            << QList<QList<Location>>{{place(u"Far"_s, 0.5f, 0.52f), place(u"Nowhere"_s, NAN, NAN)}, {place(u"Near"_s, 0.5f, 0.501f)}}
            << QStringList{u"Near"_s, u"Far"_s, u"Nowhere"_s} << QStringList{u"insert 0-0"_s, u"insert 1-1"_s, u"insert 0-0"_s};
        // East starts as row 0 and is pushed to row 1 when Near comes in above it. The duplicate
        // in the second batch must find it there, hence a change of row 1.
        QTest::newRow("same stop twice") << QList<QList<Location>>{{atEast, place(u"Near"_s, 0.5f, 0.501f)}, {atEast}}
                                         << QStringList{u"Near"_s, u"East"_s} << QStringList{u"insert 0-0"_s, u"insert 0-0"_s, u"change 1-1"_s};
        // names the same once transliterated: 450 m apart (0.00405 degrees), or without coordinates
        QTest::newRow("transliterated name, 450 m apart")
            << QList<QList<Location>>{{place(u"M\u00fcnchen Ost"_s, 0.5f, 0.5f)}, {place(u"Muenchen Ost"_s, 0.50405f, 0.5f)}}
            << QStringList{u"Muenchen Ost"_s} << QStringList{u"insert 0-0"_s, u"change 0-0"_s};
        // The order of the two spellings is reversed against the row above, yet "Muenchen Ost"
        // remains in both. Which name survives a merge is thus not decided by arrival.
        QTest::newRow("transliterated name, no coordinates")
            << QList<QList<Location>>{{place(u"Muenchen Ost"_s, NAN, NAN)}, {place(u"M\u00fcnchen Ost"_s, NAN, NAN)}}
            << QStringList{u"Muenchen Ost"_s} << QStringList{u"insert 0-0"_s, u"change 0-0"_s};
    }

    void locationMerging()
    {
        QFETCH(QList<QList<Location>>, batches);
        LocationQueryModel model;
        mergeBatches(model, locationRequest(ids({A, B, C, D})), batches);
    }

    void locationMergeOrder()
    {
        // the new place is the first argument of the merge: its time zone wins
        auto first = place(u"Alpha"_s, 0.5f, 0.5f);
        first.setTimeZone(QTimeZone("Europe/Berlin"));
        // The two places differ in nothing but the time zone, so they merge into one row and the
        // zone that is left tells which of them was passed first.
        auto second = first;
        second.setTimeZone(QTimeZone("Europe/Vienna"));
        Setup setup;
        QVERIFY(setup.valid());
        setup[A]->addAnswer(Answer::withLocations({first}, Timing::Held));
        setup[B]->addAnswer(Answer::withLocations({second}, Timing::Held));
        // Keeps the reply open, so that the second place is merged by the model and not by the end
        // of the reply.
        setup[D]->addAnswer(Answer::failure(Reply::OtherError, {}, Timing::Held));
        LocationQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setManager(&setup.manager);
        model.setRequest(locationRequest(ids({A, B, D})));
        QTRY_VERIFY(model.isLoading());
        setup[A]->releaseHeld();
        QTest::qWait(0);
        setup[B]->releaseHeld();
        QTest::qWait(0);
        QCOMPARE(model.rowCount(), 1);
        // Vienna belongs to the place that arrived second. With the arguments the other way round,
        // Berlin would be left.
        QCOMPARE(model.locations().front().timeZone().id(), "Europe/Vienna");
        setup[D]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
    }

    void locationMergeLikeLinearSearch_data()
    {
        QTest::addColumn<bool>("byName");
        QTest::newRow("by distance") << false;
        QTest::newRow("by name") << true;
    }

    // the rows and row signals of the first isSame() row in row order, as the model is defined
    void locationMergeLikeLinearSearch()
    {
        // Works out the expected rows the slow way, by scanning all rows with isSame() and then
        // merging or inserting, and holds the model to the same rows and signals. However the
        // model finds duplicates, it may not pick another row than this scan does.
        QFETCH(bool, byName);
        auto request = locationRequest(ids({A, B, C, D}));
        // The expected rows are built without a filter, so the request has to let the generated
        // places through; a maximum of 0 removes the distance limit.
        request.setMaximumDistance(0);
        request.setTypes(Location::Stop | Location::RentedVehicleStation | Location::RentedVehicle);
        if (byName) {
            auto searched = request.location();
            searched.setName(u"Hauptbahnhof"_s);
            // Taking the coordinate away switches the ranking from distance to name, the second
            // data row of this test.
            searched.setCoordinate(NAN, NAN);
            request.setLocation(searched);
        }
        // The fixed seed produces the same places on every run, so a failing round can be
        // repeated.
        QRandomGenerator random(7);
        std::size_t merges = 0;
        for (int round = 0; round < 25; ++round) {
            QList<QList<Location>> batches;
            std::vector<Location> rows;
            std::vector<LocationRank> ranks;
            QStringList events;
            for (int i = 0; i < 3; ++i) {
                // Three batches of 40 in 25 rounds make 3000 places for each data row. The count
                // of merges at the end guards against generated data in which hardly anything
                // coincides and the comparison would prove little.
                const auto batch = nearDuplicateLocations(random, 40);
                batches.push_back(QList<Location>(batch.begin(), batch.end()));
                for (const auto &location : batch) {
                    // Takes the first match from the top. Being the same needn't carry over from
                    // one pair to the next, so several rows can match a place, and the choice
                    // decides which of them changes.
                    const auto same = std::find_if(rows.begin(), rows.end(), [&location](const Location &row) {
                        return Location::isSame(row, location);
                    });
                    // A merged row keeps its position and its old rank, even if merging altered
                    // its name or coordinate. Re-sorting it would call for a move, which the model
                    // is not expected to signal.
                    if (same != rows.end()) {
                        *same = Location::merge(location, *same);
                        events.push_back(u"change %1-%1"_s.arg(same - rows.begin()));
                        ++merges;
                        continue;
                    }
                    auto rank = locationResultRank(request, location);
                    // The lower bound is the first row that doesn't rank before the new one, so a
                    // place with an equal rank is inserted ahead of those already there.
                    const auto row = std::lower_bound(ranks.begin(), ranks.end(), rank, locationRankLessThan) - ranks.begin();
                    rows.insert(rows.begin() + row, location);
                    // Both vectors must grow at the same index. The search above works on the
                    // ranks alone, and its result is used as a row number.
                    ranks.insert(ranks.begin() + row, std::move(rank));
                    events.push_back(u"insert %1-%1"_s.arg(row));
                }
            }

            Setup setup;
            QVERIFY(setup.valid());
            for (qsizetype i = 0; i < batches.size(); ++i) {
                setup[std::size_t(i)]->addAnswer(held(std::vector<Location>(batches[i].begin(), batches[i].end())));
            }
            setup[D]->addAnswer(Answer::failure(Reply::OtherError, u"late"_s, Timing::Held));
            LocationQueryModel model;
            RowLog log(&model);
            model.setManager(&setup.manager);
            model.setRequest(request);
            QTRY_VERIFY(model.isLoading());
            for (std::size_t i = 0; i < 3; ++i) {
                setup[i]->releaseHeld();
                QTest::qWait(0);
            }
            // Comparing the whole sequence also checks the row numbers along the way, which the
            // final rows would not reveal.
            QCOMPARE(log.events, events);
            QCOMPARE(model.locations().size(), rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // The JSON form covers the merged data of a place and not just its name, so a
                // merge with swapped arguments can show here too.
                QCOMPARE(Location::toJson(model.locations()[i]), Location::toJson(rows[i]));
            }
            setup[D]->releaseHeld();
            QTRY_VERIFY(!model.isLoading());
        }
        // the batches must really hold duplicates
        QVERIFY(merges > 500);
    }

    void locationQueryDelay()
    {
        Setup setup;
        QVERIFY(setup.valid());
        setup[A]->addAnswer(Answer::withLocations({place(u"Alpha"_s, 0.5f, 0.5f)}));
        LocationQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy delayChanged(&model, &LocationQueryModel::queryDelayChanged);
        // Set twice with the same value: the second call is no change, so one signal is expected.
        model.setQueryDelay(300);
        model.setQueryDelay(300);
        QCOMPARE(delayChanged.size(), 1);
        QCOMPARE(model.queryDelay(), 300);

        // typing: three changes, each well within the delay of the one before
        model.setManager(&setup.manager);
        // The three requests follow each other by 20 ms and thus fall well inside the 300 ms
        // delay. Just the last one is sent.
        for (const auto name : {"A", "Al", "Alp"}) {
            auto request = locationRequest(ids({A}));
            auto loc = request.location();
            loc.setName(QString::fromLatin1(name));
            request.setLocation(loc);
            model.setRequest(request);
            QTest::qWait(20);
        }
        // The default time limit of this check is several seconds, which leaves ample room for the
        // delay.
        QTRY_COMPARE(model.rowCount(), 1);
        QCOMPARE(setup[A]->queryCount(), 1);
        QCOMPARE(model.request().location().name(), u"Alp"_s);

        // a timer with a negative interval would never fire
        model.setQueryDelay(-5);
        // Negative values become 0. Coming from 300 this is a real change, so a second signal
        // follows.
        QCOMPARE(model.queryDelay(), 0);
        QCOMPARE(delayChanged.size(), 2);
    }

    // --- vehicle layouts ---

    void platformInference_data()
    {
        QTest::addColumn<Stopover>("stopover");
        QTest::addColumn<Positions>("positions");
        QTest::addColumn<QString>("warning");

        // Four sections of a quarter each. Dividing a quarter by 2 or 4 coaches gives binary
        // fractions, which floats hold without rounding.
        const auto abcd = platformOf({{"A", 0.0f, 0.25f}, {"B", 0.25f, 0.5f}, {"C", 0.5f, 0.75f}, {"D", 0.75f, 1.0f}});
        // B lies between two other sections and is filled by its two coaches, so a coach is 0.25 /
        // 2 = 0.125 wide. The one in A needn't fill its section: it is set against the border to
        // B, from 0.125 to 0.25.
        QTest::newRow("forward") << train({coach(u"A"_s), coach(u"B"_s), coach(u"B"_s), coach(u"C"_s), coach(u"C"_s)}, abcd)
                                 << Positions{{0.125f, 0.25f}, {0.25f, 0.375f}, {0.375f, 0.5f}, {0.5f, 0.625f}, {0.625f, 0.75f}} << QString();
        // The same train turned round. The places on the platform are equal, and just the order of
        // the coaches along it is reversed.
        QTest::newRow("backward") << train({coach(u"C"_s), coach(u"C"_s), coach(u"B"_s), coach(u"B"_s), coach(u"A"_s)}, abcd)
                                  << Positions{{0.625f, 0.75f}, {0.5f, 0.625f}, {0.375f, 0.5f}, {0.25f, 0.375f}, {0.125f, 0.25f}} << QString();
        // the run at the far end gets the narrowest width found, not its section's share
        QTest::newRow("last run wider, forward") << train({coach(u"A"_s), coach(u"A"_s), coach(u"B"_s)}, abcd)
                                                 << Positions{{0.0f, 0.125f}, {0.125f, 0.25f}, {0.25f, 0.375f}} << QString();
        // The two coaches in A give a width of 0.125. The single one in B is placed next to them
        // from 0.25 to 0.375 and is not stretched to the end of B at 0.5.
        QTest::newRow("last run wider, backward") << train({coach(u"B"_s), coach(u"A"_s), coach(u"A"_s)}, abcd)
                                                  << Positions{{0.25f, 0.375f}, {0.125f, 0.25f}, {0.0f, 0.125f}} << QString();
        // With no neighbouring section to align to, the coaches share the whole of B: 0.25 / 4 =
        // 0.0625 each.
        QTest::newRow("within one section") << train({coach(u"B"_s), coach(u"B"_s), coach(u"B"_s), coach(u"B"_s)}, abcd)
                                            << Positions{{0.25f, 0.3125f}, {0.3125f, 0.375f}, {0.375f, 0.4375f}, {0.4375f, 0.5f}} << QString();
        // the first run is placed, the rest keep what they had, nothing is re-laid
        QTest::newRow("section missing mid-train")
            << train({coach(u"A"_s), coach(u"X"_s), coach(u"C"_s, 0.9f, 1.0f)}, abcd)
            << Positions{{0.0f, 0.25f}, {-1.0f, -1.0f}, {0.9f, 1.0f}} << u"Failed to find platform section \"X\""_s;
        // widths would turn negative or NaN, and coaches land before the platform
        const auto unknownExtent = platformOf({{"A", 0.0f, 0.25f}, {"B", -1.0f, -1.0f}, {"C", 0.5f, 0.75f}});
        // One section without an extent spoils the whole train: the coach in A stays unplaced too,
        // although its section is known.
        QTest::newRow("section of unknown extent") << train({coach(u"A"_s), coach(u"B"_s), coach(u"C"_s)}, unknownExtent)
                                                   << Positions{{-1.0f, -1.0f}, {-1.0f, -1.0f}, {-1.0f, -1.0f}} << QString();
        // B begins at 0.5 and ends at 0.25, so its length would come out as -0.25.
        const auto reversed = platformOf({{"A", 0.0f, 0.25f}, {"B", 0.5f, 0.25f}});
        QTest::newRow("section ending before its begin") << train({coach(u"A"_s), coach(u"B"_s)}, reversed)
                                                         << Positions{{-1.0f, -1.0f}, {-1.0f, -1.0f}} << QString();
        QTest::newRow("no section named") << train({coach(u"Y"_s), coach(u"Z"_s)}, abcd) << Positions{{-1.0f, -1.0f}, {-1.0f, -1.0f}} << QString();
    }

    void platformInference()
    {
        QFETCH(Stopover, stopover);
        QFETCH(Positions, positions);
        QFETCH(QString, warning);
        // An empty column only means that no message is announced to QtTest. The test doesn't
        // check that none was printed.
        if (!warning.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
        }
        // Writes the positions into the stopover it is given, so the expected values are read from
        // the same object afterwards.
        inferPlatformPositions(stopover);
        // exact: every step is specified in single precision
        QCOMPARE(positionsOf(stopover.vehicleLayout()), positions);
    }

    void vehicleLayoutModel_data()
    {
        QTest::addColumn<Stopover>("layout");
        QTest::addColumn<Positions>("positions");

        const auto ab = platformOf({{"A", 0.0f, 0.5f}, {"B", 0.5f, 1.0f}});
        // One coach per section fills it from end to end, half of the platform each.
        QTest::newRow("inferred") << train({coach(u"A"_s), coach(u"B"_s)}, ab) << Positions{{0.0f, 0.5f}, {0.5f, 1.0f}};
        // Positions from the backend take precedence: inferring them from the sections would have
        // given 0 to 0.5 and 0.5 to 1.
        QTest::newRow("positioned already") << train({coach(u"A"_s, 0.1f, 0.4f), coach(u"B"_s, 0.4f, 0.7f)}, ab)
                                            << Positions{{0.1f, 0.4f}, {0.4f, 0.7f}};
        // A single coach without a section name is enough to leave the whole train unplaced,
        // including the coach that does name one.
        QTest::newRow("coach without section") << train({coach(u"A"_s), coach(QString())}, ab) << Positions{{-1.0f, -1.0f}, {-1.0f, -1.0f}};
    }

    void vehicleLayoutModel()
    {
        QFETCH(Stopover, layout);
        QFETCH(Positions, positions);

        Setup setup;
        QVERIFY(setup.valid());
        setup[A]->addAnswer(Answer::withLayout(layout, Timing::Held));
        VehicleLayoutQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        RowLog log(&model);
        QSignalSpy contentChanged(&model, &VehicleLayoutQueryModel::contentChanged);
        const auto request = layoutRequest();
        model.setManager(&setup.manager);
        model.setRequest(request);

        // the asked stopover at once
        QTRY_VERIFY(model.isLoading());
        // Starting the query already replaces the content: the model shows the stopover of the
        // request, which has no coaches and therefore no rows.
        QCOMPARE(contentChanged.size(), 1);
        QCOMPARE(log.events, QStringList{u"reset"_s});
        QCOMPARE(model.stopover().scheduledPlatform(), u"3"_s);
        QCOMPARE(model.rowCount(), 0);

        setup[A]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        // The second change comes with the end of the reply and is again one reset for stopover
        // and coaches together.
        QCOMPARE(contentChanged.size(), 2);
        QCOMPARE(log.events, (QStringList{u"reset"_s, u"reset"_s}));
        QCOMPARE(positionsOf(model.vehicle()), positions);
        QCOMPARE(model.rowCount(), int(positions.size()));
        const auto first = model.index(0).data(VehicleLayoutQueryModel::VehicleSectionRole).value<VehicleSection>();
        QCOMPARE(first.platformPositionBegin(), positions.front().first);
        // The stopover that was asked about had no platform sections, so these two can only come
        // from the answer.
        QCOMPARE(model.platform().sections().size(), 2u);
        QCOMPARE(model.property("vehicle").value<Vehicle>().name(), u"ICE 1"_s);
        QCOMPARE(model.roleNames().value(256), "vehicleSection");
    }

    // only the end of the reply changes what is shown, not a result that arrived before it
    void vehicleLayoutWaitsForFinish()
    {
        Setup setup;
        QVERIFY(setup.valid());
        const auto ab = platformOf({{"A", 0.0f, 0.5f}, {"B", 0.5f, 1.0f}});
        setup[A]->addAnswer(Answer::withLayout(train({coach(u"A"_s), coach(u"B"_s)}, ab), Timing::Held));
        // As long as B holds its answer back the reply can't finish, although the layout from A is
        // there.
        setup[B]->addAnswer(Answer::failure(Reply::NotFoundError, u"No layout"_s, Timing::Held));
        VehicleLayoutQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        RowLog log(&model);
        QSignalSpy contentChanged(&model, &VehicleLayoutQueryModel::contentChanged);
        auto request = layoutRequest();
        request.setBackendIds(ids({A, B}));
        model.setManager(&setup.manager);
        model.setRequest(request);
        QTRY_VERIFY(model.isLoading());

        setup[A]->releaseHeld();
        auto reply = setup.runningReply<VehicleLayoutReply>();
        QVERIFY(reply);
        // Makes sure that the reply already has the coaches. The unchanged model below is then a
        // matter of waiting and not of a result that hasn't arrived.
        QCOMPARE(reply->stopover().vehicleLayout().sections().size(), 2u);
        // Sent by hand so that the signal has certainly been emitted; the model must not take its
        // content from the reply on it.
        Q_EMIT reply->updated();
        QTest::qWait(0);
        QVERIFY(model.isLoading());
        QCOMPARE(contentChanged.size(), 1);
        QCOMPARE(log.events, QStringList{u"reset"_s});
        QCOMPARE(model.rowCount(), 0);

        // The other backend fails, but the layout that was found counts: the end of the reply
        // brings the coaches from A into view.
        setup[B]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(contentChanged.size(), 2);
        QCOMPARE(log.events, (QStringList{u"reset"_s, u"reset"_s}));
        QCOMPARE(positionsOf(model.vehicle()), (Positions{{0.0f, 0.5f}, {0.5f, 1.0f}}));
    }

    void vehicleLayoutFailureAndClear()
    {
        Setup setup;
        QVERIFY(setup.valid());
        setup[A]->addAnswer(Answer::failure(Reply::OtherError, u"No layout"_s));
        VehicleLayoutQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy contentChanged(&model, &VehicleLayoutQueryModel::contentChanged);
        const auto request = layoutRequest();
        model.setManager(&setup.manager);
        model.setRequest(request);
        QTRY_COMPARE(model.errorMessage(), u"No layout"_s);
        // the failed reply still shows its stopover, the one asked for
        QCOMPARE(contentChanged.size(), 2);
        QCOMPARE(model.stopover().scheduledPlatform(), u"3"_s);

        // a stopover without coaches goes too
        RowLog log(&model);
        model.clear();
        // The log was created just before, so it holds what clear() did and nothing of the query.
        QCOMPARE(log.events, QStringList{u"reset"_s});
        QCOMPARE(contentChanged.size(), 3);
        QVERIFY(model.stopover().scheduledPlatform().isEmpty());
        // Nothing is left to clear, so the second call must add no reset.
        model.clear();
        QCOMPARE(log.events, QStringList{u"reset"_s});

        // and so does it before a query of a request that is not valid
        setup[A]->addAnswer(Answer::failure(Reply::OtherError, u"No layout"_s));
        model.setRequest(request);
        // Three changes so far, one more at the start of this query and one at its end.
        QTRY_COMPARE(contentChanged.size(), 5);
        QTRY_VERIFY(!model.isLoading());
        // A default-constructed request isn't valid, so no query follows it, but the old stopover
        // is still cleared away. That accounts for the single further change.
        model.setRequest(VehicleLayoutRequest());
        QTRY_COMPARE(contentChanged.size(), 6);
        QVERIFY(model.stopover().scheduledPlatform().isEmpty());
    }

    // --- paging ---

    void paging()
    {
        Setup setup;
        QVERIFY(setup.valid());
        JourneyQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        RowLog log(&model);
        QSignalSpy pagingChanged(&model, &JourneyQueryModel::canQueryPrevNextChanged);
        QSignalSpy errorChanged(&model, &AbstractQueryModel::errorMessageChanged);
        QSignalSpy attributionsChanged(&model, &AbstractQueryModel::attributionsChanged);
        fillJourneyModel(model, setup, {trip(at(10, 0), u"S1"_s), trip(at(10, 10), u"S2"_s)});
        QVERIFY(pagingChanged.size() >= 2);

        // a later page: merged into the rows, which stay
        setup[A]->addAnswer(withContexts(held({trip(at(10, 10), u"S2"_s), trip(at(10, 20), u"S3"_s)}), u"n2"_s));
        log.events.clear();
        pagingChanged.clear();
        model.queryNext();
        QVERIFY(model.isLoading());
        // While a page is loading neither direction is offered, which keeps a view from asking
        // twice. One signal covers both properties.
        QVERIFY(!model.canQueryNext());
        QVERIFY(!model.canQueryPrevious());
        QCOMPARE(pagingChanged.size(), 1);
        const auto sent = setup[A]->journeyRequests().back();
        QCOMPARE(sent.context(setup[A]).type, RequestContext::Next);
        // The page is asked for with the context that the first answer supplied.
        QCOMPARE(sent.context(setup[A]).backendContext.toString(), u"n1"_s);
        setup[A]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(labels(model), (QStringList{u"S1"_s, u"S2"_s, u"S3"_s}));
        // S2 is in both pages and is merged into row 1, S3 is new. There is no reset, so a view
        // keeps its scroll position.
        QCOMPARE(log.events, (QStringList{u"change 1-1"_s, u"insert 2-2"_s}));
        QVERIFY(model.canQueryNext());
        // The later page brought no context for the earlier direction. It is still offered,
        // because p1 from the first query is kept.
        QVERIFY(model.canQueryPrevious());
        // One for each of the two queries that have succeeded.
        QCOMPARE(attributionsChanged.size(), 2);

        // a failed earlier page: only its own direction goes
        setup[A]->addAnswer(Answer::failure(Reply::OtherError, u"No earlier trips"_s, Timing::Held));
        model.queryPrevious();
        QCOMPARE(setup[A]->journeyRequests().back().context(setup[A]).backendContext.toString(), u"p1"_s);
        setup[A]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(model.errorMessage(), u"No earlier trips"_s);
        QCOMPARE(errorChanged.size(), 1);
        // The failure uses up the earlier direction, while the later one and the three rows stay
        // as they were.
        QVERIFY(!model.canQueryPrevious());
        QVERIFY(model.canQueryNext());
        QCOMPARE(model.rowCount(), 3);

        // the next page still carries the second page's state; it fails with the same
        // message, which is no change
        setup[A]->addAnswer(Answer::failure(Reply::OtherError, u"No earlier trips"_s, Timing::Held));
        model.queryNext();
        QCOMPARE(setup[A]->journeyRequests().back().context(setup[A]).backendContext.toString(), u"n2"_s);
        setup[A]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        // Starting a page doesn't clear the old message, and an equal text is no change, so the
        // count stays at one. A new request does clear it, as failedQuery() shows.
        QCOMPARE(errorChanged.size(), 1);
        QVERIFY(!model.canQueryNext());
        QCOMPARE(model.rowCount(), 3);
    }

    // each page asks with the context of the page before it in its direction; the other
    // direction keeps the first query's
    void pagingTwice_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("later") << false;
        QTest::newRow("earlier") << true;
    }

    void pagingTwice()
    {
        QFETCH(bool, earlier);
        Setup setup;
        QVERIFY(setup.valid());
        JourneyQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        fillJourneyModel(model, setup, {trip(at(10, 0), u"S1"_s)});

        // The prefixes match the contexts n1 and p1 set by fillJourneyModel(). The number after
        // them counts the pages in that direction.
        const auto own = earlier ? u"p"_s : u"n"_s;
        const auto other = earlier ? u"n"_s : u"p"_s;
        // The request reaches the backend within the call, so the last one recorded belongs to
        // this page.
        const auto page = [&](bool previous) {
            previous ? model.queryPrevious() : model.queryNext();
            return setup[A]->journeyRequests().back().context(setup[A]);
        };
        for (int n = 1; n <= 2; ++n) {
            // what the page offers for the other direction is not taken
            auto answer = held({trip(at(10, 0).addSecs((earlier ? -600 : 600) * n), u"S1"_s + QString::number(n))});
            // Page 1 is sent with number 1 and offers number 2, which page 2 then has to send. For
            // the later direction that is n1, then n2, and n3 stays unused.
            const auto offered = own + QString::number(n + 1);
            const auto ignored = other + u"x"_s;
            setup[A]->addAnswer(earlier ? withContexts(std::move(answer), ignored, offered) : withContexts(std::move(answer), offered, ignored));
            const auto sent = page(earlier);
            QCOMPARE(sent.type, earlier ? RequestContext::Previous : RequestContext::Next);
            QCOMPARE(sent.backendContext.toString(), own + QString::number(n));
            setup[A]->releaseHeld();
            QTRY_VERIFY(!model.isLoading());
        }
        QCOMPARE(model.rowCount(), 3);
        // The labels are S1 with the page number appended. Going earlier, page 1 leaves at 9:50
        // and page 2 at 9:40, so the second page ends up on top.
        QCOMPARE(labels(model), earlier ? (QStringList{u"S12"_s, u"S11"_s, u"S1"_s}) : (QStringList{u"S1"_s, u"S11"_s, u"S12"_s}));

        setup[A]->addAnswer(held(std::vector<Journey>{}));
        // Still number 1 from the first query, and not the x that both pages offered for this
        // direction.
        QCOMPARE(page(!earlier).backendContext.toString(), other + u"1"_s);
        setup[A]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
    }

    void stopoverPaging()
    {
        Setup setup;
        QVERIFY(setup.valid());
        setup[A]->addAnswer(withContexts(held({departure(at(10, 0), u"1"_s)}), u"n1"_s, u"p1"_s));
        // Offers no context at all, so the later direction checked at the end can only be the one
        // kept from the first answer.
        setup[A]->addAnswer(held({departure(at(9, 50), u"0"_s)}));
        StopoverQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setManager(&setup.manager);
        model.setRequest(stopoverRequest(StopoverRequest::QueryDeparture, ids({A})));
        QTRY_VERIFY(model.isLoading());
        setup[A]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        QVERIFY(model.canQueryNext());
        QVERIFY(model.canQueryPrevious());

        model.queryPrevious();
        QCOMPARE(setup[A]->stopoverRequests().back().context(setup[A]).type, RequestContext::Previous);
        setup[A]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(labels(model), (QStringList{u"0"_s, u"1"_s}));
        QVERIFY(model.canQueryNext());
    }

    void refusedPaging_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("empty") << u"empty"_s;
        QTest::newRow("loading") << u"loading"_s;
        QTest::newRow("no manager") << u"no manager"_s;
    }

    void refusedPaging()
    {
        QFETCH(QString, state);
        Setup setup;
        QVERIFY(setup.valid());
        JourneyQueryModel journeys;
        StopoverQueryModel stopovers;
        // The "empty" state leaves both models without manager, request and rows. The other two
        // states begin with a finished query that can be paged.
        if (state != "empty"_L1) {
            fillJourneyModel(journeys, setup, {trip(at(10, 0), u"S1"_s)});
            setup[A]->addAnswer(withContexts(held({departure(at(10, 0), u"1"_s)}), u"n1"_s, u"p1"_s));
            stopovers.setManager(&setup.manager);
            stopovers.setRequest(stopoverRequest(StopoverRequest::QueryDeparture, ids({A})));
            QTRY_VERIFY(stopovers.isLoading());
            setup[A]->releaseHeld();
            QTRY_VERIFY(!stopovers.isLoading());
            QVERIFY(stopovers.canQueryNext());
        }
        if (state == "loading"_L1) {
            setup[A]->addAnswer(held({trip(at(10, 30), u"S2"_s)}));
            setup[A]->addAnswer(held({departure(at(10, 30), u"2"_s)}));
            journeys.queryNext();
            stopovers.queryNext();
            QVERIFY(journeys.isLoading());
            QVERIFY(stopovers.isLoading());
        }
        if (state == "no manager"_L1) {
            // Rows and contexts survive the loss of the manager, so the properties alone don't
            // tell whether a page can be sent; queryNext() has to check for the manager itself.
            journeys.setManager(nullptr);
            stopovers.setManager(nullptr);
            // nothing cleared: paging looks possible
            QVERIFY(journeys.canQueryNext());
        }

        // Taken after the queries that set up the state, so any increase would come from the
        // refused calls.
        const int queries = setup[A]->queryCount();
        QSignalSpy loadingChanged(&journeys, &AbstractQueryModel::loadingChanged);
        QTest::ignoreMessage(QtWarningMsg, "Cannot query next journeys");
        journeys.queryNext();
        QTest::ignoreMessage(QtWarningMsg, "Cannot query previous journeys");
        journeys.queryPrevious();
        QTest::ignoreMessage(QtWarningMsg, "Cannot query next departures");
        stopovers.queryNext();
        QTest::ignoreMessage(QtWarningMsg, "Cannot query previous departures");
        stopovers.queryPrevious();
        QCOMPARE(setup[A]->queryCount(), queries);
        QCOMPARE(loadingChanged.size(), 0);
    }

    // --- re-entrancy ---

    void changeFromRowSignal_data()
    {
        // Expected rows per action: cancelling keeps the one row that was inserted before it,
        // clearing keeps none, and a new request shows just its own trip.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("cancel") << u"cancel"_s << QStringList{u"S1"_s};
        QTest::newRow("clear") << u"clear"_s << QStringList();
        QTest::newRow("new request") << u"request"_s << QStringList{u"S9"_s};
    }

    void changeFromRowSignal()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, rows);

        Setup setup;
        QVERIFY(setup.valid());
        // Three trips in one answer, so two are still to be inserted when the slot steps in after
        // the first.
        setup[A]->addAnswer(held({trip(at(10, 0), u"S1"_s), trip(at(10, 10), u"S2"_s), trip(at(10, 20), u"S3"_s)}));
        setup[D]->addAnswer(Answer::failure(Reply::OtherError, u"late"_s, Timing::Held));
        setup[B]->addAnswer(Answer::withJourneys({trip(at(11, 0), u"S9"_s)}));
        JourneyQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        startJourneyQuery(model, setup, ids({A, D}));
        QPointer<JourneyReply> reply = setup.runningReply<JourneyReply>();
        QVERIFY(reply);

        // a view reacting to the first row
        int inserted = 0;
        // The slot runs directly, in the middle of the model's work on the batch. When it returns,
        // the model has to notice that its reply or its rows are gone and must not go on inserting
        // S2 and S3.
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&]() {
            // Acts on the first insertion alone. The insertion of S9 would otherwise set the next
            // request, and so on.
            if (++inserted > 1) {
                return;
            }
            if (action == "cancel"_L1) {
                model.cancel();
            } else if (action == "clear"_L1) {
                model.clear();
            } else {
                model.setRequest(journeyRequest(ids({B})));
            }
        });
        setup[A]->releaseHeld();
        // cancelled while delivering its own signal: deleted only afterwards
        QTRY_VERIFY(!reply);
        QTRY_COMPARE(labels(model), rows); // the new request's rows come after a turn of the event loop
        QTRY_VERIFY(!model.isLoading());
        // Lets the last backend of the abandoned query answer as well; the rows must not change
        // any more.
        setup[D]->releaseHeld();
        QTest::qWait(10);
        QCOMPARE(labels(model), rows);
    }

    void pageFromLoadingSignal()
    {
        Setup setup;
        QVERIFY(setup.valid());
        JourneyQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        // "load more when loading ends", also after the first query
        setup[A]->addAnswer(withContexts(held({trip(at(10, 0), u"S1"_s)}), u"n1"_s, u"p1"_s));
        setup[A]->addAnswer(withContexts(held({trip(at(10, 10), u"S2"_s)}), u"n2"_s));
        setup[A]->addAnswer(withContexts(held({trip(at(10, 20), u"S3"_s)}), u"n3"_s));
        // Caps the automatic paging: the last page offers a context too and would start a further
        // query without an answer queued for it.
        int pages = 0;
        connect(&model, &AbstractQueryModel::loadingChanged, this, [&]() {
            // The signal is also sent when loading starts, including the start that queryNext()
            // causes from within this slot.
            if (!model.isLoading() && pages < 2) {
                ++pages;
                QVERIFY(model.canQueryNext());
                model.queryNext();
            }
        });
        startJourneyQuery(model, setup, ids({A}));
        for (const auto context : {"n1", "n2"}) {
            setup[A]->releaseHeld();
            // The digit of the context gives the page: for n1 that is 1 + 1 = 2 requests, the
            // first query and one page, and for n2 it is 3.
            QTRY_COMPARE(setup[A]->journeyRequests().size(), std::size_t(context[1] - '0') + 1);
            QCOMPARE(setup[A]->journeyRequests().back().context(setup[A]).backendContext.toString(), QLatin1StringView(context));
            // The page was started while the model was still announcing the end of the reply
            // before it. Finishing off the old one must not reset the loading state of the new
            // one.
            QVERIFY(model.isLoading());
            QVERIFY(setup.runningReply<JourneyReply>()); // the new one, not dropped
        }
        setup[A]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(labels(model), (QStringList{u"S1"_s, u"S2"_s, u"S3"_s}));
        QCOMPARE(pages, 2);
    }

    void pageFromLoadingSignalOfCancel()
    {
        Setup setup;
        QVERIFY(setup.valid());
        JourneyQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        fillJourneyModel(model, setup, {trip(at(10, 0), u"S1"_s)});

        // Answers are used in this order: LATER goes to the page that is cancelled, EARLIER to the
        // one started from the signal.
        setup[A]->addAnswer(held({trip(at(10, 30), u"LATER"_s)}));
        setup[A]->addAnswer(held({trip(at(9, 30), u"EARLIER"_s)}));
        model.queryNext();
        QPointer<JourneyReply> next = setup.runningReply<JourneyReply>();
        QVERIFY(next);
        bool paged = false;
        connect(&model, &AbstractQueryModel::loadingChanged, this, [&]() {
            if (!model.isLoading() && !paged) {
                // Set before the call, because queryPrevious() emits the same signal again.
                paged = true;
                model.queryPrevious();
            }
        });
        // The slot runs inside this call. The model must have let go of the old reply before it
        // sends the signal, or the rest of cancel() would hit the page just started.
        model.cancel();
        QVERIFY(paged);
        QVERIFY(model.isLoading()); // the page started from the signal runs
        // The cancelled reply has to be gone before the next lookup, since runningReply() gives
        // null while there are two.
        QTRY_VERIFY(!next);
        QPointer<JourneyReply> previous = setup.runningReply<JourneyReply>();
        QVERIFY(previous);

        setup[A]->releaseHeld();
        QTRY_VERIFY(!model.isLoading());
        // LATER is missing because its page was cancelled; EARLIER at 9:30 goes above S1.
        QCOMPARE(labels(model), (QStringList{u"EARLIER"_s, u"S1"_s}));
        QTRY_VERIFY(!previous);
    }
};

// The main function without a GUI creates a QCoreApplication, which supplies the event loop the
// waiting checks depend on and needs no display.
QTEST_GUILESS_MAIN(QueryModelTestCase)

#include "querymodeltest.moc"
