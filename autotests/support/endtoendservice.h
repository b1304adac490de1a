#ifndef MOVARI_ENDTOENDSERVICE_H
#define MOVARI_ENDTOENDSERVICE_H

#include "fixtureserver.h"

#include <QLatin1StringView>

#include <memory>

namespace Movari {
class Manager;
class Reply;
}

namespace Movari::Test {

class RuntimeResource;

/** A service played by the fixture server and reached through a Manager, as an application
 *  would: the test adds backend configurations whose endpoints point at the server (url()),
 *  then starts the Manager.
 */
class EndToEndService
{
public:
    EndToEndService();
    ~EndToEndService();
    EndToEndService(const EndToEndService &) = delete;
    EndToEndService &operator=(const EndToEndService &) = delete;

    /** Starts the server; every request is answered by @p handler. */
    bool listen(FixtureServer::Handler handler);
    /** The same over TLS with the server configuration @p configuration. */
    bool listenTls(const QSslConfiguration &configuration, FixtureServer::Handler handler);
    [[nodiscard]] QUrl url(const QString &path) const;

    /** A configuration file "<backendId>.json" next to the built-in ones. */
    void addConfiguration(QLatin1StringView backendId, const QByteArray &configuration);
    /** Registers the configurations and creates the Manager (insecure backends allowed: the
     *  server speaks plain HTTP); false with a message in the test log on failure. */
    bool startManager();
    /** The Manager and the configurations go. */
    void stop();

    /** Forgets the cached results and the requests received, before each test. */
    void clear();

    [[nodiscard]] Manager &manager() const;
    [[nodiscard]] FixtureServer &server();

private:
    FixtureServer m_server;
    std::unique_ptr<RuntimeResource> m_resource;
    std::unique_ptr<Manager> m_manager;
};

/** Waits for @p reply to finish, and then for a moment more: true when it finished exactly once. */
bool finishesOnce(Reply *reply);

}

#endif
