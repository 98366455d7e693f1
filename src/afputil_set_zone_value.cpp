// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "diagnostics.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "platform_result.h"
#include "server_line.h"

namespace {

using kovaafp::kNoLastError;
using kovaafp::Message;

constexpr const char *kFunctionName = "KOVAAppleSetZoneValue";

// Messages of KOVAAppleSetZoneValue.
constexpr Message kInvalidParameter{kFunctionName, kNoLastError, 24, LOG_ERR,
                                    "%s(%d): invalid parameter"};
constexpr Message kServerLineUnread{kFunctionName, kNoLastError, 34, LOG_ERR,
                                    "%s(%d): fail to get a line from afpd.conf"};
constexpr Message kServerLineWithoutDelimiter{kFunctionName, kNoLastError, 47, LOG_ERR,
                                              "%s(%d): fail to get a line from afpd.conf(2)"};
// Extra: the text of the host-name call's errno.
constexpr Message kHostNameUnread{kFunctionName, kNoLastError, 53, LOG_ERR,
                                  "%s(%d): fail to get host name(%s)"};
constexpr Message kServerLineTooLong{kFunctionName, kNoLastError, 61, LOG_ERR,
                                     "%s(%d): server line too long"};
constexpr Message kServerLineUnwritten{kFunctionName, kNoLastError, 68, LOG_ERR,
                                       "%s(%d): fail to set a line in afpd.conf"};

constexpr char kOptionPrefix = '-';

// Up to 64 characters and the terminator.
constexpr int kHostNameSize = 65;

} // namespace

extern "C" int KOVAAppleSetZoneValue(const char *zone) noexcept {
    using namespace kovaafp;
    if (!isUsableZone(zone)) {
        return fail(kInvalidParameter);
    }

    char serverLine[kServerLineSize] = {};
    char newServerLine[kServerLineSize] = {};
    char hostName[kHostNameSize] = {};

    if (coreFailed(
            KORECFileGetLine(kAfpdConfPath, kServerLineMarker, serverLine, kServerLineSize, 0))) {
        return fail(kServerLineUnread);
    }
    serverLine[kServerLineSize - 1] = '\0';

    // Leading blanks and tabs are skipped, as the reader does, so that an indented
    // old server name is replaced rather than carried into the options.
    char *lineAfterIndent = serverLine + std::strspn(serverLine, " \t");
    // The old server name is dropped; everything after its first delimiter is kept byte for byte.
    // A first word that begins with '-' is an option, not a server name: the line names no
    // server yet, and dropping that word would lose it ("-nouservol" itself, at worst).
    char *restOfLine = lineAfterIndent;
    if (*lineAfterIndent != kOptionPrefix) {
        strsep(&restOfLine, kServerLineDelimiters);
    }
    if (restOfLine == nullptr) {
        return fail(kServerLineWithoutDelimiter);
    }

    if (gethostname(hostName, kHostNameSize) == -1) {
        return fail(kHostNameUnread, std::strerror(errno));
    }
    hostName[kHostNameSize - 1] = '\0';
    char *firstDot = std::strchr(hostName, '.');
    if (firstDot != nullptr) {
        *firstDot = '\0';
    }

    int length = 0;
    if (zone[0] == '\0') {
        length = std::snprintf(newServerLine, kServerLineSize, "%s %s", hostName, restOfLine);
    } else {
        length = std::snprintf(newServerLine, kServerLineSize, "%s:AFPServer@%s %s", hostName, zone,
                               restOfLine);
    }
    // A cut line would lose the server's options: store it whole or not at all.
    if (length < 0 || length >= kServerLineSize) {
        return fail(kServerLineTooLong);
    }

    if (coreFailed(KORECFileSetLine(kAfpdConfPath, kServerLineMarker, newServerLine, 0))) {
        return fail(kServerLineUnwritten);
    }
    return 0;
}
