# The test writes and compresses binary journey answers itself.
target_link_libraries(parserscaletest PRIVATE ZLIB::ZLIB)
