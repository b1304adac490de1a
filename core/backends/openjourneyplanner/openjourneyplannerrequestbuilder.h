#ifndef MOVARI_OPENJOURNEYPLANNERREQUESTBUILDER_H
#define MOVARI_OPENJOURNEYPLANNERREQUESTBUILDER_H

#include "movari_export.h"

#include <QByteArray>
#include <QString>

class QXmlStreamWriter;

namespace Movari {

class JourneyRequest;
class Location;
class LocationRequest;
class StopoverRequest;

/** Writes the request documents of OpenJourneyPlanner 1.0 and TRIAS 1.2 services: a location
 *  search, a departure or arrival board and a trip search, each one complete XML document.
 */
class MOVARI_AUTOTEST_EXPORT OpenJourneyPlannerRequestBuilder
{
public:
    /** Written into the envelope of every document; left out when empty. */
    void setRequestorRef(const QString &requestorRef);
    /** TRIAS 1.2 instead of OpenJourneyPlanner 1.0. */
    void setUseTrias(bool useTrias);

    [[nodiscard]] QByteArray buildLocationInformationRequest(const LocationRequest &request) const;
    [[nodiscard]] QByteArray buildStopEventRequest(const StopoverRequest &request) const;
    [[nodiscard]] QByteArray buildTripRequest(const JourneyRequest &request) const;

    /** @p document (built by this builder) with the requestor reference's text blanked, for dumps. */
    [[nodiscard]] QByteArray blankRequestorRef(const QByteArray &document) const;

private:
    void writeRequestHeader(QXmlStreamWriter &writer) const;
    static void writeRequestTimestamp(QXmlStreamWriter &writer);
    void writeLocationRef(QXmlStreamWriter &writer, const Location &location) const;
    void writeRequestFooter(QXmlStreamWriter &writer) const;
    /** Element @p name with the reference of @p location and, when not empty, the time @p time. */
    void writeLocationContext(QXmlStreamWriter &writer, const QString &name, const Location &location, const QString &time) const;
    /** A whole document whose request element, named @p ojpName or @p triasName, gets its
     *  timestamp and then the content @p writeContent writes (with the writer and the dialect's namespace). */
    template <typename WriteContent>
    [[nodiscard]] QByteArray writeDocument(const char *ojpName, const char *triasName, WriteContent writeContent) const;
    [[nodiscard]] QString dialectNamespace() const;

    QString m_requestorRef;
    bool m_useTrias = false;
};

}

#endif
