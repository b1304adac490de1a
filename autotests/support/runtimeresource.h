#ifndef MOVARI_RUNTIMERESOURCE_H
#define MOVARI_RUNTIMERESOURCE_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace Movari::Test {

/** Resource files made at test time (e.g. a backend configuration pointing at the fixture server's
 *  port, or certificates generated for the test), compiled with rcc and registered.
 *
 *  Qt merges resource trees with the same path, so files added under
 *  "/org.halvo.movari/networks/" appear next to the built-in ones.
 */
class RuntimeResource
{
public:
    RuntimeResource();
    /** Unregisters the resource. */
    ~RuntimeResource();
    RuntimeResource(const RuntimeResource &) = delete;
    RuntimeResource &operator=(const RuntimeResource &) = delete;

    /** @p resourcePath is the absolute path inside the resource system, without ":" (e.g. "/org.halvo.movari/networks/test.json"). */
    void addFile(const QString &resourcePath, const QString &filePath);
    void addData(const QString &resourcePath, const QByteArray &data);

    /** Compiles and registers everything added so far; false (see errorString()) on failure. */
    bool registerResource();
    void unregisterResource();
    [[nodiscard]] QString errorString() const;

private:
    QTemporaryDir m_dir;
    std::vector<std::pair<QString, QString>> m_files;
    QString m_rccFile;
    bool m_registered = false;
    QString m_error;
    int m_dataCount = 0;
};

}

#endif
