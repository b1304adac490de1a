#ifndef MOVARI_IVVASSBACKEND_H
#define MOVARI_IVVASSBACKEND_H

#include "abstractbackend.h"
#include "line.h"

#include <QString>
#include <QUrl>

#include <vector>

class QDateTime;
class QUrlQuery;

namespace Movari {

/** Backend for an IVV "ASS" web service: one endpoint whose function the query item "eID"
 *  selects, answering in JSON; clients authenticate with a TLS client certificate (the
 *  base's "pkcs12" option).
 */
class MOVARI_EXPORT IvvAssBackend : public AbstractBackend
{
    Q_GADGET
    /** Service URL; each request replaces its query with its own items. */
    Q_PROPERTY(QUrl endpoint MEMBER m_endpoint)

public:
    IvvAssBackend();
    ~IvvAssBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] bool needsLocationQuery(const Location &location, QueryType type) const override;
    bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const override;
    bool queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;

    /** An end point of a journey as a query value: its coordinate, else its IFOPT identifier. */
    [[nodiscard]] static QString locationParameter(const Location &location);
    /** The item "p" with the products of @p lineModes (sorted), in the service's order; none for no modes. */
    static void addProductFilter(const std::vector<Line::Mode> &lineModes, QUrlQuery &query);

private:
    /** @p dt as wall-clock time of the backend's zone, without offset. */
    [[nodiscard]] QString requestTime(const QDateTime &dt) const;
    /** Sends a GET with @p query; errors go to @p reply, what @p parse reads to @p onResult. */
    template <typename Request, typename ReplyT, typename Parse, typename OnResult>
    void get(const Request &request, ReplyT *reply, QNetworkAccessManager *nam, const QUrlQuery &query, Parse parse, OnResult onResult) const;

    QUrl m_endpoint;
};

}

#endif
