#ifndef MOVARI_COVERAGEAREA_P_H
#define MOVARI_COVERAGEAREA_P_H

#include "coveragearea.h"

#include <QPolygonF>
#include <QRectF>
#include <QSharedData>

#include <vector>

namespace Movari {

class CoverageAreaPrivate : public QSharedData
{
public:
    /** Reads the area file on first use; only ever tried once. */
    void loadAreaFile() const;
    void setArea(std::vector<QPolygonF> &&polygons) const;

    CoverageArea::Type type = CoverageArea::Any;
    QStringList regions;
    QStringList uicCompanyCodes;
    QStringList vdvOrganizationIds;
    QString areaFile;

    // The geometry of an area file is filled in lazily into the record that all copies
    // share, hence mutable: loading it is not a change of the value.
    mutable std::vector<QPolygonF> area;
    mutable std::vector<QRectF> areaBoxes; // one per polygon, to skip the polygon test cheaply
    mutable QRectF boundingBox;
    mutable bool areaFileLoaded = false;
};

}

#endif
