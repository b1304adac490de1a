import QtQuick 2.15
import QtQuick.Window 2.15
import org.halvo.movari 1.0
import org.halvo.movari.ui 1.0
import org.halvo.movari.onboard 1.0

// Drawn by qmlconsumer and read by qmllint against the installed modules alone: every type,
// property and enumeration used here has to be known to both.
Window {
    id: window
    width: 48
    height: 96
    visible: true
    color: "white"

    // a type of each module answers
    property bool ready: false
    property vehicleSection section

    Manager { id: manager }
    BackendModel { id: backends; manager: manager }
    // without a request: no query
    LocationQueryModel { id: places; manager: manager }
    OnboardStatus {
        id: onboard
        positionUpdateInterval: 10
        journeyUpdateInterval: 60
        onStatusChanged: {
            if (status === OnboardStatus.Onboard && supportsJourney) {
                requestJourney();
            }
        }
    }
    readonly property string position: onboard.hasPosition ? onboard.latitude + "," + onboard.longitude : ""
    readonly property int journeySections: onboard.hasJourney ? onboard.journey.sections.length : 0

    VehicleSectionItem {
        id: coach
        anchors.fill: parent
        section: window.section
    }

    Component.onCompleted: {
        // a second-class passenger car in service: the plain drawing, blue
        section.type = VehicleSection.PassengerCar;
        section.classes = VehicleSection.SecondClass;
        section.disruptionEffect = Disruption.NormalService;
        ready = backends.rowCount() > 0 && places.manager === manager && !places.loading && onboard.status !== undefined
                && typeof OnboardStatus.Onboard === "number" && typeof Line.Bus === "number"
                && coach.source.endsWith("/passengercar.svg");
    }
}
