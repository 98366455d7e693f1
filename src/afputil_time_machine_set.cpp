// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// KOVAAFPTimeMachineSet: stores newShare as the one Time Machine share, with
// Time Machine over AFP on, if oldShare names the current share.
#include "diagnostics.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "time_machine_change.h"

namespace {

using kovaafp::kNoLastError;
using kovaafp::Message;

constexpr const char *kSourceFile = "afputil_time_machine_set";

// Messages of KOVAAFPTimeMachineSet.
constexpr Message kBadParameters{
    kSourceFile, {kovaafp::kErrorBadArgument, 19}, 20, LOG_ERR, "%s:%d bad parameters"};
constexpr kovaafp::TimeMachineChangeMessages kChangeMessages{
    {kSourceFile, kNoLastError, 27, LOG_ERR,
     "%s:%d Failed to get time machine share, errno=0x[%X]"},
    {kSourceFile, kNoLastError, 39, LOG_ERR, "%s:%d Init time machine config failed."},
    {kSourceFile, kNoLastError, 45, LOG_ERR, "%s:%d Enable AFP time machine failed."},
    {kSourceFile, kNoLastError, 51, LOG_ERR, "%s:%d Failed to append %s to share list."},
    {kSourceFile, kNoLastError, 56, LOG_ERR, "%s:%d Set time machine config failed."}};

} // namespace

extern "C" int KOVAAFPTimeMachineSet(const char *oldShare, const char *newShare) noexcept {
    using namespace kovaafp;
    if (newShare == nullptr) {
        return fail(kBadParameters);
    }

    TimeMachineChange change(kChangeMessages);
    if (change.readCurrentShare() < 0) {
        return -1;
    }
    // With no current share the buffer is empty, so only an empty oldShare
    // passes; a NULL oldShare sets newShare whatever is current.
    if (oldShare != nullptr && KORECUnicodeUTF8StrCaseCmp(oldShare, change.currentShare()) != 0) {
        return 0;
    }
    return change.store(newShare);
}
