#include "gbfsfeedcache_p.h"
#include "cache.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <iterator>

using namespace Movari;

namespace {

// Minimum lifetime in seconds per feed type: live status five minutes, everything else five days.
constexpr qint64 minimumLifetime[] = {
    432000, // discovery
    432000, // system information
    432000, // station information
    300, // station status
    300, // free bike status
    432000, // versions
    432000, // vehicle types
    432000, // geofencing zones
    432000, // system hours
    432000, // system calendar
    432000, // system regions
    432000, // pricing plans
    432000, // alerts
};
static_assert(std::size(minimumLifetime) == GBFS::UnknownFeed);

// a feed's own "ttl" can't pin a copy for longer than a day
constexpr qint64 maximumTtl = 86400;

// UnknownFeed names no file
bool isFileType(GBFS::FileType type)
{
    return type >= 0 && type < GBFS::UnknownFeed;
}

}

GBFSFeedCache::GBFSFeedCache(const QString &systemId)
    : m_systemId(systemId)
{
}

bool GBFSFeedCache::isValid() const
{
    return GBFS::isUsableSystemId(m_systemId);
}

QString GBFSFeedCache::feedsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.halvo.movari/gbfs/feeds/");
}

QString GBFSFeedCache::filePath(GBFS::FileType type) const
{
    if (!isValid() || !isFileType(type)) {
        return {};
    }
    const QString dir = feedsPath() + m_systemId;
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QLatin1String(GBFS::feedName(type)) + QLatin1String(".json");
}

bool GBFSFeedCache::isCurrent(GBFS::FileType type) const
{
    if (!isValid() || !isFileType(type)) {
        return false;
    }
    const QFileInfo info(filePath(type));
    return info.exists() && info.lastModified() >= QDateTime::currentDateTimeUtc();
}

void GBFSFeedCache::write(GBFS::FileType type, const QJsonDocument &doc) const
{
    if (!isValid() || !isFileType(type)) {
        return;
    }
    const qint64 ttl = doc.object().value(QLatin1String("ttl")).toInt(0);
    const auto lifetime = std::max(std::min(ttl, maximumTtl), minimumLifetime[type]);
    // the same way as result cache entries: other processes may read and expire the feeds meanwhile
    Cache::writeFile(filePath(type), doc.toJson(QJsonDocument::Compact), Cache::Lifetime(lifetime));
}

QJsonDocument GBFSFeedCache::read(GBFS::FileType type) const
{
    if (!isValid() || !isFileType(type)) {
        return {};
    }
    QFile f(filePath(type));
    if (!f.open(QFile::ReadOnly)) {
        qWarning() << f.errorString() << f.fileName();
        return {};
    }
    return QJsonDocument::fromJson(f.readAll());
}

void GBFSFeedCache::expire()
{
    Cache::expireDirectory(feedsPath(), QDateTime::currentDateTimeUtc());
}
