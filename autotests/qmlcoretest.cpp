/*
 * Runs the QML tests of the core module against C++ objects whose answers are scripted. Setup
 * first replaces the constructor behind the "navitia" type and registers a network description as
 * a resource; a Manager created later for the QML engine relies on both to load the scripted
 * backend. That backend is given two journeys as its answer, and the manager, a matching request
 * and a map of enumerator values reach the QML code as context properties. The backend id ties the
 * resource's file name, the backend lookup and the request together.
 */
#include "configurablebackend.h"
#include "backendfactory_p.h"
#include "coveragearea.h"
#include "equipment.h"
#include "feature.h"
#include "individualtransport.h"
#include "journey.h"
#include "journeyrequest.h"
#include "location.h"
#include "manager.h"
#include "pathsection.h"
#include "rentalvehicle.h"
#include "runtimeresource.h"
#include "stopoverrequest.h"
#include "vehicle.h"
#include "vehiclesection.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

using namespace Movari;
using namespace Movari::Test;
using namespace Qt::Literals::StringLiterals;

namespace {
constexpr auto backendId = "test_qml_a"_L1;

Location place(const QString &name, float latitude, float longitude)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(name);
    loc.setCoordinate(latitude, longitude);
    return loc;
}

QDateTime at(int hour, int minute)
{
    // A fixed date in UTC keeps the times independent of the clock and time zone of the test
    // machine.
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute), Qt::UTC);
}

Journey trip(int hour, const QString &lineName)
{
    Line line;
    line.setName(lineName);
    line.setMode(Line::Bus);
    Route route;
    route.setLine(line);
    JourneySection section;
    section.setMode(JourneySection::PublicTransport);
    section.setFrom(place(u"Alpha"_s, 0.5f, 0.5f));
    section.setTo(place(u"Beta"_s, 0.52f, 0.56f));
    section.setScheduledDepartureTime(at(hour, 0));
    section.setScheduledArrivalTime(at(hour, 30));
    section.setRoute(route);
    Journey journey;
    journey.setSections({section});
    return journey;
}

// The C++ values of the enumerators the QML test reads by class name.
QVariantMap enumerations()
{
    // The dot is part of the key, so QML reads an entry with brackets, as in
    // cppEnumerations["Line.Tramway"]. The casts to int give plain numbers to compare with.
    return {
        {u"CoverageArea.Any"_s, int(CoverageArea::Any)},
        {u"Equipment.Escalator"_s, int(Equipment::Escalator)},
        {u"IndividualTransport.Rent"_s, int(IndividualTransport::Rent)},
        {u"JourneyRequest.Departure"_s, int(JourneyRequest::Departure)},
        {u"JourneySection.Waiting"_s, int(JourneySection::Waiting)},
        {u"Feature.WiFi"_s, int(Feature::WiFi)},
        {u"Line.Tramway"_s, int(Line::Tramway)},
        {u"Location.RentedVehicle"_s, int(Location::RentedVehicle)},
        {u"PathSection.Escalator"_s, int(PathSection::Escalator)},
        {u"RentalVehicle.ElectricMoped"_s, int(RentalVehicle::ElectricMoped)},
        {u"StopoverRequest.QueryDeparture"_s, int(StopoverRequest::QueryDeparture)},
        {u"Vehicle.Backward"_s, int(Vehicle::Backward)},
        {u"VehicleSection.CouchetteCar"_s, int(VehicleSection::CouchetteCar)},
    };
}
}

// Hands the QML tests a Manager whose only backend answers from a script.
class Setup : public QObject
{
    Q_OBJECT
    std::unique_ptr<RuntimeResource> m_resource;

public Q_SLOTS:
    void applicationAvailable()
    {
        // Has to come before the cache path is asked for: it redirects writableLocation to a test
        // directory, and without it the next line would delete the user's real cache.
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/org.halvo.movari"_L1).removeRecursively();
        BackendFactory::setConstructorForTest("navitia"_L1, &ConfigurableBackend::create);
        m_resource = std::make_unique<RuntimeResource>();
        // The coverage is a square from 0 to 1 degree, closed by repeating its first point. Alpha
        // at 0.5, 0.5 and Beta at 0.52, 0.56 lie inside it.
        m_resource->addData(u"/org.halvo.movari/networks/%1.json"_s.arg(backendId),
                            "{\"type\":{\"navitia\":true},\"coverage\":{\"realtimeCoverage\":{\"area\":{\"type\":\"Polygon\","
                            "\"coordinates\":[[[0,0],[1,0],[1,1],[0,1],[0,0]]]}}}}");
        if (!m_resource->registerResource()) {
            qFatal("%s", qPrintable(m_resource->errorString()));
        }
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(MOVARI_QML_DIR));
        auto manager = new Manager(engine);
        auto backend = configurableBackend(*manager, backendId);
        if (!backend) {
            qFatal("test backend not loaded");
        }
        // The 10:00 trip is put before the 9:00 one, so the answer is not in order of departure.
        // Both leave after the requested 8:30.
        backend->addAnswer(ScriptedBackend::Answer::withJourneys({trip(10, u"B2"_s), trip(9, u"B1"_s)}));
        JourneyRequest request(place(u"Alpha"_s, 0.5f, 0.5f), place(u"Beta"_s, 0.52f, 0.56f));
        request.setDepartureTime(at(8, 30));
        request.setBackendIds({backendId});
        engine->rootContext()->setContextProperty(u"testManager"_s, manager);
        engine->rootContext()->setContextProperty(u"testJourneyRequest"_s, QVariant::fromValue(request));
        engine->rootContext()->setContextProperty(u"cppEnumerations"_s, enumerations());
    }

    void cleanupTestCase()
    {
        // The replacement belongs to no instance, so it is undone explicitly.
        BackendFactory::setConstructorForTest("navitia"_L1, nullptr);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qmlcore, Setup)

#include "qmlcoretest.moc"
