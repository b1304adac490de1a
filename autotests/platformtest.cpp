/*
 * Checks how platforms are named, compared, measured, merged and turned into JSON, without needing
 * a GUI. Four of the test slots run once per row of the table built by the slot of the same name
 * ending in _data, with columns fetched by name. The merge, JSON and section tests get their input
 * from the helper platform(), which builds a platform whose sections split the range from 0 to 1
 * evenly. The slots share no state, so they do not depend on their order.
 */
#include "platform.h"
#include "platformutil_p.h"

#include <QTest>

using namespace Movari;

namespace {
Platform platform(const QString &name, int length, int sectionCount)
{
    Platform p;
    p.setName(name);
    p.setLength(length);
    std::vector<PlatformSection> sections;
    for (int i = 0; i < sectionCount; ++i) {
        PlatformSection s;
        // Letters count up from A: with a count of 3 the names are A, B and C. Each section ends
        // where the next begins, with 1/3 and 2/3 as the inner borders.
        s.setName(QString(QChar(u'A' + i)));
        s.setBegin(float(i) / float(sectionCount));
        s.setEnd(float(i + 1) / float(sectionCount));
        sections.push_back(s);
    }
    p.setSections(std::move(sections));
    return p;
}
}

class PlatformTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanPlatformName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        QTest::newRow("Gleis") << "Gleis 5" << "5";
        QTest::newRow("Bstg.") << "Bstg. C" << "C";
        QTest::newRow("Bstg. without blank") << "Bstg.C" << "C";
        QTest::newRow("platform, not pl.") << "platform 9" << "9";
        QTest::newRow("Pl.") << "Pl. 3 " << "3";
        QTest::newRow("Bahnsteig, trimmed") << "BAHNSTEIG  12a " << "12a";
        QTest::newRow("placeholder") << "---" << "";
        QTest::newRow("leading blank kept") << " 7" << " 7";
        QTest::newRow("no prefix, not trimmed") << "7 " << "7 ";
        QTest::newRow("prefix alone") << "Gleis" << "";
        QTest::newRow("digit right after the word") << "Gleis5" << "5";
        // a word of its own that merely starts like a prefix
        QTest::newRow("Gleisdreieck") << "Gleisdreieck" << "Gleisdreieck";
        QTest::newRow("Platforms") << "Platforms 1-2" << "Platforms 1-2";
        QTest::newRow("Bahnsteigende") << "Bahnsteigende" << "Bahnsteigende";
        QTest::newRow("empty") << "" << "";
    }

    void cleanPlatformName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // The qualified name is needed, as a plain cleanPlatformName here would find this slot,
        // which takes no argument.
        QCOMPARE(Movari::cleanPlatformName(name), expected);
    }

    void isPlatformChanged_data()
    {
        QTest::addColumn<QString>("scheduled");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("changed");

        QTest::newRow("no scheduled") << "" << "4" << false;
        QTest::newRow("no expected") << "4" << "" << false;
        QTest::newRow("same") << "4" << "4" << false;
        QTest::newRow("different") << "4" << "5" << true;
        QTest::newRow("case differs") << "4a" << "4A" << true;
    }

    void isPlatformChanged()
    {
        QFETCH(QString, scheduled);
        QFETCH(QString, expected);
        QFETCH(bool, changed);
        QCOMPARE(Movari::isPlatformChanged(scheduled, expected), changed);
    }

    void hasAbsoluteLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("absolute");
        QTest::newRow("-1") << -1 << false;
        QTest::newRow("0") << 0 << false;
        // Length 1 is the border case: such a platform is not empty, yet its length does not count
        // as absolute.
        QTest::newRow("1") << 1 << false;
        QTest::newRow("2") << 2 << true;
    }

    void hasAbsoluteLength()
    {
        QFETCH(int, length);
        QFETCH(bool, absolute);
        Platform p;
        p.setLength(length);
        QCOMPARE(p.hasAbsoluteLength(), absolute);
        // Works because p has no name or sections, so its length alone decides whether it is
        // empty.
        QCOMPARE(p.isEmpty(), length <= 0);
    }

    void merge_data()
    {
        QTest::addColumn<Platform>("lhs");
        QTest::addColumn<Platform>("rhs");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("sectionCount");

        // Sections come with the name and length they belong to: the side with sections is taken
        // whole, so the name "4" and length 400 give way to an empty name and -1. With sections on
        // both sides lhs wins.
        QTest::newRow("rhs has sectors") << platform(QStringLiteral("4"), 400, 0) << platform(QString(), -1, 3) << "" << -1 << 3;
        QTest::newRow("lhs has sectors") << platform(QStringLiteral("4"), 400, 2) << platform(QStringLiteral("5"), 300, 3) << "4" << 400 << 2;
        // without sectors on either side nothing may get lost
        QTest::newRow("neither has sectors") << platform(QStringLiteral("4"), 400, 0) << Platform() << "4" << 400 << 0;
        QTest::newRow("lhs empty") << Platform() << platform(QStringLiteral("5"), 300, 0) << "5" << 300 << 0;
        // Without sections the fields are filled one by one, lhs first: its name 4 stays, its
        // length -1 is replaced by 300.
        QTest::newRow("lhs name, rhs length") << platform(QStringLiteral("4"), -1, 0) << platform(QStringLiteral("5"), 300, 0) << "4" << 300 << 0;
    }

    void merge()
    {
        QFETCH(Platform, lhs);
        QFETCH(Platform, rhs);
        QFETCH(QString, name);
        QFETCH(int, length);
        QFETCH(int, sectionCount);
        const auto merged = Platform::merge(lhs, rhs);
        QCOMPARE(merged.name(), name);
        QCOMPARE(merged.length(), length);
        QCOMPARE(int(merged.sections().size()), sectionCount);
    }

    void json()
    {
        // An empty name and an empty section list are left out of the object, while a length of -1
        // is written.
        QCOMPARE(Platform::toJson(Platform()), QJsonObject({{QLatin1String("length"), -1}}));
        QCOMPARE(PlatformSection::toJson(PlatformSection()),
                 QJsonObject({{QLatin1String("begin"), -1}, {QLatin1String("end"), -1}}));

        // Two sections put the borders at 0, 0.5 and 1, which float holds exactly; thirds would
        // differ from a double written in the expected object.
        const auto p = platform(QStringLiteral("12"), 420, 2);
        const auto obj = Platform::toJson(p);
        const QJsonObject expected{
            {QLatin1String("name"), QLatin1String("12")},
            {QLatin1String("length"), 420},
            {QLatin1String("sections"),
             QJsonArray{QJsonObject{{QLatin1String("name"), QLatin1String("A")}, {QLatin1String("begin"), 0}, {QLatin1String("end"), 0.5}},
                        QJsonObject{{QLatin1String("name"), QLatin1String("B")}, {QLatin1String("begin"), 0.5}, {QLatin1String("end"), 1}}}},
        };
        QCOMPARE(obj, expected);

        const auto read = Platform::fromJson(obj);
        QCOMPARE(Platform::toJson(read), obj);
        // A null entry keeps its place in the list as a default platform, so it comes back as an
        // object with length -1, not as null.
        const auto list = Platform::fromJson(QJsonArray{obj, QJsonValue()});
        QCOMPARE(list.size(), 2u);
        QCOMPARE(list[0].sections().size(), 2u);
        QVERIFY(list[1].isEmpty());
        QCOMPARE(Platform::toJson(list), QJsonArray({obj, QJsonObject{{QLatin1String("length"), -1}}}));
    }

    void sections()
    {
        auto p = platform(QStringLiteral("1"), -1, 3);
        const auto &mo = Platform::staticMetaObject;
        const auto variants = mo.property(mo.indexOfProperty("sections")).readOnGadget(&p).toList();
        QCOMPARE(variants.size(), 3);
        QCOMPARE(variants.at(2).value<PlatformSection>().name(), QStringLiteral("C"));

        auto copy = p;
        // takeSections empties the object it is called on; p is the source of the copy and must
        // keep its three sections.
        QCOMPARE(copy.takeSections().size(), 3u);
        QVERIFY(copy.sections().empty());
        QCOMPARE(p.sections().size(), 3u);
    }
};

QTEST_GUILESS_MAIN(PlatformTest)
#include "platformtest.moc"
