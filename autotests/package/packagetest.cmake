# Installs the build tree into a scratch prefix, then configures, builds and runs a small
# application against it through find_package(Movari).
# Expects BUILD_DIR, SOURCE_DIR, WORK_DIR, GENERATOR, CXX_COMPILER and FLAGS (may be empty).

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "failed (${result}): ${command}")
    endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/consumer)
file(REMOVE_RECURSE ${prefix} ${consumer_build})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# internal classes stay out of the installed interface
foreach(internal abstractbackend.h efaxmlparser.h hafasmgateparser.h hafasmgatebackend.h json_p.h cache.h)
    if(EXISTS ${prefix}/include/Movari/${internal})
        message(FATAL_ERROR "internal header installed: ${internal}")
    endif()
endforeach()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${consumer_build} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
    -DMOVARI_INCLUDE_DIR=${prefix}/include/Movari)
run(${CMAKE_COMMAND} --build ${consumer_build})
run(${consumer_build}/consumer)
