#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// The QML tools (qmllint, qmlls, qmlcachegen) know a module only from its .qmltypes file:
// it has to name every type the module registers, those its plug-in registers by hand too,
// and nothing it doesn't.
class QmlTypeInfoTest : public QObject
{
    Q_OBJECT

    struct Module {
        QString uri;
        QString typeInfo;
    };
    const QList<Module> m_modules = {
        {u"org.halvo.movari"_s, u"org/halvo/movari/movariqmlplugin.qmltypes"_s},
        {u"org.halvo.movari.ui"_s, u"org/halvo/movari/ui/movariuiplugin.qmltypes"_s},
        {u"org.halvo.movari.onboard"_s, u"org/halvo/movari/onboard/movarionboardqmlplugin.qmltypes"_s},
    };

    // what each module registers, version 1.0
    const QList<std::pair<QString, QStringList>> m_registered = {
        // through the declarations the generated registration reads
        {u"org.halvo.movari"_s,
         {u"BackendModel"_s, u"coverageArea"_s, u"Disruption"_s, u"equipment"_s,
          u"individualTransport"_s, u"journey"_s, u"JourneyQueryModel"_s, u"journeyRequest"_s,
          u"journeySection"_s, u"line"_s, u"Load"_s, u"location"_s,
          u"LocationHistoryModel"_s, u"LocationQueryModel"_s, u"locationRequest"_s, u"Manager"_s,
          u"PathModel"_s, u"pathSection"_s, u"platform"_s, u"rentalVehicle"_s,
          u"route"_s, u"stopover"_s, u"StopoverQueryModel"_s, u"stopoverRequest"_s,
          u"vehicle"_s, u"VehicleLayoutQueryModel"_s, u"vehicleLayoutRequest"_s, u"vehicleSection"_s}},
        {u"org.halvo.movari.ui"_s, {u"StyledFrameSvgItem"_s}},
        // by hand in the plug-ins' registerTypes
        {u"org.halvo.movari"_s,
         {u"CoverageArea"_s, u"Equipment"_s, u"IndividualTransport"_s, u"JourneyRequest"_s,
          u"JourneySection"_s, u"Feature"_s, u"Line"_s, u"Location"_s,
          u"LocationRequest"_s, u"PathSection"_s, u"Platform"_s, u"RentalVehicle"_s,
          u"StopoverRequest"_s, u"Vehicle"_s, u"VehicleLayoutRequest"_s, u"VehicleSection"_s,
          u"LineMetaData"_s}},
        {u"org.halvo.movari.onboard"_s, {u"OnboardStatus"_s}},
    };

    std::unique_ptr<QQmlEngine> m_engine;
    QSet<QString> m_described; // "uri/Name 1.0"
    QStringList m_components; // the text of each component description

    static QStringList exportsOf(const QString &text)
    {
        static const QRegularExpression exportsLine(u"exports: \\[([^\\]]*)\\]"_s);
        static const QRegularExpression name(u"\"([^\"]+)\""_s);
        QStringList result;
        for (const auto &line : exportsLine.globalMatch(text)) {
            for (const auto &entry : name.globalMatch(line.captured(1))) {
                result.push_back(entry.captured(1));
            }
        }
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral(MOVARI_QML_DIR));
        for (const auto &module : m_modules) {
            // importing the module loads its plug-in, which registers the rest by hand
            QQmlComponent component(m_engine.get());
            component.setData("import QtQuick\nimport " + module.uri.toUtf8() + " 1.0\nItem {}\n", QUrl());
            std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(component.errorString()));

            QFile typeInfo(QStringLiteral(MOVARI_QML_DIR) + u'/' + module.typeInfo);
            QVERIFY2(typeInfo.open(QIODevice::ReadOnly), qPrintable(typeInfo.fileName()));
            const auto text = QString::fromUtf8(typeInfo.readAll());
            for (const auto &entry : exportsOf(text)) {
                m_described.insert(entry);
            }
            m_components += text.split("\n    Component {"_L1).mid(1);
        }
    }

    void registeredTypes_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("name");
        for (const auto &[uri, names] : m_registered) {
            for (const auto &name : names) {
                QTest::addRow("%s/%s", qPrintable(uri), qPrintable(name)) << uri << name;
            }
        }
    }

    void registeredTypes()
    {
        QFETCH(QString, uri);
        QFETCH(QString, name);
        QVERIFY2(qmlTypeId(uri.toUtf8().constData(), 1, 0, name.toUtf8().constData()) >= 0, "not registered");
        QVERIFY2(m_described.contains(uri + u'/' + name + " 1.0"_L1), "missing from the type information");
    }

    // nothing described that the module does not register
    void describedTypes()
    {
        QSet<QString> expected;
        for (const auto &[uri, names] : m_registered) {
            for (const auto &name : names) {
                expected.insert(uri + u'/' + name + " 1.0"_L1);
            }
        }
        for (const auto &entry : std::as_const(m_described)) {
            QVERIFY2(expected.contains(entry), qPrintable(entry));
        }
    }

    // an object type whose base the registrar did not resolve lacks the base's properties
    // (a query model's manager) for the tools
    void objectTypesHaveTheirBase()
    {
        static const QRegularExpression name(u"name: \"([^\"]+)\""_s);
        for (const auto &component : std::as_const(m_components)) {
            if (component.contains("accessSemantics: \"reference\""_L1)) {
                QVERIFY2(component.contains("prototype: "_L1), qPrintable(name.match(component).captured(1)));
            }
        }
    }
};

QTEST_MAIN(QmlTypeInfoTest)

#include "qmltypeinfotest.moc"
