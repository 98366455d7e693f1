// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The fixture of the tests whose calls reach the Time Machine configuration.
#ifndef KOVAAFP_TESTS_TIME_MACHINE_FIXTURE_H
#define KOVAAFP_TESTS_TIME_MACHINE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fake_platform.h"

class TimeMachineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        shareListsBefore_ = fake::liveShareLists();
    }
    // Every record the platform filled was released again.
    void TearDown() override {
        EXPECT_EQ(fake::liveShareLists(), shareListsBefore_) << fake::callLog();
    }

    // Every read of the stored settings (the caller's and a nested one) sees this.
    static void currentShares(std::uint32_t flags, std::vector<std::string> shares) {
        fake::setDefault("KOVASDTimeMachineGet", fake::timeMachine(flags, std::move(shares)));
    }

  private:
    int shareListsBefore_ = 0;
};

#endif
