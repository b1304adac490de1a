#ifndef MOVARI_LOCATIONREPLY_H
#define MOVARI_LOCATIONREPLY_H

#include "reply.h"

#include <vector>

namespace Movari {

class AbstractBackend;
class Location;
class LocationReplyPrivate;
class LocationRequest;

/** The places of a location search, collected from every backend asked, without duplicates,
 *  ordered by distance to the searched coordinate, else by name. */
class MOVARI_EXPORT LocationReply : public Reply
{
    Q_OBJECT
public:
    explicit LocationReply(const LocationRequest &req, QObject *parent = nullptr);
    ~LocationReply() override;

    /** The query as asked. */
    [[nodiscard]] LocationRequest request() const;
    [[nodiscard]] const std::vector<Location> &result() const;
    /** For the caller to move the places out, which leaves none here. */
    [[nodiscard]] std::vector<Location> &&takeResult();

    /** For backends and cache hits: one backend's answer; settles one pending operation. */
    void addResult(std::vector<Location> &&res);
    /** For backends: one backend's failure; settles one pending operation. */
    void addError(const AbstractBackend *backend, Reply::Error error, const QString &errorMsg);

protected:
    using Reply::addError;

private:
    friend class Manager;
    friend class ManagerPrivate;
    Q_DECLARE_PRIVATE(LocationReply)
};

}

#endif
