# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# The modules the Cockpit page loads, found by following their imports from the
# page's scripts: a module the web page starts importing is installed without a
# list to keep by hand. A module of this folder (the transport) stands in for the
# web page's of the same name.

# Sets out_var to the paths of every module reached from the names in ARGN.
function(cockpit_page_modules out_var own_folder web_folder)
    set(found "")
    set(pending ${ARGN})
    while(pending)
        list(POP_FRONT pending name)
        if(EXISTS "${own_folder}/${name}")
            set(module "${own_folder}/${name}")
        elseif(EXISTS "${web_folder}/${name}")
            set(module "${web_folder}/${name}")
        else()
            message(FATAL_ERROR "The Cockpit page imports ./${name}, which neither ${own_folder} nor ${web_folder} holds")
        endif()
        if(module IN_LIST found)
            continue()
        endif()
        list(APPEND found "${module}")
        # Imports are only ever of the page's own modules, as "./name.js".
        file(READ "${module}" text)
        string(REGEX MATCHALL "from \"\\./[A-Za-z0-9_]+\\.js\"" imports "${text}")
        foreach(import IN LISTS imports)
            string(REGEX REPLACE "^from \"\\./(.*)\"$" "\\1" imported "${import}")
            list(APPEND pending "${imported}")
        endforeach()
    endwhile()
    set(${out_var} ${found} PARENT_SCOPE)
    # A new import is followed at the next build, not only at the next configure.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${found})
endfunction()
