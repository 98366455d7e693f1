// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The service-manager stand-in under a sandbox root: unit state in
// /etc/kova/units/<unit>.state.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case_names.h"
#include "kovasystemd.h"
#include "table_rows.h"
#include "temp_root.h"

namespace {

using testing_support::TempRoot;

constexpr char kUnitFolder[] = "/etc/kova/units";

std::string statePath(const std::string &unit) {
    return std::string(kUnitFolder) + "/" + unit + ".state";
}

struct Status {
    int enabled;
    int active;
    bool operator==(const Status &other) const {
        return enabled == other.enabled && active == other.active;
    }
};

std::ostream &operator<<(std::ostream &out, const Status &status) {
    return out << "{enabled " << status.enabled << ", active " << status.active << "}";
}

Status statusOf(const char *unit) {
    return {KOVACSystemdEnableStatusGet(unit), KOVACSystemdActiveStatusGet(unit)};
}

class UnitFiles : public ::testing::Test {
  protected:
    TempRoot root;
};

TEST_F(UnitFiles, AMissingUnitIsNeitherEnabledNorActive) {
    EXPECT_EQ(statusOf("bonjour"), (Status{0, 0}));
    EXPECT_FALSE(root.exists(statePath("bonjour")));
}

TEST_F(UnitFiles, SwitchesMoveOneStateEachAndAreStored) {
    struct Step {
        bool (*call)(const char *);
        const char *name;
        Status after;
        const char *file;
    };
    const Step steps[] = {
        {KOVACSystemdEnable, "enable", {1, 0}, "enabled=yes\nactive=no\n"},
        {KOVACSystemdStart, "start", {1, 1}, "enabled=yes\nactive=yes\n"},
        {KOVACSystemdStart, "start again", {1, 1}, "enabled=yes\nactive=yes\n"},
        {KOVACSystemdStop, "stop", {1, 0}, "enabled=yes\nactive=no\n"},
        {KOVACSystemdDisable, "disable", {0, 0}, "enabled=no\nactive=no\n"},
        {KOVACSystemdStart, "start while disabled", {0, 1}, "enabled=no\nactive=yes\n"},
    };
    for (const Step &step : steps) {
        ASSERT_TRUE(step.call("bonjour")) << step.name;
        EXPECT_EQ(statusOf("bonjour"), step.after) << "after " << step.name;
        EXPECT_EQ(root.read(statePath("bonjour")), step.file) << "after " << step.name;
    }
    EXPECT_EQ(statusOf("atalk"), (Status{0, 0})) << "another unit changed with it";
}

TEST_F(UnitFiles, StartOnAMissingUnitCreatesItActiveOnly) {
    ASSERT_TRUE(KOVACSystemdStart("atalk"));
    EXPECT_EQ(statusOf("atalk"), (Status{0, 1}));
}

TEST_F(UnitFiles, SwitchingOffAMissingUnitSucceedsAndCreatesNothing) {
    EXPECT_TRUE(KOVACSystemdStop("bonjour"));
    EXPECT_TRUE(KOVACSystemdDisable("bonjour"));
    EXPECT_FALSE(root.exists(statePath("bonjour")));
}

TEST_F(UnitFiles, NameIsTakenAsGivenWithoutASuffix) {
    ASSERT_TRUE(KOVACSystemdEnable("bonjour.service"));
    EXPECT_EQ(root.listFolder(kUnitFolder), ".lock bonjour.service.state");
    EXPECT_EQ(KOVACSystemdEnableStatusGet("bonjour"), 0);
}

struct StoredCase {
    const char *name;
    const char *content;
    Status expected;
};

class StoredUnitFile : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredUnitFile, ReadsAsExpected) {
    TempRoot root;
    root.write(statePath("atalk"), GetParam().content);
    EXPECT_EQ(statusOf("atalk"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredUnitFile,
    ::testing::Values(StoredCase{"both_yes", "enabled=yes\nactive=yes\n", {1, 1}},
                      StoredCase{"order_free_and_crlf", "active=yes\r\nenabled=no\r\n", {0, 1}},
                      StoredCase{"missing_line_reads_no", "active=yes\n", {0, 1}},
                      StoredCase{"only_exact_yes", "enabled=YES\nactive=yes \n", {0, 0}},
                      StoredCase{"empty_file", "", {0, 0}},
                      StoredCase{"no_final_newline", "enabled=yes\nactive=yes", {1, 1}}),
    CaseName());

TEST_F(UnitFiles, ChangesKeepTheOtherStateOfAHandWrittenFile) {
    root.write(statePath("atalk"), "active=yes\n");
    ASSERT_TRUE(KOVACSystemdEnable("atalk"));
    EXPECT_EQ(statusOf("atalk"), (Status{1, 1}));
}

TEST_F(UnitFiles, AStateThatCannotBeReadIsAnError) {
    root.write(statePath("bonjour") + "/placeholder", ""); // a folder in place of the file
    EXPECT_EQ(KOVACSystemdEnableStatusGet("bonjour"), -1);
    EXPECT_EQ(KOVACSystemdActiveStatusGet("bonjour"), -1);
    EXPECT_FALSE(KOVACSystemdEnable("bonjour"));
    EXPECT_FALSE(KOVACSystemdStop("bonjour"));
}

TEST_F(UnitFiles, AUnitFolderThatCannotBeMadeFailsTheSwitch) {
    root.write("/etc/kova/units", "a file where the folder belongs\n");
    EXPECT_FALSE(KOVACSystemdStart("bonjour"));
    EXPECT_EQ(root.read("/etc/kova/units"), "a file where the folder belongs\n");
}

TEST_F(UnitFiles, EveryAllowedCharacterMakesAUsableName) {
    const char *unit = "Kova-1_2:3@x.y";
    ASSERT_TRUE(KOVACSystemdStart(unit));
    EXPECT_EQ(statusOf(unit), (Status{0, 1}));
    EXPECT_TRUE(root.exists(statePath(unit)));
}

class InvalidUnitName : public ::testing::TestWithParam<std::string> {};

TEST_P(InvalidUnitName, IsRefusedByEveryCallAndTouchesNothing) {
    TempRoot root;
    root.write("/etc/kova/keep", "x");
    const char *unit = GetParam().c_str();
    EXPECT_EQ(KOVACSystemdActiveStatusGet(unit), -1);
    EXPECT_EQ(KOVACSystemdEnableStatusGet(unit), -1);
    EXPECT_FALSE(KOVACSystemdEnable(unit));
    EXPECT_FALSE(KOVACSystemdStart(unit));
    EXPECT_FALSE(KOVACSystemdStop(unit));
    EXPECT_FALSE(KOVACSystemdDisable(unit));
    EXPECT_EQ(root.listFolder("/etc/kova"), "keep");
    EXPECT_EQ(root.listFolder("/"), "etc");
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidUnitName,
                         ::testing::Values(std::string(""), std::string(".."),
                                           std::string("../keep"), std::string("a..b"),
                                           std::string("x/y"), std::string("/etc/passwd"),
                                           std::string("two words"), std::string("new\nline"),
                                           std::string("tab\t"), std::string("caf\xC3\xA9"),
                                           std::string("semi;colon"), std::string(256, 'a')),
                         case_names::fromText);

TEST(UnitNames, NullIsRefused) {
    TempRoot root;
    EXPECT_EQ(KOVACSystemdActiveStatusGet(nullptr), -1);
    EXPECT_EQ(KOVACSystemdEnableStatusGet(nullptr), -1);
    EXPECT_FALSE(KOVACSystemdEnable(nullptr));
    EXPECT_FALSE(KOVACSystemdStart(nullptr));
    EXPECT_FALSE(KOVACSystemdStop(nullptr));
    EXPECT_FALSE(KOVACSystemdDisable(nullptr));
}

// Enable and Start of one unit from two threads: each keeps the other's half.
TEST_F(UnitFiles, ConcurrentSwitchesOfOneUnitLoseNothing) {
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(KOVACSystemdDisable("bonjour"));
        ASSERT_TRUE(KOVACSystemdStop("bonjour"));
        bool enabled = false;
        bool started = false;
        std::thread enabler([&] { enabled = KOVACSystemdEnable("bonjour"); });
        std::thread starter([&] { started = KOVACSystemdStart("bonjour"); });
        enabler.join();
        starter.join();
        ASSERT_TRUE(enabled && started);
        ASSERT_EQ(statusOf("bonjour"), (Status{1, 1})) << "round " << round;
    }
}

} // namespace
