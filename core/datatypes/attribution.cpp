/*
 * Builds and maintains sorted lists of data source credits. Adding an entry uses a binary search,
 * so the list must already be in lessThan order, and merging into a non-empty list adds entries
 * one by one the same way. An equivalent entry is completed in place, which leaves its sort keys
 * and position unchanged.
 */
#include "attribution.h"
#include "datatypes_p.h"

#include <algorithm>

using namespace Movari;

namespace Movari {
class AttributionPrivate : public QSharedData
{
public:
    QString name;
    QUrl url;
    QString license;
    QUrl licenseUrl;
};
}

MOVARI_MAKE_GADGET(Attribution)
MOVARI_MAKE_PROPERTY(Attribution, QString, name, setName)
MOVARI_MAKE_PROPERTY(Attribution, QUrl, url, setUrl)
MOVARI_MAKE_PROPERTY(Attribution, QString, license, setLicense)
MOVARI_MAKE_PROPERTY(Attribution, QUrl, licenseUrl, setLicenseUrl)
MOVARI_MAKE_JSON_LIST(Attribution)

bool Attribution::isEmpty() const
{
    // Links don't count: an entry with only a url is empty, and addToList drops it.
    return d->name.isEmpty() && d->license.isEmpty();
}

bool Attribution::hasLicense() const
{
    return !d->license.isEmpty() || !d->licenseUrl.isEmpty();
}

bool Attribution::lessThan(const Attribution &lhs, const Attribution &rhs)
{
    // "Abc" and "ABC" compare equal here, so their licence names decide the order.
    const auto nameCmp = QString::compare(lhs.d->name, rhs.d->name, Qt::CaseInsensitive);
    if (nameCmp) {
        return nameCmp < 0;
    }
    return QString::compare(lhs.d->license, rhs.d->license, Qt::CaseInsensitive) < 0;
}

void Attribution::sortList(std::vector<Attribution> &attrs)
{
    std::sort(attrs.begin(), attrs.end(), &Attribution::lessThan);
}

void Attribution::addToList(std::vector<Attribution> &attrs, const Attribution &attr)
{
    if (attr.isEmpty()) {
        return;
    }
    const auto it = std::lower_bound(attrs.begin(), attrs.end(), attr, &Attribution::lessThan);
    // The search yields the first entry not less than attr. If that one differs in name or
    // licence, no equivalent exists and it marks the insertion point.
    if (it != attrs.end() && QString::compare((*it).d->name, attr.d->name, Qt::CaseInsensitive) == 0
        && QString::compare((*it).d->license, attr.d->license, Qt::CaseInsensitive) == 0) {
        fillFrom(*it, attr);
    } else {
        attrs.insert(it, attr);
    }
}

void Attribution::mergeLists(std::vector<Attribution> &attrs, std::vector<Attribution> &&other)
{
    if (attrs.empty()) {
        attrs = std::move(other);
        // The order of the incoming list isn't assumed, and later addToList calls rely on it.
        sortList(attrs);
        return;
    }
    for (const auto &attr : other) {
        addToList(attrs, attr);
    }
}

void Attribution::mergeLists(std::vector<Attribution> &attrs, const std::vector<Attribution> &other)
{
    for (const auto &attr : other) {
        addToList(attrs, attr);
    }
}

void Attribution::fillFrom(Attribution &attr, const Attribution &other)
{
    if (!attr.d->url.isValid() && other.d->url.isValid()) {
        attr.setUrl(other.d->url);
    }
    // Name and link are copied as a pair, so one source's licence name can't end up beside
    // another's link.
    if (!attr.hasLicense() && other.hasLicense()) {
        attr.setLicense(other.d->license);
        attr.setLicenseUrl(other.d->licenseUrl);
    }
}

QJsonObject Attribution::toJson(const Attribution &attr)
{
    return gadgetToJson(staticMetaObject, &attr);
}

Attribution Attribution::fromJson(const QJsonObject &obj)
{
    Attribution attr;
    // A proprietary entry yields an empty attribution, which addToList ignores.
    if (obj.value(QLatin1String("isProprietary")).toBool()) {
        return attr;
    }
    gadgetFromJson(staticMetaObject, obj, &attr);
    if (attr.url().isEmpty()) {
        attr.setUrl(QUrl(obj.value(QLatin1String("homepage")).toString(), QUrl::TolerantMode));
    }
    return attr;
}
