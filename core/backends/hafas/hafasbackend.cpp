/*
 * Turns the JSON options of a HAFAS backend into sorted lists and picks the identifier under which
 * a location is known. The two setters convert and sort once, when the options are set;
 * lineModeMap() then lends its list by reference, while takeStandardLocationIdentifierCountries()
 * hands its list over and leaves this object with none. Identifier lookup tries the backend's own
 * type first and the standard type second.
 */
#include "hafasbackend.h"
#include "location.h"
#include "logging_p.h"

#include <QJsonObject>
#include <QMetaEnum>

#include <algorithm>

using namespace Movari;

HafasBackend::HafasBackend() = default;
HafasBackend::~HafasBackend() = default;

QJsonArray HafasBackend::products() const
{
    return {};
}

void HafasBackend::setProducts(const QJsonArray &products)
{
    const auto modeEnum = QMetaEnum::fromType<Line::Mode>();
    m_lineModeMap.clear();
    m_lineModeMap.reserve(products.size());
    // One product can name several bitmasks: [8, 2] gives two entries with the same mode, which
    // the sort below stores as 2, then 8.
    for (const auto &productValue : products) {
        const auto product = productValue.toObject();
        const auto bitmasks = product.value(QLatin1String("bitmasks")).toArray();
        const auto modeName = product.value(QLatin1String("mode")).toString().toUtf8();
        bool ok = false;
        auto mode = modeEnum.keyToValue(modeName.constData(), &ok);
        // An unknown name or a value below 1 becomes Line::Unknown instead of dropping the
        // product, so its bitmasks stay in the map.
        if (!ok || mode < 1) {
            qCWarning(coreLog) << "Invalid product mode:" << product;
            mode = Line::Unknown;
        }
        for (const auto &bitmask : bitmasks) {
            m_lineModeMap.push_back({bitmask.toInt(), static_cast<Line::Mode>(mode)});
        }
    }
    std::sort(m_lineModeMap.begin(), m_lineModeMap.end(), [](const auto &lhs, const auto &rhs) {
        return lhs.bitmask < rhs.bitmask;
    });
}

QJsonArray HafasBackend::standardLocationIdentifierCountries() const
{
    return {};
}

void HafasBackend::setStandardLocationIdentifierCountries(const QJsonArray &countries)
{
    m_standardLocationIdentifierCountries.reserve(m_standardLocationIdentifierCountries.size() + countries.size());
    for (const auto &country : countries) {
        m_standardLocationIdentifierCountries.push_back(static_cast<uint8_t>(country.toInt() & 0xFF));
    }
    std::sort(m_standardLocationIdentifierCountries.begin(), m_standardLocationIdentifierCountries.end());
}

QString HafasBackend::effectiveLocationIdentifierType() const
{
    return m_locationIdentifierType.isEmpty() ? backendId() : m_locationIdentifierType;
}

QString HafasBackend::locationIdentifier(const Location &location) const
{
    const auto id = location.identifier(effectiveLocationIdentifierType());
    if (!id.isEmpty()) {
        return id;
    }
    // Reached when the location has no identifier of the own type; the result can still be empty.
    if (!m_standardLocationIdentifierType.isEmpty()) {
        return location.identifier(m_standardLocationIdentifierType);
    }
    return {};
}

const std::vector<HafasLineModeMapEntry> &HafasBackend::lineModeMap() const
{
    return m_lineModeMap;
}

std::vector<uint8_t> HafasBackend::takeStandardLocationIdentifierCountries()
{
    return std::exchange(m_standardLocationIdentifierCountries, {});
}
