/*
 * Builds a line from plain QML arguments, then lets applyMetaData() complete it for the given
 * place.
 */
#include "linemetadatawrapper.h"

#include "location.h"

using namespace Movari;

Line LineMetaDataWrapper::lookup(const QString &name, double latitude, double longitude, int mode, bool download) const
{
    Line line;
    line.setName(name);
    // The cast checks nothing: mode must already be a Line::Mode value.
    line.setMode(static_cast<Line::Mode>(mode));
    Location loc;
    loc.setCoordinate(static_cast<float>(latitude), static_cast<float>(longitude));
    line.applyMetaData(loc, download);
    return line;
}
