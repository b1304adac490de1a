/*
 * Lists a path's sections as rows and works out the turn into each one from the headings of two
 * neighbouring sections.
 */
#include "pathmodel.h"

using namespace Movari;

namespace {
enum Role {
    SectionRole = Qt::UserRole,
    TurnDirectionRole,
};
}

PathModel::PathModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

PathModel::~PathModel() = default;

Path PathModel::path() const
{
    return m_path;
}

void PathModel::setPath(const Path &path)
{
    beginResetModel();
    m_path = path;
    // Copied inside the reset, so views never see the rows of one path with the sections of
    // another.
    m_sections = m_path.sections();
    endResetModel();
}

int PathModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_sections.size());
}

QVariant PathModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= m_sections.size()) {
        return {};
    }
    const auto row = std::size_t(index.row());
    switch (role) {
    case SectionRole:
        return QVariant::fromValue(m_sections[row]);
    case TurnDirectionRole: {
        const int heading = m_sections[row].direction();
        if (row > 0 && heading >= 0) {
            if (const int previous = m_sections[row - 1].direction(); previous >= 0) {
                // Adding 360 keeps the left side of % from going negative: heading 10 after 350
                // gives 20, and heading 350 after 10 gives 340, a turn of 20 to the left.
                return (heading - previous + 360) % 360;
            }
        }
        // Reached by the first row and wherever either heading is negative, so this value is a
        // heading and not a turn.
        return heading;
    }
    }
    return {};
}

QHash<int, QByteArray> PathModel::roleNames() const
{
    auto names = QAbstractListModel::roleNames();
    names.insert(SectionRole, "section");
    names.insert(TurnDirectionRole, "turnDirection");
    return names;
}
