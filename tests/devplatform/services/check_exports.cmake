# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Fails unless LIBRARY defines exactly the dynamic symbols in EXPECTED (comma-separated).
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(defined "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
    string(REGEX REPLACE "@.*$" "" name "${name}")
    list(APPEND defined ${name})
endforeach()
list(SORT defined)
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)
if(NOT defined STREQUAL expected)
    message(FATAL_ERROR "${LIBRARY} exports\n  ${defined}\nexpected\n  ${expected}")
endif()
message(STATUS "${LIBRARY}: exports ${defined}")
