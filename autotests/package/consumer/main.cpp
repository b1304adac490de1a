// Uses the installed core library: loads the built-in configurations, lists them through
// a list model, round-trips a value through its JSON form and runs the exported parsers.
#include <Movari/backendmodel.h>
#include <Movari/manager.h>
#include <location.h>
#include <locationquerymodel.h>
#include <locationrequest.h>
#include <navitiaparser.h>
#include <opentripplannerparser.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>

// internal symbols stay unexported for applications, whichever build was installed
#define MOVARI_STRINGIFY(x) #x
#define MOVARI_EXPANDED(x) MOVARI_STRINGIFY(x)
static_assert(sizeof(MOVARI_EXPANDED(MOVARI_AUTOTEST_EXPORT)) == 1, "MOVARI_AUTOTEST_EXPORT switched on");

#include <cstdio>

static int fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);

    Movari::Manager manager;
    if (manager.backends().empty()) {
        return fail("no built-in backends");
    }

    Movari::BackendModel backends;
    backends.setManager(&manager);
    if (backends.rowCount() != int(manager.backends().size())) {
        return fail("backend model does not list the backends");
    }

    Movari::Location place;
    place.setName(QStringLiteral("Hauptbahnhof"));
    place.setCoordinate(52.525f, 13.369f);
    const auto copy = Movari::Location::fromJson(Movari::Location::toJson(place));
    if (copy.name() != place.name() || !copy.hasCoordinate()) {
        return fail("JSON round trip failed");
    }
    const Movari::LocationRequest request(place);
    if (!request.isValid()) {
        return fail("request not valid");
    }
    // without a manager the model asks nobody: no network in this test
    Movari::LocationQueryModel locations;
    locations.setRequest(request);
    if (locations.request().name() != place.name() || locations.rowCount() != 0 || locations.isLoading()) {
        return fail("location model does not take the request");
    }

    Movari::NavitiaParser navitia;
    if (!navitia.parsePlaces(QByteArrayLiteral("{\"places\":[]}")).empty() || navitia.hasError()) {
        return fail("Navitia parser failed on an empty answer");
    }
    Movari::OpenTripPlannerParser otp(QStringLiteral("otp"));
    if (!otp.parseLocationsArray(QJsonArray()).empty()) {
        return fail("OpenTripPlanner parser invented a location");
    }

    std::printf("%zu backends\n", manager.backends().size());
    return 0;
}
