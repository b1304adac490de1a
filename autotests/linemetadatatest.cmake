# A second table from a fixture, generated like the built-in one, for the lookup rules.
movari_generate_line_metadata(
    ${CMAKE_CURRENT_SOURCE_DIR}/data/line/linemetadata-test.json
    ${CMAKE_CURRENT_BINARY_DIR}/linemetadatatesttable.cpp
    lineMetaDataTest)
target_sources(linemetadatatest PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/linemetadatatesttable.cpp)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/linemetadatatesttable.cpp PROPERTIES SKIP_AUTOGEN ON)
target_compile_definitions(linemetadatatest PRIVATE
    MOVARI_LINEMETADATA_SOURCE="${CMAKE_SOURCE_DIR}/core/data/linemetadata/linemetadata.json")
