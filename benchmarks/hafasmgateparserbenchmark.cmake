# The generated answers are written with the polyline encoder of the test support headers.
target_include_directories(hafasmgateparserbenchmark PRIVATE ${CMAKE_SOURCE_DIR}/autotests/support)
