#ifndef MOVARI_HAFASBACKEND_H
#define MOVARI_HAFASBACKEND_H

#include "abstractbackend.h"
#include "hafaslinemodemapentry.h"

#include <QJsonArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace Movari {

class Location;

/** Options shared by every HAFAS backend: the endpoint, the product classes and the
 *  identifier types of the service's stations. Only its subclasses are instantiated.
 */
class MOVARI_EXPORT HafasBackend : public AbstractBackend
{
    Q_GADGET
    Q_PROPERTY(QString endpoint MEMBER m_endpoint)
    /** Array of {"bitmasks": [int], "mode": Line::Mode name}. */
    Q_PROPERTY(QJsonArray products READ products WRITE setProducts)
    Q_PROPERTY(QString locationIdentifierType MEMBER m_locationIdentifierType)
    Q_PROPERTY(QString standardLocationIdentifierType MEMBER m_standardLocationIdentifierType)
    /** UIC country codes whose station codes the service uses as its own identifiers. */
    Q_PROPERTY(QJsonArray standardLocationIdentifierCountries READ standardLocationIdentifierCountries WRITE setStandardLocationIdentifierCountries)

public:
    ~HafasBackend() override;

    void setProducts(const QJsonArray &products);
    void setStandardLocationIdentifierCountries(const QJsonArray &countries);

    /** The configured own identifier type, or the backend identifier when none is configured. */
    [[nodiscard]] QString effectiveLocationIdentifierType() const;
    /** The identifier under which the service knows @p location as a station; empty when it has none. */
    [[nodiscard]] QString locationIdentifier(const Location &location) const;

protected:
    HafasBackend();

    /** Sorted by bitmask. */
    [[nodiscard]] const std::vector<HafasLineModeMapEntry> &lineModeMap() const;
    /** Moves the sorted country list out, leaving none here. */
    [[nodiscard]] std::vector<uint8_t> takeStandardLocationIdentifierCountries();

    QString m_endpoint;
    /** The configured type, possibly empty. */
    QString m_locationIdentifierType;
    QString m_standardLocationIdentifierType;

private:
    // write-only options; the meta-object system counts a property without reader as invalid
    [[nodiscard]] QJsonArray products() const;
    [[nodiscard]] QJsonArray standardLocationIdentifierCountries() const;

    std::vector<HafasLineModeMapEntry> m_lineModeMap;
    std::vector<uint8_t> m_standardLocationIdentifierCountries;
};

}

#endif
