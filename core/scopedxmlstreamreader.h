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

private:
    ScopedXmlStreamReader(QXmlStreamReader *reader, ScopedXmlStreamReader *parent);
    [[nodiscard]] bool canAdvance() const;

    QXmlStreamReader *m_reader = nullptr;
    ScopedXmlStreamReader *m_parent = nullptr;
    qint32 m_depth = 1;
    bool m_subReaderActive = false;
};

}

#endif
