#ifndef MOVARI_BACKEND_P_H
#define MOVARI_BACKEND_P_H

#include "abstractbackend.h"
#include "backend.h"
#include "coveragearea.h"

#include <QJsonObject>
#include <QSharedData>

#include <array>
#include <memory>

namespace Movari {

class MOVARI_AUTOTEST_EXPORT BackendPrivate : public QSharedData
{
public:
    /** The backend implementation; null for a default-constructed description. */
    [[nodiscard]] static AbstractBackend *impl(const Backend &backend);
    /** Takes ownership of @p impl, deleting the one held before; all copies see the change. */
    static void setImpl(Backend &backend, std::unique_ptr<AbstractBackend> &&impl);
    /** The description part of a whole configuration file; the implementation comes separately. */
    [[nodiscard]] static Backend fromJson(const QJsonObject &configuration);

    std::unique_ptr<AbstractBackend> backend;
    QString name;
    QString description;
    std::array<CoverageArea, 3> coverage; // indexed by CoverageArea::Type
};

}

#endif
