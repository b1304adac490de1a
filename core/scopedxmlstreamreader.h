#ifndef MOVARI_SCOPEDXMLSTREAMREADER_H
#define MOVARI_SCOPEDXMLSTREAMREADER_H

#include "movari_export.h"

#include <QXmlStreamReader>

namespace Movari {

/** A view of a streaming XML reader limited to the subtree of one element.
 *
 *  depth is the number of elements of this scope that are open after the current token, the
 *  scope's own element counting as 1: a start tag counts when it is read, an end tag when it is
 *  read, also by readElementText(). A sub-reader hands the end of its element back to its parent
 *  when it is destroyed, so every end tag is counted exactly once per scope.
 *
 *  Calling order: position the scope on a start tag (readNextElement()/readNextSibling()), test it
 *  with isElement(), then read its text or hand a subReader() to a sub-parser. While a sub-reader
 *  exists its parent does not advance. When it is gone, the stream is on the end tag of its
 *  element if it advanced at all, or still on its start tag, which the parent's readNextSibling()
 *  then skips as a whole.
 *
 *  Not copyable: the destructor moves the shared stream, so a copy would move it twice.
 */
class MOVARI_EXPORT ScopedXmlStreamReader
{
public:
    /** Top-level scope over @p reader in its current state. */
    explicit ScopedXmlStreamReader(QXmlStreamReader &reader);
    ScopedXmlStreamReader(const ScopedXmlStreamReader &) = delete;
    ScopedXmlStreamReader &operator=(const ScopedXmlStreamReader &) = delete;
    /** Reads on to the end of this scope's element, unless it never left its start tag. */
    ~ScopedXmlStreamReader();

    /** Next start tag anywhere inside this scope, descending into children; false at the end of the scope. */
    bool readNextElement();
    /** Next start tag on the current level, skipping the current element's subtree; false at the end of the enclosing level. */
    bool readNextSibling();
    /** A scope limited to the element whose start tag is the current token. */
    [[nodiscard]] ScopedXmlStreamReader subReader();

    [[nodiscard]] QXmlStreamAttributes attributes() const;
    [[nodiscard]] QStringView name() const;
    /** Text of the current element, read up to and including its end tag. */
    QString readElementText(QXmlStreamReader::ReadElementTextBehaviour behaviour = QXmlStreamReader::ErrorOnUnexpectedElement);
    /** The current element's name is @p name (Latin-1), case-sensitive. */
    [[nodiscard]] bool isElement(const char *name) const;

    /** Ends @p reader with an error when its current token is a document type declaration, and
     *  returns true then. Answers of services come without one, and the entities it declares
     *  could expand a small answer into megabytes. Every reader of a service's XML calls this
     *  for each token (the scopes do it themselves). */
    static bool refuseDocumentType(QXmlStreamReader &reader);

    /** Elements nested deeper than this below a top-level scope end the stream with an error,
     *  so that a reader that recurses per level has a bounded stack. Answers of services nest
     *  a few dozen levels at most. */
    static constexpr qint32 maximumDepth = 256;

    /** For readers that loop over a QXmlStreamReader themselves, after each token: ends
     *  @p reader with an error as the scopes do, for a document type declaration or an element
     *  nested deeper than maximumDepth, and returns true then. @p depth counts the open
     *  elements; it starts at 0 and this function keeps it. */
    static bool refuseToken(QXmlStreamReader &reader, qint32 &depth);

private:
    ScopedXmlStreamReader(QXmlStreamReader *reader, ScopedXmlStreamReader *parent);
    [[nodiscard]] bool canAdvance() const;
    // counts a start tag just read; false when it nests too deeply, the stream then has an error
    [[nodiscard]] bool enterElement();
    // reads on until only @p depth elements of this scope are open; false when the stream ended first
    bool readToDepth(qint32 depth);

    QXmlStreamReader *m_reader = nullptr;
    ScopedXmlStreamReader *m_parent = nullptr;
    // elements open outside this scope
    qint32 m_outerDepth = 0;
    qint32 m_depth = 1;
    bool m_subReaderActive = false;
};

}

#endif
