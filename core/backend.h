#ifndef MOVARI_BACKEND_H
#define MOVARI_BACKEND_H

#include "coveragearea.h"
#include "movari_export.h"

#include <QExplicitlySharedDataPointer>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace Movari {

class BackendPrivate;

/** Description of one configured backend, as shown to applications.
 *
 *  Copies share one record that owns the backend implementation; the last copy
 *  to go deletes it. There is nothing for applications to change.
 */
class MOVARI_EXPORT Backend
{
    Q_GADGET
    Q_PROPERTY(QString identifier READ identifier STORED false)
    /** Localised display name. */
    Q_PROPERTY(QString name READ name STORED false)
    /** Localised description. */
    Q_PROPERTY(QString description READ description STORED false)
    /** Reached over an encrypted connection. */
    Q_PROPERTY(bool isSecure READ isSecure STORED false)

public:
    Backend();
    Backend(const Backend &other);
    Backend(Backend &&other) noexcept;
    ~Backend();
    Backend &operator=(const Backend &other);
    Backend &operator=(Backend &&other) noexcept;
    void swap(Backend &other) noexcept { d.swap(other.d); }
    operator QVariant() const;

    [[nodiscard]] QString identifier() const;
    [[nodiscard]] QString name() const;
    [[nodiscard]] QString description() const;
    [[nodiscard]] bool isSecure() const;

    /** The area of @p type; an empty area for a value outside the enumeration. */
    [[nodiscard]] Q_INVOKABLE Movari::CoverageArea coverageArea(Movari::CoverageArea::Type type) const;

private:
    friend class BackendPrivate;
    QExplicitlySharedDataPointer<BackendPrivate> d;
};

}

Q_DECLARE_TYPEINFO(Movari::Backend, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(Movari::Backend)

#endif
