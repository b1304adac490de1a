#include "notesutil_p.h"

#include <QRegularExpression>

using namespace Movari;

QString Movari::normalizeNote(const QString &note)
{
    QString n = note;
    n.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    n.replace(QLatin1String("  "), QLatin1String(" "));

    // Services often mention their web site as plain text; link the first one.
    if (!note.contains(QLatin1String("href"))) {
        static const QRegularExpression linkRegExp(QStringLiteral(R"((?:https?://)?(?:[a-zA-Z0-9-]+\.)+[a-zA-Z]{2,}(:?/[^ "<>]+)?)"));
        const auto match = linkRegExp.match(n);
        if (match.hasMatch()) {
            const QString url = match.captured();
            const QString link = QLatin1String("<a href=\"")
                + (url.startsWith(QLatin1String("http")) ? QString() : QStringLiteral("https://"))
                + url + QLatin1String("\">") + url + QLatin1String("</a>");
            n.replace(match.capturedStart(), match.capturedLength(), link);
        }
    }

    static const QRegularExpression spanRegExp(QStringLiteral("</?span[^>]*>"));
    n.remove(spanRegExp);
    static const QRegularExpression styleRegExp(QStringLiteral(R"( style="[^>"]*")"));
    n.remove(styleRegExp);

    // Every replacement drops one line break, so this ends.
    static const QRegularExpression doubleBrRegExp(QStringLiteral("<br[^>]*> *(?:<br[^>]*>|\n)"));
    while (n.contains(doubleBrRegExp)) {
        n.replace(doubleBrRegExp, QStringLiteral("<br/>"));
    }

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

int Movari::noteInsertPosition(const QStringList &notes, const QString &note)
{
    if (note.isEmpty()) {
        return -1;
    }
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (notes[i].contains(note)) {
            return -1;
        }
        if (note.contains(notes[i])) {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(notes.size());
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
    QStringList result = lhs;
    for (const QString &note : rhs) {
        placeNote(result, note, noteInsertPosition(result, note));
    }
    return result;
}
