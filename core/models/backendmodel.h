#ifndef MOVARI_BACKENDMODEL_H
#define MOVARI_BACKENDMODEL_H

#include "manager.h"
#include "movari_export.h"

#include <QAbstractListModel>

#include <memory>

namespace Movari {

class BackendModelPrivate;

/** The configured backends for a settings screen, listed under the countries they serve,
 *  with a check state that reads and writes the Manager's enabled and disabled lists.
 *
 *  Roles: "name" (Qt::DisplayRole), "identifier", "description", "countryCode" and
 *  "primaryCountryCode" (both the country the row is listed under), "isSecure",
 *  "backendEnabled" (asked by the Manager; writable), "itemEnabled" (may be asked: secure, or
 *  insecure backends allowed); Qt::CheckStateRole is "backendEnabled" as a check state. */
class MOVARI_EXPORT BackendModel : public QAbstractListModel
{
    Q_OBJECT
    /** Not owned; none empties the model. */
    Q_PROPERTY(Movari::Manager *manager READ manager WRITE setManager NOTIFY managerChanged)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)

public:
    enum Mode {
        /** Each backend once, under the country its identifier starts with. */
        Flat = 0,
        /** Each backend under every country its coverage names, whole-country services first. */
        GroupByCountry = 1,
    };
    Q_ENUM(Mode)

    explicit BackendModel(QObject *parent = nullptr);
    ~BackendModel() override;

    [[nodiscard]] Manager *manager() const;
    void setManager(Manager *manager);
    [[nodiscard]] Mode mode() const;
    void setMode(Mode mode);

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /** The check state (Qt::CheckStateRole) and "backendEnabled" enable or disable the row's
     *  backend in the Manager; false for any other role, without a manager or outside the rows. */
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void managerChanged();
    void modeChanged();

private:
    friend class BackendModelPrivate;
    std::unique_ptr<BackendModelPrivate> d;
};

}

#endif
