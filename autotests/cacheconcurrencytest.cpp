// Several processes on one result cache: this program starts copies of itself as writers,
// readers and expiry walkers on the same cache directory, as applications do.

#include "cache.h"
#include "journey.h"
#include "librarydebuglog.h"
#include "location.h"
#include "stopover.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <vector>

using namespace Movari;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

constexpr auto roleArgument = "--role";
// a walker or reader that never sees the stop file still ends
constexpr int loopBackstop = 2000000;

QString stopFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/stop"_s;
}

Location stop(const QString &name)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(name);
    loc.setCoordinate(52.5f, 13.25f);
    return loc;
}

Attribution attribution(const QString &name)
{
    Attribution attr;
    attr.setName(name);
    attr.setLicense(u"CC0"_s);
    return attr;
}

// the entry written for item @p i of a writer, fresh or already expired
void writeItem(const QString &backend, const QString &key, int i, bool fresh)
{
    const auto lifetime = fresh ? Cache::Lifetime(3600s) : Cache::Lifetime(-60s);
    const auto tag = fresh ? u"fresh"_s : u"old"_s;
    switch (i % 3) {
    case 0:
        Cache::addLocationCacheEntry(backend, key, {stop(tag + QString::number(i))}, {attribution(tag + QString::number(i))}, lifetime);
        break;
    case 1:
        Cache::addNegativeJourneyCacheEntry(backend, key, lifetime);
        break;
    default:
        Cache::addNegativeDepartureCacheEntry(backend, key, lifetime);
        break;
    }
}

// empty when the fresh entry of item @p i reads back whole
QString checkItem(const QString &backend, const QString &key, int i)
{
    const auto name = u"fresh"_s + QString::number(i);
    switch (i % 3) {
    case 0: {
        const auto entry = Cache::lookupLocation(backend, key);
        if (entry.type != CacheHitType::PositiveHit || entry.data.size() != 1 || entry.data[0].name() != name) {
            return u"location %1/%2: hit type %3, %4 results"_s.arg(backend, key).arg(int(entry.type)).arg(entry.data.size());
        }
        if (entry.attributions.size() != 1 || entry.attributions[0].name() != name) {
            return u"location %1/%2: attributions lost"_s.arg(backend, key);
        }
        return {};
    }
    case 1:
        return Cache::lookupJourney(backend, key).type == CacheHitType::NegativeHit ? QString() : u"journey %1/%2 lost"_s.arg(backend, key);
    default:
        return Cache::lookupDeparture(backend, key).type == CacheHitType::NegativeHit ? QString() : u"departure %1/%2 lost"_s.arg(backend, key);
    }
}

QString backendOf(const QString &prefix, int i, int perDirectory)
{
    return prefix + QString::number(i / perDirectory);
}

// empty when the fresh entries of all @p count items of a writer read back whole
QString lostItems(const QString &prefix, int count, int perDirectory)
{
    QString example;
    int lost = 0;
    for (int i = 0; i < count; ++i) {
        if (const auto error = checkItem(backendOf(prefix, i, perDirectory), QString::number(i), i); !error.isEmpty()) {
            example = error;
            ++lost;
        }
    }
    return lost == 0 ? QString() : u"%1 lost, e.g. %2"_s.arg(lost).arg(example);
}

// Child roles. Each prints one line when it has started its work and a last line with what it did.
int runRole(const QStringList &args)
{
    QTextStream out(stdout);
    const auto role = args.value(0);
    const int count = args.value(1).toInt();
    const int perDirectory = std::max(1, args.value(2).toInt());
    if (role == "walker"_L1) {
        int walks = 0;
        for (; walks < loopBackstop && !QFile::exists(stopFile()); ++walks) {
            Cache::expire();
            if (walks == 0) {
                out << "ready" << Qt::endl;
            }
        }
        out << walks << Qt::endl;
        return 0;
    }
    if (role == "reader"_L1) {
        // looks up what the replacing writer writes; a lookup removes expired entries
        int lookups = 0;
        out << "ready" << Qt::endl;
        for (int i = 0; lookups < loopBackstop && !QFile::exists(stopFile()); i = (i + 1) % count, ++lookups) {
            (void)Cache::lookupLocation(backendOf(u"r"_s, i, perDirectory), QString::number(i));
            (void)Cache::lookupJourney(backendOf(u"r"_s, i, perDirectory), QString::number(i));
            (void)Cache::lookupDeparture(backendOf(u"r"_s, i, perDirectory), QString::number(i));
        }
        out << lookups << Qt::endl;
        return 0;
    }
    // writers count the writes that failed
    Movari::Test::LibraryDebugLog debugLog;
    static int failures = 0;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
        if (msg.startsWith("could not write cache entry"_L1)) {
            ++failures;
        }
    });
    if (role == "writer"_L1) {
        // an expired entry and then a fresh one in the same directory: the walks empty the
        // directory and remove it while the fresh one is being written
        for (int i = 0; i < count; ++i) {
            const auto backend = backendOf(u"w"_s, i, perDirectory);
            writeItem(backend, u"old"_s + QString::number(i), i, false);
            writeItem(backend, QString::number(i), i, true);
        }
    } else if (role == "replacing-writer"_L1) {
        // each entry is first written expired and then replaced by a fresh one, while walks and
        // lookups remove the expired ones
        for (int i = 0; i < count; ++i) {
            writeItem(backendOf(u"r"_s, i, perDirectory), QString::number(i), i, false);
            writeItem(backendOf(u"r"_s, i, perDirectory), QString::number(i), i, true);
        }
    } else {
        return 2;
    }
    out << "failures " << failures << Qt::endl;
    return 0;
}

}

class CacheConcurrencyTest : public QObject
{
    Q_OBJECT
private:
    std::vector<std::unique_ptr<QProcess>> m_children;

    QProcess *startChild(const QStringList &args)
    {
        auto &child = m_children.emplace_back(std::make_unique<QProcess>());
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(), QStringList{QLatin1String(roleArgument)} + args);
        return child.get();
    }
    // the child's next line of output
    static QByteArray readLine(QProcess *child)
    {
        while (!child->canReadLine()) {
            if (!child->waitForReadyRead(240000)) {
                return {};
            }
        }
        return child->readLine().trimmed();
    }
    static bool finish(QProcess *child)
    {
        return child->waitForFinished(240000) && child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0;
    }

    // starts the looping children, waits until each has begun, runs the writer to its end and
    // stops the others; returns the writer's count of failed writes
    int runWithLoopingChildren(const QStringList &writerArgs, const std::vector<QStringList> &loopingArgs)
    {
        std::vector<QProcess *> looping;
        for (const auto &args : loopingArgs) {
            looping.push_back(startChild(args));
        }
        for (auto *child : looping) {
            if (readLine(child) != "ready") {
                qWarning() << "a child did not start" << child->arguments();
                return -1;
            }
        }
        auto *writer = startChild(writerArgs);
        const auto result = readLine(writer);
        const bool writerOk = finish(writer);
        QFile f(stopFile());
        if (!f.open(QFile::WriteOnly)) {
            return -1;
        }
        f.close();
        bool othersOk = true;
        for (auto *child : looping) {
            othersOk &= finish(child);
        }
        if (!writerOk || !othersOk || !result.startsWith("failures ")) {
            qWarning() << "a child failed" << result;
            return -1;
        }
        return result.mid(9).toInt();
    }

private Q_SLOTS:
    void init()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).removeRecursively();
        QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)));
    }
    void cleanup()
    {
        m_children.clear();
    }

    // a writer and two walkers: no write fails, every fresh entry is there afterwards
    void testWalkersLoseNoWrite_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("perDirectory");
        QTest::newRow("directory per entry") << 1500 << 1;
        QTest::newRow("shared directories") << 1500 << 20;
    }
    void testWalkersLoseNoWrite()
    {
        QFETCH(int, count);
        QFETCH(int, perDirectory);
        const QStringList writer{u"writer"_s, QString::number(count), QString::number(perDirectory)};
        const int failures = runWithLoopingChildren(writer, {{u"walker"_s}, {u"walker"_s}});
        QVERIFY(failures >= 0);
        const auto lost = lostItems(u"w"_s, count, perDirectory);
        QVERIFY2(lost.isEmpty(), qPrintable(lost));
        QCOMPARE(failures, 0);
    }

    // expired entries replaced by fresh ones while two walkers and a reader remove expired ones:
    // no fresh entry (nor its companion) goes
    void testFreshEntriesStay()
    {
        const int count = 6000;
        const int perDirectory = 200;
        const QStringList writer{u"replacing-writer"_s, QString::number(count), QString::number(perDirectory)};
        const QStringList reader{u"reader"_s, QString::number(count), QString::number(perDirectory)};
        const int failures = runWithLoopingChildren(writer, {{u"walker"_s}, {u"walker"_s}, reader});
        QVERIFY(failures >= 0);
        const auto lost = lostItems(u"r"_s, count, perDirectory);
        QVERIFY2(lost.isEmpty(), qPrintable(lost));
        QCOMPARE(failures, 0);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const auto args = app.arguments();
    if (args.size() > 1 && args.at(1) == QLatin1String(roleArgument)) {
        return runRole(args.mid(2));
    }
    CacheConcurrencyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "cacheconcurrencytest.moc"
