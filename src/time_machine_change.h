// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// What KOVAAFPTimeMachineSet and KOVAAFPTimeMachineDel share: the current share,
// read through the exported getter, and a fresh record stored in its place.
#ifndef KOVAAFP_TIME_MACHINE_CHANGE_H
#define KOVAAFP_TIME_MACHINE_CHANGE_H

#include "compared_share.h"
#include "diagnostics.h"
#include "kovasdutils.h"

namespace kovaafp {

// The caller's messages for the steps of a change.
struct TimeMachineChangeMessages {
    Message currentShareUnread; // extra: the core library's last error
    Message initFailed;
    Message switchFailed;
    Message appendFailed; // extra: the new share
    Message storeFailed;
};

// Holds the record to store, released on every path, also when nothing is stored.
class TimeMachineChange {
  public:
    explicit TimeMachineChange(const TimeMachineChangeMessages &messages) noexcept
        : messages_(messages) {}
    TimeMachineChange(const TimeMachineChange &) = delete;
    TimeMachineChange &operator=(const TimeMachineChange &) = delete;
    ~TimeMachineChange() { KOVASDTimeMachineFree(&config_); }

    // The getter's result: 1 with the share in currentShare(), 0 for none, -1
    // (logged) when it failed.
    int readCurrentShare() noexcept;
    const char *currentShare() const noexcept { return currentShare_; }

    // Stores a fresh record, never the stored one: Time Machine over AFP on with
    // newShare as entry 0, or off with no share when newShare is null. 0 or -1 (logged).
    int store(const char *newShare) noexcept;

  private:
    const TimeMachineChangeMessages &messages_;
    TimeMachineConfig config_{};
    char currentShare_[kCurrentShareSize] = {};
};

} // namespace kovaafp

#endif
