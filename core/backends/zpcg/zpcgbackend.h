#ifndef MOVARI_ZPCGBACKEND_H
#define MOVARI_ZPCGBACKEND_H

#include "abstractbackend.h"
#include "stationlistdownload_p.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace Movari {

class Journey;

namespace ZPCG {
struct Station;
}

/** The Montenegrin railway operator's web interface: station search and train runs with their stops.
 *
 *  The operator names stations by its own spelling only; coordinates and display names come from
 *  the bundled station list, matched by name.
 */
class MOVARI_EXPORT ZPCGBackend : public QObject, public AbstractBackend
{
    Q_OBJECT
    /** Base URL of the operator's interface; queries are not served while it is empty. */
    Q_PROPERTY(QString endpoint MEMBER m_endpoint)

public:
    ZPCGBackend();
    ~ZPCGBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] bool needsLocationQuery(const Location &location, QueryType type) const override;
    bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;

    /** @p text read as a clock time on @p date in the operator's zone, a day later when before
     *  @p previous; invalid when @p text is no time. */
    [[nodiscard]] static QDateTime parseTime(const QString &text, QDate date, const QDateTime &previous);

    /** For tests: where the bundled station list is read from. */
    void setBundledStationListPath(const QString &path);

private:
    using StationMap = QHash<QString, std::shared_ptr<ZPCG::Station>>;

    [[nodiscard]] QUrl requestUrl(const QList<std::pair<QString, QString>> &items) const;
    void loadStations(QObject *task, QNetworkAccessManager *nam) const;
    [[nodiscard]] StationMap loadBundledStations() const;
    [[nodiscard]] Location stationToLocation(const QString &name) const;
    [[nodiscard]] static Location stationLocation(const ZPCG::Station &station);

    bool runLocationQuery(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam, bool mayLoad) const;
    bool runJourneyQuery(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam, bool mayLoad) const;
    void parseSearch(const QByteArray &data, const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const;

    QString m_endpoint;
    QString m_bundledStationListPath;
    mutable StationMap m_nameMap;
    mutable StationListDownload m_download;
};

}

#endif
