# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Writes the command's table of last-error words (a C++ header) from data/last_errors.tsv.
# Usage: cmake -DTABLE=<tsv> -DHEADER=<header> -P last_error_words.cmake
include(${CMAKE_CURRENT_LIST_DIR}/data_table.cmake)
table_lines("${TABLE}" lines)
set(rows "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(0x[0-9A-Fa-f]+)\t([^\t]+)$")
        message(FATAL_ERROR "${TABLE}: not a code TAB words line: ${line}")
    endif()
    set(code "${CMAKE_MATCH_1}")
    c_string_text("${CMAKE_MATCH_2}" words)
    string(APPEND rows "    {${code}, \"${words}\"},\n")
endforeach()
write_header("${HEADER}" "// Generated from data/last_errors.tsv at build time; edit that file instead.
#ifndef KOVAAFP_TOOLS_LAST_ERROR_WORDS_H
#define KOVAAFP_TOOLS_LAST_ERROR_WORDS_H

namespace kovaafp_cli {

struct LastErrorWords {
    int code;
    const char *words;
};

constexpr LastErrorWords kLastErrorWords[] = {
${rows}};

} // namespace kovaafp_cli

#endif
")
