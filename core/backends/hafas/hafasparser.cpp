/*
 * Holds the configuration and error state for HAFAS parsing, and turns product classes into line
 * modes and station ids into location identifiers. The setters have to run before the lookups that
 * use their values. The error state can be changed from const methods, so parsing methods that are
 * const can still report failure.
 */
#include "hafasparser.h"
#include "location.h"
#include "logging_p.h"
#include "uic_p.h"

#include <algorithm>

using namespace Movari;

HafasParser::HafasParser() = default;
HafasParser::~HafasParser() = default;

void HafasParser::setLocationIdentifierTypes(const QString &idType, const QString &standardIdType)
{
    m_locationIdentifierType = idType;
    m_standardLocationIdentifierType = standardIdType;
}

void HafasParser::setLineModeMap(std::span<const HafasLineModeMapEntry> lineModeMap)
{
    // Copied, so the caller's span may go away afterwards; entries must be in ascending bitmask
    // order for the binary search in parseLineMode().
    m_lineModeMap.assign(lineModeMap.begin(), lineModeMap.end());
}

void HafasParser::setStandardLocationIdentfierCountries(std::vector<uint8_t> &&countries)
{
    m_standardLocationIdentifierCountries = std::move(countries);
}

Reply::Error HafasParser::error() const
{
    return m_error;
}

QString HafasParser::errorMessage() const
{
    return m_errorMsg;
}

void HafasParser::clearErrorState() const
{
    m_error = Reply::NoError;
    m_errorMsg.clear();
}

void HafasParser::setError(Reply::Error error, const QString &message) const
{
    m_error = error;
    m_errorMsg = message;
}

Line::Mode HafasParser::parseLineMode(int productClass) const
{
    const auto it = std::lower_bound(m_lineModeMap.begin(), m_lineModeMap.end(), productClass, [](const auto &entry, int value) {
        return entry.bitmask < value;
    });
    // lower_bound gives the first entry not below the value, hence the equality check: with
    // bitmasks 1, 2 and 8, class 4 lands on 8 and yields Unknown.
    if (it != m_lineModeMap.end() && (*it).bitmask == productClass) {
        return (*it).mode;
    }
    qCDebug(coreLog) << "Encountered unknown line type:" << productClass;
    return Line::Unknown;
}

Line::Mode HafasParser::parseLineMode(const QString &productClass) const
{
    return parseLineMode(QStringView(productClass));
}

Line::Mode HafasParser::parseLineMode(QStringView productClass) const
{
    bool ok = false;
    const auto value = productClass.toInt(&ok);
    return ok ? parseLineMode(value) : Line::Unknown;
}

void HafasParser::setLocationIdentifier(Location &location, const QString &id) const
{
    if (id.isEmpty()) {
        return;
    }
    if (!m_standardLocationIdentifierType.isEmpty() && isUicStationCode(id, m_standardLocationIdentifierCountries)) {
        // Keeps the last seven characters, so a nine-character id loses its first two; the full id
        // is still set below.
        location.setIdentifier(m_standardLocationIdentifierType, id.right(7));
    }
    location.setIdentifier(m_locationIdentifierType, id);
}
