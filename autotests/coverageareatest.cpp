/*
 * Checks which locations a coverage area claims, and how a backend entry exposes its areas, texts
 * and implementation. Most tests run one row at a time: a name picks an entry from a JSON fixture,
 * fromJson() turns it into an object, and the row's expected answer is compared with a query on
 * it. Geometry kept in a separate file is loaded by the first coversLocation() call that needs it,
 * so several tests depend on what was asked before. The description tests also change the
 * process-wide default locale and have to put it back.
 */
#include "abstractbackend.h"
#include "backend.h"
#include "backend_p.h"
#include "coveragearea.h"
#include "location.h"
#include "testdata.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {

CoverageArea area(const char *name)
{
    const auto areas = Test::readJsonObject(u"coverage/areas.json"_s);
    const auto obj = areas.value(QLatin1StringView(name));
    // An unknown name does not stop the test. toObject() on a non-object value gives an empty
    // object, so the caller goes on with an area built from nothing, and this warning is the only
    // hint that the name was misspelt.
    if (!obj.isObject()) {
        qWarning() << "no such fixture area" << name;
    }
    return CoverageArea::fromJson(obj.toObject());
}

// Passing NAN for both numbers stands for a location without a coordinate, which leaves the
// country as the only thing to match on.
Location place(float latitude, float longitude, const QString &country)
{
    Location loc;
    loc.setCoordinate(latitude, longitude);
    loc.setCountry(country);
    return loc;
}

// Minimal implementation for the ownership checks in testBackendImplementation(). It reports the
// capabilities it was given and signals its own destruction through a flag of the caller.
class TestBackend : public AbstractBackend
{
public:
    explicit TestBackend(Capabilities caps, bool *deleted = nullptr)
        : m_caps(caps)
        , m_deleted(deleted)
    {
    }
    ~TestBackend() override
    {
        if (m_deleted) {
            *m_deleted = true;
        }
    }
    Capabilities capabilities() const override
    {
        return m_caps;
    }

private:
    Capabilities m_caps;
    // Not owned and may be null. When set, the flag must outlive this object, because the
    // destructor writes to it.
    bool *m_deleted;
};

}

// Qt Test runs the private slots in the order of their declaration, and runs a slot once per row
// when a function of the same name with the suffix _data exists.
class CoverageAreaTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Names and descriptions are picked by the default locale, so it is pinned here to keep
        // results independent of the machine. testBackendDescription() returns to this same value.
        QLocale::setDefault(QLocale(u"en_US"_s));
    }

    void testCoversLocation_data()
    {
        QTest::addColumn<QByteArray>("areaName");
        QTest::addColumn<float>("latitude");
        QTest::addColumn<float>("longitude");
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("covered");

        // NAN is a float constant, so auto keeps the type the latitude and longitude columns were
        // declared with. A double would not match them when streamed into a row.
        const auto nan = NAN;
        // country fallback
        QTest::newRow("regions: listed country") << "regions"_ba << nan << nan << u"AT"_s << true;
        // A subdivision such as DE-NW is enough for its country to count as covered here, while
        // hasNationWideCoverage() says no for DE on the same fixture.
        QTest::newRow("regions: country of a subdivision") << "regions"_ba << nan << nan << u"DE"_s << true;
        QTest::newRow("regions: other country") << "regions"_ba << nan << nan << u"CH"_s << false;
        QTest::newRow("regions: lower-case country") << "regions"_ba << nan << nan << u"at"_s << false;
        // Without a country or a coordinate nothing can rule the area out, so the answer is yes,
        // even though the area lists regions.
        QTest::newRow("regions: no country") << "regions"_ba << nan << nan << QString() << true;
        QTest::newRow("regions: three-letter country") << "regions"_ba << nan << nan << u"AUT"_s << true;
        // A coordinate alone does not switch off the country check. This area has no geometry to
        // test 48.2, 16.4 against, so the unlisted CH decides and the answer is no.
        QTest::newRow("regions: coordinate, no polygons") << "regions"_ba << 48.2f << 16.4f << u"CH"_s << false;
        QTest::newRow("empty area, no country") << "empty"_ba << nan << nan << QString() << true;
        QTest::newRow("empty area, country") << "empty"_ba << nan << nan << u"CH"_s << true;
        // These rows look up entries from different positions of a list that is not in order in
        // the fixture, which would expose a search that relies on sorting without the list having
        // been sorted first.
        QTest::newRow("unsorted regions, first") << "unsorted"_ba << nan << nan << u"PL"_s << true;
        QTest::newRow("unsorted regions, middle") << "unsorted"_ba << nan << nan << u"CH"_s << true;
        QTest::newRow("unsorted regions, subdivision") << "unsorted"_ba << nan << nan << u"DE"_s << true;
        QTest::newRow("unsorted regions, missing") << "unsorted"_ba << nan << nan << u"CZ"_s << false;

        // polygons decide alone when there is a coordinate
        QTest::newRow("polygon: inside") << "polygon"_ba << 51.0f << 7.0f << u"DE"_s << true;
        QTest::newRow("polygon: inside, other country") << "polygon"_ba << 51.0f << 7.0f << u"NL"_s << true;
        QTest::newRow("polygon: outside, listed country") << "polygon"_ba << 53.0f << 7.0f << u"DE"_s << false;
        QTest::newRow("polygon: no coordinate") << "polygon"_ba << nan << nan << u"DE"_s << true;
        QTest::newRow("polygon: no coordinate, other country") << "polygon"_ba << nan << nan << u"NL"_s << false;
        // The point 3, 3 lies within the bounding box of the L but outside its outline, so a box
        // test alone would wrongly accept it. The next row, 3, 0.5, lies in an arm and must pass.
        QTest::newRow("concave: in the notch, inside the box") << "lshape"_ba << 3.0f << 3.0f << QString() << false;
        QTest::newRow("concave: in one arm") << "lshape"_ba << 3.0f << 0.5f << QString() << true;
        QTest::newRow("multipolygon: first") << "multipolygon"_ba << 51.0f << 7.0f << QString() << true;
        // This ring runs the other way round than usual, so the result must not depend on winding
        // direction.
        QTest::newRow("multipolygon: second (clockwise)") << "multipolygon"_ba << 47.0f << 11.0f << QString() << true;
        // 49, 9 is halfway between the two points accepted above. It falls in the box around both
        // polygons but in neither of them, and the listed country cannot rescue it.
        QTest::newRow("multipolygon: between, inside the box") << "multipolygon"_ba << 49.0f << 9.0f << u"DE"_s << false;
        QTest::newRow("multipolygon: outside the box") << "multipolygon"_ba << 60.0f << 20.0f << u"AT"_s << false;

        // geometry files
        QTest::newRow("area file: inside") << "areafile"_ba << 51.0f << 7.0f << QString() << true;
        QTest::newRow("area file: outside, listed country") << "areafile"_ba << 45.0f << 2.0f << u"FR"_s << false;
        QTest::newRow("area file: no coordinate") << "areafile"_ba << nan << nan << u"FR"_s << true;
        QTest::newRow("area file only: outside") << "areafile-only"_ba << 45.0f << 2.0f << u"FR"_s << false;

        // the whole world
        QTest::newRow("UN: no coordinate") << "un"_ba << nan << nan << u"NZ"_s << true;
        // UN as the sole region matches any country, also when a coordinate is given, as long as
        // there is no polygon. With a polygon, the next row expects the geometry to win and
        // exclude the same point.
        QTest::newRow("UN: coordinate") << "un"_ba << -41.0f << 174.0f << u"NZ"_s << true;
        QTest::newRow("UN with polygon: outside") << "un-polygon"_ba << -41.0f << 174.0f << u"NZ"_s << false;
        QTest::newRow("UN with polygon: no coordinate") << "un-polygon"_ba << nan << nan << u"NZ"_s << true;
        QTest::newRow("UN among others") << "un-and-more"_ba << nan << nan << u"NZ"_s << false;
        QTest::newRow("world polygon") << "world-polygon"_ba << -41.0f << 174.0f << QString() << true;
    }

    void testCoversLocation()
    {
        QFETCH(QByteArray, areaName);
        QFETCH(float, latitude);
        QFETCH(float, longitude);
        QFETCH(QString, country);
        QFETCH(bool, covered);

        const auto coverage = area(areaName.constData());
        const auto loc = place(latitude, longitude, country);
        QCOMPARE(coverage.coversLocation(loc), covered);
        // a second call answers the same (loaded geometry, no state left behind)
        QCOMPARE(coverage.coversLocation(loc), covered);
    }

    void testIsGlobal_data()
    {
        QTest::addColumn<QByteArray>("areaName");
        QTest::addColumn<bool>("global");

        QTest::newRow("UN") << "un"_ba << true;
        QTest::newRow("UN among others") << "un-and-more"_ba << false;
        // Global is decided from the region here, not the polygon, so this area is global although
        // coversLocation() rejects 41 degrees south for it.
        QTest::newRow("UN with small polygon") << "un-polygon"_ba << true;
        QTest::newRow("world polygon") << "world-polygon"_ba << true;
        QTest::newRow("almost world polygon") << "almost-world-polygon"_ba << false;
        QTest::newRow("regions") << "regions"_ba << false;
        QTest::newRow("polygon") << "polygon"_ba << false;
        // isGlobal() does not load the geometry file itself, so the answer stays false until a
        // coversLocation() call has done so.
        QTest::newRow("world area file, not loaded") << "areafile-world"_ba << false;
        QTest::newRow("empty") << "empty"_ba << false;
    }

    void testIsGlobal()
    {
        QFETCH(QByteArray, areaName);
        QFETCH(bool, global);
        QCOMPARE(area(areaName.constData()).isGlobal(), global);
    }

    void testNationWide_data()
    {
        QTest::addColumn<QByteArray>("areaName");
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("nationWide");

        QTest::newRow("listed country") << "regions"_ba << u"AT"_s << true;
        QTest::newRow("subdivision only") << "regions"_ba << u"DE"_s << false;
        // The argument is matched against the region entries as given, so a full subdivision code
        // that is listed counts, whereas its bare country code does not.
        QTest::newRow("subdivision code") << "regions"_ba << u"DE-NW"_s << true;
        QTest::newRow("other country") << "regions"_ba << u"CH"_s << false;
        QTest::newRow("empty country") << "regions"_ba << QString() << false;
        QTest::newRow("unsorted, first in file") << "unsorted"_ba << u"PL"_s << true;
        QTest::newRow("unsorted, last in file") << "unsorted"_ba << u"BE"_s << true;
        QTest::newRow("unsorted, subdivision only") << "unsorted"_ba << u"DE"_s << false;
        // Being global does not make an area nation-wide for a particular country.
        QTest::newRow("UN") << "un"_ba << u"DE"_s << false;
    }

    void testNationWide()
    {
        QFETCH(QByteArray, areaName);
        QFETCH(QString, country);
        QFETCH(bool, nationWide);
        QCOMPARE(area(areaName.constData()).hasNationWideCoverage(country), nationWide);
    }

    void testRegionSetterSorts()
    {
        CoverageArea coverage;
        QVERIFY(coverage.isEmpty());
        // Given out of order on purpose. The lookups below try the first, last and middle entries
        // of the sorted result, and DE has to be found through DE-BY.
        coverage.setRegions({u"SE"_s, u"DE-BY"_s, u"AT"_s, u"NO"_s, u"BE"_s});
        QCOMPARE(coverage.regions(), QStringList({u"AT"_s, u"BE"_s, u"DE-BY"_s, u"NO"_s, u"SE"_s}));
        for (const auto &country : {u"SE"_s, u"DE"_s, u"AT"_s, u"NO"_s, u"BE"_s}) {
            QVERIFY2(coverage.coversLocation(place(NAN, NAN, country)), qPrintable(country));
        }
        QVERIFY(coverage.hasNationWideCoverage(u"SE"_s));
        QVERIFY(!coverage.coversLocation(place(NAN, NAN, u"FI"_s)));
        QVERIFY(!coverage.isEmpty());

        // copy on write: the copy keeps its regions
        auto copy = coverage;
        copy.setRegions({u"FI"_s});
        QCOMPARE(coverage.regions().size(), 5);
        QCOMPARE(copy.regions(), QStringList({u"FI"_s}));
    }

    void testFromJson()
    {
        const auto coverage = CoverageArea::fromJson(QJsonObject({
            {u"region"_s, QJsonArray({u"DE"_s, 5, u"AT"_s})},
            {u"uicCompanyCodes"_s, QJsonArray({u"0081"_s, u"0080"_s})},
            {u"vdvOrganizationIds"_s, QJsonArray({u"36"_s})},
        }));
        // The number 5 is not a string and becomes an empty one, which sorts ahead of AT and DE.
        // The company codes below are not sorted and keep their order, 0081 before 0080.
        QCOMPARE(coverage.regions(), QStringList({QString(), u"AT"_s, u"DE"_s}));
        QCOMPARE(coverage.uicCompanyCodes(), QStringList({u"0081"_s, u"0080"_s}));
        QVERIFY(coverage.vdvOrganizationIds().isEmpty());
        QCOMPARE(coverage.type(), CoverageArea::Any);
    }

    void testAreaFileSharedLoad()
    {
        // geometry loaded through one copy is seen by every copy of the same area
        const auto original = area("areafile-world");
        const auto copy = original;
        // Has to come before the coversLocation() call on the copy, which triggers the load.
        // Afterwards the original answers differently without having been touched, so loading must
        // not detach the shared data.
        QVERIFY(!original.isGlobal());
        QVERIFY(copy.coversLocation(place(-41.0f, 174.0f, QString())));
        QVERIFY(original.isGlobal());
    }

    void testAreaFileOnlyIsEmptyUntilLoaded()
    {
        const auto coverage = area("areafile-only");
        // Neither regions nor loaded geometry exist yet, so the area counts as empty. The next
        // call loads the file and changes that.
        QVERIFY(coverage.isEmpty());
        QVERIFY(coverage.coversLocation(place(51.0f, 7.0f, QString())));
        QVERIFY(!coverage.isEmpty());
    }

    void testAreaFileFailure_data()
    {
        QTest::addColumn<QByteArray>("areaName");
        QTest::addColumn<QString>("warning");

        // The pattern is anchored at the start only, so whatever error text follows the file name
        // may vary.
        QTest::newRow("missing") << "areafile-missing"_ba << u"^reading coverage area file failed: \"test-missing\\.json\""_s;
        QTest::newRow("not JSON") << "areafile-broken"_ba << u"^reading coverage area file failed: \"test-broken\\.json\""_s;
    }

    void testAreaFileFailure()
    {
        QFETCH(QByteArray, areaName);
        QFETCH(QString, warning);

        const QRegularExpression pattern(warning);
        // ignoreMessage() swallows one matching warning and fails the test if none arrives, while
        // failOnWarning() fails it on any further match. Together they demand exactly one warning
        // over the six queries below, so both must be set before the area is used.
        QTest::ignoreMessage(QtWarningMsg, pattern);
        QTest::failOnWarning(pattern);

        const auto coverage = area(areaName.constData());
        // answered from the regions, and reported once only
        for (int i = 0; i < 3; ++i) {
            QVERIFY(coverage.coversLocation(place(51.0f, 7.0f, u"FR"_s)));
            QVERIFY(!coverage.coversLocation(place(51.0f, 7.0f, u"DE"_s)));
        }
        QVERIFY(!coverage.isGlobal());
        QVERIFY(!coverage.isEmpty());
    }

    void testBackendDescription_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");

        QTest::newRow("bare keys") << u"config-localized.json"_s << u"en_US"_s << u"Transit Board"_s << u"Buses and trains"_s;
        QTest::newRow("language") << u"config-localized.json"_s << u"de_AT"_s << u"Verkehrsverbund"_s << u"Busse und Bahnen"_s;
        // Each text is resolved by itself: fr_CH has its own name, but the description falls back
        // to the bare key.
        QTest::newRow("locale name") << u"config-localized.json"_s << u"fr_CH"_s << u"Communauté tarifaire"_s << u"Buses and trains"_s;
        QTest::newRow("other region of a locale") << u"config-localized.json"_s << u"fr_FR"_s << u"Transit Board"_s << u"Buses and trains"_s;
        QTest::newRow("top-level keys") << u"config-plain.json"_s << u"en_US"_s << u"Regional Transit"_s << u"Local buses"_s;
        QTest::newRow("description only") << u"config-description-only.json"_s << u"en_US"_s << QString() << u"Only a description"_s;
    }

    void testBackendDescription()
    {
        QFETCH(QString, file);
        QFETCH(QString, locale);
        QFETCH(QString, name);
        QFETCH(QString, description);

        QLocale::setDefault(QLocale(locale));
        const auto backend = BackendPrivate::fromJson(Test::readJsonObject(u"coverage/"_s + file));
        // Restored before the first comparison, because a failing QCOMPARE returns at once and
        // would leave the wrong locale to later tests. The getters below still give the localized
        // texts, so the choice is made while parsing.
        QLocale::setDefault(QLocale(u"en_US"_s));
        QCOMPARE(backend.name(), name);
        QCOMPARE(backend.description(), description);
        // Parsing a configuration attaches no implementation, and the identifier and security
        // queries must cope with that.
        QVERIFY(!BackendPrivate::impl(backend));
        QVERIFY(backend.identifier().isEmpty());
        QVERIFY(!backend.isSecure());
    }

    void testBackendCoverage()
    {
        const auto full = BackendPrivate::fromJson(Test::readJsonObject(u"coverage/config-localized.json"_s));
        const auto realtime = full.coverageArea(CoverageArea::Realtime);
        // The type comes from the area's place in the backend configuration;
        // CoverageArea::fromJson() alone leaves it at Any.
        QCOMPARE(realtime.type(), CoverageArea::Realtime);
        QCOMPARE(realtime.regions(), QStringList({u"AT"_s, u"CH"_s}));
        QCOMPARE(realtime.uicCompanyCodes(), QStringList({u"0085"_s, u"0081"_s}));
        // an empty object leaves the default area
        QVERIFY(full.coverageArea(CoverageArea::Regular).isEmpty());
        QCOMPARE(full.coverageArea(CoverageArea::Regular).type(), CoverageArea::Any);
        QVERIFY(full.coverageArea(CoverageArea::Any).isGlobal());

        const auto anyOnly = BackendPrivate::fromJson(Test::readJsonObject(u"coverage/config-plain.json"_s));
        // A type that is not configured yields an empty area, with no fallback to the Any area
        // that this file does provide.
        for (auto type : {CoverageArea::Realtime, CoverageArea::Regular}) {
            QVERIFY(anyOnly.coverageArea(type).isEmpty());
            QCOMPARE(anyOnly.coverageArea(type).type(), CoverageArea::Any);
        }
        QCOMPARE(anyOnly.coverageArea(CoverageArea::Any).regions(), QStringList({u"DE-BY"_s}));
        QCOMPARE(anyOnly.coverageArea(CoverageArea::Any).type(), CoverageArea::Any);

        // out of the enumeration: an empty area rather than a read past the array
        QVERIFY(anyOnly.coverageArea(static_cast<CoverageArea::Type>(3)).isEmpty());
        QVERIFY(anyOnly.coverageArea(static_cast<CoverageArea::Type>(-1)).isEmpty());
    }

    void testBackendImplementation()
    {
        // Declared outside the inner block so that the flags are still alive when the last Backend
        // in it releases its implementation.
        bool firstDeleted = false;
        bool secondDeleted = false;
        {
            Backend backend;
            const auto copy = backend;
            auto impl = std::make_unique<TestBackend>(AbstractBackend::Secure | AbstractBackend::ArrivalQueries, &firstDeleted);
            // Must be set before the pointer is moved into the backend, as impl is null
            // afterwards.
            impl->setBackendId(u"test-secure"_s);
            BackendPrivate::setImpl(backend, std::move(impl));
            // copies share the implementation
            QCOMPARE(copy.identifier(), u"test-secure"_s);
            QVERIFY(copy.isSecure());
            QCOMPARE(QVariant(copy).value<Backend>().identifier(), u"test-secure"_s);

            // Replacing the implementation destroys the old one at once, even though a copy still
            // refers to the backend. The new one has no identifier and lacks Secure, and the copy
            // shows both changes.
            BackendPrivate::setImpl(backend, std::make_unique<TestBackend>(AbstractBackend::NextJourneys, &secondDeleted));
            QVERIFY(firstDeleted);
            QVERIFY(!copy.isSecure());
            QVERIFY(copy.identifier().isEmpty());

            // Moving hands over the shared data without destroying anything. The second
            // implementation goes only when moved and copy leave the block.
            Backend moved(std::move(backend));
            QVERIFY(!secondDeleted);
            QCOMPARE(BackendPrivate::impl(moved), BackendPrivate::impl(copy));
        }
        QVERIFY(secondDeleted);
    }
};

// Runs with a core application only, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(CoverageAreaTest)

#include "coverageareatest.moc"
