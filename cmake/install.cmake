# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# What `cmake --install` puts where, by component:
#   runtime      libkovaafp.so.7 (the versioned file and its soname link)
#   development  kovaafp.h, the libkovaafp.so link, kovaafp.pc, the CMake package
#   tools        the kovaafp command, its manual page and its bash completion
#   devplatform  the five platform stand-ins with their headers and links, for
#                development machines; a real system has the platform's own
# Included from the top-level CMakeLists.txt after every target is defined.
include(CMakePackageConfigHelpers)

set(KOVAAFP_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kovaafp)
set(KOVAAFP_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(KOVAAFP_STANDINS kovacore kovanetsdk kovasdutils kovasystemd kovasdk)
set(KOVAAFP_PLATFORM_HEADERS
    ${PROJECT_SOURCE_DIR}/platform/kovacore.h
    ${PROJECT_SOURCE_DIR}/platform/kovanetsdk.h
    ${PROJECT_SOURCE_DIR}/platform/kovasdutils.h
    ${PROJECT_SOURCE_DIR}/platform/kovasystemd.h
    ${PROJECT_SOURCE_DIR}/platform/kovasdk.h)

# --- RPATH -------------------------------------------------------------------
# Installed into a system library folder, the loader finds everything without
# help. Anywhere else, the binaries look beside themselves ($ORIGIN), so a tree
# installed with `cmake --install --prefix` keeps working wherever it is moved.
set(KOVAAFP_ABSOLUTE_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
list(FIND CMAKE_C_IMPLICIT_LINK_DIRECTORIES "${KOVAAFP_ABSOLUTE_LIBDIR}" KOVAAFP_LIBDIR_IS_SYSTEM)
if(KOVAAFP_LIBDIR_IS_SYSTEM EQUAL -1)
    file(RELATIVE_PATH KOVAAFP_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set(KOVAAFP_LIBRARY_RPATH "$ORIGIN")
    set(KOVAAFP_PROGRAM_RPATH "$ORIGIN/${KOVAAFP_BIN_TO_LIB}")
else()
    set(KOVAAFP_LIBRARY_RPATH "")
    set(KOVAAFP_PROGRAM_RPATH "")
endif()
set_target_properties(kovaafp ${KOVAAFP_STANDINS} PROPERTIES INSTALL_RPATH "${KOVAAFP_LIBRARY_RPATH}")
set_target_properties(kovaafp-cli PROPERTIES INSTALL_RPATH "${KOVAAFP_PROGRAM_RPATH}")

# --- runtime and development: the library --------------------------------------
install(TARGETS kovaafp EXPORT kovaafpTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT runtime
        NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/kovaafp.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT development)

# pkg-config: the prefix is found from the .pc file's own place, so the file stays
# right after `cmake --install --prefix` and inside a package's staging tree.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(KOVAAFP_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(KOVAAFP_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
    set(KOVAAFP_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
    file(RELATIVE_PATH pc_to_prefix
        ${CMAKE_INSTALL_PREFIX}/${KOVAAFP_PKGCONFIG_DIR} ${CMAKE_INSTALL_PREFIX})
    string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
    set(KOVAAFP_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
    set(KOVAAFP_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(KOVAAFP_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kovaafp.pc.in
    ${PROJECT_BINARY_DIR}/install-files/kovaafp.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install-files/kovaafp.pc
    DESTINATION ${KOVAAFP_PKGCONFIG_DIR}
    COMPONENT development)
# The build folder's own kovaafp.pc (PKG_CONFIG_PATH=<build>): the header in the source
# tree, the library where the build puts it.
set(KOVAAFP_PC_PREFIX "${PROJECT_BINARY_DIR}")
set(KOVAAFP_PC_LIBDIR "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
set(KOVAAFP_PC_INCLUDEDIR "${PROJECT_SOURCE_DIR}/include")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kovaafp.pc.in ${PROJECT_BINARY_DIR}/kovaafp.pc @ONLY)

# --- devplatform: the stand-ins ---------------------------------------------------
install(TARGETS ${KOVAAFP_STANDINS} EXPORT kovaDevPlatformTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT devplatform
        NAMELINK_COMPONENT devplatform)
install(FILES ${KOVAAFP_PLATFORM_HEADERS}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT devplatform)
install(EXPORT kovaDevPlatformTargets
    NAMESPACE kova::
    DESTINATION ${KOVAAFP_CMAKE_PACKAGE_DIR}
    COMPONENT devplatform)
# The build folder is a package too (-Dkovaafp_DIR=<build>), with the stand-ins beside it.
export(EXPORT kovaDevPlatformTargets NAMESPACE kova::
    FILE ${PROJECT_BINARY_DIR}/kovaDevPlatformTargets.cmake)

# --- development: the CMake package ------------------------------------------------
# kovaafpTargets names the platform libraries as kova:: targets; the config file
# defines them first, from the stand-ins' file or from the platform's own libraries.
install(EXPORT kovaafpTargets
    NAMESPACE kovaafp::
    DESTINATION ${KOVAAFP_CMAKE_PACKAGE_DIR}
    COMPONENT development)
export(EXPORT kovaafpTargets NAMESPACE kovaafp:: FILE ${PROJECT_BINARY_DIR}/kovaafpTargets.cmake)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kovaafpConfig.cmake.in
    ${PROJECT_BINARY_DIR}/kovaafpConfig.cmake
    INSTALL_DESTINATION ${KOVAAFP_CMAKE_PACKAGE_DIR})
# A new major version is a new soname: only 7.x satisfies a request for 7.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kovaafpConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kovaafpConfig.cmake ${PROJECT_BINARY_DIR}/kovaafpConfigVersion.cmake
    DESTINATION ${KOVAAFP_CMAKE_PACKAGE_DIR}
    COMPONENT development)

# --- tools: the command ---------------------------------------------------------------
install(TARGETS kovaafp-cli
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/docs/kovaafp.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/tools/kovaafp.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME kovaafp
    COMPONENT tools)
