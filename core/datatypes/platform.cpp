/*
 * Keeps a platform's name, length and sectors, combines two reports of it and converts it to and
 * from JSON. The sector list is handled apart from the generic gadget conversion: it is inserted
 * and read back under its own key. merge() chooses between whole records as soon as either has
 * sectors, and mixes fields only when neither does.
 */
#include "platform.h"
#include "datatypes_p.h"

#include <algorithm>

using namespace Movari;

namespace Movari {
class PlatformPrivate : public QSharedData
{
public:
    QString name;
    std::vector<PlatformSection> sections;
    int length = -1;
};
}

MOVARI_MAKE_GADGET(Platform)
MOVARI_MAKE_PROPERTY(Platform, QString, name, setName)
MOVARI_MAKE_PROPERTY(Platform, int, length, setLength)
MOVARI_MAKE_JSON_LIST(Platform)

std::vector<PlatformSection> Platform::sections() const
{
    return d->sections;
}

std::vector<PlatformSection> Platform::takeSections()
{
    std::vector<PlatformSection> sections;
    sections.swap(d->sections);
    return sections;
}

void Platform::setSections(std::vector<PlatformSection> &&sections)
{
    d->sections = std::move(sections);
}

QVariantList Platform::sectionsVariant() const
{
    QVariantList l;
    l.reserve(qsizetype(d->sections.size()));
    std::copy(d->sections.begin(), d->sections.end(), std::back_inserter(l));
    return l;
}

bool Platform::isEmpty() const
{
    // A length of 0 counts as missing just like -1. Stopover leaves a platform out of its JSON
    // when this is true.
    return d->name.isEmpty() && d->length <= 0 && d->sections.empty();
}

bool Platform::hasAbsoluteLength() const
{
    return d->length > 1;
}

Platform Platform::merge(const Platform &lhs, const Platform &rhs)
{
    // A record with sectors is returned whole, so its sector positions stay with the length they
    // were reported with.
    if (!lhs.d->sections.empty()) {
        return lhs;
    }
    if (!rhs.d->sections.empty()) {
        return rhs;
    }
    // neither has a layout: nothing of what either knows may get lost
    Platform result(lhs);
    if (lhs.d->name.isEmpty()) {
        result.setName(rhs.d->name);
    }
    // Lengths of 0 or less count as unknown: -1 merged with 400 gives 400, while 350 merged with
    // 400 stays 350.
    if (lhs.d->length <= 0 && rhs.d->length > 0) {
        result.setLength(rhs.d->length);
    }
    return result;
}

QJsonObject Platform::toJson(const Platform &platform)
{
    auto obj = gadgetToJson(staticMetaObject, &platform);
    if (!platform.d->sections.empty()) {
        obj.insert(QLatin1String("sections"), PlatformSection::toJson(platform.d->sections));
    }
    return obj;
}

Platform Platform::fromJson(const QJsonObject &obj)
{
    Platform platform;
    gadgetFromJson(staticMetaObject, obj, &platform);
    platform.d->sections = PlatformSection::fromJson(obj.value(QLatin1String("sections")).toArray());
    return platform;
}
