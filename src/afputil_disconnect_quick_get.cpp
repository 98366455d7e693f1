// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <cstdlib>

#include "diagnostics.h"
#include "disconnect_time.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "platform_result.h"

namespace {

using kovaafp::kNoLastError;
using kovaafp::Message;

constexpr const char *kSourceFile = "afputil_disconnect_quick_get";

// Messages of KOVAAFPDisconnectQuickGet.
constexpr Message kBadParameters{
    kSourceFile, {kovaafp::kErrorBadArgument, 14}, 15, LOG_ERR, "%s:%d bad parameters"};
constexpr Message kDisconnectTimeUnread{kSourceFile, kNoLastError, 20, LOG_ERR,
                                        "%s:%d cannot get disconnect time value"};

} // namespace

extern "C" int KOVAAFPDisconnectQuickGet(int *quick) noexcept {
    using namespace kovaafp;
    char disconnectTime[kDisconnectTimeBufferSize] = {};
    if (quick == nullptr) {
        return fail(kBadParameters);
    }

    // 0 (no such key) is no failure: the buffer stays empty and reads as time 0.
    if (coreFailed(KORECFileGetKeyValue(kAfpConfPath, kDisconnectTimeKey, disconnectTime,
                                        kDisconnectTimeBufferSize, 0))) {
        return fail(kDisconnectTimeUnread);
    }
    disconnectTime[kDisconnectTimeBufferSize - 1] = '\0'; // the number must end inside the buffer

    // The setting is a time, not a flag: only a leading number of 0 (or none) means quick.
    *quick = std::strtol(disconnectTime, nullptr, 10) == 0 ? 1 : 0;
    return 0;
}
