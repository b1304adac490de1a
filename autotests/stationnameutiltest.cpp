/*
 * Checks the functions that turn a station name into a comparison key and the one that tests a
 * journey against the requested time. The key is checked twice: with fixed names, and with random
 * strings against a reference built step by step on Qt's own normalisation. The steps depend on
 * their order, as letters have to be converted or decomposed before everything outside ASCII is
 * dropped.
 */
#include "journeyrequest.h"
#include "stationnameutil_p.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

class StationNameUtilTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testNormalize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");

        QTest::newRow("cyrillic") << u"Стара железничка станица Београд"_s << u"starazeleznickastanicabeograd"_s;
        QTest::newRow("latin") << u"Stara železnička stanica Beograd"_s << u"starazeleznickastanicabeograd"_s;
        // Unicode does not decompose đ into d and a mark. Unless it is replaced by dj first, the
        // ASCII filter removes it and the key would read "predgrae".
        QTest::newRow("special letter before decomposition") << u"Subotica predgrađe"_s << u"suboticapredgradje"_s;
        QTest::newRow("parentheses") << u"Pančevački Most (Dunavski peron)"_s << u"pancevackimost"_s;
        QTest::newRow("parentheses cyrillic") << u"Панчевачки Мост (Дунавски перон)"_s << u"pancevackimost"_s;
        QTest::newRow("brackets and parentheses") << u"[Lastva (stara)]"_s << u"lastva"_s;
        QTest::newRow("capital dj dropped") << u"Đeneral Janković"_s << u"eneraljankovic"_s;
        QTest::newRow("capital dj dropped cyrillic") << u"Ђенерал Јанковић"_s << u"eneraljankovic"_s;
        QTest::newRow("one cyrillic letter in latin text") << u"Osipaonica sta\u0458ali\u0161te"_s << u"osipaonicastajaliste"_s;
        QTest::newRow("decomposed capital") << u"Ćuprija"_s << u"cuprija"_s;
        QTest::newRow("lje capital") << u"Љ"_s << u"l"_s;
        // Transliterated to l with a combining circumflex; the filter then drops the mark and
        // leaves the plain letter.
        QTest::newRow("lje small") << u"љ"_s << u"l"_s;
        QTest::newRow("only parentheses") << u"(abc)"_s << QString();
        QTest::newRow("only punctuation") << u"-.,;"_s << QString();
        QTest::newRow("unclosed parenthesis") << u"A (b"_s << u"ab"_s;
        // The filter removes the space character but no other whitespace, so the inner tab stays.
        // The outer ones go in the final trim.
        QTest::newRow("inner tab kept, outer trimmed") << u"\tA\tB \n"_s << u"a\tb"_s;
        QTest::newRow("repeated key keeps first row") << u"У у"_s << u"uu"_s;
        QTest::newRow("signs not transliterated") << u"Подъезд"_s << u"podezd"_s;
        QTest::newRow("small dj cyrillic") << u"Ђурђево"_s << u"urdjevo"_s;
        QTest::newRow("small dj latin") << u"Đurđevo"_s << u"urdjevo"_s;
        // decomposition over several levels, and of letters outside the basic plane
        QTest::newRow("two levels") << u"Ấp ứng"_s << u"apung"_s;
        QTest::newRow("canonical singleton") << u"KÅ"_s << u"ka"_s;
        // Canonical decomposition leaves the ligature and the fullwidth letter as they are, so
        // both fall to the ASCII filter and x remains.
        QTest::newRow("compatibility forms stay") << u"ﬁxＡ"_s << u"x"_s;
        QTest::newRow("supplementary letter") << u"a𝐀b"_s << u"ab"_s;
    }

    void testNormalize()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(normalizeStationName(name), key);
    }

    // the key built as the steps say, with Qt's own normalisation
    static QString referenceKey(const QString &name)
    {
        // Transliteration comes first because its output can hold letters for the second step: ђ
        // becomes đ, and that becomes dj.
        auto n = replaceSpecialLetters(transliterateCyrillic(name));
        // Matches from an opening parenthesis to the next closing one. With nesting, "(a (b) c)"
        // loses "(a (b)" and the key is "c".
        n.remove(QRegularExpression(u"\\([^)]*\\)"_s));
        // Splits é into e and a mark, so that the filter below can keep the e.
        n = n.normalized(QString::NormalizationForm_D);
        // by hand rather than by expression: the expression matches nothing in a text with a
        // lone surrogate
        n.removeIf([](QChar c) {
            return c.unicode() >= 0x80 || !(c.isLetterOrNumber() || c.isSpace()) || c == u' ';
        });
        return n.toLower().trimmed();
    }

    void testNormalizeLikeQtNormalisation()
    {
        // letters with one or more levels of decomposition, marks, Hangul, singletons,
        // compatibility forms, letters of the supplementary planes, lone surrogates
        QStringList alphabet;
        for (const QChar c : u"aZ9 \t()-\u00C0\u00E9\u00F1\u00FF\u0106\u0107\u0110\u0111\u0141\u01C4\u01D5\u01F0\u0300\u0301\u0327"
                             u"\u0344\u0385\u03AC\u0419\u0439\u0452\u0459\u1E09\u1EA4\u1FB4\u212A\u212B\u2260\uAC00\uD7A3\uF900"
                             u"\uFB01\uFF21"_s) {
            alphabet.push_back(QString(c));
        }
        // Added as whole strings because the loop above goes by UTF-16 units and would split the
        // pairs. The two lone surrogates can still meet in a random name and form a valid pair.
        alphabet << u"\U0001D15E"_s << u"\U0001D400"_s << u"\U0002F800"_s << QString(QChar(0xD800)) << QString(QChar(0xDC00));
        // The fixed seed gives the same names on every run, so a failure can be repeated.
        QRandomGenerator random(31);
        for (int round = 0; round < 2000; ++round) {
            QString name;
            const int length = random.bounded(1, 40);
            for (int i = 0; i < length; ++i) {
                name += alphabet.at(random.bounded(alphabet.size()));
            }
            QCOMPARE(normalizeStationName(name), referenceKey(name));
        }
    }

    void testTransliterate()
    {
        // Without a Cyrillic unit nothing is replaced, the apostrophe row included.
        QCOMPARE(transliterateCyrillic(u"O\u2019Hara"_s), u"O\u2019Hara"_s);
        // One Cyrillic letter turns on replacement for the whole text, so the apostrophe left
        // alone above now becomes U+2035.
        QCOMPARE(transliterateCyrillic(u"Ж\u2019"_s), u"\u017D\u2035"_s);
        QCOMPARE(transliterateCyrillic(u"Љуб 1"_s), u"Lub 1"_s);
        QCOMPARE(transliterateCyrillic(u"љ"_s), u"l\u0302"_s);
        // Capitals are left as they are: Ć loses its mark later by decomposition, while Đ has none
        // to lose and drops out of the key.
        QCOMPARE(replaceSpecialLetters(u"ĐđĆć"_s), u"ĐdjĆc"_s);
    }

    void testRequestTime_data()
    {
        QTest::addColumn<JourneyRequest::DateTimeMode>("mode");
        QTest::addColumn<QDateTime>("departure");
        QTest::addColumn<QDateTime>("arrival");
        QTest::addColumn<bool>("result");

        const QTimeZone belgrade("Europe/Belgrade");
        const QDateTime ten(QDate(2026, 3, 2), QTime(10, 0), belgrade);
        // Lies 33 hours before the requested time and fills the column that the mode is expected
        // to ignore.
        const QDateTime any(QDate(2026, 3, 1), QTime(1, 0), belgrade);
        QTest::newRow("dep equal") << JourneyRequest::Departure << ten << any << true;
        QTest::newRow("dep early") << JourneyRequest::Departure << ten.addSecs(-60) << ten.addDays(1) << false;
        QTest::newRow("dep same instant other zone") << JourneyRequest::Departure << ten.toUTC() << any << true;
        QTest::newRow("dep invalid") << JourneyRequest::Departure << QDateTime() << any << false;
        QTest::newRow("arr equal") << JourneyRequest::Arrival << any << ten << true;
        QTest::newRow("arr late") << JourneyRequest::Arrival << any << ten.addSecs(60) << false;
        // An invalid QDateTime sorts before any valid one. It is therefore too early as a
        // departure but counts as in time for an arrival.
        QTest::newRow("arr invalid") << JourneyRequest::Arrival << any << QDateTime() << true;
    }

    void testRequestTime()
    {
        QFETCH(JourneyRequest::DateTimeMode, mode);
        QFETCH(QDateTime, departure);
        QFETCH(QDateTime, arrival);
        QFETCH(bool, result);

        JourneyRequest req;
        req.setDateTime(QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone("Europe/Belgrade")));
        req.setDateTimeMode(mode);
        QCOMPARE(isJourneyInRequestTime(departure, arrival, req), result);
    }
};

QTEST_GUILESS_MAIN(StationNameUtilTest)

#include "stationnameutiltest.moc"
