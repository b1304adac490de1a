// A QML application that links only Qt: draws scene.qml (given as argument) offscreen with
// the three Movari modules found in the package's QML directory (MOVARI_QML_IMPORT_DIR, from
// find_package(Movari)), and checks that the coach is drawn.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    // software rendering: no GPU on the offscreen platform
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: qmlconsumer <scene.qml>\n", stderr);
        return 2;
    }

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(MOVARI_QML_IMPORT_DIR));
    engine.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (engine.rootObjects().isEmpty()) {
        std::fputs("scene not loaded\n", stderr);
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window) {
        std::fputs("scene root is no window\n", stderr);
        return 1;
    }
    if (!window->property("ready").toBool()) {
        std::fputs("scene did not find what it imports\n", stderr);
        return 1;
    }

    int result = 1;
    QTimer::singleShot(500, &app, [window, &result]() {
        const auto image = window->grabWindow();
        // the middle of the coach: its body colour, blue for a second-class coach
        const QColor body = image.pixelColor(image.width() / 2, image.height() / 2);
        if (body.blue() > 200 && body.red() < 60 && body.green() < 60) {
            std::printf("coach drawn\n");
            result = 0;
        } else {
            std::fprintf(stderr, "coach not drawn: %s at the centre\n", qPrintable(body.name()));
        }
        QCoreApplication::exit(result);
    });
    app.exec();
    return result;
}
