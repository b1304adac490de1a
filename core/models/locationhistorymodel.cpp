/*
 * Keeps a list of used places in memory and mirrors each entry to a small JSON file of its own.
 * The constructor fills the list from the directory; after that, adding a place writes one file,
 * and removing or clearing deletes the files of the rows concerned. An entry's id links row and
 * file, so it must stay unchanged for as long as the entry exists.
 */
#include "locationhistorymodel.h"

#include "logging_p.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

using namespace Movari;

namespace {
QString historyDirectory()
{
    // The trailing slash is needed: callers append an entry's id directly to get its file path.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1StringView("/org.halvo.movari/location-history/");
}
}

LocationHistoryModel::LocationHistoryModel(QObject *parent)
    : QAbstractListModel(parent)
{
    rescan();
}

LocationHistoryModel::~LocationHistoryModel() = default;

void LocationHistoryModel::rescan()
{
    beginResetModel();
    m_entries.clear();
    // The iterator promises no sorting, so after a rescan the rows can be in another order than
    // the one they were added in.
    QDirIterator it(historyDirectory(), QDir::Files);
    while (it.hasNext()) {
        it.next();
        QFile f(it.filePath());
        if (!f.open(QFile::ReadOnly)) {
            // An unreadable file costs only its own row; the others still load.
            qCWarning(coreLog) << "Unable to read history entry:" << f.fileName() << f.errorString();
            continue;
        }
        const auto obj = QJsonDocument::fromJson(f.readAll()).object();
        Data entry;
        // the whole file name: it is also the name the entry is written and removed under
        entry.id = it.fileName();
        entry.location = Location::fromJson(obj.value(QLatin1StringView("location")).toObject());
        // A missing key gives an invalid date here, and a count of 0 below.
        entry.lastUse = QDateTime::fromString(obj.value(QLatin1StringView("lastUse")).toString(), Qt::ISODate);
        entry.useCount = obj.value(QLatin1StringView("useCount")).toInt();
        m_entries.push_back(std::move(entry));
    }
    endResetModel();
}

// Failures are only logged, so the callers carry on with the entry in memory. Writing under an
// existing id replaces that entry's file.
void LocationHistoryModel::store(const Data &entry) const
{
    const auto dir = historyDirectory();
    // QSaveFile doesn't create directories, so the path must exist before the open; mkpath() also
    // succeeds when it already does.
    QDir().mkpath(dir);
    // written aside and renamed: an interrupted write must not leave a broken entry behind
    QSaveFile f(dir + entry.id);
    if (!f.open(QFile::WriteOnly)) {
        qCWarning(coreLog) << "Unable to write history entry:" << f.fileName() << f.errorString();
        return;
    }
    QJsonObject obj;
    obj.insert(QLatin1StringView("location"), Location::toJson(entry.location));
    // This format holds whole seconds, so the milliseconds of a last use are gone after a rescan.
    obj.insert(QLatin1StringView("lastUse"), entry.lastUse.toString(Qt::ISODate));
    obj.insert(QLatin1StringView("useCount"), entry.useCount);
    f.write(QJsonDocument(obj).toJson(QJsonDocument::Compact));
    // commit() does the rename and also fails if an earlier write did, which is why the result of
    // write() isn't checked separately.
    if (!f.commit()) {
        qCWarning(coreLog) << "Unable to write history entry:" << f.fileName() << f.errorString();
    }
}

int LocationHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant LocationHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || std::size_t(index.row()) >= m_entries.size()) {
        return {};
    }
    const auto &entry = m_entries[std::size_t(index.row())];
    switch (role) {
    case LocationRole:
        return QVariant::fromValue(entry.location);
    case LocationNameRole:
        return entry.location.name();
    case LastUsedRole:
        return entry.lastUse;
    case UseCountRole:
        return entry.useCount;
    }
    return {};
}

bool LocationHistoryModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // The signs are checked first, so the casts can't wrap. With 5 entries, row 3 and count 2 give
    // 5 and pass; count 3 gives 6 and is refused.
    if (parent.isValid() || row < 0 || count < 1 || std::size_t(row) + std::size_t(count) > m_entries.size()) {
        return false;
    }
    // Qt expects the last row inclusive: row 3 and count 2 announce rows 3 to 4.
    beginRemoveRows({}, row, row + count - 1);
    const auto dir = historyDirectory();
    const auto first = m_entries.begin() + row;
    // The files go before the erase, since the ids that name them are lost with the entries.
    for (auto it = first; it != first + count; ++it) {
        QFile::remove(dir + it->id);
    }
    m_entries.erase(first, first + count);
    endRemoveRows();
    return true;
}

bool LocationHistoryModel::removeRow(int row, const QModelIndex &parent)
{
    // The base class method isn't virtual; called through a base pointer it runs instead, and
    // reaches removeRows() as well.
    return removeRows(row, 1, parent);
}

QHash<int, QByteArray> LocationHistoryModel::roleNames() const
{
    auto names = QAbstractListModel::roleNames();
    names.insert(LocationRole, "location");
    names.insert(LocationNameRole, "locationName");
    names.insert(LastUsedRole, "lastUsed");
    names.insert(UseCountRole, "useCount");
    return names;
}

// Searches from the first row and updates the first match in place, so a reused place keeps its
// row, id and file. Only a place without a match is appended.
void LocationHistoryModel::addLocation(const Location &location)
{
    for (std::size_t row = 0; row < m_entries.size(); ++row) {
        auto &entry = m_entries[row];
        if (!Location::isSame(entry.location, location)) {
            continue;
        }
        entry.location = Location::merge(entry.location, location);
        entry.lastUse = QDateTime::currentDateTime();
        ++entry.useCount;
        store(entry);
        const auto idx = index(int(row));
        // An empty role list tells views that any role may have changed; here location, date and
        // count can all differ.
        Q_EMIT dataChanged(idx, idx, {});
        return;
    }

    Data entry;
    // A fresh UUID keeps the new file from replacing another entry's; without braces it is a plain
    // file name.
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.location = location;
    entry.lastUse = QDateTime::currentDateTime();
    entry.useCount = 1;
    // Must come before the push_back() below, which moves the entry's contents away.
    store(entry);
    const int row = int(m_entries.size());
    beginInsertRows({}, row, row);
    m_entries.push_back(std::move(entry));
    endInsertRows();
}

// Deletes the files of the entries held, not the directory's contents: a file that rescan()
// couldn't read stays.
void LocationHistoryModel::clear()
{
    beginResetModel();
    const auto dir = historyDirectory();
    for (const auto &entry : m_entries) {
        QFile::remove(dir + entry.id);
    }
    m_entries.clear();
    endResetModel();
}
