#ifndef MOVARI_LOCATIONREQUEST_H
#define MOVARI_LOCATIONREQUEST_H

#include "datatypes.h"
#include "location.h"

#include <QStringList>

namespace Movari {

class LocationRequestPrivate;

/** Search for places or stops by name, near a coordinate, or both. */
class MOVARI_EXPORT LocationRequest
{
    MOVARI_GADGET(LocationRequest)
    /** What is searched for: a coordinate, a name, or both. */
    MOVARI_PROPERTY(Movari::Location, location, setLocation)
    Q_PROPERTY(float latitude READ latitude WRITE setLatitude STORED false)
    Q_PROPERTY(float longitude READ longitude WRITE setLongitude STORED false)
    Q_PROPERTY(QString name READ name WRITE setName STORED false)
    /** Identifiers of the backends that may answer; empty means any. */
    Q_PROPERTY(QStringList backends READ backendIds WRITE setBackendIds)
    /** Search radius in metres around the coordinate. */
    MOVARI_PROPERTY(int, maximumDistance, setMaximumDistance)
    MOVARI_PROPERTY(int, maximumResults, setMaximumResults)
    /** Kinds of location wanted. */
    MOVARI_PROPERTY(Movari::Location::Types, types, setTypes)

public:
    explicit LocationRequest(const Location &location);

    [[nodiscard]] float latitude() const;
    void setLatitude(float latitude);
    [[nodiscard]] float longitude() const;
    void setLongitude(float longitude);
    void setCoordinate(float latitude, float longitude);
    [[nodiscard]] bool hasCoordinate() const;

    /** The location's name, or else its locality and street address. */
    [[nodiscard]] QString name() const;
    void setName(const QString &name);

    [[nodiscard]] QStringList backendIds() const;
    void setBackendIds(const QStringList &backendIds);

    /** A coordinate or a name of its own. */
    [[nodiscard]] bool isValid() const;
    /** 40 lower-case hexadecimal digits; backend identifiers play no part. */
    [[nodiscard]] QString cacheKey() const;

    [[nodiscard]] static QJsonObject toJson(const LocationRequest &req);
};

}

MOVARI_DECLARE_GADGET(LocationRequest)

#endif
