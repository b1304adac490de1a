# Host tool that rebuilds gbfs-feeds.json from the public GBFS systems table; not run by
# the build (the list is committed), see scripts/update-gbfs-feeds.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GEONAMES REQUIRED IMPORTED_TARGET geonames)
add_executable(gbfsfeedsgenerator ${CMAKE_CURRENT_LIST_DIR}/gbfsfeedsgenerator.cpp ${CMAKE_CURRENT_LIST_DIR}/../../gbfs/gbfs.cpp)
target_include_directories(gbfsfeedsgenerator PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../gbfs ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(gbfsfeedsgenerator PRIVATE Qt6::Core PkgConfig::GEONAMES)
target_compile_definitions(gbfsfeedsgenerator PRIVATE QT_NO_KEYWORDS) # GLib uses "signals" as a name
