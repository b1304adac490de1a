#ifndef MOVARI_STOPOVERREQUEST_H
#define MOVARI_STOPOVERREQUEST_H

#include "datatypes.h"
#include "line.h"
#include "location.h"
#include "requestcontext.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantList>

#include <vector>

namespace Movari {

class StopoverRequestPrivate;

/** Departures or arrivals at one stop. */
class MOVARI_EXPORT StopoverRequest
{
public:
    enum Mode : int {
        QueryArrival = 0,
        QueryDeparture = 1,
    };

private:
    MOVARI_GADGET(StopoverRequest)
    Q_ENUM(Mode)
    MOVARI_PROPERTY(Movari::Location, stop, setStop)
    /** From when departures (or arrivals) are wanted; the current time when unset. */
    Q_PROPERTY(QDateTime dateTime READ dateTime WRITE setDateTime)
    /** Line modes to restrict to; empty means all. */
    Q_PROPERTY(QVariantList lineModes READ lineModesVariant WRITE setLineModesVariant)
    MOVARI_PROPERTY(Movari::StopoverRequest::Mode, mode, setMode)
    Q_PROPERTY(QStringList backends READ backendIds WRITE setBackendIds)
    /** Whether line logos are to be downloaded and the reply is to wait for them. */
    MOVARI_PROPERTY(bool, downloadAssets, setDownloadAssets)
    MOVARI_PROPERTY(int, maximumResults, setMaximumResults)

public:
    explicit StopoverRequest(const Location &stop);

    /** The query time; an unset time becomes the current time here, for every copy sharing this request. */
    [[nodiscard]] QDateTime dateTime() const;
    void setDateTime(const QDateTime &dt);

    /** Sorted ascending, without duplicates. */
    [[nodiscard]] const std::vector<Line::Mode> &lineModes() const;
    void setLineModes(std::vector<Line::Mode> &&lineModes);

    [[nodiscard]] QStringList backendIds() const;
    void setBackendIds(const QStringList &backendIds);

    /** The stop is not empty. */
    [[nodiscard]] bool isValid() const;

    /** Paging state per backend, sorted by backend. */
    [[nodiscard]] const std::vector<RequestContext> &contexts() const;
    [[nodiscard]] RequestContext context(const AbstractBackend *backend) const;
    void setContext(const AbstractBackend *backend, RequestContext &&context);
    /** Drops the contexts that are unchanged from those of @p other, the query's own request. */
    void purgeLoops(const StopoverRequest &other);

    /** 40 lower-case hexadecimal digits. Empty for a request that carries paging state: such pages are
     *  not cached, lest an empty page silence the backend for the original query. */
    [[nodiscard]] QString cacheKey() const;

    [[nodiscard]] static QJsonObject toJson(const StopoverRequest &req);

private:
    [[nodiscard]] QVariantList lineModesVariant() const;
    void setLineModesVariant(const QVariantList &modes);
};

}

MOVARI_DECLARE_GADGET(StopoverRequest)

#endif
