/*
 * Checks Pelmora::fromLocation in three ways: fixed coordinates with a known zone, coordinate
 * grids compared against a brute-force search, and the rules the lookup table itself has to keep.
 * The search and the table test read the PelmoraTable arrays directly, where one city index is
 * valid in latitudes, longitudes and zoneOffsets alike, and a zone offset leads to a
 * NUL-terminated name in zoneNames. The grid test uses PelmoraLookup's earth radius and distance
 * limit, so both sides measure in the same metres.
 */
#include <pelmora.h>
#include "pelmora_p.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

using namespace PelmoraTable;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

std::uint32_t cityCount()
{
    // bandStart has one entry more than there are bands: band b covers the cities from
    // bandStart[b] up to, but not including, bandStart[b + 1]. The last entry is therefore the
    // total.
    return bandStart[bandCount];
}

struct Vector {
    double x, y, z;
};

// Points at longitude 180 and -180 come out the same apart from rounding, so the brute-force
// search needs no special case for the antimeridian. For example, (0, 0) gives (1, 0, 0) and (90,
// anything) gives (0, 0, 1), again up to rounding.
Vector unitVector(double latitudeDegrees, double longitudeDegrees)
{
    const double lat = latitudeDegrees * std::numbers::pi / 180.0;
    const double lon = longitudeDegrees * std::numbers::pi / 180.0;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

// The square grows with the distance along the sphere, so it is enough for finding the nearest
// city and saves a root per city.
double chordSquared(const Vector &a, const Vector &b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The nearest city by brute force over the whole table, in a different metric
// (chord length) than the lookup uses.
class ExhaustiveSearch
{
public:
    ExhaustiveSearch()
    {
        m_cities.reserve(cityCount());
        for (std::uint32_t i = 0; i < cityCount(); ++i) {
            // Cities are added in table order, so an index into m_cities can also be used with
            // zoneOffsets. The cast comes before the division to keep the fraction of a degree.
            m_cities.push_back(unitVector(double(latitudes[i]) / unitsPerDegree, double(longitudes[i]) / unitsPerDegree));
        }
    }

    // Chord to the nearest city with the given zone (or to any city for nullptr).
    double nearest(float latitude, float longitude, const char *zone = nullptr, std::uint32_t *city = nullptr) const
    {
        const Vector p = unitVector(latitude, longitude);
        double best = std::numeric_limits<double>::max();
        for (std::uint32_t i = 0; i < m_cities.size(); ++i) {
            // Compares the names, not the pointers, so a zone string from any storage works as the
            // filter.
            if (zone && qstrcmp(zone, zoneNames + zoneOffsets[i]) != 0) {
                continue;
            }
            const double d = chordSquared(p, m_cities[i]);
            // With a strict comparison the first city in table order wins a tie.
            if (d < best) {
                best = d;
                if (city) {
                    *city = i;
                }
            }
        }
        // A chord c on the unit sphere spans an angle of 2 * asin(c / 2): a squared chord of 2
        // gives 2 * asin(0.7071), a quarter circle. If no city matched the zone, best is still the
        // largest double, asin gets an argument above 1 and the result is NaN.
        return 2.0 * std::asin(std::sqrt(best) / 2.0) * PelmoraLookup::earthRadius; // metres on the great circle
    }

private:
    std::vector<Vector> m_cities;
};

}

class ArdimoTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs the slot with the _data suffix first, then calls the slot of the same name once
    // per row.
    void lookup_data();
    void lookup();
    void matchesExhaustiveSearch_data();
    void matchesExhaustiveSearch();
    void table();
};

void ArdimoTest::lookup_data()
{
    QTest::addColumn<float>("latitude");
    QTest::addColumn<float>("longitude");
    QTest::addColumn<QByteArray>("zone"); // null: none

    QTest::newRow("Berlin") << 52.52f << 13.405f << QByteArray("Europe/Berlin");
    // 4 km apart on either side of the Rhine.
    QTest::newRow("Strasbourg") << 48.57f << 7.75f << QByteArray("Europe/Paris");
    QTest::newRow("Kehl") << 48.57f << 7.81f << QByteArray("Europe/Berlin");
    QTest::newRow("Białystok") << 53.13f << 23.16f << QByteArray("Europe/Warsaw");
    QTest::newRow("Vilnius") << 54.69f << 25.28f << QByteArray("Europe/Vilnius");

    // The nearest city is across the antimeridian.
    QTest::newRow("east of Vanua Levu") << -16.43f << -179.5f << QByteArray("Pacific/Fiji");
    // Both signs of 180 are accepted and name the same meridian, so they must give the same zone.
    QTest::newRow("antimeridian +180") << -16.43f << 180.0f << QByteArray("Pacific/Fiji");
    QTest::newRow("antimeridian -180") << -16.43f << -180.0f << QByteArray("Pacific/Fiji");
    QTest::newRow("east of Funafuti") << -8.52f << -179.9f << QByteArray("Pacific/Funafuti");
    // Mata-Utu at 434 km just beats Labasa (441 km) and Funafuti (449 km).
    QTest::newRow("west of Wallis") << -12.5f << 179.9f << QByteArray("Pacific/Wallis");

    // Jamestown is the only city within 1,900 km; 4° and 5° south of it are 445 and 556 km.
    QTest::newRow("445 km from St Helena") << -19.94f << -5.72f << QByteArray("Atlantic/St_Helena");
    // Together with the row before, this pins the distance limit between 445 and 556 km.
    QTest::newRow("556 km from St Helena") << -20.94f << -5.72f << QByteArray();
    QTest::newRow("mid Atlantic") << 35.0f << -40.0f << QByteArray();
    QTest::newRow("South Pacific") << -40.0f << -130.0f << QByteArray();
    // Just inside the limit of the nearest town, at latitudes where a degree of longitude is about 70 km.
    QTest::newRow("off western Patagonia") << -52.0f << -79.76f << QByteArray("America/Punta_Arenas");
    QTest::newRow("west of Kerguelen") << -49.3f << 63.33f << QByteArray("Indian/Kerguelen");
    QTest::newRow("Svalbard") << 78.22f << 15.65f << QByteArray("Arctic/Longyearbyen");
    QTest::newRow("north pole") << 90.0f << 0.0f << QByteArray();
    QTest::newRow("south pole") << -90.0f << 180.0f << QByteArray();

    // Non-finite and out-of-range coordinates must give a null result; they are neither clamped
    // nor wrapped.
    QTest::newRow("NaN latitude") << notANumber << 13.4f << QByteArray();
    QTest::newRow("NaN longitude") << 52.5f << notANumber << QByteArray();
    QTest::newRow("NaN both") << notANumber << notANumber << QByteArray();
    QTest::newRow("infinite latitude") << inf << 13.4f << QByteArray();
    QTest::newRow("infinite longitude") << 52.5f << -inf << QByteArray();
    QTest::newRow("latitude above 90") << 90.01f << 0.0f << QByteArray();
    QTest::newRow("latitude below -90") << -90.01f << 0.0f << QByteArray();
    QTest::newRow("longitude above 180") << 52.5f << 180.01f << QByteArray();
    QTest::newRow("longitude below -180") << 52.5f << -180.01f << QByteArray();
    QTest::newRow("largest float") << std::numeric_limits<float>::max() << std::numeric_limits<float>::lowest() << QByteArray();
}

void ArdimoTest::lookup()
{
    QFETCH(float, latitude);
    QFETCH(float, longitude);
    QFETCH(QByteArray, zone);

    const char *result = Pelmora::fromLocation(latitude, longitude);
    QCOMPARE(QByteArray(result), zone);
    // QByteArray treats null and empty as equal, so the comparison above would let an empty string
    // pass for "no zone". This one insists on a null pointer.
    QCOMPARE(result == nullptr, zone.isNull());
    // Static storage: the same string every time.
    QCOMPARE(Pelmora::fromLocation(latitude, longitude), result);
}

void ArdimoTest::matchesExhaustiveSearch_data()
{
    QTest::addColumn<float>("south");
    QTest::addColumn<float>("north");
    QTest::addColumn<float>("latitudeStep");
    QTest::addColumn<float>("west");
    QTest::addColumn<float>("east"); // may be less than west: across the antimeridian
    QTest::addColumn<float>("longitudeStep");

    // Odd steps, so that grid points rarely sit on band edges or halfway between cities.
    QTest::newRow("world") << -89.9f << 89.9f << 4.13f << -180.0f << 180.0f << 6.07f;
    QTest::newRow("central Europe") << 45.0f << 56.0f << 0.37f << 0.0f << 20.0f << 0.53f;
    QTest::newRow("antimeridian") << -50.0f << 70.0f << 2.9f << 170.0f << -170.0f << 0.47f;
    // Where the nearest city is sometimes east of the antimeridian, sometimes west.
    QTest::newRow("Wallis and Futuna") << -13.5f << -11.5f << 0.05f << 179.0f << -179.0f << 0.05f;
    QTest::newRow("arctic") << 70.0f << 90.0f << 0.61f << -180.0f << 180.0f << 13.3f;
    // Whole degrees stay exact in float while the steps add up, so these rows of points do hit
    // round latitudes.
    QTest::newRow("band edges") << 40.0f << 60.0f << 1.0f << -10.0f << 30.0f << 0.77f;
}

void ArdimoTest::matchesExhaustiveSearch()
{
    QFETCH(float, south);
    QFETCH(float, north);
    QFETCH(float, latitudeStep);
    QFETCH(float, west);
    QFETCH(float, east);
    QFETCH(float, longitudeStep);

    // Built on the first row and shared by the rest, as the table doesn't change.
    static const ExhaustiveSearch reference;
    // From 170 to -170 the difference is -340, and adding 360 gives the 20 degrees actually
    // crossed.
    const float span = east > west ? east - west : east - west + 360.0f;
    int found = 0;
    int points = 0;
    for (float lat = south; lat <= north; lat += latitudeStep) {
        for (float offset = 0.0f; offset <= span; offset += longitudeStep) {
            float lon = west + offset;
            // Brings the point back into the range the lookup accepts: 170 + 10.34 becomes
            // -179.66.
            if (lon > 180.0f) {
                lon -= 360.0f;
            }
            ++points;
            std::uint32_t city = 0;
            const double nearest = reference.nearest(lat, lon, nullptr, &city);
            const char *zone = Pelmora::fromLocation(lat, lon);
            // Leave the last metre of the limit to the metrics' difference.
            if (std::abs(nearest - PelmoraLookup::maximumDistance) < 1.0) {
                continue;
            }
            if (nearest > PelmoraLookup::maximumDistance) {
                QVERIFY2(!zone, qPrintable(QStringLiteral("%1, %2: %3 beyond the limit").arg(lat).arg(lon).arg(QLatin1String(zone))));
                continue;
            }
            QVERIFY2(zone, qPrintable(QStringLiteral("%1, %2: nothing, city %3 at %4 m").arg(lat).arg(lon).arg(city).arg(nearest)));
            ++found;
            if (qstrcmp(zone, zoneNames + zoneOffsets[city]) != 0) {
                // Acceptable only for a tie between cities of different zones.
                const double tied = reference.nearest(lat, lon, zone);
                // A centimetre allows for rounding between equally distant cities. A zone that no
                // city has makes tied NaN, and the comparison then fails as well.
                QVERIFY2(std::abs(tied - nearest) < 0.01,
                         qPrintable(QStringLiteral("%1, %2: %3 at %4 m, but %5 at %6 m")
                                        .arg(lat).arg(lon).arg(QLatin1String(zone)).arg(tied)
                                        .arg(QLatin1String(zoneNames + zoneOffsets[city])).arg(nearest)));
            }
        }
    }
    // Without this, a row whose points are all beyond the limit would pass with no zone ever
    // compared.
    QVERIFY(found > 0);
    qDebug("%d of %d points have a zone", found, points);
}

void ArdimoTest::table()
{
    QVERIFY(cityCount() > 1000);
    std::set<std::uint16_t> zones;
    for (int band = 0; band < bandCount; ++band) {
        // Equal neighbours are allowed and mean an empty band.
        QVERIFY(bandStart[band] <= bandStart[band + 1]);
        for (std::uint32_t i = bandStart[band]; i < bandStart[band + 1]; ++i) {
            QCOMPARE(bandOf(latitudes[i]), band);
            QVERIFY(std::abs(longitudes[i]) <= 180 * unitsPerDegree);
            if (i > bandStart[band]) {
                // Within a band the cities are sorted by longitude, duplicates allowed. The order
                // starts afresh in each band, hence the check for the first city.
                QVERIFY(longitudes[i - 1] <= longitudes[i]);
            }
            zones.insert(zoneOffsets[i]);
        }
    }
    // Every identifier the lookup can return must make a valid QTimeZone.
    for (std::uint16_t offset : zones) {
        // An offset must lead to the start of a name, that is, to the very beginning or just
        // behind a terminator. One pointing into the middle would yield only the tail of an
        // identifier.
        QVERIFY(offset == 0 || zoneNames[offset - 1] == '\0');
        const QByteArray id(zoneNames + offset);
        QVERIFY2(QTimeZone(id).isValid(), id.constData());
    }
}

QTEST_GUILESS_MAIN(ArdimoTest)
#include "ardimotest.moc"
