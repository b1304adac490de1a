/*
 * Tests the functions that clean notes, decide where a note belongs in a list, and build or merge
 * such lists. Cleaning is checked against tables and, on random texts, against a slower version
 * made of regular expressions. Placing has two halves: noteInsertPosition() gives an index or -1,
 * and placeNote() acts on it. NoteListBuilder has to arrive at the same list as these two calls
 * repeated for each note, up to its maximum. Very long inputs guard against a return to
 * super-linear running time.
 */
#include "librarydebuglog.h"
#include "notesutil_p.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace Movari;

namespace {
// The clean-up written directly as regular expressions: what the linear scans must agree with.
QString referenceNormalizeNote(const QString &note)
{
    QString n = note;
    // Comes before the double spaces are reduced, so that "&nbsp; " turns into two spaces and then
    // into one.
    n.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    // One pass from left to right, not repeated: of three spaces the first two become one and the
    // third stays, which leaves two.
    n.replace(QLatin1String("  "), QLatin1String(" "));
    // The letters href anywhere in the note, even outside a tag, switch linking off for the whole
    // note.
    if (!note.contains(QLatin1String("href"))) {
        // At least one label with a dot, then a last label of two or more letters. "10.30" is
        // therefore no address, and in "example.org." the final full stop stays outside the match.
        static const QRegularExpression link(QStringLiteral("(?:https?://)?(?:[a-zA-Z0-9-]+\\.)+[a-zA-Z]{2,}(:?/[^ \"<>]+)?"));
        const auto match = link.match(n);
        // Only the first match is linked; later addresses stay plain text.
        if (match.hasMatch()) {
            const QString url = match.captured();
            n.replace(match.capturedStart(), match.capturedLength(),
                      QLatin1String("<a href=\"") + (url.startsWith(QLatin1String("http")) ? QString() : QStringLiteral("https://")) + url
                          + QLatin1String("\">") + url + QLatin1String("</a>"));
        }
    }
    n.remove(QRegularExpression(QStringLiteral("</?span[^>]*>")));
    n.remove(QRegularExpression(QStringLiteral(" style=\"[^>\"]*\"")));
    const QRegularExpression doubleBr(QStringLiteral("<br[^>]*> *(?:<br[^>]*>|\n)"));
    // Each replacement turns two breaks, or a break and a line feed, into one break, so the loop
    // comes to an end. "<br><br /><br/>" becomes "<br/><br/>" after one round and "<br/>" after
    // the next.
    while (n.contains(doubleBr)) {
        n.replace(doubleBr, QStringLiteral("<br/>"));
    }
    // By now no two breaks follow each other with only spaces between, so removing a single break
    // beside a paragraph tag is enough.
    n.replace(QRegularExpression(QStringLiteral("<p> *<br[^>]*>")), QStringLiteral("<p>"));
    n.replace(QRegularExpression(QStringLiteral("<br[^>]*> *</p>")), QStringLiteral("</p>"));
    n.replace(QRegularExpression(QStringLiteral("<br[^>]*> *<p>")), QStringLiteral("<p>"));
    // Must come after the breaks are gone: "<p><br></p>" is first reduced to "<p></p>" and only
    // then recognised as empty.
    n.remove(QRegularExpression(QStringLiteral("<p> *</p>")));
    // Last, because removing tags can bring white space to the ends of the text.
    return n.trimmed();
}

QString repeated(const char *piece, int count)
{
    return QString::fromLatin1(piece).repeated(count);
}
}

class NotesUtilTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The expected texts are written out by hand and not taken from referenceNormalizeNote(), so a
    // mistake shared by both versions would still show here.
    void testNormalizeNote_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("expected");

        QTest::newRow("nbsp") << QStringLiteral("Bitte&nbsp;beachten") << QStringLiteral("Bitte beachten");
        QTest::newRow("nbsp next to space") << QStringLiteral("Bitte&nbsp; beachten") << QStringLiteral("Bitte beachten");
        QTest::newRow("three spaces become two") << QStringLiteral("a   b") << QStringLiteral("a  b");
        QTest::newRow("trimmed") << QStringLiteral(" \n a \t") << QStringLiteral("a");

        QTest::newRow("bare host with path") << QStringLiteral("Info: www.example.org/info/a?b=c now")
                                             << QStringLiteral("Info: <a href=\"https://www.example.org/info/a?b=c\">www.example.org/info/a?b=c</a> now");
        QTest::newRow("bare host") << QStringLiteral("See example.org.") << QStringLiteral("See <a href=\"https://example.org\">example.org</a>.");
        QTest::newRow("with scheme") << QStringLiteral("See http://example.org/x")
                                     << QStringLiteral("See <a href=\"http://example.org/x\">http://example.org/x</a>");
        // The path of an address stops at a space, a quotation mark or an angle bracket, so the
        // closing tag isn't drawn into the link.
        QTest::newRow("address ends at markup") << QStringLiteral("<p>example.org/x</p>")
                                                << QStringLiteral("<p><a href=\"https://example.org/x\">example.org/x</a></p>");
        QTest::newRow("only first address") << QStringLiteral("example.org or example.net")
                                            << QStringLiteral("<a href=\"https://example.org\">example.org</a> or example.net");
        QTest::newRow("already linked") << QStringLiteral("<a href=\"https://example.org\">example.org</a> or example.net")
                                        << QStringLiteral("<a href=\"https://example.org\">example.org</a> or example.net");
        QTest::newRow("no top-level label") << QStringLiteral("Ab 10.30 Uhr, Gleis 3.1") << QStringLiteral("Ab 10.30 Uhr, Gleis 3.1");

        // Tags are matched case-sensitively, hence the upper-case pair is kept.
        QTest::newRow("spans") << QStringLiteral("<span class=\"x\">A</span> <SPAN>B</SPAN>") << QStringLiteral("A <SPAN>B</SPAN>");
        QTest::newRow("style") << QStringLiteral("<p style=\"color: red\" id=\"x\">A</p>") << QStringLiteral("<p id=\"x\">A</p>");

        QTest::newRow("three line breaks") << QStringLiteral("a<br><br /><br/>b") << QStringLiteral("a<br/>b");
        QTest::newRow("line break and spaces") << QStringLiteral("a<br>  <br>b") << QStringLiteral("a<br/>b");
        // A line feed counts as the second half of a pair only after a break. Both are taken up in
        // turn: "<br>\n\n" becomes "<br/>\n" and then "<br/>".
        QTest::newRow("line break and line feeds") << QStringLiteral("a<br>\n\nb") << QStringLiteral("a<br/>b");
        // A break without a partner isn't rewritten to the "<br/>" form.
        QTest::newRow("single line break kept") << QStringLiteral("a<br>b") << QStringLiteral("a<br>b");
        QTest::newRow("paragraph of a line break") << QStringLiteral("<p><br></p>") << QString();
        QTest::newRow("paragraph starting with line break") << QStringLiteral("<p> <br/>a</p>") << QStringLiteral("<p>a</p>");
        QTest::newRow("paragraph ending with line break") << QStringLiteral("<p>a<br> </p>") << QStringLiteral("<p>a</p>");
        // A break is dropped when only spaces separate it from an opening paragraph tag, since the
        // paragraph starts a new line anyway.
        QTest::newRow("line break before paragraph") << QStringLiteral("a<br> <p>b</p>") << QStringLiteral("a<p>b</p>");
        QTest::newRow("empty paragraphs") << QStringLiteral("<p> </p>a<p></p>") << QStringLiteral("a");
        QTest::newRow("empty") << QString() << QString();
    }
    void testNormalizeNote()
    {
        QFETCH(QString, note);
        QFETCH(QString, expected);
        QCOMPARE(normalizeNote(note), expected);
    }

    // Random texts from the pieces the clean-up looks at, against the regular expressions.
    void testNormalizeNoteAgreesWithExpressions()
    {
        // Many pieces are halves, such as "<br" and ">" or "http" and "://", so that tags and
        // addresses also come about, or nearly do, where pieces meet. When normalizeNote() learns
        // to handle something new, its pieces belong in this list.
        static const char *const pieces[] = {"a", "ab", "x1", "-", ".", "..", "/", ":", "://", "http://", "https://", "http", " ", "  ", "\n",
                                             "<br", "<br>", "<br/>", ">", "<p>", "</p>", "<span", "</span>", " style=\"", "\"", "<", "&nbsp;", "href"};
        // The fixed seed gives the same texts on each run, so a failure can be repeated.
        QRandomGenerator random(1403);
        for (int i = 0; i < 20000; ++i) {
            QString text;
            // The upper limit is exclusive: a text has 1 to 13 pieces.
            const int count = random.bounded(1, 14);
            for (int j = 0; j < count; ++j) {
                text += QLatin1String(pieces[random.bounded(int(std::size(pieces)))]);
            }
            const auto expected = referenceNormalizeNote(text);
            const auto actual = normalizeNote(text);
            if (actual != expected) {
                QCOMPARE(actual, expected); // shows the text's result in the failure
            }
        }
    }

    // Shapes that took seconds per 100 kB when link detection backtracked and each pass over
    // line breaks dropped only one of them; a few hundred kB must stay quick.
    void testNormalizeNoteLongShapes_data()
    {
        // Each row has 200 to 500 kB of input. Time isn't measured; a step that became quadratic
        // would show as a test that hardly ends.
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("expected");
        // Any place could begin an address, but the last label is missing, so the text stays
        // unchanged.
        QTest::newRow("dotted labels") << repeated("a.", 100000) << repeated("a.", 100000);
        // Three more letters turn the whole text into a single address. It appears twice in the
        // result, once as the target and once as the text of the link.
        QTest::newRow("dotted labels then host") << repeated("a.", 100000) + QLatin1String("org")
                                                 << QLatin1String("<a href=\"https://") + repeated("a.", 100000) + QLatin1String("org\">")
                + repeated("a.", 100000) + QLatin1String("org</a>");
        QTest::newRow("line feeds after line break") << QLatin1String("a<br>") + repeated("\n", 200000) + QLatin1String("b")
                                                     << QStringLiteral("a<br/>b");
        // Spaces are taken up only between two breaks. The one after the last break has no break
        // behind it and stays, hence the blank before b.
        QTest::newRow("line breaks and blanks") << QLatin1String("a") + repeated("<br> ", 100000) + QLatin1String("b")
                                                << QStringLiteral("a<br/> b");
        // Without a closing bracket none of these is a tag, although each looks like the start of
        // one.
        QTest::newRow("unclosed line breaks") << repeated("<br", 100000) << repeated("<br", 100000);
    }
    void testNormalizeNoteLongShapes()
    {
        QFETCH(QString, note);
        QFETCH(QString, expected);
        QCOMPARE(normalizeNote(note), expected);
    }

    // The expected number is -1 when the note adds nothing, the index of the entry it replaces, or
    // the length of the list when it is to be appended.
    void testNoteInsertPosition_data()
    {
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("expected");

        QTest::newRow("empty note") << QStringList{QStringLiteral("a")} << QString() << -1;
        QTest::newRow("empty note, empty list") << QStringList() << QString() << -1;
        QTest::newRow("empty list") << QStringList() << QStringLiteral("a") << 0;
        QTest::newRow("equal") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("b") << -1;
        QTest::newRow("contained") << QStringList{QStringLiteral("a"), QStringLiteral("Gleis 3")} << QStringLiteral("Gleis") << -1;
        QTest::newRow("contains") << QStringList{QStringLiteral("a"), QStringLiteral("Gleis")} << QStringLiteral("Gleis 3") << 1;
        // Two entries are related to the note: it contains "Gl" and is contained in "Gleis 3". The
        // scan stops at the first, so the answer is 0 and not -1.
        QTest::newRow("first relation decides") << QStringList{QStringLiteral("Gl"), QStringLiteral("Gleis 3")}
                                                << QStringLiteral("Gleis") << 0;
        QTest::newRow("unrelated") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("c") << 2;
        QTest::newRow("case-sensitive") << QStringList{QStringLiteral("Gleis 3")} << QStringLiteral("gleis") << 1;
        // long enough for the linear search
        const auto letters = QString(100, QLatin1Char('a'));
        // 60 letters and a b are found at the very end of 100 letters and a b. At each earlier
        // start the comparison fails only at its last character.
        QTest::newRow("long, contained") << QStringList{letters + QStringLiteral("b")} << QString(60, QLatin1Char('a')) + QStringLiteral("b") << -1;
        // Here the entry is found inside the new note, starting at its second character, so the
        // entry at index 1 is the one to replace.
        QTest::newRow("long, contains") << QStringList{QStringLiteral("x"), QStringLiteral("b") + letters}
                                        << QStringLiteral("ab") + letters + QStringLiteral("c") << 1;
        // The same letters, but with the b at the front: the entry has its b only at the end, so
        // there is no match and the note is appended at 1.
        QTest::newRow("long, almost contained") << QStringList{letters + QStringLiteral("b")} << QStringLiteral("b") + QString(60, QLatin1Char('a'))
                                                << 1;
        // The note occurs at offset 40 of 84 characters. To find it, a search that fails at the
        // final "abac" has to go on from a shorter matching beginning, not from the start of the
        // note.
        QTest::newRow("long, repeating prefix") << QStringList{QStringLiteral("abab").repeated(20) + QStringLiteral("abac")}
                                                << QStringLiteral("abab").repeated(10) + QStringLiteral("abac") << -1;
    }
    void testNoteInsertPosition()
    {
        QFETCH(QStringList, notes);
        QFETCH(QString, note);
        QFETCH(int, expected);
        QCOMPARE(noteInsertPosition(notes, note), expected);
    }

    // The addNote operations of the value types: clean, find the place, place.
    void testAddNote_data()
    {
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QStringList>("expected");

        const QStringList ab{QStringLiteral("A"), QStringLiteral("Bus")};
        QTest::newRow("appended") << ab << QStringLiteral("C") << QStringList{QStringLiteral("A"), QStringLiteral("Bus"), QStringLiteral("C")};
        QTest::newRow("into empty list") << QStringList() << QStringLiteral(" C ") << QStringList{QStringLiteral("C")};
        QTest::newRow("contained, unchanged") << ab << QStringLiteral("us") << ab;
        // Cleaned first to "Bus 10", which contains "Bus", and so takes its place at index 1.
        QTest::newRow("replaces in place") << ab << QStringLiteral("Bus&nbsp;10")
                                           << QStringList{QStringLiteral("A"), QStringLiteral("Bus 10")};
        // Nothing is left after cleaning, the position is -1, and the list stays as it was.
        QTest::newRow("empty after cleaning") << ab << QStringLiteral("<p><br/></p>") << ab;
    }
    void testAddNote()
    {
        QFETCH(QStringList, notes);
        QFETCH(QString, note);
        QFETCH(QStringList, expected);

        // Position and placement both have to use the cleaned text. Searching with the raw one
        // could miss an entry that differs only in markup.
        const auto cleaned = normalizeNote(note);
        placeNote(notes, cleaned, noteInsertPosition(notes, cleaned));
        QCOMPARE(notes, expected);
    }

    // Filled note by note, a builder gives what placing each note in turn gives.
    void testNoteListBuilderAgreesWithScan()
    {
        // The fragments contain one another, so equal, contained and containing notes all come up
        // often.
        const QStringList fragments{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("ab"), QStringLiteral("ba"), QStringLiteral("aab")};
        // Not seeded, unlike the test of the clean-up above, so each run tries other lists.
        auto *random = QRandomGenerator::global();
        for (int round = 0; round < 2000; ++round) {
            QStringList expected;
            NoteListBuilder builder;
            // At most 39 notes, which stays below the builder's maximum. Above it the builder
            // would refuse notes that the plain list accepts.
            const int count = random->bounded(1, 40);
            for (int i = 0; i < count; ++i) {
                QString note;
                // One to four fragments, since k starts at 0 to 3 and counts down to 0.
                for (int k = random->bounded(0, 4); k >= 0; --k) {
                    note += fragments[random->bounded(qsizetype(fragments.size()))];
                }
                // the same text as a string of its own, and as a copy of one already held
                if (!expected.isEmpty() && random->bounded(4) == 0) {
                    note = expected[random->bounded(expected.size())];
                }
                const auto pos = noteInsertPosition(expected, note);
                placeNote(expected, note, pos);
                // add() reports whether the list changed, whether by appending or by replacing.
                QCOMPARE(builder.add(note), pos >= 0);
            }
            QCOMPARE(builder.notes(), expected);
        }
    }

    void testNoteListBuilderBound()
    {
        Test::LibraryDebugLog debugLog;
        NoteListBuilder builder;
        // Has to be set before the first note is refused. Qt Test also fails a test in which an
        // announced message doesn't appear, so this checks that the message is printed.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^More than 64 notes on one result")));
        QStringList first;
        for (int i = 0; i < 100; ++i) {
            // The full stop keeps "Note 1." from being contained in "Note 10.", which would
            // otherwise replace it.
            const auto note = QStringLiteral("Note %1.").arg(i);
            if (i < NoteListBuilder::maximumNotes) {
                first.push_back(note);
            }
            QCOMPARE(builder.add(note), i < NoteListBuilder::maximumNotes);
        }
        QCOMPARE(builder.notes(), first);
        // a full list still takes a note in place of one it contains, and a copy of a held one adds nothing
        QVERIFY(builder.add(QStringLiteral("Note 5. Platform 3")));
        // The longer note took the place of "Note 5." at its index, so the list didn't grow beyond
        // its maximum.
        QCOMPARE(builder.notes().at(5), QStringLiteral("Note 5. Platform 3"));
        QVERIFY(!builder.add(QStringLiteral("Note 5. Platform 3")));
        QVERIFY(!builder.add(QString()));
        // takeNotes() hands the list over and leaves the builder empty, as the next check shows.
        QCOMPARE(builder.takeNotes().size(), NoteListBuilder::maximumNotes);
        QVERIFY(builder.notes().isEmpty());
    }

    // An index inside the list replaces that entry and doesn't shift the others. The length of the
    // list, or anything beyond it such as 5 for two entries, appends, and -1 changes nothing.
    void testPlaceNote()
    {
        QStringList notes{QStringLiteral("a")};
        placeNote(notes, QStringLiteral("x"), -1);
        QCOMPARE(notes, QStringList{QStringLiteral("a")});
        placeNote(notes, QStringLiteral("b"), 1);
        // The extra parentheses are needed because the macro would take the commas between the
        // braces as separators of its own arguments.
        QCOMPARE(notes, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        placeNote(notes, QStringLiteral("c"), 0);
        QCOMPARE(notes, (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
        placeNote(notes, QStringLiteral("d"), 5);
        QCOMPARE(notes, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("d")}));
    }

    void testMergeNotes_data()
    {
        QTest::addColumn<QStringList>("lhs");
        QTest::addColumn<QStringList>("rhs");
        QTest::addColumn<QStringList>("expected");

        const auto a = QStringLiteral("A");
        const auto b = QStringLiteral("B");
        const auto c = QStringLiteral("C");
        QTest::newRow("overlap") << QStringList{a, b} << QStringList{b, c} << QStringList{a, b, c};
        // With nothing on the left, the right list is returned as it is, duplicates included.
        QTest::newRow("lhs empty") << QStringList() << QStringList{b, b} << QStringList{b, b};
        QTest::newRow("rhs empty") << QStringList{a} << QStringList() << QStringList{a};
        QTest::newRow("longer replaces") << QStringList{a, b} << QStringList{QStringLiteral("B2")} << QStringList{a, QStringLiteral("B2")};
        QTest::newRow("shorter dropped") << QStringList{QStringLiteral("AB")} << QStringList{a, b} << QStringList{QStringLiteral("AB")};
        // Each note is compared with the result so far: the first C is appended, the second is
        // dropped as equal, and CD then replaces C.
        QTest::newRow("rhs against growing result") << QStringList{a} << QStringList{c, c, QStringLiteral("CD")}
                                                    << QStringList{a, QStringLiteral("CD")};
        // Merging expects notes that have been cleaned already, so the entity is kept as plain
        // text.
        QTest::newRow("rhs not cleaned again") << QStringList{a} << QStringList{QStringLiteral("x&nbsp;y")}
                                               << QStringList{a, QStringLiteral("x&nbsp;y")};
        QTest::newRow("empty rhs note") << QStringList{a} << QStringList{QString()} << QStringList{a};
    }
    void testMergeNotes()
    {
        QFETCH(QStringList, lhs);
        QFETCH(QStringList, rhs);
        QFETCH(QStringList, expected);
        QCOMPARE(mergeNotes(lhs, rhs), expected);
    }
};

QTEST_GUILESS_MAIN(NotesUtilTest)

#include "notesutiltest.moc"
