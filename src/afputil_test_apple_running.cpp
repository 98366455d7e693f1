// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "kovaafp.h"
#include "kovasystemd.h"
#include "platform_result.h"

namespace {

constexpr const char *kAppleTalkUnit = "atalk";

} // namespace

// Errors of the status query count as not running.
extern "C" int KOVAAppleTestAppleRunning(void) noexcept {
    return kovaafp::statusIsYes(KOVACSystemdActiveStatusGet(kAppleTalkUnit)) ? 1 : 0;
}
