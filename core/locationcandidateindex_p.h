#ifndef MOVARI_LOCATIONCANDIDATEINDEX_P_H
#define MOVARI_LOCATIONCANDIDATEINDEX_P_H

#include "movari_export.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace Movari {

class Location;

/** Which places Location::isSame() can find the same, without comparing every pair: places
 *  are filed in lists (by identifier, by IFOPT stop place, and by coordinate cell and name
 *  within the places of one class with the same identifier types), and a place can only be the
 *  same as places of the lists candidateLists() names for it. Names are found through the
 *  keys of locationNameKeys(), so only names that are the same are compared. The index only hands out list
 *  numbers; the caller keeps the members of each list, in whatever order it needs. */
class MOVARI_AUTOTEST_EXPORT LocationCandidateIndex
{
public:
    LocationCandidateIndex();
    ~LocationCandidateIndex();
    LocationCandidateIndex(const LocationCandidateIndex &) = delete;
    LocationCandidateIndex &operator=(const LocationCandidateIndex &) = delete;

    /** Sets @p lists to the lists a place as @p loc belongs in, creating those that are new.
     *  The same place gives the same lists each time; a changed place (a merge) can give others. */
    void listsOf(const Location &loc, std::vector<int> &lists);
    /** Sets @p lists to the lists holding every place that Location::isSame() can find the
     *  same as @p loc (in either order), and others; without duplicates. */
    void candidateLists(const Location &loc, std::vector<int> &lists);
    /** Lists are numbered from 0 up to this. */
    [[nodiscard]] int listCount() const;

    void clear();

private:
    struct Group;
    struct Name;
    struct NameTable;
    [[nodiscard]] int newList();
    [[nodiscard]] int nameId(const QString &name);
    [[nodiscard]] const Name &name(int id);
    [[nodiscard]] bool isSameName(int lhs, int rhs);
    [[nodiscard]] int groupOf(const Location &loc);
    [[nodiscard]] int listOf(NameTable &table, int name);
    void addSameNamed(NameTable &table, int name, std::vector<int> &lists);

    int m_listCount = 0;
    std::vector<Group> m_groups;
    QHash<QString, int> m_groupIds; ///< by class and identifier types
    QHash<int, std::vector<int>> m_groupsOfClass;
    QHash<QString, int> m_byIdentifier; ///< by type and value
    QHash<QString, int> m_byStopPlace; ///< by IFOPT stop place
    QHash<QString, int> m_nameIds;
    std::vector<Name> m_names; ///< by id
    QHash<quint64, bool> m_sameNames;
};

}

#endif
