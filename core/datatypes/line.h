#ifndef MOVARI_LINE_H
#define MOVARI_LINE_H

#include "datatypes.h"

#include <QColor>
#include <QString>

namespace Movari {

class LinePrivate;
class Location;

/** A public-transport line as a service reports it, with the colour and logos
 *  of the matching entry of the built-in line table. */
class MOVARI_EXPORT Line
{
public:
    enum Mode : int {
        Unknown = 0,
        Air = 1,
        Boat = 2,
        Bus = 3,
        BusRapidTransit = 4,
        Coach = 5,
        Ferry = 6,
        Funicular = 7,
        LocalTrain = 8,
        LongDistanceTrain = 9,
        Metro = 10,
        RailShuttle = 11,
        RapidTransit = 12,
        Shuttle = 13,
        Taxi = 14,
        Train = 15,
        Tramway = 16,
        RideShare = 17,
    };

private:
    MOVARI_GADGET(Line)
    Q_ENUM(Mode)

    /** The name shown to passengers, such as "S1" or "5". */
    MOVARI_PROPERTY(QString, name, setName)
    /** The table entry's colour when it has one, otherwise the colour set here. */
    MOVARI_PROPERTY(QColor, color, setColor)
    Q_PROPERTY(bool hasColor READ hasColor STORED false)
    MOVARI_PROPERTY(QColor, textColor, setTextColor)
    Q_PROPERTY(bool hasTextColor READ hasTextColor STORED false)
    MOVARI_PROPERTY(Movari::Line::Mode, mode, setMode)
    /** The service's own name of the mode or product, such as a train category. */
    MOVARI_PROPERTY(QString, modeString, setModeString)
    /** Address of the locally stored logo file, or empty. Never starts a download. */
    Q_PROPERTY(QString logo READ logo STORED false)
    Q_PROPERTY(bool hasLogo READ hasLogo STORED false)
    /** Address of the locally stored mode logo file, or empty. Never starts a download. */
    Q_PROPERTY(QString modeLogo READ modeLogo STORED false)
    Q_PROPERTY(bool hasModeLogo READ hasModeLogo STORED false)
    MOVARI_PROPERTY(QString, operatorName, setOperatorName)
    MOVARI_JSON(Line)

public:
    [[nodiscard]] bool hasColor() const;
    [[nodiscard]] bool hasTextColor() const;
    [[nodiscard]] QString logo() const;
    [[nodiscard]] bool hasLogo() const;
    [[nodiscard]] QString modeLogo() const;
    [[nodiscard]] bool hasModeLogo() const;

    /** Looks this line up in the built-in line table near @p location and keeps the
     *  entry found (or none); with @p download, queues the logo downloads. */
    void applyMetaData(const Location &location, bool download);

    /** Whether two services report the same line. */
    [[nodiscard]] static bool isSame(const Line &lhs, const Line &rhs);
    /** Combines two reports of the same line, preferring @p lhs. */
    [[nodiscard]] static Line merge(const Line &lhs, const Line &rhs);
};

}

MOVARI_DECLARE_GADGET(Line)

#endif
