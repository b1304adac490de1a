/*
 * Checks, shortens and compares colon-separated stop identifiers; comparing and merging both rest
 * on cutting identifiers to their first parts with truncateIfopt().
 */
#include "ifopt_p.h"

using namespace Movari;

bool Movari::isValidIfopt(QStringView ifopt)
{
    // The shortest identifier that passes has six characters, such as "de:1:2".
    if (ifopt.size() <= 5 || !ifopt[0].isLetter() || !ifopt[1].isLetter() || ifopt[2] != QLatin1Char(':')) {
        return false;
    }

    // The first part is the two letters, so only the rest can hold empty parts.
    int colons = 1;
    for (qsizetype i = 3; i < ifopt.size(); ++i) {
        if (ifopt[i] != QLatin1Char(':')) {
            continue;
        }
        // A colon right after another means an empty part, as in "de::12"; a fifth colon would
        // start a sixth part.
        if (ifopt[i - 1] == QLatin1Char(':') || ++colons > 4) {
            return false;
        }
    }
    return colons >= 2 && ifopt.back() != QLatin1Char(':');
}

QStringView Movari::truncateIfopt(QStringView ifopt, int parts)
{
    if (parts <= 0) {
        return ifopt;
    }
    // Finds the colon that ends the last wanted part: "de:1:2:3" with 3 parts stops at index 6 and
    // gives "de:1:2". With fewer parts the whole identifier is returned.
    qsizetype idx = -1;
    for (int i = 0; i < parts; ++i) {
        idx = ifopt.indexOf(QLatin1Char(':'), idx + 1);
        if (idx < 0) {
            return ifopt;
        }
    }
    return ifopt.left(idx);
}

bool Movari::isSameIfoptStopPlace(QStringView lhs, QStringView rhs)
{
    return truncateIfopt(lhs, 3) == truncateIfopt(rhs, 3);
}

QString Movari::mergeIfopt(QStringView lhs, QStringView rhs)
{
    if (lhs.isEmpty()) {
        return rhs.toString();
    }
    if (rhs.isEmpty() || lhs == rhs) {
        return lhs.toString();
    }
    // "de:1:2:3:4" and "de:1:2:3:5" merge to "de:1:2:3"; if the fourth part differs too, "de:1:2"
    // is left.
    const auto lhsQuay = truncateIfopt(lhs, 4);
    if (lhsQuay == truncateIfopt(rhs, 4)) {
        return lhsQuay.toString();
    }
    return truncateIfopt(lhs, 3).toString();
}
