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
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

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

// Other processes may read, write and expire the cache at the same time. The new content of an
// entry goes to a file of its own in the same directory, gets its expiry time and then replaces
// the entry in one rename, so a reader finds the old entry or the new one, never a part or one
// without its expiry. That file has a name from the start (the walk sees it and leaves the
// directory alone while it exists); the name ends in neither suffix, and one left behind by a
// crash is removed by the walk.
constexpr QLatin1StringView temporarySuffix(".XXXXXX");

// An entry being written still has the modification time of its creation until its expiry time
// is set: the walk leaves such files alone for a while, so that it never removes one under its
// writer. The walk's private names for entries it checks look the same.
bool isEntryBeingWritten(const QString &fileName)
{
    const auto stem = QStringView(fileName).chopped(std::min<qsizetype>(fileName.size(), temporarySuffix.size()));
    return fileName.size() > temporarySuffix.size() && fileName.at(stem.size()) == QLatin1Char('.')
        && (stem.endsWith(entrySuffix) || stem.endsWith(attributionSuffix));
}
// also how long a directory that the walk did not empty itself must be left unchanged before the
// walk removes it: a writer may just have created it
constexpr auto quietPeriod = std::chrono::hours(1);

// the directory may go between its creation and the first file in it (another process's walk
// emptied it and found it empty): a few attempts, each creating it again; each walk running at
// that moment can take it once
constexpr int writeAttempts = 8;

QString temporaryName(const QString &fileName)
{
    constexpr char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = fileName + QLatin1Char('.');
    for (int i = 1; i < temporarySuffix.size(); ++i) {
        name += QLatin1Char(chars[QRandomGenerator::global()->bounded(int(sizeof(chars) - 1))]);
    }
    return name;
}

std::filesystem::path nativePath(const QString &fileName)
{
    return std::filesystem::path(fileName.toStdU16String());
}

enum class RenameResult { Renamed, TargetExists, SourceMissing, Failed };

// Moves @p from to @p to unless something exists there: another process may have put a newer
// entry in place, which must stay.
RenameResult renameNoReplace(const QString &from, const QString &to)
{
#ifdef Q_OS_UNIX
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        return RenameResult::Renamed;
    }
    // EINVAL and ENOSYS: a file system or kernel without it, try a link
    if (errno != EINVAL && errno != ENOSYS) {
        return errno == EEXIST ? RenameResult::TargetExists : errno == ENOENT ? RenameResult::SourceMissing : RenameResult::Failed;
    }
#endif
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return RenameResult::Renamed;
    }
    if (errno == EEXIST || errno == ENOENT) {
        return errno == EEXIST ? RenameResult::TargetExists : RenameResult::SourceMissing;
    }
#endif
    // no hard links here: a check and a rename, which leaves a short window
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(nativePath(to), error))) {
        return RenameResult::TargetExists;
    }
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    if (error) {
        return error == std::errc::no_such_file_or_directory ? RenameResult::SourceMissing : RenameResult::Failed;
    }
    return RenameResult::Renamed;
}

// Removes the file @p path if its modification time is before @p expiredBefore. Another process may have replaced it by a
// fresh entry since its time was read: the file is first moved to a private name, its time
// checked there, and a fresh one goes back, unless a newer entry took its place meanwhile.
// Returns whether an expired file was removed.
bool removeIfExpired(const QString &path, const QDateTime &expiredBefore)
{
    const QString privateName = temporaryName(path);
    if (renameNoReplace(path, privateName) != RenameResult::Renamed) {
        return false; // gone already, or another process is at it
    }
    if (QFileInfo(privateName).lastModified() < expiredBefore) {
        // false when another walk took it meanwhile (it was expired too)
        return QFile::remove(privateName);
    }
    if (renameNoReplace(privateName, path) == RenameResult::TargetExists) {
        // a newer entry: that one counts
        QFile::remove(privateName);
    }
    return false;
}

bool isMissingDirectory(const QString &fileName)
{
    return !QFileInfo(QFileInfo(fileName).absolutePath()).isDir();
}

bool writeEntryFile(const QString &fileName, const QByteArray &content, Cache::Lifetime lifetime)
{
    const QString dir = QFileInfo(fileName).absolutePath();
    QString errorString;
    for (int attempt = 0; attempt < writeAttempts; ++attempt) {
        if (!QDir().mkpath(dir)) {
            errorString = QStringLiteral("could not create the directory");
            continue;
        }
        QFile f(temporaryName(fileName));
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            errorString = f.errorString();
            if (isMissingDirectory(f.fileName()) || QFile::exists(f.fileName())) {
                continue;
            }
            break;
        }
        // flushed before the time is set: later writes would move it again
        if (f.write(content) != content.size() || !f.flush() || !f.setFileTime(expiryTime(lifetime), QFileDevice::FileModificationTime)) {
            errorString = f.errorString();
            f.remove();
            break;
        }
        f.close();
        // unlike QFile::rename, this replaces an existing entry (atomically, where the system can)
        std::error_code error;
        std::filesystem::rename(nativePath(f.fileName()), nativePath(fileName), error);
        if (!error) {
            return true;
        }
        errorString = QString::fromStdString(error.message());
        QFile::remove(f.fileName());
        if (error != std::errc::no_such_file_or_directory) {
            break;
        }
    }
    qCDebug(coreLog) << "could not write cache entry" << fileName << errorString;
    return false;
}

void writeEntryFile(const QString &fileName, const QJsonArray &content, Cache::Lifetime lifetime)
{
    writeEntryFile(fileName, QJsonDocument(content).toJson(QJsonDocument::Indented), lifetime);
}

void writePositiveEntry(const QString &dir, const QString &cacheKey, const QJsonArray &content,
                        const std::vector<Attribution> &attributions, Cache::Lifetime lifetime)
{
    if (dir.isEmpty() || !isPlainFileName(cacheKey)) {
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
    const auto now = QDateTime::currentDateTimeUtc();
    if (f.fileTime(QFileDevice::FileModificationTime) < now) {
        qCDebug(coreLog) << "expiring cache entry" << f.fileName();
        f.close();
        // by now a writer may have put a fresh entry in its place
        removeIfExpired(f.fileName(), now);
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
    if (dir.isEmpty() || !isPlainFileName(cacheKey)) {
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

bool Cache::writeFile(const QString &fileName, const QByteArray &content, Lifetime lifetime)
{
    return writeEntryFile(fileName, content, lifetime);
}

bool Cache::expireDirectory(const QString &path, const QDateTime &now)
{
    const auto quietSince = now.addSecs(-std::chrono::seconds(quietPeriod).count());
    bool removedAny = false;
    QDir dir(path);
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const auto &info : entries) {
        if (info.isDir() && !info.isSymLink()) {
            // an empty directory that this walk did not empty may be a writer's, just created
            // (rmdir fails on one that is not empty)
            const bool emptiedHere = expireDirectory(info.absoluteFilePath(), now);
            if ((emptiedHere || QFileInfo(info.absoluteFilePath()).lastModified() < quietSince) && dir.rmdir(info.fileName())) {
                qCDebug(coreLog) << "removing empty cache directory" << info.fileName();
                removedAny = true;
            }
            continue;
        }
        const auto expiredBefore = isEntryBeingWritten(info.fileName()) ? quietSince : now;
        if (info.lastModified() < expiredBefore) {
            qCDebug(coreLog) << "removing expired cache entry" << info.absoluteFilePath();
            removedAny |= removeIfExpired(info.absoluteFilePath(), expiredBefore);
        }
    }
    return removedAny;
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
