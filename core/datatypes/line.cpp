/*
 * Holds what a service reports about a line together with the matching entry of the line table,
 * and decides whether two reports mean the same line and how to combine them. applyMetaData()
 * looks the entry up from name, mode and position, so these have to be set first; color() and the
 * logo getters then read from it. isSame() is the test to pass before merge(), which starts from a
 * copy of the left side and fills or improves it from the right.
 */
#include "line.h"
#include "datatypes_p.h"

#include "assetrepository.h"
#include "linemetadata.h"
#include "lineutil_p.h"
#include "location.h"
#include "mergeutil_p.h"

#include <tuple>

using namespace Movari;

namespace Movari {
class LinePrivate : public QSharedData
{
public:
    Line::Mode mode = Line::Unknown;
    QString modeString;
    QString name;
    QColor color;
    QColor textColor;
    // Not a property, so it isn't part of the JSON. The colour from the table still is, because
    // the color property is read through color(), and it comes back as the line's own colour.
    LineMetaData metaData;
    QString operatorName;
};
}

MOVARI_MAKE_GADGET(Line)
MOVARI_MAKE_PROPERTY(Line, QString, name, setName)
MOVARI_MAKE_PROPERTY(Line, QColor, textColor, setTextColor)
MOVARI_MAKE_PROPERTY(Line, Movari::Line::Mode, mode, setMode)
MOVARI_MAKE_PROPERTY(Line, QString, modeString, setModeString)
MOVARI_MAKE_PROPERTY(Line, QString, operatorName, setOperatorName)

QColor Line::color() const
{
    const auto metaDataColor = d->metaData.color();
    return metaDataColor.isValid() ? metaDataColor : d->color;
}

void Line::setColor(const QColor &value)
{
    // While the table entry has a colour this value is stored but not returned by color().
    d->color = value;
}

bool Line::hasColor() const
{
    return d->color.isValid() || d->metaData.color().isValid();
}

bool Line::hasTextColor() const
{
    return d->textColor.isValid();
}

QString Line::logo() const
{
    return AssetRepository::localFile(d->metaData.logoUrl()).toString(QUrl::FullyEncoded);
}

bool Line::hasLogo() const
{
    return !logo().isEmpty();
}

QString Line::modeLogo() const
{
    return AssetRepository::localFile(d->metaData.modeLogoUrl()).toString(QUrl::FullyEncoded);
}

bool Line::hasModeLogo() const
{
    return !modeLogo().isEmpty();
}

void Line::applyMetaData(const Location &location, bool download)
{
    // Returning here keeps an earlier table entry, whereas a lookup that finds nothing replaces
    // it.
    if (name().isEmpty() || !location.hasCoordinate()) {
        return;
    }
    // replaces a previous entry also when nothing is found
    const auto metaData = LineMetaData::find(location.latitude(), location.longitude(), name(), mode());
    d->metaData = metaData;

    if (download) {
        if (auto repo = AssetRepository::instance()) {
            repo->download(metaData.logoUrl());
            repo->download(metaData.modeLogoUrl());
        }
    }
}

namespace {
QString combinedName(const Line &line)
{
    // Trimming removes the blank left over when either part is empty, so a line without a mode
    // string gives just its name.
    return QString(line.modeString() + QLatin1Char(' ') + line.name()).trimmed();
}

// Strips a leading mode or product name ("ICE 599" with "ICE"), but only at a word break:
// "S1" with the mode "S" stays "S1".
QString stripModeString(const QString &name, const QString &modeString)
{
    if (modeString.isEmpty() || !name.startsWith(modeString, Qt::CaseInsensitive)) {
        return name.trimmed();
    }
    if (name.size() > modeString.size() && name.at(modeString.size()).isLetterOrNumber()) {
        return name.trimmed();
    }
    const auto rest = QStringView(name).mid(modeString.size()).trimmed();
    // a name that is nothing but the mode stays a name
    return rest.isEmpty() ? name.trimmed() : rest.toString();
}

auto colorRank(const QColor &c)
{
    // Ranks by saturation, then brightness, then hue. Any grey has saturation 0 and loses to a
    // real colour. Hue matters only as a tie-break that makes the choice in merge() the same
    // whichever side comes first.
    return std::make_tuple(c.hsvSaturation(), c.value(), c.hsvHue());
}
}

bool Line::isSame(const Line &lhs, const Line &rhs)
{
    if (!isCompatibleLineMode(lhs.d->mode, rhs.d->mode)) {
        return false;
    }
    // One service may report mode "S" and name "1" where another puts both into the name, so each
    // side is compared with and without its mode string.
    const auto lhsCombined = combinedName(lhs);
    const auto rhsCombined = combinedName(rhs);
    return isSameLineName(lhs.d->name, rhs.d->name, true) || isSameLineName(lhsCombined, rhs.d->name, true)
        || isSameLineName(lhs.d->name, rhsCombined, true) || isSameLineName(lhsCombined, rhsCombined, true);
}

Line Line::merge(const Line &lhs, const Line &rhs)
{
    Line l(lhs);
    // The mode string has to be merged first: it may come from one report while the name that
    // repeats it comes from the other.
    const auto modeString = mergeString(lhs.d->modeString, rhs.d->modeString);
    l.setModeString(modeString);
    l.setName(stripModeString(mergeString(lhs.d->name, rhs.d->name), modeString));

    // These are the visible colours, so a table colour of the right side can carry over although
    // its table entry does not.
    const auto c1 = lhs.color();
    const auto c2 = rhs.color();
    if (!c1.isValid()) {
        l.setColor(c2);
    } else if (!c2.isValid()) {
        l.setColor(c1);
    } else {
        l.setColor(colorRank(c1) < colorRank(c2) ? c2 : c1);
    }

    if (!lhs.d->textColor.isValid() && rhs.d->textColor.isValid()) {
        l.setTextColor(rhs.d->textColor);
    }

    // Train is the general case and gives way to a known mode of the other side: Train and
    // LongDistanceTrain make LongDistanceTrain, while Train and Unknown stay Train.
    if (lhs.d->mode == Unknown || (lhs.d->mode == Train && rhs.d->mode != Unknown)) {
        l.setMode(rhs.d->mode);
    }

    l.setOperatorName(mergeString(lhs.d->operatorName, rhs.d->operatorName));
    return l;
}

QJsonObject Line::toJson(const Line &line)
{
    auto obj = gadgetToJson(staticMetaObject, &line);
    // Unknown is what a new Line starts with, so fromJson() restores it without the key.
    if (line.d->mode == Unknown) {
        obj.remove(QLatin1String("mode"));
    }
    return obj;
}

Line Line::fromJson(const QJsonObject &obj)
{
    Line line;
    gadgetFromJson(staticMetaObject, obj, &line);
    return line;
}
