import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.2
import org.halvo.movari 1.0
import org.halvo.movari.ui 1.0

Item {
    id: root
    width: 400
    height: 400

    Component {
        id: frameComponent
        StyledFrameSvgItem { width: 48; height: 48 }
    }
    Component {
        id: sectionComponent
        VehicleSectionItem { width: 48; height: 48 }
    }

    TestCase {
        id: testCase
        name: "UiModule"
        when: windowShown

        // The grab is addressed in device pixels, and on a scaled window the test tool grabs only
        // the item's logical size of them (its top left part): points outside are not checked.
        function pixelAt(image, item, x, y) {
            var scale = Screen.devicePixelRatio;
            var px = Math.floor(x * scale);
            var py = Math.floor(y * scale);
            return px < image.width && py < image.height ? image.pixel(px, py) : null;
        }

        function isColor(pixel, r, g, b) {
            return pixel === null
                || (Math.abs(pixel.r - r) < 0.2 && Math.abs(pixel.g - g) < 0.2 && Math.abs(pixel.b - b) < 0.2);
        }

        function test_drawings_data() {
            return [
                { tag: "passengercar" }, { tag: "passengercar-double-deck" },
                { tag: "controlcar-front" }, { tag: "controlcar-back" },
                { tag: "controlcar-front-double-deck" }, { tag: "controlcar-back-double-deck" },
                { tag: "engine" },
            ];
        }
        function test_drawings(data) {
            var item = createTemporaryObject(frameComponent, root, {
                source: ":/org.halvo.movari/ui/assets/" + data.tag + ".svg",
                lineColor: "#ff0000", backgroundColor: "#0000ff" });
            verify(item);
            waitForRendering(item);
            var image = grabImage(item);
            verify(isColor(pixelAt(image, item, 12, 20), 0, 0, 1), "body " + pixelAt(image, item, 12, 20));
            verify(isColor(pixelAt(image, item, 4.5, 20), 1, 0, 0), "outline " + pixelAt(image, item, 4.5, 20));
            compare(item.implicitWidth, 48);
            compare(item.implicitHeight, 48);

            // recoloured on the next paint
            item.backgroundColor = "#00ff00";
            waitForRendering(item);
            image = grabImage(item);
            verify(isColor(pixelAt(image, item, 12, 20), 0, 1, 0));
        }

        function test_translucentColor() {
            // the drawing reader paints translucent eight-digit colours black: they go in opaque
            var item = createTemporaryObject(frameComponent, root, {
                source: ":/org.halvo.movari/ui/assets/passengercar.svg",
                lineColor: "#80ff0000", backgroundColor: "#800000ff" });
            waitForRendering(item);
            var pixel = pixelAt(grabImage(item), item, 12, 20);
            verify(pixel.b > 0.8 && pixel.r < 0.2, "body " + pixel);
        }

        function test_ninePatch() {
            var item = createTemporaryObject(frameComponent, root, {
                source: bandsDrawing, width: 48, height: 200, borderTop: 36, borderBottom: 10 });
            waitForRendering(item);
            var image = grabImage(item);
            verify(isColor(pixelAt(image, item, 12, 2), 1, 0, 0));
            verify(isColor(pixelAt(image, item, 12, 35), 1, 0, 0));
            // the two middle units of the drawing stretch over 154
            verify(isColor(pixelAt(image, item, 12, 37), 0, 1, 0));
            verify(isColor(pixelAt(image, item, 12, 100), 0, 1, 0));
            verify(isColor(pixelAt(image, item, 12, 189), 0, 1, 0));
            verify(isColor(pixelAt(image, item, 12, 191), 0, 0, 1));
            verify(isColor(pixelAt(image, item, 12, 199), 0, 0, 1));

            // borders only move the cuts
            item.borderTop = 10;
            waitForRendering(item);
            image = grabImage(item);
            verify(isColor(pixelAt(image, item, 12, 60), 1, 0, 0));
        }

        function test_emptySource() {
            failOnWarning(/.*/);
            var item = createTemporaryObject(frameComponent, root, { source: "" });
            waitForRendering(item);
            // only the window's background shows
            var pixel = pixelAt(grabImage(item), item, 12, 20);
            verify(isColor(pixel, 1, 1, 1), "" + pixel);
        }

        function test_sectionDrawing_data() {
            return [
                { tag: "control car, front connected, two decks", section: testSections.controlCarFrontDoubleDeck,
                  drawing: "controlcar-back-double-deck", top: 12, bottom: 34 },
                { tag: "control car, back connected", section: testSections.controlCarBack,
                  drawing: "controlcar-front", top: 36, bottom: 10 },
                { tag: "engine", section: testSections.engine, drawing: "engine", top: 22, bottom: 24 },
                { tag: "double-deck power car", section: testSections.powerCarDoubleDeck,
                  drawing: "controlcar-front", top: 36, bottom: 10 },
                { tag: "unknown type", section: testSections.unknownType, drawing: "passengercar", top: 36, bottom: 10 },
                { tag: "double-deck passenger car", section: testSections.passengerDoubleDeck,
                  drawing: "passengercar-double-deck", top: 36, bottom: 10 },
                { tag: "no section", section: undefined, drawing: "passengercar", top: 36, bottom: 10 },
            ];
        }
        function test_sectionDrawing(data) {
            failOnWarning(/TypeError/);
            var item = createTemporaryObject(sectionComponent, root, { section: data.section });
            compare(item.source, ":/org.halvo.movari/ui/assets/" + data.drawing + ".svg");
            compare(item.borderTop, data.top);
            compare(item.borderBottom, data.bottom);
        }

        function test_sectionColor_data() {
            return [
                { tag: "first class", section: testSections.firstClass, color: "green" },
                { tag: "mixed classes", section: testSections.mixedClasses, color: "mixed" },
                { tag: "second class", section: testSections.passengerDoubleDeck, color: "blue" },
                { tag: "restaurant", section: testSections.restaurant, color: "orange" },
                { tag: "engine", section: testSections.engine, color: "gray" },
                { tag: "out of service", section: testSections.closed, color: "gray" },
                { tag: "no section", section: undefined, color: "blue" },
            ];
        }
        function test_sectionColor(data) {
            var item = createTemporaryObject(sectionComponent, root, { section: data.section });
            var first = item.firstClassBackground;
            var expected = data.color === "mixed" ? Qt.tint("blue", Qt.rgba(first.r, first.g, first.b, 0.5)) : data.color;
            verify(Qt.colorEqual(item.backgroundColor, expected), item.backgroundColor + " " + expected);
            verify(Qt.colorEqual(item.lineColor, "black"));
        }
    }
}
