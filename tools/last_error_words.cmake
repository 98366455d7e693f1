# Writes the command's table of last-error words (a C++ header) from data/last_errors.tsv.
# Usage: cmake -DTABLE=<tsv> -DHEADER=<header> -P last_error_words.cmake
file(STRINGS "${TABLE}" lines ENCODING UTF-8)
set(rows "")
foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
        continue()
    endif()
    if(NOT line MATCHES "^(0x[0-9A-Fa-f]+)\t([^\t]+)$")
        message(FATAL_ERROR "${TABLE}: not a code TAB words line: ${line}")
    endif()
    set(code "${CMAKE_MATCH_1}")
    string(REPLACE "\\" "\\\\" words "${CMAKE_MATCH_2}")
    string(REPLACE "\"" "\\\"" words "${words}")
    string(APPEND rows "    {${code}, \"${words}\"},\n")
endforeach()
file(WRITE "${HEADER}.new" "// Generated from data/last_errors.tsv at build time; edit that file instead.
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
# Rewritten only when it changed, so an untouched table rebuilds nothing.
file(COPY_FILE "${HEADER}.new" "${HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${HEADER}.new")
