/*
 * Runs the location history model against a real directory of entry files, one file per entry, in
 * the test-mode data location. init() removes the directory, a test adds places through the model
 * or copies prepared files in, and then it compares the rows with the files on disk. A second
 * model, or a rescan, shows what was really stored and not just held in memory. The last two tests
 * make reading or writing fail on purpose and check the warning, the rows and the files that are
 * left.
 */
#include "locationhistorymodel.h"

#include "testdata.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <functional>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// Ends with a slash, so callers append a file name directly. Test mode must be on before the first
// call, or this would be the user's own data directory.
QString historyDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/org.halvo.movari/location-history/"_L1;
}

QStringList storedFiles()
{
    return QDir(historyDir()).entryList(QDir::Files, QDir::Name);
}

Location stop(const QString &name, float latitude, float longitude)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(name);
    loc.setCoordinate(latitude, longitude);
    return loc;
}

// A QVERIFY that fails in here returns from this helper only, so the calling test runs on, though
// it is already marked as failed.
void copyFixture(const QString &name)
{
    QDir().mkpath(historyDir());
    QVERIFY(QFile::copy(dataPath(u"locationhistory/"_s + name), historyDir() + name));
    // QFile::copy() takes the permissions along, so a fixture from a read-only source tree would
    // give an entry that can't be written. Tests that change permissions also start from this
    // known state.
    QFile::setPermissions(historyDir() + name, QFile::ReadOwner | QFile::WriteOwner);
}
}

class LocationHistoryModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // Runs before each test and each data row, so the row and file counts below start from
        // zero.
        QDir(historyDir()).removeRecursively();
    }

    void roundTrip()
    {
        LocationHistoryModel model;
        // Checks the model's signals and indexes against the item model rules with every change,
        // and reports a breach as a failure of the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        // Constructing a model on an empty history must not create the directory; only the first
        // write does.
        QVERIFY(!QDir(historyDir()).exists());

        // One second of slack, as a time that was stored without its milliseconds would otherwise
        // lie before this moment.
        const auto before = QDateTime::currentDateTime().addSecs(-1);
        model.addLocation(stop(u"Westbahnhof"_s, 48.1966f, 16.3377f));
        QCOMPARE(model.rowCount(), 1);
        const auto files = storedFiles();
        QCOMPARE(files.size(), 1);
        // The file name is a UUID without braces, and it serves as the entry's id.
        QVERIFY(!QUuid::fromString(files.front()).isNull());
        QVERIFY(!files.front().contains(u'{'));

        // compact, exactly the three keys
        QFile f(historyDir() + files.front());
        QVERIFY(f.open(QFile::ReadOnly));
        const auto content = f.readAll();
        QVERIFY(!content.contains(' ') && !content.contains('\n'));
        const auto obj = QJsonDocument::fromJson(content).object();
        QCOMPARE(obj.keys(), (QStringList{u"lastUse"_s, u"location"_s, u"useCount"_s}));
        QCOMPARE(obj.value("useCount"_L1).toInt(), 1);
        QCOMPARE(obj.value("location"_L1).toObject().value("name"_L1).toString(), u"Westbahnhof"_s);

        // read back to an equal entry
        LocationHistoryModel again;
        QCOMPARE(again.rowCount(), 1);
        const auto idx = again.index(0);
        QCOMPARE(idx.data(LocationHistoryModel::LocationNameRole).toString(), u"Westbahnhof"_s);
        QCOMPARE(idx.data(LocationHistoryModel::LocationRole).value<Location>().latitude(), 48.1966f);
        QCOMPARE(idx.data(LocationHistoryModel::UseCountRole).toInt(), 1);
        const auto lastUse = idx.data(LocationHistoryModel::LastUsedRole).toDateTime();
        QVERIFY(lastUse.isValid());
        QVERIFY(lastUse >= before);
        // Compared as ISO text, which has no milliseconds, so the two times need to agree to the
        // second only.
        QCOMPARE(lastUse.toString(Qt::ISODate), model.index(0).data(LocationHistoryModel::LastUsedRole).toDateTime().toString(Qt::ISODate));
        QCOMPARE(again.roleNames().value(LocationHistoryModel::LastUsedRole), "lastUsed");
    }

    void addTwiceRemoveClear()
    {
        LocationHistoryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.addLocation(stop(u"Westbahnhof"_s, 48.1966f, 16.3377f));
        const auto first = model.index(0).data(LocationHistoryModel::LastUsedRole).toDateTime();
        const auto id = storedFiles().value(0); // the entry's id
        // The second use must be strictly later than the first. Without the pause both calls could
        // fall into the same millisecond.
        QTest::qWait(5);
        // Some 11 m north and 7 m east of the first: still the same place, so the row is updated
        // with one dataChanged and no row is added.
        model.addLocation(stop(u"Westbahnhof"_s, 48.1967f, 16.3378f));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.index(0).data(LocationHistoryModel::UseCountRole).toInt(), 2);
        QVERIFY(model.index(0).data(LocationHistoryModel::LastUsedRole).toDateTime() > first);
        QCOMPARE(storedFiles(), QStringList{id}); // rewritten in place

        model.addLocation(stop(u"Praterstern"_s, 48.2185f, 16.3922f));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(storedFiles().size(), 2);

        // out of range, or below a parent: nothing happens
        QVERIFY(!model.removeRows(0, 1, model.index(0)));
        QVERIFY(!model.removeRows(-1, 1));
        QVERIFY(!model.removeRows(0, 0));
        // Row 1 exists, but two rows from there would end at 3 with only 2 in the model. Such a
        // range is refused as a whole, not cut to what exists.
        QVERIFY(!model.removeRows(1, 2));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(storedFiles().size(), 2);

        QVERIFY(model.removeRow(0));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0).data(LocationHistoryModel::LocationNameRole).toString(), u"Praterstern"_s);
        QVERIFY(!storedFiles().contains(id));
        QCOMPARE(storedFiles().size(), 1);

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(storedFiles().isEmpty());
        model.clear();
        QCOMPARE(reset.size(), 2); // also when empty
    }

    void handWrittenFiles()
    {
        copyFixture(u"entry.with.dot"_s);
        copyFixture(u"not-json"_s);
        LocationHistoryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 2);
        int dotted = -1;
        int broken = -1;
        // The order of the rows is left open, so the entries are told apart by their use count: 3
        // is the dotted file, anything else the broken one. Two equal counts would leave one index
        // at -1 and fail the check below.
        for (int row = 0; row < 2; ++row) {
            (model.index(row).data(LocationHistoryModel::UseCountRole).toInt() == 3 ? dotted : broken) = row;
        }
        QVERIFY(dotted >= 0 && broken >= 0);
        QCOMPARE(model.index(dotted).data(LocationHistoryModel::LocationNameRole).toString(), u"Westbahnhof"_s);
        // QDateTime compares points in time, so it doesn't matter in which zone the model returns
        // this one.
        QCOMPARE(model.index(dotted).data(LocationHistoryModel::LastUsedRole).toDateTime(), QDateTime(QDate(2026, 3, 1), QTime(8, 15), Qt::UTC));
        // not JSON: an empty entry
        QVERIFY(model.index(broken).data(LocationHistoryModel::LocationNameRole).toString().isEmpty());
        QCOMPARE(model.index(broken).data(LocationHistoryModel::UseCountRole).toInt(), 0);
        QVERIFY(!model.index(broken).data(LocationHistoryModel::LastUsedRole).toDateTime().isValid());

        QVERIFY(model.removeRow(broken));
        QCOMPARE(storedFiles(), QStringList{u"entry.with.dot"_s});

        // an entry whose file name has a dot is written and removed under that very name
        model.addLocation(stop(u"Westbahnhof"_s, 48.2f, 16.37f));
        QCOMPARE(model.rowCount(), 1);
        // The 3 uses from the file plus this one: the stored count is continued, not started anew.
        QCOMPARE(model.index(0).data(LocationHistoryModel::UseCountRole).toInt(), 4);
        QCOMPARE(storedFiles(), QStringList{u"entry.with.dot"_s});
        QVERIFY(model.removeRow(0));
        QVERIFY(storedFiles().isEmpty());

        // a later rescan replaces the list
        copyFixture(u"not-json"_s);
        // The file copied in just before is not noticed by adding a place. Only the rescan reads
        // the directory again and finds both files.
        model.addLocation(stop(u"Praterstern"_s, 48.2185f, 16.3922f));
        QCOMPARE(model.rowCount(), 1);
        model.rescan();
        QCOMPARE(model.rowCount(), 2);
    }

    // an unreadable file is skipped with a warning, the others are read
    void unreadableFile_data()
    {
        QTest::addColumn<bool>("socket");
        QTest::newRow("no read permission") << false;
        QTest::newRow("not a file one can open") << true;
    }

    void unreadableFile()
    {
        QFETCH(bool, socket);
        copyFixture(u"entry.with.dot"_s);
        copyFixture(u"not-json"_s);
        // Either row ends with one readable and one unreadable file, so the same row count of 1
        // holds for both.
        QString unreadable = u"entry.with.dot"_s;
        // The directory and the server live outside the branch because the socket must still exist
        // when the model reads the directory.
        QTemporaryDir socketDir;
        QLocalServer server;
        if (socket) {
            // a link to a socket is listed as a file, but nobody can open it, not even root
            QVERIFY(socketDir.isValid());
            QVERIFY(server.listen(socketDir.filePath(u"s"_s)));
            QFile::remove(historyDir() + "not-json"_L1);
            unreadable = u"socket-entry"_s;
            QVERIFY(QFile::link(server.fullServerName(), historyDir() + unreadable));
        } else {
            QFile::setPermissions(historyDir() + unreadable, QFile::WriteOwner);
            // A superuser can read the file whatever its permissions say, and then the expected
            // warning would not come. Trying it out is more exact than asking for the user id.
            QFile probe(historyDir() + unreadable);
            if (probe.open(QFile::ReadOnly)) {
                QSKIP("file permissions do not apply (running as root?)");
            }
        }
        // Must be set up before the model is constructed, since that is when the files are read. A
        // message that doesn't come fails the test, so this also demands the warning. The name is
        // escaped because it may contain dots.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Unable to read history entry: .*"_s + QRegularExpression::escape(unreadable)));
        LocationHistoryModel model;
        QCOMPARE(model.rowCount(), 1);
    }

    // a write that cannot complete keeps the change in memory and must not damage what is stored
    void failedWriteKeepsEntry_data()
    {
        QTest::addColumn<bool>("blockedByFile");
        QTest::newRow("read-only directory") << false;
        QTest::newRow("regular file in the directory's place") << true;
    }

    void failedWriteKeepsEntry()
    {
        QFETCH(bool, blockedByFile);
        copyFixture(u"entry.with.dot"_s);
        const auto path = historyDir() + "entry.with.dot"_L1;
        QFile f(path);
        QVERIFY(f.open(QFile::ReadOnly));
        const auto stored = f.readAll();
        // Closed here, as the same object is opened again at the end to compare the bytes.
        f.close();
        LocationHistoryModel model;
        QCOMPARE(model.rowCount(), 1);

        const auto dir = QDir::cleanPath(historyDir());
        const auto aside = dir + ".aside"_L1;
        {
            // Stays empty until there is something to undo. The guard below holds a reference to
            // it, so it must be declared first.
            std::function<void()> restore;
            // Also runs when a failed check or a skip returns early. Otherwise the following tests
            // would find a directory they can't write to, or a file in its place.
            const auto restoreAtEnd = qScopeGuard([&restore] {
                if (restore) {
                    restore();
                }
            });
            if (blockedByFile) {
                // no one can make the directory, not even root
                QVERIFY(QDir().rename(dir, aside));
                // The blocker has to go first, since the directory can't be renamed onto a path
                // that is taken.
                restore = [dir, aside] {
                    QFile::remove(dir);
                    QDir().rename(aside, dir);
                };
                QFile blocker(dir);
                QVERIFY(blocker.open(QFile::WriteOnly));
            } else {
                // Files can still be listed and read, but none can be created or renamed here. An
                // existing file could be overwritten in place, so this row needs a save that
                // writes a new file first.
                QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
                restore = [dir] {
                    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                };
                QFile probe(historyDir() + "probe"_L1);
                if (probe.open(QFile::WriteOnly)) {
                    probe.remove();
                    QSKIP("directory permissions do not apply (running as root?)");
                }
            }
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Unable to write history entry: .*entry.with.dot"_s));
            model.addLocation(stop(u"Westbahnhof"_s, 48.2f, 16.37f));
            QCOMPARE(model.index(0).data(LocationHistoryModel::UseCountRole).toInt(), 4); // in memory
            // The new entry gets a random file name, so the pattern stops before the path.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Unable to write history entry: "_s));
            model.addLocation(stop(u"Praterstern"_s, 48.2185f, 16.3922f));
            QCOMPARE(model.rowCount(), 2);
        }
        // The block has ended and the directory is back. Neither the second place nor a
        // half-written file may be left in it.
        QCOMPARE(storedFiles(), QStringList{u"entry.with.dot"_s});
        QVERIFY(f.open(QFile::ReadOnly));
        QCOMPARE(f.readAll(), stored);
    }
};

QTEST_GUILESS_MAIN(LocationHistoryModelTest)

#include "locationhistorymodeltest.moc"
