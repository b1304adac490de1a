/*
 * Checks the geometry of PathSection and Path and their JSON form. The data-driven tests feed
 * single polylines to direction() and distance(); path() then covers what a path derives from its
 * sections, and json() covers writing and reading both types. Points are longitude first, then
 * latitude, and the cases without a usable polyline (no point, a single point, a loop) have
 * defined results too.
 */
#include "path.h"
#include "pathsection.h"

#include <QTest>

using namespace Movari;

namespace {
PathSection section(const QPolygonF &polyline)
{
    PathSection s;
    s.setPath(polyline);
    return s;
}
}

class PathTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void direction_data()
    {
        QTest::addColumn<QPolygonF>("polyline");
        QTest::addColumn<int>("direction");

        // points are (longitude, latitude)
        const QPointF start(13.0, 52.0);
        QTest::newRow("north") << QPolygonF({start, QPointF(13.0, 52.0001)}) << 0;
        QTest::newRow("east") << QPolygonF({start, QPointF(13.0001, 52.0)}) << 90;
        QTest::newRow("south") << QPolygonF({start, QPointF(13.0, 51.9999)}) << 180;
        QTest::newRow("west") << QPolygonF({start, QPointF(12.9999, 52.0)}) << 270;
        // The heading is taken from the plain differences in degrees, 0.25 each way, which gives
        // 45. At 60 degrees north a degree of longitude is only half as long as one of latitude,
        // so a heading on the ground would be about 26.
        QTest::newRow("north-east, plane coordinates") << QPolygonF({QPointF(0.0, 60.0), QPointF(0.25, 60.25)}) << 45;
        // The detour to the east does not count: from the first to the last point the line leads
        // straight north.
        QTest::newRow("first to last only") << QPolygonF({start, QPointF(14.0, 52.0), QPointF(13.0, 52.1)}) << 0;
        // First and last point are the same, so there is no heading, which is reported as -1 like
        // a missing point.
        QTest::newRow("loop") << QPolygonF({start, QPointF(13.1, 52.1), QPointF(13.0, 52.0)}) << -1;
        QTest::newRow("one point") << QPolygonF({start}) << -1;
        QTest::newRow("no point") << QPolygonF() << -1;
        // A coordinate that is not a number must end up as -1 too, not as some arbitrary integer.
        QTest::newRow("not a number") << QPolygonF({start, QPointF(qQNaN(), 52.0)}) << -1;
    }

    void direction()
    {
        QFETCH(QPolygonF, polyline);
        QFETCH(int, direction);
        QCOMPARE(section(polyline).direction(), direction);
    }

    void distance_data()
    {
        QTest::addColumn<QPolygonF>("polyline");
        QTest::addColumn<int>("distance");

        // one degree along a meridian is about 111.2 km
        QTest::newRow("one degree") << QPolygonF({QPointF(13.0, 52.0), QPointF(13.0, 53.0)}) << 111195;
        QTest::newRow("in two steps") << QPolygonF({QPointF(13.0, 52.0), QPointF(13.0, 52.5), QPointF(13.0, 53.0)}) << 111195;
        // The lengths of the steps are added up, twice about 111.2 m, although the path ends where
        // it began.
        QTest::newRow("there and back") << QPolygonF({QPointF(0.0, 0.0), QPointF(0.0, 0.001), QPointF(0.0, 0.0)}) << 222;
        QTest::newRow("one point") << QPolygonF({QPointF(13.0, 52.0)}) << 0;
        QTest::newRow("no point") << QPolygonF() << 0;
    }

    void distance()
    {
        QFETCH(QPolygonF, polyline);
        QFETCH(int, distance);
        // One metre of tolerance absorbs rounding; the message shows the distance actually
        // computed.
        QVERIFY2(qAbs(section(polyline).distance() - distance) <= 1, qPrintable(QString::number(section(polyline).distance())));
    }

    void path()
    {
        // A path without sections answers with default points and no length.
        Path empty;
        QVERIFY(empty.isEmpty());
        QCOMPARE(empty.startPoint(), QPointF());
        QCOMPARE(empty.endPoint(), QPointF());
        QCOMPARE(empty.distance(), 0);

        Path path;
        path.setSections({section({QPointF(13.0, 52.0), QPointF(13.0, 52.5)}), section({QPointF(13.0, 52.5), QPointF(13.0, 53.0)})});
        QVERIFY(!path.isEmpty());
        QCOMPARE(path.sectionCount(), 2);
        QCOMPARE(path.startPoint(), QPointF(13.0, 52.0));
        QCOMPARE(path.endPoint(), QPointF(13.0, 53.0));
        // Two sections, each of which may be off by one metre as in distance(), so the tolerance
        // is two.
        QVERIFY(qAbs(path.distance() - 111195) <= 2);

        // A section can exist without having points. The first and last point must then not be
        // looked up in its empty polyline.
        Path onlyEmpty;
        onlyEmpty.setSections({section({})});
        QCOMPARE(onlyEmpty.endPoint(), QPointF());
        QCOMPARE(onlyEmpty.startPoint(), QPointF());

        // Taking the sections out of the copy empties the copy only; the path it was made from
        // keeps both.
        auto copy = path;
        QCOMPARE(copy.takeSections().size(), 2u);
        QVERIFY(copy.isEmpty());
        QCOMPARE(path.sectionCount(), 2);
    }

    void json()
    {
        // These coordinates are multiples of a quarter, which floating point holds exactly, so the
        // JSON objects can be compared for equality.
        auto stairs = section({QPointF(13.5, 52.25), QPointF(13.75, 52.5)});
        stairs.setManeuver(PathSection::Stairs);
        stairs.setDescription(QStringLiteral("to platform 3"));
        const auto obj = PathSection::toJson(stairs);
        // The manoeuvre is written by its name and the polyline as a GeoJSON line string. The
        // unchanged floor level has no entry.
        const QJsonObject expected{
            {QLatin1String("description"), QLatin1String("to platform 3")},
            {QLatin1String("maneuver"), QLatin1String("Stairs")},
            {QLatin1String("path"),
             QJsonObject{{QLatin1String("type"), QLatin1String("LineString")},
                         {QLatin1String("coordinates"), QJsonArray{QJsonArray{13.5, 52.25}, QJsonArray{13.75, 52.5}}}}},
        };
        QCOMPARE(obj, expected);

        auto elevator = PathSection();
        elevator.setManeuver(PathSection::Elevator);
        elevator.setFloorLevelChange(-2);
        QCOMPARE(PathSection::toJson(elevator),
                 QJsonObject({{QLatin1String("maneuver"), QLatin1String("Elevator")}, {QLatin1String("floorLevelChange"), -2}}));
        // Values at their default are left out, so a default section becomes an empty object.
        QCOMPARE(PathSection::toJson(PathSection()), QJsonObject());

        Path path;
        path.setSections({stairs, elevator});
        const auto pathObj = Path::toJson(path);
        QCOMPARE(pathObj.value(QLatin1String("sections")).toArray().size(), 2);
        const auto read = Path::fromJson(pathObj);
        QCOMPARE(read.sectionCount(), 2);
        QCOMPARE(read.sections()[0].path(), stairs.path());
        QCOMPARE(read.sections()[1].floorLevelChange(), -2);
        QCOMPARE(Path::toJson(read), pathObj);
        // Unlike the fields of a section, the list of sections is written even when it is empty.
        QCOMPARE(Path::toJson(Path()), QJsonObject({{QLatin1String("sections"), QJsonArray()}}));

        // a path that is not a line string reads as no polyline
        const auto point = PathSection::fromJson(QJsonObject{
            {QLatin1String("path"), QJsonObject{{QLatin1String("type"), QLatin1String("Point")}, {QLatin1String("coordinates"), QJsonArray{1, 2}}}},
        });
        QVERIFY(point.path().isEmpty());
        // The 5 is no object but still yields an entry, a default section, so the entries keep
        // their positions in the array.
        const auto list = PathSection::fromJson(QJsonArray{obj, 5});
        QCOMPARE(list.size(), 2u);
        QCOMPARE(list[0].maneuver(), PathSection::Stairs);
        QCOMPARE(list[1].maneuver(), PathSection::Move);
    }
};

QTEST_GUILESS_MAIN(PathTest)
#include "pathtest.moc"
