// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A full or failing disk under the event log: the entry fails whole and the log
// stays as it was; the Bonjour switch, whose event is only a record, still succeeds.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "kovaafp.h"
#include "kovasdk.h"
#include "libc_faults.h"
#include "reliability_support.h"
#include "sandbox_snapshot.h"
#include "temp_root.h"

namespace reliability {
namespace {

constexpr char kEventLog[] = "/var/log/kova/events.log";

class FailingAppend : public ::testing::TestWithParam<int> {};

TEST_P(FailingAppend, failsTheEntryAndLeavesTheLog) {
    testing_support::TempRoot root;
    writeFullSandbox(root);
    const std::string before = root.read(kEventLog);
    libc_faults::failNextAppend(GetParam());
    EXPECT_EQ(KOVALogSet1(2, 1, 1, "x", "", "", ""), -1);
    libc_faults::failNextAppend(0);
    EXPECT_EQ(root.read(kEventLog), before);
}

TEST_P(FailingAppend, underTheBonjourSwitchLeavesTheLogAndTheSwitchDone) {
    testing_support::TempRoot root;
    writeFullSandbox(root);
    const std::string before = root.read(kEventLog);
    int changed = 0;
    libc_faults::failNextAppend(GetParam());
    EXPECT_EQ(KOVAUISetBonjourSupport(1, &changed), 0);
    libc_faults::failNextAppend(0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(root.read(kEventLog), before);
    EXPECT_EQ(root.read("/etc/kova/units/bonjour.state"), "enabled=yes\nactive=yes\n");
}

INSTANTIATE_TEST_SUITE_P(Errors, FailingAppend, ::testing::Values(ENOSPC, EIO),
                         [](const ::testing::TestParamInfo<int> &tested) {
                             return std::string(tested.param == ENOSPC ? "ENOSPC" : "EIO");
                         });

} // namespace
} // namespace reliability
