// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <cstring>

#include "diagnostics.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "platform_result.h"
#include "server_line.h"

namespace {

using kovaafp::kNoLastError;
using kovaafp::Message;

constexpr const char *kFunctionName = "KOVAAppleGetZoneValue";

// Messages of KOVAAppleGetZoneValue.
constexpr Message kInvalidParameters{kFunctionName, kNoLastError, 23, LOG_ERR,
                                     "%s(%d): invalid parameter(s)"};

} // namespace

extern "C" int KOVAAppleGetZoneValue(char *buffer, int size) noexcept {
    using namespace kovaafp;
    if (buffer == nullptr || size <= 0) {
        return fail(kInvalidParameters);
    }

    // Silent on purpose: the zone list, the reader's caller, logs this failure itself.
    char serverLine[kServerLineSize] = {};
    if (coreFailed(
            KORECFileGetLine(kAfpdConfPath, kServerLineMarker, serverLine, kServerLineSize, 0))) {
        return -1;
    }
    serverLine[kServerLineSize - 1] = '\0';

    char *afterServerName = nullptr;
    const char *serverName = strtok_r(serverLine, kServerLineDelimiters, &afterServerName);
    if (serverName == nullptr) {
        return -1;
    }

    const char *zoneMarker = std::strstr(serverName, kZoneMarker);
    const char *zone = zoneMarker == nullptr ? "" : zoneMarker + std::strlen(kZoneMarker);
    const std::size_t zoneLength = std::strlen(zone);
    // A zone that does not fit reads as no zone rather than a cut one.
    if (zoneLength < static_cast<std::size_t>(size)) {
        std::memcpy(buffer, zone, zoneLength + 1);
    } else {
        buffer[0] = '\0';
    }
    return 0;
}
