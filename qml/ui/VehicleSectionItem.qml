import QtQuick 2.5
import org.halvo.movari 1.0
import org.halvo.movari.ui 1.0

/** One coach of a train composition, drawn from its vehicle section. */
StyledFrameSvgItem {
    id: root

    /** The vehicleSection value to draw. */
    property var section
    property color textColor: "black"
    property color firstClassBackground: "green"
    property color secondClassBackground: "blue"
    property color inaccessibleBackground: "gray"
    property color restaurantBackground: "orange"

    // without a section: the plain passenger car in the second-class colour
    readonly property int sectionType: section ? section.type : VehicleSection.UnknownType
    readonly property int connectedSides: section ? section.connectedSides : 0
    readonly property int deckCount: section ? section.deckCount : 1
    readonly property int classes: section ? section.classes : 0
    readonly property int disruptionEffect: section ? section.disruptionEffect : Disruption.NormalService
    readonly property bool isControlCar: sectionType === VehicleSection.ControlCar || sectionType === VehicleSection.PowerCar
    readonly property bool frontConnected: connectedSides === VehicleSection.Front

    source: {
        var name = "passengercar";
        if (isControlCar) {
            name = "controlcar" + (frontConnected ? "-back" : "-front");
        } else if (sectionType === VehicleSection.Engine) {
            name = "engine";
        }
        if (deckCount > 1) {
            switch (sectionType) {
            case VehicleSection.PassengerCar:
            case VehicleSection.RestaurantCar:
            case VehicleSection.ControlCar:
            case VehicleSection.SleepingCar:
            case VehicleSection.CouchetteCar:
            case VehicleSection.CarTransportCar:
                name += "-double-deck";
                break;
            }
        }
        return ":/org.halvo.movari/ui/assets/" + name + ".svg";
    }

    backgroundColor: {
        if (disruptionEffect === Disruption.NoService) {
            return inaccessibleBackground;
        }
        switch (sectionType) {
        case VehicleSection.Engine:
        case VehicleSection.PowerCar:
        case VehicleSection.CarTransportCar:
            return inaccessibleBackground;
        case VehicleSection.RestaurantCar:
            return restaurantBackground;
        }
        if (classes === VehicleSection.FirstClass) {
            return firstClassBackground;
        }
        if (classes & VehicleSection.FirstClass) {
            return Qt.tint(secondClassBackground, Qt.rgba(firstClassBackground.r, firstClassBackground.g, firstClassBackground.b, 0.5));
        }
        return secondClassBackground;
    }

    lineColor: textColor

    borderTop: {
        if (isControlCar) {
            return frontConnected ? 12 : 36;
        }
        if (sectionType === VehicleSection.Engine) {
            return 22;
        }
        return 36;
    }
    borderBottom: 48 - borderTop - 2
}
