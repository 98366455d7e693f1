# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Writes the command's table of value rules (a C++ header) from data/value_rules.tsv, with a
# compile-time check of each limit against the public header's constant that it names.
# Usage: cmake -DTABLE=<tsv> -DHEADER=<header> -P value_rules.cmake
include(${CMAKE_CURRENT_LIST_DIR}/data_table.cmake)
table_lines("${TABLE}" lines)
set(rows "")
set(checks "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^\t]+)\t([^\t]+)\t([^\t]+)\t([^\t]+)\t([^\t]+)$")
        message(FATAL_ERROR "${TABLE}: not a field TAB rule TAB limit TAB from TAB words line: ${line}")
    endif()
    set(field "${CMAKE_MATCH_1}")
    set(rule "${CMAKE_MATCH_2}")
    set(limit "${CMAKE_MATCH_3}")
    set(from "${CMAKE_MATCH_4}")
    c_string_text("${CMAKE_MATCH_5}" words)
    set(bytes "{}")
    set(number 0)
    if(rule STREQUAL "refused_bytes")
        string(REPLACE " " ";" hex_bytes "${limit}")
        list(LENGTH hex_bytes count)
        list(TRANSFORM hex_bytes PREPEND "\\x")
        list(JOIN hex_bytes "" escaped)
        set(bytes "std::string_view(\"${escaped}\", ${count})")
        if(NOT from STREQUAL "-")
            string(APPEND checks "static_assert(holdsEvery(${bytes}, ${from}),\n"
                                 "              \"data/value_rules.tsv: ${field} ${rule} lacks ${from}\");\n")
        endif()
    elseif(rule MATCHES "^(least_bytes|most_bytes|line_room)$")
        set(number "${limit}")
        if(NOT from STREQUAL "-")
            string(APPEND checks "static_assert(${limit} == ${from},\n"
                                 "              \"data/value_rules.tsv: ${field} ${rule} is not ${from}\");\n")
        endif()
    endif()
    string(APPEND rows "    {\"${field}\", \"${rule}\", ${bytes}, ${number}, \"${words}\"},\n")
endforeach()
write_header("${HEADER}" "// Generated from data/value_rules.tsv at build time; edit that file instead.
#ifndef KOVAAFP_TOOLS_VALUE_RULES_H
#define KOVAAFP_TOOLS_VALUE_RULES_H

#include <cstddef>
#include <string_view>

#include \"kovaafp.h\"

namespace kovaafp_cli {

struct ValueRule {
    std::string_view field;
    std::string_view rule;
    std::string_view refusedBytes; // refused_bytes
    std::size_t limit;             // least_bytes, most_bytes, line_room
    const char *words;
};

constexpr ValueRule kValueRules[] = {
${rows}};

// True when every character of subset is in set.
constexpr bool holdsEvery(std::string_view set, std::string_view subset) {
    for (char character : subset) {
        if (set.find(character) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

${checks}
} // namespace kovaafp_cli

#endif
")
