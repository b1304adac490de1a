#ifndef MOVARI_ABSTRACTBACKEND_H
#define MOVARI_ABSTRACTBACKEND_H

#include "attribution.h"
#include "movari_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkReply>
#include <QObject>
#include <QStringList>
#include <QTimeZone>

#include <chrono>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace Movari {

class AbstractBackendPrivate;
class JourneyReply;
class JourneyRequest;
class Location;
class LocationReply;
class LocationRequest;
class Reply;
class StopoverReply;
class StopoverRequest;
class VehicleLayoutReply;
class VehicleLayoutRequest;

/** Base of every backend: the interface through which the Manager drives it, the settings all
 *  backends share, and the helpers they use to build requests and dump traffic.
 *
 *  A gadget rather than a QObject, so that configuration options can be written into any
 *  backend by property name.
 */
class MOVARI_EXPORT AbstractBackend
{
    Q_GADGET
    /** Name of a PEM file in the built-in certificates whose authorities alone are trusted. */
    Q_PROPERTY(QString customCaCertificate READ customCaCertificate WRITE setCustomCaCertificate)
    /** Name of a PKCS#12 bundle in the built-in certificates (client certificate, key, authorities). */
    Q_PROPERTY(QString pkcs12 READ pkcs12 WRITE setPkcs12)

public:
    AbstractBackend();
    AbstractBackend(const AbstractBackend &) = delete;
    AbstractBackend &operator=(const AbstractBackend &) = delete;
    virtual ~AbstractBackend();

    enum Capability {
        Secure = 1, ///< reached over an encrypted connection
        NextJourneys = 2, ///< pages to later journeys itself from its request context
        PreviousJourneys = 4, ///< pages to earlier journeys itself
        NextStopovers = 8, ///< pages to later departures or arrivals itself
        PreviousStopovers = 16, ///< pages to earlier departures or arrivals itself
        ArrivalQueries = 32, ///< answers arrival queries
    };
    Q_DECLARE_FLAGS(Capabilities, Capability)
    Q_FLAG(Capabilities)

    /** What a location pre-query is for. A fixed underlying type, so that backends can be
     *  asked about values they don't know without undefined behaviour. */
    enum QueryType : int {
        StopoverQuery = 0,
        JourneyQuery = 1,
    };
    Q_ENUM(QueryType)

    /** Called once by the Manager after options, attribution, time zone, languages and identifier are set. */
    virtual void init();
    [[nodiscard]] virtual Capabilities capabilities() const;
    /** Whether @p location must first be resolved into this backend's own identifier. */
    [[nodiscard]] virtual bool needsLocationQuery(const Location &location, QueryType type) const;

    /** Each returns true when it started exactly one operation that will report to @p reply exactly once. */
    virtual bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const;
    virtual bool queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const;
    virtual bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const;
    virtual bool queryVehicleLayout(const VehicleLayoutRequest &request, VehicleLayoutReply *reply, QNetworkAccessManager *nam) const;

    [[nodiscard]] QString backendId() const;
    void setBackendId(const QString &backendId);
    [[nodiscard]] QTimeZone timeZone() const;
    void setTimeZone(const QTimeZone &tz);
    [[nodiscard]] QStringList supportedLanguages() const;
    void setSupportedLanguages(const QStringList &langs);
    [[nodiscard]] Attribution attribution() const;
    void setAttribution(const Attribution &attr);

    void setCustomCaCertificate(const QString &caFile);
    void setPkcs12(const QString &pkcs12File);

    /** The overall deadline of every backend request, counted from when the backend sends it
     *  (queued behind busy connections or not): a request still running then is aborted. */
    [[nodiscard]] static std::chrono::milliseconds requestDeadline();
    /** Replaces the deadline (a value of 0 or less restores the usual one), for tests. */
    static void setRequestDeadlineForTest(std::chrono::milliseconds deadline);
    /** The body of a finished @p netReply; empty for one its deadline aborted (which is closed). */
    [[nodiscard]] static QByteArray readBody(QNetworkReply *netReply);
    /** The error text of a failed @p netReply; one that ran out of time, or that the application
     *  closed by taking its access manager away, says so. */
    [[nodiscard]] static QString networkErrorString(const QNetworkReply *netReply);

protected:
    /** The language to ask the service for: the first user-interface language it supports. */
    [[nodiscard]] QString preferredLanguage() const;
    /** Puts this backend's TLS material (custom authorities, client certificate and key) into @p request. */
    void applySslConfiguration(QNetworkRequest &request) const;
    static void applyUserAgent(QNetworkRequest &request);
    /** The way every backend request goes out: sent through @p nam, with the request deadline;
     *  through a retired or no access manager, the reply fails at once as closed. */
    static QNetworkReply *sendGet(QNetworkAccessManager *nam, const QNetworkRequest &request);
    static QNetworkReply *sendPost(QNetworkAccessManager *nam, const QNetworkRequest &request, const QByteArray &data);
    static void addAttributions(Reply *reply, std::vector<Attribution> &&attributions);

    /** Headers whose values the dumps leave out, besides "Authorization" (e.g. configured API key headers). */
    void addConfidentialHeader(const QByteArray &name);
    /** URL query items whose values the dumps leave out, besides "appToken". */
    void addConfidentialQueryItem(const QString &name);

    /** MOVARI_LOG_DIR names a directory (an empty value disables dumping). */
    [[nodiscard]] bool isLoggingEnabled() const;

    template <typename Request>
    void logRequest(const Request &request, const QNetworkRequest &netRequest, const QByteArray &postData = {}) const
    {
        if (isLoggingEnabled()) {
            logRequest(Request::staticMetaObject.className(), Request::toJson(request), netRequest, postData);
        }
    }
    template <typename ReplyOrTask>
    void logReply(ReplyOrTask *reply, QNetworkReply *netReply, const QByteArray &data) const
    {
        if (isLoggingEnabled()) {
            logReply(reply->metaObject()->className(), netReply, data);
        }
    }

    /** Hands the body of @p netReply to @p onData once it has finished without error; a network
     *  error (an expired deadline too) goes to @p reply as its NetworkError instead. @p reply
     *  owns the network reply and is the handler's context, so destroying it drops the work;
     *  the answer is dumped and the network reply released in either case. */
    template <typename ReplyT, typename OnData>
    void handleReply(ReplyT *reply, QNetworkReply *netReply, OnData &&onData) const
    {
        netReply->setParent(reply);
        QObject::connect(netReply, &QNetworkReply::finished, reply, [this, reply, netReply, onData = std::forward<OnData>(onData)]() mutable {
            netReply->deleteLater();
            const auto data = readBody(netReply);
            logReply(reply, netReply, data);
            if (netReply->error() != QNetworkReply::NoError) {
                reply->addError(this, ReplyT::NetworkError, networkErrorString(netReply));
                return;
            }
            onData(data);
        });
    }

    /** Dumps one outgoing request; @p typeName may carry a namespace, which is dropped. */
    void logRequest(const char *typeName, const QJsonObject &requestJson, const QNetworkRequest &netRequest, const QByteArray &postData) const;
    /** Dumps one raw answer. */
    void logReply(const char *typeName, QNetworkReply *netReply, const QByteArray &data) const;

private:
    // the options are meant to be written only; reading gives back the name last written,
    // since a property without a reader would count as invalid in the meta-object system
    [[nodiscard]] QString customCaCertificate() const;
    [[nodiscard]] QString pkcs12() const;

    friend class AbstractBackendPrivate;
    std::unique_ptr<AbstractBackendPrivate> d;
};

}

Q_DECLARE_OPERATORS_FOR_FLAGS(Movari::AbstractBackend::Capabilities)

#endif
