/*
 * Runs normalizeNote over a table of texts and prints the throughput for each row. Most rows
 * repeat a short piece up to about 100 KB, so that a cost growing faster than the text shows up as
 * a low rate.
 */
#include "notesutil_p.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Movari;

namespace {
constexpr qsizetype textSize = 100 * 1024;

// Adds whole copies only, so the text may end just short of the size: "<br" fits 34,133 times,
// giving 102,399 characters, and the tail comes on top. The piece must not be empty, as the loop
// ends only because the text grows.
QString repeatedTo(const QString &piece, qsizetype size, const QString &tail = {})
{
    QString text;
    text.reserve(size + tail.size());
    while (text.size() + piece.size() <= size) {
        text += piece;
    }
    return text + tail;
}
}

// Throughput of the note clean-up every note of every backend goes through: on notes as services
// send them, and on shapes that made it take time out of proportion to the text.
class NoteBenchmark : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void normalizeNote_data()
    {
        QTest::addColumn<QString>("note");
        const QString ordinary = QStringLiteral(
            "<p><span style=\"font-weight: bold\">Bauarbeiten</span><br/><br />Zwischen&nbsp;Nord und S&uuml;d fahren Busse. "
            "Details: www.example.org/bau?id=4711<br>\n</p><p> </p><p>Gleis 3.1 ab 10.30 Uhr.</p>\n");
        QTest::newRow("ordinary html notes") << repeatedTo(ordinary, textSize);
        QTest::newRow("short ordinary note") << ordinary;
        QTest::newRow("dotted labels") << repeatedTo(QStringLiteral("a."), textSize);
        QTest::newRow("schemes without host") << repeatedTo(QStringLiteral("http://"), textSize);
        // The one closing bracket comes at the very end, after thousands of openings.
        QTest::newRow("open line breaks") << repeatedTo(QStringLiteral("<br"), textSize, QStringLiteral(">"));
        QTest::newRow("line break then line feeds") << QStringLiteral("<br>") + repeatedTo(QStringLiteral("\n"), textSize);
        QTest::newRow("open spans") << repeatedTo(QStringLiteral("<span"), textSize, QStringLiteral(">"));
        QTest::newRow("open styles") << repeatedTo(QStringLiteral(" style=\""), textSize);
        QTest::newRow("open paragraphs") << repeatedTo(QStringLiteral("<p> <br"), textSize);
    }

    void normalizeNote()
    {
        QFETCH(QString, note);
        QString result;
        // The clock runs over all passes together, which is why they are counted.
        QElapsedTimer timer;
        timer.start();
        int runs = 0;
        QBENCHMARK {
            result = Movari::normalizeNote(note);
            ++runs;
        }
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        // Counts UTF-8 bytes rather than the 16-bit units of QString, so an umlaut counts as two.
        const double megabytes = static_cast<double>(note.toUtf8().size()) * runs / 1e6;
        qInfo("%s: %.1f MB/s", QTest::currentDataTag(), seconds > 0 ? megabytes / seconds : 0.0);
    }
};

QTEST_GUILESS_MAIN(NoteBenchmark)

#include "notebenchmark.moc"
