#include "notesutil_p.h"

#include "logging_p.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Movari;

namespace {
bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isLabelChar(QChar c)
{
    return isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
}

bool isPathChar(QChar c)
{
    return c != QLatin1Char(' ') && c != QLatin1Char('"') && c != QLatin1Char('<') && c != QLatin1Char('>');
}

struct AddressEnd {
    qsizetype end = -1; // end of the address, -1 for none
    qsizetype scanned = 0; // no address starts inside the dotted labels before this
};

/* The end of a web address whose host starts at @p begin: dotted labels, each a maximal run of
 * letters, digits and hyphens followed by a dot, then a top-level label of at least two letters
 * (the last dot that has one wins), then optionally "/" or ":/" and a path up to a blank, quote
 * or angle bracket. Every label is looked at once, so a long run of labels without a top-level
 * label costs its length, not its length squared; the same run seen from a later label cannot
 * have one either, which is what @c scanned tells the caller. */
AddressEnd addressEnd(QStringView text, qsizetype begin)
{
    const qsizetype size = text.size();
    AddressEnd result;
    qsizetype pos = begin;
    qsizetype hostEnd = -1;
    while (true) {
        qsizetype labelEnd = pos;
        while (labelEnd < size && isLabelChar(text[labelEnd])) {
            ++labelEnd;
        }
        if (labelEnd == pos || labelEnd == size || text[labelEnd] != QLatin1Char('.')) {
            break;
        }
        pos = labelEnd + 1;
        qsizetype letters = pos;
        while (letters < size && isAsciiLetter(text[letters])) {
            ++letters;
        }
        if (letters - pos >= 2) {
            hostEnd = letters;
        }
    }
    result.scanned = pos;
    if (hostEnd < 0) {
        return result;
    }
    qsizetype path = hostEnd;
    if (path < size && text[path] == QLatin1Char(':')) {
        ++path;
    }
    if (path + 1 < size && text[path] == QLatin1Char('/') && isPathChar(text[path + 1])) {
        path += 2;
        while (path < size && isPathChar(text[path])) {
            ++path;
        }
        result.end = path;
    } else {
        result.end = hostEnd;
    }
    return result;
}

/* The first web address in @p text (the leftmost one, with or without "http://" or "https://"),
 * as start and length; length 0 for none. */
std::pair<qsizetype, qsizetype> findAddress(QStringView text)
{
    const qsizetype size = text.size();
    qsizetype pos = 0;
    while (pos < size) {
        for (const auto scheme : {QLatin1String("https://"), QLatin1String("http://")}) {
            if (text.mid(pos).startsWith(scheme)) {
                const auto address = addressEnd(text, pos + scheme.size());
                if (address.end >= 0) {
                    return {pos, address.end - pos};
                }
                break;
            }
        }
        // within a label, an address starts with the label or not at all
        if (isLabelChar(text[pos]) && (pos == 0 || !isLabelChar(text[pos - 1]))) {
            const auto address = addressEnd(text, pos);
            if (address.end >= 0) {
                return {pos, address.end - pos};
            }
            if (address.scanned > pos) {
                pos = address.scanned;
                continue;
            }
        }
        ++pos;
    }
    return {0, 0};
}

/* Finds the '>' closing a tag for a scan that only moves forward, so that looking for the end of
 * many unclosed tags reads the text once. */
class TagEnds
{
public:
    explicit TagEnds(QStringView text)
        : m_text(text)
    {
    }
    // the first '>' at or after @p from, -1 for none
    qsizetype from(qsizetype from)
    {
        if (m_next == unknown || (m_next >= 0 && m_next < from)) {
            m_next = m_text.indexOf(QLatin1Char('>'), from);
        }
        return m_next;
    }

private:
    static constexpr qsizetype unknown = -2;
    QStringView m_text;
    qsizetype m_next = unknown;
};

/* Collapses every run of line breaks ("<br...>" followed by blanks and further line breaks or
 * line feeds) into one "<br/>"; a line break alone stays as written. This is what replacing
 * "<br[^>]*> *(?:<br[^>]*>|\n)" by "<br/>" until nothing matches gives, in one pass. */
QString collapseLineBreaks(const QString &text)
{
    static constexpr QLatin1String lineBreak("<br");
    const qsizetype size = text.size();
    TagEnds tagEnds(text);
    QString result;
    qsizetype copied = 0;
    qsizetype pos = 0;
    while ((pos = text.indexOf(lineBreak, pos)) >= 0) {
        const auto tagEnd = tagEnds.from(pos + lineBreak.size());
        if (tagEnd < 0) {
            break;
        }
        qsizetype runEnd = tagEnd + 1;
        bool collapse = false;
        while (true) {
            qsizetype next = runEnd;
            while (next < size && text[next] == QLatin1Char(' ')) {
                ++next;
            }
            if (next < size && text[next] == QLatin1Char('\n')) {
                runEnd = next + 1;
            } else if (QStringView(text).mid(next).startsWith(lineBreak) && tagEnds.from(next + lineBreak.size()) >= 0) {
                runEnd = tagEnds.from(next + lineBreak.size()) + 1;
            } else {
                break;
            }
            collapse = true;
        }
        if (collapse) {
            result += QStringView(text).mid(copied, pos - copied);
            result += QLatin1String("<br/>");
            copied = runEnd;
        }
        pos = runEnd;
    }
    if (copied == 0) {
        return text;
    }
    result += QStringView(text).mid(copied);
    return result;
}

/* Whether @p text contains @p part, in time linear in both lengths whatever their content: Qt's
 * own search skips ahead by the last character only, which costs the product of the lengths on
 * long notes made of one repeated letter. Short parts keep Qt's search, where that product is
 * small. */
bool containsText(QStringView text, QStringView part)
{
    if (part.size() > text.size()) {
        return false;
    }
    if (part.size() == text.size()) {
        return part == text;
    }
    if (part.size() <= 32) {
        return text.contains(part);
    }
    // Knuth-Morris-Pratt: the border of every prefix of the part, then one pass over the text
    std::vector<qsizetype> border(std::size_t(part.size()), 0);
    for (qsizetype i = 1, k = 0; i < part.size(); ++i) {
        while (k > 0 && part[i] != part[k]) {
            k = border[std::size_t(k - 1)];
        }
        if (part[i] == part[k]) {
            ++k;
        }
        border[std::size_t(i)] = k;
    }
    for (qsizetype i = 0, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != part[k]) {
            k = border[std::size_t(k - 1)];
        }
        if (text[i] == part[k] && ++k == part.size()) {
            return true;
        }
    }
    return false;
}

// below this many notes, or lookups, a scan is as quick as a hash lookup
constexpr qsizetype indexedNotes = 8;
}

QString Movari::normalizeNote(const QString &note)
{
    QString n = note;
    n.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    n.replace(QLatin1String("  "), QLatin1String(" "));

    // Services often mention their web site as plain text; link the first one.
    if (!note.contains(QLatin1String("href"))) {
        const auto [start, length] = findAddress(n);
        if (length > 0) {
            const QString url = n.mid(start, length);
            const QString link = QLatin1String("<a href=\"")
                + (url.startsWith(QLatin1String("http")) ? QString() : QStringLiteral("https://"))
                + url + QLatin1String("\">") + url + QLatin1String("</a>");
            n.replace(start, length, link);
        }
    }

    static const QRegularExpression spanRegExp(QStringLiteral("</?span[^>]*>"));
    n.remove(spanRegExp);
    static const QRegularExpression styleRegExp(QStringLiteral(R"( style="[^>"]*")"));
    n.remove(styleRegExp);

    n = collapseLineBreaks(n);

    static const QRegularExpression pBrRegExp(QStringLiteral("<p> *<br[^>]*>"));
    n.replace(pBrRegExp, QStringLiteral("<p>"));
    static const QRegularExpression brEndPRegExp(QStringLiteral("<br[^>]*> *</p>"));
    n.replace(brEndPRegExp, QStringLiteral("</p>"));
    static const QRegularExpression brPRegExp(QStringLiteral("<br[^>]*> *<p>"));
    n.replace(brPRegExp, QStringLiteral("<p>"));

    static const QRegularExpression emptyPRegExp(QStringLiteral("<p> *</p>"));
    n.remove(emptyPRegExp);

    return n.trimmed();
}

namespace {
// noteInsertPosition() over the first @p limit notes only
int insertPosition(const QStringList &notes, const QString &note, qsizetype limit)
{
    if (note.isEmpty()) {
        return -1;
    }
    for (qsizetype i = 0; i < std::min(limit, notes.size()); ++i) {
        if (containsText(notes[i], note)) {
            return -1;
        }
        if (containsText(note, notes[i])) {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(notes.size());
}
}

int Movari::noteInsertPosition(const QStringList &notes, const QString &note)
{
    return insertPosition(notes, note, notes.size());
}

void Movari::placeNote(QStringList &notes, const QString &note, int pos)
{
    if (pos < 0) {
        return;
    }
    if (pos < notes.size()) {
        notes[pos] = note;
    } else {
        notes.push_back(note);
    }
}

QStringList Movari::mergeNotes(const QStringList &lhs, const QStringList &rhs)
{
    if (lhs.isEmpty()) {
        return rhs;
    }
    if (rhs.isEmpty()) {
        return lhs;
    }
    NoteListBuilder result(lhs);
    for (const QString &note : rhs) {
        result.add(note);
    }
    return result.takeNotes();
}

NoteListBuilder::NoteListBuilder(const QStringList &notes)
    : m_notes(notes)
{
}

bool NoteListBuilder::holds(const QString &note)
{
    // a note a parser cleaned once and adds to many objects is the same string each time
    for (const auto &held : std::as_const(m_notes)) {
        if (held.constData() == note.constData() && held.size() == note.size()) {
            return true;
        }
    }
    // a builder used for one note or a short list never pays for the index
    if (m_notes.size() < indexedNotes || ++m_lookups < indexedNotes) {
        return false;
    }
    if (!m_indexed) {
        m_index = QSet<QString>(m_notes.cbegin(), m_notes.cend());
        m_indexed = true;
    }
    return m_index.contains(note);
}

bool NoteListBuilder::add(const QString &note)
{
    if (note.isEmpty() || holds(note)) {
        return false;
    }
    // a list taken over from elsewhere may be longer than a builder lets it grow
    const auto pos = insertPosition(m_notes, note, maximumNotes);
    if (pos < 0) {
        return false;
    }
    if (pos == m_notes.size() && m_notes.size() >= maximumNotes) {
        if (!m_dropReported) {
            qCDebug(coreLog) << "More than" << maximumNotes << "notes on one result, dropping the rest";
            m_dropReported = true;
        }
        return false;
    }
    if (m_indexed) {
        if (pos < m_notes.size()) {
            m_index.remove(m_notes[pos]);
        }
        m_index.insert(note);
    }
    placeNote(m_notes, note, pos);
    return true;
}

const QStringList &NoteListBuilder::notes() const
{
    return m_notes;
}

QStringList NoteListBuilder::takeNotes()
{
    m_index.clear();
    m_indexed = false;
    return std::exchange(m_notes, {});
}
