# The test writes and compresses its binary journey answers itself.
target_link_libraries(hafasqueryparsertest PRIVATE ZLIB::ZLIB)
