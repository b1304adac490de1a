/*
 * Checks how load lists merge and how they convert to JSON and back, with lists written as short
 * strings such as "B:1 -:3". parse() turns such a string into a list and describe() turns a list
 * back into a string, and both keep the order of the entries. That is why the rows can pin down
 * the order of a merged list as well as its content, and why a failed comparison prints two
 * readable strings.
 */
#include "loadinfo.h"

#include <QTest>

using namespace Movari;

namespace {
// Compact form of a load list: "class:load" entries, "-" for no class.
QString describe(const std::vector<LoadInfo> &list)
{
    QStringList entries;
    for (const auto &info : list) {
        entries.push_back((info.seatingClass().isEmpty() ? QStringLiteral("-") : info.seatingClass()) + QLatin1Char(':')
                          + QString::number(info.load()));
    }
    return entries.join(QLatin1Char(' '));
}

std::vector<LoadInfo> parse(const QString &text)
{
    std::vector<LoadInfo> list;
    // Skipping empty parts makes the empty string an empty list. Without it the split would give
    // one empty entry, and parts.at(1) below would be out of range.
    for (const auto &entry : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const auto parts = entry.split(QLatin1Char(':'));
        LoadInfo info;
        if (parts.at(0) != QLatin1String("-")) {
            info.setSeatingClass(parts.at(0));
        }
        info.setLoad(Load::Category(parts.at(1).toInt()));
        list.push_back(info);
    }
    return list;
}
}

class LoadInfoTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mergeLists_data()
    {
        // loads: 0 Unknown, 1 Low, 2 Medium, 3 High, 4 Full
        QTest::addColumn<QString>("lhs");
        QTest::addColumn<QString>("rhs");
        QTest::addColumn<QString>("expected");

        QTest::newRow("sorted by class, larger load") << "B:1" << "B:3 A:2" << "A:2 B:3";
        QTest::newRow("class-less dropped") << "-:3" << "B:1" << "B:1";
        QTest::newRow("class-less kept without classes") << "-:3" << "" << "-:3";
        // With an empty left side neither sorting nor dropping applies: B stays before A and the
        // class-less entry survives.
        QTest::newRow("empty lhs copies rhs unsorted") << "" << "B:1 A:2 -:3" << "B:1 A:2 -:3";
        QTest::newRow("two class-less") << "-:1" << "-:3" << "-:3";
        QTest::newRow("known load kept") << "B:4" << "B:0" << "B:4";
        QTest::newRow("case-sensitive classes") << "first:1" << "FIRST:2" << "FIRST:2 first:1";
        QTest::newRow("unsorted lhs") << "2:1 1:2" << "3:3 1:4" << "1:4 2:1 3:3";
    }

    void mergeLists()
    {
        QFETCH(QString, lhs);
        QFETCH(QString, rhs);
        QFETCH(QString, expected);
        const auto l = parse(lhs);
        const auto r = parse(rhs);
        QCOMPARE(describe(LoadInfo::mergeLists(l, r)), expected);
        // the inputs are not touched
        QCOMPARE(describe(l), describe(parse(lhs)));
    }

    void json()
    {
        LoadInfo info;
        QCOMPARE(LoadInfo::toJson(info), QJsonObject({{QLatin1String("load"), QLatin1String("Unknown")}}));

        info.setLoad(Load::High);
        info.setSeatingClass(QStringLiteral("2"));
        const auto obj = LoadInfo::toJson(info);
        QCOMPARE(obj, QJsonObject({{QLatin1String("load"), QLatin1String("High")}, {QLatin1String("seatingClass"), QLatin1String("2")}}));

        // The 42 is no object, yet it is not skipped: it reads as a default entry, the "-:0" in
        // the middle, so positions match the array.
        const auto list = LoadInfo::fromJson(QJsonArray{obj, 42, QJsonObject{{QLatin1String("load"), QLatin1String("Full")}}});
        QCOMPARE(describe(list), QStringLiteral("2:3 -:0 -:4"));
        QCOMPARE(LoadInfo::toJson(list).size(), 3);
    }
};

QTEST_GUILESS_MAIN(LoadInfoTest)
#include "loadinfotest.moc"
