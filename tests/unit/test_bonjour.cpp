// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The Bonjour switch against the fake platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "kovaafp.h"
#include "table_rows.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

// Neither 0 nor 1, so any value the call stores in changed can be told from no store at all.
constexpr int kUntouched = 7;

// Calls are compared as text, name and arguments together, so a wrong unit name fails a test just
// as a wrong call does.
const std::string kStatusQuery = "KOVACSystemdEnableStatusGet(bonjour)";
// The two events differ only in their third argument, so that number alone shows which direction
// was logged.
const std::string kSwitchedOnEvent =
    "KOVALogSet1(2, 1, 0x11800508, Bonjour Printer Broadcast, , , )";
const std::string kSwitchedOffEvent =
    "KOVALogSet1(2, 1, 0x11800509, Bonjour Printer Broadcast, , , )";

class BonjourTest : public ::testing::Test {
  protected:
    // The fake's state is shared by all tests in the program; without the reset, results and calls
    // from one test would reach the next.
    void SetUp() override { fake::reset(); }

    static void unitStatus(int status) {
        fake::push("KOVACSystemdEnableStatusGet", fake::result(status));
    }
};

// Rows where the unit already counts as being in the requested state.
struct NoChange {
    const char *name;
    int status;
    int enable;
};

class BonjourNoChange : public BonjourTest, public ::testing::WithParamInterface<NoChange> {};

TEST_P(BonjourNoChange, OnlyQueriesTheStatus) {
    unitStatus(GetParam().status);
    int changed = kUntouched;

    EXPECT_EQ(KOVAUISetBonjourSupport(GetParam().enable, &changed), 0);

    // ElementsAre matches the whole sequence, so a start, a stop or an event after the query would
    // fail here.
    EXPECT_THAT(fake::platformSequence(), ElementsAre(kStatusQuery)) << fake::callLog();
    // The caller's variable is left alone, not set to 0, when nothing had to change.
    EXPECT_EQ(changed, kUntouched);
    EXPECT_THAT(fake::logEntries(), IsEmpty()) << fake::callLog();
}

// Only a status of exactly 1 is on; a failed query (-1) or any other value is off.
INSTANTIATE_TEST_SUITE_P(, BonjourNoChange,
                         ::testing::Values(NoChange{"AlreadyOn", 1, 1},
                                           NoChange{"AlreadyOff", 0, 0},
                                           NoChange{"FailedQueryCountsAsOff", -1, 0},
                                           NoChange{"StatusTwoCountsAsOff", 2, 0}),
                         CaseName());

// Rows where the request differs from the current state. With passChanged false the call gets a
// null pointer and must still do every step.
struct Switch {
    const char *name;
    int status;
    int enable;
    bool passChanged;
    Lines expectedCalls;
};

class BonjourSwitch : public BonjourTest, public ::testing::WithParamInterface<Switch> {};

TEST_P(BonjourSwitch, SwitchesInOrderWritesTheEventAndReportsTheChange) {
    const Switch &c = GetParam();
    unitStatus(c.status);
    int changed = kUntouched;

    EXPECT_EQ(KOVAUISetBonjourSupport(c.enable, c.passChanged ? &changed : nullptr), 0);

    EXPECT_THAT(fake::platformSequence(), ElementsAreArray(c.expectedCalls)) << fake::callLog();
    // Without the pointer the local variable is never handed over, so it keeps its 7.
    EXPECT_EQ(changed, c.passChanged ? 1 : kUntouched);
    EXPECT_THAT(fake::logEntries(), IsEmpty()) << fake::callLog();
}

// Switching on enables the unit before starting it, and switching off stops it before disabling
// it. The event comes last in both, so it is written only after both steps worked.
const Lines kSwitchOn = {kStatusQuery, "KOVACSystemdEnable(bonjour)", "KOVACSystemdStart(bonjour)",
                         kSwitchedOnEvent};
const Lines kSwitchOff = {kStatusQuery, "KOVACSystemdStop(bonjour)", "KOVACSystemdDisable(bonjour)",
                          kSwitchedOffEvent};

// A status of -1 or 2 counts as off, so a request for 1 runs all the switch-on steps from there;
// the same statuses with a request for 0 are no-change rows above.
INSTANTIATE_TEST_SUITE_P(
    , BonjourSwitch,
    ::testing::Values(Switch{"OnFromOff", 0, 1, true, kSwitchOn},
                      Switch{"OnAfterFailedQuery", -1, 1, true, kSwitchOn},
                      Switch{"OnFromStatusTwo", 2, 1, true, kSwitchOn},
                      Switch{"OffFromOn", 1, 0, true, kSwitchOff},
                      Switch{"OnWithoutChangedPointer", 0, 1, false, kSwitchOn},
                      Switch{"OffWithoutChangedPointer", 1, 0, false, kSwitchOff}),
    CaseName());

// The event is written after the unit has been switched, so its failure does not undo or hide the
// change: the call still returns 0 and sets changed to 1.
TEST_F(BonjourTest, AFailedEventLogChangesNothing) {
    unitStatus(1);
    fake::push("KOVALogSet1", fake::result(-1));
    int changed = kUntouched;

    EXPECT_EQ(KOVAUISetBonjourSupport(0, &changed), 0);

    EXPECT_EQ(changed, 1);
    EXPECT_THAT(fake::platformSequence(), ElementsAreArray(kSwitchOff)) << fake::callLog();
}

// One row for each service step that can fail. expectedCalls ends with failingCall, which shows
// that nothing runs after it, neither a later step nor a rollback.
struct FailedStep {
    const char *name;
    int status;
    int enable;
    const char *failingCall;
    Lines expectedCalls;
    std::string expectedMessage;
};

class BonjourFailedStep : public BonjourTest, public ::testing::WithParamInterface<FailedStep> {};

TEST_P(BonjourFailedStep, StopsThereWithoutEventOrChange) {
    const FailedStep &c = GetParam();
    unitStatus(c.status);
    // Only the failing step is given a result; the steps before it use the fake's default, which
    // has to count as success for the later rows to get that far.
    fake::push(c.failingCall, fake::result(0)); // false
    int changed = kUntouched;

    EXPECT_EQ(KOVAUISetBonjourSupport(c.enable, &changed), -1);

    EXPECT_THAT(fake::platformSequence(), ElementsAreArray(c.expectedCalls)) << fake::callLog();
    // Exactly one entry, naming the step that failed.
    EXPECT_THAT(fake::logEntries(), ElementsAre(fake::LogEntry{3, c.expectedMessage}))
        << fake::callLog();
    // Holds even where an earlier step has already altered the unit, as in the Start and Disable
    // rows: changed reports only a completed switch.
    EXPECT_EQ(changed, kUntouched);
    // The failure is told by the return value and the log entry; the last-error state is not set.
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

INSTANTIATE_TEST_SUITE_P(
    , BonjourFailedStep,
    ::testing::Values(
        FailedStep{"Enable",
                   0,
                   1,
                   "KOVACSystemdEnable",
                   {kStatusQuery, "KOVACSystemdEnable(bonjour)"},
                   "afputil_ui_set_bonjour_support:21 Failed to enable Bonjour Service."},
        // Left enabled but not started.
        FailedStep{"Start",
                   0,
                   1,
                   "KOVACSystemdStart",
                   {kStatusQuery, "KOVACSystemdEnable(bonjour)", "KOVACSystemdStart(bonjour)"},
                   "afputil_ui_set_bonjour_support:25 Failed to start Bonjour Service."},
        FailedStep{"Stop",
                   1,
                   0,
                   "KOVACSystemdStop",
                   {kStatusQuery, "KOVACSystemdStop(bonjour)"},
                   "afputil_ui_set_bonjour_support:30 Failed to stop Bonjour Service."},
        FailedStep{"Disable",
                   1,
                   0,
                   "KOVACSystemdDisable",
                   {kStatusQuery, "KOVACSystemdStop(bonjour)", "KOVACSystemdDisable(bonjour)"},
                   "afputil_ui_set_bonjour_support:34 Failed to disable Bonjour Service."}),
    CaseName());

// Anything but 0 or 1 would run the switch-off steps yet log the switch-on
// event, so it is refused before the service manager is asked anything.
class BonjourRefusedRequest : public BonjourTest, public ::testing::WithParamInterface<int> {};

TEST_P(BonjourRefusedRequest, FailsWithoutTouchingTheUnit) {
    // Run with the unit off and on, to show that the refusal does not depend on the current state.
    for (int status : {0, 1}) {
        // Clears the log entry of the first pass, which would otherwise make the exact match below
        // fail in the second.
        fake::reset();
        // A default rather than a queued result, since the query is expected not to happen and a
        // queued one would go unused.
        fake::setDefault("KOVACSystemdEnableStatusGet", fake::result(status));
        int changed = kUntouched;

        EXPECT_EQ(KOVAUISetBonjourSupport(GetParam(), &changed), -1);

        // Not even the status query is made.
        EXPECT_THAT(fake::calls(), IsEmpty()) << fake::callLog();
        // The refused value is part of the message: a request of 2 ends in "Invalid Bonjour
        // request 2."
        EXPECT_THAT(fake::logEntries(), ElementsAre(fake::LogEntry{
                                            3, "afputil_ui_set_bonjour_support:15 Invalid Bonjour "
                                               "request " +
                                                   std::to_string(GetParam()) + "."}))
            << fake::callLog();
        EXPECT_EQ(changed, kUntouched);
    }
}

// The nearest values on either side of the valid 0 and 1, then both ends of the int range.
INSTANTIATE_TEST_SUITE_P(, BonjourRefusedRequest, ::testing::Values(2, -1, INT_MAX, INT_MIN));

} // namespace
