// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// KOVAAFPTimeMachineDel: switches Time Machine over AFP off when share is the
// current Time Machine share.
#include "diagnostics.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "time_machine_change.h"

namespace {

using kovaafp::kNoLastError;
using kovaafp::Message;

constexpr const char *kSourceFile = "afputil_time_machine_del";

// Messages of KOVAAFPTimeMachineDel; it appends no share, so that entry is never logged.
constexpr Message kBadParameters{
    kSourceFile, {kovaafp::kErrorBadArgument, 19}, 20, LOG_ERR, "%s:%d bad parameters"};
constexpr kovaafp::TimeMachineChangeMessages kChangeMessages{
    {kSourceFile, kNoLastError, 27, LOG_ERR,
     "%s:%d Failed to get time machine share, errno=0x[%X]"},
    {kSourceFile, kNoLastError, 39, LOG_ERR, "%s:%d Failed to init time machine config object."},
    {kSourceFile, kNoLastError, 45, LOG_ERR, "%s:%d Failed to disable AFP time machine"},
    {kSourceFile, kNoLastError, 0, LOG_ERR, nullptr},
    {kSourceFile, kNoLastError, 51, LOG_ERR, "%s:%d Failed to cleanup time machine share"}};

constexpr int kNoCurrentShare = 0;

} // namespace

extern "C" int KOVAAFPTimeMachineDel(const char *share) noexcept {
    using namespace kovaafp;
    if (share == nullptr) {
        return fail(kBadParameters);
    }

    TimeMachineChange change(kChangeMessages);
    const int found = change.readCurrentShare();
    if (found < 0) {
        return -1;
    }
    if (found == kNoCurrentShare) {
        return 0;
    }
    if (KORECUnicodeUTF8StrCaseCmp(share, change.currentShare()) != 0) {
        return 0; // another share is the Time Machine share
    }
    return change.store(nullptr);
}
