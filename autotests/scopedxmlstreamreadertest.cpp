/*
 * Drives ScopedXmlStreamReader over small documents in memory and compares what it hands out with
 * what is expected. The scopes under test share one QXmlStreamReader, so reading in a sub-reader
 * moves the stream for its parent too, and the sub-reader has to be destroyed before the parent
 * can read on. Many walks are scripts of one-letter steps that one interpreter turns into a trace
 * string; separate tests cover the blocked parent, name comparison, refused document types, the
 * nesting bound and the destructor. Errors are checked on the shared stream, where they outlive
 * the scopes.
 */
#include "scopedxmlstreamreader.h"

#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Movari;

namespace {
// how deep a reader that recurses for each element got
int descend(ScopedXmlStreamReader &&reader)
{
    // Counts levels, not elements: for <a><b/><c/></a> read from the document, b and c give 1 + 0
    // each, so the result for a is 1 + 1 = 2.
    int deepest = 0;
    while (reader.readNextSibling()) {
        // The temporary sub-reader dies at the end of this statement, before the loop asks for the
        // next sibling. One that lived longer would block the parent and end the loop early.
        deepest = std::max(deepest, 1 + descend(reader.subReader()));
    }
    return deepest;
}
}

class ScopedXmlStreamReaderTest : public QObject
{
    Q_OBJECT
private:
    /* Runs a small script against nested scopes and returns what each step saw:
     *   E readNextElement, S readNextSibling (element name, or "-" for false),
     *   T readElementText (the text in quotes), [ enter a sub-reader, ] leave it,
     *   @ the current token ("<name" start tag, "/name" end tag, "#" anything else). */
    static QString run(QXmlStreamReader &xml, const QString &script)
    {
        QStringList trace;
        // Scopes sit on the heap so their addresses stay put when the vector grows. The last entry
        // is the innermost scope, the one the next step acts on.
        std::vector<std::unique_ptr<ScopedXmlStreamReader>> scopes;
        scopes.emplace_back(new ScopedXmlStreamReader(xml));
        for (const auto op : script) {
            auto &scope = *scopes.back();
            switch (op.toLatin1()) {
            case 'E':
                trace.push_back(scope.readNextElement() ? scope.name().toString() : QStringLiteral("-"));
                break;
            case 'S':
                trace.push_back(scope.readNextSibling() ? scope.name().toString() : QStringLiteral("-"));
                break;
            case 'T':
                trace.push_back(QLatin1Char('\'') + scope.readElementText() + QLatin1Char('\''));
                break;
            case '[':
                scopes.emplace_back(new ScopedXmlStreamReader(scope.subReader()));
                break;
            case ']':
                // Destroying the scope is what moves the stream on: if anything was read in it,
                // its destructor reads to the end tag of the element it was opened on.
                scopes.pop_back();
                break;
            case '@':
                if (xml.isStartElement()) {
                    trace.push_back(QLatin1Char('<') + xml.name().toString());
                } else if (xml.isEndElement()) {
                    trace.push_back(QLatin1Char('/') + xml.name().toString());
                } else {
                    trace.push_back(QStringLiteral("#"));
                }
                break;
            }
        }
        return trace.join(QLatin1Char(' '));
    }

private Q_SLOTS:
    void testScript_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("onRoot"); // top-level scope on the root's start tag, else on the document
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("trace");

        const QByteArray abcd = "<a><b><c/></b><d/></a>";
        QTest::newRow("descend") << abcd << true << QStringLiteral("EEEEE") << QStringLiteral("b c d - -");
        QTest::newRow("siblings") << abcd << true << QStringLiteral("SSS") << QStringLiteral("b d -");
        // Closing the sub-reader after c puts the stream on b's end tag. The parent has to see
        // that this tag closes b and not its own level, and go on to d.
        QTest::newRow("sub read child") << abcd << true << QStringLiteral("S[E]@S") << QStringLiteral("b c /b d");
        // A sub-reader that never read leaves the stream on b's start tag, so here the parent
        // itself has to skip b's content to reach d.
        QTest::newRow("sub untouched") << abcd << true << QStringLiteral("S[]@S") << QStringLiteral("b <b d");
        QTest::newRow("sub to its end") << abcd << true << QStringLiteral("S[SS]@SS") << QStringLiteral("b c - /b d -");
        QTest::newRow("sub text of child then leave")
            << QByteArray("<a><b><c>x</c><e/></b><d/></a>") << true << QStringLiteral("S[ET]@S") << QStringLiteral("b c 'x' /b d");
        QTest::newRow("sub text of last child then leave")
            << QByteArray("<a><b><e/><c>x</c></b><d/></a>") << true << QStringLiteral("S[SST]@S") << QStringLiteral("b e c 'x' /b d");
        QTest::newRow("sub text of own element")
            << QByteArray("<a><b>text</b><d/></a>") << true << QStringLiteral("S[T]@S") << QStringLiteral("b 'text' /b d");
        // Reading the text leaves the stream on the element's end tag. Taken for the end of the
        // level, that tag would make the next S return false and d would be missed.
        QTest::newRow("text then sibling")
            << QByteArray("<a><b>t1</b><d>t2</d><e/></a>") << true << QStringLiteral("STSTS") << QStringLiteral("b 't1' d 't2' e");
        QTest::newRow("text then descend")
            << QByteArray("<a><b>t1</b><d><e/></d></a>") << true << QStringLiteral("ETEE") << QStringLiteral("b 't1' d e");
        QTest::newRow("nested scopes")
            << QByteArray("<a><b><c><x/></c><y/></b><d/></a>") << true << QStringLiteral("S[S[S]S]SS") << QStringLiteral("b c x y d -");
        QTest::newRow("nested scopes left early")
            << QByteArray("<a><b><c><x><z/></x></c><y/></b><d/></a>") << true << QStringLiteral("S[S[SE]]@SS") << QStringLiteral("b c x z /b d -");
        // The third step looks for a sibling of c, meets b's end tag and gives false. The fourth
        // goes on from there one level up and finds d.
        QTest::newRow("end of level then next level")
            << QByteArray("<a><b><c/></b><d/></a>") << true << QStringLiteral("EESS") << QStringLiteral("b c - d");
        QTest::newRow("document scope")
            << QByteArray("<?xml version=\"1.0\"?><root><a/><b/></root>") << false << QStringLiteral("S[SS]S") << QStringLiteral("root a b -");
        QTest::newRow("document descend")
            << QByteArray("<root><a>1</a><b/></root>") << false << QStringLiteral("EETEE") << QStringLiteral("root a '1' b -");
        QTest::newRow("whitespace and comments")
            << QByteArray("<a>\n  <!-- c -->\n  <b>x</b>\n  <d/>\n</a>") << true << QStringLiteral("STS@S") << QStringLiteral("b 'x' d <d -");
        // Input that ends too early puts an error on the stream, and from then on both kinds of
        // step keep giving false.
        QTest::newRow("truncated") << QByteArray("<a><b><c>") << true << QStringLiteral("EEEES") << QStringLiteral("b c - - -");
        QTest::newRow("truncated in sub") << QByteArray("<a><b><c>") << true << QStringLiteral("S[E]SS") << QStringLiteral("b c - -");
        QTest::newRow("malformed") << QByteArray("<a><b></c><d/></a>") << true << QStringLiteral("SSSS") << QStringLiteral("b - - -");
    }
    void testScript()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, onRoot);
        QFETCH(QString, script);
        QFETCH(QString, trace);
        QXmlStreamReader reader(xml);
        if (onRoot) {
            QVERIFY(reader.readNextStartElement());
        }
        QCOMPARE(run(reader, script), trace);
    }

    void testParentWaitsForSubReader()
    {
        QXmlStreamReader xml(QByteArray("<a><b><c/></b><d/></a>"));
        QVERIFY(xml.readNextStartElement());
        ScopedXmlStreamReader top(xml);
        QVERIFY(top.readNextSibling());
        {
            auto sub = top.subReader();
            // With sub alive the parent gives false or an empty string and leaves the stream where
            // it is. That sub still finds c afterwards proves that none of these calls consumed
            // it.
            QVERIFY(!top.readNextSibling());
            QVERIFY(!top.readNextElement());
            QCOMPARE(top.readElementText(), QString());
            QVERIFY(sub.readNextElement());
            QVERIFY(sub.isElement("c"));
        }
        QVERIFY(top.readNextSibling());
        QVERIFY(top.isElement("d"));
    }

    void testElementAccess()
    {
        QXmlStreamReader xml(QByteArray("<Root><Stop id=\"42\" name=\"X\"/></Root>"));
        ScopedXmlStreamReader top(xml);
        QVERIFY(top.readNextElement());
        QVERIFY(top.isElement("Root"));
        QVERIFY(!top.isElement("root"));
        // A shorter and a longer name catch a comparison that stops at the end of the shorter
        // string.
        QVERIFY(!top.isElement("Roo"));
        QVERIFY(!top.isElement("RootX"));
        QVERIFY(top.readNextElement());
        QCOMPARE(top.name(), QStringView(u"Stop"));
        QCOMPARE(top.attributes().value(QLatin1String("id")), QStringView(u"42"));
        QCOMPARE(top.attributes().size(), 2);
    }

    void testDocumentTypeRefused_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("refused");
        QTest::newRow("internal subset") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x\">]><a><b>&e;</b></a>") << true;
        QTest::newRow("external identifier") << QByteArray("<!DOCTYPE a SYSTEM \"a.dtd\"><a><b/></a>") << true;
        QTest::newRow("none") << QByteArray("<?xml version=\"1.0\"?><!-- c --><a><b/></a>") << false;
    }
    void testDocumentTypeRefused()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, refused);
        QXmlStreamReader stream(xml);
        {
            ScopedXmlStreamReader top(stream);
            // The prolog is read on the way to the root, so a document type in it already fails
            // the first read, while an XML declaration or a comment does not.
            QCOMPARE(top.readNextElement(), !refused);
            QCOMPARE(stream.hasError(), refused);
            if (refused) {
                // the stream ends at the declaration: nothing after it is read
                QCOMPARE(stream.error(), QXmlStreamReader::CustomError);
                QVERIFY(!top.readNextElement());
                QVERIFY(!top.readNextSibling());
            }
        }
        // Checked again once the scope is gone: its destructor must neither clear the error nor
        // raise one for the accepted document.
        QCOMPARE(stream.hasError(), refused);
    }

    // every way through a document stops at the same depth: descending, recursing per level
    // with sub-readers, skipping a subtree and leaving a scope early
    void testNestingBound_data()
    {
        QTest::addColumn<QString>("walk");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("refused");
        constexpr int bound = ScopedXmlStreamReader::maximumDepth;
        for (const char *walk : {"descend", "recurse", "skip", "leave", "loop"}) {
            const auto name = QString::fromLatin1(walk);
            QTest::addRow("%s, at the bound", qPrintable(name)) << name << bound << false;
            QTest::addRow("%s, one deeper", qPrintable(name)) << name << bound + 1 << true;
            QTest::addRow("%s, far deeper", qPrintable(name)) << name << 50000 << true;
        }
    }
    void testNestingBound()
    {
        QFETCH(QString, walk);
        QFETCH(int, depth);
        QFETCH(bool, refused);
        const auto xml = QByteArray("<e>").repeated(depth) + QByteArray("</e>").repeated(depth);
        QXmlStreamReader stream(xml);
        if (walk == u"descend") {
            ScopedXmlStreamReader top(stream);
            int elements = 0;
            while (top.readNextElement()) {
                ++elements;
            }
            // Elements down to the bound are still handed out and the one below it is not, so a
            // deeper document counts exactly maximumDepth.
            QCOMPARE(elements, refused ? ScopedXmlStreamReader::maximumDepth : depth);
        } else if (walk == u"recurse") {
            QCOMPARE(descend(ScopedXmlStreamReader(stream)), refused ? ScopedXmlStreamReader::maximumDepth : depth);
        } else if (walk == u"skip") {
            ScopedXmlStreamReader top(stream);
            QVERIFY(top.readNextSibling());
            QVERIFY(top.readNextElement());
            // False in each row, as the second e has no sibling. Whether the skipped subtree went
            // past the bound shows in the stream error checked below.
            QVERIFY(!top.readNextSibling());
        } else if (walk == u"leave") {
            ScopedXmlStreamReader top(stream);
            QVERIFY(top.readNextSibling());
            // Declared after top, so destroyed first at the end of this block. Its destructor
            // reads the rest of the subtree and meets the bound there, before the error checks
            // below run.
            auto sub = top.subReader();
            QVERIFY(sub.readNextElement());
        } else {
            // Code that reads the stream without a scope can apply the same bound. The count lives
            // outside the loop because it has to carry over from token to token.
            qint32 open = 0;
            while (!stream.atEnd() && !stream.hasError()) {
                stream.readNext();
                if (ScopedXmlStreamReader::refuseToken(stream, open)) {
                    break;
                }
            }
        }
        QCOMPARE(stream.hasError(), refused);
        if (refused) {
            QCOMPARE(stream.error(), QXmlStreamReader::CustomError);
        }
    }

    void testDestructorReadsToEnd()
    {
        // a sub-parser that stops early still leaves the stream on its element's end tag
        QXmlStreamReader xml(QByteArray("<a><b><c><x/><y>t</y></c><z/></b><d/></a>"));
        QVERIFY(xml.readNextStartElement());
        ScopedXmlStreamReader top(xml);
        QVERIFY(top.readNextSibling());
        {
            auto sub = top.subReader();
            QVERIFY(sub.readNextElement());
            QVERIFY(sub.readNextElement());
            QVERIFY(sub.isElement("x"));
        }
        // From x the destructor had to pass y with its text, c's end tag and z. Stopping at the
        // first end tag it met would have left the stream on x.
        QVERIFY(xml.isEndElement());
        QCOMPARE(xml.name(), QStringView(u"b"));
        QVERIFY(top.readNextSibling());
        QVERIFY(top.isElement("d"));
        QVERIFY(!top.readNextSibling());
    }
};

QTEST_GUILESS_MAIN(ScopedXmlStreamReaderTest)

#include "scopedxmlstreamreadertest.moc"
