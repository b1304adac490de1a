#ifndef MOVARI_OPENTRIPPLANNERRESTBACKEND_H
#define MOVARI_OPENTRIPPLANNERRESTBACKEND_H

#include "abstractbackend.h"

#include <QString>
#include <QUrl>

class QUrlQuery;

namespace Movari {

/** Backend for OpenTripPlanner services with the older REST interface: plain GET requests
 *  below the router's base URL.
 */
class MOVARI_EXPORT OpenTripPlannerRestBackend : public AbstractBackend
{
    Q_GADGET
    /** Base URL of the router, ending in "/"; the request paths are appended to it. */
    Q_PROPERTY(QString endpoint MEMBER endpoint)

public:
    OpenTripPlannerRestBackend();
    ~OpenTripPlannerRestBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] bool needsLocationQuery(const Location &location, QueryType type) const override;
    bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const override;
    bool queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;

    /** @p location in a plan request: its coordinate, else its identifier of this backend. */
    [[nodiscard]] QString locationParameter(const Location &location) const;

    QString endpoint;

private:
    /** @p path (already percent-encoded) appended to the endpoint, with @p query. */
    [[nodiscard]] QUrl requestUrl(const QString &path, const QUrlQuery &query) const;
    /** Sends a GET for @p url; a network error goes to @p reply, the parsed JSON document to @p onData. */
    template <typename Request, typename ReplyT, typename OnData>
    void get(const Request &request, const QUrl &url, ReplyT *reply, QNetworkAccessManager *nam, OnData &&onData) const;
};

}

#endif
