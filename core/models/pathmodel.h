#ifndef MOVARI_PATHMODEL_H
#define MOVARI_PATHMODEL_H

#include "movari_export.h"
#include "path.h"

#include <QAbstractListModel>

#include <vector>

namespace Movari {

/** The sections of one path, for step-by-step directions, with the turn made when
 *  entering each section.
 *
 *  Roles: "section" (the PathSection), "turnDirection" (see data()). */
class MOVARI_EXPORT PathModel : public QAbstractListModel
{
    Q_OBJECT
    /** Setting it always resets the model. */
    Q_PROPERTY(Movari::Path path READ path WRITE setPath)

public:
    explicit PathModel(QObject *parent = nullptr);
    ~PathModel() override;

    [[nodiscard]] Path path() const;
    void setPath(const Path &path);

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    /** Role 256 "section": the PathSection; 257 "turnDirection": the clockwise change of heading
     *  in degrees from the previous section, or the section's own heading (-1 for none) where
     *  that is missing. */
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    Path m_path;
    /** The path's sections, which it hands out only as copies. */
    std::vector<PathSection> m_sections;
};

}

#endif
