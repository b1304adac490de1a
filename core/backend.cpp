/*
 * Copies of a description point at one record that is never detached on write, so an
 * implementation attached through one copy shows in the others. fromJson fills in texts and
 * coverage only; setImpl adds the implementation separately. A moved-from handle has no record and
 * a default-built one has no implementation, so the accessors check for both and fall back to
 * empty or false values.
 */
#include "backend.h"
#include "backend_p.h"

#include "json_p.h"

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

Backend::Backend()
    : d(new BackendPrivate)
{
}

// Defaulted here, where BackendPrivate is complete, because releasing the last reference deletes
// the record.
Backend::Backend(const Backend &) = default;
Backend::Backend(Backend &&) noexcept = default;
Backend::~Backend() = default;
Backend &Backend::operator=(const Backend &) = default;
Backend &Backend::operator=(Backend &&) noexcept = default;

Backend::operator QVariant() const
{
    return QVariant::fromValue(*this);
}

QString Backend::identifier() const
{
    return d && d->backend ? d->backend->backendId() : QString();
}

QString Backend::name() const
{
    return d ? d->name : QString();
}

QString Backend::description() const
{
    return d ? d->description : QString();
}

bool Backend::isSecure() const
{
    return d && d->backend && d->backend->capabilities().testFlag(AbstractBackend::Secure);
}

CoverageArea Backend::coverageArea(CoverageArea::Type type) const
{
    // The check comes before the indexing, so an out-of-range value cast to the enumeration never
    // reaches the array.
    if (!d || type < CoverageArea::Realtime || type > CoverageArea::Any) {
        return {};
    }
    return d->coverage[type];
}

AbstractBackend *BackendPrivate::impl(const Backend &backend)
{
    return backend.d ? backend.d->backend.get() : nullptr;
}

void BackendPrivate::setImpl(Backend &backend, std::unique_ptr<AbstractBackend> &&impl)
{
    if (!backend.d) {
        backend.d = new BackendPrivate;
    }
    backend.d->backend = std::move(impl);
}

Backend BackendPrivate::fromJson(const QJsonObject &configuration)
{
    Backend backend;
    const auto sorvel = configuration.value("Sorvel"_L1).toObject();
    backend.d->name = localizedJsonString(sorvel, "Name"_L1);
    backend.d->description = localizedJsonString(sorvel, "Description"_L1);
    // Both must be empty for the fallback: with a Sorvel description but no Sorvel name, the name
    // stays empty even if the top level has one.
    if (backend.d->name.isEmpty() && backend.d->description.isEmpty()) {
        backend.d->name = configuration.value("name"_L1).toString();
        backend.d->description = configuration.value("description"_L1).toString();
    }

    static constexpr struct {
        QLatin1StringView key;
        CoverageArea::Type type;
    } coverageKeys[] = {
        {"realtimeCoverage"_L1, CoverageArea::Realtime},
        {"regularCoverage"_L1, CoverageArea::Regular},
        {"anyCoverage"_L1, CoverageArea::Any},
    };
    const auto coverage = configuration.value("coverage"_L1).toObject();
    for (const auto &entry : coverageKeys) {
        const auto obj = coverage.value(entry.key).toObject();
        if (obj.isEmpty()) {
            continue;
        }
        auto area = CoverageArea::fromJson(obj);
        // The key decides the type, whatever fromJson read, so the area agrees with its array
        // slot.
        area.setType(entry.type);
        backend.d->coverage[entry.type] = std::move(area);
    }
    return backend;
}
