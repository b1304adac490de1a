/*
 * Keeps a journey section's geometry as an ordered list of PathSection and answers questions about
 * the whole from its parts. Length is summed over the list, the end points come from its two ends,
 * and JSON conversion is left to PathSection.
 */
#include "path.h"
#include "datatypes_p.h"

#include <algorithm>
#include <limits>

using namespace Movari;

namespace Movari {
class PathPrivate : public QSharedData
{
public:
    std::vector<PathSection> sections;
};
}

MOVARI_MAKE_GADGET(Path)

bool Path::isEmpty() const
{
    return d->sections.empty();
}

std::vector<PathSection> Path::sections() const
{
    return d->sections;
}

std::vector<PathSection> Path::takeSections()
{
    std::vector<PathSection> sections;
    sections.swap(d->sections);
    return sections;
}

void Path::setSections(std::vector<PathSection> &&sections)
{
    d->sections = std::move(sections);
}

int Path::sectionCount() const
{
    return int(d->sections.size());
}

int Path::distance() const
{
    // Each section's distance can already be as large as an int holds, so two of them could
    // overflow one. The sum is therefore 64 bits wide and capped on return. Gaps between sections
    // add nothing.
    qint64 dist = 0;
    for (const auto &section : d->sections) {
        dist += section.distance();
    }
    return int(std::min<qint64>(dist, std::numeric_limits<int>::max()));
}

QPointF Path::startPoint() const
{
    // Only the first section is asked: if it has no points the result is (0, 0), even when later
    // sections have some.
    return d->sections.empty() ? QPointF() : d->sections.front().startPoint();
}

QPointF Path::endPoint() const
{
    return d->sections.empty() ? QPointF() : d->sections.back().endPoint();
}

QJsonObject Path::toJson(const Path &path)
{
    return QJsonObject{
        {QLatin1String("sections"), PathSection::toJson(path.d->sections)},
    };
}

Path Path::fromJson(const QJsonObject &obj)
{
    Path path;
    path.d->sections = PathSection::fromJson(obj.value(QLatin1String("sections")).toArray());
    return path;
}
