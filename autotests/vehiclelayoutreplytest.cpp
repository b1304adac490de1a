/*
 * Runs layout requests against scripted backends and checks how the reply reworks, merges and
 * reports what they return. Coach descriptions such as "P0.1 E0.3" become a train in vehicle(),
 * pass through a VehicleLayoutReply and come back as short text from describe(), so a data row
 * reads as input and expected output. Test mode has to be on before init() first runs, because
 * init() wipes the cache directory ahead of each test. The scripted backends belong to the test
 * object and are dropped after each test function.
 */
#include "cache.h"
#include "scriptedbackend.h"
#include "testdata.h"
#include "vehiclelayoutreply.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Movari;
using namespace Movari::Test;

using Answer = ScriptedBackend::Answer;

namespace {
// Built from fixed values, so two calls give equal stopovers: tests put one into the request and
// build backend answers on another, which then describe the same departure.
Stopover requestedStopover()
{
    Line line;
    line.setName(u"ICE 1005"_qs);
    line.setMode(Line::LongDistanceTrain);
    Route route;
    route.setLine(line);
    Location stop;
    stop.setType(Location::Stop);
    stop.setName(u"Berlin Hbf"_qs);
    Stopover s;
    s.setRoute(route);
    s.setStopPoint(stop);
    s.setScheduledDepartureTime(QDateTime(QDate(2024, 1, 15), QTime(9, 4), Qt::UTC));
    return s;
}

// Read in both directions: vehicle() turns a letter into a type, describe() turns a type into its
// letter. Letters and types must both stay unique, since the two loops run through the whole table
// without stopping at a match.
constexpr struct {
    char letter;
    VehicleSection::Type type;
} TypeLetters[] = {
    {'P', VehicleSection::PassengerCar}, {'E', VehicleSection::Engine},        {'W', VehicleSection::PowerCar},
    {'C', VehicleSection::ControlCar},   {'R', VehicleSection::RestaurantCar}, {'U', VehicleSection::UnknownType},
};

/** Sections from "P0.6 E0.1-b ...": type letter, platform position (none: unknown), "-f"/"-b" for a missing passage;
 *  each named after its place in the description. */
Vehicle vehicle(const QString &description, Vehicle::Direction direction)
{
    std::vector<VehicleSection> sections;
    const auto tokens = description.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < tokens.size(); ++i) {
        auto token = tokens[i];
        VehicleSection s;
        // The name records the place in the description, so a coach can still be recognised after
        // sorting: in "P0.6 P0.1 P0.3" the coach at 0.6 is named 0 and is expected last.
        s.setName(QString::number(i));
        for (const auto &t : TypeLetters) {
            if (token.at(0) == QLatin1Char(t.letter)) {
                s.setType(t.type);
            }
        }
        // Both passages are open unless a suffix closes one. The suffix has to be cut off before
        // the position is read, as toFloat() yields 0 for text like "0.2-b".
        auto sides = VehicleSection::Sides(VehicleSection::Front | VehicleSection::Back);
        if (token.endsWith(QLatin1String("-f"))) {
            sides &= ~VehicleSection::Sides(VehicleSection::Front);
            token.chop(2);
        } else if (token.endsWith(QLatin1String("-b"))) {
            sides &= ~VehicleSection::Sides(VehicleSection::Back);
            token.chop(2);
        }
        s.setConnectedSides(sides);
        // A lone letter leaves the position at its default, which is how a row states an unknown
        // one; "P0.6" spans 0.6 to 0.65.
        if (token.size() > 1) {
            const auto pos = token.mid(1).toFloat();
            s.setPlatformPositionBegin(pos);
            s.setPlatformPositionEnd(pos + 0.05f);
        }
        sections.push_back(s);
    }
    Vehicle v;
    v.setDirection(direction);
    v.setSections(std::move(sections));
    return v;
}

/** "C1[B] P0[F]": type letter, name and the passages left. */
QString describe(const Vehicle &v)
{
    // Keeps the order of the sections, so comparing the text also checks the sorting. A coach
    // without passages ends in empty brackets, as in "E2[]".
    QStringList l;
    for (const auto &s : v.sections()) {
        QString text;
        for (const auto &t : TypeLetters) {
            if (t.type == s.type()) {
                text += QLatin1Char(t.letter);
            }
        }
        text += s.name() + QLatin1Char('[');
        if (s.connectedSides() & VehicleSection::Front) {
            text += QLatin1Char('F');
        }
        if (s.connectedSides() & VehicleSection::Back) {
            text += QLatin1Char('B');
        }
        l.push_back(text + QLatin1Char(']'));
    }
    return l.join(QLatin1Char(' '));
}
}

class VehicleLayoutReplyTest : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<ScriptedBackend>> m_backends;

    ScriptedBackend *backend(const char *id)
    {
        // Held through a pointer, so that growing the vector for a second backend leaves the
        // address handed out for the first one valid.
        m_backends.push_back(std::make_unique<ScriptedBackend>(QString::fromLatin1(id)));
        return m_backends.back().get();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // init() deletes the whole generic cache directory. Test mode redirects that path to a
        // separate test location; without it the user's own cache would be deleted.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).removeRecursively();
    }

    void cleanup()
    {
        // Replies are locals of the test functions, so they are gone before the backends they used
        // are destroyed here.
        m_backends.clear();
    }

    void layoutRework_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("expected");

        // Positions 0.1, 0.3 and 0.6 belong to coaches 1, 2 and 0. The ends of the train lose
        // their outer passage: no front on the first coach, no back on the last.
        QTest::newRow("platform order") << u"P0.6 P0.1 P0.3"_qs << int(Vehicle::UnknownDirection) << u"P1[B] P2[FB] P0[F]"_qs;
        QTest::newRow("forward: leading passenger car drives") << u"P0.1 P0.3"_qs << int(Vehicle::Forward) << u"C0[B] P1[F]"_qs;
        QTest::newRow("backward: trailing passenger car drives") << u"P0.1 P0.3"_qs << int(Vehicle::Backward) << u"P0[B] C1[F]"_qs;
        QTest::newRow("forward behind an engine") << u"E0.1 P0.3"_qs << int(Vehicle::Forward) << u"E0[] P1[]"_qs;
        // There is no way through an engine: it loses both sides and each neighbour loses the side
        // facing it, so P1 keeps only its front and P3 only its back.
        QTest::newRow("engine in the middle") << u"P0.1 P0.2 E0.3 P0.5 P0.6"_qs << int(Vehicle::UnknownDirection) << u"P0[B] P1[F] E2[] P3[B] P4[F]"_qs;
        // A passage needs both coaches: the missing back of P1 also removes the front of P2, which
        // the description had left open.
        QTest::newRow("predecessor without back") << u"P0.1 P0.2-b P0.3 P0.4"_qs << int(Vehicle::UnknownDirection) << u"P0[B] P1[F] P2[B] P3[F]"_qs;
        QTest::newRow("section without front") << u"P0.1 P0.2-f P0.3"_qs << int(Vehicle::UnknownDirection) << u"P0[] P1[B] P2[F]"_qs;
        QTest::newRow("control car meets power car") << u"P0.1 C0.2 W0.3 P0.4"_qs << int(Vehicle::UnknownDirection) << u"P0[B] C1[F] W2[B] P3[F]"_qs;
        QTest::newRow("positions unknown: order kept") << u"P R P U"_qs << int(Vehicle::UnknownDirection) << u"P0[B] R1[FB] P2[FB] U3[F]"_qs;
        // An unknown position is stored as -1 and therefore sorts ahead of 0.5.
        QTest::newRow("unknown position first") << u"P0.5 P"_qs << int(Vehicle::UnknownDirection) << u"P1[B] P0[F]"_qs;
        // The single coach is first and last at once, so neither side remains; travelling forward
        // makes it the control car.
        QTest::newRow("one coach") << u"P0.5"_qs << int(Vehicle::Forward) << u"C0[]"_qs;
    }

    void layoutRework()
    {
        QFETCH(QString, layout);
        QFETCH(int, direction);
        QFETCH(QString, expected);

        auto answer = requestedStopover();
        answer.setVehicleLayout(vehicle(layout, Vehicle::Direction(direction)));
        VehicleLayoutReply reply{VehicleLayoutRequest(requestedStopover())};
        QVERIFY(runToFinish(&reply, {{backend("xx_layout"), Answer::withLayout(answer)}}));
        QCOMPARE(describe(reply.stopover().vehicleLayout()), expected);
    }

    void mergedFromBackends()
    {
        const auto layout = Stopover::fromJson(readJsonObject(u"reply/coach-layout-unordered.json"_qs));
        auto withoutLayout = requestedStopover();
        withoutLayout.setScheduledPlatform(u"14"_qs);

        VehicleLayoutReply reply{VehicleLayoutRequest(requestedStopover())};
        QCOMPARE(reply.stopover().scheduledPlatform(), QString()); // the request's stopover until a layout arrives
        QSignalSpy updated(&reply, &Reply::updated);
        QVERIFY(runToFinish(&reply, {{backend("xx_plain"), Answer::withLayout(withoutLayout)}, {backend("xx_coaches"), Answer::withLayout(layout)}}));

        const auto result = reply.stopover();
        QCOMPARE(describe(result.vehicleLayout()), u"C1[B] R2[FB] P3[F]"_qs);
        // The platform was set on the answer of xx_plain, while the coaches come from xx_coaches:
        // the merged stopover has to hold both.
        QCOMPARE(result.scheduledPlatform(), u"14"_qs);
        QCOMPARE(result.route().line().name(), u"ICE 1005"_qs);
        // Merging two answers emits no update signal; the spy was attached before the run, so it
        // would have recorded one.
        QVERIFY(updated.isEmpty());
        QVERIFY(reply.attributions().empty());
        QCOMPARE(reply.error(), Reply::NoError);
    }

    void errorsStayVisible_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("not found") << int(Reply::NotFoundError);
        QTest::newRow("network") << int(Reply::NetworkError);
    }

    void errorsStayVisible()
    {
        QFETCH(int, error);

        // a layout from one backend does not hide another's error: success shows in the layout
        const auto layout = Stopover::fromJson(readJsonObject(u"reply/coach-layout-unordered.json"_qs));
        // Kept as a variable because its cache key is needed again for the lookup at the end.
        const VehicleLayoutRequest req(requestedStopover());
        VehicleLayoutReply reply(req);
        QVERIFY(runToFinish(&reply, {{backend("xx_coaches"), Answer::withLayout(layout)},
                            {backend("xx_failing"), Answer::failure(Reply::Error(error), u"no layout"_qs)}}));
        QCOMPARE(int(reply.error()), error);
        QCOMPARE(reply.errorString(), u"no layout"_qs);
        QCOMPARE(reply.stopover().vehicleLayout().sections().size(), 3u);
        // the layout backends write their own entries; the reply writes none
        QCOMPARE(Cache::lookupVehicleLayout(u"xx_failing"_qs, req.cacheKey()).type, CacheHitType::Miss);
    }
};

QTEST_GUILESS_MAIN(VehicleLayoutReplyTest)

#include "vehiclelayoutreplytest.moc"
