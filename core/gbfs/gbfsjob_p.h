#ifndef MOVARI_GBFSJOB_P_H
#define MOVARI_GBFSJOB_P_H

#include "gbfs_p.h"
#include "gbfsfeedcache_p.h"
#include "gbfsservice_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <vector>

class QNetworkReply;

namespace Movari {

/** Brings the feeds of one sharing system into the feed cache: reads its discovery document,
 *  moves to the best version it publishes, learns the system id, fetches the requested feeds
 *  that aren't current, measures the system's area from them and stores the service record.
 *
 *  One job serves one system for one query. Every continuation has the job as context and
 *  the network replies are its children, so destroying the job drops its work.
 */
class MOVARI_AUTOTEST_EXPORT GBFSJob : public QObject
{
    Q_OBJECT
public:
    enum State : int {
        NotStarted = 0,
        CheckingVersions = 1, ///< a first discovery document is parsed; a pass handles gbfs_versions only
        SwitchingVersion = 2, ///< another version's discovery is under way
        ReadingSystemInformation = 3, ///< the version is settled; a pass handles system_information only
        FetchingFeeds = 4, ///< the system id is known; a pass handles the requested data feeds
    };
    enum Error : int {
        NoError = 0,
        NetworkError = 1,
        TooManyRequestsError = 2, ///< HTTP 429
        DataError = 3,
    };

    explicit GBFSJob(QNetworkAccessManager *nam, QObject *parent = nullptr);
    ~GBFSJob() override;

    /** Data feeds to bring into the cache; none means all of them. */
    void setRequestedData(std::vector<GBFS::FileType> &&requestedData);
    /** Starts the work; emits finished() synchronously only when it fails before any
     *  queued step. */
    void discoverAndUpdate(const GBFSService &service);

    [[nodiscard]] Error error() const;
    [[nodiscard]] QString errorMessage() const;
    /** The record with the address used, the system id and the measured area. */
    [[nodiscard]] GBFSService service() const;
    /** The feed of @p type as this job read it, from the cache or the network, so that it isn't
     *  parsed again; a feed the job didn't read comes from the feed cache. */
    [[nodiscard]] QJsonDocument feed(GBFS::FileType type) const;

    /** Largest feed body accepted (64 MiB), and the time in ms after which a stalled transfer
     *  fails (30 s); for tests only. Every request also ends at the backends' request deadline
     *  (AbstractBackend::requestDeadline()). */
    static void setTransferLimitsForTesting(qint64 maximumFeedSize, int transferTimeout);

    // the area steps, reachable for tests
    void collectCoordinates(const QJsonArray &array);
    void parseStationInformation(const QJsonDocument &doc);
    void parseFreeBikeStatus(const QJsonDocument &doc);
    void parseGeofencingZones(const QJsonDocument &doc);
    /** Measures the area, stores the service (unless the job failed) and finishes. */
    void finalize();

Q_SIGNALS:
    void finished();

private:
    void get(const QUrl &url, void (GBFSJob::*handler)(QNetworkReply *, GBFS::FileType), GBFS::FileType type);
    void discoverFinished(QNetworkReply *reply, GBFS::FileType);
    void parseDiscoverData();
    [[nodiscard]] QJsonArray selectFeeds(const QJsonDocument &doc) const;
    void processFeeds();
    [[nodiscard]] bool shouldFetchFile(GBFS::FileType type) const;
    void fetchFinished(QNetworkReply *reply, GBFS::FileType type);
    void handleNetworkError(QNetworkReply *reply);
    void parseData(GBFS::FileType type, const QJsonDocument &doc, bool fetched);
    void parseVersionData(const QJsonDocument &doc, bool fetched);
    void parseSystemInformation(const QJsonDocument &doc, bool fetched);
    void queuePass();
    void keepFeed(GBFS::FileType type, const QJsonDocument &doc);
    void fail(Error error, const QString &message);
    void emitFinished();
    void computeBoundingBox();

    State m_state = NotStarted;
    // guarded: the application may delete it while the job waits between steps
    QPointer<QNetworkAccessManager> m_nam;
    GBFSService m_service;
    QUrl m_previousUrl;
    GBFSFeedCache m_cache;
    QJsonDocument m_discoveryDoc;
    QJsonDocument m_versionDoc;
    QJsonArray m_feeds;
    std::vector<GBFS::FileType> m_requestedData;
    std::array<QJsonDocument, GBFS::UnknownFeed> m_readFeeds;
    std::vector<double> m_latitudes;
    std::vector<double> m_longitudes;
    QString m_errorMessage;
    Error m_error = NoError;
    int m_pendingFetches = 0;
    // only what came from the network is written back, so that cached copies still expire
    bool m_discoveryFetched = false;
    bool m_versionsFetched = false;
    bool m_finished = false;
};

/** Narrows the range of one axis's sorted @p values to the values near its core, dropping
 *  outliers more than 50 km from the rest and beyond three standard deviations. */
MOVARI_AUTOTEST_EXPORT void trimmedRange(const std::vector<double> &values, double &minimum, double &maximum,
                                         const std::function<double(double, double)> &gap);

}

#endif
