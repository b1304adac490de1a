/*
 * Keeps a location and the limits of a search in one shared private object, and lets the caller
 * read and change coordinate and name as if they belonged to the request. These accessors pass
 * straight through to the embedded location, so a call to setLatitude() also changes what
 * isValid() and cacheKey() work from. Both are computed anew on each call, so a setter has nothing
 * to invalidate.
 */
#include "locationrequest.h"
#include "datatypes_p.h"
#include "location_p.h"

#include <QCryptographicHash>
#include <QMetaEnum>

using namespace Movari;

namespace Movari {
class LocationRequestPrivate : public QSharedData
{
public:
    Location location;
    QStringList backendIds;
    int maximumDistance = 1000;
    int maximumResults = 10;
    Location::Types types = Location::Stop | Location::RentedVehicleStation;
};
}

MOVARI_MAKE_GADGET(LocationRequest)
MOVARI_MAKE_PROPERTY(LocationRequest, Location, location, setLocation)
MOVARI_MAKE_PROPERTY(LocationRequest, int, maximumDistance, setMaximumDistance)
MOVARI_MAKE_PROPERTY(LocationRequest, int, maximumResults, setMaximumResults)
MOVARI_MAKE_PROPERTY(LocationRequest, Location::Types, types, setTypes)

LocationRequest::LocationRequest(const Location &location)
    : d(new LocationRequestPrivate)
{
    d->location = location;
}

float LocationRequest::latitude() const
{
    return d->location.latitude();
}

void LocationRequest::setLatitude(float latitude)
{
    d->location.setLatitude(latitude);
}

float LocationRequest::longitude() const
{
    return d->location.longitude();
}

void LocationRequest::setLongitude(float longitude)
{
    d->location.setLongitude(longitude);
}

void LocationRequest::setCoordinate(float latitude, float longitude)
{
    d->location.setCoordinate(latitude, longitude);
}

bool LocationRequest::hasCoordinate() const
{
    return d->location.hasCoordinate();
}

QString LocationRequest::name() const
{
    const auto &loc = d->location;
    if (!loc.name().isEmpty()) {
        return loc.name();
    }
    // Trimming drops the joining space when one part is empty; two empty parts give an empty
    // string. This substitute does not count for isValid(), which looks at the location's own
    // name.
    return QString(loc.locality() + QLatin1Char(' ') + loc.streetAddress()).trimmed();
}

void LocationRequest::setName(const QString &name)
{
    d->location.setName(name);
}

QStringList LocationRequest::backendIds() const
{
    return d->backendIds;
}

void LocationRequest::setBackendIds(const QStringList &backendIds)
{
    d->backendIds = backendIds;
}

bool LocationRequest::isValid() const
{
    return d->location.hasCoordinate() || !d->location.name().isEmpty();
}

QString LocationRequest::cacheKey() const
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(locationCacheKey(d->location).toUtf8());
    // valueToKeys() writes the flag names joined by '|', so the key follows the names of the
    // types, not their numbers.
    hash.addData(QMetaEnum::fromType<Location::Types>().valueToKeys(d->types));
    hash.addData(QByteArray::number(d->maximumDistance));
    hash.addData(QByteArray::number(d->maximumResults));
    return QString::fromLatin1(hash.result().toHex());
}

QJsonObject LocationRequest::toJson(const LocationRequest &req)
{
    auto obj = gadgetToJson(staticMetaObject, &req);
    // Inserted after the generic conversion, as insert() replaces a value already stored under
    // this key.
    obj.insert(QLatin1String("location"), Location::toJson(req.d->location));
    return obj;
}
