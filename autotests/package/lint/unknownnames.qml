import QtQuick
import org.halvo.movari
import org.halvo.movari.onboard

// Names the installed modules don't have: qmllint must resolve the types and report these.
Item {
    OnboardStatus { nosuchProperty: 1 }
    property int nosuchValue: VehicleSection.NoSuchValue
}
