/*
 * Points MOVARI_LOG_DIR at a temporary directory and reads the dumps back from its subdirectory
 * for each backend.
 */
#include "requestdumpdirectory.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

using namespace Movari::Test;

RequestDumpDirectory::RequestDumpDirectory()
{
    if (m_dir.isValid()) {
        qputenv("MOVARI_LOG_DIR", m_dir.path().toUtf8());
    }
}

RequestDumpDirectory::~RequestDumpDirectory()
{
    qunsetenv("MOVARI_LOG_DIR");
}

bool RequestDumpDirectory::isValid() const
{
    return m_dir.isValid();
}

QMap<QString, QByteArray> RequestDumpDirectory::files(const QString &backendId) const
{
    QMap<QString, QByteArray> result;
    QDirIterator it(m_dir.filePath(backendId), QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QFile::ReadOnly)) {
            // QFile::fileName() returns the path the file was opened with, so the keys are full
            // paths, not bare names.
            result.insert(f.fileName(), f.readAll());
        }
    }
    return result;
}
