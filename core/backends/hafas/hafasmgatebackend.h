#ifndef MOVARI_HAFASMGATEBACKEND_H
#define MOVARI_HAFASMGATEBACKEND_H

#include "hafasbackend.h"
#include "hafasmgateparser.h"
#include "hafasmgateproductnamemapping.h"
#include "individualtransport.h"
#include "line.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <vector>

class QDateTime;
class QNetworkRequest;

namespace Movari {

/** A combination of access and egress modes and the connection group the service has for it. */
struct HafasMgateConGroup {
    IndividualTransport access;
    IndividualTransport egress;
    QString conGroup;
};

/** Backend for HAFAS services speaking the JSON "mgate" protocol.
 *
 *  Every query is one POST of a JSON envelope to the endpoint, optionally signed with MD5
 *  checksums in the URL query. Credentials ("auth") and signing salts are configuration
 *  options only; request dumps get the envelope with the credentials blanked.
 */
class MOVARI_EXPORT HafasMgateBackend : public HafasBackend
{
    Q_GADGET
    /** Sent verbatim as the envelope's "auth"; dumps blank its values. */
    Q_PROPERTY(QJsonObject auth MEMBER m_auth)
    /** Sent verbatim as the envelope's "client". */
    Q_PROPERTY(QJsonObject client MEMBER m_client)
    Q_PROPERTY(QString ext MEMBER m_ext)
    /** Protocol version. */
    Q_PROPERTY(QString ver MEMBER m_ver)
    Q_PROPERTY(QString rtMode MEMBER m_rtMode)
    /** Hexadecimal salt of the "mic"/"mac" signature. */
    Q_PROPERTY(QString micMacSalt READ micMacSalt WRITE setMicMacSalt)
    /** Hexadecimal salt of the "checksum" signature. */
    Q_PROPERTY(QString checksumSalt READ checksumSalt WRITE setChecksumSalt)
    /** Array of {"access": IndividualTransport, "egress": IndividualTransport, "conGroup": string}. */
    Q_PROPERTY(QJsonArray conGroups READ conGroups WRITE setConGroups)
    /** Array of {"cls": int, "lineName": pointer(s), "routeName": pointer(s)}. */
    Q_PROPERTY(QJsonArray productNameMappings READ productNameMappings WRITE setProductNameMappings)

public:
    HafasMgateBackend();
    ~HafasMgateBackend() override;

    void init() override;
    [[nodiscard]] Capabilities capabilities() const override;
    [[nodiscard]] bool needsLocationQuery(const Location &location, QueryType type) const override;
    bool queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const override;
    bool queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;

    void setMicMacSalt(const QString &salt);
    void setChecksumSalt(const QString &salt);
    void setConGroups(const QJsonArray &conGroups);
    void setProductNameMappings(const QJsonArray &mappings);

protected:
    /** A station by identifier, else a coordinate; empty when the location has neither. */
    [[nodiscard]] QJsonObject locationToJson(const Location &location) const;
    /** Appends the "PROD" filter for @p lineModes, unless no configured product matches. */
    void addLineModeJourneyFilter(const std::vector<Line::Mode> &lineModes, QJsonArray &filters) const;
    /** The signed request for the envelope around @p svcReq; @p postData receives the body. */
    [[nodiscard]] QNetworkRequest makePostRequest(const QJsonObject &svcReq, QByteArray &postData) const;

private:
    // write-only options: the salts are never handed out again
    [[nodiscard]] QString micMacSalt() const;
    [[nodiscard]] QString checksumSalt() const;
    [[nodiscard]] QJsonArray conGroups() const;
    [[nodiscard]] QJsonArray productNameMappings() const;

    [[nodiscard]] QByteArray envelope(const QJsonObject &svcReq, const QJsonObject &auth) const;
    /** The body as dumps show it: every "auth" value blanked. */
    [[nodiscard]] QByteArray dumpEnvelope(const QJsonObject &svcReq) const;
    /** @p dt in the backend's time zone, or unchanged when it has none. */
    [[nodiscard]] QDateTime toBackendTime(const QDateTime &dt) const;

    // parsing changes the journey paging state, while the query operations are const
    mutable HafasMgateParser m_parser;
    QJsonObject m_auth;
    QJsonObject m_client;
    QString m_ext;
    QString m_ver;
    QByteArray m_micMacSalt;
    QByteArray m_checksumSalt;
    QString m_rtMode;
    std::vector<HafasMgateConGroup> m_conGroups;
    std::vector<HafasMgateProductNameMapping> m_productNameMappings;
};

}

#endif
