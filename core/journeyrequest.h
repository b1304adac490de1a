#ifndef MOVARI_JOURNEYREQUEST_H
#define MOVARI_JOURNEYREQUEST_H

#include "datatypes.h"
#include "individualtransport.h"
#include "journeysection.h"
#include "line.h"
#include "location.h"
#include "requestcontext.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantList>

#include <vector>

namespace Movari {

class JourneyRequestPrivate;

/** A journey query: from where to where, when, with which means of transport. */
class MOVARI_EXPORT JourneyRequest
{
public:
    enum DateTimeMode : int {
        Arrival = 0, ///< dateTime is the latest arrival
        Departure = 1, ///< dateTime is the earliest departure
    };

private:
    MOVARI_GADGET(JourneyRequest)
    Q_ENUM(DateTimeMode)
    MOVARI_PROPERTY(Movari::Location, from, setFrom)
    MOVARI_PROPERTY(Movari::Location, to, setTo)
    /** Departure or arrival time, depending on dateTimeMode; the current time when unset. */
    Q_PROPERTY(QDateTime dateTime READ dateTime WRITE setDateTime)
    /** Kinds of journey sections wanted. */
    MOVARI_PROPERTY(Movari::JourneySection::Modes, modes, setModes)
    MOVARI_PROPERTY(int, maximumResults, setMaximumResults)
    MOVARI_PROPERTY(bool, includeIntermediateStops, setIncludeIntermediateStops)
    /** Whether section paths (geometry) are wanted. */
    MOVARI_PROPERTY(bool, includePaths, setIncludePaths)
    /** How the first public-transport stop may be reached. */
    Q_PROPERTY(QVariantList accessModes READ accessModesVariant WRITE setAccessModesVariant)
    /** How the destination may be reached from the last stop. */
    Q_PROPERTY(QVariantList egressModes READ egressModesVariant WRITE setEgressModesVariant)
    /** Line modes to restrict the search to; empty means all. */
    Q_PROPERTY(QVariantList lineModes READ lineModesVariant WRITE setLineModesVariant)
    MOVARI_PROPERTY(Movari::JourneyRequest::DateTimeMode, dateTimeMode, setDateTimeMode)
    Q_PROPERTY(QStringList backends READ backendIds WRITE setBackendIds)
    /** Whether line logos are to be downloaded and the reply is to wait for them. */
    MOVARI_PROPERTY(bool, downloadAssets, setDownloadAssets)

public:
    JourneyRequest(const Location &from, const Location &to);

    /** The query time; an unset time becomes the current time here, for every copy sharing this request. */
    [[nodiscard]] QDateTime dateTime() const;
    /** Leaves dateTimeMode as it is. */
    void setDateTime(const QDateTime &dt);
    void setDepartureTime(const QDateTime &dt);
    void setArrivalTime(const QDateTime &dt);

    [[nodiscard]] const std::vector<IndividualTransport> &accessModes() const;
    void setAccessModes(std::vector<IndividualTransport> &&accessModes);
    [[nodiscard]] const std::vector<IndividualTransport> &egressModes() const;
    void setEgressModes(std::vector<IndividualTransport> &&egressModes);

    /** Sorted ascending, without duplicates. */
    [[nodiscard]] const std::vector<Line::Mode> &lineModes() const;
    void setLineModes(std::vector<Line::Mode> &&lineModes);

    [[nodiscard]] QStringList backendIds() const;
    void setBackendIds(const QStringList &backendIds);

    /** Neither start nor destination is empty. */
    [[nodiscard]] bool isValid() const;
    /** Normalises the access and egress modes, for every copy sharing this request. */
    void validate() const;

    /** Paging state per backend, sorted by backend. */
    [[nodiscard]] const std::vector<RequestContext> &contexts() const;
    [[nodiscard]] RequestContext context(const AbstractBackend *backend) const;
    void setContext(const AbstractBackend *backend, RequestContext &&context);
    /** Drops the contexts that are unchanged from those of @p other, the query's own request. */
    void purgeLoops(const JourneyRequest &other);

    /** 40 lower-case hexadecimal digits. Empty for a request that carries paging state: such pages are
     *  not cached, lest an empty page silence the backend for the original query. */
    [[nodiscard]] QString cacheKey() const;

    [[nodiscard]] static QJsonObject toJson(const JourneyRequest &req);

private:
    [[nodiscard]] QVariantList accessModesVariant() const;
    void setAccessModesVariant(const QVariantList &modes);
    [[nodiscard]] QVariantList egressModesVariant() const;
    void setEgressModesVariant(const QVariantList &modes);
    [[nodiscard]] QVariantList lineModesVariant() const;
    void setLineModesVariant(const QVariantList &modes);
};

}

MOVARI_DECLARE_GADGET(JourneyRequest)

#endif
