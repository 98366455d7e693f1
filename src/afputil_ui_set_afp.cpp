// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// KOVAUISetAFP: applies the AFP page's Time Machine share.
#include <cstring>

#include "compared_share.h"
#include "diagnostics.h"
#include "kovaafp.h"
#include "kovacore.h"

namespace {

using kovaafp::kNoLastError;
using kovaafp::Message;

constexpr const char *kSourceFile = "afputil_ui_set_afp";

// Messages of KOVAUISetAFP; both take the core library's last error as their extra.
// Debug only: the Time Machine functions have already logged the error. The text
// names KORECFileGetKeyValue, a call this function never makes: it is the system's
// own wording, which the log's readers match on, so it is kept byte for byte.
constexpr Message kCurrentShareUnread{
    kSourceFile, kNoLastError, 31, LOG_DEBUG,
    "%s:%d [%X] Failed to KORECFileGetKeyValue 'time_machine_share'"};
constexpr Message kShareUnstored{
    kSourceFile, kNoLastError, 36, LOG_ERR,
    "%s:%d Failed to KOVAAFPTimeMachineSet 'time_machine_share', errno=0x%X"};

} // namespace

extern "C" int KOVAUISetAFP(int apply, const char *share) noexcept {
    using namespace kovaafp;

    if (share == nullptr || apply == 0) {
        return 0;
    }

    char currentShare[kCurrentShareSize] = {};
    if (KOVAAFPTimeMachineGet(currentShare, kCurrentShareSize) < 0) {
        return fail(kCurrentShareUnread, static_cast<unsigned>(KORECErrGet()));
    }
    // Exact on purpose: a share that differs only in letter case is stored
    // again in the page's own spelling.
    if (std::strcmp(currentShare, share) == 0) {
        return 0;
    }
    if (KOVAAFPTimeMachineSet(nullptr, share) < 0) {
        return fail(kShareUnstored, static_cast<unsigned>(KORECErrGet()));
    }
    return 0;
}
