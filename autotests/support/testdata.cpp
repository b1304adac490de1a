/*
 * Resolves fixture names against the compile-time directory MOVARI_TEST_DATA_DIR and loads them as
 * bytes or JSON, where a file that is missing, malformed or of the other JSON kind ends up as an
 * empty object or array.
 */
#include "testdata.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

QString Movari::Test::dataPath(const QString &relativePath)
{
    return QStringLiteral(MOVARI_TEST_DATA_DIR "/") + relativePath;
}

QByteArray Movari::Test::readFile(const QString &relativePath)
{
    QFile f(dataPath(relativePath));
    if (!f.open(QFile::ReadOnly)) {
        qWarning() << "Failed to open test data:" << f.fileName() << f.errorString();
        return {};
    }
    return f.readAll();
}

QJsonObject Movari::Test::readJsonObject(const QString &relativePath)
{
    return QJsonDocument::fromJson(readFile(relativePath)).object();
}

QJsonArray Movari::Test::readJsonArray(const QString &relativePath)
{
    return QJsonDocument::fromJson(readFile(relativePath)).array();
}
