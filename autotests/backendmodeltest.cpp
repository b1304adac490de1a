#include "backendmodel.h"

#include "backendfactory_p.h"
#include "configurablebackend.h"
#include "manager.h"
#include "runtimeresource.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

namespace {
// Country codes of the user-assigned range, which no shipped configuration uses: the
// shipped backends are listed too, but never in these countries.
struct TestConfiguration {
    const char *id;
    const char *name;
    const char *coverage;
    bool secure = true;
};
constexpr TestConfiguration configurations[] = {
    {"xa_alpha", "Alpha", "\"realtimeCoverage\":{\"region\":[\"XA\"]}"},
    // whole country only as "any", but a better area elsewhere
    {"xa_beta", "Beta", "\"regularCoverage\":{\"region\":[\"XB-1\"]},\"anyCoverage\":{\"region\":[\"XA\"]}"},
    // whole country only as "any", nothing better
    {"xa_gamma", "Gamma", "\"anyCoverage\":{\"region\":[\"XA\"]}"},
    // a region, then the whole country as a direct repeat
    {"xb_delta", "Delta", "\"realtimeCoverage\":{\"region\":[\"XA-1\"]},\"anyCoverage\":{\"region\":[\"XA\"]}"},
    {"xb_open", "Open", "\"realtimeCoverage\":{\"region\":[\"XB\"]}", false},
    // no country prefix of an identifier
    {"abc", "Abc", "\"realtimeCoverage\":{\"region\":[\"XC\"]}"},
    {"xax_y", "Wrong", "\"realtimeCoverage\":{\"region\":[\"XC\"]}"},
};

constexpr int IdentifierRole = 257;
constexpr int SecureRole = 258;
constexpr int ItemEnabledRole = 259;
constexpr int BackendEnabledRole = 260;
constexpr int CountryCodeRole = 262;

bool isTestBackend(const QString &id)
{
    return std::any_of(std::begin(configurations), std::end(configurations), [&id](const TestConfiguration &c) {
        return id == QLatin1StringView(c.id);
    });
}

// "country id" of the rows of the test backends, in row order
QStringList testRows(const BackendModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto idx = model.index(row);
        const auto id = idx.data(IdentifierRole).toString();
        if (isTestBackend(id)) {
            rows.push_back(idx.data(CountryCodeRole).toString() + u' ' + id);
        }
    }
    return rows;
}

int rowOf(const BackendModel &model, const QString &id)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row).data(IdentifierRole).toString() == id) {
            return row;
        }
    }
    return -1;
}
}

class BackendModelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RuntimeResource> m_resource;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(BackendFactory::setConstructorForTest("navitia"_L1, &ConfigurableBackend::create));
        m_resource = std::make_unique<RuntimeResource>();
        for (const auto &c : configurations) {
            const auto json = "{\"type\":{\"navitia\":true},\"options\":{\"secure\":"_ba + (c.secure ? "true" : "false") + "},\"Sorvel\":{\"Name\":\""
                + c.name + "\"},\"coverage\":{" + c.coverage + "}}";
            m_resource->addData(u"/org.halvo.movari/networks/"_s + QLatin1StringView(c.id) + ".json"_L1, json);
        }
        QVERIFY2(m_resource->registerResource(), qPrintable(m_resource->errorString()));
    }

    void cleanupTestCase()
    {
        m_resource.reset();
        BackendFactory::setConstructorForTest("navitia"_L1, nullptr);
    }

    void rows_data()
    {
        QTest::addColumn<BackendModel::Mode>("mode");
        QTest::addColumn<QStringList>("rows");

        // by the identifier's prefix, then by name
        QTest::newRow("flat") << BackendModel::Flat
                              << QStringList{u"XA xa_alpha"_s, u"XA xa_beta"_s, u"XA xa_gamma"_s, u"XB xb_delta"_s, u"XB xb_open"_s};
        // XA: whole country at its best type, regions, then whole-country rows of a worse type;
        // beta's "any" row goes as it has a better area, gamma's stays last
        QTest::newRow("by country") << BackendModel::GroupByCountry
                                    << QStringList{u"XA xa_alpha"_s, u"XA xb_delta"_s, u"XA xa_gamma"_s, u"XB xb_open"_s,
                                                   u"XB xa_beta"_s, u"XC abc"_s, u"XC xax_y"_s};
    }

    void rows()
    {
        QFETCH(BackendModel::Mode, mode);
        QFETCH(QStringList, rows);

        Manager manager;
        BackendModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy modeChanged(&model, &BackendModel::modeChanged);
        model.setMode(mode);
        QCOMPARE(reset.size(), 0); // nothing to rebuild without a manager
        model.setManager(&manager);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(testRows(model), rows);

        // the same mode again does nothing, the other one rebuilds once
        model.setMode(mode);
        QCOMPARE(reset.size(), 1);
        const auto other = mode == BackendModel::Flat ? BackendModel::GroupByCountry : BackendModel::Flat;
        model.setMode(other);
        model.setMode(mode);
        QCOMPARE(reset.size(), 3);
        QCOMPARE(modeChanged.size(), mode == BackendModel::Flat ? 2 : 3);
        QCOMPARE(testRows(model), rows);

        // rows are deterministic: stable sorts over the Manager's order
        BackendModel again;
        again.setMode(mode);
        again.setManager(&manager);
        QCOMPARE(again.rowCount(), model.rowCount());
        for (int row = 0; row < model.rowCount(); ++row) {
            QCOMPARE(again.index(row).data(IdentifierRole), model.index(row).data(IdentifierRole));
        }

        // no manager: no rows
        model.setManager(nullptr);
        QCOMPARE(model.rowCount(), 0);
    }

    void checkState()
    {
        Manager manager;
        BackendModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setManager(&manager);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        const auto delta = model.index(rowOf(model, u"xb_delta"_s));
        QVERIFY(delta.isValid());
        QCOMPARE(delta.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(delta.data(BackendEnabledRole).toBool());
        QVERIFY(delta.flags() & Qt::ItemIsUserCheckable);
        QVERIFY(delta.flags() & Qt::ItemIsEnabled);
        QCOMPARE(delta.data(Qt::DisplayRole).toString(), u"Delta"_s);
        QCOMPARE(delta.data(261).toString(), u"XB"_s); // the primary code is the row's code
        QCOMPARE(delta.data(CountryCodeRole).toString(), u"XB"_s);

        // written through to the Manager, whose signal refreshes every row once
        QVERIFY(model.setData(delta, int(Qt::Unchecked), Qt::CheckStateRole));
        QVERIFY(!manager.isBackendEnabled(u"xb_delta"_s));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), model.rowCount() - 1);
        QVERIFY(changed.at(0).at(2).value<QList<int>>().isEmpty());
        QCOMPARE(delta.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(model.setData(delta, true, BackendEnabledRole));
        QVERIFY(manager.isBackendEnabled(u"xb_delta"_s));
        QVERIFY(!model.setData(delta, u"x"_s, Qt::DisplayRole));
        QCOMPARE(changed.size(), 2);

        // not secure while insecure backends are not allowed
        const auto open = model.index(rowOf(model, u"xb_open"_s));
        QVERIFY(open.isValid());
        QVERIFY(!open.data(SecureRole).toBool());
        QCOMPARE(open.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(!open.data(BackendEnabledRole).toBool());
        QVERIFY(!open.data(ItemEnabledRole).toBool());
        QVERIFY(!(open.flags() & Qt::ItemIsEnabled));
        QVERIFY(model.setData(open, int(Qt::Unchecked), Qt::CheckStateRole)); // still reaches the Manager
        QVERIFY(!manager.isBackendEnabled(u"xb_open"_s));
        QVERIFY(model.setData(open, int(Qt::Checked), Qt::CheckStateRole));
        manager.setAllowInsecureBackends(true);
        QCOMPARE(changed.size(), 5);
        QVERIFY(open.data(ItemEnabledRole).toBool());
        QCOMPARE(open.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(open.flags() & Qt::ItemIsEnabled);

        // without a manager or outside the rows nothing is touched
        QVERIFY(!model.setData(model.index(model.rowCount()), int(Qt::Unchecked), Qt::CheckStateRole));
        model.setManager(nullptr);
        QVERIFY(!model.setData(delta, int(Qt::Unchecked), Qt::CheckStateRole));
        QVERIFY(manager.isBackendEnabled(u"xb_delta"_s));
    }

    void roleNames()
    {
        BackendModel model;
        const auto names = model.roleNames();
        QCOMPARE(names.value(Qt::DisplayRole), "name");
        const QByteArray expected[] = {"description", "identifier", "isSecure", "itemEnabled", "backendEnabled", "primaryCountryCode", "countryCode"};
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(names.value(256 + i), expected[i]);
        }
    }
};

QTEST_GUILESS_MAIN(BackendModelTest)

#include "backendmodeltest.moc"
