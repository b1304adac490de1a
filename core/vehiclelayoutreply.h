#ifndef MOVARI_VEHICLELAYOUTREPLY_H
#define MOVARI_VEHICLELAYOUTREPLY_H

#include "reply.h"

namespace Movari {

class AbstractBackend;
class Stopover;
class VehicleLayoutReplyPrivate;
class VehicleLayoutRequest;

/** The coach layout of one train at one stop, merged from every backend asked and put
 *  into platform order.
 *
 *  It never counts as having results: success shows in the stopover's vehicle layout,
 *  and the last error any backend reported stays readable.
 */
class MOVARI_EXPORT VehicleLayoutReply : public Reply
{
    Q_OBJECT
public:
    explicit VehicleLayoutReply(const VehicleLayoutRequest &req, QObject *parent = nullptr);
    ~VehicleLayoutReply() override;

    /** The query as asked. */
    [[nodiscard]] VehicleLayoutRequest request() const;
    /** The merged stopover; the request's stopover until a layout arrives. */
    [[nodiscard]] Stopover stopover() const;

    /** For backends and cache hits: one backend's layout; settles one pending operation. */
    void addResult(const Stopover &stopover);
    /** For backends: one backend's failure; settles one pending operation. */
    void addError(const AbstractBackend *backend, Reply::Error error, const QString &errorMsg);

protected:
    using Reply::addError;

private:
    friend class Manager;
    friend class ManagerPrivate;
    Q_DECLARE_PRIVATE(VehicleLayoutReply)
};

}

#endif
