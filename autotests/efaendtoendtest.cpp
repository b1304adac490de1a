/*
 * Runs the whole way of an EFA query, from the manager through the backend to a local fixture
 * server and back, once for the full and once for the compact answer form. initTestCase() starts
 * the server, adds one configuration per form and then starts the manager, in that order. The
 * tests send requests through the manager, and answer() picks a fixture file from the path and
 * query that arrive. Since they share one service, init() clears it before each data row, and the
 * tests can compare the number of recorded requests with exact values.
 */
#include "endtoendservice.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "manager.h"
#include "replyptr.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"
#include "testdata.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// one service per answer form, each under its own path of the fixture server
constexpr auto fullBackendId = "test_efa_full"_L1;
constexpr auto compactBackendId = "test_efa_compact"_L1;
// stops the fixture service doesn't know, or fails on
constexpr auto unknownStop = "0"_L1;
constexpr auto failingStop = "500"_L1;

// Joins a fixed JSON part with the two values that differ between the services. They are inserted
// as JSON values, not pasted into the text, so the endpoint needs no escaping.
QByteArray configuration(const QUrl &endpoint, QLatin1StringView form)
{
    // The polygon is written longitude first and closes with its first point. It spans 6.9 to 7.8
    // and 51.3 to 51.7, so both places of the journey test, 7.457/51.516 and 7.22355/51.4787, lie
    // inside the coverage.
    auto config = QJsonDocument::fromJson(
                      "{\"type\":{\"efa\":true},"
                      "\"coverage\":{\"regularCoverage\":{\"region\":[\"DE\"],\"area\":{\"type\":\"Polygon\",\"coordinates\":"
                      "[[[6.9,51.3],[7.8,51.3],[7.8,51.7],[6.9,51.7],[6.9,51.3]]]}}},"
                      "\"timezone\":\"Europe/Berlin\",\"supportedLanguages\":[\"de\"],"
                      "\"Sorvel\":{\"Name\":\"Test service\"}}")
                      .object();
    config.insert(u"options"_s, QJsonObject{{u"endpoint"_s, endpoint.toString()}, {u"xmlOutputFormat"_s, QString(form)}});
    return QJsonDocument(config).toJson();
}

// Has no name and no coordinate, so a request can rest on nothing but the identifier, which is
// filed under the backend's own id.
Location stop(const QString &backendId, const QString &id)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setIdentifier(backendId, id);
    return loc;
}

// Takes latitude first, the reverse of the order in the coverage polygon above.
Location place(float latitude, float longitude)
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// Carries the time zone named in the configuration. QDateTime compares moments, so the checks hold
// on a machine set to another zone too.
QDateTime berlinTime(int hour, int minute)
{
    return QDateTime(QDate(2024, 3, 1), QTime(hour, minute), QTimeZone("Europe/Berlin"));
}

// Parsing the raw query makes the checks independent of the order of its parameters.
QUrlQuery queryOf(const FixtureRequest &request)
{
    return QUrlQuery(QString::fromLatin1(request.query));
}

// answers like an EFA service in the form its path names ("/full/..." or "/compact/...")
FixtureResponse answer(const FixtureRequest &request)
{
    // "/full/XML_DM_REQUEST" starts with a slash, so section 0 is empty, section 1 is "full" and
    // the rest from section 2 on is the command.
    const auto path = QString::fromLatin1(request.path);
    const auto form = path.section(u'/', 1, 1);
    const auto command = path.section(u'/', 2);
    const auto query = queryOf(request);
    const auto xml = [](const QString &file) {
        return FixtureResponse::ok(readFile(file), "text/xml; charset=UTF-8");
    };
    if (command == "XML_STOPFINDER_REQUEST"_L1) {
        return xml(u"efa/%1-stopfinder.xml"_s.arg(form));
    }
    if (command == "XML_DM_REQUEST"_L1) {
        // The two special stops are sorted out first; any other identifier gets the ordinary
        // departures.
        const auto stopId = query.queryItemValue(u"name_dm"_s);
        if (stopId == failingStop) {
            return FixtureResponse::error(500);
        }
        if (stopId == unknownStop) {
            return xml(u"efaendtoend/%1-departures-unknown-stop.xml"_s.arg(form));
        }
        return xml(u"efa/%1-departures.xml"_s.arg(form));
    }
    if (command == "XML_TRIP_REQUEST2"_L1) {
        // Just the command tells a following page from a first search here. That the session is
        // passed on is checked in the test itself.
        if (query.queryItemValue(u"command"_s) == "tripNext"_L1) {
            return xml(u"efaendtoend/%1-trip-later.xml"_s.arg(form));
        }
        return xml(u"efa/%1-trip.xml"_s.arg(form));
    }
    // A wrong path or command thus turns up as a failed reply instead of a plausible answer.
    return FixtureResponse::error(404);
}

}

// The four tests each have a _data() partner that calls addForms(), so they run once per form
// against the same server and manager.
class EfaEndToEndTest : public QObject
{
    Q_OBJECT

private:
    EndToEndService m_service;

    // Column names and types must agree with the QFETCH calls in the tests, hence the explicit
    // QString conversions.
    static void addForms()
    {
        QTest::addColumn<QString>("backendId");
        QTest::addColumn<QString>("form");
        QTest::newRow("full") << QString(fullBackendId) << u"full"_s;
        QTest::newRow("compact") << QString(compactBackendId) << u"compact"_s;
    }

    // Naming the one backend keeps the other form's service out of the query, which the exact
    // request counts depend on. The reply isn't finished yet when it is returned: callers wait
    // with finishesOnce() before they read it.
    ReplyPtr<StopoverReply> departures(const QString &backendId, const QString &stopId) const
    {
        StopoverRequest request(stop(backendId, stopId));
        request.setDateTime(berlinTime(10, 5));
        request.setBackendIds({backendId});
        return ReplyPtr<StopoverReply>(m_service.manager().queryStopover(request));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, so that what is later stored under the standard paths goes to Qt's separate
        // test directories and not to the user's.
        QStandardPaths::setTestModeEnabled(true);
        // The configurations contain the server's address, so it has to listen before they are
        // built.
        QVERIFY(m_service.listen(answer));
        m_service.addConfiguration(fullBackendId, configuration(m_service.url(u"/full/"_s), "full"_L1));
        m_service.addConfiguration(compactBackendId, configuration(m_service.url(u"/compact/"_s), "compact"_L1));
        QVERIFY(m_service.startManager());
    }

    void cleanupTestCase()
    {
        m_service.stop();
    }

    void init()
    {
        m_service.clear();
    }

    void locationSearch_data()
    {
        addForms();
    }

    void locationSearch()
    {
        QFETCH(QString, backendId);
        QFETCH(QString, form);

        Location name;
        name.setName(u"Dortmund"_s);
        LocationRequest request(name);
        request.setBackendIds({backendId});
        ReplyPtr<LocationReply> reply(m_service.manager().queryLocation(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        const auto &result = reply->result();
        const auto hbf = std::find_if(result.begin(), result.end(), [&backendId](const Location &loc) {
            return loc.identifier(backendId) == "20000131"_L1;
        });
        QVERIFY(hbf != result.end());
        QCOMPARE(hbf->type(), Location::Stop);
        QCOMPARE(hbf->locality(), u"Dortmund"_s);
        // About 11 m in latitude, enough room for float rounding.
        QVERIFY(std::abs(hbf->latitude() - 51.51766f) < 0.0001f);

        QCOMPARE(m_service.server().requests().size(), 1u);
        const auto &sent = m_service.server().requests().front();
        QCOMPARE(sent.method, "GET"_ba);
        QCOMPARE(sent.path, "/" + form.toLatin1() + "/XML_STOPFINDER_REQUEST");
        QCOMPARE(queryOf(sent).queryItemValue(u"type_sf"_s), u"any"_s);
        QCOMPARE(queryOf(sent).queryItemValue(u"name_sf"_s), u"Dortmund"_s);

        // the second time from the cache
        ReplyPtr<LocationReply> again(m_service.manager().queryLocation(request));
        QVERIFY(finishesOnce(again.get()));
        QCOMPARE(again->result().size(), result.size());
        // Still the one request from before: the repeated query didn't reach the server.
        QCOMPARE(m_service.server().requests().size(), 1u);
    }

    void departureBoard_data()
    {
        addForms();
    }

    void departureBoard()
    {
        QFETCH(QString, backendId);
        QFETCH(QString, form);

        const auto reply = departures(backendId, u"20000131"_s);
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        const auto &result = reply->result();
        const auto s1 = std::find_if(result.begin(), result.end(), [](const Stopover &s) {
            return s.route().line().name() == "S1"_L1;
        });
        QVERIFY(s1 != result.end());
        QCOMPARE(s1->scheduledDepartureTime(), berlinTime(10, 14));
        QCOMPARE(s1->route().line().mode(), Line::RapidTransit);

        QCOMPARE(m_service.server().requests().size(), 1u);
        const auto sent = queryOf(m_service.server().requests().front());
        QCOMPARE(m_service.server().requests().front().path, "/" + form.toLatin1() + "/XML_DM_REQUEST");
        QCOMPARE(sent.queryItemValue(u"type_dm"_s), u"stop"_s);
        QCOMPARE(sent.queryItemValue(u"name_dm"_s), u"20000131"_s);
        // Hour and minute are sent as four digits without a separator, so 10:05 becomes "1005".
        QCOMPARE(sent.queryItemValue(u"itdTime"_s), u"1005"_s);
    }

    void journeySearchWithNextPage_data()
    {
        addForms();
    }

    void journeySearchWithNextPage()
    {
        QFETCH(QString, backendId);
        QFETCH(QString, form);

        JourneyRequest request(place(51.516f, 7.457f), place(51.4787f, 7.22355f));
        request.setDepartureTime(berlinTime(10, 5));
        request.setBackendIds({backendId});
        ReplyPtr<JourneyReply> reply(m_service.manager().queryJourney(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QVERIFY(!reply->result().empty());
        const auto firstDeparture = reply->result().front().scheduledDepartureTime();
        // The start of the walk to the station, not the train's departure at 10:14.
        QCOMPARE(firstDeparture, berlinTime(10, 10));

        // the next page continues the service's session
        ReplyPtr<JourneyReply> later(m_service.manager().queryJourney(reply->nextRequest()));
        QVERIFY(finishesOnce(later.get()));
        QCOMPARE(later->error(), Reply::NoError);
        QCOMPARE(later->result().size(), 1u);
        const auto &journey = later->result().front();
        QCOMPARE(journey.scheduledDepartureTime(), berlinTime(10, 44));
        QCOMPARE(journey.sections().front().route().line().name(), u"S1"_s);
        QVERIFY(journey.sections().front().to().name().contains("Bochum"_L1));

        QCOMPARE(m_service.server().requests().size(), 2u);
        const auto first = queryOf(m_service.server().requests().front());
        // There is no session yet; "0" asks the service to begin one.
        QCOMPARE(first.queryItemValue(u"sessionID"_s), u"0"_s);
        QCOMPARE(first.queryItemValue(u"itdTripDateTimeDepArr"_s), u"dep"_s);
        const auto next = queryOf(m_service.server().requests().back());
        QCOMPARE(m_service.server().requests().back().path, "/" + form.toLatin1() + "/XML_TRIP_REQUEST2");
        QCOMPARE(next.queryItemValue(u"command"_s), u"tripNext"_s);
        // These are the identifiers in the first page's fixture, so they can only have come
        // through the first reply.
        QCOMPARE(next.queryItemValue(u"sessionID"_s), form == "full"_L1 ? u"EFA02_987654321"_s : u"EFA04_777000222"_s);
        QCOMPARE(next.queryItemValue(u"requestID"_s), u"1"_s);
        // The session already holds the search, so a following page gives no time of its own.
        QVERIFY(!next.hasQueryItem(u"itdTime"_s));
    }

    void serviceErrors_data()
    {
        addForms();
    }

    void serviceErrors()
    {
        QFETCH(QString, backendId);

        // a stop the service doesn't know: no departures, and not asked again for a while
        auto reply = departures(backendId, unknownStop);
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QVERIFY(reply->result().empty());
        // Replaces the finished first reply. The count below stays at 1, so this one was answered
        // without the server.
        reply = departures(backendId, unknownStop);
        QVERIFY(finishesOnce(reply.get()));
        QVERIFY(reply->result().empty());
        QCOMPARE(m_service.server().requests().size(), 1u);

        // a failing service
        reply = departures(backendId, failingStop);
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NetworkError);
        QVERIFY(!reply->errorString().isEmpty());
        QVERIFY(reply->result().empty());
        // One request for the unknown stop and one for the failing stop.
        QCOMPARE(m_service.server().requests().size(), 2u);
    }
};

// The replies need an event loop but no windows, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(EfaEndToEndTest)

#include "efaendtoendtest.moc"
