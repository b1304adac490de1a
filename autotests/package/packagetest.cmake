# Installs the build tree into a scratch prefix, then configures, builds and runs small
# applications against it through find_package(Movari): the core library, the Onboard
# component and a QML scene that imports the three modules from the package's QML directory;
# qmllint reads the installed modules' type information.
# Expects BUILD_DIR, SOURCE_DIR, WORK_DIR, GENERATOR, CXX_COMPILER, FLAGS (may be empty) and
# QMLLINT (qmllint's path).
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
set(core_prefix ${WORK_DIR}/prefix-core)
set(lint_dir ${WORK_DIR}/lint)
file(REMOVE_RECURSE ${prefix} ${consumer_build} ${missing_build} ${core_prefix} ${lint_dir})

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

# The QML tools know every type, property and enumeration the installed modules register,
# from their type information alone: qmllint on the scene and on the coach component, with
# the prefix's QML directory besides Qt's. Run in an empty directory: qmllint also reads the
# type information it finds in its working directory.
if(NOT QMLLINT)
    message(FATAL_ERROR "no qmllint (Debian: qt6-declarative-dev-tools)")
endif()
file(MAKE_DIRECTORY ${lint_dir})
function(qmllint output_variable result_variable)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QML_IMPORT_PATH --unset=QML2_IMPORT_PATH
            ${QMLLINT} -I ${qml_import_path} ${ARGN}
        WORKING_DIRECTORY ${lint_dir}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${output_variable} "${output}" PARENT_SCOPE)
    set(${result_variable} "${result}" PARENT_SCOPE)
endfunction()
qmllint(output result ${SOURCE_DIR}/consumer/scene.qml ${qml_import_path}/org/halvo/movari/ui/VehicleSectionItem.qml)
if(NOT result EQUAL 0 OR output MATCHES "Warning")
    message(FATAL_ERROR "qmllint does not accept the scene against the installed modules (${result}):\n${output}")
endif()
# ... and does look: names the modules lack are reported on the types it found
qmllint(output result ${SOURCE_DIR}/lint/unknownnames.qml)
if(result EQUAL 0 OR output MATCHES "was not found|Failed to import"
        OR NOT output MATCHES "no property \"nosuchProperty\""
        OR NOT output MATCHES "Property \"NoSuchValue\" not found")
    message(FATAL_ERROR "qmllint does not report unknown names on the installed types (${result}):\n${output}")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${consumer_build} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
    -DMOVARI_INCLUDE_DIR=${prefix}/include
    -DMOVARI_EXPECTED_QML_IMPORT_DIR=${qml_import_path})
run(${CMAKE_COMMAND} --build ${consumer_build})

set(fake_config ${SOURCE_DIR}/../data/onboard/fake-oebb.json)
run(${consumer_build}/consumer)
run(${CMAKE_COMMAND} -E env MOVARI_ONBOARD_FAKE_CONFIG=${fake_config} ${consumer_build}/onboardconsumer)
# the import path is the one find_package(Movari) gave, compiled into the application
run(${CMAKE_COMMAND} -E env --unset=QML_IMPORT_PATH --unset=QML2_IMPORT_PATH MOVARI_ONBOARD_FAKE_CONFIG=${fake_config}
    QT_QPA_PLATFORM=offscreen ${consumer_build}/qmlconsumer ${SOURCE_DIR}/consumer/scene.qml)

# A component the package lacks is named in the failure, with the package's own prefix (not
# the prefix of Qt, whose package files the package looks up): one it doesn't know, and the
# Onboard component missing from a prefix with the core library alone.
function(expect_missing_component case_prefix components message)
    file(REMOVE_RECURSE ${missing_build})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/missingcomponent -B ${missing_build} -G ${GENERATOR}
            -DCMAKE_PREFIX_PATH=${case_prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DMOVARI_COMPONENTS=${components}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # CMake breaks the reason into indented lines
    string(REGEX REPLACE "[ \n]+" " " flat_output "${output}")
    string(FIND "${flat_output}" "${message}" found)
    if(result EQUAL 0 OR found EQUAL -1)
        message(FATAL_ERROR "a missing component is not reported as '${message}':\n${output}")
    endif()
endfunction()
expect_missing_component(${prefix} "Onboard;Nosuch" "Movari in ${prefix} has no component \"Nosuch\"")
file(COPY ${prefix}/ DESTINATION ${core_prefix} PATTERN "*Onboard*" EXCLUDE)
expect_missing_component(${core_prefix} "Onboard" "Movari's component \"Onboard\" is not installed in ${core_prefix}")
