#include "cache.h"
#include "journey.h"
#include "location.h"
#include "stopover.h"
#include "logging_p.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

using namespace Movari;

namespace {
constexpr QLatin1StringView locationType("location");
constexpr QLatin1StringView journeyType("journey");
constexpr QLatin1StringView departureType("departure");
constexpr QLatin1StringView vehicleType("vehicle");
constexpr QLatin1StringView entrySuffix(".json");
constexpr QLatin1StringView attributionSuffix(".attribution");

// identifiers and keys become path components: anything that could leave the entry directory
// or address a directory instead of a file is refused
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(u'\0'));
}

QDateTime expiryTime(Cache::Lifetime lifetime)
{
    return QDateTime::currentDateTimeUtc().addSecs(lifetime.count());
}

// Another process may read the entry meanwhile: the new content goes to a file of its own in
// the same directory, gets its expiry time and then replaces the entry in one rename, so a
// reader finds the old entry or the new one, never a part or one without its expiry. (The
// temporary name ends in neither suffix; one left behind by a crash is removed by the walk.)
constexpr QLatin1StringView temporarySuffix(".XXXXXX");

// An entry being written still has the modification time of its creation until its expiry time
// is set: the walk leaves such files alone for a while, so that it never removes one under its
// writer.
bool isEntryBeingWritten(const QString &fileName)
{
    const auto stem = QStringView(fileName).chopped(std::min<qsizetype>(fileName.size(), temporarySuffix.size()));
    return fileName.size() > temporarySuffix.size() && fileName.at(stem.size()) == QLatin1Char('.')
        && (stem.endsWith(entrySuffix) || stem.endsWith(attributionSuffix));
}
constexpr auto temporaryFileGrace = std::chrono::hours(1);

void writeEntryFile(const QString &fileName, const QByteArray &content, Cache::Lifetime lifetime)
{
    QTemporaryFile f(fileName + temporarySuffix);
    // flushed before the time is set: later writes would move it again
    if (!f.open() || f.write(content) != content.size() || !f.flush()
        || !f.setFileTime(expiryTime(lifetime), QFileDevice::FileModificationTime)) {
        qCDebug(coreLog) << "could not write cache entry" << fileName << f.errorString();
        return;
    }
    f.close();
    // unlike QFile::rename, this replaces an existing entry (atomically, where the system can)
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(f.fileName().toStdU16String()), std::filesystem::path(fileName.toStdU16String()), error);
    if (error) {
        qCDebug(coreLog) << "could not write cache entry" << fileName << error.message().c_str();
        return;
    }
    f.setAutoRemove(false);
}

void writeEntryFile(const QString &fileName, const QJsonArray &content, Cache::Lifetime lifetime)
{
    writeEntryFile(fileName, QJsonDocument(content).toJson(QJsonDocument::Indented), lifetime);
}

void writePositiveEntry(const QString &dir, const QString &cacheKey, const QJsonArray &content,
                        const std::vector<Attribution> &attributions, Cache::Lifetime lifetime)
{
    if (dir.isEmpty() || !isPlainFileName(cacheKey) || !QDir().mkpath(dir)) {
        return;
    }
    // the companion first, so that a reader of the new entry also finds its attributions
    if (!attributions.empty()) {
        writeEntryFile(dir + cacheKey + attributionSuffix, Attribution::toJson(attributions), lifetime);
    }
    writeEntryFile(dir + cacheKey + entrySuffix, content, lifetime);
}

template <typename T>
CacheEntry<T> lookup(const QString &dir, const QString &cacheKey)
{
    CacheEntry<T> entry;
    if (dir.isEmpty() || !isPlainFileName(cacheKey)) {
        return entry;
    }
    QFile f(dir + cacheKey + entrySuffix);
    if (!f.open(QFile::ReadOnly)) {
        return entry;
    }
    if (f.fileTime(QFileDevice::FileModificationTime) < QDateTime::currentDateTimeUtc()) {
        qCDebug(coreLog) << "expiring cache entry" << f.fileName();
        f.close();
        f.remove();
        return entry;
    }
    if (f.size() == 0) {
        entry.type = CacheHitType::NegativeHit;
        return entry;
    }
    entry.type = CacheHitType::PositiveHit;
    entry.data = T::fromJson(QJsonDocument::fromJson(f.readAll()).array());
    QFile attrFile(dir + cacheKey + attributionSuffix);
    if (attrFile.open(QFile::ReadOnly)) {
        entry.attributions = Attribution::fromJson(QJsonDocument::fromJson(attrFile.readAll()).array());
    }
    return entry;
}
}

QString Cache::cacheBasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.halvo.movari/backends/");
}

QString Cache::cachePath(const QString &backendId, const QString &type)
{
    if (!isPlainFileName(backendId)) {
        return {};
    }
    return cacheBasePath() + backendId + QLatin1Char('/') + type + QLatin1Char('/');
}

void Cache::addNegativeCacheEntry(const QString &typeName, const QString &backendId, const QString &cacheKey, Lifetime lifetime)
{
    const auto dir = cachePath(backendId, typeName);
    if (dir.isEmpty() || !isPlainFileName(cacheKey) || !QDir().mkpath(dir)) {
        return;
    }
    // an empty file, replacing any positive entry of the key
    writeEntryFile(dir + cacheKey + entrySuffix, QByteArray(), lifetime);
}

void Cache::addLocationCacheEntry(const QString &backendId,
                                  const QString &cacheKey,
                                  const std::vector<Location> &data,
                                  const std::vector<Attribution> &attributions,
                                  Lifetime lifetime)
{
    writePositiveEntry(cachePath(backendId, locationType), cacheKey, Location::toJson(data), attributions, lifetime);
}

void Cache::addNegativeLocationCacheEntry(const QString &backendId, const QString &cacheKey, Lifetime lifetime)
{
    addNegativeCacheEntry(locationType, backendId, cacheKey, lifetime);
}

CacheEntry<Location> Cache::lookupLocation(const QString &backendId, const QString &cacheKey)
{
    return lookup<Location>(cachePath(backendId, locationType), cacheKey);
}

void Cache::addNegativeJourneyCacheEntry(const QString &backendId, const QString &cacheKey, Lifetime lifetime)
{
    addNegativeCacheEntry(journeyType, backendId, cacheKey, lifetime);
}

CacheEntry<Journey> Cache::lookupJourney(const QString &backendId, const QString &cacheKey)
{
    return lookup<Journey>(cachePath(backendId, journeyType), cacheKey);
}

void Cache::addNegativeDepartureCacheEntry(const QString &backendId, const QString &cacheKey, Lifetime lifetime)
{
    addNegativeCacheEntry(departureType, backendId, cacheKey, lifetime);
}

CacheEntry<Stopover> Cache::lookupDeparture(const QString &backendId, const QString &cacheKey)
{
    return lookup<Stopover>(cachePath(backendId, departureType), cacheKey);
}

void Cache::addVehicleLayoutCacheEntry(const QString &backendId,
                                       const QString &cacheKey,
                                       const Stopover &data,
                                       const std::vector<Attribution> &attributions,
                                       Lifetime lifetime)
{
    writePositiveEntry(cachePath(backendId, vehicleType), cacheKey, QJsonArray{Stopover::toJson(data)}, attributions, lifetime);
}

CacheEntry<Stopover> Cache::lookupVehicleLayout(const QString &backendId, const QString &cacheKey)
{
    return lookup<Stopover>(cachePath(backendId, vehicleType), cacheKey);
}

void Cache::addNegativeVehicleLayoutCacheEntry(const QString &backendId, const QString &cacheKey, Lifetime lifetime)
{
    addNegativeCacheEntry(vehicleType, backendId, cacheKey, lifetime);
}

void Cache::expire()
{
    expireDirectory(cacheBasePath(), QDateTime::currentDateTimeUtc());
}

void Cache::expireDirectory(const QString &path, const QDateTime &now)
{
    QDir dir(path);
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const auto &info : entries) {
        if (info.isDir() && !info.isSymLink()) {
            expireDirectory(info.absoluteFilePath(), now);
            if (QDir(info.absoluteFilePath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
                qCDebug(coreLog) << "removing empty cache directory" << info.fileName();
                dir.rmdir(info.fileName());
            }
        } else if (info.lastModified() < (isEntryBeingWritten(info.fileName()) ? now.addSecs(-std::chrono::seconds(temporaryFileGrace).count()) : now)) {
            qCDebug(coreLog) << "removing expired cache entry" << info.absoluteFilePath();
            QFile::remove(info.absoluteFilePath());
        }
    }
}

void Cache::allCachedAttributions(std::vector<Attribution> &attrs)
{
    QDirIterator it(cacheBasePath(), {QLatin1String("*") + attributionSuffix}, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QFile::ReadOnly)) {
            continue;
        }
        Attribution::mergeLists(attrs, Attribution::fromJson(QJsonDocument::fromJson(f.readAll()).array()));
    }
}
