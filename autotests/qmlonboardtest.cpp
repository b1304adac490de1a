#include "testdata.h"

#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

using namespace Qt::Literals::StringLiterals;

// The onboard module in fake mode: a recorded Wi-Fi state and portal answers.
class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        // no real Wi-Fi source on the test machine
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/movari-test-system-bus");
        qputenv("MOVARI_ONBOARD_FAKE_CONFIG", Movari::Test::dataPath(u"onboard/fake-oebb.json"_s).toUtf8());
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(MOVARI_QML_DIR));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qmlonboard, Setup)

#include "qmlonboardtest.moc"
