/*
 * Lets a test define a backend through configuration options and then check how it was used. The
 * setters belong to the properties the factory writes from the options, while init() and the two
 * query overrides record that they were called; the queries then go on to ScriptedBackend for
 * their answer. configurableBackend() fetches the instance behind a Manager, so that a test can
 * script and inspect it.
 */
#include "configurablebackend.h"

#include "backend_p.h"
#include "backendfactory_p.h"
#include "location.h"
#include "manager.h"

#include <QMetaEnum>
#include <QTest>

using namespace Movari;
using namespace Movari::Test;

std::unique_ptr<AbstractBackend> ConfigurableBackend::create(const QJsonObject &options)
{
    return BackendFactory::createGadgetBackend<ConfigurableBackend>(options);
}

bool ConfigurableBackend::secure() const
{
    return m_secure;
}

void ConfigurableBackend::setSecure(bool secure)
{
    m_secure = secure;
}

// Serves the READ side of the property and is empty whatever was set; capabilities() gives the
// effective flags.
QStringList ConfigurableBackend::capabilityNames() const
{
    return {};
}

void ConfigurableBackend::setCapabilityNames(const QStringList &names)
{
    const auto me = QMetaEnum::fromType<AbstractBackend::Capabilities>();
    m_caps = {};
    for (const auto &name : names) {
        bool ok = false;
        const auto value = me.keyToValue(name.toUtf8().constData(), &ok);
        // On an unknown name the macro fails the test and returns, leaving only the flags of the
        // names before it.
        QVERIFY2(ok, qPrintable(name));
        m_caps |= AbstractBackend::Capability(value);
    }
}

bool ConfigurableBackend::needsPreQuery() const
{
    return m_needsPreQuery;
}

void ConfigurableBackend::setNeedsPreQuery(bool needs)
{
    m_needsPreQuery = needs;
}

void ConfigurableBackend::init()
{
    ++initCount;
    idAtInit = backendId();
}

AbstractBackend::Capabilities ConfigurableBackend::capabilities() const
{
    // Secure follows the secure option, which is on by default, and need not be listed among the
    // capabilities.
    return m_secure ? (m_caps | Secure) : m_caps;
}

bool ConfigurableBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    Q_UNUSED(type)
    return m_needsPreQuery && !location.hasIdentifier(backendId());
}

bool ConfigurableBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    // Recorded before the scripted answer, so refused queries are counted as well.
    locationRequests.push_back(request);
    return ScriptedBackend::queryLocation(request, reply, nam);
}

bool ConfigurableBackend::queryVehicleLayout(const VehicleLayoutRequest &request, VehicleLayoutReply *reply, QNetworkAccessManager *nam) const
{
    ++layoutQueries;
    return ScriptedBackend::queryVehicleLayout(request, reply, nam);
}

ConfigurableBackend *Movari::Test::configurableBackend(const Manager &manager, QLatin1StringView id)
{
    for (const auto &backend : manager.backends()) {
        if (backend.identifier() == id) {
            // The cast gives null, without the warning below, when the identifier belongs to a
            // backend of another class.
            return dynamic_cast<ConfigurableBackend *>(BackendPrivate::impl(backend));
        }
    }
    qWarning() << "no test backend" << id;
    return nullptr;
}
