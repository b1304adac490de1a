# The type information of the build's QML modules against what they register when imported.
find_package(Qt6 REQUIRED COMPONENTS Qml Quick)
target_link_libraries(qmltypeinfotest PRIVATE Qt6::Qml Qt6::Quick)
target_compile_definitions(qmltypeinfotest PRIVATE MOVARI_QML_DIR="${MOVARI_QML_DIR}")
add_dependencies(qmltypeinfotest movariqmlplugin movariuiplugin movarionboardqmlplugin)
