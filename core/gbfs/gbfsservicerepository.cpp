/*
 * Keeps one process-wide list of services in two parts: the stored records sorted by id, then the
 * built-in entries whose id no stored record has. services() fills it through load() and tries
 * again on each call while it is still empty. store() only writes a file, so a new record shows up
 * in the list after the next load().
 */
#include "gbfsservicerepository_p.h"
#include "gbfs_p.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <algorithm>

using namespace Movari;

namespace {
constexpr QLatin1StringView builtinListPath(":/org.halvo.movari/gbfs/gbfs-feeds.json");
QString builtinListOverride;

// load() sorts and searches with this same order; the binary search depends on that.
bool lessById(const GBFSService &lhs, const GBFSService &rhs)
{
    return lhs.systemId < rhs.systemId;
}
}

// released with the library's other static data at exit
std::vector<GBFSService> GBFSServiceRepository::m_services;

QString GBFSServiceRepository::serviceStorePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.halvo.movari/gbfs/services/");
}

// The reference is to the shared list itself, so a later load() invalidates iterators and element
// references taken from it.
const std::vector<GBFSService> &GBFSServiceRepository::services()
{
    if (m_services.empty()) {
        load();
    }
    return m_services;
}

void GBFSServiceRepository::load()
{
    std::vector<GBFSService> services;

    QDirIterator it(serviceStorePath(), QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.fileName().endsWith(QLatin1String(".json"))) {
            continue;
        }
        if (!f.open(QFile::ReadOnly)) {
            qWarning() << f.errorString() << f.fileName();
            continue;
        }
        // Content that isn't valid JSON gives an empty object here, and a record without an id is
        // dropped.
        auto service = GBFSService::fromJson(QJsonDocument::fromJson(f.readAll()).object());
        if (!service.systemId.isEmpty()) {
            services.push_back(std::move(service));
        }
    }
    std::sort(services.begin(), services.end(), lessById);
    // Marks the end of the sorted part. Built-in entries are appended behind it in their own
    // order, so the search below must stop here: with 3 stored records it covers indexes 0 to 2,
    // however many entries follow.
    const auto storedCount = services.size();

    QFile f(builtinListOverride.isEmpty() ? QString(builtinListPath) : builtinListOverride);
    if (!f.open(QFile::ReadOnly)) {
        qWarning() << f.errorString() << f.fileName();
        // Without the built-in list the stored records still make up a usable list.
        m_services = std::move(services);
        return;
    }
    const auto builtin = QJsonDocument::fromJson(f.readAll()).array();
    services.reserve(storedCount + builtin.size());
    for (const auto &entry : builtin) {
        auto service = GBFSService::fromJson(entry.toObject());
        // stored records replace built-in entries of the same id
        const auto storedEnd = services.begin() + storedCount;
        const auto stored = std::lower_bound(services.begin(), storedEnd, service, lessById);
        if (stored != storedEnd && stored->systemId == service.systemId) {
            continue;
        }
        services.push_back(std::move(service));
    }
    m_services = std::move(services);
}

void GBFSServiceRepository::store(const GBFSService &service)
{
    // Checked before a path is built, because the id becomes the file name.
    if (!GBFS::isUsableSystemId(service.systemId)) {
        qWarning() << "invalid service id:" << service.systemId << service.discoveryUrl;
        return;
    }

    const auto path = serviceStorePath();
    QDir().mkpath(path);
    QFile f(path + service.systemId + QLatin1String(".json"));
    if (!f.open(QFile::WriteOnly | QFile::Truncate)) {
        qWarning() << f.errorString() << f.fileName();
        return;
    }
    // QJsonObject keeps its keys sorted
    f.write(QJsonDocument(GBFSService::toJson(service)).toJson(QJsonDocument::Compact));
}

// The next services() call reads everything again; an overridden built-in path stays set.
void GBFSServiceRepository::resetForTesting()
{
    m_services.clear();
}

void GBFSServiceRepository::setBuiltinListPathForTesting(const QString &path)
{
    builtinListOverride = path;
}
