#ifndef MOVARI_REQUESTDUMPDIRECTORY_H
#define MOVARI_REQUESTDUMPDIRECTORY_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace Movari::Test {

/** Turns the request and answer dumps on for the lifetime of the object, into a fresh
 *  directory (MOVARI_LOG_DIR), and reads back what was written there.
 *
 *  Every dumped request logs one warning "Logging requests to:"; the test ignores those.
 */
class RequestDumpDirectory
{
public:
    RequestDumpDirectory();
    /** Turns the dumps off again and removes the directory. */
    ~RequestDumpDirectory();
    RequestDumpDirectory(const RequestDumpDirectory &) = delete;
    RequestDumpDirectory &operator=(const RequestDumpDirectory &) = delete;

    [[nodiscard]] bool isValid() const;
    /** Contents of every file dumped for @p backendId, by file name. */
    [[nodiscard]] QMap<QString, QByteArray> files(const QString &backendId) const;

private:
    QTemporaryDir m_dir;
};

}

#endif
