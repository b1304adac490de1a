#ifndef MOVARI_LINEMETADATA_H
#define MOVARI_LINEMETADATA_H

#include "line.h"
#include "movari_export.h"

#include <QColor>
#include <QMetaType>
#include <QString>
#include <QUrl>

namespace Movari {

struct LineMetaDataContent;

/** An entry of the built-in line table (name, mode, colour, logos), or none.
 *  A light handle to constant data: copying it copies a pointer. */
class MOVARI_EXPORT LineMetaData
{
    Q_GADGET
    Q_PROPERTY(bool isNull READ isNull)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QColor color READ color)
    Q_PROPERTY(Movari::Line::Mode mode READ mode)
    Q_PROPERTY(QUrl logoUrl READ logoUrl)
    Q_PROPERTY(QUrl modeLogoUrl READ modeLogoUrl)

public:
    LineMetaData() = default;
    explicit LineMetaData(const LineMetaDataContent *record)
        : d(record)
    {
    }

    [[nodiscard]] bool isNull() const
    {
        return !d;
    }
    [[nodiscard]] QString name() const;
    /** Invalid when the line has no colour. */
    [[nodiscard]] QColor color() const;
    [[nodiscard]] Line::Mode mode() const;
    /** Where to download the logo from; empty when there is none. */
    [[nodiscard]] QUrl logoUrl() const;
    [[nodiscard]] QUrl modeLogoUrl() const;

    /** The entry for the line @p name of @p mode near the given coordinate (degrees);
     *  a null entry when the table knows no such line there. */
    [[nodiscard]] static LineMetaData find(double latitude, double longitude, const QString &name, Line::Mode mode);

private:
    const LineMetaDataContent *d = nullptr;
};

}

Q_DECLARE_TYPEINFO(Movari::LineMetaData, Q_PRIMITIVE_TYPE);
Q_DECLARE_METATYPE(Movari::LineMetaData)

#endif
