/*
 * Runs a fixture server and a Manager whose backends are configured to talk to it. The order
 * matters: listen() comes first, since the configurations hold addresses from url(), then
 * addConfiguration(), then startManager(), which registers the resource before it creates the
 * Manager. stop() gives up both the Manager and the resource, so no configuration can be added
 * after it.
 */
#include "endtoendservice.h"

#include "manager.h"
#include "reply.h"
#include "runtimeresource.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::StringLiterals;

EndToEndService::EndToEndService()
    : m_resource(std::make_unique<RuntimeResource>())
{
}

EndToEndService::~EndToEndService()
{
    stop();
}

bool EndToEndService::listen(FixtureServer::Handler handler)
{
    m_server.setHandler(std::move(handler));
    return m_server.listen();
}

bool EndToEndService::listenTls(const QSslConfiguration &configuration, FixtureServer::Handler handler)
{
    m_server.setHandler(std::move(handler));
    return m_server.listenTls(configuration);
}

QUrl EndToEndService::url(const QString &path) const
{
    return m_server.url(path);
}

void EndToEndService::addConfiguration(QLatin1StringView backendId, const QByteArray &configuration)
{
    m_resource->addData(u"/org.halvo.movari/networks/%1.json"_s.arg(backendId), configuration);
}

bool EndToEndService::startManager()
{
    if (!m_resource->registerResource()) {
        qWarning() << "test configurations not registered:" << m_resource->errorString();
        return false;
    }
    m_manager = std::make_unique<Manager>();
    m_manager->setAllowInsecureBackends(true);
    return true;
}

void EndToEndService::stop()
{
    // The Manager goes first, while the configurations it was created from still exist.
    m_manager.reset();
    m_resource.reset();
}

void EndToEndService::clear()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari/backends"_L1).removeRecursively();
    m_server.clearRequests();
}

// Needs a successful startManager(); before it and after stop() there is no object to refer to.
Manager &EndToEndService::manager() const
{
    return *m_manager;
}

FixtureServer &EndToEndService::server()
{
    return m_server;
}

bool Movari::Test::finishesOnce(Reply *reply)
{
    // The spy sees only signals emitted from here on, so a reply that has already finished gives
    // false after five seconds.
    QSignalSpy finished(reply, &Reply::finished);
    if (!finished.wait(5000)) {
        return false;
    }
    QTest::qWait(10);
    return finished.size() == 1;
}
