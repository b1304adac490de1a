import QtQuick 2.15
import QtTest 1.2
import org.halvo.movari 1.0
import org.halvo.movari.onboard 1.0

TestCase {
    name: "OnboardModule"

    OnboardStatus { id: first }
    OnboardStatus { id: second }

    SignalSpy { id: positionSpy; target: first; signalName: "positionChanged" }

    function test_fakeMode() {
        tryCompare(first, "status", OnboardStatus.Onboard, 5000);
        compare(second.status, OnboardStatus.Onboard);
        first.requestPosition();
        positionSpy.wait(5000);
        verify(first.hasPosition);
        // one shared status behind both
        tryCompare(second, "hasPosition", true, 5000);
        compare(second.latitude, first.latitude);
        compare(second.longitude, first.longitude);
    }
}
