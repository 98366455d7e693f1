# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Writes the Cockpit page's index.html from the web page's own markup, so that the
# two pages never drift apart: Cockpit's script and look are added to the head,
# and the notice for users who may not change the settings to the top of <main>.
# Usage: cmake -DWEB_PAGE=.../index.html -DOUTPUT=.../index.html -P page.cmake
# (WEB_PAGE: the web page's markup with the table of the settings' fields inlined)

file(READ "${WEB_PAGE}" page)

set(web_head "  <script type=\"module\" src=\"main.js\"></script>\n")
set(cockpit_head
    "  <link rel=\"stylesheet\" href=\"cockpit.css\">\n"
    "  <script src=\"../base1/cockpit.js\"></script>\n"
    "  <script type=\"module\" src=\"access.js\"></script>\n"
    "  <script type=\"module\" src=\"main.js\"></script>\n")
string(JOIN "" cockpit_head ${cockpit_head})

set(web_main "  <main>\n")
set(cockpit_main
    "  <main>\n"
    "    <div id=\"not-permitted\" class=\"read-only-notice\" role=\"note\" hidden>\n"
    "      <p id=\"not-permitted-text\"></p>\n"
    "    </div>\n")
string(JOIN "" cockpit_main ${cockpit_main})

# A place that moved in the web page must stop the build, not leave a page without Cockpit.
foreach(anchor web_head web_main)
    string(FIND "${page}" "${${anchor}}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${WEB_PAGE} no longer holds the line that the Cockpit page extends:\n${${anchor}}")
    endif()
endforeach()
string(REPLACE "${web_head}" "${cockpit_head}" page "${page}")
string(REPLACE "${web_main}" "${cockpit_main}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
