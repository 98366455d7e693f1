# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# What the generators of the command's headers from data/*.tsv share.

# table_lines(TABLE OUT): the table's lines without its comments and blank lines.
function(table_lines table out)
    file(STRINGS "${table}" lines ENCODING UTF-8)
    list(FILTER lines EXCLUDE REGEX "^(#.*)?$")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# c_string_text(TEXT OUT): TEXT with its backslashes and double quotes escaped for a C string.
function(c_string_text text out)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# write_header(HEADER TEXT): rewritten only when it changed, so an untouched table rebuilds nothing.
function(write_header header text)
    file(WRITE "${header}.new" "${text}")
    file(COPY_FILE "${header}.new" "${header}" ONLY_IF_DIFFERENT)
    file(REMOVE "${header}.new")
endfunction()
