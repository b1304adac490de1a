#ifndef MOVARI_COVERAGEAREA_H
#define MOVARI_COVERAGEAREA_H

#include "datatypes.h"

#include <QStringList>

namespace Movari {

class CoverageAreaPrivate;
class Location;

/** Where a backend has data: country and subdivision codes, and optionally polygons.
 *
 *  Large polygons live in separate geometry files that are read only when a place
 *  with a coordinate is first tested against them.
 */
class MOVARI_EXPORT CoverageArea
{
public:
    /** Which data the backend has for the area; also the order in which areas are tried. */
    enum Type : int {
        Realtime = 0,
        Regular = 1,
        Any = 2,
    };

private:
    MOVARI_GADGET(CoverageArea)
    Q_ENUM(Type)

    MOVARI_PROPERTY(Movari::CoverageArea::Type, type, setType)
    /** ISO 3166-1 alpha-2 and ISO 3166-2 codes, or "UN" for the whole world; kept sorted. */
    MOVARI_PROPERTY(QStringList, regions, setRegions)
    /** UIC company codes of the covered operators ("0080"). */
    MOVARI_PROPERTY(QStringList, uicCompanyCodes, setUicCompanyCodes)
    MOVARI_PROPERTY(QStringList, vdvOrganizationIds, setVdvOrganizationIds)

public:
    /** No regions and no (loaded) polygons. */
    [[nodiscard]] bool isEmpty() const;
    /** The area covers the whole world, by its regions or by its bounding box. */
    [[nodiscard]] bool isGlobal() const;
    [[nodiscard]] bool coversLocation(const Location &location) const;
    /** The regions contain exactly @p country. */
    [[nodiscard]] bool hasNationWideCoverage(const QString &country) const;

    /** Reads one coverage object of a backend configuration. */
    [[nodiscard]] static CoverageArea fromJson(const QJsonObject &obj);
};

}

MOVARI_DECLARE_GADGET(CoverageArea)

#endif
