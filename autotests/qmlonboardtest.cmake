# QML test of the onboard module, in fake mode.
find_package(Qt6 REQUIRED COMPONENTS QuickTest Qml)
target_link_libraries(qmlonboardtest PRIVATE Qt6::QuickTest Qt6::Qml)
target_compile_definitions(qmlonboardtest PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/qml/onboard"
    MOVARI_QML_DIR="${MOVARI_QML_DIR}")
add_dependencies(qmlonboardtest movarionboardqmlplugin movariqmlplugin)
