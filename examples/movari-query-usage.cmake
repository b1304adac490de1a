# Runs movari-query (PROGRAM) with bad arguments: each ends with exit status 2, one line
# saying what was wrong and a hint to --help, before anything is asked over the network.
# Rows with another status are accepted arguments, run where no backend is asked.

# arguments (separated by "|"), "~", expected status, "~", the start of the first line of the
# errors, and optionally "~" and the output without white space
set(cases
    "--max|-3|location|x~2~--max takes a whole number from 1 to 1000, not \"-3\""
    "--max|abc|location|x~2~--max takes"
    "--max|1001|location|x~2~--max takes"
    "--pages|0|departures|x~2~--pages takes a whole number from 1 to 100"
    "--pages|101|journey|x|y~2~--pages takes"
    "--timeout|0|location|x~2~--timeout takes a whole number from 1 to 3600"
    "--timeout|3601|location|x~2~--timeout takes"
    "--timeout|1.5|location|x~2~--timeout takes"
    "--nosuch|location|x~2~Unknown option 'nosuch'"
    "frobnicate~2~Unknown command: \"frobnicate\""
    "~2~No command given"
    "journey|Linz Hbf~2~journey takes 2 argument"
    "location|999,999~2~Not a coordinate: \"999,999\""
    "location|48.2,~2~Not a coordinate"
    "location|  ~2~Empty place name"
    # the form of a coordinate, but none: not searched as a name
    "location|48.2,abc~2~Not a coordinate: \"48.2,abc\""
    "location|nan,nan~2~Not a coordinate"
    "location|nan,16.3~2~Not a coordinate"
    "location|48.2,NaN~2~Not a coordinate"
    "location|48.2,inf~2~Not a coordinate"
    "location|1e3,5~2~Not a coordinate"
    "location|1e400,5~2~Not a coordinate"
    "location|48.2,16.3,5~2~Not a coordinate"
    "location|,16.3~2~Not a coordinate"
    "location|-nan,5~2~Not a coordinate"
    "departures|91,0~2~Not a coordinate"
    "journey|48.2,16.3|48.2,abc~2~Not a coordinate: \"48.2,abc\""
    "layout|48.2,abc|RJX 60~2~Not a coordinate"
    "--time|tomorrow|departures|x~2~Not a date and time"
    # options a command does not take
    "location|x|--arrival~2~location does not take --arrival"
    "location|x|--time|2024-03-01T09:00~2~location does not take --time"
    "location|x|--pages|2~2~location does not take --pages"
    "departures|x|--arrival~2~departures does not take --arrival"
    "arrivals|x|--arrival~2~arrivals does not take --arrival"
    "layout|x|RJX 60|--arrival~2~layout does not take --arrival"
    "layout|x|RJX 60|--pages|2~2~layout does not take --pages"
    "layout|x|RJX 60|--max|5~2~layout does not take --max"
    "--list-backends|--time|2024-03-01T09:00~2~--list-backends does not take --time"
    "--list-backends|--max|5~2~--list-backends does not take --max"
    "--list-backends|--pages|2~2~--list-backends does not take --pages"
    "--list-backends|--timeout|5~2~--list-backends does not take --timeout"
    "--list-backends|--insecure~2~--list-backends does not take --insecure"
    "--list-backends|--arrival~2~--list-backends does not take --arrival"
    "--backend|nosuch|location|x~2~Unknown backend: \"nosuch\""
    "--list-backends|--backend|nosuch~2~Unknown backend: \"nosuch\""
    # a negative coordinate is an argument, not a cluster of options
    "location|-34.9285,138.6007|--backend|nosuch~2~Unknown backend"
    "journey|-34.9,138.6|-35.1,-1.5|--max|0~2~--max takes"
    # an insecure backend is skipped, and the reason given
    "location|x|--backend|at_stv_efa~2~Skipping backend at_stv_efa: it is reached without encryption"
    # the largest values the help names are taken: at 0,0 the one backend named covers nothing,
    # so nothing is asked and the (empty) results come at once
    "location|0,0|--backend|at_oebb|--max|1000|--timeout|3600|--json~0~~[]"
    "departures|0,0|--backend|at_oebb|--pages|100|--max|1000|--timeout|3600|--json~0~~[]"
    "arrivals|0,0|--backend|at_oebb|--pages|100|--max|1000|--timeout|3600|--json~0~~[]"
    "journey|0,0|0.1,0.1|--backend|at_oebb|--arrival|--time|2024-03-01T09:00|--pages|100|--max|1000|--timeout|3600|--json~0~~[]"
    "departures|-0.5,-0.5|--backend|at_oebb|--pages|100~0~~--page1--"
    # a failed query still prints one JSON document: an empty object for a layout
    "layout|0,0|RJX 60|--backend|at_oebb|--time|2024-03-01T09:00|--timeout|3600|--json~1~No departure of RJX 60 found~{}"
    "layout|0,0|RJX 60|--backend|at_oebb~1~No departure of RJX 60 found~"
)

foreach(case ${cases})
    string(REGEX MATCH "^([^~]*)~([0-9]+)~([^~]*)(~(.*))?$" matched "${case}")
    set(arguments "${CMAKE_MATCH_1}")
    set(expected_status "${CMAKE_MATCH_2}")
    set(pattern "${CMAKE_MATCH_3}")
    set(expected_output "${CMAKE_MATCH_5}")
    string(REPLACE "|" ";" argument_list "${arguments}")
    execute_process(COMMAND ${PROGRAM} ${argument_list}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error TIMEOUT 20)
    string(REGEX REPLACE "[ \t\n]" "" squeezed_output "${output}")
    string(REGEX REPLACE "\n$" "" error "${error}")
    string(REPLACE "\n" ";" error_lines "${error}")
    list(LENGTH error_lines line_count)
    set(first_line "")
    if(line_count GREATER 0)
        list(GET error_lines 0 first_line)
    endif()
    string(FIND "${first_line}" "${pattern}" found)
    if(NOT status STREQUAL expected_status OR found EQUAL -1 OR NOT squeezed_output STREQUAL expected_output)
        message(SEND_ERROR "movari-query ${arguments}: status ${status} (want ${expected_status}), output \"${output}\", errors:\n${error}")
    elseif(expected_status EQUAL 2)
        if(NOT error MATCHES "Try 'movari-query --help' for more information.$" OR line_count GREATER 3)
            message(SEND_ERROR "movari-query ${arguments}: not the error and a hint to --help:\n${error}")
        endif()
    elseif(error MATCHES "--help")
        message(SEND_ERROR "movari-query ${arguments}: a usage error:\n${error}")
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
