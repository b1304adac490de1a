/*
 * Collects pairs of resource path and disk file, writes them into a .qrc file, has rcc compile
 * that into a binary resource and registers the result with Qt. Generated files live in one
 * temporary directory, and one counter numbers both data files and compiled resources.
 */
#include "runtimeresource.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QResource>

using namespace Movari::Test;

RuntimeResource::RuntimeResource() = default;

// Runs before the members are destroyed, so the resource is unregistered while its file still
// exists.
RuntimeResource::~RuntimeResource()
{
    unregisterResource();
}

void RuntimeResource::addFile(const QString &resourcePath, const QString &filePath)
{
    // Made absolute because rcc resolves relative paths against the directory of the .qrc file.
    m_files.emplace_back(resourcePath, QFileInfo(filePath).absoluteFilePath());
}

void RuntimeResource::addData(const QString &resourcePath, const QByteArray &data)
{
    const auto path = m_dir.filePath(QStringLiteral("data-") + QString::number(m_dataCount++));
    QFile f(path);
    if (!f.open(QFile::WriteOnly)) {
        m_error = f.errorString();
        return;
    }
    f.write(data);
    m_files.emplace_back(resourcePath, path);
}

bool RuntimeResource::registerResource()
{
    // An error stays set, whether from addData() or an earlier call, so later calls fail here too.
    if (!m_error.isEmpty()) {
        return false;
    }
    unregisterResource();
    QByteArray qrc = "<RCC>\n<qresource prefix=\"/\">\n";
    for (const auto &[resourcePath, filePath] : m_files) {
        auto alias = resourcePath;
        while (alias.startsWith(QLatin1Char('/'))) {
            alias.remove(0, 1);
        }
        qrc += "<file alias=\"" + alias.toHtmlEscaped().toUtf8() + "\">" + filePath.toHtmlEscaped().toUtf8() + "</file>\n";
    }
    qrc += "</qresource>\n</RCC>\n";
    const auto qrcPath = m_dir.filePath(QStringLiteral("runtime.qrc"));
    {
        // The scope closes the file, which flushes it before rcc reads it.
        QFile f(qrcPath);
        if (!f.open(QFile::WriteOnly)) {
            m_error = f.errorString();
            return false;
        }
        f.write(qrc);
    }
    // A new name each time: after two addData() calls this is runtime-2.rcc, then runtime-3.rcc.
    m_rccFile = m_dir.filePath(QStringLiteral("runtime-%1.rcc").arg(m_dataCount++));
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(QStringLiteral(MOVARI_RCC_EXECUTABLE), {QStringLiteral("--binary"), QStringLiteral("-o"), m_rccFile, qrcPath});
    if (!proc.waitForFinished(60000) || proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        m_error = QStringLiteral("rcc failed: ") + proc.errorString() + QLatin1Char(' ') + QString::fromLocal8Bit(proc.readAll());
        return false;
    }
    if (!QResource::registerResource(m_rccFile)) {
        m_error = QStringLiteral("could not register ") + m_rccFile;
        return false;
    }
    m_registered = true;
    return true;
}

void RuntimeResource::unregisterResource()
{
    if (m_registered) {
        QResource::unregisterResource(m_rccFile);
        m_registered = false;
    }
}

QString RuntimeResource::errorString() const
{
    return m_error;
}
