# Serves the generated system with the fixture server of the test support library, which brings
# its own (identical) fixture directory definition.
set_property(TARGET gbfsbackendbenchmark PROPERTY COMPILE_DEFINITIONS)
target_link_libraries(gbfsbackendbenchmark PRIVATE MovariTestSupport)
