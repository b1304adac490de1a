#ifndef MOVARI_MOTISBACKEND_H
#define MOVARI_MOTISBACKEND_H

#include "abstractbackend.h"
#include "individualtransport.h"
#include "line.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

#include <vector>

class QDateTime;
class QObject;

namespace Movari {

class MotisParser;
class MotisPathQueryTask;

/** Backend for a MOTIS routing server: one endpoint, to which every request is posted as a
 *  JSON envelope naming the server module that answers it.
 */
class MOVARI_EXPORT MotisBackend : public AbstractBackend
{
    Q_GADGET
    /** Address every envelope is posted to, as it is. */
    Q_PROPERTY(QUrl endpoint MEMBER m_endpoint)
    /** Identifier type of the server's station ids. */
    Q_PROPERTY(QString locationIdentifierType MEMBER m_locationIdentifierType)
    /** Access and egress modes the server routes: "FootPPR", "Bike", "Car", "CarParking". */
    Q_PROPERTY(QStringList supportedModes MEMBER m_supportedModes)

public:
    MotisBackend();
    ~MotisBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] bool needsLocationQuery(const Location &location, QueryType type) const override;
    bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const override;
    bool queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;

    /** The request body: @p content for the server module @p target. */
    [[nodiscard]] static QJsonObject envelope(QLatin1StringView target, QLatin1StringView contentType, const QJsonObject &content);
    /** Posts @p envelope; the network reply belongs to @p owner. @p request is only for the dumps. */
    template <typename Request>
    QNetworkReply *postRequest(const Request &request, QObject *owner, const QJsonObject &envelope, QNetworkAccessManager *nam) const;

    [[nodiscard]] static qint64 encodeTime(const QDateTime &dt);
    /** {"lat", "lng"} of @p location. */
    [[nodiscard]] static QJsonObject encodePosition(const Location &location);

private:
    friend class MotisPathQueryTask;

    /** The position form where asked for and possible, else the station form {"id", "name"}. */
    [[nodiscard]] QJsonObject encodeLocation(const Location &location, bool positionForm) const;
    [[nodiscard]] QJsonArray encodeModes(const std::vector<IndividualTransport> &modes) const;
    [[nodiscard]] static QJsonArray encodeLineModes(const std::vector<Line::Mode> &lineModes);
    /** Reads the answer of @p netReply; an error goes to @p reply, else @p parse's result to @p deliver. */
    template <typename ReplyT, typename Parse, typename Deliver>
    void onAnswer(ReplyT *reply, QNetworkReply *netReply, Parse &&parse, Deliver &&deliver) const;

    QUrl m_endpoint;
    QString m_locationIdentifierType;
    QStringList m_supportedModes;
};

}

#endif
