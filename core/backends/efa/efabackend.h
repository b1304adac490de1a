#ifndef MOVARI_EFABACKEND_H
#define MOVARI_EFABACKEND_H

#include "abstractbackend.h"
#include "individualtransport.h"
#include "line.h"

#include <QString>

#include <memory>
#include <vector>

class QDateTime;
class QUrl;
class QUrlQuery;

namespace Movari {

class EfaParser;

/** Backend for services speaking the EFA interface: GET requests for a stop finder, a
 *  departure monitor or a trip planner, answered in the full or the compact XML form.
 */
class MOVARI_EXPORT EfaBackend : public AbstractBackend
{
    Q_GADGET
    /** Base URL, ending in the path prefix of the request commands (usually with a "/"). */
    Q_PROPERTY(QString endpoint MEMBER m_endpoint)
    /** Identifier type of the service's stop identifiers; empty means the backend identifier. */
    Q_PROPERTY(QString locationIdentifierType MEMBER m_locationIdentifierType)
    /** "compact" selects the compact answer form; anything else the full one. */
    Q_PROPERTY(QString xmlOutputFormat READ xmlOutputFormat WRITE setXmlOutputFormat)
    /** Extra service parameter sent with every request when set. */
    Q_PROPERTY(QString mId MEMBER m_mId)
    Q_PROPERTY(QString stopfinderRequestCommand MEMBER m_stopfinderRequestCommand)
    Q_PROPERTY(QString dmRequestCommand MEMBER m_dmRequestCommand)
    Q_PROPERTY(QString tripRequestCommand MEMBER m_tripRequestCommand)

public:
    EfaBackend();
    ~EfaBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] bool needsLocationQuery(const Location &location, QueryType type) const override;
    bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const override;
    bool queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;

    void setXmlOutputFormat(const QString &format);

    /** The configured identifier type, or the backend identifier when none is configured. */
    [[nodiscard]] QString effectiveLocationIdentifierType() const;
    /** A parser of the configured answer form, for one answer. */
    [[nodiscard]] std::unique_ptr<EfaParser> makeParser() const;

protected:
    /** The items every request starts with. */
    [[nodiscard]] QUrlQuery commonQuery() const;
    /** "inclMOT_<index>" items for every transport-mode index of the requested line modes. */
    static void addLineModeFilter(QUrlQuery &query, const std::vector<Line::Mode> &lineModes);
    /** The item @p key with the code of the first of @p modes the service knows, if any. */
    static void addIndividualTransportMot(QUrlQuery &query, const QString &key, const std::vector<IndividualTransport> &modes);

private:
    // write-only option; the meta-object system counts a property without reader as invalid
    [[nodiscard]] QString xmlOutputFormat() const;

    [[nodiscard]] QUrl requestUrl(const QString &command, const QString &defaultCommand, const QUrlQuery &query) const;
    /** Sends @p netRequest; a network error goes to @p reply, a body to @p onData. */
    template <typename Request, typename ReplyT, typename OnData>
    void get(const Request &request, QNetworkRequest &&netRequest, ReplyT *reply, QNetworkAccessManager *nam, OnData &&onData) const;
    /** @p dt in the backend's time zone, or unchanged when it has none. */
    [[nodiscard]] QDateTime toBackendTime(const QDateTime &dt) const;

    QString m_endpoint;
    QString m_locationIdentifierType;
    bool m_compactXmlResponse = false;
    QString m_mId;
    QString m_stopfinderRequestCommand;
    QString m_dmRequestCommand;
    QString m_tripRequestCommand;
};

}

#endif
