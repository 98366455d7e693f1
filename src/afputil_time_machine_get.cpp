// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// KOVAAFPTimeMachineGet: the Time Machine share is entry 0 of the platform's
// share list, and counts only while Time Machine over AFP is on.
#include <cstdint>
#include <cstdio>

#include "diagnostics.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "kovasdutils.h"
#include "platform_result.h"
#include "scope_guard.h"

namespace {

using kovaafp::kNoLastError;
using kovaafp::Message;

constexpr const char *kSourceFile = "afputil_time_machine_get";
constexpr const char *kFunctionName = "KOVAAFPTimeMachineGet";

// Messages of KOVAAFPTimeMachineGet; the two failures of the platform take the function's name.
constexpr Message kBadParameters{
    kSourceFile, {kovaafp::kErrorBadArgument, 24}, 25, LOG_ERR, "%s:%d bad parameters"};
constexpr Message kInitFailed{kSourceFile, kNoLastError, 36, LOG_ERR,
                              "%s:%d %s init time machine config error"};
constexpr Message kGetFailed{kSourceFile, kNoLastError, 42, LOG_ERR,
                             "%s:%d %s get time machine config failed."};
constexpr Message kNoShare{kSourceFile, kNoLastError, 54, LOG_DEBUG,
                           "%s:%d No time machine share has been found"};

constexpr std::uint32_t kAfpEnabledFlag = 0x1u;
constexpr int kTimeMachineShareIndex = 0;

} // namespace

extern "C" int KOVAAFPTimeMachineGet(char *buffer, int size) noexcept {
    using namespace kovaafp;

    // Zeroed before anything else: Free must be able to take it on every path.
    TimeMachineConfig config{};

    if (buffer == nullptr || size < 1) {
        return fail(kBadParameters);
    }
    // Runs after the result is taken, so the share is copied out before the
    // record (which owns the list) is released.
    ScopeExit freeConfig([&config] { KOVASDTimeMachineFree(&config); });

    if (negativeFailed(KOVASDTimeMachineInit(&config))) {
        return fail(kInitFailed, kFunctionName);
    }
    if (negativeFailed(KOVASDTimeMachineGet(&config))) {
        return fail(kGetFailed, kFunctionName);
    }
    if ((config.flags & kAfpEnabledFlag) == 0) {
        return 0;
    }
    const char *share = KORECSzListGet(config.shareList, kTimeMachineShareIndex);
    if (share == nullptr) {
        report(kNoShare); // a note, not a failure
        return 0;
    }
    // A longer name is cut to size - 1 bytes; it still counts as found.
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", share);
    return 1;
}
