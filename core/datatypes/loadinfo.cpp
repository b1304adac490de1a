/*
 * Stores the expected load for a seating class and merges the lists of two reports. The merge
 * works on a copy of the left list sorted by class, into which the right entries are searched and
 * inserted.
 */
#include "loadinfo.h"
#include "datatypes_p.h"

#include <algorithm>

using namespace Movari;

namespace Movari {
class LoadInfoPrivate : public QSharedData
{
public:
    Load::Category load = Load::Unknown;
    QString seatingClass;
};
}

MOVARI_MAKE_GADGET(LoadInfo)
MOVARI_MAKE_PROPERTY(LoadInfo, Load::Category, load, setLoad)
MOVARI_MAKE_PROPERTY(LoadInfo, QString, seatingClass, setSeatingClass)
MOVARI_MAKE_JSON_LIST(LoadInfo)
MOVARI_MAKE_PLAIN_JSON(LoadInfo)

std::vector<LoadInfo> LoadInfo::mergeLists(const std::vector<LoadInfo> &lhs, const std::vector<LoadInfo> &rhs)
{
    // With one side empty the other is returned as it is, neither sorted nor rid of a class-less
    // entry.
    if (lhs.empty()) {
        return rhs;
    }
    if (rhs.empty()) {
        return lhs;
    }

    std::vector<LoadInfo> result;
    result.reserve(std::max(lhs.size(), rhs.size()));
    result = lhs;
    const auto classLessThan = [](const LoadInfo &a, const LoadInfo &b) {
        return a.d->seatingClass < b.d->seatingClass;
    };
    // lower_bound() below needs this order, and inserting at the position it returns keeps it.
    std::sort(result.begin(), result.end(), classLessThan);

    for (const auto &info : rhs) {
        const auto it = std::lower_bound(result.begin(), result.end(), info, classLessThan);
        if (it != result.end() && (*it).d->seatingClass == info.d->seatingClass) {
            // Relies on Load::Category rising from Unknown to Full, so a known load replaces
            // Unknown.
            if (info.d->load > (*it).d->load) {
                (*it).setLoad(info.d->load);
            }
        } else {
            result.insert(it, info);
        }
    }

    // sorting puts a class-less figure first
    if (result.size() > 1 && result.front().d->seatingClass.isEmpty()) {
        result.erase(result.begin());
    }
    return result;
}
