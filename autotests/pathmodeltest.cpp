/*
 * Checks how PathModel lists the sections of a path as rows and works out the turn from one
 * section to the next. The tests describe a path by its headings alone: section() draws a short
 * line for each heading, pathOf() joins them to a path, and the model's answers are read back by
 * role number. A QAbstractItemModelTester accompanies the model in each test and reports breaches
 * of the item model rules as test failures.
 */
#include "pathmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace {
// A section heading @p heading degrees clockwise from north (-1: a single point, no heading);
// drawn half a degree further, as the heading is rounded down.
PathSection section(int heading)
{
    PathSection s;
    if (heading < 0) {
        s.setPath(QPolygonF({QPointF(10.0, 50.0)}));
    } else {
        const double rad = (heading + 0.5) * std::numbers::pi / 180.0;
        // x is the longitude and y the latitude, so sine goes to x and cosine to y for a heading
        // counted clockwise from north. For 90 the line goes 0.001 to the east and barely to the
        // south.
        s.setPath(QPolygonF({QPointF(10.0, 50.0), QPointF(10.0 + std::sin(rad) * 0.001, 50.0 + std::cos(rad) * 0.001)}));
    }
    s.setDescription(u"%1"_s.arg(heading));
    return s;
}

Path pathOf(const QList<int> &headings)
{
    std::vector<PathSection> sections;
    for (int heading : headings) {
        sections.push_back(section(heading));
    }
    Path path;
    path.setSections(std::move(sections));
    return path;
}

// Written as plain numbers, 256 being Qt::UserRole, so renumbering the model's roles is noticed
// here. setPathResets() ties them to their names.
constexpr int SectionRole = 256;
constexpr int TurnDirectionRole = 257;
}

class PathModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void turnDirection_data()
    {
        QTest::addColumn<QList<int>>("headings");
        QTest::addColumn<QList<int>>("turns");
        // A turn is the heading minus the previous one, brought into 0 to 359: 10 - 350 + 360 =
        // 20. The first row has no predecessor and shows its own heading.
        QTest::newRow("right across north") << QList<int>{350, 10} << QList<int>{350, 20};
        QTest::newRow("left across north") << QList<int>{10, 350} << QList<int>{10, 340};
        QTest::newRow("straight, right, left") << QList<int>{90, 90, 180, 90} << QList<int>{90, 0, 90, 270};
        // a missing heading on either side: the section's own heading
        QTest::newRow("missing heading") << QList<int>{45, -1, 200} << QList<int>{45, -1, 200};
    }

    void turnDirection()
    {
        QFETCH(QList<int>, headings);
        QFETCH(QList<int>, turns);
        PathModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setPath(pathOf(headings));
        QCOMPARE(model.rowCount(), headings.size());
        QList<int> result;
        for (int row = 0; row < model.rowCount(); ++row) {
            const auto idx = model.index(row);
            QCOMPARE(idx.data(SectionRole).value<PathSection>().direction(), headings.at(row)); // the fixture itself
            result.push_back(idx.data(TurnDirectionRole).toInt());
        }
        QCOMPARE(result, turns);
        QVERIFY(!model.index(0).data(Qt::DisplayRole).isValid());
    }

    void setPathResets()
    {
        PathModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        const auto path = pathOf({0, 90});
        model.setPath(path);
        // Setting an equal path again must still reset the model, hence two signals.
        model.setPath(path);
        QCOMPARE(reset.size(), 2);
        QCOMPARE(model.path().sections().size(), 2u);
        QCOMPARE(model.roleNames().value(SectionRole), "section");
        QCOMPARE(model.roleNames().value(TurnDirectionRole), "turnDirection");
        // An empty path removes the rows of the previous one.
        model.setPath({});
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(PathModelTest)

#include "pathmodeltest.moc"
