// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later
//
// The AFP server line of afpd.conf: the line that holds "-nouservol", whose first
// word is the server's AppleTalk name (host[:AFPServer@zone]). The zone writer and
// the command's check before it both build the line from here, so they cannot
// disagree on whether a zone fits.
#ifndef KOVAAFP_COMMON_SERVER_LINE_H
#define KOVAAFP_COMMON_SERVER_LINE_H

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "kovaafp.h"

namespace kovaafp {

constexpr const char *kAfpdConfPath = "/usr/kova/etc/afpd.conf";
constexpr const char *kServerLineMarker = "-nouservol";
constexpr const char *kServerLineDelimiters = " \t\n";
constexpr const char *kZoneMarker = "AFPServer@";
// The core library's longest line, with its terminator.
constexpr int kServerLineSize = KOVAAFP_SERVER_LINE_SIZE;
// Up to 64 characters and the terminator.
constexpr int kHostNameSize = 65;

// The zone ends the server name and must not end the line: a blank, tab, carriage
// return or newline in it would split the name or inject a line into afpd.conf.
inline bool isUsableZone(const char *zone) noexcept {
    return zone != nullptr && std::strpbrk(zone, KOVA_APPLE_ZONE_BREAKERS) == nullptr;
}

// What a new server name is put in front of: the line after its old server name and
// that name's first delimiter, byte for byte; nullptr when the name ends the line.
// Leading blanks and tabs are skipped, as the reader does, so that an indented old
// server name is replaced rather than carried into the options. A first word that
// begins with '-' is an option, not a server name: the line names no server yet, and
// dropping that word would lose it ("-nouservol" itself, at worst).
inline const char *keptOptions(const char *serverLine) noexcept {
    const char *lineAfterIndent = serverLine + std::strspn(serverLine, " \t");
    if (*lineAfterIndent == '-') {
        return lineAfterIndent;
    }
    const char *delimiter = std::strpbrk(lineAfterIndent, kServerLineDelimiters);
    return delimiter == nullptr ? nullptr : delimiter + 1;
}

// gethostname's text as the server line names it: terminated, and up to its first dot.
inline void shortenHostName(char (&hostName)[kHostNameSize]) noexcept {
    hostName[kHostNameSize - 1] = '\0';
    hostName[std::strcspn(hostName, ".")] = '\0';
}

// The short host name in hostName; false (errno set) when the host name cannot be read.
inline bool readShortHostName(char (&hostName)[kHostNameSize]) noexcept {
    if (gethostname(hostName, kHostNameSize) == -1) {
        return false;
    }
    shortenHostName(hostName);
    return true;
}

// The new line's length without its terminator: "host kept", or
// "host:AFPServer@zone kept" when there is a zone.
inline std::size_t serverLineLength(std::string_view hostName, std::string_view zone,
                                    std::string_view kept) noexcept {
    const std::size_t serverName =
        hostName.size() + (zone.empty() ? 0 : 1 + std::strlen(kZoneMarker) + zone.size());
    return serverName + 1 + kept.size();
}

// A cut line would lose the server's options: a line fits whole or not at all.
inline bool serverLineFits(std::string_view hostName, std::string_view zone,
                           std::string_view kept) noexcept {
    return serverLineLength(hostName, zone, kept) < static_cast<std::size_t>(kServerLineSize);
}

// Writes the new server line into serverLine; false, with nothing promised of the
// buffer, when it does not fit.
inline bool buildServerLine(char (&serverLine)[kServerLineSize], const char *hostName,
                            const char *zone, const char *kept) noexcept {
    if (!serverLineFits(hostName, zone, kept)) {
        return false;
    }
    const int length = zone[0] == '\0'
                           ? std::snprintf(serverLine, kServerLineSize, "%s %s", hostName, kept)
                           : std::snprintf(serverLine, kServerLineSize, "%s:AFPServer@%s %s",
                                           hostName, zone, kept);
    return length >= 0 && length < kServerLineSize;
}

} // namespace kovaafp

#endif
