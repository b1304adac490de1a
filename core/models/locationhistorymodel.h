#ifndef MOVARI_LOCATIONHISTORYMODEL_H
#define MOVARI_LOCATIONHISTORYMODEL_H

#include "location.h"
#include "movari_export.h"

#include <QAbstractListModel>
#include <QDateTime>

#include <vector>

namespace Movari {

/** The places the user has used, with when each was last used and how often, kept in one
 *  file per entry under the application's data directory and written on every change.
 *
 *  Roles: "location" (the Location), "locationName", "lastUsed" (a QDateTime), "useCount". */
class MOVARI_EXPORT LocationHistoryModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        LocationRole = Qt::UserRole,
        LocationNameRole,
        LastUsedRole,
        UseCountRole,
    };
    Q_ENUM(Role)

    /** One entry; its file is named by the id. */
    struct Data {
        QString id;
        Location location;
        QDateTime lastUse;
        int useCount = 0;
    };

    /** Reads the stored entries. */
    explicit LocationHistoryModel(QObject *parent = nullptr);
    ~LocationHistoryModel() override;

    /** Reads the history directory again; the entries read replace those held. */
    void rescan();
    /** Writes @p entry's file. */
    void store(const Data &entry) const;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /** Removes the entries and their files; false (and nothing changes) for a valid parent
     *  or a range that is not within the entries. */
    Q_INVOKABLE bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Q_INVOKABLE bool removeRow(int row, const QModelIndex &parent = QModelIndex());
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

public Q_SLOTS:
    /** Counts one more use of the entry for the same place, or adds one. */
    void addLocation(const Movari::Location &location);
    /** Removes every entry and its file. */
    void clear();

private:
    std::vector<Data> m_entries;
};

}

#endif
