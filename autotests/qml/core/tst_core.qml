import QtQuick 2.15
import QtTest 1.2
import org.halvo.movari 1.0

TestCase {
    id: testCase
    name: "CoreModule"

    JourneyQueryModel {
        id: journeyModel
        manager: testManager
        request: testJourneyRequest
    }

    // requests built in QML, for models without a manager (nothing is queried)
    property locationRequest declaredLocationRequest
    property journeyRequest declaredJourneyRequest
    property location declaredLocation
    LocationQueryModel { id: unmanagedLocationModel }
    JourneyQueryModel { id: unmanagedJourneyModel }

    function test_enumerations_data() {
        return [
            { tag: "Line.Bus", value: Line.Bus, expected: 3 },
            { tag: "VehicleSection.Engine", value: VehicleSection.Engine, expected: 1 },
            { tag: "Disruption.NoService", value: Disruption.NoService, expected: 1024 },
            { tag: "CoverageArea.Realtime", value: CoverageArea.Realtime, expected: 0 },
        ];
    }
    function test_enumerations(data) {
        compare(data.value, data.expected);
    }

    // one enumerator of each class registered for its enumerations, against its C++ value
    function test_registeredEnumerations_data() {
        return [
            "CoverageArea.Any", "Equipment.Escalator", "IndividualTransport.Rent", "JourneyRequest.Departure",
            "JourneySection.Waiting", "Feature.WiFi", "Line.Tramway", "Location.RentedVehicle",
            "PathSection.Escalator", "RentalVehicle.ElectricMoped", "StopoverRequest.QueryDeparture",
            "Vehicle.Backward", "VehicleSection.CouchetteCar",
        ].map(function(expression) { return { tag: expression, expected: cppEnumerations[expression] }; });
    }
    function test_registeredEnumerations(data) {
        verify(data.expected !== undefined, "no C++ value");
        var object = Qt.createQmlObject("import QtQml 2.15; import org.halvo.movari 1.0; QtObject { property var value: "
                                        + data.tag + " }", testCase);
        compare(object.value, data.expected);
        object.destroy();
    }

    // registered the same way, though they have no enumerations: their names are known
    function test_registeredWithoutEnumerations_data() {
        return [ { tag: "LocationRequest" }, { tag: "Platform" }, { tag: "VehicleLayoutRequest" } ];
    }
    function test_registeredWithoutEnumerations(data) {
        var object = Qt.createQmlObject("import QtQml 2.15; import org.halvo.movari 1.0; QtObject { property var kind: typeof "
                                        + data.tag + " }", testCase);
        compare(object.kind, "object");
        object.destroy();
    }

    // a value-type property starts as a default value; its properties are written one by one,
    // and the value goes to a model as a whole
    function test_valueTypeProperty() {
        declaredLocationRequest.name = "Westbahnhof";
        declaredLocationRequest.latitude = 48.25;
        declaredLocationRequest.backends = ["a", "b"];
        unmanagedLocationModel.request = declaredLocationRequest;
        compare(unmanagedLocationModel.request.name, "Westbahnhof");
        compare(unmanagedLocationModel.request.latitude, 48.25);
        compare(unmanagedLocationModel.request.backends, ["a", "b"]);
        // written through the model's property
        unmanagedLocationModel.request.name = "Praterstern";
        compare(unmanagedLocationModel.request.name, "Praterstern");

        // a nested value is replaced as a whole
        declaredLocation.name = "Alpha";
        declaredLocation.latitude = 0.5;
        declaredJourneyRequest.from = declaredLocation;
        declaredJourneyRequest.dateTime = new Date(Date.UTC(2026, 2, 2, 8, 30));
        declaredJourneyRequest.dateTimeMode = JourneyRequest.Arrival;
        declaredJourneyRequest.modes = JourneySection.PublicTransport | JourneySection.Walking;
        unmanagedJourneyModel.request = declaredJourneyRequest;
        compare(unmanagedJourneyModel.request.from.name, "Alpha");
        compare(unmanagedJourneyModel.request.dateTime.toISOString(), "2026-03-02T08:30:00.000Z");
        compare(unmanagedJourneyModel.request.dateTimeMode, JourneyRequest.Arrival);
        compare(unmanagedJourneyModel.request.modes, JourneySection.PublicTransport | JourneySection.Walking);
    }

    function test_creatable_data() {
        return [
            { tag: "Manager" }, { tag: "BackendModel" }, { tag: "JourneyQueryModel" },
            { tag: "StopoverQueryModel" }, { tag: "LocationQueryModel" }, { tag: "VehicleLayoutQueryModel" },
            { tag: "PathModel" }, { tag: "LocationHistoryModel" },
        ];
    }
    function test_creatable(data) {
        var object = Qt.createQmlObject("import org.halvo.movari 1.0; " + data.tag + " {}", testCase);
        verify(object !== null);
        object.destroy();
    }

    function test_uncreatable_data() {
        return [ { tag: "Line" }, { tag: "Location" } ];
    }
    function test_uncreatable(data) {
        var failed = false;
        try {
            Qt.createQmlObject("import org.halvo.movari 1.0; " + data.tag + " {}", testCase);
        } catch (e) {
            failed = true;
        }
        verify(failed);
    }

    function test_lineMetaData_data() {
        return [
            { tag: "known line", name: "M4", lat: 52.52, lon: 13.41, colored: true },
            { tag: "far away", name: "M4", lat: 48.14, lon: 11.56, colored: false },
            { tag: "no coordinate", name: "M4", lat: NaN, lon: 13.41, colored: false },
            { tag: "no name", name: "", lat: 52.52, lon: 13.41, colored: false },
        ];
    }
    function test_lineMetaData(data) {
        var line = LineMetaData.lookup(data.name, data.lat, data.lon, Line.Tramway, false);
        compare(line.name, data.name);
        compare(line.mode, Line.Tramway);
        compare(line.hasColor, data.colored);
        if (data.colored) {
            compare(line.color.toString(), "#bb0000");
        }
    }

    function test_journeyModel() {
        tryVerify(function() { return journeyModel.rowCount() === 2 && !journeyModel.loading; }, 5000);
        var journey = journeyModel.data(journeyModel.index(0, 0), 256);
        verify(journey.sections !== undefined);
        compare(journey.sections.length, 1);
        var section = journey.sections[0];
        compare(section.route.line.name, "B1");
        compare(section.route.line.mode, Line.Bus);
        compare(section.from.name, "Alpha");
    }
}
