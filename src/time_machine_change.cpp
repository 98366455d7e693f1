// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "time_machine_change.h"

#include "kovaafp.h"
#include "kovacore.h"
#include "platform_result.h"

namespace kovaafp {

namespace {

constexpr int kSwitchOff = 0;
constexpr int kSwitchOn = 1;

} // namespace

int TimeMachineChange::readCurrentShare() noexcept {
    const int found = KOVAAFPTimeMachineGet(currentShare_, kCurrentShareSize);
    if (negativeFailed(found)) {
        // The error code is fetched as an argument, so before fail(...) can record the entry's own
        // last error over it.
        return fail(messages_.currentShareUnread, static_cast<unsigned>(KORECErrGet()));
    }
    return found;
}

int TimeMachineChange::store(const char *newShare) noexcept {
    if (negativeFailed(KOVASDTimeMachineInit(&config_))) {
        return fail(messages_.initFailed);
    }
    if (negativeFailed(
            KOVASDTimeMachineEnableAFP(&config_, newShare != nullptr ? kSwitchOn : kSwitchOff))) {
        return fail(messages_.switchFailed);
    }
    // Switching off skips this step, so the record gets no share.
    if (newShare != nullptr && negativeFailed(KOVASDTimeMachineAppendShare(&config_, newShare))) {
        return fail(messages_.appendFailed, newShare);
    }
    if (negativeFailed(KOVASDTimeMachineSet(config_))) {
        return fail(messages_.storeFailed);
    }
    return 0;
}

} // namespace kovaafp
