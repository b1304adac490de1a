/*
 * Reads the fake configuration and the recorded answers it points to. Nothing is cached: each call
 * looks at the environment variable and the files again, so edits take effect with the next
 * request. Failures end in a warning or an empty result.
 */
#include "onboardfakemode_p.h"
#include "onboardlogging_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

using namespace Movari;

namespace {
constexpr const char fakeConfigVariable[] = "MOVARI_ONBOARD_FAKE_CONFIG";
}

bool OnboardFakeMode::isEnabled()
{
    return qEnvironmentVariableIsSet(fakeConfigVariable);
}

bool OnboardFakeMode::keepsOldJourneys()
{
    // An unset variable counts as empty too, so this implies isEnabled().
    return !qEnvironmentVariableIsEmpty(fakeConfigVariable);
}

QJsonObject OnboardFakeMode::configuration()
{
    QFile file(qEnvironmentVariable(fakeConfigVariable));
    // an empty name is no file either (and opening it would make Qt warn on its own)
    if (file.fileName().isEmpty()) {
        qCWarning(onboardLog) << "Failed to open fake onboard configuration:" << QStringLiteral("No file name given") << file.fileName();
        return {};
    }
    if (!file.open(QFile::ReadOnly)) {
        qCWarning(onboardLog) << "Failed to open fake onboard configuration:" << file.errorString() << file.fileName();
        return {};
    }
    // Invalid JSON, or a document that isn't an object, gives an empty object without a warning.
    return QJsonDocument::fromJson(file.readAll()).object();
}

QByteArray OnboardFakeMode::loadFakeResponse(const QString &key)
{
    const auto path = configuration().value(key).toString();
    if (path.isEmpty()) {
        qCWarning(onboardLog) << "No recorded onboard answer configured:" << key;
        return {};
    }
    const QFileInfo configFile(qEnvironmentVariable(fakeConfigVariable));
    // With the configuration at /tmp/trip/fake.json, "pos.json" is read from /tmp/trip/pos.json.
    QFile file(QFileInfo(path).isAbsolute() ? path : configFile.absolutePath() + QLatin1Char('/') + path);
    if (!file.open(QFile::ReadOnly)) {
        qCWarning(onboardLog) << "Failed to open recorded onboard answer:" << file.errorString() << file.fileName();
        return {};
    }
    return file.readAll();
}
