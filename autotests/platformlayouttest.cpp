/*
 * Checks how PlatformLayout names the platform sectors where a vehicle, the coaches of one class
 * or a single coach stop. The helpers build a stop from coaches placed either by position or by
 * sector name, on a platform that is the same in each test. The tests then compare the resulting
 * text, in which neighbouring sectors are drawn together: format() covers the wording, positions()
 * the overlap of coach and sector, selection() the choice of coaches, and nothingToShow() the
 * cases with an empty result.
 */
#include "platformlayout.h"
#include "stopover.h"

#include <QTest>

using namespace Movari;

namespace {
// Positions use the scale of the platform below, from 0 at one end to 1 at the other; -1 stands
// for no position.
VehicleSection coach(const QString &name, float begin, float end, VehicleSection::Type type = VehicleSection::PassengerCar,
                     VehicleSection::Classes classes = VehicleSection::SecondClass)
{
    VehicleSection section;
    section.setName(name);
    section.setPlatformPositionBegin(begin);
    section.setPlatformPositionEnd(end);
    section.setType(type);
    section.setClasses(classes);
    return section;
}

// A coach that only names its sector.
VehicleSection coachAt(const QString &sectorName)
{
    // Without a position, the sector name is all that can place this coach.
    auto section = coach(QString(), -1.0f, -1.0f);
    section.setPlatformSectionName(sectorName);
    return section;
}

PlatformSection sector(const QString &name, float begin, float end)
{
    PlatformSection section;
    section.setName(name);
    section.setBegin(begin);
    section.setEnd(end);
    return section;
}

// A and B cover a quarter of the platform each, C the second half. The sector without a name spans
// everything, so it overlaps with each placed coach, yet it must not show up in a result.
Stopover stopover(std::vector<VehicleSection> &&coaches)
{
    Vehicle vehicle;
    vehicle.setSections(std::move(coaches));
    Platform platform;
    platform.setSections({
        sector(QStringLiteral("A"), 0.0f, 0.25f),
        sector(QStringLiteral("B"), 0.25f, 0.5f),
        sector(QStringLiteral("C"), 0.5f, 1.0f),
        sector(QString(), 0.0f, 1.0f),
    });
    Stopover stop;
    stop.setVehicleLayout(vehicle);
    stop.setPlatformLayout(platform);
    return stop;
}
}

class PlatformLayoutTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void format_data()
    {
        QTest::addColumn<QStringList>("sectorNames");
        QTest::addColumn<QString>("expected");

        // UTF-16 literals let the rows use letters outside Latin-1. fromUtf16() reads up to the
        // terminating zero.
        const auto l = [](std::initializer_list<const char16_t *> names) {
            QStringList list;
            for (const auto *name : names) {
                list.push_back(QString::fromUtf16(name));
            }
            return list;
        };
        // Order and repetition of the coaches do not matter: B, A, C, E, C is sorted to A, B, C,
        // E. D is missing, so the run ends at C and E stands alone.
        QTest::newRow("run and single") << l({u"B", u"A", u"C", u"E", u"C"}) << QStringLiteral("A-C,E");
        QTest::newRow("gap") << l({u"A", u"C"}) << QStringLiteral("A,C");
        QTest::newRow("run of two") << l({u"A", u"B"}) << QStringLiteral("A-B");
        // Runs are built from names of one character only, so 10 and 11 are listed one by one.
        QTest::newRow("multi-character names") << l({u"10", u"11"}) << QStringLiteral("10,11");
        // AB sorts between A and B and interrupts what would otherwise be the run A-B.
        QTest::newRow("long name between") << l({u"A", u"AB", u"B"}) << QStringLiteral("A,AB,B");
        QTest::newRow("two runs") << l({u"F", u"A", u"B", u"E"}) << QStringLiteral("A-B,E-F");
        // U+0142 has the low byte 0x42, the code of B. Cut down to eight bits, it would wrongly
        // seem to follow A.
        QTest::newRow("same low byte is no run") << l({u"A", u"\u0142"}) << QString::fromUtf16(u"A,\u0142");
        QTest::newRow("run beyond Latin-1") << l({u"\u0143", u"\u0142"}) << QString::fromUtf16(u"\u0142-\u0143");
        // Each of these names is one character but two UTF-16 units, so both the length and the
        // successor have to be determined by code point.
        QTest::newRow("run of code points beyond 16 bits") << l({u"\U0001D400", u"\U0001D401"}) << QString::fromUtf16(u"\U0001D400-\U0001D401");
        QTest::newRow("none") << QStringList() << QString();
    }
    void format()
    {
        QFETCH(QStringList, sectorNames);
        QFETCH(QString, expected);
        std::vector<VehicleSection> coaches;
        for (const auto &name : sectorNames) {
            coaches.push_back(coachAt(name));
        }
        // Sector names of coaches are taken as they are: E, F or 10 appear in the result although
        // the platform has no such sectors.
        QCOMPARE(PlatformLayout::sectionsForVehicle(stopover(std::move(coaches))), expected);
    }

    void positions_data()
    {
        QTest::addColumn<float>("begin");
        QTest::addColumn<float>("end");
        QTest::addColumn<QString>("expected");

        QTest::newRow("inside A and B") << 0.1f << 0.3f << QStringLiteral("A-B");
        // Both ends count: the coach begins where A ends and ends where C begins, so A and C are
        // included next to B. The limits 0.25 and 0.5 are exact as floats.
        QTest::newRow("touching neighbours count") << 0.25f << 0.5f << QStringLiteral("A-C");
        QTest::newRow("within C") << 0.6f << 0.9f << QStringLiteral("C");
    }
    void positions()
    {
        QFETCH(float, begin);
        QFETCH(float, end);
        QFETCH(QString, expected);
        QCOMPARE(PlatformLayout::sectionsForVehicle(stopover({coach(QStringLiteral("1"), begin, end)})), expected);
    }

    void selection()
    {
        // By position, coach 1 stands in A, coach 2 in B and coach 3 in C. The last coach has no
        // position and brings in D by its name.
        const auto stop = stopover({
            coach(QStringLiteral("0"), 0.0f, 0.1f, VehicleSection::Engine, VehicleSection::UnknownClass),
            coach(QStringLiteral("1"), 0.1f, 0.2f, VehicleSection::PassengerCar, VehicleSection::FirstClass),
            coach(QStringLiteral("2"), 0.3f, 0.45f, VehicleSection::RestaurantCar, VehicleSection::FirstClass | VehicleSection::SecondClass),
            coach(QStringLiteral("3"), 0.6f, 0.7f, VehicleSection::PassengerCar, VehicleSection::SecondClass),
            coach(QStringLiteral("9"), 0.9f, 1.0f, VehicleSection::PowerCar, VehicleSection::UnknownClass),
            coachAt(QStringLiteral("D")),
        });
        // engine and power car are left out
        QCOMPARE(PlatformLayout::sectionsForVehicle(stop), QStringLiteral("A-D"));
        // Coach 2 carries both classes and therefore counts here with coach 1 and below with coach
        // 3. The coach in D is second class by the default of coach().
        QCOMPARE(PlatformLayout::sectionsForClass(stop, VehicleSection::FirstClass), QStringLiteral("A-B"));
        QCOMPARE(PlatformLayout::sectionsForClass(stop, VehicleSection::SecondClass), QStringLiteral("B-D"));
        QCOMPARE(PlatformLayout::sectionsForVehicleSection(stop, QStringLiteral("3")), QStringLiteral("C"));
        // No coach has this name, which gives an empty text.
        QCOMPARE(PlatformLayout::sectionsForVehicleSection(stop, QStringLiteral("4")), QString());
    }

    void nothingToShow()
    {
        // The engine stands in A, but it takes no passengers, and there is no other coach to
        // report.
        QCOMPARE(PlatformLayout::sectionsForVehicle(
                     stopover({coach(QStringLiteral("1"), 0.0f, 0.2f, VehicleSection::Engine, VehicleSection::UnknownClass)})),
                 QString());
        // A default stop has neither a vehicle nor a platform layout.
        QCOMPARE(PlatformLayout::sectionsForVehicle(Stopover()), QString());
        // neither position nor sector name
        QCOMPARE(PlatformLayout::sectionsForVehicle(stopover({coach(QStringLiteral("1"), -1.0f, -1.0f)})), QString());
    }
};

QTEST_GUILESS_MAIN(PlatformLayoutTest)

#include "platformlayouttest.moc"
