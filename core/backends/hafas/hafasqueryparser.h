#ifndef MOVARI_HAFASQUERYPARSER_H
#define MOVARI_HAFASQUERYPARSER_H

#include "hafasparser.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>

#include <cstdint>
#include <vector>

namespace Movari {

class Journey;
class Location;
class Stopover;

/** Parser of the answers of the older HAFAS CGI interface.
 *
 *  The text formats (XML station boards, JSONP stop suggestions, near-JSON station lists) never
 *  report an error: an unreadable answer gives a shorter or empty list. The binary journey answer
 *  reports the service's own error word as NotFoundError.
 */
class MOVARI_AUTOTEST_EXPORT HafasQueryParser : public HafasParser
{
public:
    HafasQueryParser();
    ~HafasQueryParser();

    /** The XML board of "stboard.exe"; @p isArrival selects which times of the stopovers are set. */
    [[nodiscard]] std::vector<Stopover> parseStationBoardResponse(const QByteArray &data, bool isArrival) const;
    /** The JSONP stop suggestions of "ajax-getstop.exe", as UTF-8. */
    [[nodiscard]] std::vector<Location> parseGetStopResponse(const QByteArray &data) const;
    /** The near-JSON station list of a coordinate search of "query.exe". */
    [[nodiscard]] std::vector<Location> parseQueryLocationResponse(const QByteArray &data) const;
    /** The zlib- or gzip-compressed binary journey answer of "query.exe". */
    [[nodiscard]] std::vector<Journey> parseQueryJourneyResponse(const QByteArray &data) const;

    /** A binary time value (hhmm plus whole days as multiples of 2400) on @p baseDate;
     *  0xFFFF is no time. The result is a local time without a zone. */
    [[nodiscard]] static QDateTime parseBinaryTime(QDate baseDate, uint16_t time);
};

}

#endif
