/*
 * Checks the digits of a station code and, if a country list is given, looks up the country in it.
 */
#include "uic_p.h"

#include <algorithm>

using namespace Movari;

bool Movari::isUicStationCode(QStringView code, std::span<const uint8_t> countries)
{
    constexpr qsizetype StationCodeLength = 7;
    if (code.size() < StationCodeLength) {
        return false;
    }
    // Not QChar::isDigit: that accepts digits of every script.
    if (!std::all_of(code.begin(), code.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); })) {
        return false;
    }
    const auto padding = code.size() - StationCodeLength;
    if (!std::all_of(code.begin(), code.begin() + padding, [](QChar c) { return c == QLatin1Char('0'); })) {
        return false;
    }

    if (countries.empty()) {
        return padding == 0 && code[0] != QLatin1Char('0');
    }
    // The country is the first two digits after the padding: "008000105" has a padding of 2, and
    // the digits at 2 and 3 give 80.
    const auto country = static_cast<uint8_t>((code[padding].unicode() - '0') * 10 + (code[padding + 1].unicode() - '0'));
    return std::binary_search(countries.begin(), countries.end(), country);
}
