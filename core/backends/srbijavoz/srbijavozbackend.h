#ifndef MOVARI_SRBIJAVOZBACKEND_H
#define MOVARI_SRBIJAVOZBACKEND_H

#include "abstractbackend.h"
#include "stationlistdownload_p.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>

namespace Movari {

class SrbStation;

/** The Serbian railway operator's ticketing interface: station search and direct trains.
 *
 *  The operator names its stations by id and its own spelling only; coordinates and proper
 *  names come from the bundled station list, matched by name.
 */
class MOVARI_EXPORT SrbijavozBackend : public AbstractBackend
{
    Q_GADGET
    /** Scheme and host of the operator's interface (a test may point it elsewhere). */
    Q_PROPERTY(QString endpoint MEMBER m_endpoint)

public:
    SrbijavozBackend();
    ~SrbijavozBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] bool needsLocationQuery(const Location &location, QueryType type) const override;
    bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;

    /** Matching key of a station name in this operator's spelling. */
    [[nodiscard]] static QString normalizeName(const QString &name);
    /** @p text read as a clock time on @p date in the operator's zone, a day later when before
     *  @p previous; invalid when @p text is no time. */
    [[nodiscard]] static QDateTime parseTime(const QString &text, QDate date, const QDateTime &previous);

    /** For tests: where the bundled station list is read from. */
    void setBundledStationListPath(const QString &path);

private:
    void loadStations(QObject *task, QNetworkAccessManager *nam) const;
    void loadBundledStations() const;
    void addManualMappings() const;
    void addMapping(const QString &operatorName, const QString &bundledName) const;

    bool runLocationQuery(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam, bool mayLoad) const;
    bool runJourneyQuery(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam, bool mayLoad) const;
    void parseTrains(const QByteArray &data, const JourneyRequest &request, JourneyReply *reply) const;
    [[nodiscard]] Location stationLocation(int id, const JourneyRequest &request) const;

    QString m_endpoint;
    QString m_bundledStationListPath;
    mutable QHash<int, std::shared_ptr<SrbStation>> m_idMap;
    mutable QHash<QString, std::shared_ptr<SrbStation>> m_nameMap;
    mutable StationListDownload m_download;
};

}

#endif
