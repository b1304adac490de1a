/*
 * Feeds scripted backend answers into a location reply and checks what it makes of them: which
 * places are dropped, which are merged, how the rest is ordered and what is cached. Each test
 * builds a request, hands runToFinish() pairs of backend and answer, and reads the finished reply.
 * The merge is also run directly on random lists and compared with a plain pairwise version. The
 * cache directory is cleared before each row, so that one row can't answer for another.
 */
#include "cache.h"
#include "locationreply.h"
#include "locationreply_p.h"
#include "nearduplicatelocations.h"
#include "scriptedbackend.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

using namespace Movari;
using namespace Movari::Test;

using Answer = ScriptedBackend::Answer;

namespace {
// Without coordinates both values are NaN, which stands for "not known"; 0 would be a real
// position.
Location stop(const QString &name, float lat = NAN, float lon = NAN)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(name);
    loc.setCoordinate(lat, lon);
    return loc;
}

// Every place against every later one, as the merge is defined; the reference for the fast one.
void mergeEveryPair(std::vector<Location> &locations)
{
    std::vector<bool> merged(locations.size(), false);
    for (std::size_t i = 0; i < locations.size(); ++i) {
        // A place that was already merged into an earlier one starts no comparisons of its own.
        for (std::size_t j = i + 1; j < locations.size() && !merged[i]; ++j) {
            if (!merged[j] && Location::isSame(locations[i], locations[j])) {
                // The merged place takes the earlier slot at once, so the following candidates are
                // compared with the merged data, not with what stood there before. The result
                // therefore depends on the order of the pairs, which a faster merge has to
                // reproduce.
                locations[i] = Location::merge(locations[i], locations[j]);
                merged[j] = true;
            }
        }
    }
    std::vector<Location> kept;
    for (std::size_t i = 0; i < locations.size(); ++i) {
        if (!merged[i]) {
            kept.push_back(locations[i]);
        }
    }
    locations = std::move(kept);
}

// Gives two lists one exact form to compare: order, names, coordinates and identifiers all have to
// agree.
QByteArray toJson(const std::vector<Location> &locations)
{
    QJsonArray array;
    for (const auto &loc : locations) {
        array.push_back(Location::toJson(loc));
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QString names(const std::vector<Location> &locations)
{
    QStringList l;
    for (const auto &loc : locations) {
        l.push_back(loc.name());
    }
    return l.join(u", "_qs);
}
}

class LocationReplyTest : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<ScriptedBackend>> m_backends;

    // The test object owns the backend until cleanup(), so the plain pointer stays valid for the
    // whole row. The reply is a local of the test and is gone by then.
    ScriptedBackend *backend(const char *id)
    {
        m_backends.push_back(std::make_unique<ScriptedBackend>(QString::fromLatin1(id)));
        return m_backends.back().get();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // Without this a "not found" cached by one row could still be there for the next, and the
        // Miss checks would depend on the order of the tests.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).removeRecursively();
    }

    void cleanup()
    {
        m_backends.clear();
    }

    void antarctica_data()
    {
        QTest::addColumn<QList<float>>("latitudes");
        QTest::addColumn<int>("kept");

        QTest::newRow("-65.0 kept, -65.1 dropped") << QList<float>{-65.0f, -65.1f} << 1;
        QTest::newRow("all south of -65") << QList<float>{-65.1f, -77.85f} << 0;
        QTest::newRow("no coordinate: kept") << QList<float>{NAN, -80.0f} << 1;
    }

    void antarctica()
    {
        QFETCH(QList<float>, latitudes);
        QFETCH(int, kept);

        std::vector<Location> locations;
        for (int i = 0; i < latitudes.size(); ++i) {
            // Ten degrees of longitude lie between the stations, so none are merged and the count
            // shows the latitude filter alone. A station without latitude gets no longitude
            // either.
            locations.push_back(stop(QStringLiteral("Station %1").arg(i), latitudes[i], std::isnan(latitudes[i]) ? NAN : 10.0f * float(i)));
        }
        LocationReply reply(LocationRequest(stop(u"Station"_qs)));
        QSignalSpy updated(&reply, &Reply::updated);
        QVERIFY(runToFinish(&reply, {{backend("xx_south"), Answer::withLocations(std::move(locations))}}));
        QCOMPARE(int(reply.result().size()), kept);
        // When every place was dropped there is nothing new to show, so no update is signalled
        // although the backend did answer.
        QCOMPARE(updated.size(), kept > 0 ? 1 : 0);
    }

    void mergedAcrossBackends()
    {
        auto first = stop(u"Berlin Hauptbahnhof"_qs, 52.5251f, 13.3694f);
        first.setIdentifier(u"ibnr"_qs, u"8011160"_qs);
        auto second = stop(u"Berlin Hbf"_qs, 52.5252f, 13.3696f);
        second.setIdentifier(u"ibnr"_qs, u"8011160"_qs);
        second.setIdentifier(u"xx_b"_qs, u"900003201"_qs);
        const auto other = stop(u"Berlin Friedrichstraße"_qs, 52.5201f, 13.3863f);

        // The request has a name and no coordinate, so the result is ordered by name.
        LocationReply reply(LocationRequest(stop(u"Berlin Hbf"_qs)));
        QVERIFY(runToFinish(&reply, {{backend("xx_a"), Answer::withLocations({first, other})}, {backend("xx_b"), Answer::withLocations({second})}}));
        QCOMPARE(reply.result().size(), 2u);
        const auto merged = reply.result()[0];
        QCOMPARE(merged.name(), u"Berlin Hauptbahnhof"_qs);
        // The first place had no such identifier: the merge collects identifiers from both
        // services, while the name stays that of the first.
        QCOMPARE(merged.identifier(u"xx_b"_qs), u"900003201"_qs);
        QCOMPARE(reply.result()[1].name(), u"Berlin Friedrichstraße"_qs);
    }

    // names the same only once letters are transliterated, where names decide (far enough
    // apart that distance doesn't, or without coordinates)
    void mergedByName_data()
    {
        QTest::addColumn<Location>("first");
        QTest::addColumn<Location>("second");
        QTest::addColumn<QStringList>("kept");

        // 0.00405 degrees of latitude are 450 m
        QTest::newRow("transliterated, 450 m apart") << stop(u"M\u00fcnchen Ost"_qs, 48.1273f, 11.6044f)
                                                     << stop(u"Muenchen Ost"_qs, 48.13135f, 11.6044f) << QStringList{u"Muenchen Ost"_qs};
        QTest::newRow("transliterated, no coordinates") << stop(u"M\u00fcnchen Ost"_qs) << stop(u"Muenchen Ost"_qs)
                                                        << QStringList{u"Muenchen Ost"_qs};
        QTest::newRow("transliterated, one without coordinate")
            << stop(u"Muenchen Ost"_qs) << stop(u"M\u00fcnchen Ost"_qs, 48.1273f, 11.6044f) << QStringList{u"Muenchen Ost"_qs};
        // Here the names agree once the umlaut is reduced to a plain "o".
        QTest::newRow("stripped only, 450 m apart") << stop(u"M\u00f6hringen"_qs, 48.7253f, 9.1466f)
                                                    << stop(u"Mohringen"_qs, 48.72935f, 9.1466f) << QStringList{u"Mohringen"_qs};
        // Neither name has an umlaut, so "o" and "oe" are simply different. Both places are kept,
        // and they come out alphabetically, not in the order of arrival.
        QTest::newRow("stripping is no transliteration") << stop(u"Mohringen"_qs, 48.7253f, 9.1466f)
                                                         << stop(u"Moehringen"_qs, 48.72935f, 9.1466f)
                                                         << QStringList{u"Moehringen"_qs, u"Mohringen"_qs};
    }

    void mergedByName()
    {
        QFETCH(Location, first);
        QFETCH(Location, second);
        QFETCH(QStringList, kept);

        LocationReply reply(LocationRequest(stop(u"M"_qs)));
        QVERIFY(runToFinish(&reply, {{backend("xx_a"), Answer::withLocations({first})}, {backend("xx_b"), Answer::withLocations({second})}}));
        QCOMPARE(names(reply.result()), kept.join(u", "_qs));
    }

    void orderByDistance()
    {
        // 0.01 degrees of latitude are 1.1 km: none of these is the same place
        const auto near = stop(u"Mitte"_qs, 52.51f, 13.40f);
        const auto nearer = stop(u"Ufer"_qs, 52.505f, 13.40f);
        const auto far = stop(u"Far"_qs, 52.60f, 13.40f);
        const auto unknown = stop(u"Somewhere"_qs);
        // No name, only a position: this is what makes the reply sort by distance.
        auto req = LocationRequest(Location());
        req.setCoordinate(52.50f, 13.40f);

        LocationReply reply(req);
        // The distances are about 11 km, none and 1.1 km from the first backend and 560 m from the
        // second, so the order must be made across both answers.
        QVERIFY(runToFinish(&reply, {{backend("xx_a"), Answer::withLocations({far, unknown, near})}, {backend("xx_b"), Answer::withLocations({nearer})}}));
        // without a coordinate there is no distance: last
        QCOMPARE(names(reply.result()), u"Ufer, Mitte, Far, Somewhere"_qs);
    }

    void orderByName()
    {
        std::vector<Location> locations;
        // Raises the latitude by one degree per place, about 111 km. Closer together,
        // "Hauptbahnhof" and "Hauptbahnhof (tief)" would count as one place, as one name begins
        // with the other.
        int i = 0;
        for (const auto name : {u"zoo", u"Hauptbahnhof (tief)", u"Alexanderplatz", u"hauptbahnhof Nord", u"Berlin Ostbahnhof", u"Hauptbahnhof"}) {
            // far apart, so that nothing is merged
            locations.push_back(stop(QString::fromUtf16(name), 40.0f + float(i++), 10.0f));
        }
        LocationReply reply(LocationRequest(stop(u"Hauptbahnhof"_qs)));
        QVERIFY(runToFinish(&reply, {{backend("xx_names"), Answer::withLocations(std::move(locations))}}));
        // First the exact name, then the names that begin with it in any case, then the others;
        // the last two groups are in alphabetical order.
        QCOMPARE(names(reply.result()), u"Hauptbahnhof, Hauptbahnhof (tief), hauptbahnhof Nord, Alexanderplatz, Berlin Ostbahnhof, zoo"_qs);
    }

    void manyResults()
    {
        // two services knowing the same few hundred stops, a few metres apart
        std::vector<Location> first;
        std::vector<Location> second;
        // A grid of 20 latitudes by 15 longitudes with steps of about 2.2 km and 2 km. That is
        // beyond the 1 km within which names count, which matters as "Stop 1" is the beginning of
        // "Stop 10". Each twin is only about 6 m from its partner.
        for (int i = 0; i < 300; ++i) {
            const float lat = 52.0f + 0.02f * float(i % 20);
            const float lon = 13.0f + 0.03f * float(i / 20);
            first.push_back(stop(QStringLiteral("Stop %1").arg(i), lat, lon));
            second.push_back(stop(QStringLiteral("Stop %1").arg(i), lat + 0.00005f, lon));
        }
        auto req = LocationRequest(Location());
        req.setCoordinate(52.0f, 13.0f);
        LocationReply reply(req);
        QVERIFY(runToFinish(&reply, {{backend("xx_a"), Answer::withLocations(std::move(first))}, {backend("xx_b"), Answer::withLocations(std::move(second))}}));
        QCOMPARE(reply.result().size(), 300u);
        QCOMPARE(reply.result().front().name(), u"Stop 0"_qs);
        for (std::size_t i = 1; i < reply.result().size(); ++i) {
            QVERIFY(Location::distance(req.location(), reply.result()[i - 1]) <= Location::distance(req.location(), reply.result()[i]));
        }
    }

    void mergeLikeEveryPair_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("small lists") << 12;
        QTest::newRow("crowded lists") << 150;
    }

    void mergeLikeEveryPair()
    {
        QFETCH(int, count);
        // The count is the seed, so each run sees the same lists and a failure can be repeated.
        QRandomGenerator random{quint32(count)};
        std::size_t merges = 0;
        for (int round = 0; round < 200; ++round) {
            // Both merges work in place, so the second list is copied before either of them runs.
            auto expected = nearDuplicateLocations(random, count);
            auto actual = expected;
            mergeEveryPair(expected);
            mergeDuplicateLocations(actual);
            QCOMPARE(toJson(actual), toJson(expected));
            // Each merge takes one place off the list, so the loss in size is the number of
            // merges.
            merges += std::size_t(count) - expected.size();
        }
        // the lists must really hold duplicates
        QVERIFY(merges > 200);
    }

    void errors_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("negative");
        // "Not found" is an answer worth remembering, so it is cached as a negative hit. A network
        // error says nothing about the place and leaves no trace.
        QTest::newRow("not found") << int(Reply::NotFoundError) << true;
        QTest::newRow("network") << int(Reply::NetworkError) << false;
    }

    void errors()
    {
        QFETCH(int, error);
        QFETCH(bool, negative);

        const LocationRequest req(stop(u"Hauptbahnhof"_qs));
        LocationReply reply(req);
        QVERIFY(runToFinish(&reply, {{backend("xx_error"), Answer::failure(Reply::Error(error), u"nothing"_qs)}}));
        QCOMPARE(int(reply.error()), error);
        QCOMPARE(Cache::lookupLocation(u"xx_error"_qs, req.cacheKey()).type, negative ? CacheHitType::NegativeHit : CacheHitType::Miss);
    }

    void emptyAnswerWritesNothing()
    {
        const LocationRequest req(stop(u"Hauptbahnhof"_qs));
        LocationReply reply(req);
        QSignalSpy updated(&reply, &Reply::updated);
        QVERIFY(runToFinish(&reply, {{backend("xx_empty"), Answer::withLocations({})}}));
        QVERIFY(updated.isEmpty());
        // An empty but successful answer is not taken for "not found": the next request asks the
        // backend again.
        QCOMPARE(Cache::lookupLocation(u"xx_empty"_qs, req.cacheKey()).type, CacheHitType::Miss);
        QVERIFY(reply.attributions().empty());
    }
};

QTEST_GUILESS_MAIN(LocationReplyTest)

#include "locationreplytest.moc"
