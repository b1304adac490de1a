#ifndef MOVARI_HAFASPARSER_H
#define MOVARI_HAFASPARSER_H

#include "hafaslinemodemapentry.h"
#include "movari_export.h"
#include "reply.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <span>
#include <vector>

namespace Movari {

class Location;

/** Base of the HAFAS parsers: the error state of the last parse, product classes to
 *  line modes, and station identifiers of the service's own and standard types.
 */
class MOVARI_AUTOTEST_EXPORT HafasParser
{
public:
    HafasParser();
    ~HafasParser();
    HafasParser(const HafasParser &) = delete;
    HafasParser &operator=(const HafasParser &) = delete;

    void setLocationIdentifierTypes(const QString &idType, const QString &standardIdType);
    /** Takes a copy of the sorted product map: the backend's own list may change later. */
    void setLineModeMap(std::span<const HafasLineModeMapEntry> lineModeMap);
    /** @p countries sorted ascending. */
    void setStandardLocationIdentfierCountries(std::vector<uint8_t> &&countries);

    /** NoError when the last parse succeeded. */
    [[nodiscard]] Reply::Error error() const;
    [[nodiscard]] QString errorMessage() const;

    /** Line mode of a product class; only exact matches of a configured bit pattern count. */
    [[nodiscard]] Line::Mode parseLineMode(int productClass) const;
    /** Line mode of a product class given as decimal text; Unknown when it is not a number. */
    [[nodiscard]] Line::Mode parseLineMode(const QString &productClass) const;
    [[nodiscard]] Line::Mode parseLineMode(QStringView productClass) const;

    /** Stores @p id as the location's identifier of the service's own type, and also of the
     *  standard type when it is a UIC station code of a configured country. */
    void setLocationIdentifier(Location &location, const QString &id) const;

protected:
    // Parse entry points are const operations that still report their outcome,
    // hence the mutable error state.
    void clearErrorState() const;
    void setError(Reply::Error error, const QString &message) const;

private:
    mutable QString m_errorMsg;
    mutable Reply::Error m_error = Reply::NoError;
    QString m_locationIdentifierType;
    QString m_standardLocationIdentifierType;
    std::vector<HafasLineModeMapEntry> m_lineModeMap;
    std::vector<uint8_t> m_standardLocationIdentifierCountries;
};

}

#endif
