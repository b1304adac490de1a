/*
 * Decides whether two line names or two modes can mean the same line, and translates GTFS route
 * types and textual mode names into Line::Mode. Names are tried for plain equality, then walked
 * from the front and from the back, and in relaxed comparison finally tested for inserted words.
 * Both translators look for exact values before applying broader rules and fall back to
 * Line::Unknown, which the mode comparison accepts against anything. No state is kept, so calls
 * don't depend on one another.
 */
#include "lineutil_p.h"

#include "logging_p.h"

#include <QDebug>

using namespace Movari;

namespace {

bool charsMatch(QChar lhs, QChar rhs)
{
    return lhs == rhs || lhs.toCaseFolded() == rhs.toCaseFolded();
}

// Walks both names from the start, skipping punctuation and spaces in lhs and
// letting rhs's non-alphanumeric characters pass on their own.
bool forwardWalk(QStringView lhs, QStringView rhs, bool relaxed)
{
    // For "S 1" and "s1", S matches s, the space in lhs is skipped and 1 matches 1, so both
    // indexes reach the end together.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < lhs.size() && j < rhs.size()) {
        while (i < lhs.size() && !lhs[i].isLetterOrNumber()) {
            ++i;
        }
        // Only skipped characters were left in lhs, so lhs[i] must not be read below.
        if (i == lhs.size()) {
            break;
        }
        if (rhs[j].isLetterOrNumber()) {
            if (!charsMatch(rhs[j], lhs[i])) {
                return false;
            }
            ++i;
        }
        ++j;
    }

    // With "S1)" and "S1" the bracket is still unread here, so the strict walk fails and it is
    // backwardWalk that accepts the pair.
    if (i == lhs.size() && j == rhs.size()) {
        return true;
    }
    if (!relaxed) {
        return false;
    }
    // Exactly one name is used up from here on, so the other index is in range. What remains must
    // begin with a space: "IC" doesn't match "ICE".
    if (i == lhs.size()) {
        return rhs[j].isSpace();
    }
    if (j == rhs.size()) {
        return lhs[i].isSpace();
    }
    return false;
}

// The mirror image of forwardWalk, from the ends; i and j count what is left.
bool backwardWalk(QStringView lhs, QStringView rhs, bool relaxed)
{
    qsizetype i = lhs.size();
    qsizetype j = rhs.size();
    while (i > 0 && j > 0) {
        while (i > 0 && !lhs[i - 1].isLetterOrNumber()) {
            --i;
        }
        if (i == 0) {
            break;
        }
        if (rhs[j - 1].isLetterOrNumber()) {
            if (!charsMatch(rhs[j - 1], lhs[i - 1])) {
                return false;
            }
            --i;
        }
        --j;
    }

    if (i == 0 && j == 0) {
        return true;
    }
    if (!relaxed) {
        return false;
    }
    // For "42" and "Bus 42" four characters of rhs are left and rhs[3] is the space, so they
    // match; "142" would leave a 1 and fail.
    if (i == 0) {
        return rhs[j - 1].isSpace();
    }
    if (j == 0) {
        return lhs[i - 1].isSpace();
    }
    return false;
}

// One name is the other with digit-free words inserted between a common prefix
// and a common suffix, both ending/starting at a word break.
bool insertionTest(QStringView lhs, QStringView rhs)
{
    const auto minSize = std::min(lhs.size(), rhs.size());

    // Characters are compared exactly here, case included. A difference is accepted only right
    // after a space: "RE 7" and "RE Express 7" first differ at index 3, so prefix becomes 3. It
    // stays 0 when the shorter name ends without a difference.
    qsizetype prefix = 0;
    for (qsizetype k = 0; k < minSize; ++k) {
        if (lhs[k] == rhs[k]) {
            continue;
        }
        if (k == 0 || !lhs[k - 1].isSpace()) {
            return false;
        }
        prefix = k;
        break;
    }

    // Counted from the end, the same pair first differs at k = 2, where the space at lhs[2] has
    // just been matched, so suffix becomes 2.
    qsizetype suffix = 0;
    for (qsizetype k = 0; k < minSize; ++k) {
        if (lhs[lhs.size() - 1 - k] == rhs[rhs.size() - 1 - k]) {
            continue;
        }
        if (k == 0 || !lhs[lhs.size() - k].isSpace()) {
            return false;
        }
        suffix = k;
        break;
    }

    // The space at the break counts in both prefix and suffix, hence the - 1. Above, 3 + 2 - 1 = 4
    // covers all of "RE 7". "RE A 7" and "RE B 7" also give 4 but have 6 characters each, so both
    // have a middle of their own and are rejected.
    if (prefix + suffix - 1 < lhs.size() && prefix + suffix - 1 < rhs.size()) {
        return false;
    }

    const auto longer = lhs.size() > rhs.size() ? lhs : rhs;
    // A digit in the inserted part makes it a different line: "RE 7" doesn't match "RE 1 7".
    for (qsizetype k = prefix; k < longer.size() - suffix; ++k) {
        if (longer[k].isDigit()) {
            return false;
        }
    }
    return true;
}

// Train itself is left out, as isCompatibleLineMode treats it as the generic mode covering these
// kinds.
bool isTrainKind(Line::Mode mode)
{
    return mode == Line::RapidTransit || mode == Line::LocalTrain || mode == Line::LongDistanceTrain;
}

struct ModeName {
    const char16_t *name;
    Line::Mode mode;
};

// whole-text submode names, then mode names, then contained words; tried in this order
constexpr ModeName submodeNames[] = {
    {u"airportlinkrail", Line::RapidTransit},
    {u"airshipservice", Line::Air},
    {u"blackcab", Line::Taxi},
    {u"canalbarge", Line::Boat},
    {u"cablecar", Line::Tramway},
    {u"helicopterservice", Line::Air},
    {u"international", Line::LongDistanceTrain},
    {u"interregionalrail", Line::Train},
    {u"local", Line::LocalTrain},
    {u"longdistance", Line::LongDistanceTrain},
    {u"minicab", Line::Taxi},
    {u"regionalrail", Line::LocalTrain},
    {u"riverbus", Line::Boat},
    {u"streetcablecar", Line::Tramway},
    {u"suburbanrailway", Line::RapidTransit},
    {u"trainFerry", Line::Ferry},
    {u"tube", Line::Metro},
    {u"urbanrailway", Line::RapidTransit},
    {u"watertaxi", Line::Boat},
};

constexpr ModeName modeNames[] = {
    {u"air", Line::Air},
    {u"bus", Line::Bus},
    {u"cableway", Line::Tramway},
    {u"coach", Line::Coach},
    {u"funicular", Line::Funicular},
    {u"lift", Line::Tramway},
    {u"metro", Line::Metro},
    {u"rail", Line::Train},
    {u"subway", Line::Metro},
    {u"tram", Line::Tramway},
    {u"unknown", Line::Unknown},
    {u"water", Line::Boat},
};

// The first hit wins, so order matters: "railReplacementBus" has to meet "bus" before "rail", and
// "highSpeedRail" has to meet "highspeed" before "rail".
constexpr ModeName containedModeNames[] = {
    {u"boat", Line::Boat},
    {u"bus", Line::Bus},
    {u"coach", Line::Coach},
    {u"ferry", Line::Ferry},
    {u"flight", Line::Air},
    {u"funicular", Line::Funicular},
    {u"highspeed", Line::LongDistanceTrain},
    {u"lift", Line::Tramway},
    {u"rail", Line::Train},
    {u"taxi", Line::Taxi},
    {u"telecabin", Line::Tramway},
    {u"train", Line::Train},
    {u"tram", Line::Tramway},
};

}

bool Movari::isSameLineName(QStringView lhs, QStringView rhs, bool relaxed)
{
    // This also lets names without letters or digits match themselves: for "+" and "+" both walks
    // would stop with rhs unread.
    if (lhs.compare(rhs, Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (forwardWalk(lhs, rhs, relaxed) || backwardWalk(lhs, rhs, relaxed)) {
        return true;
    }
    return relaxed && insertionTest(lhs, rhs);
}

bool Movari::isCompatibleLineMode(Line::Mode lhs, Line::Mode rhs)
{
    if (lhs == rhs || lhs == Line::Unknown || rhs == Line::Unknown) {
        return true;
    }
    // Compatibility is not transitive: RapidTransit and LocalTrain each go with Train, but not
    // with each other.
    return (lhs == Line::Train && isTrainKind(rhs)) || (rhs == Line::Train && isTrainKind(lhs));
}

Line::Mode Movari::lineModeFromGtfsRouteType(int32_t routeType)
{
    if (routeType < 0) {
        return Line::Unknown;
    }

    // Single codes come before the ranges below because some are exceptions inside them: 401 is
    // Metro within a RapidTransit block, and 717 is Taxi within the Bus range.
    switch (routeType) {
    case 0:
    case 5:
    case 6:
        return Line::Tramway;
    case 1:
    case 401:
    case 402:
        return Line::Metro;
    case 2:
        return Line::Train;
    case 3:
        return Line::Bus;
    case 4:
        return Line::Ferry;
    case 7:
        return Line::Funicular;
    case 101:
    case 102:
        return Line::LongDistanceTrain;
    case 106:
        return Line::LocalTrain;
    case 109:
    case 403:
        return Line::RapidTransit;
    case 717:
        return Line::Taxi;
    case 1502:
        return Line::Boat;
    case 1700:
        return Line::RideShare;
    default:
        break;
    }

    // extended route types come in blocks of a hundred, whose last code is unused
    struct Range {
        int32_t first;
        int32_t last;
        Line::Mode mode;
    };
    static constexpr Range ranges[] = {
        {100, 198, Line::Train},
        {200, 298, Line::Coach},
        {400, 498, Line::RapidTransit},
        {700, 898, Line::Bus},
        {900, 998, Line::Tramway},
        {1000, 1098, Line::Boat},
        {1100, 1198, Line::Air},
        {1200, 1298, Line::Ferry},
        {1300, 1398, Line::Tramway},
        {1400, 1498, Line::Funicular},
        {1500, 1598, Line::Taxi},
    };
    // Both ends are inclusive, so 198 is still Train while 199 matches nothing and ends as
    // Unknown.
    for (const auto &range : ranges) {
        if (routeType >= range.first && routeType <= range.last) {
            return range.mode;
        }
    }

    qCDebug(coreLog) << "encountered unknown GTFS (extended) route type:" << routeType;
    return Line::Unknown;
}

Line::Mode Movari::lineModeFromModeString(QStringView text)
{
    if (text.isEmpty()) {
        return Line::Unknown;
    }

    // Whole-text matches must come first: "suburbanRailway" is RapidTransit here, but its "rail"
    // would make it a plain Train in the last loop.
    for (const auto &entry : submodeNames) {
        if (text.compare(QStringView(entry.name), Qt::CaseInsensitive) == 0) {
            return entry.mode;
        }
    }
    for (const auto &entry : modeNames) {
        if (text.compare(QStringView(entry.name), Qt::CaseInsensitive) == 0) {
            return entry.mode;
        }
    }
    for (const auto &entry : containedModeNames) {
        if (text.contains(QStringView(entry.name), Qt::CaseInsensitive)) {
            return entry.mode;
        }
    }

    qCDebug(coreLog) << "unknown line mode:" << text;
    return Line::Unknown;
}
