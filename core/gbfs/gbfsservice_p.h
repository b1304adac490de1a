#ifndef MOVARI_GBFSSERVICE_P_H
#define MOVARI_GBFSSERVICE_P_H

#include "movari_export.h"

#include <QJsonObject>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QUrl>

namespace Movari {

/** One sharing system: where its discovery document is, its id and the area it serves. */
class MOVARI_AUTOTEST_EXPORT GBFSService
{
    Q_GADGET
    Q_PROPERTY(QUrl discoveryUrl MEMBER discoveryUrl)
    Q_PROPERTY(QString systemId MEMBER systemId)
    // spelled so in stored service files and in the built-in list
    Q_PROPERTY(QRectF boudingBox MEMBER boudingBox)

public:
    QUrl discoveryUrl;
    /** Names the system's service file and feed-cache directory, and is the identifier type
     *  of its stations and vehicles. */
    QString systemId;
    /** In degrees: x/width longitudes west to east, y/height latitudes south to north. */
    QRectF boudingBox;

    [[nodiscard]] static QJsonObject toJson(const GBFSService &service);
    [[nodiscard]] static GBFSService fromJson(const QJsonObject &obj);

    /** Derives the id from the discovery address (URL-safe Base64 of its SHA-1);
     *  does nothing without an address. */
    void generateSystemId();
};

}

Q_DECLARE_METATYPE(Movari::GBFSService)

#endif
