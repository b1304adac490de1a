# The test's own backend configurations, next to the built-in ones.
target_sources(managertest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/data/manager/managerconfigs.qrc)
