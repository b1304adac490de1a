# Installation of the QML modules in Qt's own layout: <prefix>/<Qt's QML directory relative
# to its prefix>/org/halvo/movari/..., so that an application adds that one directory of
# the prefix to its QML import path and finds all three modules.
set(MOVARI_INSTALL_QMLDIR "${QT6_INSTALL_QML}" CACHE STRING
    "QML import directory, relative to the installation prefix (default: Qt's, relative to Qt's prefix)")
if(NOT MOVARI_INSTALL_QMLDIR)
    message(FATAL_ERROR "Qt names no QML directory (QT6_INSTALL_QML); set MOVARI_INSTALL_QMLDIR")
endif()

# Installs the module built by qt_add_qml_module(<target> ...) whose plug-in is <target>
# itself: qmldir, type information, plug-in library and the module's QML files (the
# drawings and other assets are compiled into the plug-in's resources). The plug-in finds
# the Movari libraries of the same prefix through its run path.
function(movari_install_qml_module target)
    get_target_property(output_dir ${target} QT_QML_MODULE_OUTPUT_DIRECTORY)
    get_target_property(target_path ${target} QT_QML_MODULE_TARGET_PATH)
    get_target_property(typeinfo ${target} QT_QML_MODULE_TYPEINFO)
    get_target_property(qml_files ${target} QT_QML_MODULE_QML_FILES)
    set(destination ${MOVARI_INSTALL_QMLDIR}/${target_path})

    file(RELATIVE_PATH to_libdir /${destination} /${CMAKE_INSTALL_LIBDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libdir}")
    install(TARGETS ${target} LIBRARY DESTINATION ${destination})

    set(files ${output_dir}/qmldir ${output_dir}/${typeinfo})
    if(qml_files)
        foreach(qml_file ${qml_files})
            get_filename_component(name ${qml_file} NAME)
            list(APPEND files ${output_dir}/${name})
        endforeach()
    endif()
    install(FILES ${files} DESTINATION ${destination})
endfunction()

# The type information of a module (<plug-in>.qmltypes, what qmllint, qmlls and qmlcachegen
# know of it) is written by qmltyperegistrar from the QML_ELEMENT/QML_FOREIGN declarations of
# the plug-in's sources, which the generated qml_register_types_<uri>() registers. Types that
# the plug-in registers by hand in registerTypes are missing there. The headers given after
# DECLARATIONS declare those the same way; they are read for the type information only: moc
# runs over them and the plug-in's headers in a library of their own that nothing links, and
# qmltyperegistrar writes the module's type information from that, after the plug-in's own
# registration is generated. Call after qt_add_qml_module(<target> ...) and the target's
# target_link_libraries (the declarations are compiled against the same libraries).
function(movari_qml_type_information target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DECLARATIONS")
    get_target_property(types_file ${target} QT_QML_MODULE_PLUGIN_TYPES_FILE)
    get_target_property(uri ${target} QT_QML_MODULE_URI)
    get_target_property(version ${target} QT_QML_MODULE_VERSION)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    get_target_property(sources ${target} SOURCES)
    if(NOT types_file OR NOT version MATCHES "^([0-9]+)\\.([0-9]+)")
        message(FATAL_ERROR "${target} is no QML module with generated type information")
    endif()
    set(major ${CMAKE_MATCH_1})
    set(minor ${CMAKE_MATCH_2})
    list(FILTER sources INCLUDE REGEX "\\.h$")

    set(described ${target}_typeinfo)
    add_library(${described} OBJECT ${sources} ${arg_DECLARATIONS})
    set_target_properties(${described} PROPERTIES AUTOMOC ON QT_CONSUMES_METATYPES TRUE)
    target_link_libraries(${described} PRIVATE ${libraries})
    qt6_extract_metatypes(${described})
    get_target_property(described_types ${described} INTERFACE_QT_META_TYPES_BUILD_FILE)

    # the meta types of the libraries the declarations name (Qt's, Movari's), as Qt finds them
    set(foreign "$<REMOVE_DUPLICATES:$<FILTER:$<TARGET_PROPERTY:${described},SOURCES>,INCLUDE,metatypes.json$>>")
    set(foreign_file ${CMAKE_CURRENT_BINARY_DIR}/qmltypes/${described}_foreign_types.txt)
    file(GENERATE OUTPUT ${foreign_file}
        CONTENT "$<IF:$<BOOL:${foreign}>,--foreign-types=$<JOIN:${foreign},$<COMMA>>,\n>")

    # one more step of the command that writes the type information: the registration code
    # qmltyperegistrar generates from the declarations is not used
    add_custom_command(OUTPUT ${types_file} APPEND
        DEPENDS ${described_types} ${foreign_file} "$<$<BOOL:${foreign}>:${foreign}>"
        COMMAND Qt6::qmltyperegistrar --generate-qmltypes=${types_file} --import-name=${uri}
            --major-version=${major} --minor-version=${minor} @${foreign_file}
            -o ${CMAKE_CURRENT_BINARY_DIR}/qmltypes/${described}_unused.cpp ${described_types})
endfunction()
