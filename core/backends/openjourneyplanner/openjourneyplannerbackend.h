#ifndef MOVARI_OPENJOURNEYPLANNERBACKEND_H
#define MOVARI_OPENJOURNEYPLANNERBACKEND_H

#include "abstractbackend.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace Movari {

class OpenJourneyPlannerParser;

/** Backend for services speaking OpenJourneyPlanner 1.0 or TRIAS 1.2: every query is one XML
 *  document POSTed to one endpoint, answered by one XML document.
 */
class MOVARI_EXPORT OpenJourneyPlannerBackend : public AbstractBackend
{
    Q_GADGET
    /** The URL every request document is posted to. */
    Q_PROPERTY(QUrl endpoint MEMBER m_endpoint)
    /** Value of the "Authorization" header, sent as it is; no header when empty. */
    Q_PROPERTY(QString authorization MEMBER m_authorization)
    /** Requestor reference written into every request document; none when empty. */
    Q_PROPERTY(QString requestorRef MEMBER m_requestorRef)
    /** TRIAS 1.2 documents instead of OpenJourneyPlanner 1.0 ones. */
    Q_PROPERTY(bool useTrias MEMBER m_useTrias)
    Q_PROPERTY(QByteArray contentType MEMBER m_contentType)
    /** Identifier type under which stop references that are UIC station codes are also stored. */
    Q_PROPERTY(QString uicLocationIdentifierType MEMBER m_uicLocationIdentifierType)

public:
    OpenJourneyPlannerBackend();
    ~OpenJourneyPlannerBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] bool needsLocationQuery(const Location &location, QueryType type) const override;
    bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const override;
    bool queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;

private:
    /** Posts the document @p build makes; errors go to @p reply, results of @p parse to @p onResult. */
    template <typename Request, typename ReplyT, typename Build, typename Parse, typename OnResult>
    void post(const Request &request, ReplyT *reply, QNetworkAccessManager *nam, Build build, Parse parse, OnResult onResult) const;
    [[nodiscard]] OpenJourneyPlannerParser makeParser() const;

    QUrl m_endpoint;
    QString m_authorization;
    QString m_requestorRef;
    bool m_useTrias = false;
    QByteArray m_contentType;
    QString m_uicLocationIdentifierType;
};

}

#endif
