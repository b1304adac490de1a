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
