#ifndef MOVARI_NAVITIABACKEND_H
#define MOVARI_NAVITIABACKEND_H

#include "abstractbackend.h"
#include "individualtransport.h"
#include "line.h"

#include <QString>

#include <vector>

class QDateTime;
class QUrl;
class QUrlQuery;

namespace Movari {

class NavitiaParser;

/** Backend for services speaking the Navitia REST interface: one GET request per query, on
 *  https, with the API key as the "Authorization" header.
 */
class MOVARI_EXPORT NavitiaBackend : public AbstractBackend
{
    Q_GADGET
    /** Host name of the service, without scheme, port or path. */
    Q_PROPERTY(QString endpoint MEMBER m_endpoint)
    /** Coverage region of the service; empty to let the service pick it by coordinate. */
    Q_PROPERTY(QString coverage MEMBER m_coverage)
    /** API key, sent as the whole "Authorization" header; empty sends none. */
    Q_PROPERTY(QString authorization MEMBER m_authorization)

public:
    NavitiaBackend();
    ~NavitiaBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] bool needsLocationQuery(const Location &location, QueryType type) const override;
    bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const override;
    bool queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;

private:
    static void addNavitiaSectionModes(QUrlQuery &query, const QString &key, const std::vector<IndividualTransport> &modes);
    static void addNavitiaLineModeFilter(QUrlQuery &query, const std::vector<Line::Mode> &lineModes);

    /** https on the endpoint with @p path: "/v1", the coverage segment when configured, then @p tail. */
    [[nodiscard]] QUrl serviceUrl(const QString &tail) const;
    /** Whether @p link may be followed: the service's own host only, as it gets the API key. */
    [[nodiscard]] bool isOwnLink(const QUrl &link) const;
    /** @p dt as wall-clock text in the backend's zone when it has one. */
    [[nodiscard]] QString encodeTime(const QDateTime &dt) const;
    /** Sends the GET for @p url; an error goes to @p reply, else @p parse's result to @p deliver. */
    template <typename Request, typename ReplyT, typename Parse, typename Deliver>
    void get(const Request &request, const QUrl &url, ReplyT *reply, QNetworkAccessManager *nam, Parse &&parse, Deliver &&deliver) const;
    /** A page of journeys or stopovers to @p reply, with the paging links that lead back to this service. */
    template <typename ReplyT, typename Results>
    void deliverPage(ReplyT *reply, NavitiaParser &parser, Results &&results) const;

    QString m_endpoint;
    QString m_coverage;
    QString m_authorization;
};

}

#endif
