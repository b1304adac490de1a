# Drives the models through a Manager with the configurable backend of the test support
# library, which brings its own (identical) fixture directory definition.
set_property(TARGET querymodelbenchmark PROPERTY COMPILE_DEFINITIONS)
target_link_libraries(querymodelbenchmark PRIVATE MovariTestSupport)
