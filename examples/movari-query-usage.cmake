# Runs movari-query (PROGRAM) with bad arguments: each ends with exit status 2, one line
# saying what was wrong and a hint to --help, before anything is asked over the network.

# arguments (separated by "|"), "~", expected status, "~", the start of the first line of the errors
set(cases
    "--max|-3|location|x~2~--max takes a whole number from 1 to 1000, not \"-3\""
    "--max|abc|location|x~2~--max takes"
    "--pages|0|location|x~2~--pages takes a whole number from 1 to 100"
    "--timeout|0|location|x~2~--timeout takes a whole number from 1 to 3600"
    "--timeout|1.5|location|x~2~--timeout takes"
    "--nosuch|location|x~2~Unknown option 'nosuch'"
    "frobnicate~2~Unknown command: \"frobnicate\""
    "~2~No command given"
    "journey|Linz Hbf~2~journey takes 2 argument"
    "location|999,999~2~Not a coordinate: \"999,999\""
    "location|48.2,~2~Not a coordinate"
    "location|  ~2~Empty place name"
    "--time|tomorrow|location|x~2~Not a date and time"
    "--backend|nosuch|location|x~2~Unknown backend: \"nosuch\""
    "--list-backends|--backend|nosuch~2~Unknown backend: \"nosuch\""
    # a negative coordinate is an argument, not a cluster of options
    "location|-34.9285,138.6007|--backend|nosuch~2~Unknown backend"
    "journey|-34.9,138.6|-35.1,-1.5|--max|0~2~--max takes"
    # an insecure backend is skipped, and the reason given
    "location|x|--backend|at_stv_efa~2~Skipping backend at_stv_efa: it is reached without encryption"
)

foreach(case ${cases})
    string(REGEX MATCH "^([^~]*)~([0-9]+)~(.*)$" matched "${case}")
    set(arguments "${CMAKE_MATCH_1}")
    set(expected_status "${CMAKE_MATCH_2}")
    set(pattern "${CMAKE_MATCH_3}")
    string(REPLACE "|" ";" argument_list "${arguments}")
    execute_process(COMMAND ${PROGRAM} ${argument_list}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error TIMEOUT 20)
    string(REGEX REPLACE "\n$" "" error "${error}")
    string(REPLACE "\n" ";" error_lines "${error}")
    list(LENGTH error_lines line_count)
    list(GET error_lines 0 first_line)
    string(FIND "${first_line}" "${pattern}" found)
    if(NOT status STREQUAL expected_status OR found EQUAL -1 OR NOT output STREQUAL "")
        message(SEND_ERROR "movari-query ${arguments}: status ${status} (want ${expected_status}), output \"${output}\", errors:\n${error}")
    elseif(NOT error MATCHES "Try 'movari-query --help' for more information.$" OR line_count GREATER 3)
        message(SEND_ERROR "movari-query ${arguments}: not the error and a hint to --help:\n${error}")
    endif()
endforeach()

# --help prints the help and succeeds; it says how --time is read
execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE status OUTPUT_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output MATCHES "local time")
    message(SEND_ERROR "--help: status ${status}:\n${output}")
endif()

# the list of backends: sorted, and each line's columns start at the same place
execute_process(COMMAND ${PROGRAM} --list-backends RESULT_VARIABLE status OUTPUT_VARIABLE output)
string(REGEX REPLACE "\n$" "" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(previous "")
set(column -1)
foreach(line ${lines})
    string(REGEX MATCH "^[^ ]+ +" first "${line}")
    string(LENGTH "${first}" width)
    if(column EQUAL -1)
        set(column ${width})
    elseif(NOT width EQUAL column)
        message(SEND_ERROR "--list-backends: the name column moves:\n${line}")
    endif()
    if(line STRLESS previous)
        message(SEND_ERROR "--list-backends: not sorted at\n${line}")
    endif()
    set(previous "${line}")
endforeach()
if(NOT status EQUAL 0 OR column LESS 1)
    message(SEND_ERROR "--list-backends: status ${status}:\n${output}")
endif()
