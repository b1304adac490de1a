#include "location.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTest>

#include <vector>

using namespace Movari;

namespace {
// Two answers to one stop search in a city, as two services would give them:
// the same stops under differently written names, plus stops only one of them has.
struct Result {
    std::vector<Location> first;
    std::vector<Location> second;
};

Result makeResults(int count)
{
    static const char16_t *const places[] = {u"Hauptbahnhof", u"Zoo", u"Rathaus", u"Marktplatz", u"Schlossstraße",
                                             u"Düsseldorfer Straße", u"Gare de Lyon", u"Lindenallee", u"Mühlweg",
                                             u"Kirchplatz", u"Universität", u"Messe/Nord", u"Hafen (Fähre)"};
    static const char16_t *const firstForm[] = {u"Berlin %1", u"%1, Berlin", u"Berlin %1 Bhf", u"Berlin-%1 [U]"};
    static const char16_t *const secondForm[] = {u"Berlin %1", u"Berlin %1", u"%1 (Berlin)", u"Berlin %1"};
    const int placeCount = std::size(places);

    Result r;
    for (int i = 0; i < count; ++i) {
        auto place = QString::fromUtf16(places[i % placeCount]);
        if (i >= placeCount) {
            place += QLatin1Char(' ') + QString::number(i / placeCount);
        }
        // stops on a grid of roughly 150 m, so many pairs pass the 1 km cut-off
        const float lat = 52.50f + 0.00135f * float(i % 20);
        const float lon = 13.35f + 0.0022f * float(i / 20);

        Location a;
        a.setType(Location::Stop);
        a.setName(QString::fromUtf16(firstForm[i % 4]).arg(place));
        a.setCoordinate(lat, lon);
        if (i % 3 == 0) {
            a.setIdentifier(QStringLiteral("db"), QString::number(8000000 + i));
        }
        r.first.push_back(a);

        if (i % 5 == 4) {
            continue; // only the first service knows this one
        }
        Location b;
        b.setType(i % 7 == 0 ? Location::Place : Location::Stop);
        auto secondPlace = place;
        secondPlace.replace(QStringLiteral("ß"), QStringLiteral("ss")).replace(QStringLiteral("ü"), QStringLiteral("ue")).replace(QStringLiteral("Hauptbahnhof"), QStringLiteral("Hbf"));
        b.setName(QString::fromUtf16(secondForm[i % 4]).arg(secondPlace));
        b.setCoordinate(lat + 0.00004f, lon - 0.00003f);
        if (i % 6 == 0) {
            b.setIdentifier(QStringLiteral("ifopt"), QStringLiteral("de:11000:%1").arg(900000 + i));
        }
        r.second.push_back(b);
    }
    return r;
}
}

class LocationBenchmark : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isSame_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("100 stops") << 100;
        QTest::newRow("300 stops") << 300;
    }

    // every result of one service against every result of the other, as a location reply merges them
    void isSame()
    {
        QFETCH(int, count);
        const auto results = makeResults(count);
        auto run = [&results] {
            int same = 0;
            for (const auto &a : results.first) {
                for (const auto &b : results.second) {
                    same += Location::isSame(a, b);
                }
            }
            return same;
        };
        const qint64 pairs = qint64(results.first.size()) * qint64(results.second.size());

        static QSet<QByteArray> measured;
        if (!measured.contains(QTest::currentDataTag())) {
            measured.insert(QTest::currentDataTag());
            QElapsedTimer timer;
            timer.start();
            qint64 compared = 0;
            int same = 0;
            do {
                same = run();
                compared += pairs;
            } while (timer.elapsed() < 500);
            const double perSecond = double(compared) * 1e9 / double(timer.nsecsElapsed());
            qInfo("%s: %lld pairs (%d the same), %.0f pairs/s, %.3f µs per pair", QTest::currentDataTag(), qlonglong(pairs),
                  same, perSecond, 1e6 / perSecond);
        }

        int same = 0;
        QBENCHMARK {
            same = run();
        }
        QVERIFY(same > 0);
    }

    // the name comparison alone, for the pairs that get that far
    void isSameName()
    {
        const auto results = makeResults(100);
        int same = 0;
        QBENCHMARK {
            same = 0;
            for (const auto &a : results.first) {
                for (const auto &b : results.second) {
                    same += Location::isSameName(a.name(), b.name());
                }
            }
        }
        QVERIFY(same > 0);
    }

    // a stop list asks every stop for its zone, none of them stored
    void timeZone()
    {
        const auto results = makeResults(300);
        int valid = 0;
        QBENCHMARK {
            valid = 0;
            for (const auto &loc : results.first) {
                valid += loc.timeZone().isValid();
            }
        }
        QCOMPARE(valid, 300);
    }
};

QTEST_GUILESS_MAIN(LocationBenchmark)

#include "locationbenchmark.moc"
