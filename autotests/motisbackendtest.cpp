/*
 * Runs the MOTIS backend and its path query task against a fake network manager, so no server is
 * needed. Request tests compare the JSON that is sent with stored envelopes while the answer stays
 * pending. Answer tests prepare a canned reply, start a query, wait for the reply's finished
 * signal and then look at the result, the cache, the paging contexts or the log. The path tests
 * run the task that fetches the paths of a journey's sections one by one. The fake network manager
 * and the cache on disk are shared, so init() resets both before each test.
 */
#include "motis/motisbackend.h"
#include "motis/motispathquerytask.h"

#include "backendfactory_p.h"
#include "cache.h"
#include "fakenetworkaccessmanager.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "librarydebuglog.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "path.h"
#include "scriptedbackend.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testdata.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <optional>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// The cache lookups below use this ID, so it has to be the one that makeBackend() sets.
constexpr auto backendId = "test_motis"_L1;
// The same string is the backend's configured identifier type and the key under which station()
// stores its ID. If they differed, the backend could not find the ID of a test station.
constexpr auto idType = "motistest"_L1;
constexpr auto endpoint = "https://127.0.0.1/api/"_L1;
// The page bounds used below are relative to this: 1709283600 is t0 + 3600 (09:00 UTC) and
// 1709279400 is t0 - 600 (07:50 UTC).
constexpr qint64 t0 = 1709280000; // 2024-03-01 08:00 UTC

std::unique_ptr<MotisBackend> makeBackend(const QStringList &supportedModes = {}, const QString &url = endpoint)
{
    // through the factory, as the Manager configures it
    const QJsonObject config{
        {u"type"_s, QJsonObject{{u"motis"_s, true}}},
        {u"options"_s,
         QJsonObject{{u"endpoint"_s, url}, {u"locationIdentifierType"_s, idType}, {u"supportedModes"_s, QJsonArray::fromStringList(supportedModes)}}},
    };
    // The cast is unchecked and holds because the configuration above names motis as its type.
    // release() hands the ownership straight to the new pointer.
    std::unique_ptr<MotisBackend> backend(static_cast<MotisBackend *>(BackendFactory::create(config).release()));
    backend->setBackendId(backendId);
    return backend;
}

// A stop with a name, an ID of the configured type and a coordinate. Passing an empty ID and NAN
// leaves just the name to work with.
Location station(const QString &name, const QString &id, float latitude, float longitude)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(name);
    loc.setIdentifier(idType, id);
    loc.setCoordinate(latitude, longitude);
    return loc;
}

Location hbf()
{
    return station(u"Frankfurt (Main) Hbf"_s, u"de-8000105"_s, 50.107145f, 8.663789f);
}

Location mainz()
{
    return station(u"Mainz Hbf"_s, u"de-8000240"_s, 50.0012f, 8.2588f);
}

// Just a coordinate, without name or ID, like an arbitrary point that a journey starts from.
Location place(float latitude, float longitude)
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// The offset is in seconds from t0 and may be negative: utc(-3600) is 07:00 UTC.
QDateTime utc(qint64 offset = 0)
{
    return QDateTime::fromSecsSinceEpoch(t0 + offset, Qt::UTC);
}

QJsonObject expectedEnvelope(const QString &name)
{
    // The file is read once and kept for all rows. An unknown name gives an empty object, which
    // requestEnvelopes() rejects.
    static const auto all = readJsonObject(u"motis/request-envelopes.json"_s);
    return all.value(name).toObject();
}

QString diff(const QJsonObject &actual, const QJsonObject &expected)
{
    return QString::fromUtf8(QJsonDocument(actual).toJson(QJsonDocument::Compact) + "\n  expected: " + QJsonDocument(expected).toJson(QJsonDocument::Compact));
}

// Builds the context that a request for a further page carries. The value is the backend's own
// page bound, and the time is the general one that remains when there is no such bound.
RequestContext pageContext(const MotisBackend *backend, RequestContext::Type type, const QVariant &value, const QDateTime &dt = {})
{
    RequestContext context;
    context.backend = backend;
    context.type = type;
    context.backendContext = value;
    context.dateTime = dt;
    return context;
}

// the Manager sets the pending count right after starting the query
template <typename R, typename Query>
bool start(R &reply, Query query)
{
    // A query that returns false has sent nothing, so its reply must not be left counting on an
    // answer.
    const bool started = query();
    if (started) {
        setPendingOps(&reply, 1);
    }
    return started;
}

bool waitFinished(QSignalSpy &finished)
{
    // The spy is checked before waiting because the signal may already have come: errors() starts
    // three queries and waits for them in turn, and a wait for a signal that is already over would
    // run into the 2 s timeout.
    if (finished.isEmpty() && !finished.wait(2000)) {
        return false;
    }
    // Handling the remaining events lets a second finished signal show up, which the size check
    // then rejects.
    QCoreApplication::processEvents();
    return finished.size() == 1;
}

// every message that is printed, by category
class MessageCapture
{
public:
    // The instance is set before the handler is installed, so that the first message already finds
    // it. There is one static pointer, so only one capture can be active at a time.
    MessageCapture()
    {
        s_current = this;
        m_previousHandler = qInstallMessageHandler(&MessageCapture::handler);
    }
    // The reverse order of the constructor: the previous handler is back in place before the
    // pointer is cleared.
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previousHandler);
        s_current = nullptr;
    }
    // A copy would restore the handler a second time and clear the pointer while the other object
    // is still capturing.
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    // The category has to match exactly, the text may be any part of the message.
    [[nodiscard]] bool contains(QLatin1StringView category, const QString &text) const
    {
        return std::any_of(m_messages.begin(), m_messages.end(), [&](const auto &m) {
            return m.first == category && m.second.contains(text);
        });
    }

private:
    // Messages are stored and not passed on to the previous handler, so they are not printed while
    // a capture is active. A null category is filed under "default", the name Qt uses for messages
    // without a category of their own.
    static void handler(QtMsgType, const QMessageLogContext &context, const QString &msg)
    {
        if (s_current) {
            s_current->m_messages.emplace_back(QString::fromLatin1(context.category ? context.category : "default"), msg);
        }
    }
    // Qt takes a plain function as message handler, which has no object to work on. This pointer
    // leads it to the active capture.
    static inline MessageCapture *s_current = nullptr;
    QtMessageHandler m_previousHandler = nullptr;
    std::vector<std::pair<QString, QString>> m_messages;
};
}

class MotisBackendTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all test functions. Rules and recorded requests would carry over from one test to
    // the next if init() did not clear them.
    FakeNetworkAccessManager m_nam;

    // A body that is not valid JSON gives an empty object instead of an error, so callers have to
    // compare with something that is not empty.
    static QJsonObject sentEnvelope(const RecordedRequest &request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    // walking, cycling and driving sections of one journey, between the given points
    static Journey journeyWith(const std::vector<std::tuple<JourneySection::Mode, IndividualTransport::Mode, Location, Location>> &legs)
    {
        std::vector<JourneySection> sections;
        for (const auto &[mode, itMode, from, to] : legs) {
            JourneySection section;
            section.setMode(mode);
            // For walking and public transport sections the second element of the tuple is
            // ignored; it is there just to fill the place.
            if (mode == JourneySection::IndividualTransport) {
                section.setIndividualTransport(IndividualTransport(itMode));
            }
            section.setFrom(from);
            section.setTo(to);
            // All sections get the same ten minutes, 08:00 to 08:10 UTC. The path tests tell
            // sections apart by mode and end points, not by time.
            section.setScheduledDepartureTime(utc());
            section.setScheduledArrivalTime(utc(600));
            sections.push_back(std::move(section));
        }
        Journey journey;
        journey.setSections(std::move(sections));
        return journey;
    }

    // An answer with a single path of four points, the number that pathTaskRequests() checks for.
    static CannedReply footAnswer()
    {
        return CannedReply::fromFile(u"motis/foot-routing-answer.json"_s, "application/json");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // This has to come before the first use of a cache path. It redirects QStandardPaths to a
        // test location, so that the recursive removal in init() does not hit the user's real
        // cache.
        QStandardPaths::setTestModeEnabled(true);
    }

    // Qt Test calls this before every test function and again before every data row.
    void init()
    {
        // An entry left by an earlier test could satisfy a cache check that is meant for this one,
        // or break one that expects a miss.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari"_L1).removeRecursively();
        m_nam.clearReplies();
        m_nam.clearRequests();
        // Requests without a prepared answer stay open. Tests that only look at what is sent need
        // nothing more.
        m_nam.setDefaultReply(CannedReply::pending());
    }

    void options()
    {
        const auto backend = makeBackend({u"FootPPR"_s, u"Bike"_s});
        const auto &mo = MotisBackend::staticMetaObject;
        // The backend is read as a gadget, through its static meta object, which is also a check
        // that the options are declared as properties under these names.
        QCOMPARE(mo.property(mo.indexOfProperty("endpoint")).readOnGadget(backend.get()).toUrl(), QUrl(endpoint));
        QCOMPARE(mo.property(mo.indexOfProperty("supportedModes")).readOnGadget(backend.get()).toStringList(), (QStringList{u"FootPPR"_s, u"Bike"_s}));
        QCOMPARE(int(backend->capabilities()), 63);
        // The two values differ in the lowest bit only: it is set for the https endpoint and not
        // for the http one.
        QCOMPARE(int(makeBackend({}, u"http://127.0.0.1/api/"_s)->capabilities()), 62);
    }

    // A location with an ID of the configured type can be used directly. A bare coordinate will do
    // only for a journey, and only if the backend supports a mode to get from there to a station.
    void needsLocationQuery_data()
    {
        QTest::addColumn<QStringList>("supportedModes");
        QTest::addColumn<Location>("location");
        // The enum travels through the table as an int and is cast back in the test, so it needs
        // no meta type of its own.
        QTest::addColumn<int>("queryType");
        QTest::addColumn<bool>("needed");
        const auto coordinate = place(50.11f, 8.67f);
        QTest::newRow("station") << QStringList{} << hbf() << int(AbstractBackend::JourneyQuery) << false;
        QTest::newRow("coordinate, no modes") << QStringList{} << coordinate << int(AbstractBackend::JourneyQuery) << true;
        QTest::newRow("coordinate, foot") << QStringList{u"FootPPR"_s} << coordinate << int(AbstractBackend::JourneyQuery) << false;
        // A departure board belongs to a station, so the foot mode that is enough for a journey
        // does not help here.
        QTest::newRow("coordinate, foot, board") << QStringList{u"FootPPR"_s} << coordinate << int(AbstractBackend::StopoverQuery) << true;
        // NAN marks the coordinate as unset. With neither ID nor coordinate the station has to be
        // looked up, whatever modes are supported.
        QTest::newRow("name only, foot") << QStringList{u"FootPPR"_s} << station(u"X"_s, {}, NAN, NAN) << int(AbstractBackend::JourneyQuery) << true;
    }

    void needsLocationQuery()
    {
        QFETCH(QStringList, supportedModes);
        QFETCH(Location, location);
        QFETCH(int, queryType);
        QFETCH(bool, needed);
        QCOMPARE(makeBackend(supportedModes)->needsLocationQuery(location, AbstractBackend::QueryType(queryType)), needed);
    }

    // Each row names the stored envelope that must be sent. "kind" selects the query and also the
    // type the request is unpacked as, so it has to fit the variant in the same row. A context
    // type of 0 means that the request is used without a page context.
    void requestEnvelopes_data()
    {
        QTest::addColumn<QString>("golden");
        QTest::addColumn<QStringList>("supportedModes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("request");
        QTest::addColumn<int>("contextType");
        QTest::addColumn<QVariant>("contextValue");
        QTest::addColumn<QDateTime>("contextTime");

        Location named;
        named.setName(u"Frankfurt"_s);
        QTest::newRow("location by coordinate") << u"location-coordinate"_s << QStringList{} << u"location"_s
                                                << QVariant::fromValue(LocationRequest(place(50.107145f, 8.663789f))) << 0 << QVariant() << QDateTime();
        QTest::newRow("location by name") << u"location-name"_s << QStringList{} << u"location"_s << QVariant::fromValue(LocationRequest(named)) << 0
                                          << QVariant() << QDateTime();

        StopoverRequest board(hbf());
        board.setDateTime(utc());
        QTest::newRow("board") << u"board-initial"_s << QStringList{} << u"board"_s << QVariant::fromValue(board) << 0 << QVariant() << QDateTime();
        // Board pages carry no value of the backend, just a time: one hour after t0 for the next
        // page and one hour before it for the previous one.
        QTest::newRow("board next") << u"board-next"_s << QStringList{} << u"board"_s << QVariant::fromValue(board) << int(RequestContext::Next) << QVariant()
                                    << utc(3600);
        QTest::newRow("board previous") << u"board-previous"_s << QStringList{} << u"board"_s << QVariant::fromValue(board) << int(RequestContext::Previous)
                                        << QVariant() << utc(-3600);

        JourneyRequest departure(hbf(), mainz());
        departure.setDepartureTime(utc());
        JourneyRequest arrival(hbf(), mainz());
        arrival.setArrivalTime(utc());
        const auto noContext = QVariant();
        QTest::newRow("departure") << u"journey-departure"_s << QStringList{} << u"journey"_s << QVariant::fromValue(departure) << 0 << noContext << QDateTime();
        QTest::newRow("arrival") << u"journey-arrival"_s << QStringList{} << u"journey"_s << QVariant::fromValue(arrival) << 0 << noContext << QDateTime();
        // Value and time disagree here, 09:00 UTC against 08:01:39 UTC, so the envelope shows
        // which of the two was used. The request is by arrival while the page goes forward, so
        // paging is also checked against the request's own direction.
        QTest::newRow("next page") << u"journey-next"_s << QStringList{} << u"journey"_s << QVariant::fromValue(arrival) << int(RequestContext::Next)
                                   << QVariant::fromValue(quint64(1709283600)) << utc(99);
        QTest::newRow("previous page") << u"journey-previous"_s << QStringList{} << u"journey"_s << QVariant::fromValue(departure)
                                       << int(RequestContext::Previous) << QVariant::fromValue(quint64(1709279400)) << utc(99);
        // With no bound in the context, the time of 10:00 UTC is all there is to page from.
        QTest::newRow("next page without bound") << u"journey-next-without-bound"_s << QStringList{} << u"journey"_s << QVariant::fromValue(departure)
                                                 << int(RequestContext::Next) << QVariant() << utc(7200);

        // The same request is used for both rows below, once without and once with foot support,
        // so a difference between the envelopes comes from the supported modes alone.
        JourneyRequest coordinates(place(50.11f, 8.67f), place(49.999f, 8.27f));
        coordinates.setDepartureTime(utc());
        coordinates.setAccessModes({IndividualTransport(IndividualTransport::Walk)});
        coordinates.setEgressModes({IndividualTransport(IndividualTransport::Walk)});
        QTest::newRow("coordinates without modes") << u"journey-coordinates-without-modes"_s << QStringList{} << u"journey"_s
                                                   << QVariant::fromValue(coordinates) << 0 << noContext << QDateTime();
        QTest::newRow("coordinates on foot") << u"journey-coordinates-foot"_s << QStringList{u"FootPPR"_s} << u"journey"_s
                                             << QVariant::fromValue(coordinates) << 0 << noContext << QDateTime();

        // Access and egress get different lists, which shows if the two ends are mixed up. Rented,
        // parked and own vehicles are included, and walking appears at the egress end only.
        auto modes = departure;
        modes.setAccessModes({IndividualTransport(IndividualTransport::Bike, IndividualTransport::Rent),
                              IndividualTransport(IndividualTransport::Car, IndividualTransport::Rent), IndividualTransport(IndividualTransport::Bike)});
        modes.setEgressModes({IndividualTransport(IndividualTransport::Car, IndividualTransport::Park), IndividualTransport(IndividualTransport::Car),
                              IndividualTransport(IndividualTransport::Walk)});
        QTest::newRow("access and egress modes") << u"journey-modes"_s << QStringList{u"FootPPR"_s, u"Bike"_s, u"Car"_s, u"CarParking"_s} << u"journey"_s
                                                 << QVariant::fromValue(modes) << 0 << noContext << QDateTime();

        // Each of the three class rows starts from a copy of the plain departure request, so the
        // line modes are all that differs from the "departure" row.
        auto regional = departure;
        regional.setLineModes({Line::Train, Line::LocalTrain});
        QTest::newRow("regional classes") << u"journey-classes-regional"_s << QStringList{} << u"journey"_s << QVariant::fromValue(regional) << 0 << noContext
                                          << QDateTime();
        auto longDistance = departure;
        longDistance.setLineModes({Line::LongDistanceTrain});
        QTest::newRow("long-distance classes") << u"journey-classes-long-distance"_s << QStringList{} << u"journey"_s << QVariant::fromValue(longDistance)
                                               << 0 << noContext << QDateTime();
        auto unknown = departure;
        unknown.setLineModes({Line::Unknown});
        QTest::newRow("no class") << u"journey-classes-unknown"_s << QStringList{} << u"journey"_s << QVariant::fromValue(unknown) << 0 << noContext
                                  << QDateTime();
    }

    void requestEnvelopes()
    {
        QFETCH(QString, golden);
        QFETCH(QStringList, supportedModes);
        QFETCH(QString, kind);
        QFETCH(QVariant, request);
        QFETCH(int, contextType);
        QFETCH(QVariant, contextValue);
        QFETCH(QDateTime, contextTime);

        const auto backend = makeBackend(supportedModes);
        bool started = false;
        if (kind == "location"_L1) {
            LocationReply reply(request.value<LocationRequest>());
            started = backend->queryLocation(reply.request(), &reply, &m_nam);
        } else if (kind == "board"_L1) {
            auto req = request.value<StopoverRequest>();
            // The context is keyed by the backend object, which is created per row. That is why
            // the table holds only its parts and it is put together here.
            if (contextType != 0) {
                req.setContext(backend.get(), pageContext(backend.get(), RequestContext::Type(contextType), contextValue, contextTime));
            }
            StopoverReply reply(req);
            started = backend->queryStopover(req, &reply, &m_nam);
        } else {
            auto req = request.value<JourneyRequest>();
            if (contextType != 0) {
                req.setContext(backend.get(), pageContext(backend.get(), RequestContext::Type(contextType), contextValue, contextTime));
            }
            JourneyReply reply(req);
            started = backend->queryJourney(req, &reply, &m_nam);
        }
        // The reply objects are gone by now. The checks below use the request that the fake
        // network manager recorded.
        QVERIFY(started);
        QCOMPARE(m_nam.requests().size(), 1u);
        const auto &sent = m_nam.lastRequest();
        QCOMPARE(sent.method, "POST"_ba);
        // the envelope names the module: nothing is appended to the endpoint
        QCOMPARE(sent.url, QUrl(endpoint));
        QCOMPARE(sent.header("Content-Type"), "application/json"_ba);
        QVERIFY(sent.header("User-Agent").startsWith("org.halvo.movari/"));
        const auto actual = sentEnvelope(sent);
        const auto expected = expectedEnvelope(golden);
        // A mistyped name in the table and a body that cannot be parsed would both give an empty
        // object, and the two would match. This check rules that out.
        QVERIFY(!expected.isEmpty());
        // The whole objects are compared, so a superfluous key fails the test just like a wrong
        // value.
        QVERIFY2(actual == expected, qPrintable(diff(actual, expected)));
    }

    // A request for rental stations alone must be refused with false before anything is sent.
    // Otherwise the caller would wait for an answer that cannot contain what it asked for.
    void locationOnlyForStops()
    {
        auto request = LocationRequest(place(50.1f, 8.6f));
        request.setTypes(Location::RentedVehicleStation);
        LocationReply reply(request);
        QVERIFY(!makeBackend()->queryLocation(request, &reply, &m_nam));
        QVERIFY(m_nam.requests().empty());
    }

    // An empty message means that the exact text is left open; errors() then only requires that
    // there is one.
    void errors_data()
    {
        QTest::addColumn<CannedReply>("answer");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        // The body decides before the HTTP status does: status 500 with a readable MOTIS error is
        // reported as InvalidRequestError with the server's reason, not as NetworkError.
        auto refused = CannedReply::fromFile(u"motis/error-answer.json"_s, "application/json", 500);
        QTest::newRow("server error over HTTP 500") << refused << int(Reply::InvalidRequestError) << u"access: station not found"_s;
        // The server's error has no reason to show here, so a general sentence has to take its
        // place.
        QTest::newRow("server error without reason") << CannedReply::fromFile(u"motis/error-without-reason-answer.json"_s, "application/json")
                                                     << int(Reply::InvalidRequestError) << u"The server refused the request"_s;
        // Here the body is no envelope, so the HTTP status is all that is left and the result is a
        // NetworkError.
        QTest::newRow("HTTP error") << CannedReply::httpError(502, "<html>Bad Gateway</html>") << int(Reply::NetworkError) << QString();
        // This row and the next one are no transport errors: the answer arrives but holds nothing
        // usable, once HTML and once an envelope without content. Both end as OtherError.
        QTest::newRow("not an envelope") << CannedReply::withBody("<html>maintenance</html>", "text/html") << int(Reply::OtherError) << QString();
        QTest::newRow("no content") << CannedReply::json("{\"content_type\":\"LookupGeoStationResponse\"}") << int(Reply::OtherError) << QString();
    }

    // Sends the same bad answer to a location, a journey and a board query, since all three must
    // report it in the same way.
    void errors()
    {
        QFETCH(CannedReply, answer);
        QFETCH(int, error);
        QFETCH(QString, message);
        m_nam.setDefaultReply(answer);
        const auto backend = makeBackend();

        const LocationRequest locationRequest(place(50.1f, 8.6f));
        LocationReply location(locationRequest);
        QSignalSpy locationFinished(&location, &Reply::finished);
        QVERIFY(start(location, [&] { return backend->queryLocation(locationRequest, &location, &m_nam); }));
        QJsonObject journeyAnswerless;
        JourneyRequest journeyRequest(hbf(), mainz());
        JourneyReply journey(journeyRequest);
        QSignalSpy journeyFinished(&journey, &Reply::finished);
        QVERIFY(start(journey, [&] { return backend->queryJourney(journeyRequest, &journey, &m_nam); }));
        // The inner parentheses are needed: without them C++ would read the line as the
        // declaration of a function.
        StopoverReply board((StopoverRequest(hbf())));
        QSignalSpy boardFinished(&board, &Reply::finished);
        // All three queries are under way before the first wait, so a reply may finish while
        // another one is being waited for. waitFinished() allows for that.
        QVERIFY(start(board, [&] { return backend->queryStopover(board.request(), &board, &m_nam); }));

        QVERIFY(waitFinished(locationFinished));
        QVERIFY(waitFinished(journeyFinished));
        QVERIFY(waitFinished(boardFinished));
        // The casts to the common base give the list a single element type, which the three
        // different reply classes would not have.
        for (const Reply *reply : {static_cast<Reply *>(&location), static_cast<Reply *>(&journey), static_cast<Reply *>(&board)}) {
            QCOMPARE(int(reply->error()), error);
            QVERIFY(!reply->errorString().isEmpty());
            if (!message.isEmpty()) {
                QCOMPARE(reply->errorString(), message);
            }
        }
        // nothing is cached for a failure: neither an empty location list nor a negative journey
        QCOMPARE(Cache::lookupLocation(backendId, locationRequest.cacheKey()).type, CacheHitType::Miss);
        // A negative entry here would hide the connection from later searches although the server
        // had only failed for the moment.
        QCOMPARE(Cache::lookupJourney(backendId, journeyRequest.cacheKey()).type, CacheHitType::Miss);
    }

    // The counterpart of errors(): an answer without any result still counts as a success and is
    // cached.
    void locationAnswer()
    {
        m_nam.setDefaultReply(CannedReply::fromFile(u"motis/guesser-empty-guesses-answer.json"_s, "application/json"));
        Location named;
        named.setName(u"München"_s);
        const LocationRequest request(named);
        LocationReply reply(request);
        QSignalSpy finished(&reply, &Reply::finished);
        const auto backend = makeBackend();
        QVERIFY(start(reply, [&] { return backend->queryLocation(request, &reply, &m_nam); }));
        QVERIFY(waitFinished(finished));
        QVERIFY(reply.result().empty());
        // an empty answer is an answer: cached for a month like any other
        const auto entry = Cache::lookupLocation(backendId, request.cacheKey());
        // A positive hit with no data is expected, not a negative hit. A caller that reads the
        // cache therefore has to cope with an empty list.
        QCOMPARE(entry.type, CacheHitType::PositiveHit);
        QVERIFY(entry.data.empty());
    }

    // Both rows use the same canned board, which yields two departures and two arrivals. Mixing up
    // the directions does not change the count; it shows in the times checked at the end.
    void boardDirection_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("count");
        QTest::newRow("departures") << int(StopoverRequest::QueryDeparture) << 2;
        QTest::newRow("arrivals") << int(StopoverRequest::QueryArrival) << 2;
    }

    void boardDirection()
    {
        QFETCH(int, mode);
        QFETCH(int, count);
        m_nam.setDefaultReply(CannedReply::fromFile(u"motis/station-board-answer.json"_s, "application/json"));
        StopoverRequest request(hbf());
        request.setMode(StopoverRequest::Mode(mode));
        StopoverReply reply(request);
        QSignalSpy finished(&reply, &Reply::finished);
        const auto backend = makeBackend();
        QVERIFY(start(reply, [&] { return backend->queryStopover(request, &reply, &m_nam); }));
        QVERIFY(waitFinished(finished));
        QCOMPARE(reply.result().size(), std::size_t(count));
        for (const auto &stop : reply.result()) {
            // A stop at the start or end of a line may have just one of the two times, so only the
            // one for the requested direction is required.
            QVERIFY(mode == StopoverRequest::QueryDeparture ? stop.scheduledDepartureTime().isValid() : stop.scheduledArrivalTime().isValid());
        }
    }

    // The interval is a piece of raw JSON that is placed between braces, and an empty one gives an
    // empty object. In the expected values 0 stands for a page that must not be offered.
    void journeyContexts_data()
    {
        QTest::addColumn<QByteArray>("interval");
        QTest::addColumn<quint64>("previous");
        QTest::addColumn<quint64>("next");
        QTest::newRow("both bounds") << "\"interval_begin\":1709279400,\"interval_end\":1709283600"_ba << quint64(1709279400) << quint64(1709283600);
        // a missing bound is no page
        QTest::newRow("no bounds") << QByteArray() << quint64(0) << quint64(0);
        QTest::newRow("end only") << "\"interval_end\":1709283600"_ba << quint64(0) << quint64(1709283600);
    }

    void journeyContexts()
    {
        QFETCH(QByteArray, interval);
        QFETCH(quint64, previous);
        QFETCH(quint64, next);
        // One real connection is taken from the stored answer, because the reply needs a result to
        // succeed. A wrong key in this chain would give an empty object, not an error.
        const auto connection = readJsonObject(u"motis/routing-answer.json"_s)
                                    .value("content"_L1)
                                    .toObject()
                                    .value("connections"_L1)
                                    .toArray()
                                    .at(0)
                                    .toObject();
        auto content = QJsonDocument::fromJson("{" + interval + "}").object();
        content.insert(u"connections"_s, QJsonArray{connection});
        m_nam.setDefaultReply(CannedReply::json(QJsonDocument(QJsonObject{{u"content_type"_s, u"RoutingResponse"_s}, {u"content"_s, content}}).toJson()));

        const auto backend = makeBackend();
        JourneyRequest request(hbf(), mainz());
        request.setArrivalTime(utc());
        JourneyReply reply(request);
        QSignalSpy finished(&reply, &Reply::finished);
        QVERIFY(start(reply, [&] { return backend->queryJourney(request, &reply, &m_nam); }));
        QVERIFY(waitFinished(finished));
        QCOMPARE(reply.result().size(), 1u);

        const auto nextContext = reply.nextRequest().context(backend.get());
        const auto previousContext = reply.previousRequest().context(backend.get());
        // Without a bound the context has to stay at Initial. Offering a page with bound 0 would
        // send the user to the year 1970.
        QCOMPARE(nextContext.type, next ? RequestContext::Next : RequestContext::Initial);
        // An unset variant converts to 0, so this line covers the rows without a bound as well.
        QCOMPARE(nextContext.backendContext.toULongLong(), next);
        QCOMPARE(previousContext.type, previous ? RequestContext::Previous : RequestContext::Initial);
        QCOMPARE(previousContext.backendContext.toULongLong(), previous);
    }

    // Runs the same location query with the library's debug output off and then on. Where the user
    // is and what the server answered may appear in the library's own category only, and only
    // while debug output is on.
    void bodiesOnlyAtDebugLevel()
    {
        m_nam.setDefaultReply(CannedReply::fromFile(u"motis/geo-station-answer.json"_s, "application/json"));
        const auto backend = makeBackend();
        for (const bool coreDebug : {false, true}) {
            // the test environment turns the library's debug output off
            std::optional<LibraryDebugLog> debugLog;
            if (coreDebug) {
                // The object lives for one pass of the loop, so debug output is limited to that
                // pass.
                debugLog.emplace();
            }
            // A new capture in each pass starts with an empty list, so messages of the first pass
            // cannot satisfy the checks of the second.
            MessageCapture messages;
            const LocationRequest request(place(50.123456f, 8.6f));
            LocationReply reply(request);
            QSignalSpy finished(&reply, &Reply::finished);
            QVERIFY(start(reply, [&] { return backend->queryLocation(request, &reply, &m_nam); }));
            QVERIFY(waitFinished(finished));
            // the user's coordinate and the answer never go to the default category
            QVERIFY(!messages.contains("default"_L1, u"50.123"_s));
            QVERIFY(!messages.contains("default"_L1, u"Frankfurt"_s));
            // Checks both directions at once: the text must be absent with debug output off and
            // present with it on. The shortened number avoids the last digits, which a float does
            // not hold exactly.
            QCOMPARE(messages.contains("org.halvo.movari"_L1, u"50.123"_s), coreDebug);
            QCOMPARE(messages.contains("org.halvo.movari"_L1, u"Frankfurt (Main) Hbf"_s), coreDebug);
        }
    }

    // The backend supports no modes, so there is no path to ask for. The signal must then come
    // from within queryNextPath(), which is why the count is checked without waiting.
    void pathTaskFinishesAtOnceWithoutModes()
    {
        const auto backend = makeBackend();
        JourneyReply reply((JourneyRequest()));
        std::vector<Journey> journeys{journeyWith({{JourneySection::Walking, IndividualTransport::Walk, place(50.11f, 8.67f), hbf()}})};
        // The task is not deleted here. It belongs to the reply and goes away with it, as
        // pathTaskDroppedWithReply() checks.
        auto task = new MotisPathQueryTask(&reply, std::move(journeys), backend.get(), &m_nam);
        QSignalSpy finished(task, &AbstractAsyncTask::finished);
        task->queryNextPath();
        QCOMPARE(finished.size(), 1);
        QVERIFY(m_nam.requests().empty());
        QCOMPARE(task->takeJourneys().size(), 1u);
    }

    // Two journeys with seven sections lead to four requests. The 10 m walk and the train need
    // none, and the walk that starts some 4 m from an earlier one reuses that one's path.
    void pathTaskRequests()
    {
        // 10 m is too short for a request, 11 m is not
        const auto a = place(50.0f, 8.0f);
        auto tenMetres = place(50.0f + float(10.0 / 111194.93), 8.0f);
        auto elevenMetres = place(50.0f + float(11.2 / 111194.93), 8.0f);
        // One degree of latitude is about 111194.93 m, and a float near 50 moves in steps of about
        // 0.4 m. The distances are therefore checked first, as the rest depends on the points
        // lying on either side of the limit.
        QCOMPARE(JourneySection(journeyWith({{JourneySection::Walking, IndividualTransport::Walk, a, tenMetres}}).sections()[0]).distance(), 10);
        QCOMPARE(JourneySection(journeyWith({{JourneySection::Walking, IndividualTransport::Walk, a, elevenMetres}}).sections()[0]).distance(), 11);

        const auto start = place(50.11f, 8.67f);
        const auto startNearby = place(50.11003f, 8.67003f); // some 4 m away
        // The coordinate of mainz() without its name and ID, so the sections that start here are
        // identified by position alone.
        const auto mainzWest = place(50.0012f, 8.2588f);
        const auto end = place(49.999f, 8.27f);
        std::vector<Journey> journeys{
            journeyWith({{JourneySection::Walking, IndividualTransport::Walk, a, tenMetres},
                         {JourneySection::Walking, IndividualTransport::Walk, start, hbf()},
                         {JourneySection::PublicTransport, IndividualTransport::Walk, hbf(), mainz()},
                         {JourneySection::IndividualTransport, IndividualTransport::Bike, mainzWest, end}}),
            journeyWith({{JourneySection::Walking, IndividualTransport::Walk, startNearby, hbf()},
                         {JourneySection::IndividualTransport, IndividualTransport::Car, mainzWest, end},
                         {JourneySection::Walking, IndividualTransport::Walk, a, elevenMetres}}),
        };

        // This answer is used up by the first walk. The last walk, asked for after the bike and
        // the car, gets the empty answer from the rule added at the end.
        m_nam.addReply(FakeNetworkAccessManager::contains("/ppr/route"), footAnswer(), FakeNetworkAccessManager::Once);
        m_nam.addReply(FakeNetworkAccessManager::contains("\"profile\":\"bike\""),
                       CannedReply::fromFile(u"motis/osrm-odd-answer.json"_s, "application/json"));
        m_nam.addReply(FakeNetworkAccessManager::contains("\"profile\":\"car\""),
                       CannedReply::json("{\"content_type\":\"OSRMViaRouteResponse\",\"content\":{\"polyline\":{\"coordinates\":[]}}}"));
        m_nam.addReply(FakeNetworkAccessManager::contains("/ppr/route"),
                       CannedReply::fromFile(u"motis/foot-routing-empty-answer.json"_s, "application/json"));

        const auto backend = makeBackend({u"FootPPR"_s, u"Bike"_s, u"Car"_s});
        JourneyReply reply((JourneyRequest()));
        auto task = new MotisPathQueryTask(&reply, std::move(journeys), backend.get(), &m_nam);
        QSignalSpy finished(task, &AbstractAsyncTask::finished);
        task->queryNextPath();
        // The task must still be busy after the first call. It goes on by itself as each answer
        // arrives, with no further call from here.
        QVERIFY(finished.isEmpty());
        QVERIFY(finished.wait(2000));
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 1);

        // strictly one after the other; the walk near the first one's ends shares its path,
        // the bike and the car between the same points each need their own
        QStringList targets;
        for (const auto &sent : m_nam.requests()) {
            const auto envelope = sentEnvelope(sent);
            // Walks have no profile string, so their entry ends in the space; the bike and the car
            // share a target and differ in the profile.
            targets.push_back(envelope.value("destination"_L1).toObject().value("target"_L1).toString() + u' '
                              + envelope.value("content"_L1).toObject().value("profile"_L1).toString());
        }
        // The order is that of the sections, journey by journey. The bike and the car run between
        // the same two points, so comparing the points alone would wrongly merge them.
        QCOMPARE(targets, (QStringList{u"/ppr/route "_s, u"/osrm/via bike"_s, u"/osrm/via car"_s, u"/ppr/route "_s}));
        const auto &requests = m_nam.requests();
        QVERIFY2(sentEnvelope(requests[0]) == expectedEnvelope(u"path-foot"_s), qPrintable(diff(sentEnvelope(requests[0]), expectedEnvelope(u"path-foot"_s))));
        QVERIFY2(sentEnvelope(requests[1]) == expectedEnvelope(u"path-bike"_s), qPrintable(diff(sentEnvelope(requests[1]), expectedEnvelope(u"path-bike"_s))));

        const auto result = task->takeJourneys();
        const auto &first = result[0].sections();
        // The 10 m walk was never asked for and stays without a path, as does the train in the
        // third place.
        QVERIFY(first[0].path().isEmpty());
        QCOMPARE(first[1].path().sections().size(), 1u);
        QCOMPARE(first[1].path().sections()[0].path().size(), 4);
        QVERIFY(first[2].path().isEmpty());
        QCOMPARE(first[3].path().sections()[0].path().size(), 3);
        const auto &second = result[1].sections();
        QCOMPARE(second[0].path().sections().size(), 1u);
        // The reused path is the same line as that of the first walk; it is not adjusted to the
        // slightly different start.
        QCOMPARE(second[0].path().sections()[0].path(), first[1].path().sections()[0].path());
        // an empty answer is stored as it is; the section is not asked for again
        QVERIFY(second[1].path().isEmpty());
        QVERIFY(second[2].path().isEmpty());
        delete task;
    }

    // The bike request in the middle fails. The walk before it keeps its path, and the walk after
    // it is not asked for, although the foot rule would still answer it.
    void pathTaskStopsAtFailure()
    {
        std::vector<Journey> journeys{
            journeyWith({{JourneySection::Walking, IndividualTransport::Walk, place(50.11f, 8.67f), hbf()},
                         {JourneySection::IndividualTransport, IndividualTransport::Bike, place(50.0012f, 8.2588f), place(49.999f, 8.27f)},
                         {JourneySection::Walking, IndividualTransport::Walk, mainz(), place(49.999f, 8.27f)}}),
        };
        m_nam.addReply(FakeNetworkAccessManager::contains("/ppr/route"), footAnswer());
        m_nam.addReply(FakeNetworkAccessManager::contains("/osrm/via"), CannedReply::fromFile(u"motis/error-answer.json"_s, "application/json"));

        const auto backend = makeBackend({u"FootPPR"_s, u"Bike"_s});
        JourneyReply reply((JourneyRequest()));
        auto task = new MotisPathQueryTask(&reply, std::move(journeys), backend.get(), &m_nam);
        QSignalSpy finished(task, &AbstractAsyncTask::finished);
        task->queryNextPath();
        QVERIFY(finished.wait(2000));
        // The short wait gives a third request or a second finished signal time to appear before
        // both are counted.
        QTest::qWait(20);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_nam.requests().size(), 2u);
        const auto result = task->takeJourneys();
        QVERIFY(!result[0].sections()[0].path().isEmpty());
        QVERIFY(result[0].sections()[1].path().isEmpty());
        QVERIFY(result[0].sections()[2].path().isEmpty());
    }

    // The reply can be destroyed while a path is still being fetched, for example when the user
    // leaves the search. The task and its running network request must then go with it.
    void pathTaskDroppedWithReply()
    {
        m_nam.setDefaultReply(CannedReply::pending());
        const auto backend = makeBackend({u"FootPPR"_s});
        auto reply = std::make_unique<JourneyReply>(JourneyRequest());
        std::vector<Journey> journeys{journeyWith({{JourneySection::Walking, IndividualTransport::Walk, place(50.11f, 8.67f), hbf()}})};
        // QPointer becomes null when the object is deleted, so the test can see the deletion
        // without touching freed memory.
        QPointer<MotisPathQueryTask> task = new MotisPathQueryTask(reply.get(), std::move(journeys), backend.get(), &m_nam);
        task->queryNextPath();
        QCOMPARE(m_nam.runningReplyCount(), 1);
        reply.reset();
        QVERIFY(!task);
        QCOMPARE(m_nam.runningReplyCount(), 0);
        // Lets any answer that was held back arrive after the deletion. It must no longer reach
        // the task or the reply, both of which are gone.
        m_nam.finishHeldReplies();
        QCoreApplication::processEvents();
    }
};

QTEST_GUILESS_MAIN(MotisBackendTest)

#include "motisbackendtest.moc"
