/*
 * Turns station names from different sources into comparable keys, and clock times into date-times
 * that can be ordered. A name passes through Cyrillic transliteration, the special letter table,
 * removal of parenthesized parts and canonical decomposition before the ASCII filter forms its
 * key. Each step feeds the next, so their order matters. The two replacement tables become hash
 * maps on first use and are not changed afterwards. The time functions stand apart from the names:
 * one places a clock time on a day, the other compares a journey with the requested time.
 */
#include "stationnameutil_p.h"

#include "journeyrequest.h"

#include <QDateTime>
#include <QTimeZone>
#include <QHash>
#include <QRegularExpression>

using namespace Movari;

namespace {
// One table row: a single UTF-16 code unit and the null-terminated text that takes its place. The
// text may be longer than one unit, as in the row that gives l followed by the combining mark
// U+0302.
struct Replacement {
    char16_t key;
    const char16_t *text;
};

// Cyrillic letters of the languages the railways' sources use, and their Latin forms.
// Where a key repeats, the first row wins.
constexpr Replacement cyrillicTable[] = {
    {0x0410, u"\u0041"},
    {0x0430, u"\u0061"},
    {0x04D0, u"\u0102"},
    {0x04D1, u"\u0103"},
    {0x04D2, u"\u00C4"},
    {0x04D3, u"\u00E4"},
    {0x04D8, u"\u0041"},
    {0x04D9, u"\u0061"},
    {0x0411, u"\u0042"},
    {0x0431, u"\u0062"},
    {0x0412, u"\u0056"},
    {0x0432, u"\u0076"},
    {0x0413, u"\u0047"},
    {0x0433, u"\u0067"},
    {0x0490, u"\u0047"},
    {0x0491, u"\u0067"},
    {0x0494, u"\u011E"},
    {0x0495, u"\u011F"},
    {0x0492, u"\u0120"},
    {0x0493, u"\u0121"},
    {0x0414, u"\u0044"},
    {0x0434, u"\u0064"},
    {0x0402, u"\u0110"},
    {0x0452, u"\u0111"},
    {0x0403, u"\u01F4"},
    {0x0453, u"\u01F5"},
    {0x0415, u"\u0045"},
    {0x0435, u"\u0065"},
    {0x0401, u"\u00CB"},
    {0x0451, u"\u00EB"},
    {0x04D6, u"\u0114"},
    {0x04D7, u"\u0115"},
    {0x0404, u"\u00CA"},
    {0x0454, u"\u00EA"},
    {0x04BC, u"\u0043"},
    {0x04BD, u"\u0063"},
    {0x04BE, u"\u00C7"},
    {0x04BF, u"\u00E7"},
    {0x0416, u"\u017D"},
    {0x0436, u"\u017E"},
    {0x04C1, u"\u005A"},
    {0x04C2, u"\u007A"},
    {0x04DC, u"\u005A"},
    {0x04DD, u"\u007A"},
    {0x0496, u"\u017D"},
    {0x0497, u"\u017E"},
    {0x0417, u"\u005A"},
    {0x0437, u"\u007A"},
    {0x04DE, u"\u005A"},
    {0x04DF, u"\u007A"},
    {0x0405, u"\u1E90"},
    {0x0455, u"\u1E91"},
    {0x04E0, u"\u0179"},
    {0x04E1, u"\u017A"},
    {0x0418, u"\u0049"},
    {0x0438, u"\u0069"},
    {0x04E4, u"\u00CE"},
    {0x04E5, u"\u00EE"},
    {0x0406, u"\u00CC"},
    {0x0456, u"\u00EC"},
    {0x0407, u"\u00CF"},
    {0x0457, u"\u00EF"},
    {0x0419, u"\u004A"},
    {0x0439, u"\u006A"},
    {0x0408, u"\u004A"},
    {0x0458, u"\u01F0"},
    {0x041A, u"\u004B"},
    {0x043A, u"\u006B"},
    {0x049A, u"\u0136"},
    {0x049B, u"\u0137"},
    {0x049E, u"\u004B"},
    {0x049F, u"\u006B"},
    {0x041B, u"\u004C"},
    {0x043B, u"\u006C"},
    {0x0409, u"\u004C"},
    {0x0459, u"\u006C\u0302"},
    {0x041C, u"\u004D"},
    {0x043C, u"\u006D"},
    {0x041D, u"\u004E"},
    {0x043D, u"\u006E"},
    {0x040A, u"\u004E"},
    {0x045A, u"\u006E"},
    {0x04A4, u"\u1E44"},
    {0x04A5, u"\u1E45"},
    {0x04A2, u"\u1E46"},
    {0x04A3, u"\u1E47"},
    {0x041E, u"\u004F"},
    {0x043E, u"\u006F"},
    {0x04E6, u"\u00D6"},
    {0x04E7, u"\u00F6"},
    {0x04E8, u"\u00D4"},
    {0x04E9, u"\u00F4"},
    {0x041F, u"\u0050"},
    {0x043F, u"\u0070"},
    {0x04A6, u"\u1E54"},
    {0x04A7, u"\u1E55"},
    {0x0420, u"\u0052"},
    {0x0440, u"\u0072"},
    {0x0421, u"\u0053"},
    {0x0441, u"\u0073"},
    {0x04AA, u"\u00C7"},
    {0x04AB, u"\u00E7"},
    {0x0422, u"\u0054"},
    {0x0442, u"\u0074"},
    {0x04AC, u"\u0162"},
    {0x04AD, u"\u0163"},
    {0x040B, u"\u0106"},
    {0x045B, u"\u0107"},
    {0x040C, u"\u1E30"},
    {0x045C, u"\u1E31"},
    {0x0423, u"\u0055"},
    {0x0443, u"\u0075"},
    {0x0423, u"\u00DA"},
    {0x0443, u"\u00FA"},
    {0x040E, u"\u016C"},
    {0x045E, u"\u016D"},
    {0x04F0, u"\u00DC"},
    {0x04F1, u"\u00FC"},
    {0x04F2, u"\u0170"},
    {0x04F3, u"\u0171"},
    {0x04AE, u"\u00D9"},
    {0x04AF, u"\u00F9"},
    {0x0424, u"\u0046"},
    {0x0444, u"\u0066"},
    {0x0425, u"\u0048"},
    {0x0445, u"\u0068"},
    {0x04B2, u"\u1E28"},
    {0x04B3, u"\u1E29"},
    {0x04BA, u"\u1E24"},
    {0x04BB, u"\u1E25"},
    {0x0426, u"\u0043"},
    {0x0446, u"\u0063"},
    {0x04B4, u"\u0043"},
    {0x04B5, u"\u0063"},
    {0x0427, u"\u010C"},
    {0x0447, u"\u010D"},
    {0x04F4, u"\u0043"},
    {0x04F5, u"\u0063"},
    {0x04B6, u"\u00C7"},
    {0x04B7, u"\u00E7"},
    {0x040F, u"\u0044"},
    {0x045F, u"\u0064"},
    {0x0428, u"\u0160"},
    {0x0448, u"\u0161"},
    {0x0429, u"\u015C"},
    {0x0449, u"\u015D"},
    {0x042B, u"\u0059"},
    {0x044B, u"\u0079"},
    {0x04F8, u"\u0178"},
    {0x04F9, u"\u00FF"},
    {0x042D, u"\u00C8"},
    {0x044D, u"\u00E8"},
    {0x042E, u"\u00DB"},
    {0x044E, u"\u00FB"},
    {0x042F, u"\u00C2"},
    {0x044F, u"\u00E2"},
    {0x0462, u"\u011A"},
    {0x0463, u"\u011B"},
    {0x046A, u"\u01CD"},
    {0x046B, u"\u01CE"},
    {0x0472, u"\u0046"},
    {0x0473, u"\u0066"},
    {0x0474, u"\u1EF2"},
    {0x0475, u"\u1EF3"},
    {0x04A8, u"\u00D2"},
    {0x04A9, u"\u00F2"},
    {0x04C0, u"\u2021"},
    {0x2019, u"\u2035"},
};

// U+0111 has no canonical decomposition, so without its row the ASCII filter of
// normalizeStationName() would drop the letter instead of writing it as "dj".
constexpr Replacement specialLetterTable[] = {
    {0x0111, u"dj"},
    {0x0107, u"c"},
};

template<std::size_t N>
QHash<char16_t, QString> buildMap(const Replacement (&table)[N])
{
    QHash<char16_t, QString> map;
    map.reserve(N);
    for (const auto &row : table) {
        // QHash::insert() would overwrite an earlier row, so repeated keys are skipped. U+0423 is
        // listed twice, for instance, and keeps "U" from its first row rather than the accented
        // form from the second.
        if (!map.contains(row.key)) {
            map.insert(row.key, QString::fromUtf16(row.text));
        }
    }
    return map;
}

// Looks up one code unit at a time and copies units without an entry unchanged, so surrogate pairs
// pass through whole. A replacement is not itself looked up again.
QString replaceUnits(const QString &text, const QHash<char16_t, QString> &map)
{
    QString out;
    // A quarter more room than the input, as some replacements are longer than the unit they
    // replace.
    out.reserve(text.size() + text.size() / 4);
    for (const QChar c : text) {
        const auto it = map.constFind(c.unicode());
        if (it != map.constEnd()) {
            out += it.value();
        } else {
            out += c;
        }
    }
    return out;
}

// Unicode's canonical decompositions are at most a few levels deep.
constexpr int MaximumDecompositionDepth = 8;

// Appends the decomposition of one code point, taking its parts apart in turn. U+1EA5 gives U+00E2
// and U+0301, and U+00E2 then gives "a" and U+0302, so the output is "a", U+0302, U+0301.
void appendCanonicalDecomposition(QString &out, char32_t ucs4, int depth = 0)
{
    // Compatibility decompositions, such as those of ligatures, are left alone. At the depth limit
    // the character is appended as it is, which bounds the recursion.
    if (ucs4 < 0xC0 || depth >= MaximumDecompositionDepth || QChar::decompositionTag(ucs4) != QChar::Canonical) {
        out += QStringView(QChar::fromUcs4(ucs4));
        return;
    }
    const QString parts = QChar::decomposition(ucs4);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        char32_t part = parts.at(i).unicode();
        // A part beyond U+FFFF takes two units in the string; they are joined into one code point
        // and the low half is skipped.
        if (QChar::isHighSurrogate(part) && i + 1 < parts.size() && parts.at(i + 1).isLowSurrogate()) {
            part = QChar::surrogateToUcs4(parts.at(i).unicode(), parts.at(i + 1).unicode());
            ++i;
        }
        appendCanonicalDecomposition(out, part, depth + 1);
    }
}

// Canonical decomposition (form D) character by character: the same characters as
// QString::normalized(), whose replacements in place cost time quadratic in a long text, but
// combining marks are not put in canonical order, which matters nowhere as the key drops them.
QString decomposeCanonically(const QString &text)
{
    // nothing below U+00C0 decomposes
    const auto decomposable = [](QChar c) {
        // Surrogates lie above this bound too, so characters beyond U+FFFF also reach the full
        // path below.
        return c.unicode() >= 0xC0;
    };
    if (std::none_of(text.begin(), text.end(), decomposable)) {
        return text;
    }
    QString out;
    out.reserve(text.size() + text.size() / 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!decomposable(text.at(i))) {
            out += text.at(i);
            continue;
        }
        char32_t ucs4 = text.at(i).unicode();
        // A surrogate without its partner is not joined and goes on as a single unit.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ucs4 = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        appendCanonicalDecomposition(out, ucs4);
    }
    return out;
}

// Invalid times order before every valid one.
bool lessThan(const QDateTime &lhs, const QDateTime &rhs)
{
    if (!lhs.isValid() || !rhs.isValid()) {
        // Two invalid times count as equal, so neither is less than the other.
        return !lhs.isValid() && rhs.isValid();
    }
    return lhs < rhs;
}
}

QString Movari::transliterateCyrillic(const QString &text)
{
    const bool hasCyrillic = std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.script() == QChar::Script_Cyrillic;
    });
    // Without a Cyrillic letter the table is not applied at all. That also concerns its row for
    // U+2019, which is no Cyrillic character: the apostrophe is replaced only in text that has
    // Cyrillic letters as well.
    if (!hasCyrillic) {
        return text;
    }
    static const auto map = buildMap(cyrillicTable);
    return replaceUnits(text, map);
}

QString Movari::replaceSpecialLetters(const QString &text)
{
    static const auto map = buildMap(specialLetterTable);
    return replaceUnits(text, map);
}

QString Movari::normalizeStationName(const QString &name)
{
    // Transliteration comes first because it can itself produce the letters that the second table
    // replaces: U+0452 becomes U+0111 and then "dj".
    QString n = replaceSpecialLetters(transliterateCyrillic(name));

    static const QRegularExpression parenthesized(QStringLiteral(R"(\([^)]*\))"));
    // "Bar (Luka)" is matched as "bar". A parenthesis that is never closed does not match; its
    // sign is dropped by the filter below, but the words after it stay in the key.
    n.remove(parenthesized);
    n = decomposeCanonically(n);

    // Only ASCII letters and digits survive, and the ASCII white space other than the space;
    // accents are separate combining marks by now and go too.
    QString key;
    key.reserve(n.size());
    for (const QChar c : std::as_const(n)) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            key += c;
        } else if (u >= u'A' && u <= u'Z') {
            // Moves the letter by 0x20, so "B" (0x42) becomes "b" (0x62). With this, "Nikšić" and
            // its Cyrillic spelling both end as "niksic".
            key += QChar(u + (u'a' - u'A'));
        } else if (u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r') {
            key += c;
        }
    }
    return key.trimmed();
}

// Both bounds are inclusive: for a departure at 10:00 requested, a train at 10:00 fits and one at
// 09:59 does not. An invalid departure does not fit a valid requested time.
bool Movari::isJourneyInRequestTime(const QDateTime &departure, const QDateTime &arrival, const JourneyRequest &request)
{
    const QDateTime requested = request.dateTime();
    if (request.dateTimeMode() == JourneyRequest::Departure) {
        return !lessThan(departure, requested);
    }
    return !lessThan(requested, arrival);
}

// With a previous time of 23:50 on 1 May and date 1 May, "00:10" first reads as 00:10 on 1 May,
// which is earlier, and so becomes 00:10 on 2 May. At most one day is added to the given date.
QDateTime Movari::clockTimeAfter(const QString &text, QDate date, const QDateTime &previous, const QTimeZone &tz)
{
    const auto time = QTime::fromString(text, Qt::TextDate);
    if (!time.isValid() || !date.isValid()) {
        return {};
    }
    QDateTime dt(date, time, tz);
    // The comparison is strict: a time equal to the previous one stays on the same day, as for a
    // train that arrives and leaves within one minute.
    if (previous.isValid() && dt < previous) {
        dt = QDateTime(date.addDays(1), time, tz);
    }
    return dt;
}
