#ifndef MOVARI_OPENTRIPPLANNERGRAPHQLBACKEND_H
#define MOVARI_OPENTRIPPLANNERGRAPHQLBACKEND_H

#include "abstractbackend.h"
#include "individualtransport.h"
#include "rentalvehiclenetwork.h"

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <utility>
#include <vector>

namespace Movari {

class DorvistRequest;

/** Backend for OpenTripPlanner services with a GraphQL interface: three generations of the
 *  common schema (the default documents, "20170808" and "otp2") and the Norwegian dialect
 *  ("entur"), each served by its own set of built-in query documents.
 */
class MOVARI_EXPORT OpenTripPlannerGraphQLBackend : public AbstractBackend
{
    Q_GADGET
    /** Base URL of the service, ending in "/". */
    Q_PROPERTY(QString endpoint MEMBER endpoint)
    /** "otp2", "entur", "20170808" or empty: which documents, endpoint form, mode form and paging. */
    Q_PROPERTY(QString apiVersion MEMBER apiVersion)
    /** Mode names sent for public transport when the request names no line modes. */
    Q_PROPERTY(QStringList supportedTransitModes MEMBER supportedTransitModes)
    /** Mode names sent with the qualifier "RENT" for rented vehicles. */
    Q_PROPERTY(QStringList supportedRentalModes MEMBER supportedRentalModes)
    /** Array of {"name", "value"} objects sent as headers with every request. */
    Q_PROPERTY(QJsonValue extraHttpHeaders READ extraHttpHeaders WRITE setExtraHttpHeaders)
    /** Sharing networks by network id, each {"name", "vehicleTypes"}. */
    Q_PROPERTY(QJsonObject rentalVehicleNetworks READ rentalVehicleNetworks WRITE setRentalVehicleNetworks)
    /** Feed prefix of identifiers that carry an IFOPT identifier after it. */
    Q_PROPERTY(QString ifoptPrefix MEMBER ifoptPrefix)

public:
    OpenTripPlannerGraphQLBackend();
    ~OpenTripPlannerGraphQLBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] bool needsLocationQuery(const Location &location, QueryType type) const override;
    bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const override;
    bool queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;

    void setExtraHttpHeaders(const QJsonValue &headers);
    void setRentalVehicleNetworks(const QJsonObject &networks);

    /** The URL the documents are posted to. */
    [[nodiscard]] QUrl graphQLEndpoint() const;
    /** The resource path of document @p fileName: the variant of the API version if there is one. */
    [[nodiscard]] QString graphQLPath(const QString &fileName) const;
    /** A request for document @p fileName with the configured headers and TLS settings. */
    [[nodiscard]] DorvistRequest makeGraphQLRequest(const QString &fileName) const;
    [[nodiscard]] bool isEntur() const;
    /** The Norwegian dialect's names of @p modes, appended to @p names. */
    static void enturIndividualTransportModes(const std::vector<IndividualTransport> &modes, QStringList &names);

    QString endpoint;
    QString apiVersion;
    QStringList supportedTransitModes;
    QStringList supportedRentalModes;
    QString ifoptPrefix;

private:
    // write-only options; the meta-object system counts a property without reader as invalid
    [[nodiscard]] QJsonValue extraHttpHeaders() const;
    [[nodiscard]] QJsonObject rentalVehicleNetworks() const;

    /** Posts @p graphQLRequest; an error goes to @p reply, the "data" object to @p onData. */
    template <typename Request, typename ReplyT, typename OnData>
    void post(const Request &request, const DorvistRequest &graphQLRequest, ReplyT *reply, QNetworkAccessManager *nam, OnData &&onData) const;
    /** The request time in the backend's zone, when it has one. */
    [[nodiscard]] QDateTime toBackendTime(const QDateTime &dt) const;

    std::vector<std::pair<QByteArray, QByteArray>> m_extraHeaders;
    QHash<QString, RentalVehicleNetwork> m_rentalVehicleNetworks;
};

}

#endif
