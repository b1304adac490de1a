#ifndef MOVARI_NOTESUTIL_P_H
#define MOVARI_NOTESUTIL_P_H

#include "movari_export.h"

#include <QStringList>

namespace Movari {

/** Cleans up a service's note text: white space, the first bare web address linked,
 *  spans and inline styles dropped, redundant line breaks and empty paragraphs removed. */
MOVARI_AUTOTEST_EXPORT QString normalizeNote(const QString &note);

/** Where @p note (already normalized) goes in @p notes: an index to replace, the list's
 *  length to append, or -1 when it adds nothing. */
MOVARI_AUTOTEST_EXPORT int noteInsertPosition(const QStringList &notes, const QString &note);

/** Puts @p note at @p pos as computed by noteInsertPosition(). */
MOVARI_AUTOTEST_EXPORT void placeNote(QStringList &notes, const QString &note, int pos);

/** @p lhs with the notes of @p rhs added that it does not already contain. */
MOVARI_AUTOTEST_EXPORT QStringList mergeNotes(const QStringList &lhs, const QStringList &rhs);

/** Adds @p note, already cleaned by normalizeNote(), to the notes of @p value (a Stopover,
 *  JourneySection or Equipment); @p value is copied only when its list changes. Parsers clean
 *  a note that many results share once and add it to each of them with this. */
template<typename T>
void addNormalizedNote(T &value, const QString &note)
{
    const auto pos = noteInsertPosition(value.notes(), note);
    if (pos < 0) {
        return;
    }
    auto notes = value.notes();
    placeNote(notes, note, pos);
    value.setNotes(notes);
}

}

#endif
