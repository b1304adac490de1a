#include "abstractbackend.h"
#include "backendqueryoutcome.h"
#include "backendtypes.h"
#include "fakenetworkaccessmanager.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::Literals::StringLiterals;

namespace {
constexpr auto backendId = "unreadable_test"_L1;

enum class Kind { LocationByName, LocationByCoordinate, Departures, Journey, CoachLayout };

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::LocationByName:
        return "location by name";
    case Kind::LocationByCoordinate:
        return "location by coordinate";
    case Kind::Departures:
        return "departures";
    case Kind::Journey:
        return "journey";
    case Kind::CoachLayout:
        return "coach layout";
    }
    return "";
}

BackendQueryOutcome run(const AbstractBackend &backend, QNetworkAccessManager &nam, Kind kind)
{
    const QString id = backendId;
    switch (kind) {
    case Kind::LocationByName:
        return runBackendQuery(backend, nam, locationByName());
    case Kind::LocationByCoordinate:
        return runBackendQuery(backend, nam, locationByCoordinate());
    case Kind::Departures:
        return runBackendQuery(backend, nam, departures(id));
    case Kind::Journey:
        return runBackendQuery(backend, nam, journey(id));
    case Kind::CoachLayout:
        return runBackendQuery(backend, nam, coachLayout());
    }
    return {};
}

bool isXmlType(const QByteArray &type)
{
    return type.startsWith("efa") || type == "openJourneyPlanner";
}

// JSON whose root is of the other kind than the service's answers (arrays for these)
QByteArray otherShape(const QByteArray &type)
{
    return type == "otpRest" || type == "zpcg" || type == "srbijavoz" ? "{\"unexpected\":true}"_ba : "[\"unexpected\"]"_ba;
}
}

/** Every backend type, every kind of query it serves, answered with bytes that are no answer:
 *  an error each time, and nothing in the result cache (an empty entry would hide the service's
 *  results for as long as it lives). */
class UnreadableAnswerTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_cacheDir;

private Q_SLOTS:
    void initTestCase()
    {
        // a cache of its own: other test programs leave sharing systems and feeds in the shared one
        QVERIFY(m_cacheDir.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheDir.path()));
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), m_cacheDir.path());
        setUpSharingSystem();
    }

    void cleanupTestCase()
    {
        tearDownSharingSystem();
    }

    void init()
    {
        // the result cache and the feeds of the test's sharing system, which is stored beside them
        const auto base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/"_L1;
        QDir(base + "backends/"_L1).removeRecursively();
        QDir(base + "gbfs/feeds/"_L1 + sharingSystemId()).removeRecursively();
    }

    void unreadable_data()
    {
        QTest::addColumn<int>("typeIndex");
        QTest::addColumn<CannedReply>("answer");

        const auto types = allBackendTypes();
        for (int i = 0; i < int(types.size()); ++i) {
            const auto &type = types[size_t(i)];
            const auto row = [&](const char *what, const CannedReply &answer) {
                QTest::addRow("%s: %s", type.name.constData(), what) << i << answer;
            };
            row("text", CannedReply::withBody("Service temporarily unavailable", "text/plain"));
            row("empty", CannedReply::withBody(QByteArray(), "application/octet-stream"));
            row("maintenance page", CannedReply::withBody("<html><head><title>Wartung</title></head><body><p>Bitte später</p></body></html>", "text/html"));
            if (isXmlType(type.name)) {
                row("truncated",
                    CannedReply::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<itdRequest sessionID=\"1\"><efa><OJP><Trias><itdStopFinderRequest><itdOdvName"));
            } else {
                row("truncated", CannedReply::json("{\"svcResL\":[{\"meth\":\"LocMatch\",\"res\":{\"locL\":[{\"name\":\"M\\u00fcnc"));
                row("JSON of another shape", CannedReply::json(otherShape(type.name)));
            }
        }
    }

    void unreadable()
    {
        QFETCH(int, typeIndex);
        QFETCH(CannedReply, answer);
        const auto type = allBackendTypes().at(size_t(typeIndex));
        const auto backend = createBackend(type, backendId);
        QVERIFY(backend);

        int served = 0;
        for (const auto kind : {Kind::LocationByName, Kind::LocationByCoordinate, Kind::Departures, Kind::Journey, Kind::CoachLayout}) {
            // a fresh backend each time: the railways keep a station list they read
            const auto fresh = createBackend(type, backendId);
            FakeNetworkAccessManager nam;
            nam.setDefaultReply(answer);
            const auto outcome = run(*fresh, nam, kind);
            if (nam.requests().empty()) {
                continue; // not served by this type
            }
            ++served;
            const auto what = QByteArray(kindName(kind));
            QVERIFY2(outcome.finishedOnce, what.constData());
            QVERIFY2(outcome.error != Reply::NoError, (what + ": no error, " + QByteArray::number(outcome.results) + " results").constData());
            QVERIFY2(!outcome.errorString.isEmpty() || outcome.error == Reply::OtherError, what.constData());
            QVERIFY2(outcome.cached == CacheHitType::Miss, (what + ": cached as " + QByteArray::number(int(outcome.cached))).constData());
        }
        QVERIFY(served > 0);
    }
};

QTEST_GUILESS_MAIN(UnreadableAnswerTest)

#include "unreadableanswertest.moc"
