// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <cerrno>
#include <cstring>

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

    // The old server name is dropped; everything after its first delimiter is kept byte for byte.
    const char *restOfLine = keptOptions(serverLine);
    if (restOfLine == nullptr) {
        return fail(kServerLineWithoutDelimiter);
    }

    if (!readShortHostName(hostName)) {
        return fail(kHostNameUnread, std::strerror(errno));
    }

    if (!buildServerLine(newServerLine, hostName, zone, restOfLine)) {
        return fail(kServerLineTooLong);
    }

    if (coreFailed(KORECFileSetLine(kAfpdConfPath, kServerLineMarker, newServerLine, 0))) {
        return fail(kServerLineUnwritten);
    }
    return 0;
}
