/*
 * Turns the coaches of a stopping train into a short text of sector names. Each public query
 * supplies only a test for the coaches it wants; sectorsForCoaches() gathers the sector names of
 * those that pass, and formatSectorNames() sorts, deduplicates and compresses them. The result is
 * empty when no coach passes or none can be placed.
 */
#include "platformlayout.h"
#include "stopover.h"

#include <QStringList>

#include <algorithm>

using namespace Movari;

// The one code point of a single-character sector name, -1 for longer names.
// Whole code points, so that e.g. 'A' and 'ł' (U+0142) never look adjacent.
static char32_t singleCharacter(const QString &name)
{
    // Half a surrogate pair on its own is no character, so such a name falls through to -1 like a
    // longer one.
    if (name.size() == 1 && !name.at(0).isSurrogate()) {
        return name.at(0).unicode();
    }
    if (name.size() == 2 && name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(name.at(0), name.at(1));
    }
    return char32_t(-1);
}

// Sorted, without repeats, runs of consecutive single characters compressed: "A-C,E".
static QString formatSectorNames(QStringList &names)
{
    // Sorting has to come first: std::unique drops only adjacent repeats, and the run search below
    // compares only neighbours.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    constexpr auto NoCharacter = char32_t(-1);
    QStringList pieces;
    // For A, B, C, E the inner loop moves end from 1 to 3 and stops at E, which gives "A-C"; i
    // then jumps to 3 and E becomes a piece of its own.
    for (qsizetype i = 0; i < names.size();) {
        const auto c = singleCharacter(names.at(i));
        qsizetype end = i + 1;
        if (c != NoCharacter) {
            auto prev = c;
            while (end < names.size()) {
                const auto next = singleCharacter(names.at(end));
                if (next == NoCharacter || next != prev + 1) {
                    break;
                }
                prev = next;
                ++end;
            }
        }
        if (end - i >= 2) {
            pieces.push_back(names.at(i) + QLatin1Char('-') + names.at(end - 1));
        } else {
            pieces.push_back(names.at(i));
        }
        i = end;
    }
    return pieces.join(QLatin1Char(','));
}

template <typename Pred>
static QString sectorsForCoaches(const Stopover &stop, Pred &&selected)
{
    const auto coaches = stop.vehicleLayout().sections();
    const auto sectors = stop.platformLayout().sections();

    QStringList names;
    for (const auto &coach : coaches) {
        if (!selected(coach)) {
            continue;
        }
        // A position wins over a sector name, which is used only for a coach without one. A sector
        // left at its default extent of -1 to -1 fails the overlap test for a coach at 0.4 to 0.6.
        if (coach.hasPlatformPosition()) {
            const auto begin = coach.platformPositionBegin();
            const auto end = coach.platformPositionEnd();
            for (const auto &sector : sectors) {
                // a sector that only touches the coach at one point counts
                if (!sector.name().isEmpty() && sector.begin() <= end && sector.end() >= begin) {
                    names.push_back(sector.name());
                }
            }
        } else if (const auto name = coach.platformSectionName(); !name.isEmpty()) {
            names.push_back(name);
        }
    }
    return formatSectorNames(names);
}

QString PlatformLayout::sectionsForVehicle(const Stopover &stop)
{
    return sectorsForCoaches(stop, [](const VehicleSection &coach) {
        return coach.type() != VehicleSection::Engine && coach.type() != VehicleSection::PowerCar;
    });
}

QString PlatformLayout::sectionsForClass(const Stopover &stop, VehicleSection::Class coachClass)
{
    return sectorsForCoaches(stop, [coachClass](const VehicleSection &coach) {
        // classes() is a set of flags, so a coach offering several classes matches for each of
        // them.
        return (coach.classes() & coachClass) != 0;
    });
}

QString PlatformLayout::sectionsForVehicleSection(const Stopover &stop, const QString &coachName)
{
    return sectorsForCoaches(stop, [&coachName](const VehicleSection &coach) {
        return coach.name() == coachName;
    });
}
