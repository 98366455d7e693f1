// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The AFP page's Time Machine share against the fake platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "kovaafp.h"
#include "table_rows.h"
#include "time_machine_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The AFP bit in the share record's flags. Rows pass it for a service that is on and 0 for one
// that is off, and a stored record shows it as flags=0x1.
constexpr std::uint32_t kAfpOn = 0x1;
// Logged once per read that finds AFP on and the share list empty, so the number of copies a row
// expects also tells how many reads took place. With AFP off no such note is logged.
const fake::LogEntry kNoShareNote{
    7, "afputil_time_machine_get:54 No time machine share has been found"};

class UISetAFPTest : public TimeMachineFixture {
  protected:
    // Takes the first argument of each recorded Set call, in call order. An empty vector therefore
    // proves that nothing was written, and a single element proves one write and shows its whole
    // record as text.
    static std::vector<std::string> storedRecords() {
        std::vector<std::string> records;
        for (const fake::Call &call : fake::callsOf("KOVASDTimeMachineSet")) {
            records.push_back(call.args.at(0));
        }
        return records;
    }
};

// Inputs that end the call before it touches the platform: apply of 0, whatever the share, or a
// null share, whatever apply says.
struct NothingToDo {
    const char *name;
    int apply;
    const char *share;
};

class UISetAFPNothingToDo : public UISetAFPTest,
                            public ::testing::WithParamInterface<NothingToDo> {};

// Demands an empty call record, not just the absence of a store: both conditions have to be tested
// before the current share is read. Moving the read ahead of either test would still return 0 but
// fail here.
TEST_P(UISetAFPNothingToDo, ReadsNothingAndLogsNothing) {
    EXPECT_EQ(KOVAUISetAFP(GetParam().apply, GetParam().share), 0);
    EXPECT_THAT(fake::calls(), IsEmpty()) << fake::callLog();
    EXPECT_THAT(fake::logEntries(), IsEmpty()) << fake::callLog();
}

INSTANTIATE_TEST_SUITE_P(, UISetAFPNothingToDo,
                         ::testing::Values(NothingToDo{"ApplyZero", 0, "Backups"},
                                           NothingToDo{"ApplyZeroEmptyShare", 0, ""},
                                           NothingToDo{"NullShare", 1, nullptr},
                                           NothingToDo{"NullShareOtherApply", -1, nullptr}),
                         CaseName());

// Current settings that already amount to the requested share, so the page has nothing to write.
struct Unchanged {
    const char *name;
    std::uint32_t currentFlags;
    std::vector<std::string> currentList;
    const char *share;
    // Empty by default, so that only rows whose read leaves a note need to spell out a log.
    std::vector<fake::LogEntry> expectedLog = {};
};

class UISetAFPUnchanged : public UISetAFPTest, public ::testing::WithParamInterface<Unchanged> {};

// A single Init call means that only the page's own read ran. Set does a read of its own, so a
// second Init would show that the page had gone on to Set although nothing changed.
TEST_P(UISetAFPUnchanged, ReadsTheCurrentShareOnceAndStoresNothing) {
    currentShares(GetParam().currentFlags, GetParam().currentList);

    EXPECT_EQ(KOVAUISetAFP(1, GetParam().share), 0);

    EXPECT_EQ(fake::callsOf("KOVASDTimeMachineInit").size(), 1u) << fake::callLog();
    EXPECT_THAT(storedRecords(), IsEmpty()) << fake::callLog();
    EXPECT_THAT(fake::logEntries(), ::testing::ElementsAreArray(GetParam().expectedLog))
        << fake::callLog();
}

// AFP off reads as an empty share even though the list still holds "Backups", and so does AFP on
// with an empty list. Both equal the requested "", but only the second leaves the note. This is
// why an empty share is no change here, while it is a change against a live "Backups" in the
// Applied rows.
INSTANTIATE_TEST_SUITE_P(
    , UISetAFPUnchanged,
    ::testing::Values(Unchanged{"SameBytes", kAfpOn, {"Backups"}, "Backups"},
                      Unchanged{"EmptyShareAndAfpOff", 0, {"Backups"}, ""},
                      Unchanged{"EmptyShareAndNoShare", kAfpOn, {}, "", {kNoShareNote}}),
    CaseName());

struct Applied {
    const char *name;
    std::uint32_t currentFlags;
    std::vector<std::string> currentList;
    int apply;
    const char *share;
    // The record handed to the platform, as the fake prints it: flags, then the share list, then
    // the reserved field.
    std::string expectedRecord;
    std::vector<fake::LogEntry> expectedLog = {}; // the readers' notes; the page logs nothing
};

class UISetAFPApplied : public UISetAFPTest, public ::testing::WithParamInterface<Applied> {};

// ElementsAre with one element fails on a second store as well as on a missing one. The flags in
// each expected record are 0x1 whatever they were before, so storing a share also switches AFP on.
TEST_P(UISetAFPApplied, StoresTheShareWhateverIsCurrent) {
    currentShares(GetParam().currentFlags, GetParam().currentList);

    EXPECT_EQ(KOVAUISetAFP(GetParam().apply, GetParam().share), 0) << fake::callLog();

    EXPECT_THAT(storedRecords(), ElementsAre(GetParam().expectedRecord)) << fake::callLog();
    // Set is asked with no oldShare, so it compares nothing itself.
    EXPECT_THAT(fake::callsOf("KORECUnicodeUTF8StrCaseCmp"), IsEmpty()) << fake::callLog();
    EXPECT_THAT(fake::logEntries(), ::testing::ElementsAreArray(GetParam().expectedLog))
        << fake::callLog();
}

// In AfpOffSwitchesOn the stored name equals the requested one, yet with flags 0 the current share
// counts as empty, so the call must still write. EmptyShareReplacesCurrent writes an empty list
// but keeps flags=0x1: clearing the share does not switch AFP off.
INSTANTIATE_TEST_SUITE_P(
    , UISetAFPApplied,
    ::testing::Values(
        // Exact comparison: letter case alone is a change, stored in the page's spelling.
        Applied{"OtherLetterCase",
                kAfpOn,
                {"Backups"},
                1,
                "BACKUPS",
                "flags=0x1 shares=[BACKUPS] reserved=0x0"},
        Applied{"AfpOffSwitchesOn",
                0,
                {"Backups"},
                1,
                "Backups",
                "flags=0x1 shares=[Backups] reserved=0x0"},
        // Read twice, by the page and by Set: the note comes from both.
        Applied{"NoShareYet",
                kAfpOn,
                {},
                1,
                "Photos",
                "flags=0x1 shares=[Photos] reserved=0x0",
                {kNoShareNote, kNoShareNote}},
        Applied{"EmptyShareReplacesCurrent",
                kAfpOn,
                {"Backups"},
                1,
                "",
                "flags=0x1 shares=[] reserved=0x0"},
        Applied{"AnyNonZeroApply",
                kAfpOn,
                {"Backups"},
                -7,
                "Photos",
                "flags=0x1 shares=[Photos] reserved=0x0"}),
    CaseName());

// A failed Init still has to be followed by Free, and the error code is fetched only after that.
// The page's own message comes at level 7, unlike the reader's at level 3, and prints the code as
// bare hex in brackets, so 0xABC appears as [ABC].
TEST_F(UISetAFPTest, FailedReadIsLoggedAtDebugAfterTheReadersOwnError) {
    currentShares(kAfpOn, {"Backups"});
    fake::push("KOVASDTimeMachineInit", fake::result(-1));
    fake::push("KORECErrGet", fake::result(0xABC));

    EXPECT_EQ(KOVAUISetAFP(1, "Photos"), -1);

    EXPECT_THAT(
        fake::timeline(),
        ElementsAre("KOVASDTimeMachineInit(zeroed)",
                    "syslog <3> afputil_time_machine_get:36 KOVAAFPTimeMachineGet init time "
                    "machine config error",
                    "KOVASDTimeMachineFree(flags=0x0 shares=NULL reserved=0x0)", "KORECErrGet()",
                    "syslog <7> afputil_ui_set_afp:31 [ABC] Failed to KORECFileGetKeyValue "
                    "'time_machine_share'"))
        << fake::callLog();
    // The code is only read for the message; the call records no last error of its own.
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

struct StoreFailure {
    const char *name;
    // Replies per platform function, handed out in the order of its calls: {0, -1} lets the first
    // call succeed and the second fail.
    std::vector<std::pair<std::string, std::vector<int>>> script;
    std::vector<fake::LogEntry> expectedLog;
};

class UISetAFPStoreFailures : public UISetAFPTest,
                              public ::testing::WithParamInterface<StoreFailure> {};

// Checks the log as an exact sequence, so Set's message must come before the page's, and -1 must
// reach the caller whichever step inside Set went wrong.
TEST_P(UISetAFPStoreFailures, FailsWithSetsMessagesThenItsOwn) {
    currentShares(kAfpOn, {"Backups"});
    for (const auto &[function, results] : GetParam().script) {
        for (int value : results) {
            fake::push(function, fake::result(value));
        }
    }

    EXPECT_EQ(KOVAUISetAFP(1, "Photos"), -1);

    EXPECT_THAT(fake::logEntries(), ::testing::ElementsAreArray(GetParam().expectedLog))
        << fake::callLog();
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

INSTANTIATE_TEST_SUITE_P(
    , UISetAFPStoreFailures,
    ::testing::Values(
        StoreFailure{"StoreFails",
                     {{"KOVASDTimeMachineSet", {-1}}, {"KORECErrGet", {0x5A}}},
                     {{3, "afputil_time_machine_set:56 Set time machine config failed."},
                      {3, "afputil_ui_set_afp:36 Failed to KOVAAFPTimeMachineSet "
                          "'time_machine_share', errno=0x5A"}}},
        // Set's own read fails after the page's read worked; each message prints
        // the code fetched right after its own failed call.
        StoreFailure{"SetsReadFails",
                     {{"KOVASDTimeMachineInit", {0, -1}}, {"KORECErrGet", {0x111, 0x2EF}}},
                     {{3, "afputil_time_machine_get:36 KOVAAFPTimeMachineGet init time machine "
                          "config error"},
                      {3, "afputil_time_machine_set:27 Failed to get time machine share, "
                          "errno=0x[111]"},
                      {3, "afputil_ui_set_afp:36 Failed to KOVAAFPTimeMachineSet "
                          "'time_machine_share', errno=0x2EF"}}}),
    CaseName());

} // namespace
