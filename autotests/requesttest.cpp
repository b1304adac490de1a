/*
 * Checks the request value types that callers hand to backends: what a fresh request contains,
 * when it counts as valid, how it is written to JSON and which cache key it yields. Copies of a
 * request share state until one is written, and two operations, reading an unset time and
 * normalising journey modes, are expected to show through in such copies; several tests take a
 * copy early just to observe that. Expected cache keys are rebuilt here from their plain-text
 * parts, so a change in the order or spelling of a part fails a test. The paging tests at the end
 * cover the per-backend contexts that turn a request into one for a later or earlier page.
 */
#include "abstractbackend.h"
#include "location.h"
#include "location_p.h"
#include "locationrequest.h"
#include "requestcontext.h"
#include "journeyrequest.h"
#include "stopover.h"
#include "stopoverrequest.h"
#include "vehiclelayoutrequest.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QMetaProperty>
#include <QTest>

using namespace Movari;

namespace {
// The coordinates passed in by the tests, such as 52.5, 13.25 or 48.125, are exact in binary
// floating point, so they can be compared without a tolerance. Use similar fractions when adding
// cases.
Location stopAt(float lat, float lon, const char *name = "Alpha")
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(QString::fromUtf8(name));
    loc.setCoordinate(lat, lon);
    return loc;
}

QString sha1(std::initializer_list<QByteArray> parts)
{
    // The parts are fed in one after another with nothing between them, so the digest is that of
    // their concatenation: "D", "MODES" gives the same result as "DMODES". The division into parts
    // in the expected values is for the reader only.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const auto &part : parts) {
        hash.addData(part);
    }
    return QString::fromLatin1(hash.result().toHex());
}

QDateTime utc(const char *iso)
{
    // A string without a zone is parsed as local time. Changing the time spec afterwards keeps the
    // clock digits and reinterprets them, so "2024-03-01T10:15:00" means 10:15 UTC on a machine in
    // any zone; a conversion with toUTC() would shift it instead.
    auto dt = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    dt.setTimeSpec(Qt::UTC);
    return dt;
}

// "Car/None,Walk/None"
std::vector<IndividualTransport> transports(const QString &text)
{
    std::vector<IndividualTransport> result;
    const auto modeEnum = QMetaEnum::fromType<IndividualTransport::Mode>();
    const auto qualifierEnum = QMetaEnum::fromType<IndividualTransport::Qualifier>();
    // Skipping empty parts makes an empty text give an empty list, which the "empty" validation
    // row relies on. Every other item needs its slash, as both halves are accessed without a
    // check.
    for (const auto &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto parts = item.split(QLatin1Char('/'));
        // keyToValue() returns -1 for a name the enum does not have, and the cast passes that on,
        // so a typo in a test row surfaces only later as a failed comparison.
        result.emplace_back(static_cast<IndividualTransport::Mode>(modeEnum.keyToValue(parts[0].toLatin1().constData())),
                            static_cast<IndividualTransport::Qualifier>(qualifierEnum.keyToValue(parts[1].toLatin1().constData())));
    }
    return result;
}

// The reverse of transports(). It keeps the order of the list, so comparing two texts checks the
// order of the modes as well as their presence, and a failure prints readable names.
QString transportsText(const std::vector<IndividualTransport> &modes)
{
    QStringList l;
    for (const auto &it : modes) {
        l.push_back(QString::fromLatin1(QMetaEnum::fromType<IndividualTransport::Mode>().valueToKey(it.mode())) + QLatin1Char('/')
                    + QString::fromLatin1(QMetaEnum::fromType<IndividualTransport::Qualifier>().valueToKey(it.qualifier())));
    }
    return l.join(QLatin1Char(','));
}

// Fills in all four fields that equality looks at, so two calls with the same arguments give equal
// contexts.
RequestContext makeContext(const AbstractBackend *backend, RequestContext::Type type, const QDateTime &dt, const QVariant &value)
{
    RequestContext c;
    c.backend = backend;
    c.type = type;
    c.dateTime = dt;
    c.backendContext = value;
    return c;
}
}

// Each test builds its own requests, so they can run in any order or alone. A slot ending in _data
// supplies the rows for the slot of the same name without that ending.
class RequestTest : public QObject
{
    Q_OBJECT
private:
    // These serve only as distinct addresses to key contexts by; no query is ever sent to them.
    // Being elements of one array, they have ascending addresses, which fixes the order
    // m_backends[0], [1], [2] in sorted context lists.
    AbstractBackend m_backends[3];

private Q_SLOTS:
    // --- location requests ---

    void testLocationDefaults()
    {
        LocationRequest req;
        QCOMPARE(req.maximumDistance(), 1000);
        QCOMPARE(req.maximumResults(), 10);
        QCOMPARE(req.types(), Location::Stop | Location::RentedVehicleStation);
        QVERIFY(!req.isValid());
        QVERIFY(!req.hasCoordinate());
        // An unset coordinate reads as NaN rather than 0, since 0 would be a real position.
        QVERIFY(std::isnan(req.latitude()));
    }

    void testLocationValidity_data()
    {
        QTest::addColumn<Location>("location");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("name");
        Location loc;
        loc.setCoordinate(52.5f, 13.25f);
        QTest::newRow("coordinate") << loc << true << QString();
        loc = Location();
        loc.setName(QStringLiteral("Alpha"));
        QTest::newRow("name") << loc << true << QStringLiteral("Alpha");
        loc = Location();
        loc.setLocality(QStringLiteral("Town"));
        loc.setStreetAddress(QStringLiteral("Main Street 1"));
        // The request's name is put together from locality and street, joined by a space, when the
        // location has no name of its own. That text does not make the request valid: only a
        // proper name or a usable coordinate does.
        QTest::newRow("locality and street") << loc << false << QStringLiteral("Town Main Street 1");
        // The location is not reset here, so locality and street are still set and the row shows
        // that the location's own name takes precedence over them.
        loc.setName(QStringLiteral("Alpha"));
        QTest::newRow("name wins") << loc << true << QStringLiteral("Alpha");
        loc = Location();
        loc.setStreetAddress(QStringLiteral("Main Street 1"));
        QTest::newRow("street only") << loc << false << QStringLiteral("Main Street 1");
        loc = Location();
        loc.setLocality(QStringLiteral("Town"));
        QTest::newRow("locality only") << loc << false << QStringLiteral("Town");
        loc = Location();
        // Latitudes end at 90 degrees, so 91 does not count as a coordinate, and with no name
        // either the request is invalid.
        loc.setCoordinate(91.0f, 13.0f);
        QTest::newRow("coordinate out of range") << loc << false << QString();
    }
    void testLocationValidity()
    {
        QFETCH(Location, location);
        QFETCH(bool, valid);
        QFETCH(QString, name);
        LocationRequest req(location);
        QCOMPARE(req.isValid(), valid);
        QCOMPARE(req.name(), name);
    }

    void testLocationProperties()
    {
        LocationRequest req;
        const auto &mo = LocationRequest::staticMetaObject;
        // Goes through the meta-object, the way QML or other generic code accesses a gadget.
        // Latitude and longitude arrive as two separate writes, so the second must leave the first
        // in place.
        QVERIFY(mo.property(mo.indexOfProperty("latitude")).writeOnGadget(&req, 46.5f));
        QVERIFY(mo.property(mo.indexOfProperty("longitude")).writeOnGadget(&req, 7.25f));
        QVERIFY(mo.property(mo.indexOfProperty("name")).writeOnGadget(&req, QStringLiteral("Beta")));
        QVERIFY(mo.property(mo.indexOfProperty("backends")).writeOnGadget(&req, QStringList{QStringLiteral("a")}));
        QCOMPARE(req.location().latitude(), 46.5f);
        QCOMPARE(req.location().longitude(), 7.25f);
        QCOMPARE(req.location().name(), QStringLiteral("Beta"));
        QCOMPARE(req.backendIds(), QStringList{QStringLiteral("a")});
        QVERIFY(req.hasCoordinate());

        // copies are independent once written
        auto copy = req;
        copy.setMaximumResults(3);
        // The name belongs to the location inside the request, so this checks that a nested value
        // is separated from the original too, not only a plain number.
        copy.setName(QStringLiteral("Gamma"));
        QCOMPARE(req.maximumResults(), 10);
        QCOMPARE(req.name(), QStringLiteral("Beta"));
    }

    void testLocationCacheKey()
    {
        LocationRequest req(stopAt(52.5f, 13.25f));
        const auto key = req.cacheKey();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(key).hasMatch());
        // Spells out the key: location key, type names joined by "|", maximum distance, maximum
        // results. Altering any of this in the implementation means that entries stored under the
        // old keys are no longer found.
        QCOMPARE(key, sha1({locationCacheKey(req.location()).toUtf8(), "Stop|RentedVehicleStation", "1000", "10"}));

        auto other = req;
        // Which backends are selected has no influence on the key, while each of the three search
        // parameters below does.
        other.setBackendIds({QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(other.cacheKey(), key);
        other = req;
        other.setTypes(Location::Stop);
        QVERIFY(other.cacheKey() != key);
        other = req;
        other.setMaximumDistance(500);
        QVERIFY(other.cacheKey() != key);
        other = req;
        other.setMaximumResults(11);
        QVERIFY(other.cacheKey() != key);
    }

    void testLocationJson()
    {
        LocationRequest req(stopAt(52.5f, 13.25f));
        req.setBackendIds({QStringLiteral("xx_test")});
        const auto obj = LocationRequest::toJson(req);
        QCOMPARE(obj.value(QLatin1String("location")).toObject(), Location::toJson(req.location()));
        QCOMPARE(obj.value(QLatin1String("maximumDistance")).toInt(), 1000);
        QCOMPARE(obj.value(QLatin1String("maximumResults")).toInt(), 10);
        // Flags are stored by name rather than by number, in the same text form that goes into the
        // cache key.
        QCOMPARE(obj.value(QLatin1String("types")).toString(), QStringLiteral("Stop|RentedVehicleStation"));
        QCOMPARE(obj.value(QLatin1String("backends")).toArray(), QJsonArray{QStringLiteral("xx_test")});
        // views of the location are not stored
        QVERIFY(!obj.contains(QLatin1String("latitude")));
        QVERIFY(!obj.contains(QLatin1String("name")));
    }

    // --- stopover requests ---

    void testStopoverDefaults()
    {
        StopoverRequest req;
        QCOMPARE(req.mode(), StopoverRequest::QueryDeparture);
        QCOMPARE(req.maximumResults(), 12);
        QVERIFY(!req.downloadAssets());
        QVERIFY(!req.isValid());
        QVERIFY(req.lineModes().empty());
        QVERIFY(req.contexts().empty());
        QVERIFY(StopoverRequest(stopAt(1.0f, 2.0f)).isValid());
    }

    // A request without a time means "now". The first read settles what that is, and later reads
    // have to return the same value, or the key and the query of one request could refer to
    // different times.
    void testStopoverNow()
    {
        StopoverRequest req(stopAt(1.0f, 2.0f));
        const auto copy = req;
        const auto before = QDateTime::currentDateTime();
        const auto dt = req.dateTime();
        QVERIFY(dt.isValid());
        // The lower bound leaves a second of room, so a time rounded down to the full second
        // passes as well.
        QVERIFY(dt >= before.addSecs(-1) && dt <= QDateTime::currentDateTime());
        // Lets the clock move on, so that a getter which reads it afresh each time can be told
        // apart from one that remembers its first answer.
        QTest::qWait(5);
        QCOMPARE(req.dateTime(), dt);
        // a copy made before the first read sees the same time
        QCOMPARE(copy.dateTime(), dt);
    }

    void testStopoverLineModes()
    {
        StopoverRequest req;
        // The list is sorted by enum value and stripped of duplicates when set. That way the same
        // selection given in another order or with repeats leads to the same cache key.
        req.setLineModes({Line::Tramway, Line::Bus, Line::Bus});
        QCOMPARE(req.lineModes(), (std::vector<Line::Mode>{Line::Bus, Line::Tramway}));

        const auto &mo = StopoverRequest::staticMetaObject;
        const auto prop = mo.property(mo.indexOfProperty("lineModes"));
        // The property accepts plain integers and enum values mixed in one list, and applies the
        // same sorting and removal of duplicates as the setter: Metro, Bus, Metro becomes Bus,
        // Metro.
        QVERIFY(prop.writeOnGadget(&req, QVariantList{(int)Line::Metro, QVariant::fromValue(Line::Bus), (int)Line::Metro}));
        QCOMPARE(req.lineModes(), (std::vector<Line::Mode>{Line::Bus, Line::Metro}));
        const auto list = prop.readOnGadget(&req).toList();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[1].value<Line::Mode>(), Line::Metro);
    }

    void testStopoverCacheKey()
    {
        StopoverRequest req(stopAt(52.5f, 13.25f));
        req.setDateTime(utc("2024-03-01T10:15:00"));
        const auto key = req.cacheKey();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(key).hasMatch());
        // Time enters the key in whole minutes since the epoch, 28488135 for 10:15. Then come the
        // stop, "D" for departure, and the "MODES" marker, which is present even when no line
        // modes follow it.
        QCOMPARE(key, sha1({QByteArray::number(utc("2024-03-01T10:15:00").toSecsSinceEpoch() / 60), locationCacheKey(req.stop()).toUtf8(), "D", "MODES"}));

        auto other = req;
        // None of these three alters a stopover key. The number of results is the one to watch,
        // because it is part of the key for locations and journeys.
        other.setMaximumResults(3);
        other.setDownloadAssets(true);
        other.setBackendIds({QStringLiteral("a")});
        QCOMPARE(other.cacheKey(), key);
        // 59 seconds later the integer division by 60 still gives 28488135, so the key is shared;
        // a second after that it gives 28488136 and the key changes.
        other.setDateTime(utc("2024-03-01T10:15:59"));
        QCOMPARE(other.cacheKey(), key);
        other.setDateTime(utc("2024-03-01T10:16:00"));
        QVERIFY(other.cacheKey() != key);
        other = req;
        other.setMode(StopoverRequest::QueryArrival);
        QVERIFY(other.cacheKey() != key);
        other = req;
        other.setLineModes({Line::Bus});
        QCOMPARE(other.cacheKey(), sha1({QByteArray::number(utc("2024-03-01T10:15:00").toSecsSinceEpoch() / 60), locationCacheKey(req.stop()).toUtf8(), "D", "MODES", "Bus"}));
        // 999 has no name in the enum, so it adds nothing to the key and the result is the same as
        // for Bus alone.
        other.setLineModes({Line::Bus, static_cast<Line::Mode>(999)});
        QCOMPARE(other.cacheKey(), sha1({QByteArray::number(utc("2024-03-01T10:15:00").toSecsSinceEpoch() / 60), locationCacheKey(req.stop()).toUtf8(), "D", "MODES", "Bus"}));
    }

    void testStopoverNowKey()
    {
        // a request for "now" is keyed by the time it resolves to, not by an empty time
        StopoverRequest now(stopAt(52.5f, 13.25f));
        // The key is requested before anything has read the time, so computing it has to settle
        // "now" itself. The explicit request further down then takes over that settled time and
        // must arrive at the same key.
        const auto key = now.cacheKey();
        QVERIFY(now.dateTime().isValid());
        StopoverRequest explicitTime(stopAt(52.5f, 13.25f));
        explicitTime.setDateTime(now.dateTime());
        QCOMPARE(explicitTime.cacheKey(), key);
        // The epoch is minute 0, which is also what an unset time could be turned into. A key for
        // "now" that equalled this one would be shared by requests made at quite different times.
        explicitTime.setDateTime(utc("1970-01-01T00:00:00"));
        QVERIFY(explicitTime.cacheKey() != key);
    }

    void testStopoverPagingKey()
    {
        StopoverRequest req(stopAt(52.5f, 13.25f));
        req.setDateTime(utc("2024-03-01T10:15:00"));
        const auto key = req.cacheKey();
        auto initial = req;
        // context() returns an Initial context for a backend without a stored one. Storing it
        // makes the list of contexts non-empty but still describes the first page, so the key
        // stays the same.
        initial.setContext(&m_backends[0], initial.context(&m_backends[0]));
        QCOMPARE(initial.cacheKey(), key);
        // a later page must not share the original's (negative) cache entries
        auto next = req;
        next.setContext(&m_backends[0], makeContext(&m_backends[0], RequestContext::Next, utc("2024-03-01T11:00:00"), 5));
        // An empty key stands for a request that has no cache entry of its own, which is the case
        // as soon as a Next or Previous context is present.
        QVERIFY(next.cacheKey().isEmpty());
    }

    void testStopoverJson()
    {
        StopoverRequest req(stopAt(52.5f, 13.25f));
        req.setDateTime(utc("2024-03-01T10:15:00"));
        req.setLineModes({Line::Tramway, Line::Bus});
        req.setMode(StopoverRequest::QueryArrival);
        const auto obj = StopoverRequest::toJson(req);
        QCOMPARE(obj.value(QLatin1String("stop")).toObject(), Location::toJson(req.stop()));
        QCOMPARE(obj.value(QLatin1String("dateTime")).toString(), QStringLiteral("2024-03-01T10:15:00Z"));
        QCOMPARE(obj.value(QLatin1String("mode")).toString(), QStringLiteral("QueryArrival"));
        QCOMPARE(obj.value(QLatin1String("lineModes")).toArray(), (QJsonArray{QStringLiteral("Bus"), QStringLiteral("Tramway")}));
        QCOMPARE(obj.value(QLatin1String("maximumResults")).toInt(), 12);
        // The fallback of true makes a missing entry fail as well: the value has to be written
        // out, and has to be false.
        QCOMPARE(obj.value(QLatin1String("downloadAssets")).toBool(true), false);
    }

    // --- journey requests ---

    void testJourneyDefaults()
    {
        JourneyRequest req;
        QCOMPARE(req.dateTimeMode(), JourneyRequest::Departure);
        // Pins the numeric flag value; in the journey key and JSON below the same default reads
        // "PublicTransport|RentedVehicle".
        QCOMPARE((int)req.modes(), 0x11);
        QCOMPARE(req.maximumResults(), 12);
        QVERIFY(req.includeIntermediateStops());
        QVERIFY(!req.includePaths());
        QVERIFY(!req.downloadAssets());
        QCOMPARE(transportsText(req.accessModes()), QStringLiteral("Walk/None"));
        QCOMPARE(transportsText(req.egressModes()), QStringLiteral("Walk/None"));
        QVERIFY(req.lineModes().empty());
        QVERIFY(!req.isValid());
        // Both ends are needed, a start alone is not enough.
        QVERIFY(!JourneyRequest(stopAt(1.0f, 2.0f), Location()).isValid());
        QVERIFY(JourneyRequest(stopAt(1.0f, 2.0f), stopAt(3.0f, 4.0f)).isValid());
    }

    void testJourneyTimes()
    {
        JourneyRequest req(stopAt(1.0f, 2.0f), stopAt(3.0f, 4.0f));
        const auto copy = req;
        const auto dt = req.dateTime();
        QVERIFY(dt.isValid());
        QTest::qWait(5);
        QCOMPARE(req.dateTime(), dt);
        QCOMPARE(copy.dateTime(), dt);

        // The arrival and departure setters change time and mode together, whereas setDateTime()
        // replaces only the time and leaves the mode as it was, here Arrival.
        req.setArrivalTime(utc("2024-03-01T10:00:00"));
        QCOMPARE(req.dateTimeMode(), JourneyRequest::Arrival);
        req.setDateTime(utc("2024-03-01T11:00:00"));
        QCOMPARE(req.dateTimeMode(), JourneyRequest::Arrival);
        QCOMPARE(req.dateTime(), utc("2024-03-01T11:00:00"));
        req.setDepartureTime(utc("2024-03-01T12:00:00"));
        QCOMPARE(req.dateTimeMode(), JourneyRequest::Departure);
        // The copy shared the settled "now" with the original, but none of the explicit times set
        // since then may reach it.
        QCOMPARE(copy.dateTime(), dt);

        req.setLineModes({Line::Tramway, Line::Bus, Line::Bus});
        QCOMPARE(req.lineModes(), (std::vector<Line::Mode>{Line::Bus, Line::Tramway}));
    }

    void testJourneyValidate_data()
    {
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("egress");
        QTest::addColumn<QString>("expectedAccess");
        QTest::addColumn<QString>("expectedEgress");
        // Validation drops combinations that do not work at their end of the journey. A car
        // without a qualifier is one of them, and as that leaves the access list empty, walking is
        // put in.
        QTest::newRow("plain car access") << "Car/None" << "Walk/None" << "Walk/None" << "Walk/None";
        // A bike used for access without parking or renting comes along on the journey, so it is
        // appended to the egress modes as well. In the "bike both ends" row it is there already
        // and is not added twice.
        QTest::newRow("bike taken along") << "Bike/None" << "Walk/None" << "Bike/None" << "Walk/None,Bike/None";
        // The reverse does not hold: a bike at the end that was not brought from the start is
        // removed, and walking takes its place.
        QTest::newRow("bike at the end only") << "Walk/None" << "Bike/None" << "Walk/None" << "Walk/None";
        QTest::newRow("bike both ends") << "Bike/None" << "Bike/None" << "Bike/None" << "Bike/None";
        QTest::newRow("pickup access") << "Car/Pickup,Walk/None" << "Walk/None" << "Walk/None" << "Walk/None";
        QTest::newRow("park and dropoff egress") << "Walk/None" << "Car/Park,Car/Dropoff" << "Walk/None" << "Walk/None";
        // Access keeps all three modes. Egress loses Car/None and Bike/Park, and the remaining
        // Bike/Rent and Walk/None stay in their given order.
        QTest::newRow("order kept") << "Bike/Rent,Car/Park,Walk/None" << "Car/None,Bike/Rent,Walk/None,Bike/Park" << "Bike/Rent,Car/Park,Walk/None" << "Bike/Rent,Walk/None";
        QTest::newRow("empty") << "" << "" << "Walk/None" << "Walk/None";
    }
    void testJourneyValidate()
    {
        QFETCH(QString, access);
        QFETCH(QString, egress);
        QFETCH(QString, expectedAccess);
        QFETCH(QString, expectedEgress);
        JourneyRequest req(stopAt(1.0f, 2.0f), stopAt(3.0f, 4.0f));
        req.setAccessModes(transports(access));
        req.setEgressModes(transports(egress));
        // Taken after the modes are set, so both requests share one state when validate() changes
        // it. This works only because validate() does not detach first.
        const auto copy = req;
        req.validate();
        QCOMPARE(transportsText(req.accessModes()), expectedAccess);
        QCOMPARE(transportsText(req.egressModes()), expectedEgress);
        // copies sharing the request see the normalised modes too
        QCOMPARE(transportsText(copy.egressModes()), expectedEgress);
        // Validating again must change nothing. In the "bike taken along" row, for example, a
        // second Bike/None must not be appended to egress.
        req.validate();
        QCOMPARE(transportsText(req.accessModes()), expectedAccess);
        QCOMPARE(transportsText(req.egressModes()), expectedEgress);
    }

    void testJourneyModeProperties()
    {
        JourneyRequest req;
        const auto &mo = JourneyRequest::staticMetaObject;
        const auto access = mo.property(mo.indexOfProperty("accessModes"));
        QVERIFY(access.writeOnGadget(&req, QVariantList{QVariant::fromValue(IndividualTransport(IndividualTransport::Bike, IndividualTransport::Rent))}));
        QCOMPARE(transportsText(req.accessModes()), QStringLiteral("Bike/Rent"));
        const auto list = access.readOnGadget(&req).toList();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].value<IndividualTransport>(), IndividualTransport(IndividualTransport::Bike, IndividualTransport::Rent));
        const auto lineModes = mo.property(mo.indexOfProperty("lineModes"));
        QVERIFY(lineModes.writeOnGadget(&req, QVariantList{(int)Line::Tramway, (int)Line::Bus, (int)Line::Tramway}));
        QCOMPARE(req.lineModes(), (std::vector<Line::Mode>{Line::Bus, Line::Tramway}));
    }

    void testJourneyCacheKey()
    {
        JourneyRequest req(stopAt(52.5f, 13.25f), stopAt(48.125f, 11.5f, "Beta"));
        req.setDepartureTime(utc("2024-03-01T10:15:00"));
        const auto minutes = QByteArray::number(utc("2024-03-01T10:15:00").toSecsSinceEpoch() / 60);
        const auto from = locationCacheKey(req.from()).toUtf8();
        const auto to = locationCacheKey(req.to()).toUtf8();
        const auto key = req.cacheKey();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(key).hasMatch());
        // After the minute and both locations come "D" for departure, the section modes, the
        // result limit, "I" for intermediate stops and "-" for paths not requested. The ACCESS,
        // EGRESS and MODES markers separate the lists; without them a bike moved from the end of
        // access to the start of egress would leave the key unchanged.
        QCOMPARE(key, sha1({minutes, from, to, "D", "PublicTransport|RentedVehicle", "12", "I", "-", "ACCESS", "Walk", "None", "EGRESS", "Walk", "None", "MODES"}));

        auto other = req;
        other.setDownloadAssets(true);
        other.setBackendIds({QStringLiteral("a")});
        other.setContext(&m_backends[1], other.context(&m_backends[1]));
        QCOMPARE(other.cacheKey(), key);
        other.setDateTime(utc("2024-03-01T10:15:59"));
        QCOMPARE(other.cacheKey(), key);

        other = req;
        other.setEgressModes({IndividualTransport(IndividualTransport::Bike)});
        QVERIFY(other.cacheKey() != key);
        other = req;
        // The time is the same as before, so only the switch from departure to arrival can make
        // the difference here.
        other.setArrivalTime(req.dateTime());
        QVERIFY(other.cacheKey() != key);
        other = req;
        other.setIncludePaths(true);
        other.setIncludeIntermediateStops(false);
        other.setLineModes({Line::Tramway, Line::Bus});
        other.setModes(JourneySection::PublicTransport);
        other.setMaximumResults(5);
        // The two option slots are now "-" for no intermediate stops and "P" for paths. Each
        // option has a fixed position, and the line modes appear in sorted order although Tramway
        // was given first.
        QCOMPARE(other.cacheKey(), sha1({minutes, from, to, "D", "PublicTransport", "5", "-", "P", "ACCESS", "Walk", "None", "EGRESS", "Walk", "None", "MODES", "Bus", "Tramway"}));

        // a later page must not share the original's negative entries
        other = req;
        other.setContext(&m_backends[1], makeContext(&m_backends[1], RequestContext::Previous, utc("2024-03-01T09:00:00"), QStringLiteral("ctx")));
        QVERIFY(other.cacheKey().isEmpty());
    }

    void testJourneyNowKey()
    {
        JourneyRequest now(stopAt(52.5f, 13.25f), stopAt(48.125f, 11.5f));
        const auto key = now.cacheKey();
        JourneyRequest explicitTime(stopAt(52.5f, 13.25f), stopAt(48.125f, 11.5f));
        explicitTime.setDateTime(now.dateTime());
        QCOMPARE(explicitTime.cacheKey(), key);
        explicitTime.setDateTime(utc("1970-01-01T00:00:00"));
        QVERIFY(explicitTime.cacheKey() != key);
    }

    void testJourneyJson()
    {
        JourneyRequest req(stopAt(52.5f, 13.25f), stopAt(48.125f, 11.5f, "Beta"));
        req.setArrivalTime(utc("2024-03-01T10:15:00"));
        req.setLineModes({Line::Bus});
        req.setBackendIds({QStringLiteral("xx_test")});
        // validate() would remove parking a bike at the end of a journey, as the rows above show.
        // The JSON checked below still contains it, so serialising writes the modes as they were
        // set.
        req.setEgressModes({IndividualTransport(IndividualTransport::Bike, IndividualTransport::Park)});
        const auto obj = JourneyRequest::toJson(req);
        QCOMPARE(obj.value(QLatin1String("from")).toObject(), Location::toJson(req.from()));
        QCOMPARE(obj.value(QLatin1String("to")).toObject().value(QLatin1String("name")).toString(), QStringLiteral("Beta"));
        QCOMPARE(obj.value(QLatin1String("dateTime")).toString(), QStringLiteral("2024-03-01T10:15:00Z"));
        QCOMPARE(obj.value(QLatin1String("dateTimeMode")).toString(), QStringLiteral("Arrival"));
        QCOMPARE(obj.value(QLatin1String("modes")).toString(), QStringLiteral("PublicTransport|RentedVehicle"));
        QCOMPARE(obj.value(QLatin1String("maximumResults")).toInt(), 12);
        QCOMPARE(obj.value(QLatin1String("includeIntermediateStops")).toBool(), true);
        QCOMPARE(obj.value(QLatin1String("lineModes")).toArray(), QJsonArray{QStringLiteral("Bus")});
        QCOMPARE(obj.value(QLatin1String("backends")).toArray(), QJsonArray{QStringLiteral("xx_test")});
        QCOMPARE(obj.value(QLatin1String("accessModes")).toArray(), IndividualTransport::toJson(req.accessModes()));
        const auto egress = obj.value(QLatin1String("egressModes")).toArray();
        QCOMPARE(egress.size(), 1);
        QCOMPARE(egress[0].toObject().value(QLatin1String("mode")).toString(), QStringLiteral("Bike"));
        QCOMPARE(egress[0].toObject().value(QLatin1String("qualifier")).toString(), QStringLiteral("Park"));
    }

    void testJourneyContexts()
    {
        JourneyRequest query;
        const auto t = utc("2024-03-01T10:00:00");
        query.setContext(&m_backends[2], makeContext(&m_backends[2], RequestContext::Next, t, 1));
        auto next = query;
        // Equal to the context copied from the query, so it replaces that entry instead of adding
        // one. Together with the one for the first backend this makes two contexts, not three.
        next.setContext(&m_backends[2], makeContext(&m_backends[2], RequestContext::Next, t, 1));
        next.setContext(&m_backends[0], makeContext(&m_backends[0], RequestContext::Next, t, 7));
        QCOMPARE(query.contexts().size(), 1);
        QCOMPARE(next.contexts().size(), 2);
        QVERIFY(std::is_sorted(next.contexts().begin(), next.contexts().end()));
        // Removes each context that is identical to the one the query was made with, as following
        // it would request the same page again. Only the first backend's context is left.
        next.purgeLoops(query);
        QCOMPARE(next.contexts().size(), 1);
        QCOMPARE(next.contexts()[0].backend, &m_backends[0]);
        // The query never had a context for this backend, and adding one to its copy must not have
        // given it one.
        QCOMPARE(query.context(&m_backends[0]).type, RequestContext::Initial);
    }

    // --- vehicle layout requests ---

    void testVehicleLayoutRequest_data()
    {
        QTest::addColumn<QDateTime>("departure");
        QTest::addColumn<QDateTime>("arrival");
        QTest::addColumn<QString>("lineName");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("keyPrefix");
        const auto one = utc("1970-01-01T01:00:00");
        // 7230 seconds after the epoch, which is rounded down to minute 120 in the key.
        const auto two = utc("1970-01-01T02:00:30");
        QTest::newRow("departure") << one << QDateTime() << QStringLiteral("ICE 1") << true << QStringLiteral("60_");
        // With both times set the departure alone determines the key. The arrival is used only
        // when there is no departure, and is then marked by an "A" after the minute.
        QTest::newRow("both") << one << two << QStringLiteral("ICE 1") << true << QStringLiteral("60_");
        QTest::newRow("arrival only") << QDateTime() << two << QStringLiteral("ICE 1") << true << QStringLiteral("120A_");
        // Validity and key are independent: without a line name the request is invalid but still
        // has a key, whereas without any time it has neither.
        QTest::newRow("no line name") << one << QDateTime() << QString() << false << QStringLiteral("60_");
        QTest::newRow("no time") << QDateTime() << QDateTime() << QStringLiteral("ICE 1") << false << QString();
    }
    void testVehicleLayoutRequest()
    {
        QFETCH(QDateTime, departure);
        QFETCH(QDateTime, arrival);
        QFETCH(QString, lineName);
        QFETCH(bool, valid);
        QFETCH(QString, keyPrefix);
        Stopover stopover;
        stopover.setScheduledDepartureTime(departure);
        stopover.setScheduledArrivalTime(arrival);
        stopover.setStopPoint(stopAt(52.5f, 13.25f));
        Line line;
        line.setName(lineName);
        Route route;
        route.setLine(line);
        stopover.setRoute(route);
        VehicleLayoutRequest req(stopover);
        QCOMPARE(req.isValid(), valid);
        if (keyPrefix.isEmpty()) {
            QVERIFY(req.cacheKey().isEmpty());
        } else {
            // Unlike the other requests, this key is not hashed but consists of readable text: the
            // minute prefix followed by the stop's location key.
            QCOMPARE(req.cacheKey(), keyPrefix + locationCacheKey(stopover.stopPoint()));
        }
        req.setBackendIds({QStringLiteral("a")});
        QCOMPARE(req.backendIds(), QStringList{QStringLiteral("a")});
        const auto obj = VehicleLayoutRequest::toJson(req);
        QCOMPARE(obj.value(QLatin1String("stopover")).toObject(), Stopover::toJson(stopover));
        // Backend ids were set just above, yet the stopover is the only entry, so for this request
        // they are not written to JSON.
        QCOMPARE(obj.size(), 1);
    }

    // --- paging contexts ---

    void testContexts()
    {
        StopoverRequest req;
        const auto *b0 = &m_backends[0];
        const auto *b1 = &m_backends[1];
        const auto *b2 = &m_backends[2];

        auto c = req.context(b1);
        QCOMPARE(c.backend, b1);
        QCOMPARE(c.type, RequestContext::Initial);
        QVERIFY(!c.dateTime.isValid());
        QVERIFY(!c.backendContext.isValid());

        // Copied after the lookup above: that its list is still empty later on shows that asking
        // for an unknown context does not store one, and that setting contexts detaches.
        const auto copy = req;
        // Added out of order on purpose, so that the list has to be sorted on insertion. The
        // second context for b1 replaces the first, which leaves three entries and the value 4.
        req.setContext(b2, makeContext(b2, RequestContext::Next, {}, 1));
        req.setContext(b0, makeContext(b0, RequestContext::Previous, {}, 2));
        req.setContext(b1, makeContext(b1, RequestContext::Next, {}, 3));
        req.setContext(b1, makeContext(b1, RequestContext::Previous, {}, 4));
        QVERIFY(copy.contexts().empty());
        QCOMPARE(req.contexts().size(), 3);
        QVERIFY(std::is_sorted(req.contexts().begin(), req.contexts().end()));
        for (std::size_t i = 1; i < req.contexts().size(); ++i) {
            // Strictly ascending, so no backend can occur twice. std::less is used because it
            // gives a total order for pointers, which the plain operator does not promise.
            QVERIFY(std::less<const AbstractBackend *>()(req.contexts()[i - 1].backend, req.contexts()[i].backend));
        }
        QCOMPARE(req.context(b1).backendContext.toInt(), 4);
        QCOMPARE(req.context(b1).type, RequestContext::Previous);
        QCOMPARE(req.context(b0).backendContext.toInt(), 2);
    }

    void testContextOrderAndEquality()
    {
        const auto a = makeContext(&m_backends[0], RequestContext::Next, utc("2024-01-01T00:00:00"), 1);
        auto b = a;
        QVERIFY(a == b);
        // Each block below changes a single field and starts again from a, so every field is shown
        // to count for equality on its own.
        b.type = RequestContext::Previous;
        QVERIFY(a != b);
        QVERIFY(!(a < b) && !(b < a)); // order by backend only
        b = a;
        b.dateTime = b.dateTime.addSecs(60);
        QVERIFY(a != b);
        b = a;
        b.backendContext = 2;
        QVERIFY(a != b);
        b = a;
        b.backend = &m_backends[1];
        QVERIFY(a != b);
        QCOMPARE(a < b, std::less<const AbstractBackend *>()(&m_backends[0], &m_backends[1]));
    }

    void testPurgeLoops()
    {
        const auto *b0 = &m_backends[0];
        const auto *b1 = &m_backends[1];
        const auto *b2 = &m_backends[2];
        const auto t = utc("2024-03-01T10:00:00");

        StopoverRequest query;
        query.setContext(b0, makeContext(b0, RequestContext::Next, t, 1));
        query.setContext(b1, makeContext(b1, RequestContext::Next, t, 1));

        // Starts as a copy of the query, so the b0 context stays identical and has to go. The b1
        // context is given a later time and the b2 context has no counterpart, so both remain.
        StopoverRequest next = query;
        next.setContext(b1, makeContext(b1, RequestContext::Next, t.addSecs(600), 1)); // moved on
        next.setContext(b2, makeContext(b2, RequestContext::Next, t, 1)); // not in the query
        next.purgeLoops(query);
        QCOMPARE(next.contexts().size(), 2);
        QCOMPARE(next.contexts()[0].backend == b0 || next.contexts()[1].backend == b0, false);
        QCOMPARE(next.context(b1).dateTime, t.addSecs(600));
        // An absent context would be reported as Initial, so seeing Next proves that the entry was
        // kept.
        QCOMPARE(next.context(b2).type, RequestContext::Next);

        std::vector<RequestContext> contexts{makeContext(b0, RequestContext::Next, t, 1), makeContext(b1, RequestContext::Next, t, 2)};
        // The static function is given plain vectors, so they are first put into the backend order
        // that contexts() always has.
        std::sort(contexts.begin(), contexts.end());
        // The same vector is passed as both arguments, so everything matches and the list must end
        // up empty, even though it is being shortened while it is also the reference.
        RequestContext::purgeLoops(contexts, contexts);
        QVERIFY(contexts.empty());
    }
};

// Runs with a core application only, so no display is needed, while the waits above still have an
// event loop.
QTEST_GUILESS_MAIN(RequestTest)

#include "requesttest.moc"
