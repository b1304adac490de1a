/*
 * Runs the Qt Quick tests with a prepared QML engine. The generated main function creates the
 * setup object and calls its slot once an engine exists, before a QML test is loaded into it. The
 * slot adds the import path and puts a drawing path and a map of ready-made vehicle sections into
 * the root context, where the QML tests read them by name.
 */
#include "vehiclesection.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// Properties that are not passed in, such as the platform position, keep their defaults.
VehicleSection section(VehicleSection::Type type, VehicleSection::Sides connected, int decks, VehicleSection::Classes classes,
                       Disruption::Effect effect = Disruption::NormalService)
{
    VehicleSection s;
    s.setType(type);
    s.setConnectedSides(connected);
    s.setDeckCount(decks);
    s.setClasses(classes);
    s.setDisruptionEffect(effect);
    return s;
}
}

// Gives the QML tests the build's import directory, a test drawing and vehicle sections,
// which QML on this Qt version reads but doesn't construct.
class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    // Qt Quick Test looks this slot up by name and signature through the meta-object; under
    // another name it would silently not be called.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(MOVARI_QML_DIR));
        auto context = engine->rootContext();
        context->setContextProperty(u"bandsDrawing"_s, QStringLiteral(MOVARI_TEST_DATA_DIR "/ui/bands.svg"));
        // Neighbouring entries differ in what a test compares: "closed" is "firstClass" with the
        // NoService effect, and "mixedClasses" is "firstClass" with both class flags set.
        const QVariantMap sections{
            {u"controlCarFrontDoubleDeck"_s, QVariant::fromValue(section(VehicleSection::ControlCar, VehicleSection::Front, 2, VehicleSection::SecondClass))},
            {u"controlCarBack"_s, QVariant::fromValue(section(VehicleSection::ControlCar, VehicleSection::Back, 1, VehicleSection::SecondClass))},
            {u"engine"_s, QVariant::fromValue(section(VehicleSection::Engine, VehicleSection::Front | VehicleSection::Back, 1, VehicleSection::UnknownClass))},
            {u"powerCarDoubleDeck"_s, QVariant::fromValue(section(VehicleSection::PowerCar, VehicleSection::Back, 2, VehicleSection::UnknownClass))},
            {u"unknownType"_s, QVariant::fromValue(section(VehicleSection::UnknownType, VehicleSection::Front | VehicleSection::Back, 2, VehicleSection::SecondClass))},
            {u"passengerDoubleDeck"_s, QVariant::fromValue(section(VehicleSection::PassengerCar, VehicleSection::Front | VehicleSection::Back, 2, VehicleSection::SecondClass))},
            {u"firstClass"_s, QVariant::fromValue(section(VehicleSection::PassengerCar, VehicleSection::Front | VehicleSection::Back, 1, VehicleSection::FirstClass))},
            {u"mixedClasses"_s, QVariant::fromValue(section(VehicleSection::PassengerCar, VehicleSection::Front | VehicleSection::Back, 1, VehicleSection::FirstClass | VehicleSection::SecondClass))},
            {u"restaurant"_s, QVariant::fromValue(section(VehicleSection::RestaurantCar, VehicleSection::Front | VehicleSection::Back, 1, VehicleSection::FirstClass))},
            {u"closed"_s, QVariant::fromValue(section(VehicleSection::PassengerCar, VehicleSection::Front | VehicleSection::Back, 1, VehicleSection::FirstClass, Disruption::NoService))},
        };
        context->setContextProperty(u"testSections"_s, sections);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qmlui, Setup)

#include "qmluitest.moc"
