/*
 * Runs journey, stop and location queries through a real manager against a local HTTP service, so
 * that request building, transport and parsing are tested together. The fixture function picks an
 * answer from the path and query of each request: two kinds come from files, and journeys are
 * encoded on the fly from the requested time. The tests then check both the parsed results and the
 * requests the service recorded. They share one service and manager, set up once, and the service
 * is cleared before each test so that request counts start afresh.
 */
#include "endtoendservice.h"
#include "hafasbinaryjourneywriter.h"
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
namespace Bin = Movari::Test::HafasBinary;

namespace {
constexpr auto backendId = "test_hafasquery"_L1;
// a destination the fixture service answers with the binary format's error word
constexpr auto unknownStop = "8099999"_L1;

// The endpoint is a parameter because the address of the local service is known only at run time.
// The fixed part matters to the tests: bitmask 4 is what turns the train's "Class" attribute into
// LocalTrain, and the coverage polygon, in longitude, latitude order, encloses both Frankfurt and
// Mainz.
QByteArray configuration(const QUrl &endpoint)
{
    auto config = QJsonDocument::fromJson(
                      "{\"type\":{\"hafasQuery\":true},"
                      "\"options\":{\"products\":[{\"bitmasks\":[1,2],\"mode\":\"LongDistanceTrain\"},{\"bitmasks\":[4],\"mode\":\"LocalTrain\"},"
                      "{\"bitmasks\":[16],\"mode\":\"RapidTransit\"},{\"bitmasks\":[32],\"mode\":\"Bus\"}],"
                      "\"standardLocationIdentifierType\":\"ibnr\",\"standardLocationIdentifierCountries\":[80]},"
                      "\"coverage\":{\"regularCoverage\":{\"region\":[\"DE\"],\"area\":{\"type\":\"Polygon\",\"coordinates\":"
                      "[[[8.0,49.8],[8.9,49.8],[8.9,50.3],[8.0,50.3],[8.0,49.8]]]}}},"
                      "\"timezone\":\"Europe/Berlin\",\"supportedLanguages\":[\"de\"],"
                      "\"Sorvel\":{\"Name\":\"Test service\"}}")
                      .object();
    // value() returns a copy, so the changed options have to be inserted into config again;
    // without that the endpoint would be lost.
    auto options = config.value("options"_L1).toObject();
    options.insert(u"endpoint"_s, endpoint.toString());
    config.insert(u"options"_s, options);
    return QJsonDocument(config).toJson();
}

Location station(const QString &name, const QString &ibnr, float latitude, float longitude)
{
    Location loc;
    loc.setName(name);
    loc.setType(Location::Stop);
    loc.setIdentifier(u"ibnr"_s, ibnr);
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// The zone is explicit so that results don't depend on the machine's own. The date has to match
// the base date in journeyAnswer(), or the departure comparisons fail.
QDateTime berlinTime(int hour, int minute)
{
    return QDateTime(QDate(2024, 3, 1), QTime(hour, minute), QTimeZone("Europe/Berlin"));
}

// one direct train departing at @p departure (minutes of the day), 35 minutes long
QByteArray journeyAnswer(uint16_t departure, uint16_t errorWord = 0)
{
    Bin::Answer answer;
    answer.errorWord = errorWord;
    // Days are counted from 1979-12-31, making 1 January 1980 day 1; 1 March 2024 becomes 16132.
    answer.baseDate = uint16_t(QDate(1979, 12, 31).daysTo(QDate(2024, 3, 1)));
    answer.stations = {
        {"Frankfurt(Main)Hbf", 8000105, 8663785, 50107149},
        {"Mainz Hbf", 8000240, 8258723, 50001112},
    };
    Bin::Section section;
    // Indexes into the stations above: 0 is Frankfurt, 1 is Mainz. Reordering that list would turn
    // the train around.
    section.from = 0;
    section.to = 1;
    // Times are packed as hour * 100 + minute: 510 minutes gives 830 for 08:30, and the arrival at
    // 545 gives 905. Nothing wraps at midnight, so a departure at 23:30 arrives at 2405.
    section.departure = uint16_t(departure / 60 * 100 + departure % 60);
    section.arrival = uint16_t((departure + 35) / 60 * 100 + (departure + 35) % 60);
    section.lineName = "RB 75";
    section.attributes = {{"Class", "4"}, {"Direction", "Wiesbaden Hbf"}};
    // An answer with an error word carries no journeys, so the section built above is dropped and
    // its departure doesn't matter.
    if (errorWord == 0) {
        answer.journeys = {Bin::Journey{{section}, {}, {}}};
    }
    return Bin::zlibCompress(Bin::encode(answer));
}

// answers like the service's CGI programs: stop suggestions, station boards and binary journeys
FixtureResponse answer(const FixtureRequest &request)
{
    const QUrlQuery query(QString::fromLatin1(request.query));
    // Matching the end of the path leaves the service free to sit under any prefix, here "/bin/".
    if (request.path.endsWith("/ajax-getstop.exe/de")) {
        return FixtureResponse::ok(readFile(u"hafasquery/getstop-suggestions.js"_s), "text/javascript; charset=UTF-8");
    }
    if (request.path.endsWith("/stboard.exe/de")) {
        return FixtureResponse::ok(readFile(u"hafasquery/stboard-departures.xml"_s), "application/xml");
    }
    if (request.path.endsWith("/query.exe/de")) {
        if (query.queryItemValue(u"REQ0JourneyStopsZ0ID"_s) == "A=1@L="_L1 + unknownStop) {
            return FixtureResponse::ok(journeyAnswer(0, 890), "application/octet-stream");
        }
        // The train leaves 15 minutes after the requested time: 08:15 becomes 495 + 15 = 510, or
        // 08:30. Tying it to the request makes a later page return a later train.
        const auto time = QTime::fromString(query.queryItemValue(u"REQ0JourneyTime"_s), u"hh:mm"_s);
        return FixtureResponse::ok(journeyAnswer(time.hour() * 60 + time.minute() + 15), "application/octet-stream");
    }
    // A request to an unexpected path fails with an HTTP error instead of getting a plausible
    // answer.
    return FixtureResponse::error(404);
}

}

class HafasQueryEndToEndTest : public QObject
{
    Q_OBJECT

private:
    EndToEndService m_service;

    // Only the destination's identifier varies; its name and coordinates remain those of Mainz.
    // Passing unknownStop makes answer() choose the error case.
    JourneyRequest journeyRequest(const QString &destination = u"8000240"_s) const
    {
        JourneyRequest request(station(u"Frankfurt(Main)Hbf"_s, u"8000105"_s, 50.107f, 8.664f), station(u"Mainz Hbf"_s, destination, 50.001f, 8.259f));
        request.setDepartureTime(berlinTime(8, 15));
        request.setBackendIds({backendId});
        return request;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Redirects the standard paths to test locations, keeping the user's own data out of the
        // run. It has to precede anything that looks up such a path.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_service.listen(answer));
        // The service is already listening here, so url() can supply the endpoint, and the
        // configuration is in place before the manager starts.
        m_service.addConfiguration(backendId, configuration(m_service.url(u"/bin/"_s)));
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

    void locationSearch()
    {
        Location place;
        place.setName(u"Frankfurt"_s);
        LocationRequest request(place);
        request.setBackendIds({backendId});
        ReplyPtr<LocationReply> reply(m_service.manager().queryLocation(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QVERIFY(std::any_of(reply->result().begin(), reply->result().end(), [](const Location &loc) {
            return loc.name() == "Frankfurt(Main)Hbf"_L1 && loc.identifier(u"ibnr"_s) == "8000105"_L1;
        }));

        // Exactly one request so far; the repeated query below must leave this count unchanged.
        QCOMPARE(m_service.server().requests().size(), 1u);
        const auto &sent = m_service.server().requests().front();
        QCOMPARE(sent.method, "GET"_ba);
        QCOMPARE(sent.path, "/bin//ajax-getstop.exe/de"_ba);
        QCOMPARE(QUrlQuery(QString::fromLatin1(sent.query)).queryItemValue(u"REQ0JourneyStopsS0G"_s), u"Frankfurt"_s);

        // the second time from the cache
        ReplyPtr<LocationReply> again(m_service.manager().queryLocation(request));
        QVERIFY(finishesOnce(again.get()));
        QCOMPARE(again->result().size(), reply->result().size());
        QCOMPARE(m_service.server().requests().size(), 1u);
    }

    void plainHttpIsInsecure()
    {
        // the fixture service is reached over plain HTTP: not asked unless insecure backends are allowed
        Manager manager;
        Location place;
        place.setName(u"Frankfurt"_s);
        LocationRequest request(place);
        request.setBackendIds({backendId});
        ReplyPtr<LocationReply> reply(manager.queryLocation(request));
        QVERIFY(finishesOnce(reply.get()));
        // The same query finds stops in locationSearch(), so the empty result comes from this
        // manager's default settings. The empty request list shows that nothing was sent.
        QVERIFY(reply->result().empty());
        QVERIFY(m_service.server().requests().empty());
    }

    void departureBoard()
    {
        StopoverRequest request(station(u"Frankfurt(Main)Hbf"_s, u"8000105"_s, 50.107f, 8.664f));
        request.setDateTime(berlinTime(10, 5));
        request.setBackendIds({backendId});
        ReplyPtr<StopoverReply> reply(m_service.manager().queryStopover(request));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(reply->result().size(), 4u);
        const auto ice = std::find_if(reply->result().begin(), reply->result().end(), [](const Stopover &s) {
            return s.route().line().name() == "ICE 123"_L1;
        });
        QVERIFY(ice != reply->result().end());
        // The board is a fixed file that ignores the requested time, hence a date unrelated to the
        // request. Whether the time was passed on is checked in the sent query below.
        QCOMPARE(ice->scheduledDepartureTime(), QDateTime(QDate(2026, 12, 21), QTime(14, 5), QTimeZone("Europe/Berlin")));

        QCOMPARE(m_service.server().requests().size(), 1u);
        const QUrlQuery sent(QString::fromLatin1(m_service.server().requests().front().query));
        QCOMPARE(m_service.server().requests().front().path, "/bin//stboard.exe/de"_ba);
        QCOMPARE(sent.queryItemValue(u"input"_s), u"8000105"_s);
        QCOMPARE(sent.queryItemValue(u"time"_s), u"10:05"_s);
    }

    void journeySearchWithNextPage()
    {
        ReplyPtr<JourneyReply> reply(m_service.manager().queryJourney(journeyRequest()));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NoError);
        QCOMPARE(reply->result().size(), 1u);
        const auto &first = reply->result().front();
        QCOMPARE(first.scheduledDepartureTime(), berlinTime(8, 30));
        QCOMPARE(first.sections().front().route().line().mode(), Line::LocalTrain);
        QCOMPARE(first.sections().front().to().identifier(u"ibnr"_s), u"8000240"_s);

        // the service pages no further itself: the next page asks again from a later time
        ReplyPtr<JourneyReply> later(m_service.manager().queryJourney(reply->nextRequest()));
        QVERIFY(finishesOnce(later.get()));
        QCOMPARE(later->error(), Reply::NoError);
        QCOMPARE(later->result().size(), 1u);
        // first refers into the result of reply, which therefore has to stay alive until this
        // comparison.
        QVERIFY(later->result().front().scheduledDepartureTime() > first.scheduledDepartureTime());

        QCOMPARE(m_service.server().requests().size(), 2u);
        QStringList times;
        for (const auto &sent : m_service.server().requests()) {
            QCOMPARE(sent.path, "/bin//query.exe/de"_ba);
            const QUrlQuery query(QString::fromLatin1(sent.query));
            QCOMPARE(query.queryItemValue(u"REQ0JourneyStopsS0ID"_s), u"A=1@L=8000105"_s);
            QCOMPARE(query.queryItemValue(u"h2g-direct"_s), u"11"_s);
            times.push_back(query.queryItemValue(u"REQ0JourneyTime"_s));
        }
        // Zero-padded hh:mm strings sort in time order, so comparing them as text is enough.
        QCOMPARE(times.front(), u"08:15"_s);
        QVERIFY2(times.back() > times.front(), qPrintable(times.back()));
    }

    void serviceError()
    {
        ReplyPtr<JourneyReply> reply(m_service.manager().queryJourney(journeyRequest(unknownStop)));
        QVERIFY(finishesOnce(reply.get()));
        QCOMPARE(reply->error(), Reply::NotFoundError);
        QVERIFY(reply->result().empty());
        // One recorded request shows that the error was read from the service's answer, not raised
        // before asking.
        QCOMPARE(m_service.server().requests().size(), 1u);
    }
};

// Provides a main() with a QCoreApplication, so the test needs no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(HafasQueryEndToEndTest)

#include "hafasqueryendtoendtest.moc"
