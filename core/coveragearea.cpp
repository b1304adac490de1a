/*
 * Decides whether a place lies in the area a backend has data for, from polygons or from sorted
 * region codes. An area is built from a JSON object, which either holds its polygons or names a
 * geometry file; that file is read when the first location with a coordinate is tested. Polygons,
 * where there are some, settle the answer for a coordinate. Otherwise the country is looked up in
 * the regions by binary search, which relies on the setter having sorted them.
 */
#include "coveragearea.h"
#include "coveragearea_p.h"

#include "datatypes_p.h"
#include "geojson_p.h"
#include "location.h"
#include "logging_p.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

MOVARI_MAKE_GADGET(CoverageArea)
MOVARI_MAKE_PROPERTY(CoverageArea, CoverageArea::Type, type, setType)
MOVARI_MAKE_PROPERTY(CoverageArea, QStringList, uicCompanyCodes, setUicCompanyCodes)
MOVARI_MAKE_PROPERTY(CoverageArea, QStringList, vdvOrganizationIds, setVdvOrganizationIds)

QStringList CoverageArea::regions() const
{
    return d->regions;
}

void CoverageArea::setRegions(const QStringList &regions)
{
    // the lookups binary-search the regions
    d->regions = regions;
    std::sort(d->regions.begin(), d->regions.end());
}

// "UN" counts only as the sole entry; next to other codes it is an ordinary string.
static bool isWorld(const QStringList &regions)
{
    return regions.size() == 1 && regions.at(0) == "UN"_L1;
}

void CoverageAreaPrivate::setArea(std::vector<QPolygonF> &&polygons) const
{
    area = std::move(polygons);
    areaBoxes.clear();
    areaBoxes.reserve(area.size());
    // Uniting a null rectangle with another yields the other, so the first polygon's box is taken
    // over unchanged.
    boundingBox = QRectF();
    for (const auto &polygon : area) {
        areaBoxes.push_back(polygon.boundingRect());
        boundingBox = boundingBox.united(areaBoxes.back());
    }
}

void CoverageAreaPrivate::loadAreaFile() const
{
    if (areaFileLoaded || areaFile.isEmpty()) {
        return;
    }
    // A built-in resource that fails now fails on every later attempt too: try once,
    // report once, and answer from the regions from then on.
    areaFileLoaded = true;

    QFile file(":/org.halvo.movari/networks/geometry/"_L1 + areaFile);
    if (!file.open(QFile::ReadOnly)) {
        qCWarning(coreLog) << "reading coverage area file failed:" << areaFile << file.errorString();
        return;
    }
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(coreLog) << "reading coverage area file failed:" << areaFile << error.errorString();
        return;
    }
    setArea(readGeoJsonPolygons(doc.object()));
}

bool CoverageArea::isEmpty() const
{
    return d->regions.isEmpty() && d->area.empty();
}

bool CoverageArea::isGlobal() const
{
    if (isWorld(d->regions)) {
        return true;
    }
    // x is longitude and y latitude, so top(), the smallest y, is the southern edge.
    const auto &box = d->boundingBox;
    return qFuzzyCompare(box.left(), -180.0) && qFuzzyCompare(box.top(), -90.0)
        && qFuzzyCompare(box.right(), 180.0) && qFuzzyCompare(box.bottom(), 90.0);
}

bool CoverageArea::coversLocation(const Location &location) const
{
    if (location.hasCoordinate()) {
        d->loadAreaFile();
        if (!d->area.empty()) {
            const QPointF point(location.longitude(), location.latitude());
            if (!d->boundingBox.contains(point)) {
                return false;
            }
            for (std::size_t i = 0; i < d->area.size(); ++i) {
                if (d->areaBoxes[i].contains(point) && d->area[i].containsPoint(point, Qt::WindingFill)) {
                    return true;
                }
            }
            return false;
        }
    }

    // Reached without a coordinate or without polygons. An unknown country or missing regions
    // cannot rule the area out, so the answer is yes.
    const auto country = location.country();
    if (country.size() != 2 || d->regions.isEmpty() || isWorld(d->regions)) {
        return true;
    }
    // sorted regions are sorted by their first two characters as well
    const auto it = std::lower_bound(d->regions.cbegin(), d->regions.cend(), country, [](const QString &region, const QString &country) {
        return QStringView(region).left(2) < country;
    });
    // The search stops at the first region not below the country, which may belong to another one:
    // with DE-BW, DE-BY and FR, "DE" stops at DE-BW and matches, while "CH" stops there too and
    // fails.
    return it != d->regions.cend() && QStringView(*it).left(2) == country;
}

bool CoverageArea::hasNationWideCoverage(const QString &country) const
{
    // Whole codes are compared, so "DE-BY" alone gives no nationwide coverage of "DE".
    return std::binary_search(d->regions.cbegin(), d->regions.cend(), country);
}

CoverageArea CoverageArea::fromJson(const QJsonObject &obj)
{
    CoverageArea area;
    // Goes through the setter because the lookups need sorted regions.
    area.setRegions(jsonArrayToStringList(obj.value("region"_L1)));
    area.d->uicCompanyCodes = jsonArrayToStringList(obj.value("uicCompanyCodes"_L1));
    area.d->areaFile = obj.value("areaFile"_L1).toString();
    // A named file takes precedence, and an inline area is then ignored.
    if (area.d->areaFile.isEmpty()) {
        area.d->setArea(readGeoJsonPolygons(obj.value("area"_L1).toObject()));
    }
    return area;
}
