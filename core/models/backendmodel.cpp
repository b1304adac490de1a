/*
 * Presents a Manager's backends as a list of backend and country pairs that a view can show and
 * switch on or off. A change of manager or mode runs repopulate(), which fills the rows in one of
 * two ways and then sorts and prunes them inside one model reset. Whether a backend is enabled is
 * not stored in the rows: data() asks the Manager, setData() passes the switch to it, and its
 * configurationChanged() returns as dataChanged() for the whole list.
 */
#include "backendmodel.h"

#include "backend.h"
#include "coveragearea.h"

#include <QPointer>

#include <algorithm>
#include <vector>

using namespace Movari;

namespace {
enum Role {
    DescriptionRole = Qt::UserRole,
    IdentifierRole,
    SecureRole,
    ItemEnabledRole,
    BackendEnabledRole,
    PrimaryCountryCodeRole,
    CountryCodeRole,
};

// Best first, and it has to be the ascending order of the enum values too: sortAndPrune() takes
// the smallest value as the best and stops its search at the first type that is not below the
// row's.
constexpr CoverageArea::Type coverageTypes[] = {CoverageArea::Realtime, CoverageArea::Regular, CoverageArea::Any};
}

namespace Movari {
class BackendModelPrivate
{
public:
    struct Row {
        Backend backend;
        /** Empty: to be removed. */
        QString countryCode;
        /** Coverage of the whole country, not of a region of it. */
        bool isCountry = false;
        int coverageType = CoverageArea::Any;
    };

    // The one entry point: the three functions below change the rows without telling views, so
    // they run inside its reset and with a manager set.
    void repopulate();
    void populateFlat();
    void populateByCountry();
    void sortAndPrune();

    /** The backend may be used: secure, or insecure ones allowed. */
    [[nodiscard]] bool isUsable(const Backend &backend) const;

    BackendModel *q = nullptr;
    /** Guarded: a Manager destroyed before the model reads as none. */
    QPointer<Manager> manager;
    std::vector<Row> rows;
    BackendModel::Mode mode = BackendModel::Flat;
};
}

void BackendModelPrivate::repopulate()
{
    q->beginResetModel();
    rows.clear();
    if (manager) {
        if (mode == BackendModel::Flat) {
            populateFlat();
        } else {
            populateByCountry();
        }
        sortAndPrune();
    }
    q->endResetModel();
}

void BackendModelPrivate::populateFlat()
{
    // The country comes from the identifier: "de_abc" gives "DE". One shorter than four
    // characters, such as "de_", or without an underscore in third place gets no row.
    for (const auto &backend : manager->backends()) {
        const auto id = backend.identifier();
        if (id.size() < 4 || id.at(2) != u'_') {
            continue;
        }
        rows.push_back({backend, id.left(2).toUpper(), true, CoverageArea::Any});
    }
}

void BackendModelPrivate::populateByCountry()
{
    for (const auto &backend : manager->backends()) {
        for (const auto type : coverageTypes) {
            const auto area = backend.coverageArea(type);
            if (area.isEmpty()) {
                continue;
            }
            // With the regions "DE-BY", "DE-BE" and "FR", the first opens a DE row with isCountry
            // false, the second is skipped, and the third opens an FR row with isCountry true.
            for (const auto &region : area.regions()) {
                const auto country = region.left(2);
                // only the last row: a country named again after another one gets a second row
                if (!rows.empty() && rows.back().countryCode == country && rows.back().backend.identifier() == backend.identifier()) {
                    continue;
                }
                rows.push_back({backend, country, region.size() == 2, type});
            }
        }
    }
}

void BackendModelPrivate::sortAndPrune()
{
    // stable sorts throughout: ties keep the Manager's order by identifier
    std::stable_sort(rows.begin(), rows.end(), [](const Row &lhs, const Row &rhs) {
        return lhs.countryCode < rhs.countryCode;
    });

    // Handles one country at a time; rows to drop are marked by an empty code and erased after the
    // loop, as erasing here would invalidate begin and end.
    for (auto begin = rows.begin(); begin != rows.end();) {
        const auto end = std::find_if(begin, rows.end(), [&begin](const Row &row) {
            return row.countryCode != begin->countryCode;
        });

        // the best coverage type of a whole-country service here
        int best = CoverageArea::Any;
        for (auto it = begin; it != end; ++it) {
            if (it->isCountry) {
                best = std::min(best, it->coverageType);
            }
        }
        // Whole-country rows of the best type come first, then regional ones, then whole-country
        // rows of a worse type. If the best is Realtime, a nationwide Regular row ranks 2, behind
        // a regional one; without a nationwide Realtime row it would rank 0.
        const auto rank = [best](const Row &row) {
            if (!row.isCountry) {
                return 1;
            }
            return row.coverageType <= best ? 0 : 2;
        };
        std::stable_sort(begin, end, [&rank](const Row &lhs, const Row &rhs) {
            const auto l = rank(lhs);
            const auto r = rank(rhs);
            return l != r ? l < r : lhs.backend.name() < rhs.backend.name();
        });

        if (mode == BackendModel::GroupByCountry) {
            // a whole-country row of a worse type goes when its backend has better coverage elsewhere
            for (auto it = begin; it != end; ++it) {
                if (!it->isCountry || it->coverageType <= best) {
                    continue;
                }
                // Say a backend covers all of AT with Regular and DE with Realtime, and another
                // covers all of AT with Realtime: the first one's AT row goes, since its Realtime
                // area is not empty. Were Regular the best type in AT, the row would have been
                // skipped above.
                for (const auto type : coverageTypes) {
                    if (type >= it->coverageType) {
                        break;
                    }
                    if (!it->backend.coverageArea(type).isEmpty()) {
                        it->countryCode.clear();
                        break;
                    }
                }
            }
        }
        begin = end;
    }

    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const Row &row) {
                                  return row.countryCode.isEmpty();
                              }),
               rows.end());
}

bool BackendModelPrivate::isUsable(const Backend &backend) const
{
    // Needs a manager; data() and flags() check for one before they call it.
    return backend.isSecure() || manager->allowInsecureBackends();
}

BackendModel::BackendModel(QObject *parent)
    : QAbstractListModel(parent)
    , d(std::make_unique<BackendModelPrivate>())
{
    d->q = this;
}

BackendModel::~BackendModel() = default;

Manager *BackendModel::manager() const
{
    return d->manager;
}

void BackendModel::setManager(Manager *manager)
{
    if (d->manager == manager) {
        return;
    }
    if (d->manager) {
        disconnect(d->manager, nullptr, this, nullptr);
    }
    d->manager = manager;
    if (manager) {
        // the values of the rows change, the rows themselves don't
        connect(manager, &Manager::configurationChanged, this, [this]() {
            if (!d->rows.empty()) {
                Q_EMIT dataChanged(index(0), index(int(d->rows.size()) - 1), {});
            }
        });
    }
    d->repopulate();
    Q_EMIT managerChanged();
}

BackendModel::Mode BackendModel::mode() const
{
    return d->mode;
}

void BackendModel::setMode(Mode mode)
{
    if (d->mode == mode) {
        return;
    }
    d->mode = mode;
    Q_EMIT modeChanged();
    // Without a manager the mode is just stored; setManager() later builds the rows by it.
    if (d->manager) {
        d->repopulate();
    }
}

int BackendModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(d->rows.size());
}

QVariant BackendModel::data(const QModelIndex &index, int role) const
{
    if (!d->manager || !index.isValid() || index.row() < 0 || std::size_t(index.row()) >= d->rows.size()) {
        return {};
    }
    const auto &row = d->rows[std::size_t(index.row())];
    const auto &backend = row.backend;
    // An insecure backend reads as disabled while such backends are not allowed, even if the
    // Manager has it enabled.
    const bool enabled = d->isUsable(backend) && d->manager->isBackendEnabled(backend.identifier());
    switch (role) {
    case Qt::DisplayRole:
        return backend.name();
    case Qt::CheckStateRole:
        return int(enabled ? Qt::Checked : Qt::Unchecked);
    case DescriptionRole:
        return backend.description();
    case IdentifierRole:
        return backend.identifier();
    case SecureRole:
        return backend.isSecure();
    case ItemEnabledRole:
        return d->isUsable(backend);
    case BackendEnabledRole:
        return enabled;
    case PrimaryCountryCodeRole:
    case CountryCodeRole:
        return row.countryCode;
    }
    return {};
}

bool BackendModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!d->manager || !index.isValid() || index.row() < 0 || std::size_t(index.row()) >= d->rows.size()) {
        return false;
    }
    // The switch belongs to the backend, not to the row, so its rows in other countries change
    // with it.
    const auto id = d->rows[std::size_t(index.row())].backend.identifier();
    // the Manager announces the change, which refreshes every row
    switch (role) {
    case Qt::CheckStateRole:
        // Qt::PartiallyChecked counts as off, like Qt::Unchecked.
        d->manager->setBackendEnabled(id, value.toInt() == Qt::Checked);
        return true;
    case BackendEnabledRole:
        d->manager->setBackendEnabled(id, value.toBool());
        return true;
    }
    return false;
}

Qt::ItemFlags BackendModel::flags(const QModelIndex &index) const
{
    auto f = QAbstractListModel::flags(index);
    if (!d->manager || !index.isValid()) {
        return f;
    }
    f |= Qt::ItemIsUserCheckable;
    if (index.row() >= 0 && std::size_t(index.row()) < d->rows.size() && !d->isUsable(d->rows[std::size_t(index.row())].backend)) {
        // Same test as ItemEnabledRole: without this flag, views don't let the user toggle the
        // row.
        f &= ~Qt::ItemIsEnabled;
    }
    return f;
}

QHash<int, QByteArray> BackendModel::roleNames() const
{
    auto names = QAbstractListModel::roleNames();
    // Replaces Qt's default name "display" for this role; the other default names stay.
    names.insert(Qt::DisplayRole, "name");
    names.insert(DescriptionRole, "description");
    names.insert(IdentifierRole, "identifier");
    names.insert(SecureRole, "isSecure");
    names.insert(ItemEnabledRole, "itemEnabled");
    names.insert(BackendEnabledRole, "backendEnabled");
    names.insert(PrimaryCountryCodeRole, "primaryCountryCode");
    names.insert(CountryCodeRole, "countryCode");
    return names;
}
