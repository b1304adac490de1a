#ifndef MOVARI_TESTDATA_H
#define MOVARI_TESTDATA_H

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Movari::Test {

/** Path of a fixture below autotests/data/. */
QString dataPath(const QString &relativePath);
/** Contents of a fixture below autotests/data/; empty (and a test failure message) when missing. */
QByteArray readFile(const QString &relativePath);
QJsonObject readJsonObject(const QString &relativePath);
QJsonArray readJsonArray(const QString &relativePath);

}

#endif
