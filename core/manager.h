#ifndef MOVARI_MANAGER_H
#define MOVARI_MANAGER_H

#include "attribution.h"
#include "backend.h"
#include "movari_export.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace Movari {

class JourneyReply;
class JourneyRequest;
class LocationReply;
class LocationRequest;
class ManagerPrivate;
class StopoverReply;
class StopoverRequest;
class VehicleLayoutReply;
class VehicleLayoutRequest;

/** Entry point of the library: knows the configured backends and sends each query to the
 *  ones whose coverage fits.
 *
 *  The library keeps no settings: the application stores which backends are enabled or
 *  disabled and hands the lists to every new Manager.
 */
class MOVARI_EXPORT Manager : public QObject
{
    Q_OBJECT
    /** The data sources of every loaded backend and of every finished reply. */
    Q_PROPERTY(QVariantList attributions READ attributionsVariant NOTIFY attributionsChanged)
    /** Whether backends reached over unencrypted connections may be asked. */
    Q_PROPERTY(bool allowInsecureBackends READ allowInsecureBackends WRITE setAllowInsecureBackends NOTIFY configurationChanged)
    Q_PROPERTY(QStringList enabledBackends READ enabledBackends WRITE setEnabledBackends NOTIFY configurationChanged)
    Q_PROPERTY(QStringList disabledBackends READ disabledBackends WRITE setDisabledBackends NOTIFY configurationChanged)
    /** The state of a backend that is in neither list. */
    Q_PROPERTY(bool backendsEnabledByDefault READ backendsEnabledByDefault WRITE setBackendsEnabledByDefault NOTIFY configurationChanged)
    Q_PROPERTY(QVariantList backends READ backendsVariant CONSTANT)

public:
    explicit Manager(QObject *parent = nullptr);
    ~Manager() override;

    /** Every backend request goes through @p nam from now on; it stays the caller's, who may
     *  delete it at any time. Null makes the Manager create its own again when next needed.
     *  Requests still running on a manager that is deleted, or replaced here (and used by no
     *  other Manager), end at once with Reply::NetworkError, closed by the application. */
    void setNetworkAccessManager(QNetworkAccessManager *nam);

    /** Every configured backend, sorted by identifier. */
    [[nodiscard]] const std::vector<Backend> &backends() const;
    [[nodiscard]] const std::vector<Attribution> &attributions() const;

    /** Not disabled, and enabled explicitly or by default. */
    [[nodiscard]] Q_INVOKABLE bool isBackendEnabled(const QString &backendId) const;
    void setBackendEnabled(const QString &backendId, bool enabled);

    /** Sorted, without duplicates. */
    [[nodiscard]] QStringList enabledBackends() const;
    /** Enables each of @p backendIds; the others keep their state. */
    void setEnabledBackends(const QStringList &backendIds);
    /** Sorted, without duplicates. */
    [[nodiscard]] QStringList disabledBackends() const;
    /** Disables each of @p backendIds; the others keep their state. */
    void setDisabledBackends(const QStringList &backendIds);

    [[nodiscard]] bool backendsEnabledByDefault() const;
    void setBackendsEnabledByDefault(bool byDefault);

    [[nodiscard]] bool allowInsecureBackends() const;
    void setAllowInsecureBackends(bool insecure);

    /** Each query returns a new reply; it finishes later through the event loop, also when no
     *  backend is asked, so the caller can connect to its signals after the call.
     *
     *  The reply's QObject parent is this Manager. The caller deletes the reply when done with
     *  it: with deleteLater() from a slot connected to its signals, or directly anywhere else.
     *  Replies still alive when the Manager is destroyed are deleted with it, without
     *  finished(). A reply therefore never outlives its Manager: a caller that may hold a
     *  reply longer (a std::unique_ptr destroyed after the Manager, for example) must hold it
     *  through a QPointer and delete it only while that is not null. */
    [[nodiscard]] JourneyReply *queryJourney(const JourneyRequest &request) const;
    [[nodiscard]] StopoverReply *queryStopover(const StopoverRequest &request) const;
    [[nodiscard]] LocationReply *queryLocation(const LocationRequest &request) const;
    [[nodiscard]] VehicleLayoutReply *queryVehicleLayout(const VehicleLayoutRequest &request) const;

Q_SIGNALS:
    void attributionsChanged();
    void configurationChanged();

private:
    [[nodiscard]] QVariantList attributionsVariant() const;
    [[nodiscard]] QVariantList backendsVariant() const;

    friend class ManagerPrivate;
    std::unique_ptr<ManagerPrivate> d;
};

}

#endif
