/*
 * Checks that an item paints an SVG drawing in the colours set on it and stretches it between
 * borders, as a nine-part frame. makeItem puts an item on a window that is not shown; paintItem
 * calls its paint method directly on a white image, and the tests look at single pixels of the
 * result. Window, style sheet resource and temporary directory are shared by the tests, so init
 * registers the style sheet again before each one. Positions are logical and scaled by the device
 * pixel ratio, which lets the same checks run on a scaled display.
 */
#include "styledframesvgitem.h"

#include "runtimeresource.h"
#include "testdata.h"

#include <QFile>
#include <QPainter>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace Movari::Test;
using namespace Qt::Literals::StringLiterals;

namespace {
const QString styleSheetPath = u"/org.halvo.movari/ui/assets/style.css"_s;

QString assetPath(const QString &name)
{
    return QStringLiteral(MOVARI_UI_ASSETS_DIR "/") + name;
}

bool copyTo(const QString &from, const QString &to)
{
    // QFile::copy does not overwrite, so an existing target has to go first. The result of remove
    // is ignored, as there may be none.
    QFile::remove(to);
    return QFile::copy(from, to);
}

/** What the item paints, on white, at its window's device pixel ratio. */
QImage paintItem(StyledFrameSvgItem &item)
{
    const qreal ratio = item.window()->effectiveDevicePixelRatio();
    // The image is sized in device pixels: 48 units at ratio 2 give 96 columns. With the ratio set
    // on it, the painter still works in logical units.
    QImage image(int(std::ceil(item.width() * ratio)), int(std::ceil(item.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    item.paint(&painter);
    return image;
}

/** The colour at the logical point (x, y). */
QColor colorAt(const QImage &image, qreal x, qreal y)
{
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(x * ratio), int(y * ratio));
}

bool isColor(const QColor &c, int r, int g, int b)
{
    // The tolerance allows for blended edges; pure red, green and blue differ by 255 in two
    // channels and stay distinct.
    return std::abs(c.red() - r) < 50 && std::abs(c.green() - g) < 50 && std::abs(c.blue() - b) < 50;
}

bool isBlank(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Exact white is required, unlike in isColor, so even a faint trace of the drawing
            // counts.
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                return false;
            }
        }
    }
    return true;
}
}

class StyledFrameSvgItemTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RuntimeResource> m_styleSheet;
    std::unique_ptr<QQuickWindow> m_window;
    QTemporaryDir m_dir;

    /** A coach drawing item on the test window, of the drawing's size. */
    std::unique_ptr<StyledFrameSvgItem> makeItem(const QString &source, qreal height = 48)
    {
        // The parent item gives the new item its window, which paintItem reads the pixel ratio
        // from. The caller owns the item and drops it before the window goes.
        auto item = std::make_unique<StyledFrameSvgItem>(m_window->contentItem());
        item->setSize(QSizeF(48, height));
        item->setProperty("source", source);
        item->setProperty("lineColor", QColor(Qt::red));
        item->setProperty("backgroundColor", QColor(Qt::blue));
        return item;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_styleSheet = std::make_unique<RuntimeResource>();
        m_styleSheet->addFile(styleSheetPath, assetPath(u"style.css"_s));
        QVERIFY2(m_styleSheet->registerResource(), qPrintable(m_styleSheet->errorString()));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(100, 300);

        // the scaled run must really paint at twice the resolution
        const auto scale = qEnvironmentVariable("QT_SCALE_FACTOR");
        QCOMPARE(m_window->effectiveDevicePixelRatio(), scale.isEmpty() ? 1.0 : scale.toDouble());
    }

    void init()
    {
        // Also needed after a row of missingFile that failed while the style sheet was
        // unregistered. Registering it when it already is registered must succeed.
        QVERIFY(m_styleSheet->registerResource());
    }

    // a missing file warns, draws nothing, and is tried again on the next paint
    void missingFile_data()
    {
        QTest::addColumn<bool>("styleSheetMissing");
        QTest::addColumn<QString>("warning");
        QTest::newRow("drawing") << false << u"^Failed to open SVG file: \".*/later\\.svg\" \".+\"$"_s;
        QTest::newRow("style sheet") << true << u"^Failed to open CSS file: \":/org\\.halvo\\.movari/ui/assets/style\\.css\" \".+\"$"_s;
    }

    void missingFile()
    {
        QFETCH(bool, styleSheetMissing);
        QFETCH(QString, warning);

        const auto source = m_dir.filePath(u"later.svg"_s);
        QFile::remove(source);
        if (styleSheetMissing) {
            QVERIFY(copyTo(assetPath(u"passengercar.svg"_s), source));
            m_styleSheet->unregisterResource();
        }
        auto item = makeItem(source);
        // Painting twice shows that the failure is not remembered: the expected warning has to
        // come both times.
        for (int paint = 0; paint < 2; ++paint) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
            QVERIFY(isBlank(paintItem(*item)));
        }
        QCOMPARE(item->implicitWidth(), 48.0);

        if (styleSheetMissing) {
            QVERIFY(m_styleSheet->registerResource());
        } else {
            QVERIFY(copyTo(assetPath(u"passengercar.svg"_s), source));
        }
        // Set only now, since the two paints above warn on purpose; from here a warning fails the
        // test.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        const auto image = paintItem(*item);
        // The body takes backgroundColor, blue, and the outline at x 4.5 takes lineColor, red.
        QVERIFY(isColor(colorAt(image, 12, 20), 0, 0, 255));
        QVERIFY(isColor(colorAt(image, 4.5, 20), 255, 0, 0));
    }

    void unreadableDrawing()
    {
        const auto source = m_dir.filePath(u"broken.svg"_s);
        QFile f(source);
        QVERIFY(f.open(QFile::WriteOnly | QFile::Truncate));
        // The file opens but ends inside a tag, so the reading step fails, not the opening one.
        f.write("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 48 48\"><rect");
        f.close();
        auto item = makeItem(source);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Failed to read SVG file: \".*/broken\\.svg\"$"_s));
        QVERIFY(isBlank(paintItem(*item)));
    }

    // the drawing is read and rasterised again only for a new colour or source; a new border
    // paints the raster already held (the file behind it has meanwhile become another drawing)
    void rasterisedAgain_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("readAgain");
        QTest::newRow("lineColor") << "lineColor"_ba << QVariant(QColor(Qt::black)) << true;
        QTest::newRow("backgroundColor") << "backgroundColor"_ba << QVariant(QColor(Qt::green)) << true;
        QTest::newRow("source") << "source"_ba << QVariant() << true;
        QTest::newRow("borderTop") << "borderTop"_ba << QVariant(36.0) << false;
        QTest::newRow("borderBottom") << "borderBottom"_ba << QVariant(10.0) << false;
        QTest::newRow("borderLeft") << "borderLeft"_ba << QVariant(2.0) << false;
        QTest::newRow("borderRight") << "borderRight"_ba << QVariant(2.0) << false;
    }

    void rasterisedAgain()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(bool, readAgain);

        const auto source = m_dir.filePath(u"coach.svg"_s);
        QVERIFY(copyTo(assetPath(u"passengercar.svg"_s), source));
        auto item = makeItem(source);
        // This first paint fills the raster that the border rows must reuse; without it, the
        // swapped file would be read in those too.
        QVERIFY(isColor(colorAt(paintItem(*item), 12, 20), 0, 0, 255));

        // the bands drawing is red where the coach's body is
        const auto bands = dataPath(u"ui/bands.svg"_s);
        QVERIFY(copyTo(bands, source));
        if (property == "source") {
            value = bands;
        }
        // setProperty returns false for a name the item does not declare, so a misspelled row
        // fails here.
        QVERIFY(item->setProperty(property.constData(), value));
        QVERIFY(isColor(colorAt(paintItem(*item), 12, 20), readAgain ? 255 : 0, 0, readAgain ? 0 : 255));
    }

    // all of the drawing is placed by the nine cuts, also at the bottom on a scaled window
    void bands()
    {
        auto item = makeItem(dataPath(u"ui/bands.svg"_s), 200);
        // Of the drawing's 48 units, 36 above and 10 below keep their size; the 2 between stretch
        // over 200 - 46 = 154, from 36 to 190.
        item->setProperty("borderTop", 36.0);
        item->setProperty("borderBottom", 10.0);
        const auto image = paintItem(*item);
        const qreal ratio = image.devicePixelRatio();
        QCOMPARE(image.height(), qRound(200 * ratio));
        QCOMPARE(item->implicitWidth(), 48.0);
        QCOMPARE(item->implicitHeight(), 48.0);

        // red above 36, the two middle units of green stretched over 36 to 190, blue below;
        // device rows next to a cut may blend
        for (int py = 0; py < image.height(); ++py) {
            // Half a pixel is added to get the middle of the row: at ratio 2, row 72 gives y
            // 36.25, and colorAt turns that back into 72.
            const qreal y = (py + 0.5) / ratio;
            if (std::abs(y - 36) < 1 || std::abs(y - 190) < 1) {
                continue;
            }
            const int r = y < 36 ? 255 : 0;
            const int g = y > 36 && y < 190 ? 255 : 0;
            const int b = y > 190 ? 255 : 0;
            for (qreal x : {0.5, 12.0, 47.5}) {
                const auto c = colorAt(image, x, y);
                QVERIFY2(isColor(c, r, g, b), qPrintable(u"%1 at %2,%3"_s.arg(c.name()).arg(x).arg(y)));
            }
        }
    }
};

QTEST_MAIN(StyledFrameSvgItemTest)

#include "qmlsvgitemtest.moc"
