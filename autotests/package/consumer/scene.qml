import QtQuick 2.15
import QtQuick.Window 2.15
import org.halvo.movari 1.0
import org.halvo.movari.ui 1.0
import org.halvo.movari.onboard 1.0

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
    OnboardStatus { id: onboard }

    VehicleSectionItem {
        id: coach
        anchors.fill: parent
        section: window.section
    }

    Component.onCompleted: ready = backends.rowCount() > 0 && onboard.status !== undefined
                                   && coach.source.length > 0
}
