# Installs the build tree into a scratch prefix, then configures, builds and runs small
# applications against it through find_package(Movari): the core library, the Onboard
# component and a QML scene that imports the three modules from the prefix.
# Expects BUILD_DIR, SOURCE_DIR, WORK_DIR, GENERATOR, CXX_COMPILER and FLAGS (may be empty).
cmake_policy(VERSION 3.25)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "failed (${result}): ${command}")
    endif()
endfunction()

function(require_file path)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/consumer)
set(missing_build ${WORK_DIR}/missingcomponent)
file(REMOVE_RECURSE ${prefix} ${consumer_build} ${missing_build})

# a build with tests refuses to be installed unless asked explicitly (its libraries export
# internal symbols for the tests)
run(${CMAKE_COMMAND} -E env MOVARI_INSTALL_TEST_BUILD=1 ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# internal classes stay out of the installed interface
foreach(internal abstractbackend.h efaxmlparser.h hafasmgateparser.h hafasmgatebackend.h json_p.h cache.h
        abstractquerymodel_p.h pagedquerymodel_p.h)
    if(EXISTS ${prefix}/include/Movari/${internal})
        message(FATAL_ERROR "internal header installed: ${internal}")
    endif()
endforeach()
# the list models and the exported parsers are there
foreach(header abstractquerymodel.h journeyquerymodel.h stopoverquerymodel.h locationquerymodel.h
        vehiclelayoutquerymodel.h backendmodel.h pathmodel.h locationhistorymodel.h
        opentripplannerparser.h navitiaparser.h openjourneyplannerparser.h)
    require_file(${prefix}/include/Movari/${header})
endforeach()
require_file(${prefix}/include/MovariOnboard/onboardstatus.h)

# the QML modules lie in Qt's layout: the QML directory Qt names, relative to Qt's prefix
find_program(QTPATHS NAMES qtpaths6 qtpaths PATHS /usr/lib/qt6/bin REQUIRED)
execute_process(COMMAND ${QTPATHS} --query QT_INSTALL_QML OUTPUT_VARIABLE qt_qml_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${QTPATHS} --query QT_INSTALL_PREFIX OUTPUT_VARIABLE qt_prefix OUTPUT_STRIP_TRAILING_WHITESPACE)
file(RELATIVE_PATH qml_dir ${qt_prefix} ${qt_qml_dir})
set(qml_import_path ${prefix}/${qml_dir})
foreach(module "org/halvo/movari;movariqmlplugin" "org/halvo/movari/ui;movariuiplugin"
        "org/halvo/movari/onboard;movarionboardqmlplugin")
    list(GET module 0 path)
    list(GET module 1 plugin)
    require_file(${qml_import_path}/${path}/qmldir)
    require_file(${qml_import_path}/${path}/${plugin}.qmltypes)
    require_file(${qml_import_path}/${path}/lib${plugin}.so)
endforeach()
file(STRINGS ${qml_import_path}/org/halvo/movari/qmldir core_qmldir)
if(NOT "depends QtCore" IN_LIST core_qmldir)
    message(FATAL_ERROR "the core module's qmldir lacks \"depends QtCore\"")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${consumer_build} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
    -DMOVARI_INCLUDE_DIR=${prefix}/include)
run(${CMAKE_COMMAND} --build ${consumer_build})

set(fake_config ${SOURCE_DIR}/../data/onboard/fake-oebb.json)
run(${consumer_build}/consumer)
run(${CMAKE_COMMAND} -E env MOVARI_ONBOARD_FAKE_CONFIG=${fake_config} ${consumer_build}/onboardconsumer)
run(${CMAKE_COMMAND} -E env QML_IMPORT_PATH=${qml_import_path} MOVARI_ONBOARD_FAKE_CONFIG=${fake_config}
    QT_QPA_PLATFORM=offscreen ${consumer_build}/qmlconsumer ${SOURCE_DIR}/consumer/scene.qml)

# a component the package lacks is named in the failure
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/missingcomponent -B ${missing_build} -G ${GENERATOR}
        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0 OR NOT output MATCHES "Movari has no component \"Nosuch\"")
    message(FATAL_ERROR "a missing component is not reported:\n${output}")
endif()
