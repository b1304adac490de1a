// Uses the installed library: loads the built-in configurations and round-trips a value
// through its JSON form.
#include <location.h>
#include <locationrequest.h>
#include <manager.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);

    Movari::Manager manager;
    if (manager.backends().empty()) {
        std::fputs("no built-in backends\n", stderr);
        return 1;
    }

    Movari::Location place;
    place.setName(QStringLiteral("Hauptbahnhof"));
    place.setCoordinate(52.525f, 13.369f);
    const auto copy = Movari::Location::fromJson(Movari::Location::toJson(place));
    if (copy.name() != place.name() || !copy.hasCoordinate()) {
        std::fputs("JSON round trip failed\n", stderr);
        return 1;
    }
    if (!Movari::LocationRequest(place).isValid()) {
        std::fputs("request not valid\n", stderr);
        return 1;
    }
    std::printf("%zu backends\n", manager.backends().size());
    return 0;
}
