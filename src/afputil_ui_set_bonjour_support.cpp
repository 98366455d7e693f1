// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// KOVAUISetBonjourSupport: switches the "bonjour" unit and writes an event
// when it has changed it.
#include "diagnostics.h"
#include "kovaafp.h"
#include "kovasdk.h"
#include "kovasystemd.h"
#include "platform_result.h"

namespace {

using kovaafp::kNoLastError;
using kovaafp::Message;

constexpr const char *kSourceFile = "afputil_ui_set_bonjour_support";
constexpr const char *kUnit = "bonjour";

// Messages of KOVAUISetBonjourSupport.
constexpr Message kInvalidRequest{kSourceFile, kNoLastError, 15, LOG_ERR,
                                  "%s:%d Invalid Bonjour request %d."}; // extra: the request
constexpr Message kEnableFailed{kSourceFile, kNoLastError, 21, LOG_ERR,
                                "%s:%d Failed to enable Bonjour Service."};
constexpr Message kStartFailed{kSourceFile, kNoLastError, 25, LOG_ERR,
                               "%s:%d Failed to start Bonjour Service."};
constexpr Message kStopFailed{kSourceFile, kNoLastError, 30, LOG_ERR,
                              "%s:%d Failed to stop Bonjour Service."};
constexpr Message kDisableFailed{kSourceFile, kNoLastError, 34, LOG_ERR,
                                 "%s:%d Failed to disable Bonjour Service."};

constexpr int kRequestOff = 0;
constexpr int kRequestOn = 1;

// The two selector values of the Bonjour entry (see KOVALogSet1).
constexpr int kEventLogSelectorA = 2;
constexpr int kEventLogSelectorB = 1;
constexpr const char *kEventText = "Bonjour Printer Broadcast";

} // namespace

extern "C" int KOVAUISetBonjourSupport(int enable, int *changed) noexcept {
    using namespace kovaafp;

    // Any other value would take the switch-off steps yet log the switch-on
    // event, so it is refused before the unit is touched.
    if (enable != kRequestOff && enable != kRequestOn) {
        return fail(kInvalidRequest, enable);
    }

    // A failed query counts as off.
    int current = statusIsYes(KOVACSystemdEnableStatusGet(kUnit)) ? kRequestOn : kRequestOff;
    if (enable == current) {
        return 0;
    }

    unsigned eventCode = 0;
    if (enable == kRequestOn) {
        if (!KOVACSystemdEnable(kUnit)) {
            return fail(kEnableFailed);
        }
        if (!KOVACSystemdStart(kUnit)) {
            return fail(kStartFailed);
        }
        eventCode = KOVAAFP_BONJOUR_EVENT_ON;
    } else {
        if (!KOVACSystemdStop(kUnit)) {
            return fail(kStopFailed);
        }
        if (!KOVACSystemdDisable(kUnit)) {
            return fail(kDisableFailed);
        }
        eventCode = KOVAAFP_BONJOUR_EVENT_OFF;
    }

    // The switch has happened; a lost event does not undo it.
    KOVALogSet1(kEventLogSelectorA, kEventLogSelectorB, eventCode, kEventText, "", "", "");
    if (changed != nullptr) {
        *changed = 1;
    }
    return 0;
}
