# Geometry files of the coverage fixtures, next to the built-in ones.
target_sources(coverageareatest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/data/coverage/geometry.qrc)
