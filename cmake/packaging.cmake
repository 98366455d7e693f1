# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Debian packages, one per install component (`cpack -G DEB` in a build folder
# configured with -DCMAKE_INSTALL_PREFIX=/usr):
#   libkovaafp7           runtime      the library
#   libkovaafp-dev        development  header, .so link, pkg-config file, CMake package
#   kovaafp-tools         tools        the kovaafp command, manual page, bash completion
#   libkova-devplatform7  devplatform  the stand-ins of the five platform libraries
#   python3-kovaafp       python       the Python binding (package kovaafp)
#   kovaafp-web           web          the settings page and its back end (package kovaafp_web),
#                                      and the privileged helper (package kovaafp_helper)
# Included from the top-level CMakeLists.txt after install.cmake.

set(KOVAAFP_PACKAGE_MAINTAINER "libkovaafp developers <dev@kovaafp.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kovaafp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each component's description begins with its own summary line. CPack puts the
# package summary in front of it unless the summary is CPack's default one.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools devplatform)
if(KOVAAFP_PYTHON_COMPONENT)
    list(APPEND CPACK_COMPONENTS_ALL python)
endif()
if(KOVAAFP_WEB_COMPONENT)
    list(APPEND CPACK_COMPONENTS_ALL web)
endif()
if(KOVAAFP_COCKPIT_COMPONENT)
    list(APPEND CPACK_COMPONENTS_ALL cockpit)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KOVAAFP_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library's real target is 32-bit x86; a -m32 build packages for i386.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()

if(NOT CMAKE_INSTALL_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
    message(STATUS "kovaafp packages: configure with -DCMAKE_INSTALL_PREFIX=/usr for the "
                   "Debian library folders (now ${CMAKE_INSTALL_PREFIX})")
endif()

set(KOVAAFP_DEB_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkovaafp7)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkovaafp-dev)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kovaafp-tools)
set(CPACK_DEBIAN_DEVPLATFORM_PACKAGE_NAME libkova-devplatform7)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kovaafp)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_DEVPLATFORM_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)

# The C and C++ runtimes, ICU and libsystemd come from dpkg-shlibdeps; the
# platform's sonames belong to no Debian package, so those links are stated here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
# On a real system the platform's own package stands in for the stand-ins: it
# provides libkova-platform7.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    "libkova-devplatform7 (>= ${KOVAAFP_DEB_VERSION}) | libkova-platform7")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libkovaafp7 (= ${KOVAAFP_DEB_VERSION})")
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libkovaafp7 (= ${KOVAAFP_DEB_VERSION})")
# Pure Python: one package for every architecture, loading the library of the machine.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "libkovaafp7 (= ${KOVAAFP_DEB_VERSION}), python3 (>= 3.11)")
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_WEB_PACKAGE_NAME kovaafp-web)
set(CPACK_DEBIAN_WEB_PACKAGE_SECTION web)
set(CPACK_DEBIAN_WEB_PACKAGE_DEPENDS
    "python3-kovaafp (= ${KOVAAFP_DEB_VERSION}), python3-fastapi, python3-uvicorn")
set(CPACK_DEBIAN_WEB_PACKAGE_ARCHITECTURE all)
# The page only: it reaches the settings through kovaafp-helper, which its user must run.
set(CPACK_DEBIAN_COCKPIT_PACKAGE_NAME cockpit-kovaafp)
set(CPACK_DEBIAN_COCKPIT_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_COCKPIT_PACKAGE_DEPENDS "cockpit-bridge (>= 266)")
set(CPACK_DEBIAN_COCKPIT_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEVPLATFORM_PACKAGE_PROVIDES libkova-platform7)
# A shlibs file in each package that holds a shared library, for the
# dpkg-shlibdeps of programs built against it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

include(CPack)

cpack_add_component(runtime
    DISPLAY_NAME "libkovaafp7"
    DESCRIPTION "AFP and Apple services settings library\n\
libkovaafp.so.7 reads and changes the AFP file service's settings (quick\n\
disconnect, the AppleTalk zones and switch, the Time Machine share over AFP)\n\
and the Bonjour switch, for the system's management programs.\n\
It needs the five platform libraries of version 7.")
cpack_add_component(development
    DISPLAY_NAME "libkovaafp-dev"
    DESCRIPTION "AFP and Apple services settings library: development files\n\
The header kovaafp.h, the libkovaafp.so link, the pkg-config file kovaafp.pc\n\
and the CMake package kovaafp (target kovaafp::kovaafp)."
    DEPENDS runtime)
cpack_add_component(tools
    DISPLAY_NAME "kovaafp-tools"
    DESCRIPTION "AFP and Apple services settings from the shell\n\
The kovaafp command makes every call of libkovaafp from a shell, with human\n\
or JSON output, and shows the event log. With its manual page and bash\n\
completion."
    DEPENDS runtime)
cpack_add_component(devplatform
    DISPLAY_NAME "libkova-devplatform7"
    DESCRIPTION "Development platform for libkovaafp (stand-ins, not for production)\n\
Stand-ins of the five platform libraries that libkovaafp needs, with the\n\
platform's sonames: libkovacore.so.7, libkovasdk.so.7, libkovasdutils.so.7,\n\
libkovanetsdk.so.7 and libkovasystemd.so.7, and their headers. They let the\n\
library and its command run on a development machine, against a sandbox\n\
folder named by KOVA_ROOT or against the machine itself. A real system uses\n\
the platform's own libraries instead and must not install this package.")
if(KOVAAFP_PYTHON_COMPONENT)
    cpack_add_component(python
        DISPLAY_NAME "python3-kovaafp"
        DESCRIPTION "AFP and Apple services settings library: Python binding\n\
The package kovaafp calls every function of libkovaafp.so.7 from Python\n\
(ctypes, no compiled extension), with typed functions, exceptions that carry\n\
the platform's last error, and texts that keep every byte of the files."
        DEPENDS runtime)
endif()
if(KOVAAFP_WEB_COMPONENT)
    cpack_add_component(web
        DISPLAY_NAME "kovaafp-web"
        DESCRIPTION "AFP and Apple services settings page\n\
kovaafp-web serves the AFP settings page and its JSON API over the Python\n\
binding, on 127.0.0.1 by default, behind a bearer token; kovaafp-helper\n\
answers the settings operations on a unix socket to root, the web front's\n\
user and the group kovaafp."
        DEPENDS python)
endif()
if(KOVAAFP_COCKPIT_COMPONENT)
    cpack_add_component(cockpit
        DISPLAY_NAME "cockpit-kovaafp"
        DESCRIPTION "AFP and Apple services settings in Cockpit\n\
The AFP file service's settings page as a Cockpit package, under Tools: it\n\
changes the settings through kovaafp-helper for users with administrative\n\
access or in the kovaafp group, and tells anyone else why they may not.")
endif()
