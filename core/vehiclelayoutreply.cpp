/*
 * Merges the layouts that backends report into one stopover and puts its coaches into platform
 * order. addResult() takes the vehicle out of the merged stopover, passes it to reworkLayout() and
 * puts it back before it settles the operation, so whoever waits for the reply sees the reworked
 * layout. addError() settles an operation with a failure instead. Both ask acceptsReport() first
 * and drop the report when it refuses.
 */
#include "vehiclelayoutreply.h"
#include "reply_p.h"

#include "abstractbackend.h"
#include "logging_p.h"
#include "stopover.h"
#include "vehiclelayoutrequest.h"

#include <algorithm>
#include <cmath>

using namespace Movari;

namespace Movari {
class VehicleLayoutReplyPrivate : public ReplyPrivate
{
public:
    void finalizeResult() override;

    /** Platform order and consistent passages between neighbouring coaches. */
    static void reworkLayout(Vehicle &vehicle);

    VehicleLayoutRequest request;
    Stopover stopover;
};
}

// Nothing is left to do here, since addResult() reworks the layout after each merge.
void VehicleLayoutReplyPrivate::finalizeResult()
{
}

namespace {
bool isPowerOrControlCar(const VehicleSection &section)
{
    return section.type() == VehicleSection::PowerCar || section.type() == VehicleSection::ControlCar;
}

void removeSide(VehicleSection &section, VehicleSection::Side side)
{
    if (section.connectedSides() & side) {
        section.setConnectedSides(section.connectedSides() & ~VehicleSection::Sides(side));
    }
}

float sortPosition(const VehicleSection &section)
{
    // a position that is not a number would break the ordering; it is as unknown as a negative one
    const auto pos = section.platformPositionBegin();
    return std::isnan(pos) ? -1.0f : pos;
}
}

// Positions 0.5, NaN and 0.1 come out as NaN, 0.1, 0.5, as unknown counts as -1. After the loop a
// passage remains only where both neighbours report it.
void VehicleLayoutReplyPrivate::reworkLayout(Vehicle &vehicle)
{
    auto sections = vehicle.takeSections();
    if (sections.empty()) {
        return;
    }
    // stable, so that coaches without positions keep the order the service gave
    std::stable_sort(sections.begin(), sections.end(), [](const VehicleSection &lhs, const VehicleSection &rhs) {
        return sortPosition(lhs) < sortPosition(rhs);
    });

    // The outer ends have no neighbour to pass into. A single coach is front and back at once and
    // loses both sides.
    removeSide(sections.front(), VehicleSection::Front);
    removeSide(sections.back(), VehicleSection::Back);

    // The leading end must be a coach one can drive from, so a plain passenger car there is
    // retyped. This comes before the loop, which looks at the control car type.
    if (vehicle.direction() == Vehicle::Forward && sections.front().type() == VehicleSection::PassengerCar) {
        sections.front().setType(VehicleSection::ControlCar);
    } else if (vehicle.direction() == Vehicle::Backward && sections.back().type() == VehicleSection::PassengerCar) {
        sections.back().setType(VehicleSection::ControlCar);
    }

    for (std::size_t i = 0; i < sections.size(); ++i) {
        auto &section = sections[i];
        // Cleared before the comparison with the previous coach, so that the neighbours lose their
        // side towards the engine too.
        if (section.type() == VehicleSection::Engine && section.connectedSides() != VehicleSection::NoSide) {
            section.setConnectedSides(VehicleSection::NoSide);
        }
        if (i == 0) {
            continue;
        }
        auto &prev = sections[i - 1];
        // A previous coach with a passage at its front closes one set and this one opens the next,
        // so they are separated. In a two-car set the first coach has already lost its front side,
        // and the passage stays.
        if (isPowerOrControlCar(prev) && isPowerOrControlCar(section) && (prev.connectedSides() & VehicleSection::Front)) {
            removeSide(section, VehicleSection::Front);
        }
        if (!(prev.connectedSides() & VehicleSection::Back)) {
            removeSide(section, VehicleSection::Front);
        }
        if (!(section.connectedSides() & VehicleSection::Front)) {
            removeSide(prev, VehicleSection::Back);
        }
    }

    vehicle.setSections(std::move(sections));
}

VehicleLayoutReply::VehicleLayoutReply(const VehicleLayoutRequest &req, QObject *parent)
    : Reply(new VehicleLayoutReplyPrivate, parent)
{
    Q_D(VehicleLayoutReply);
    d->request = req;
    d->stopover = req.stopover();
}

VehicleLayoutReply::~VehicleLayoutReply() = default;

VehicleLayoutRequest VehicleLayoutReply::request() const
{
    Q_D(const VehicleLayoutReply);
    return d->request;
}

Stopover VehicleLayoutReply::stopover() const
{
    Q_D(const VehicleLayoutReply);
    return d->stopover;
}

void VehicleLayoutReply::addResult(const Stopover &stopover)
{
    Q_D(VehicleLayoutReply);
    if (!d->acceptsReport(this, nullptr)) {
        return;
    }

    d->stopover = Stopover::merge(d->stopover, stopover);
    auto vehicle = d->stopover.vehicleLayout();
    // released from the stopover first, so that the sections are edited without being copied
    d->stopover.setVehicleLayout({});
    VehicleLayoutReplyPrivate::reworkLayout(vehicle);
    d->stopover.setVehicleLayout(vehicle);

    d->operationDone(this);
}

void VehicleLayoutReply::addError(const AbstractBackend *backend, Reply::Error error, const QString &errorMsg)
{
    Q_D(VehicleLayoutReply);
    Q_ASSERT(backend);
    if (!d->acceptsReport(this, backend)) {
        return;
    }
    // A backend that finds nothing is not logged, but the error is still recorded below.
    if (error != Reply::NotFoundError) {
        qCDebug(coreLog) << backend->backendId() << int(error) << errorMsg;
    }
    Reply::addError(error, errorMsg);
}
