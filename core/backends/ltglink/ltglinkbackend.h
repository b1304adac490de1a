#ifndef MOVARI_LTGLINKBACKEND_H
#define MOVARI_LTGLINKBACKEND_H

#include "abstractbackend.h"
#include "stationlistdownload_p.h"

#include <QObject>
#include <QString>

#include <cmath>
#include <map>

namespace Movari {

class Journey;

/** The Lithuanian railway operator's ticket shop: station search and journeys with their stops. */
class MOVARI_EXPORT LTGLinkBackend : public QObject, public AbstractBackend
{
    Q_OBJECT
    /** Scheme and host of the ticket shop's interface. */
    Q_PROPERTY(QString endpoint MEMBER m_endpoint)
    /** Scheme and host of the ticketing system's station list; queries are not served while it is empty. */
    Q_PROPERTY(QString stationListEndpoint MEMBER m_stationListEndpoint)

public:
    /** One entry of the operator's station list. */
    struct Station {
        int id = 0;
        QString name;
        QString normalizedName;
        float latitude = NAN;
        float longitude = NAN;
    };

    LTGLinkBackend();
    ~LTGLinkBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] bool needsLocationQuery(const Location &location, QueryType type) const override;
    bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;

private:
    void loadStations(QObject *task, QNetworkAccessManager *nam) const;
    [[nodiscard]] static Location stationToLocation(const Station &station);
    /** The stop of @p stopId: from the station list, else the request's end with that id, else
     *  just the id and the name the answer gives. */
    [[nodiscard]] Location stopLocation(int stopId, const QString &name, const JourneyRequest &request) const;

    bool runLocationQuery(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam, bool mayLoad) const;
    bool runJourneyQuery(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam, bool mayLoad) const;
    void parseSearch(const QByteArray &data, const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const;

    QString m_endpoint;
    QString m_stationListEndpoint;
    mutable std::map<int, Station> m_stations;
    mutable StationListDownload m_download;
};

}

#endif
