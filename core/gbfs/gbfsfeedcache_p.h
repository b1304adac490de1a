#ifndef MOVARI_GBFSFEEDCACHE_P_H
#define MOVARI_GBFSFEEDCACHE_P_H

#include "gbfs_p.h"

#include <QJsonDocument>
#include <QString>

namespace Movari {

/** The feeds of one sharing system on disk, one JSON file per feed whose modification time
 *  is the moment the copy stops being current.
 *
 *  A cache without a usable system id never touches the disk.
 */
class MOVARI_AUTOTEST_EXPORT GBFSFeedCache
{
public:
    GBFSFeedCache() = default;
    explicit GBFSFeedCache(const QString &systemId);

    [[nodiscard]] bool isValid() const;
    /** The feed's file; creates the system's directory. Empty for an invalid cache. */
    [[nodiscard]] QString filePath(GBFS::FileType type) const;
    /** The stored copy exists and has not expired. */
    [[nodiscard]] bool isCurrent(GBFS::FileType type) const;
    /** Stores @p doc, current for its "ttl" (at most a day), at least the type's minimum. */
    void write(GBFS::FileType type, const QJsonDocument &doc) const;
    /** The stored copy whether current or not; empty when missing or not JSON. */
    [[nodiscard]] QJsonDocument read(GBFS::FileType type) const;

    /** Removes expired feeds and empty system directories. */
    static void expire();

private:
    [[nodiscard]] static QString feedsPath();

    QString m_systemId;
};

}

#endif
