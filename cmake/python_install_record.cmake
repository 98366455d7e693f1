# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Run by `cmake --install` (component python), for the prefix in force then:
# writes the installed package's kovaafp/_install_record.py, which says where the
# same install put libkovaafp.so.7, so that the binding loads it without
# LD_LIBRARY_PATH, and which version was installed. The path is relative to the
# package's folder, so a staged (DESTDIR) or moved tree keeps it right.
#
# Set by the caller: KOVAAFP_RECORD_PACKAGE_DIR and KOVAAFP_RECORD_LIBRARY_DIR
# (relative to the prefix, or absolute), KOVAAFP_RECORD_LIBRARY (the soname),
# KOVAAFP_RECORD_VERSION, KOVAAFP_RECORD_TEMPLATE, KOVAAFP_RECORD_STAGING (a
# scratch folder of the build).

cmake_path(ABSOLUTE_PATH KOVAAFP_RECORD_PACKAGE_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
    NORMALIZE OUTPUT_VARIABLE package_dir)
cmake_path(ABSOLUTE_PATH KOVAAFP_RECORD_LIBRARY_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
    NORMALIZE OUTPUT_VARIABLE library_dir)
file(RELATIVE_PATH record_library "${package_dir}" "${library_dir}/${KOVAAFP_RECORD_LIBRARY}")
# Inside a Python string literal.
string(REPLACE "\\" "\\\\" record_library "${record_library}")
string(REPLACE "\"" "\\\"" record_library "${record_library}")
set(record_version "${KOVAAFP_RECORD_VERSION}")

configure_file("${KOVAAFP_RECORD_TEMPLATE}" "${KOVAAFP_RECORD_STAGING}/_install_record.py" @ONLY)
file(INSTALL DESTINATION "${package_dir}" TYPE FILE FILES "${KOVAAFP_RECORD_STAGING}/_install_record.py")
