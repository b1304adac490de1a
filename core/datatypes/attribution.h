#ifndef MOVARI_ATTRIBUTION_H
#define MOVARI_ATTRIBUTION_H

#include "datatypes.h"

#include <QUrl>

namespace Movari {

class AttributionPrivate;

/** Credit for a data source: its name, a link to it and the licence of the data. */
class MOVARI_EXPORT Attribution
{
    MOVARI_GADGET(Attribution)
    /** Name of the operator or data set. */
    MOVARI_PROPERTY(QString, name, setName)
    /** The source's web page. */
    MOVARI_PROPERTY(QUrl, url, setUrl)
    /** Name of the licence. */
    MOVARI_PROPERTY(QString, license, setLicense)
    /** Link to the licence text. */
    MOVARI_PROPERTY(QUrl, licenseUrl, setLicenseUrl)

    Q_PROPERTY(bool hasLicense READ hasLicense STORED false)
    MOVARI_JSON_LIST(Attribution)

public:
    /** Neither a name nor a licence name. */
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] bool hasLicense() const;

    /** Order of attribution lists: by name, then licence name, both ignoring case. */
    [[nodiscard]] static bool lessThan(const Attribution &lhs, const Attribution &rhs);
    static void sortList(std::vector<Attribution> &attrs);
    /** Inserts @p attr in sort order, or completes the equivalent entry already there. */
    static void addToList(std::vector<Attribution> &attrs, const Attribution &attr);
    static void mergeLists(std::vector<Attribution> &attrs, std::vector<Attribution> &&other);
    static void mergeLists(std::vector<Attribution> &attrs, const std::vector<Attribution> &other);
    /** Takes the url and licence of @p other where @p attr lacks them. */
    static void fillFrom(Attribution &attr, const Attribution &other);
};

}

MOVARI_DECLARE_GADGET(Attribution)

#endif
