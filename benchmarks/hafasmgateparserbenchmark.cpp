/*
 * Measures how many megabytes per second HafasMgateParser gets through on a generated trip-search
 * answer, and how fast QJsonDocument alone reads the same bytes. generateTripSearch builds the
 * answer from shared lists of stops, products, remarks and polylines, which the connections refer
 * to by index. initTestCase generates it once, configures the parser through a backend and checks
 * one parse, and both benchmarks then reuse that data.
 */
#include "hafas/hafasbackend.h"
#include "hafas/hafasmgateparser.h"
#include "journey.h"
#include "polylineencoder.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTest>

#include <cmath>

using namespace Movari;
using namespace Qt::StringLiterals;

namespace {
// Makes a protected setting reachable for the benchmark and owns the parser that the settings are
// applied to.
class BenchmarkBackend : public HafasBackend
{
public:
    using HafasBackend::m_standardLocationIdentifierType;

    // Passes the backend's settings on to the parser, so it has to run after the setters in
    // initTestCase.
    void init() override
    {
        parser.setLocationIdentifierTypes(effectiveLocationIdentifierType(), m_standardLocationIdentifierType);
        parser.setLineModeMap(lineModeMap());
        parser.setStandardLocationIdentfierCountries(takeStandardLocationIdentifierCountries());
    }
    HafasMgateParser parser;
};

// Has to exceed the highest index the connections use. The first stop is at most 273 and a
// connection reaches 24 stops further, to 297.
constexpr int StopCount = 300;
constexpr int ProductCount = 60;
constexpr int ConnectionCount = 240;
constexpr int StopsPerRide = 12;
constexpr int PointsPerHop = 24;

// a wiggly line from one stop to the next, in 1e-5 degrees
QByteArray encodePolyline(int firstStop, int hops)
{
    // Each value is the difference to the previous point, and the first pair counts from 0, 0. The
    // differences are taken between the truncated integers, so rounding errors don't add up along
    // the line.
    QByteArray out;
    int lat = 0;
    int lon = 0;
    int point = 0;
    for (int hop = 0; hop < hops; ++hop) {
        // Later hops skip their first point, as it is the last one of the hop before. Stop s is
        // therefore at point s * PointsPerHop, which the ppIdx references rely on; 11 hops give
        // 265 points.
        for (int i = (hop == 0 ? 0 : 1); i <= PointsPerHop; ++i, ++point) {
            const double t = hop + double(i) / PointsPerHop;
            const int newLat = int(5250000 + (firstStop + t) * 700 + std::sin(point * 0.7) * 40);
            const int newLon = int(1340000 + (firstStop + t) * 500 + std::cos(point * 0.3) * 40);
            out += Test::encodePolylineValue(newLat - lat) + Test::encodePolylineValue(newLon - lon);
            lat = newLat;
            lon = newLon;
        }
    }
    return out;
}

// Takes minutes since midnight of the connection's date. The arrival is at that minute and the
// departure one later, with the real-time values another minute behind each.
QJsonObject stop(int locX, int minutes, bool departure, bool arrival)
{
    // Past midnight the day count goes in front: 365 becomes 060500 and 1505 becomes 1010500.
    const auto time = [](int m) {
        const auto day = m / 1440;
        const auto text
            = QString::number((m / 60) % 24).rightJustified(2, u'0') + QString::number(m % 60).rightJustified(2, u'0') + u"00"_s;
        return day > 0 ? QString::number(day) + text : text;
    };
    QJsonObject obj{{u"locX"_s, locX}, {u"idx"_s, locX % 40}};
    if (arrival) {
        obj.insert(u"aTimeS"_s, time(minutes));
        obj.insert(u"aTimeR"_s, time(minutes + 1));
        obj.insert(u"aTZOffset"_s, 60);
        obj.insert(u"aPlatfS"_s, QString::number(locX % 12 + 1));
    }
    if (departure) {
        obj.insert(u"dTimeS"_s, time(minutes + 1));
        obj.insert(u"dTimeR"_s, time(minutes + 2));
        obj.insert(u"dTZOffset"_s, 60);
        obj.insert(u"dPlatfS"_s, QString::number(locX % 12 + 1));
        // Indexes into tcocL, which has exactly these two entries.
        obj.insert(u"dTrnCmpSX"_s, QJsonObject{{u"tcocX"_s, QJsonArray{0, 1}}});
    }
    return obj;
}

// a trip-search answer of about 2 MB: many connections with long polylines
QByteArray generateTripSearch()
{
    QJsonArray locL;
    // The position in this list is what locX refers to, so the order must follow the stop numbers.
    for (int i = 0; i < StopCount; ++i) {
        locL.push_back(QJsonObject{{u"lid"_s, u"A=1@O=Stop %1@L=%2@"_s.arg(i).arg(100000 + i)}, {u"type"_s, u"S"_s},
            {u"name"_s, u"Stop %1"_s.arg(i)}, {u"icoX"_s, 0}, {u"extId"_s, QString::number(8000000 + i)},
            {u"crd"_s, QJsonObject{{u"x"_s, 13400000 + i * 500}, {u"y"_s, 52500000 + i * 700}}},
            {u"gidL"_s, QJsonArray{u"A\u00D7de:11000:%1"_s.arg(100000 + i)}}});
    }
    QJsonArray prodL;
    for (int i = 0; i < ProductCount; ++i) {
        // oprX points to the only operator and icoX to the second icon of the common block. Class
        // 4 is the bit that the products set in initTestCase map to LocalTrain.
        prodL.push_back(QJsonObject{{u"name"_s, u"RE %1"_s.arg(i)}, {u"number"_s, QString::number(i)}, {u"icoX"_s, 1}, {u"cls"_s, 4},
            {u"oprX"_s, 0},
            {u"prodCtx"_s, QJsonObject{{u"name"_s, u"RE %1"_s.arg(i)}, {u"num"_s, QString::number(4000 + i)}, {u"catOut"_s, u"RE"_s}}}});
    }
    QJsonArray remL;
    static const char *codes[] = {"FB", "KL", "WV", "text.occup.jny.2nd.12", "PB", "OPERATOR"};
    // The connections index this list modulo 30 and the warnings below modulo 10, so those numbers
    // have to follow the list sizes.
    for (int i = 0; i < 30; ++i) {
        remL.push_back(QJsonObject{{u"type"_s, u"A"_s}, {u"code"_s, QLatin1String(codes[i % 6])}, {u"txtN"_s, u"Remark %1"_s.arg(i)}});
    }
    QJsonArray himL;
    for (int i = 0; i < 10; ++i) {
        himL.push_back(
            QJsonObject{{u"hid"_s, u"HIM_%1"_s.arg(i)}, {u"head"_s, u"Head %1"_s.arg(i)}, {u"text"_s, u"Text of warning %1"_s.arg(i)}});
    }

    QJsonArray polyL;
    QJsonArray outConL;
    for (int c = 0; c < ConnectionCount; ++c) {
        // The remainder keeps both rides of the connection inside the stop list.
        const int first = (c * 7) % (StopCount - 2 * StopsPerRide - 2);
        // Connections start five minutes apart from 06:00. The last one starts at minute 1555,
        // 01:55 on the next day, so times with a day prefix occur as well.
        const int start = 6 * 60 + c * 5;
        QJsonArray secL;
        // a walk, a ride, a transfer and a second ride
        secL.push_back(QJsonObject{{u"type"_s, u"WALK"_s}, {u"dep"_s, stop(first, start - 10, true, false)},
            {u"arr"_s, stop(first + 1, start - 2, false, true)}, {u"gis"_s, QJsonObject{{u"dist"_s, 480}}}});
        for (int ride = 0; ride < 2; ++ride) {
            // The second ride begins one stop after the first one ends, and the transfer covers
            // that gap. In connection 0 the first ride arrives at stop 12 at 06:33, the transfer
            // runs from 06:37 to 06:40, and the second ride leaves stop 13 at 06:42.
            const int from = first + 1 + ride * StopsPerRide;
            const int t0 = start + ride * (StopsPerRide * 3 + 5);
            QJsonArray stopL;
            QJsonArray refs;
            for (int s = 0; s < StopsPerRide; ++s) {
                // The first stop has no arrival and the last no departure.
                stopL.push_back(stop(from + s, t0 + s * 3, s<StopsPerRide - 1, s> 0));
                refs.push_back(QJsonObject{{u"ppIdx"_s, s * PointsPerHop}, {u"locX"_s, from + s}});
            }
            polyL.push_back(QJsonObject{{u"delta"_s, true}, {u"dim"_s, 2}, {u"type"_s, u"WGS84"_s},
                {u"crdEncYX"_s, QString::fromLatin1(encodePolyline(from, StopsPerRide - 1))}, {u"ppLocRefL"_s, refs}});
            // The polyline is referred to by its index, the last in polyL, so it has to be
            // appended before this object is built. The three messages cover the whole ride, a
            // single stop, and the first four stops.
            const QJsonObject jny{{u"jid"_s, u"1|%1|0|80|1032024"_s.arg(c * 2 + ride)}, {u"prodX"_s, (c + ride) % ProductCount},
                {u"dirTxt"_s, u"Stop %1"_s.arg(from + StopsPerRide - 1)}, {u"stopL"_s, stopL},
                {u"msgL"_s,
                    QJsonArray{
                        QJsonObject{{u"type"_s, u"REM"_s}, {u"remX"_s, c % 30}, {u"fLocX"_s, from}, {u"tLocX"_s, from + StopsPerRide - 1}},
                        QJsonObject{{u"type"_s, u"REM"_s}, {u"remX"_s, (c + 1) % 30}, {u"fLocX"_s, from + 2}, {u"tLocX"_s, from + 2}},
                        QJsonObject{{u"type"_s, u"HIM"_s}, {u"himX"_s, c % 10}, {u"fLocX"_s, from}, {u"tLocX"_s, from + 3}}}},
                {u"polyG"_s, QJsonObject{{u"polyXL"_s, QJsonArray{polyL.size() - 1}}}}};
            // Departure and arrival use the same stops and minutes as the ends of stopL, so the
            // two agree.
            secL.push_back(QJsonObject{{u"type"_s, u"JNY"_s}, {u"dep"_s, stop(from, t0, true, false)},
                {u"arr"_s, stop(from + StopsPerRide - 1, t0 + (StopsPerRide - 1) * 3, false, true)}, {u"jny"_s, jny}});
            // Only the first ride is followed by a transfer, which gives each connection four
            // sections.
            if (ride == 0) {
                secL.push_back(
                    QJsonObject{{u"type"_s, u"TRSF"_s}, {u"dep"_s, stop(from + StopsPerRide - 1, t0 + StopsPerRide * 3, true, false)},
                        {u"arr"_s, stop(from + StopsPerRide, t0 + StopsPerRide * 3 + 4, false, true)},
                        {u"gis"_s, QJsonObject{{u"dist"_s, 120}}}});
            }
        }
        outConL.push_back(QJsonObject{{u"cid"_s, u"C-%1"_s.arg(c)}, {u"date"_s, u"20240301"_s}, {u"secL"_s, secL}});
    }

    const QJsonObject common{{u"locL"_s, locL}, {u"prodL"_s, prodL},
        {u"opL"_s, QJsonArray{QJsonObject{{u"name"_s, u"Regionalbahn Nord"_s}}}}, {u"remL"_s, remL}, {u"himL"_s, himL},
        {u"icoL"_s,
            QJsonArray{QJsonObject{{u"res"_s, u"STA"_s}},
                QJsonObject{{u"res"_s, u"prod_reg"_s}, {u"fg"_s, QJsonObject{{u"r"_s, 255}, {u"g"_s, 255}, {u"b"_s, 255}}},
                    {u"bg"_s, QJsonObject{{u"r"_s, 236}, {u"g"_s, 0}, {u"b"_s, 22}}}}}},
        {u"tcocL"_s, QJsonArray{QJsonObject{{u"c"_s, u"FIRST"_s}, {u"r"_s, 1}}, QJsonObject{{u"c"_s, u"SECOND"_s}, {u"r"_s, 2}}}},
        {u"polyL"_s, polyL}};
    const QJsonObject res{{u"common"_s, common}, {u"outConL"_s, outConL}, {u"outCtxScrB"_s, u"3|OB|MT"_s}, {u"outCtxScrF"_s, u"3|OF|MT"_s}};
    const QJsonObject top{{u"ver"_s, u"1.45"_s}, {u"lang"_s, u"deu"_s}, {u"err"_s, u"OK"_s},
        {u"svcResL"_s, QJsonArray{QJsonObject{{u"meth"_s, u"TripSearch"_s}, {u"err"_s, u"OK"_s}, {u"res"_s, res}}}}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}
}

class HafasMgateParserBenchmark : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // the per-remark diagnostics would dominate the measurement
        QLoggingCategory::setFilterRules(u"default.debug=false\norg.halvo.movari.debug=false"_s);
        m_data = generateTripSearch();
        m_backend.setBackendId(u"bench"_s);
        m_backend.m_standardLocationIdentifierType = u"ibnr"_s;
        m_backend.setStandardLocationIdentifierCountries(QJsonArray{80});
        m_backend.setProducts(
            QJsonDocument::fromJson("[{\"bitmasks\":[1,2],\"mode\":\"LongDistanceTrain\"},{\"bitmasks\":[4],\"mode\":\"LocalTrain\"}]")
                .array());
        m_backend.init();
        qInfo("generated trip search: %.2f MB", m_data.size() / 1e6);
        // One checked parse up front, so that the benchmarks don't time an answer that fails
        // early. Section 1 is the first ride, whose path is expected to be cut at its 12 stops
        // into 11 pieces.
        const auto journeys = m_backend.parser.parseJourneys(m_data);
        QCOMPARE(m_backend.parser.error(), Reply::NoError);
        QCOMPARE(journeys.size(), ConnectionCount);
        QCOMPARE(journeys[0].sections().size(), 4);
        QCOMPARE(journeys[0].sections()[1].path().sectionCount(), StopsPerRide - 1);
    }

    void parseTripSearch()
    {
        // A timer of its own sums up the parsing alone; the check and the destruction of the
        // journeys come after it is read. The rate covers all iterations of this call.
        qint64 bytes = 0;
        qint64 nsecs = 0;
        QBENCHMARK
        {
            QElapsedTimer timer;
            timer.start();
            const auto journeys = m_backend.parser.parseJourneys(m_data);
            nsecs += timer.nsecsElapsed();
            bytes += m_data.size();
            QCOMPARE(journeys.size(), ConnectionCount);
        }
        qInfo("parseJourneys: %.1f MB/s", double(bytes) / 1e6 / (double(nsecs) / 1e9));
    }

    // the share of the JSON reader alone
    void readJson()
    {
        // Counted the same way as in parseTripSearch, so the two rates can be compared directly.
        qint64 bytes = 0;
        qint64 nsecs = 0;
        QBENCHMARK
        {
            QElapsedTimer timer;
            timer.start();
            const auto doc = QJsonDocument::fromJson(m_data);
            nsecs += timer.nsecsElapsed();
            bytes += m_data.size();
            QVERIFY(doc.isObject());
        }
        qInfo("QJsonDocument::fromJson: %.1f MB/s", double(bytes) / 1e6 / (double(nsecs) / 1e9));
    }

private:
    QByteArray m_data;
    BenchmarkBackend m_backend;
};

QTEST_GUILESS_MAIN(HafasMgateParserBenchmark)

#include "hafasmgateparserbenchmark.moc"
