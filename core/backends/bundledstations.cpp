/*
 * Loads a station list from a JSON file, by default one in the Qt resources, and supplies the
 * credit for its data.
 */
#include "bundledstations_p.h"

#include "logging_p.h"

#include <QFile>
#include <QJsonDocument>
#include <QUrl>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

QString BundledStations::defaultPath()
{
    // The leading colon makes QFile look in the compiled-in resources, not on disk.
    return u":/org.halvo.movari/networks/stations/me-rs.json"_s;
}

QJsonArray BundledStations::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QFile::ReadOnly)) {
        // part of the library's resources: only a broken build gets here
        qCWarning(coreLog) << "Cannot read the bundled station list:" << file.errorString();
        return {};
    }
    // Content that doesn't parse, or whose top level is no array, gives an empty array.
    return QJsonDocument::fromJson(file.readAll()).array();
}

Attribution BundledStations::attribution()
{
    Attribution attr;
    attr.setName(u"OpenStreetMap®"_s);
    attr.setUrl(QUrl(u"https://www.openstreetmap.org/"_s));
    attr.setLicense(u"ODbL"_s);
    attr.setLicenseUrl(QUrl(u"https://opendatacommons.org/licenses/odbl/"_s));
    return attr;
}
