#ifndef MOVARI_HAFASQUERYBACKEND_H
#define MOVARI_HAFASQUERYBACKEND_H

#include "hafasbackend.h"
#include "hafasqueryparser.h"

#include <QString>

class QUrl;

namespace Movari {

/** Backend for HAFAS services through their older CGI interface.
 *
 *  Every query is one GET on a program below the endpoint ("query.exe", "ajax-getstop.exe",
 *  "stboard.exe"); journeys come in a compressed binary format. No paging.
 */
class MOVARI_EXPORT HafasQueryBackend : public HafasBackend
{
    Q_GADGET

public:
    HafasQueryBackend();
    ~HafasQueryBackend() override;

    void init() override;
    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] bool needsLocationQuery(const Location &location, QueryType type) const override;
    bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const override;
    bool queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;

    /** The HAFAS location text of a journey endpoint: station, coordinate or name; empty when it has none of these. */
    [[nodiscard]] QString locationToQueryString(const Location &location) const;

private:
    /** The endpoint with @p program and the language appended to its path, query cleared. */
    [[nodiscard]] QUrl programUrl(const QString &program, const QString &suffix = {}) const;

    HafasQueryParser m_parser;
};

}

#endif
