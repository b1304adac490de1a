/*
 * Helpers that sort line mode lists, carry them through QVariantList and back, and hash
 * enumeration values by key name; the hash follows the order of the values, so lists with the same
 * modes hash alike once makeUnique() has run on both.
 */
#ifndef MOVARI_REQUESTUTIL_P_H
#define MOVARI_REQUESTUTIL_P_H

#include "line.h"

#include <QCryptographicHash>
#include <QMetaEnum>
#include <QVariantList>

#include <algorithm>
#include <vector>

/** Pieces shared by the request classes. */
namespace Movari::RequestUtil {

/** Sorts ascending and drops duplicates. */
inline void makeUnique(std::vector<Line::Mode> &modes)
{
    std::sort(modes.begin(), modes.end());
    /* std::unique() only drops equal neighbours, hence the sort first: 3, 1, 3 becomes 1, 3. */
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
}

inline QVariantList toVariantList(const std::vector<Line::Mode> &modes)
{
    QVariantList l;
    l.reserve(modes.size());
    for (const auto mode : modes) {
        l.push_back(QVariant::fromValue(mode));
    }
    return l;
}

inline std::vector<Line::Mode> lineModesFromVariant(const QVariantList &l)
{
    std::vector<Line::Mode> modes;
    modes.reserve(l.size());
    for (const auto &v : l) {
        /* A variant that does not convert to a number gives 0, so the result keeps the length of
           the list. */
        modes.push_back(static_cast<Line::Mode>(v.toInt()));
    }
    return modes;
}

/** Key names of an enumeration's values, in order; a value without a name adds nothing. */
template <typename Enum>
void addKeyNames(QCryptographicHash &hash, const std::vector<Enum> &values)
{
    const auto me = QMetaEnum::fromType<Enum>();
    for (const auto value : values) {
        if (const auto key = me.valueToKey(value)) {
            hash.addData(QByteArrayView(key));
        }
    }
}

inline void addKeyName(QCryptographicHash &hash, const QMetaEnum &me, int value)
{
    if (const auto key = me.valueToKey(value)) {
        hash.addData(QByteArrayView(key));
    }
}

}

#endif
