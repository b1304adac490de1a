# QML test: loads the QML modules of the build through their import directory.
find_package(Qt6 REQUIRED COMPONENTS QuickTest Qml)
target_link_libraries(qmlcoretest PRIVATE Qt6::QuickTest Qt6::Qml)
target_compile_definitions(qmlcoretest PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/qml/core"
    MOVARI_QML_DIR="${MOVARI_QML_DIR}")
add_dependencies(qmlcoretest movariqmlplugin)
