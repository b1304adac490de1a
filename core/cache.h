#ifndef MOVARI_CACHE_H
#define MOVARI_CACHE_H

#include "attribution.h"
#include "movari_export.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <vector>

namespace Movari {

class Journey;
class Location;
class Stopover;

enum class CacheHitType : int {
    Miss = 0, ///< no valid entry
    PositiveHit = 1, ///< a stored answer (possibly an empty list)
    NegativeHit = 2, ///< the backend is known to have nothing for this request
};

/** Result of a cache lookup. */
template <typename T>
struct CacheEntry {
    std::vector<T> data;
    std::vector<Attribution> attributions;
    CacheHitType type = CacheHitType::Miss;
};

/** Backend answers on disk, per backend, result type and request cache key.
 *
 *  An entry is a JSON file whose modification time is its expiry; an empty file is a negative
 *  entry. Backend identifiers and keys that are not plain file names are refused: nothing is
 *  written for them and their lookups miss.
 */
class MOVARI_EXPORT Cache
{
public:
    using Lifetime = std::chrono::seconds;

    static void addLocationCacheEntry(const QString &backendId,
                                      const QString &cacheKey,
                                      const std::vector<Location> &data,
                                      const std::vector<Attribution> &attributions,
                                      Lifetime lifetime);
    static void addNegativeLocationCacheEntry(const QString &backendId, const QString &cacheKey, Lifetime lifetime);
    [[nodiscard]] static CacheEntry<Location> lookupLocation(const QString &backendId, const QString &cacheKey);

    static void addNegativeJourneyCacheEntry(const QString &backendId, const QString &cacheKey, Lifetime lifetime);
    [[nodiscard]] static CacheEntry<Journey> lookupJourney(const QString &backendId, const QString &cacheKey);

    static void addNegativeDepartureCacheEntry(const QString &backendId, const QString &cacheKey, Lifetime lifetime);
    [[nodiscard]] static CacheEntry<Stopover> lookupDeparture(const QString &backendId, const QString &cacheKey);

    static void addVehicleLayoutCacheEntry(const QString &backendId,
                                           const QString &cacheKey,
                                           const Stopover &data,
                                           const std::vector<Attribution> &attributions,
                                           Lifetime lifetime);
    static void addNegativeVehicleLayoutCacheEntry(const QString &backendId, const QString &cacheKey, Lifetime lifetime);
    [[nodiscard]] static CacheEntry<Stopover> lookupVehicleLayout(const QString &backendId, const QString &cacheKey);

    /** Removes expired entries and empty directories below the cache's base directory. */
    static void expire();

    /** Merges the attributions of every stored entry into @p attrs. */
    static void allCachedAttributions(std::vector<Attribution> &attrs);

private:
    friend class GBFSFeedCache; // the sharing feeds expire with the same walk

    [[nodiscard]] static QString cacheBasePath();
    /** Entry directory ending in "/", empty when @p backendId is not a plain file name. */
    [[nodiscard]] static QString cachePath(const QString &backendId, const QString &type);
    static void addNegativeCacheEntry(const QString &typeName, const QString &backendId, const QString &cacheKey, Lifetime lifetime);
    /** Returns whether it removed anything from @p path. */
    static bool expireDirectory(const QString &path, const QDateTime &now);
    /** Writes @p content to @p fileName, creating its directory, expiring after @p lifetime;
     *  replaces an existing file in one step. Returns whether it was written. */
    static bool writeFile(const QString &fileName, const QByteArray &content, Lifetime lifetime);
};

}

#endif
