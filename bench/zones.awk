# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# The zone list as an administrator would get it without the library: the
# zones that atalkd.conf gives to the reported interfaces, each once, in the
# order the file first names them, with the marks the library puts on them.
#
#   mawk -f zones.awk [-v interface=NAME [-v interfaceGiven=1]] INTERFACES AFPD_CONF ATALKD_CONF
#
# (interfaceGiven=1 lets the empty NAME count, which matches no line.)
# INTERFACES lists the reported interface names, one a line. Output: one zone
# a line, "<flags>\t<name>", flags 4 on the first zone, 1 on the server's
# current zone, 5 when both fall on the first.

BEGIN {
    kFirst = 4
    kCurrent = 1
    kNameBytes = 35      # a record holds 35 bytes and the terminator
    kZoneBufferBytes = 36
    # Default FS: blanks, tabs and newlines, runs of them one separator,
    # leading ones skipped; a carriage return stays part of its token.
    count = 0
    serverLineSeen = 0
    currentZone = ""
}

FILENAME == ARGV[1] {
    if (NF > 0) reported[$1] = 1
    next
}

FILENAME == ARGV[2] {
    # The server line is the first one holding "-nouservol"; its first word
    # is host:AFPServer@zone. A zone that does not fit the buffer reads as none.
    if (serverLineSeen || index($0, "-nouservol") == 0) next
    serverLineSeen = 1
    at = index($1, "AFPServer@")
    if (at > 0) {
        zone = substr($1, at + 10)
        if (length(zone) < kZoneBufferBytes) currentZone = zone
    }
    next
}

{
    if (NF == 0) next
    if (interface != "" || interfaceGiven) { if ($1 != interface) next }
    if (!($1 in reported)) next
    i = 2
    while (i <= NF) {
        if (tolower($i) != "-zone") { i++; continue }
        if (i + 1 > NF) break
        zone = $(i + 1)
        i += 2
        # An option where the name belongs is no name; it is not an option either.
        if (substr(zone, 1, 1) == "-") continue
        if (substr(zone, 1, 1) == "\"") zone = substr(zone, 2)
        if (match(zone, /.*"/)) zone = substr(zone, 1, RLENGTH - 1)
        if (zone == "" || (zone in listed)) continue
        listed[zone] = 1
        name = substr(zone, 1, kNameBytes)
        count++
        names[count] = name
        flags[count] = (count == 1) ? kFirst + kCurrent : 0
        if (count > 1 && name == currentZone) {
            flags[1] = kFirst
            flags[count] = kCurrent
        }
    }
}

END {
    for (n = 1; n <= count; n++) printf "%d\t%s\n", flags[n], names[n]
}
