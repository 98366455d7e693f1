// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A build without sd-bus has no service manager outside a sandbox: every call fails.
#include <cstdlib>

#include <gtest/gtest.h>

#include "kovasystemd.h"

namespace {

TEST(SystemdWithoutBus, EveryCallOutsideASandboxFails) {
    ::unsetenv("KOVA_ROOT");
    EXPECT_EQ(KOVACSystemdActiveStatusGet("bonjour"), -1);
    EXPECT_EQ(KOVACSystemdEnableStatusGet("bonjour"), -1);
    EXPECT_FALSE(KOVACSystemdEnable("bonjour"));
    EXPECT_FALSE(KOVACSystemdStart("bonjour"));
    EXPECT_FALSE(KOVACSystemdStop("bonjour"));
    EXPECT_FALSE(KOVACSystemdDisable("bonjour"));
}

} // namespace
