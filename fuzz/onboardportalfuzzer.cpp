// Answers of onboard portals as the shipped portal scripts read them: every portal's position
// function (the answer may be JSONP) and journey function. The backends, each with its script
// engine, are made once and read every input, as a backend reads the answers of one trip.
#include "fuzzsupport.h"

#include "jsonp.h"
#include "journey.h"
#include "onboardstatusmanager.h"
#include "positiondata.h"
#include "restonboardbackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

using namespace Movari;

namespace {

std::vector<std::unique_ptr<AbstractOnboardBackend>> createPortals()
{
    // script engines need an application object; it outlives the portals made after it
    static int argc = 1;
    static char name[] = "onboardportalfuzzer";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    std::vector<std::unique_ptr<AbstractOnboardBackend>> portals;
    const auto ids = QDir(QStringLiteral(":/org.halvo.movari.onboard/")).entryList({QStringLiteral("*.json")}, QDir::Files);
    for (const auto &fileName : ids) {
        if (fileName == QLatin1String("accesspoints.json")) {
            continue;
        }
        if (auto backend = OnboardStatusManager::createBackend(fileName.chopped(5))) {
            portals.push_back(std::move(backend));
        }
    }
    return portals;
}

// an array document as array, anything else as its object, as the backends hand answers on
QJsonValue answerValue(const QByteArray &data)
{
    const auto doc = QJsonDocument::fromJson(data);
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

}

// The script engines keep their objects in heaps of their own, which the leak checker doesn't
// scan: it would report whatever those objects hold as leaked, and scanning after every input
// (the engines hold on to memory between inputs) would slow fuzzing down to a crawl. The
// address and undefined-behaviour checks stay on.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const auto portals = createPortals();
    const auto answer = Fuzz::input(data, size);
    const auto position = answerValue(JsonP::decode(answer));
    const auto journey = answerValue(answer);
    for (const auto &portal : portals) {
        auto *backend = static_cast<RestOnboardBackend *>(portal.get());
        if (backend->supportsPosition()) {
            (void)backend->parsePositionResponse(position);
        }
        if (backend->supportsJourney()) {
            (void)backend->parseJourneyResponse(journey);
        }
    }
    return 0;
}
