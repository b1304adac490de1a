#include "locationcandidateindex_p.h"

#include "ifopt_p.h"
#include "location.h"
#include "location_p.h"

#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Movari;

namespace {
// Location::isSame() refuses places farther apart than this whatever else they share.
constexpr double MaximumSameDistance = 1000.0; // metres
// Location::distance()'s sphere
constexpr double EarthRadius = 6371000.0; // metres
// cells a little wider than needed, so that float rounding of distances can't matter
constexpr double CellMargin = 1.02;

// Location::isSame() compares places only with places of the same class.
int typeClass(Location::Type type)
{
    return type == Location::Stop ? Location::Place : type;
}

QString identifierKey(const QString &type, const QString &value)
{
    return type + QChar(0) + value;
}

/** Rows of latitude and columns of longitude, wide enough that two places at most the grid's
 *  distance apart (on the sphere of Location::distance()) lie in the same or neighbouring
 *  cells, wherever they are: each row has as many columns as the highest latitude of it and
 *  its neighbours allows, and columns wrap at 180 degrees. The cells don't depend on the
 *  places, so places can be added at any time. */
class CellGrid
{
public:
    explicit CellGrid(double distance)
        : m_angle(distance / EarthRadius)
        , m_rowHeight(qRadiansToDegrees(m_angle) * CellMargin)
    {
    }

    [[nodiscard]] quint64 cell(const Location &loc) const
    {
        const auto r = row(loc.latitude());
        const auto columns = columnCount(r);
        return key(r, column(loc.longitude(), columns));
    }

    template<typename Function>
    void forEachNeighbour(const Location &loc, Function &&function) const
    {
        const auto r = row(loc.latitude());
        for (qint64 nr = r - 1; nr <= r + 1; ++nr) {
            if (nr < 0) {
                continue;
            }
            const auto columns = columnCount(nr);
            if (columns <= 3) {
                for (qint64 col = 0; col < columns; ++col) {
                    function(key(nr, col));
                }
                continue;
            }
            const auto c = column(loc.longitude(), columns);
            for (qint64 dc = -1; dc <= 1; ++dc) {
                function(key(nr, (c + dc + columns) % columns));
            }
        }
    }

private:
    [[nodiscard]] qint64 row(float latitude) const
    {
        return qint64(std::floor((double(latitude) + 90.0) / m_rowHeight));
    }

    // Both places of a close pair lie in this row or its neighbours: |dlat| <= angle, and
    // sin(|dlon| / 2) <= sin(angle / 2) / cos(latitude) for the higher latitude of the two.
    [[nodiscard]] qint64 columnCount(qint64 row) const
    {
        const double south = -90.0 + double(row - 1) * m_rowHeight;
        const double north = -90.0 + double(row + 2) * m_rowHeight;
        const double latitude = std::min(90.0, std::max(std::abs(south), std::abs(north)));
        const double ratio = std::sin(m_angle / 2.0) / std::cos(qDegreesToRadians(latitude));
        if (!(ratio < 1.0)) {
            return 1;
        }
        const double width = qRadiansToDegrees(2.0 * std::asin(ratio)) * CellMargin;
        return std::max<qint64>(1, qint64(360.0 / width));
    }

    [[nodiscard]] static qint64 column(float longitude, qint64 columns)
    {
        return qint64(std::floor((double(longitude) + 180.0) / (360.0 / double(columns)))) % columns;
    }

    [[nodiscard]] static quint64 key(qint64 row, qint64 column)
    {
        return (quint64(row) << 32) | quint64(column);
    }

    double m_angle;
    double m_rowHeight;
};

// One step of a hash over the units of a name: mixed, so that no simple sum of units collides.
quint64 nextPrefixHash(quint64 hash, char16_t unit)
{
    quint64 z = hash + unit + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

const CellGrid &sameGrid()
{
    static const CellGrid grid(MaximumSameDistance);
    return grid;
}
}

/** A name with what the same-name rule compares of it. */
struct LocationCandidateIndex::Name {
    QString name;
    QString fragments; ///< both fragment keys, told apart by their first character
    QString transliteratedFragments;
    std::vector<quint64> prefixHashes; ///< [k]: of the first k + 1 units of the prefix form
};

/** Lists of places by name, with the names filed by their keys: by fragments, by the whole
 *  prefix form and by its prefixes of the lengths that names looked up here have, so that the
 *  names the rule calls the same as another are found without looking at the others. */
struct LocationCandidateIndex::NameTable {
    QHash<int, int> lists; ///< by name id
    QHash<QString, std::vector<int>> byFragments; ///< name ids
    QHash<quint64, std::vector<int>> byWhole; ///< name ids by the hash of the whole prefix form
    std::vector<bool> wholeLengths; ///< [k]: some name has k units
    QHash<quint64, std::vector<int>> byPrefix; ///< name ids by the hash of a prefix of a looked-up length
    std::vector<bool> prefixLengths; ///< [k]: names are filed by their prefixes of k units
};

/** The places of one class that have values for the same identifier types. Two places that
 *  share an identifier type are the same only through equal identifiers (or the same IFOPT stop
 *  place); only places of groups without a common type need their names and distances looked
 *  at, so a group is searched by cell and name. An empty name counts as the same as any
 *  other, where no distance decides. */
struct LocationCandidateIndex::Group {
    Group(int typeClass, QStringList &&keys, const std::array<int, 4> &lists)
        : typeClass(typeClass)
        , keys(std::move(keys))
        , closeGrid(Location::sameDistanceThreshold(Location::Type(typeClass)))
        , all(lists[0])
        , unnamed(lists[1])
        , unlocated(lists[2])
        , unlocatedUnnamed(lists[3])
    {
    }

    int typeClass;
    QStringList keys; ///< identifier types with a value
    CellGrid closeGrid; ///< cells of the distance below which places count as the same
    int all;
    int unnamed;
    int unlocated;
    int unlocatedUnnamed;
    NameTable allNames;
    NameTable unlocatedNames;
    QHash<quint64, int> close; ///< by cell of closeGrid
    QHash<quint64, NameTable> named; ///< places with a coordinate, by cell of the 1 km grid
};

LocationCandidateIndex::LocationCandidateIndex() = default;
LocationCandidateIndex::~LocationCandidateIndex() = default;

int LocationCandidateIndex::listCount() const
{
    return m_listCount;
}

void LocationCandidateIndex::clear()
{
    m_listCount = 0;
    m_groups.clear();
    m_groupIds.clear();
    m_groupsOfClass.clear();
    m_byIdentifier.clear();
    m_byStopPlace.clear();
    m_nameIds.clear();
    m_names.clear();
    m_sameNames.clear();
}

int LocationCandidateIndex::newList()
{
    return m_listCount++;
}

int LocationCandidateIndex::nameId(const QString &name)
{
    const auto it = m_nameIds.constFind(name);
    if (it != m_nameIds.constEnd()) {
        return it.value();
    }
    const auto id = int(m_names.size());
    m_nameIds.insert(name, id);
    auto keys = locationNameKeys(name);
    Name entry{name, QLatin1Char('f') + keys.fragments, QLatin1Char('t') + keys.transliteratedFragments, {}};
    entry.prefixHashes.reserve(std::size_t(keys.prefixForm.size()));
    quint64 hash = 0;
    for (const QChar c : std::as_const(keys.prefixForm)) {
        hash = nextPrefixHash(hash, c.unicode());
        entry.prefixHashes.push_back(hash);
    }
    m_names.push_back(std::move(entry));
    return id;
}

const LocationCandidateIndex::Name &LocationCandidateIndex::name(int id)
{
    return m_names[std::size_t(id)];
}

int LocationCandidateIndex::listOf(NameTable &table, int id)
{
    const auto it = table.lists.constFind(id);
    if (it != table.lists.constEnd()) {
        return it.value();
    }
    const auto list = newList();
    table.lists.insert(id, list);
    const auto &entry = name(id);
    table.byFragments[entry.fragments].push_back(id);
    table.byFragments[entry.transliteratedFragments].push_back(id);
    const auto length = entry.prefixHashes.size();
    table.byWhole[entry.prefixHashes.back()].push_back(id);
    if (table.wholeLengths.size() <= length) {
        table.wholeLengths.resize(length + 1, false);
    }
    table.wholeLengths[length] = true;
    for (std::size_t k = 1; k < std::min(length + 1, table.prefixLengths.size()); ++k) {
        if (table.prefixLengths[k]) {
            table.byPrefix[entry.prefixHashes[k - 1]].push_back(id);
        }
    }
    return list;
}

// The lists of the names in @p table that the same-name rule calls the same as name @p id:
// those with the same fragments, those it is a prefix of and those that are a prefix of it.
void LocationCandidateIndex::addSameNamed(NameTable &table, int id, std::vector<int> &lists)
{
    const auto add = [&](const QHash<quint64, std::vector<int>> &names, quint64 hash) {
        const auto it = names.constFind(hash);
        if (it == names.constEnd()) {
            return;
        }
        for (const auto other : it.value()) {
            // hashes can collide
            if (isSameName(id, other)) {
                lists.push_back(table.lists.value(other));
            }
        }
    };
    const auto &entry = name(id);
    for (const auto &key : {entry.fragments, entry.transliteratedFragments}) {
        const auto it = table.byFragments.constFind(key);
        if (it != table.byFragments.constEnd()) {
            for (const auto other : it.value()) {
                lists.push_back(table.lists.value(other));
            }
        }
    }

    const auto length = entry.prefixHashes.size();
    for (std::size_t k = 1; k <= length && k < table.wholeLengths.size(); ++k) {
        if (table.wholeLengths[k]) {
            add(table.byWhole, entry.prefixHashes[k - 1]);
        }
    }
    // a length looked up for the first time: file the names by their prefixes of it, once
    if (table.prefixLengths.size() <= length) {
        table.prefixLengths.resize(length + 1, false);
    }
    if (!table.prefixLengths[length]) {
        table.prefixLengths[length] = true;
        for (auto it = table.lists.constBegin(); it != table.lists.constEnd(); ++it) {
            const auto &other = name(it.key());
            if (other.prefixHashes.size() >= length) {
                table.byPrefix[other.prefixHashes[length - 1]].push_back(it.key());
            }
        }
    }
    add(table.byPrefix, entry.prefixHashes.back());
}

bool LocationCandidateIndex::isSameName(int lhs, int rhs)
{
    const auto key = (quint64(std::min(lhs, rhs)) << 32) | quint64(std::max(lhs, rhs));
    const auto it = m_sameNames.constFind(key);
    if (it != m_sameNames.constEnd()) {
        return it.value();
    }
    // Location::isSameName() looks at both orders, so one answer serves both
    const bool same = Location::isSameName(m_names[std::size_t(lhs)].name, m_names[std::size_t(rhs)].name);
    m_sameNames.insert(key, same);
    return same;
}

int LocationCandidateIndex::groupOf(const Location &loc)
{
    const auto cls = typeClass(loc.type());
    const auto identifiers = loc.identifiers();
    QStringList keys;
    for (auto it = identifiers.constBegin(); it != identifiers.constEnd(); ++it) {
        if (!it.value().isEmpty()) {
            keys.push_back(it.key());
        }
    }
    keys.sort();

    const QString signature = QString::number(cls) + QChar(0) + keys.join(QChar(0));
    const auto it = m_groupIds.constFind(signature);
    if (it != m_groupIds.constEnd()) {
        return it.value();
    }
    const auto id = int(m_groups.size());
    m_groupIds.insert(signature, id);
    m_groupsOfClass[cls].push_back(id);
    std::array<int, 4> lists{};
    for (auto &list : lists) {
        list = newList();
    }
    m_groups.emplace_back(cls, std::move(keys), lists);
    return id;
}

void LocationCandidateIndex::listsOf(const Location &loc, std::vector<int> &lists)
{
    lists.clear();
    const auto cls = typeClass(loc.type());
    const auto identifiers = loc.identifiers();
    const auto ifoptType = ifoptIdentifierType();
    const auto listByKey = [this](QHash<QString, int> &lists, const QString &key) {
        auto it = lists.find(key);
        if (it == lists.end()) {
            it = lists.insert(key, newList());
        }
        return it.value();
    };
    for (auto it = identifiers.constBegin(); it != identifiers.constEnd(); ++it) {
        if (it.value().isEmpty()) {
            continue;
        }
        lists.push_back(listByKey(m_byIdentifier, identifierKey(it.key(), it.value())));
        if (it.key() == ifoptType && cls == Location::Place) {
            lists.push_back(listByKey(m_byStopPlace, truncateIfopt(it.value(), 3).toString()));
        }
    }

    auto &group = m_groups[groupOf(loc)];
    const auto name = loc.name().isEmpty() ? -1 : nameId(loc.name());
    lists.push_back(group.all);
    lists.push_back(name < 0 ? group.unnamed : listOf(group.allNames, name));
    if (!loc.hasCoordinate()) {
        lists.push_back(group.unlocated);
        lists.push_back(name < 0 ? group.unlocatedUnnamed : listOf(group.unlocatedNames, name));
        return;
    }
    auto close = group.close.find(group.closeGrid.cell(loc));
    if (close == group.close.end()) {
        close = group.close.insert(group.closeGrid.cell(loc), newList());
    }
    lists.push_back(close.value());
    if (name >= 0) {
        lists.push_back(listOf(group.named[sameGrid().cell(loc)], name));
    }
}

void LocationCandidateIndex::candidateLists(const Location &loc, std::vector<int> &lists)
{
    lists.clear();
    const auto identifiers = loc.identifiers();
    const auto ifoptType = ifoptIdentifierType();
    const auto cls = typeClass(loc.type());
    for (auto it = identifiers.constBegin(); it != identifiers.constEnd(); ++it) {
        if (it.value().isEmpty()) {
            continue;
        }
        const auto same = m_byIdentifier.constFind(identifierKey(it.key(), it.value()));
        if (same != m_byIdentifier.constEnd()) {
            lists.push_back(same.value());
        }
        if (it.key() == ifoptType && cls == Location::Place) {
            const auto stopPlace = m_byStopPlace.constFind(truncateIfopt(it.value(), 3).toString());
            if (stopPlace != m_byStopPlace.constEnd()) {
                lists.push_back(stopPlace.value());
            }
        }
    }

    const auto groups = m_groupsOfClass.constFind(cls);
    if (groups != m_groupsOfClass.constEnd()) {
        const bool located = loc.hasCoordinate();
        const auto name = loc.name().isEmpty() ? -1 : nameId(loc.name());
        for (const auto groupId : groups.value()) {
            auto &group = m_groups[std::size_t(groupId)];
            if (std::any_of(group.keys.begin(), group.keys.end(), [&loc](const QString &key) {
                    return loc.hasIdentifier(key);
                })) {
                continue;
            }
            // nothing in common: names decide, and with coordinates on both sides also distance
            if (!located) {
                if (name < 0) {
                    lists.push_back(group.all);
                } else {
                    lists.push_back(group.unnamed);
                    addSameNamed(group.allNames, name, lists);
                }
                continue;
            }
            if (name < 0) {
                lists.push_back(group.unlocated);
            } else {
                lists.push_back(group.unlocatedUnnamed);
                addSameNamed(group.unlocatedNames, name, lists);
            }
            group.closeGrid.forEachNeighbour(loc, [&](quint64 cell) {
                const auto it = group.close.constFind(cell);
                if (it != group.close.constEnd()) {
                    lists.push_back(it.value());
                }
            });
            if (name < 0) {
                continue;
            }
            sameGrid().forEachNeighbour(loc, [&](quint64 cell) {
                const auto it = group.named.find(cell);
                if (it != group.named.end()) {
                    addSameNamed(it.value(), name, lists);
                }
            });
        }
    }

    // names found through several keys, identifier lists and cells of few columns come up twice
    std::sort(lists.begin(), lists.end());
    lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
}
