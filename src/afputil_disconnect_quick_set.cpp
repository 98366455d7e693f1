// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <cstdio>

#include "diagnostics.h"
#include "disconnect_time.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "platform_result.h"

namespace {

using kovaafp::kNoLastError;
using kovaafp::Message;

constexpr const char *kSourceFile = "afputil_disconnect_quick_set";

// Messages of KOVAAFPDisconnectQuickSet.
constexpr Message kDisconnectTimeUnwritten{kSourceFile, kNoLastError, 19, LOG_ERR,
                                           "%s:%d Failed to set afp disconnect quick."};

constexpr int kQuickDisconnectTime = 0;
constexpr int kNormalDisconnectTime = 48;

} // namespace

extern "C" int KOVAAFPDisconnectQuickSet(int quick) noexcept {
    using namespace kovaafp;
    // Only exactly 1 selects quick; 0, 2 or -1 all store 48, which KOVAAFPDisconnectQuickGet reads
    // back as not quick.
    const int disconnectTime = quick == 1 ? kQuickDisconnectTime : kNormalDisconnectTime;
    char disconnectTimeText[kDisconnectTimeBufferSize] = {};
    std::snprintf(disconnectTimeText, sizeof disconnectTimeText, "%i", disconnectTime);

    // The format puts a space before the number, which the getter's strtol skips.
    if (coreFailed(KORECFileSetKeyValue(kAfpConfPath, kDisconnectTimeKey, disconnectTimeText,
                                        "%s= %s\n"))) {
        return fail(kDisconnectTimeUnwritten);
    }
    return 0;
}
