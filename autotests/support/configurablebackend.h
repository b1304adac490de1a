#ifndef MOVARI_CONFIGURABLEBACKEND_H
#define MOVARI_CONFIGURABLEBACKEND_H

#include "scriptedbackend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

namespace Movari {
class Manager;
}

namespace Movari::Test {

/** A scripted backend configured like a real one: options by property name, coverage and
 *  settings from a configuration file of the test's resources.
 *
 *  Install it for a configuration type with BackendFactory::setConstructorForTest(key,
 *  &ConfigurableBackend::create); a Manager then creates one per configuration file of
 *  that type, which configurableBackend() finds by identifier to script its answers. */
class ConfigurableBackend : public ScriptedBackend
{
    Q_GADGET
    Q_PROPERTY(bool secure READ secure WRITE setSecure)
    /** Names of AbstractBackend::Capability values. */
    Q_PROPERTY(QStringList capabilities READ capabilityNames WRITE setCapabilityNames)
    /** Places without an identifier of this backend need a pre-query. */
    Q_PROPERTY(bool needsLocationQuery READ needsPreQuery WRITE setNeedsPreQuery)
    // option types the configuration loader has to write
    Q_PROPERTY(QStringList tags MEMBER tags)
    Q_PROPERTY(QJsonArray list MEMBER list)
    Q_PROPERTY(QJsonObject object MEMBER object)
    Q_PROPERTY(int number MEMBER number)
    Q_PROPERTY(QUrl url MEMBER url)
    Q_PROPERTY(QString text MEMBER text)

public:
    /** A BackendFactory::Constructor. */
    [[nodiscard]] static std::unique_ptr<AbstractBackend> create(const QJsonObject &options);

    [[nodiscard]] bool secure() const;
    void setSecure(bool secure);
    [[nodiscard]] QStringList capabilityNames() const;
    void setCapabilityNames(const QStringList &names);
    [[nodiscard]] bool needsPreQuery() const;
    void setNeedsPreQuery(bool needs);

    void init() override;
    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] bool needsLocationQuery(const Location &location, QueryType type) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;
    bool queryVehicleLayout(const VehicleLayoutRequest &request, VehicleLayoutReply *reply, QNetworkAccessManager *nam) const override;

    /** The configuration type key it was created for, when the test records it. */
    const char *createdAs = nullptr;
    int initCount = 0;
    QString idAtInit;
    mutable std::vector<LocationRequest> locationRequests;
    mutable int layoutQueries = 0;

    QStringList tags;
    QJsonArray list;
    QJsonObject object;
    int number = 0;
    QUrl url;
    QString text;

private:
    Capabilities m_caps;
    bool m_secure = true;
    bool m_needsPreQuery = false;
};

/** The configurable backend of @p manager with identifier @p id; null (with a warning) when
 *  there is none. */
[[nodiscard]] ConfigurableBackend *configurableBackend(const Manager &manager, QLatin1StringView id);

}

#endif
