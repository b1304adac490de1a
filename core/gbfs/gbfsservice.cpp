/*
 * Converts a service record to and from JSON through its meta-object, and derives an id from the
 * address.
 */
#include "gbfsservice_p.h"
#include "json_p.h"

#include <QCryptographicHash>

using namespace Movari;

QJsonObject GBFSService::toJson(const GBFSService &service)
{
    return gadgetToJson(staticMetaObject, &service);
}

GBFSService GBFSService::fromJson(const QJsonObject &obj)
{
    GBFSService service;
    gadgetFromJson(staticMetaObject, obj, &service);
    return service;
}

void GBFSService::generateSystemId()
{
    if (discoveryUrl.isEmpty()) {
        return;
    }
    const auto hash = QCryptographicHash::hash(discoveryUrl.toString().toUtf8(), QCryptographicHash::Sha1);
    // A 20-byte digest gives 28 characters including the '=' padding; this alphabet has no '/', so
    // the id can be a file name.
    systemId = QString::fromLatin1(hash.toBase64(QByteArray::Base64UrlEncoding));
}
