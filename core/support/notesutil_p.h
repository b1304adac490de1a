#ifndef MOVARI_NOTESUTIL_P_H
#define MOVARI_NOTESUTIL_P_H

#include "movari_export.h"

#include <QSet>
#include <QStringList>

namespace Movari {

/** Cleans up a service's note text: white space, the first bare web address linked,
 *  spans and inline styles dropped, redundant line breaks and empty paragraphs removed. */
MOVARI_AUTOTEST_EXPORT QString normalizeNote(const QString &note);

/** Where @p note (already normalized) goes in @p notes: an index to replace, the list's
 *  length to append, or -1 when it adds nothing. The first held note that contains @p note or
 *  that @p note contains decides; each test costs time linear in the two lengths. */
MOVARI_AUTOTEST_EXPORT int noteInsertPosition(const QStringList &notes, const QString &note);

/** Puts @p note at @p pos as computed by noteInsertPosition(). */
MOVARI_AUTOTEST_EXPORT void placeNote(QStringList &notes, const QString &note, int pos);

/** @p lhs with the notes of @p rhs added that it does not already contain. */
MOVARI_AUTOTEST_EXPORT QStringList mergeNotes(const QStringList &lhs, const QStringList &rhs);

/** The notes of one object while a parser fills them: the list holds at most maximumNotes
 *  notes, so that the containment rule of noteInsertPosition() checks a bounded number of them,
 *  and a note the list already holds is found by identity or hash without that scan. A parser
 *  keeps one per object for the whole parse and stores the list once at the end. */
class MOVARI_AUTOTEST_EXPORT NoteListBuilder
{
public:
    /** More notes than this on one stop or section are dropped (with a debug line). */
    static constexpr qsizetype maximumNotes = 64;

    NoteListBuilder() = default;
    /** Starts from the list an object already holds, taken as it is. */
    explicit NoteListBuilder(const QStringList &notes);

    /** Adds @p note, already cleaned by normalizeNote(), as noteInsertPosition() places it;
     *  true when the list changed. */
    bool add(const QString &note);

    [[nodiscard]] const QStringList &notes() const;
    [[nodiscard]] QStringList takeNotes();

private:
    [[nodiscard]] bool holds(const QString &note);

    QStringList m_notes;
    // the held notes once the list is long enough for a lookup to beat a scan
    QSet<QString> m_index;
    qsizetype m_lookups = 0;
    bool m_indexed = false;
    bool m_dropReported = false;
};

/** Adds @p note, already cleaned by normalizeNote(), to the notes of @p value (a Stopover,
 *  JourneySection or Equipment); @p value is copied only when its list changes. Parsers clean
 *  a note that many results share once and add it to each of them with this. */
template<typename T>
void addNormalizedNote(T &value, const QString &note)
{
    NoteListBuilder notes(value.notes());
    if (notes.add(note)) {
        value.setNotes(notes.takeNotes());
    }
}

/** Cleans each of @p notes with normalizeNote() and adds it to the notes of @p value as
 *  addNormalizedNote() does; @p value is copied once, and only when its list changes. */
template<typename T>
void addNotes(T &value, const QStringList &notes)
{
    NoteListBuilder builder(value.notes());
    bool changed = false;
    for (const auto &note : notes) {
        changed |= builder.add(normalizeNote(note));
    }
    if (changed) {
        value.setNotes(builder.takeNotes());
    }
}

}

#endif
