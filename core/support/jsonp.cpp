/*
 * Cuts the JSON out of a script call by its outermost brackets, without parsing it.
 */
#include "jsonp.h"

using namespace Movari;

QByteArray JsonP::decode(const QByteArray &data)
{
    const auto objIdx = data.indexOf('{');
    const auto arrIdx = data.indexOf('[');
    if (objIdx == 0 || arrIdx == 0 || (objIdx < 0 && arrIdx < 0)) {
        return data;
    }

    // The bracket that opens first decides the type: cb({"a":[1]}) is an object, so its end is the
    // last '}'.
    const bool isObject = objIdx >= 0 && (arrIdx < 0 || objIdx < arrIdx);
    const auto begin = isObject ? objIdx : arrIdx;
    const auto end = data.lastIndexOf(isObject ? '}' : ']');
    if (end <= begin) {
        return data;
    }
    return data.mid(begin, end - begin + 1);
}
