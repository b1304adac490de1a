#ifndef MOVARI_STYLEDFRAMESVGITEM_H
#define MOVARI_STYLEDFRAMESVGITEM_H

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

/** An SVG drawing recoloured through a small style sheet and stretched as a nine-patch:
 *  corners keep their size, edges stretch in one direction, the centre in both. */
class StyledFrameSvgItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double borderTop MEMBER m_borderTop NOTIFY borderTopChanged)
    Q_PROPERTY(double borderBottom MEMBER m_borderBottom NOTIFY borderBottomChanged)
    Q_PROPERTY(double borderLeft MEMBER m_borderLeft NOTIFY borderLeftChanged)
    Q_PROPERTY(double borderRight MEMBER m_borderRight NOTIFY borderRightChanged)
    Q_PROPERTY(QColor lineColor MEMBER m_lineColor NOTIFY colorChanged)
    Q_PROPERTY(QColor backgroundColor MEMBER m_backgroundColor NOTIFY colorChanged)
    /** File name or resource path of the drawing. */
    Q_PROPERTY(QString source MEMBER m_source NOTIFY sourceChanged)

public:
    explicit StyledFrameSvgItem(QQuickItem *parent = nullptr);
    ~StyledFrameSvgItem() override;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void borderTopChanged();
    void borderBottomChanged();
    void borderLeftChanged();
    void borderRightChanged();
    void colorChanged();
    void sourceChanged();

private:
    void resetImage();
    void loadSvg();

    double m_borderTop = 0.0;
    double m_borderBottom = 0.0;
    double m_borderLeft = 0.0;
    double m_borderRight = 0.0;
    QColor m_lineColor;
    QColor m_backgroundColor;
    QString m_source;
    /** The rasterised drawing; null until loaded. */
    QImage m_image;
};

#endif
