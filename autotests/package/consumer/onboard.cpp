// Uses the installed onboard library, linked alone: in fake mode (MOVARI_ONBOARD_FAKE_CONFIG
// names recorded portal answers) it reports being aboard and delivers the vehicle's journey,
// a value of the core library.
#include <MovariOnboard/onboardstatus.h>
#include <journey.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

// The second macro expands its argument before the first one turns it into a string. An export
// macro defined as nothing gives "", one byte with its terminator; an undefined one would leave
// its own name and fail the assertion.
#define MOVARI_STRINGIFY(x) #x
#define MOVARI_EXPANDED(x) MOVARI_STRINGIFY(x)
static_assert(sizeof(MOVARI_EXPANDED(MOVARI_ONBOARD_AUTOTEST_EXPORT)) == 1, "MOVARI_ONBOARD_AUTOTEST_EXPORT switched on");

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("MOVARI_ONBOARD_FAKE_CONFIG")) {
        std::fputs("MOVARI_ONBOARD_FAKE_CONFIG not set\n", stderr);
        return 1;
    }

    Movari::OnboardStatus status;
    // Runs again on each signal and moves on by what the status holds by then: not aboard waits,
    // aboard without a journey asks for one, and a journey ends the program.
    const auto check = [&status]() {
        if (status.status() != Movari::OnboardStatus::Onboard) {
            return;
        }
        if (!status.hasJourney()) {
            status.requestJourney();
            return;
        }
        const auto journey = Movari::Journey::toJson(status.journey());
        if (status.journey().sections().empty() || journey.isEmpty()) {
            std::fputs("journey without sections\n", stderr);
            QCoreApplication::exit(1);
            return;
        }
        std::printf("onboard, journey with %zu sections\n", status.journey().sections().size());
        QCoreApplication::exit(0);
    };
    QObject::connect(&status, &Movari::OnboardStatus::statusChanged, &app, check);
    QObject::connect(&status, &Movari::OnboardStatus::journeyChanged, &app, check);
    // Covers a status that is already Onboard before the signals are connected. It waits for the
    // event loop because QCoreApplication::exit() has no effect before exec().
    QTimer::singleShot(0, &app, check);
    QTimer::singleShot(10000, &app, []() {
        std::fputs("no onboard journey within 10 s\n", stderr);
        QCoreApplication::exit(1);
    });
    return app.exec();
}
