/*
 * Paints an SVG as a nine-patch from a cached raster that is built only when a paint needs it. A
 * change of colour or source drops the raster, and the next paint has loadSvg() put the colours
 * into the style sheet, write that into the SVG's XML and render the result. A border change keeps
 * the raster and only repaints. When loading fails the raster stays null, so nothing is drawn and
 * the next paint tries again.
 */
#include "styledframesvgitem.h"

#include <QFile>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

using namespace Qt::Literals::StringLiterals;

StyledFrameSvgItem::StyledFrameSvgItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(48, 48);
    // borders only move the cuts; colours and source need a new raster
    connect(this, &StyledFrameSvgItem::borderTopChanged, this, [this]() { update(); });
    connect(this, &StyledFrameSvgItem::borderBottomChanged, this, [this]() { update(); });
    connect(this, &StyledFrameSvgItem::borderLeftChanged, this, [this]() { update(); });
    connect(this, &StyledFrameSvgItem::borderRightChanged, this, [this]() { update(); });
    connect(this, &StyledFrameSvgItem::colorChanged, this, &StyledFrameSvgItem::resetImage);
    connect(this, &StyledFrameSvgItem::sourceChanged, this, &StyledFrameSvgItem::resetImage);
}

StyledFrameSvgItem::~StyledFrameSvgItem() = default;

void StyledFrameSvgItem::resetImage()
{
    m_image = QImage();
    update();
}

void StyledFrameSvgItem::loadSvg()
{
    // A null image doubles as the "needs loading" flag, so repeated paints return here without
    // touching the files.
    if (!m_image.isNull() || m_source.isEmpty()) {
        return;
    }

    QFile svgFile(m_source);
    if (!svgFile.open(QFile::ReadOnly)) {
        qWarning() << "Failed to open SVG file:" << svgFile.fileName() << svgFile.errorString();
        return;
    }
    QFile cssFile(u":/org.halvo.movari/ui/assets/style.css"_s);
    if (!cssFile.open(QFile::ReadOnly)) {
        qWarning() << "Failed to open CSS file:" << cssFile.fileName() << cssFile.errorString();
        return;
    }

    // Six digits: the SVG reader paints an eight-digit colour black unless it is opaque,
    // so a translucent colour renders opaque rather than black.
    QString css = QString::fromUtf8(cssFile.readAll());
    // A colour that was not set is an invalid QColor, whose name is "#000000", so it comes out
    // black.
    css.replace("{{fillColor}}"_L1, m_backgroundColor.name(QColor::HexRgb));
    css.replace("{{lineColor}}"_L1, m_lineColor.name(QColor::HexRgb));

    QByteArray styled;
    {
        QXmlStreamReader reader(&svgFile);
        QXmlStreamWriter writer(&styled);
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.tokenType() == QXmlStreamReader::Invalid) {
                continue;
            }
            if (reader.isStartElement() && reader.qualifiedName() == "style"_L1
                && reader.attributes().value("id"_L1) == "current-color-scheme"_L1) {
                writer.writeStartElement(u"style"_s);
                writer.writeAttributes(reader.attributes());
                writer.writeCharacters(css);
                writer.writeEndElement();
                // Skips the old style text together with its end tag, since the writer has already
                // closed the element. Otherwise the old rules would follow the new element as
                // stray text.
                while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::EndElement) {
                }
                continue;
            }
            writer.writeCurrentToken(reader);
        }
    }

    QSvgRenderer renderer(styled);
    const QSize nominal = renderer.defaultSize();
    if (!renderer.isValid() || nominal.isEmpty()) {
        qWarning() << "Failed to read SVG file:" << svgFile.fileName();
        return;
    }
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage image(qRound(nominal.width() * dpr), qRound(nominal.height() * dpr), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
    // Set only after rendering: a painter on an image with a ratio works in logical units, while
    // the rectangle above is in pixels. At ratio 2 a 48 by 48 drawing fills 96 by 96 pixels; with
    // the ratio set earlier it would be drawn twice too large and cut off.
    image.setDevicePixelRatio(dpr);
    m_image = std::move(image);
    setImplicitSize(nominal.width(), nominal.height());
}

void StyledFrameSvgItem::paint(QPainter *painter)
{
    loadSvg();
    if (m_image.isNull()) {
        return;
    }

    const qreal r = m_image.devicePixelRatio();
    const qreal W = m_image.width();
    const qreal H = m_image.height();
    const qreal w = width();
    const qreal h = height();
    // Source cuts are in image pixels, target cuts in item units, so only the source borders are
    // scaled. With a 48 wide drawing, ratio 2 and borders of 8, the source cuts are 0, 16, 80, 96;
    // for an item 200 wide the target cuts are 0, 8, 192, 200.
    const qreal sourceX[] = {0.0, m_borderLeft * r, W - m_borderRight * r, W};
    const qreal sourceY[] = {0.0, m_borderTop * r, H - m_borderBottom * r, H};
    const qreal targetX[] = {0.0, m_borderLeft, w - m_borderRight, w};
    const qreal targetY[] = {0.0, m_borderTop, h - m_borderBottom, h};

    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) {
            const QRectF source(QPointF(sourceX[col], sourceY[row]), QPointF(sourceX[col + 1], sourceY[row + 1]));
            const QRectF target(QPointF(targetX[col], targetY[row]), QPointF(targetX[col + 1], targetY[row + 1]));
            // an item smaller than its borders would otherwise get mirrored pieces
            if (source.width() <= 0 || source.height() <= 0 || target.width() <= 0 || target.height() <= 0) {
                continue;
            }
            painter->drawImage(target, m_image, source);
        }
    }
}
