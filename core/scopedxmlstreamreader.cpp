/*
 * Walks one shared QXmlStreamReader in nested scopes, each counting the open elements of its own
 * subtree in m_depth. Start tags met while advancing pass through enterElement(), which also
 * checks the nesting limit; end tags lower the count, and at 0 the scope reads no further.
 * subReader() blocks the parent until the sub-reader's destructor has settled the parent's count.
 * A refused token raises an error on the shared stream, which stops the outer scopes as well.
 */
#include "scopedxmlstreamreader.h"

using namespace Movari;

// On a fresh stream m_depth is 1 before a tag is read, so the root element brings it to 2 and
// readNextSibling() finds it like a child.
ScopedXmlStreamReader::ScopedXmlStreamReader(QXmlStreamReader &reader)
    : m_reader(&reader)
{
}

// If the parent has m_outerDepth 0 and m_depth 3, m_outerDepth is 2 here; 2 + 1 equals 0 + 3, so
// the nesting limit counts from the top-level scope.
ScopedXmlStreamReader::ScopedXmlStreamReader(QXmlStreamReader *reader, ScopedXmlStreamReader *parent)
    : m_reader(reader)
    , m_parent(parent)
    // the parent counts our element as open, we count it as our first level
    , m_outerDepth(parent->m_outerDepth + parent->m_depth - 1)
{
}

ScopedXmlStreamReader::~ScopedXmlStreamReader()
{
    // still on our own start tag: leave it to the parent to skip the element whole
    const bool untouched = m_depth == 1 && m_reader->isStartElement();
    // Once the own end tag was read m_depth is 0 and nothing more is consumed. On a child's start
    // tag m_depth is at least 2, so that is not taken for untouched.
    if (!untouched) {
        readToDepth(0);
    }
    if (m_parent) {
        m_parent->m_subReaderActive = false;
        // the stream is on our end tag now, which closes an element the parent counted as open
        if (m_depth == 0) {
            --m_parent->m_depth;
        }
    }
}

bool ScopedXmlStreamReader::canAdvance() const
{
    return !m_subReaderActive && m_depth > 0 && !m_reader->atEnd() && !m_reader->hasError();
}

bool ScopedXmlStreamReader::enterElement()
{
    // the elements open around the start tag, in the count refuseToken() keeps
    qint32 depth = m_outerDepth + m_depth - 1;
    ++m_depth;
    return !refuseToken(*m_reader, depth);
}

bool ScopedXmlStreamReader::readToDepth(qint32 depth)
{
    // A refused token raises a stream error, which ends this loop, so the results of the checks
    // can be ignored.
    while (m_depth > depth && !m_reader->atEnd() && !m_reader->hasError()) {
        switch (m_reader->readNext()) {
        case QXmlStreamReader::StartElement:
            (void)enterElement();
            break;
        case QXmlStreamReader::EndElement:
            --m_depth;
            break;
        default:
            (void)refuseDocumentType(*m_reader);
            break;
        }
    }
    return m_depth <= depth;
}

bool ScopedXmlStreamReader::readNextElement()
{
    if (!canAdvance()) {
        return false;
    }
    while (!m_reader->atEnd() && !m_reader->hasError()) {
        switch (m_reader->readNext()) {
        case QXmlStreamReader::StartElement:
            return enterElement();
        case QXmlStreamReader::EndElement:
            if (--m_depth <= 0) {
                return false;
            }
            break;
        default:
            if (refuseDocumentType(*m_reader)) {
                return false;
            }
            break;
        }
    }
    return false;
}

bool ScopedXmlStreamReader::readNextSibling()
{
    if (!canAdvance()) {
        return false;
    }
    if (m_reader->isStartElement()) {
        if (m_depth == 1) {
            // our own start tag: the first child
            return readNextElement();
        }
        // On a child with m_depth 2 this reads to its end tag, leaving 1; the next start tag
        // brings 2 again, which is level + 1.
        if (!readToDepth(m_depth - 1)) {
            return false;
        }
    }
    const auto level = m_depth;
    while (!m_reader->atEnd() && !m_reader->hasError()) {
        switch (m_reader->readNext()) {
        case QXmlStreamReader::StartElement:
            if (!enterElement()) {
                return false;
            }
            if (m_depth == level + 1) {
                return true;
            }
            break;
        case QXmlStreamReader::EndElement:
            // The enclosing element has ended and is no longer counted, so another call goes on
            // one level further out.
            if (--m_depth < level) {
                return false;
            }
            break;
        default:
            if (refuseDocumentType(*m_reader)) {
                return false;
            }
            break;
        }
    }
    return false;
}

ScopedXmlStreamReader ScopedXmlStreamReader::subReader()
{
    m_subReaderActive = true;
    return ScopedXmlStreamReader(m_reader, this);
}

QXmlStreamAttributes ScopedXmlStreamReader::attributes() const
{
    return m_reader->attributes();
}

QStringView ScopedXmlStreamReader::name() const
{
    return m_reader->name();
}

QString ScopedXmlStreamReader::readElementText(QXmlStreamReader::ReadElementTextBehaviour behaviour)
{
    if (m_subReaderActive || !m_reader->isStartElement()) {
        return {};
    }
    auto text = m_reader->readElementText(behaviour);
    // After an error the stream is not on the end tag and the count stays. Child elements open and
    // close within the call, so one decrement is enough.
    if (m_reader->isEndElement()) {
        --m_depth;
    }
    return text;
}

bool ScopedXmlStreamReader::isElement(const char *name) const
{
    // QXmlStreamReader::name() leaves out the namespace prefix, so "b" also matches p:b.
    return m_reader->name() == QLatin1StringView(name);
}

bool ScopedXmlStreamReader::refuseDocumentType(QXmlStreamReader &reader)
{
    if (reader.tokenType() != QXmlStreamReader::DTD) {
        return false;
    }
    reader.raiseError(QStringLiteral("Document type declarations are not accepted."));
    return true;
}

bool ScopedXmlStreamReader::refuseToken(QXmlStreamReader &reader, qint32 &depth)
{
    switch (reader.tokenType()) {
    case QXmlStreamReader::StartElement:
        // Level 256 still passes, 257 raises the error.
        if (++depth > maximumDepth) {
            reader.raiseError(QStringLiteral("Elements are nested too deeply."));
            return true;
        }
        return false;
    case QXmlStreamReader::EndElement:
        --depth;
        return false;
    default:
        return refuseDocumentType(reader);
    }
}
