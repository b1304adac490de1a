# The built-in line table: a host tool packs linemetadata.json into constant data.
add_executable(linemetadatagenerator ${CMAKE_CURRENT_LIST_DIR}/linemetadatagenerator.cpp)
target_link_libraries(linemetadatagenerator PRIVATE Qt6::Core)

# movari_generate_line_metadata(<input.json> <output.cpp> <table symbol>)
function(movari_generate_line_metadata input output symbol)
    add_custom_command(
        OUTPUT ${output}
        COMMAND linemetadatagenerator ${input} ${output} ${symbol}
        DEPENDS linemetadatagenerator ${input}
        COMMENT "Generating line table ${symbol}"
        VERBATIM)
endfunction()

movari_generate_line_metadata(
    ${CMAKE_CURRENT_LIST_DIR}/linemetadata.json
    ${CMAKE_CURRENT_BINARY_DIR}/linemetadatatable.cpp
    lineMetaDataBuiltin)
target_sources(Movari PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/linemetadatatable.cpp)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/linemetadatatable.cpp PROPERTIES SKIP_AUTOGEN ON)
