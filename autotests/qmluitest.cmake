# QML test of the coach drawings: once at device pixel ratio 1, once at 2.
find_package(Qt6 REQUIRED COMPONENTS QuickTest Qml)
target_link_libraries(qmluitest PRIVATE Qt6::QuickTest Qt6::Qml)
target_compile_definitions(qmluitest PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/qml/ui"
    MOVARI_QML_DIR="${MOVARI_QML_DIR}")
add_dependencies(qmluitest movariuiplugin movariqmlplugin)
add_test(NAME qmluitest_scaled COMMAND qmluitest)
set_tests_properties(qmluitest_scaled PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2;HOME=${test_home}_scaled"
    TIMEOUT 300)
file(MAKE_DIRECTORY ${test_home}_scaled)
