/*
 * Measures how fast station names are normalized, and how long it takes to turn the bundled
 * station list into a lookup table keyed by normalized names. normalize_data() supplies a Latin
 * and a Cyrillic set of names, and Qt Test runs normalize() once for each set. buildMaps() works
 * on its own and needs the station list to be available as a resource.
 */
#include "srbijavoz/srbijavozbackend.h"
#include "stationnameutil_p.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

// Station-name matching keys: every search and every station-list load of the three
// railway backends goes through them.
class StationNameBenchmark : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalize_data()
    {
        // The column name and type have to match the QFETCH in normalize().
        QTest::addColumn<QStringList>("names");
        const QStringList latinParts = {u"Stara"_s, u"železnička"_s, u"stanica"_s, u"Pančevo"_s, u"Đeneral"_s, u"predgrađe"_s, u"(peron)"_s, u"Ćuprija"_s};
        const QStringList cyrillicParts = {u"Стара"_s, u"железничка"_s, u"станица"_s, u"Панчево"_s, u"Ђенерал"_s, u"предграђе"_s, u"(перон)"_s, u"Ћуприја"_s};
        for (const auto &[row, parts] : {std::pair{"latin", latinParts}, std::pair{"cyrillic", cyrillicParts}}) {
            QStringList names;
            for (int i = 0; i < 3000; ++i) {
                // The number makes each name unique although the word pairs repeat after 64 names:
                // 17 gives parts 1 and 2, "železnička stanica 17".
                names.push_back(parts[i % 8] + u' ' + parts[(i / 8) % 8] + u' ' + QString::number(i));
            }
            QTest::newRow(row) << names;
        }
    }

    void normalize()
    {
        QFETCH(QStringList, names);
        qsizetype total = 0;
        QBENCHMARK {
            for (const auto &name : std::as_const(names)) {
                // Summing the lengths uses each result, so the calls cannot be optimized away.
                total += normalizeStationName(name).size();
            }
        }
        QVERIFY(total > 0);

        // the figure the numbers above stand for
        QElapsedTimer timer;
        timer.start();
        for (int round = 0; round < 10; ++round) {
            for (const auto &name : std::as_const(names)) {
                total += normalizeStationName(name).size();
            }
        }
        // 30000 names in 15 ms give 1e9 * 30000 / 15000000 = 2 million names/s. The lower bound of
        // 1 prevents a division by zero.
        qInfo("%.0f names/s", 1e9 * 10 * names.size() / std::max<qint64>(timer.nsecsElapsed(), 1));
    }

    // What loading the bundled list costs before the operator's list is matched against it.
    void buildMaps()
    {
        QFile file(u":/org.halvo.movari/networks/stations/me-rs.json"_s);
        QVERIFY(file.open(QFile::ReadOnly));
        // Read once outside the benchmark, so file access is not measured but JSON parsing is.
        const auto data = file.readAll();
        const QString keys[] = {u"name:en"_s, u"int_name"_s, u"alt_name:en"_s, u"name:sr-Latn"_s, u"name"_s, u"alt_name"_s, u"name:sr"_s};
        qsizetype size = 0;
        QBENCHMARK {
            QHash<QString, int> map;
            const auto stations = QJsonDocument::fromJson(data).array();
            for (int i = 0; i < stations.size(); ++i) {
                const auto obj = stations.at(i).toObject();
                for (const auto &key : keys) {
                    const auto it = obj.constFind(key);
                    if (it != obj.constEnd()) {
                        // Inserting an existing key replaces its value, so when two stations share
                        // a normalized name the later one wins.
                        map.insert(SrbijavozBackend::normalizeName(it->toString()), i);
                    }
                }
            }
            size = map.size();
        }
        // Broken JSON would give an empty array and a very fast run. This check makes that fail.
        QVERIFY(size > 1000);
    }
};

QTEST_GUILESS_MAIN(StationNameBenchmark)

#include "stationnamebenchmark.moc"
