// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The AFP server line of afpd.conf: the line that holds "-nouservol", whose first
// word is the server's AppleTalk name (host[:AFPServer@zone]).
#ifndef KOVAAFP_SERVER_LINE_H
#define KOVAAFP_SERVER_LINE_H

#include <cstring>

#include "kovaafp.h"

namespace kovaafp {

constexpr const char *kAfpdConfPath = "/usr/kova/etc/afpd.conf";
constexpr const char *kServerLineMarker = "-nouservol";
constexpr const char *kServerLineDelimiters = " \t\n";
constexpr const char *kZoneMarker = "AFPServer@";
// The core library's longest line, with its terminator.
constexpr int kServerLineSize = KOVAAFP_SERVER_LINE_SIZE;

// The zone ends the server name and must not end the line: a blank, tab, carriage
// return or newline in it would split the name or inject a line into afpd.conf.
inline bool isUsableZone(const char *zone) {
    return zone != nullptr && std::strpbrk(zone, KOVA_APPLE_ZONE_BREAKERS) == nullptr;
}

} // namespace kovaafp

#endif
