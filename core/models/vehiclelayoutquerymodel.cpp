#include "vehiclelayoutquerymodel.h"
#include "abstractquerymodel_p.h"
#include "vehiclelayoutquerymodel_p.h"

#include "vehiclelayoutreply.h"

#include <QDebug>

#include <cmath>
#include <vector>

using namespace Movari;

namespace Movari {
class VehicleLayoutQueryModelPrivate : public AbstractQueryModelPrivate
{
public:
    void doQuery() override;
    void doClearResults() override;
    [[nodiscard]] bool hasResults() const override;

    /** Replaces the stopover shown, as one reset. */
    void show(Stopover &&shown);

    VehicleLayoutRequest request;
    Stopover stopover;
    /** The coaches of the stopover's vehicle layout, which it hands out only as copies. */
    std::vector<VehicleSection> sections;
    /** A stopover is shown, with or without coaches. */
    bool shown = false;
};
}

namespace {
/** The first platform section named @p name, or null. */
const PlatformSection *findSection(const std::vector<PlatformSection> &sections, const QString &name)
{
    for (const auto &section : sections) {
        if (section.name() == name) {
            return &section;
        }
    }
    return nullptr;
}

/** Lays out a run of @p count coaches of @p width from @p x on: @p coach(i) is the i-th in
 *  laying order. */
template <typename CoachAt>
void layRun(float x, float width, int count, CoachAt coach)
{
    for (int i = 0; i < count; ++i) {
        auto &c = coach(i);
        c.setPlatformPositionBegin(x);
        x = width + x;
        c.setPlatformPositionEnd(x);
    }
}

/** Fills coaches front to back from the low end of the platform; the mirror image, filling
 *  from the back of the train, is the same on the reversed coach order (@p at maps an index in
 *  filling order to the coach). */
template <typename At>
void fill(std::vector<VehicleSection> &coaches, const std::vector<PlatformSection> &platform, At at)
{
    const int n = int(coaches.size());
    float wMin = 1.0f;
    int firstRunLength = 0;
    for (int begin = 0; begin < n;) {
        const auto name = at(begin).platformSectionName();
        int end = begin + 1;
        while (end < n && at(end).platformSectionName() == name) {
            ++end;
        }
        const auto section = findSection(platform, name);
        if (!section) {
            qWarning() << "Failed to find platform section" << name;
            return;
        }
        const int k = end - begin;
        const float w = (section->end() - section->begin()) / float(k);
        if (w < wMin) {
            wMin = w;
        }
        const float width = end == n ? wMin : w;
        layRun(section->begin(), width, k, [&](int i) -> VehicleSection & {
            return at(begin + i);
        });
        if (begin == 0) {
            firstRunLength = k;
        }
        begin = end;
    }

    // the first run moved to end where it ended, with the narrowest width
    const float k = float(firstRunLength);
    const float e = at(firstRunLength - 1).platformPositionEnd();
    const float d = std::fma(-k, wMin, e);
    layRun(d, wMin, firstRunLength, [&](int i) -> VehicleSection & {
        return at(i);
    });
}
}

void Movari::inferPlatformPositions(Stopover &stopover)
{
    auto vehicle = stopover.vehicleLayout();
    auto coaches = vehicle.takeSections();
    const auto platform = stopover.platformLayout().sections();
    if (coaches.empty()) {
        return;
    }
    // a section without a known extent would give negative or NaN widths
    for (const auto &coach : coaches) {
        const auto section = findSection(platform, coach.platformSectionName());
        if (section && !(section->begin() >= 0.0f && section->begin() < section->end())) {
            return;
        }
    }

    const auto &first = coaches.front().platformSectionName();
    const auto &last = coaches.back().platformSectionName();
    for (const auto &section : platform) {
        if (section.name() == first) {
            fill(coaches, platform, [&coaches](int i) -> VehicleSection & {
                return coaches[std::size_t(i)];
            });
            break;
        }
        if (section.name() == last) {
            fill(coaches, platform, [&coaches](int i) -> VehicleSection & {
                return coaches[coaches.size() - 1 - std::size_t(i)];
            });
            break;
        }
    }
    vehicle.setSections(std::move(coaches));
    stopover.setVehicleLayout(vehicle);
}

void VehicleLayoutQueryModelPrivate::show(Stopover &&shownStopover)
{
    auto q = static_cast<VehicleLayoutQueryModel *>(q_ptr);
    q->beginResetModel();
    stopover = std::move(shownStopover);
    sections = stopover.vehicleLayout().sections();
    shown = true;
    q->endResetModel();
    Q_EMIT q->contentChanged();
}

void VehicleLayoutQueryModelPrivate::doQuery()
{
    if (!manager || !request.isValid()) {
        return;
    }
    show(request.stopover());
    auto reply = manager->queryVehicleLayout(request);
    // also a failed reply delivers its stopover: the request's
    monitorReply(reply, [this](Reply *finished) {
        auto result = static_cast<VehicleLayoutReply *>(finished)->stopover();
        const auto vehicle = result.vehicleLayout();
        if (!result.platformLayout().isEmpty() && !vehicle.isEmpty() && !vehicle.hasPlatformPositions() && vehicle.hasPlatformSectionNames()) {
            inferPlatformPositions(result);
        }
        show(std::move(result));
    });
}

void VehicleLayoutQueryModelPrivate::doClearResults()
{
    stopover = {};
    sections.clear();
    shown = false;
    Q_EMIT static_cast<VehicleLayoutQueryModel *>(q_ptr)->contentChanged();
}

bool VehicleLayoutQueryModelPrivate::hasResults() const
{
    // also a stopover without coaches is dropped
    return shown;
}

VehicleLayoutQueryModel::VehicleLayoutQueryModel(QObject *parent)
    : AbstractQueryModel(new VehicleLayoutQueryModelPrivate, parent)
{
}

VehicleLayoutQueryModel::~VehicleLayoutQueryModel() = default;

VehicleLayoutRequest VehicleLayoutQueryModel::request() const
{
    Q_D(const VehicleLayoutQueryModel);
    return d->request;
}

void VehicleLayoutQueryModel::setRequest(const VehicleLayoutRequest &request)
{
    Q_D(VehicleLayoutQueryModel);
    d->request = request;
    Q_EMIT requestChanged();
    d->scheduleQuery();
}

Vehicle VehicleLayoutQueryModel::vehicle() const
{
    Q_D(const VehicleLayoutQueryModel);
    return d->stopover.vehicleLayout();
}

Platform VehicleLayoutQueryModel::platform() const
{
    Q_D(const VehicleLayoutQueryModel);
    return d->stopover.platformLayout();
}

Stopover VehicleLayoutQueryModel::stopover() const
{
    Q_D(const VehicleLayoutQueryModel);
    return d->stopover;
}

int VehicleLayoutQueryModel::rowCount(const QModelIndex &parent) const
{
    Q_D(const VehicleLayoutQueryModel);
    return parent.isValid() ? 0 : int(d->sections.size());
}

QVariant VehicleLayoutQueryModel::data(const QModelIndex &index, int role) const
{
    Q_D(const VehicleLayoutQueryModel);
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= d->sections.size() || role != VehicleSectionRole) {
        return {};
    }
    return QVariant::fromValue(d->sections[std::size_t(index.row())]);
}

QHash<int, QByteArray> VehicleLayoutQueryModel::roleNames() const
{
    auto names = AbstractQueryModel::roleNames();
    names.insert(VehicleSectionRole, "vehicleSection");
    return names;
}
