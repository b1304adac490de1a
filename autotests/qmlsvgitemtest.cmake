# The coach-drawing item painted straight into images: its source is built in, its style sheet
# comes from the test, so that the test can take it away. Runs once more at device pixel ratio 2.
find_package(Qt6 REQUIRED COMPONENTS Quick Svg)
target_sources(qmlsvgitemtest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../qml/ui/styledframesvgitem.cpp)
target_include_directories(qmlsvgitemtest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../qml/ui)
target_link_libraries(qmlsvgitemtest PRIVATE Qt6::Quick Qt6::Svg)
target_compile_definitions(qmlsvgitemtest PRIVATE MOVARI_UI_ASSETS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/../qml/ui/assets")
add_test(NAME qmlsvgitemtest_scaled COMMAND qmlsvgitemtest)
set_tests_properties(qmlsvgitemtest_scaled PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2;HOME=${test_home}_scaled"
    TIMEOUT 300)
file(MAKE_DIRECTORY ${test_home}_scaled)
