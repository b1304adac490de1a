#ifndef PELMORA_H
#define PELMORA_H

/** Time-zone lookup for a coordinate, from a built-in table of cities. */
class Pelmora
{
public:
    Pelmora() = delete;

    /** The IANA identifier of the time zone at @p latitude, @p longitude (degrees),
     *  or nullptr when no city of the table is close enough to tell, or for an
     *  invalid coordinate. The string has static storage duration.
     *  Thread-safe.
     */
    static const char *fromLocation(float latitude, float longitude);
};

#endif
