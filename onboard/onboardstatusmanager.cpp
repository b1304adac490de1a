#include "onboardstatusmanager.h"
#include "onboardlogging_p.h"
#include "scriptedrestonboardbackend_p.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QUrl>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
constexpr auto configurationDirectory = ":/org.halvo.movari.onboard/"_L1;
}

std::unique_ptr<AbstractOnboardBackend> OnboardStatusManager::createBackend(const QString &id)
{
    QFile file(configurationDirectory + id + ".json"_L1);
    if (!file.open(QFile::ReadOnly)) {
        qCWarning(onboardLog) << "Failed to open onboard API configuration:" << file.errorString() << file.fileName();
        return {};
    }
    const auto config = QJsonDocument::fromJson(file.readAll()).object();

    const auto backendName = config.value("backend"_L1).toString();
    if (backendName != "ScriptedRestOnboardBackend"_L1) {
        qCWarning(onboardLog) << "Failed to create onboard API backend:" << backendName;
        return {};
    }
    std::unique_ptr<AbstractOnboardBackend> backend = std::make_unique<ScriptedRestOnboardBackend>();

    const auto options = config.value("options"_L1).toObject();
    const auto mo = backend->metaObject();
    for (auto it = options.begin(); it != options.end(); ++it) {
        const auto idx = mo->indexOfProperty(it.key().toUtf8().constData());
        if (idx < 0) {
            qCWarning(onboardLog) << "Unknown backend setting:" << it.key();
            continue;
        }
        const auto prop = mo->property(idx);
        auto value = it.value().toVariant();
        if (prop.metaType() == QMetaType::fromType<QUrl>() && it.value().isString()) {
            value = QUrl(it.value().toString());
        }
        prop.write(backend.get(), value);
    }
    return backend;
}
