# The test writes and compresses its binary journey answers itself.
target_link_libraries(hafasqueryendtoendtest PRIVATE ZLIB::ZLIB)
