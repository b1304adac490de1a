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
    Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint)
    /** Array of {"bitmasks": [int], "mode": Line::Mode name}. */
    Q_PROPERTY(QJsonArray products READ products WRITE setProducts)
    Q_PROPERTY(QString locationIdentifierType READ locationIdentifierType WRITE setLocationIdentifierType)
    Q_PROPERTY(QString standardLocationIdentifierType READ standardLocationIdentifierType WRITE setStandardLocationIdentifierType)
    /** UIC country codes whose station codes the service uses as its own identifiers. */
    Q_PROPERTY(QJsonArray standardLocationIdentifierCountries READ standardLocationIdentifierCountries WRITE setStandardLocationIdentifierCountries)

public:
    ~HafasBackend() override;

    [[nodiscard]] QString endpoint() const;
    void setEndpoint(const QString &endpoint);
    void setProducts(const QJsonArray &products);
    /** The configured type, possibly empty. */
    [[nodiscard]] QString locationIdentifierType() const;
    void setLocationIdentifierType(const QString &type);
    [[nodiscard]] QString standardLocationIdentifierType() const;
    void setStandardLocationIdentifierType(const QString &type);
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

private:
    // write-only options; the meta-object system counts a property without reader as invalid
    [[nodiscard]] QJsonArray products() const;
    [[nodiscard]] QJsonArray standardLocationIdentifierCountries() const;

    QString m_endpoint;
    std::vector<HafasLineModeMapEntry> m_lineModeMap;
    std::vector<uint8_t> m_standardLocationIdentifierCountries;
    QString m_locationIdentifierType;
    QString m_standardLocationIdentifierType;
};

}

#endif
