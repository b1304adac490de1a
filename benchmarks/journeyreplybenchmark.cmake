# Drives the reply with the scripted backend of the test support library, which brings its
# own (identical) fixture directory definition.
set_property(TARGET journeyreplybenchmark PROPERTY COMPILE_DEFINITIONS)
target_link_libraries(journeyreplybenchmark PRIVATE MovariTestSupport)
