# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Writes the command's table of event codes (a C++ header) from data/event_codes.tsv, with a
# compile-time check of each code against the public header's constant that it names.
# Usage: cmake -DTABLE=<tsv> -DHEADER=<header> -P event_codes.cmake
include(${CMAKE_CURRENT_LIST_DIR}/data_table.cmake)
table_lines("${TABLE}" lines)
set(rows "")
set(checks "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(0x[0-9A-Fa-f]+)\t([A-Z_0-9]+)\t([^\t]+)$")
        message(FATAL_ERROR "${TABLE}: not a code TAB constant TAB words line: ${line}")
    endif()
    c_string_text("${CMAKE_MATCH_3}" words)
    string(APPEND rows "    {${CMAKE_MATCH_1}u, \"${words}\"},\n")
    string(APPEND checks "static_assert(${CMAKE_MATCH_1}u == ${CMAKE_MATCH_2},\n"
                         "              \"data/event_codes.tsv: ${CMAKE_MATCH_1} is not ${CMAKE_MATCH_2}\");\n")
endforeach()
write_header("${HEADER}" "// Generated from data/event_codes.tsv at build time; edit that file instead.
#ifndef KOVAAFP_TOOLS_EVENT_CODES_H
#define KOVAAFP_TOOLS_EVENT_CODES_H

#include \"kovaafp.h\"

namespace kovaafp_cli {

struct EventCode {
    unsigned long code;
    const char *words;
};

constexpr EventCode kEventCodes[] = {
${rows}};

${checks}
} // namespace kovaafp_cli

#endif
")
