// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The Time Machine share: Get, Set and Del against the fake platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "kovaafp.h"
#include "table_rows.h"
#include "time_machine_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;
using Log = std::vector<fake::LogEntry>;

// Only this bit decides whether AFP counts as on: 0x7 contains it, 0x6 does not.
constexpr std::uint32_t kAfpOn = 0x1;
// Get logs this when AFP is on but the share list is empty, not when AFP is off. Set and Del call
// Get first, so the note also turns up in their rows. Level 7 is syslog's debug level, while
// failures use 3, its error level.
const fake::LogEntry kNoShareNote{
    7, "afputil_time_machine_get:54 No time machine share has been found"};

// What the fake's Free and Set print for a record.
const std::string kZeroRecord = "flags=0x0 shares=NULL reserved=0x0";
// Builds the text for a record that has been through Init, whose empty list prints as "[]"; a
// record Init has not filled prints its list as NULL, as in kZeroRecord. That difference tells at
// which stage a record was freed. record(0x7, "[Backups]") gives "flags=0x7 shares=[Backups]
// reserved=0x0".
std::string record(std::uint32_t flags, const std::string &shares) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", flags);
    return std::string("flags=") + hex + " shares=" + shares + " reserved=0x0";
}
// The description is the record as it stands at the moment of the free, so an expected free also
// checks how far the record had been filled.
std::string freed(const std::string &description) {
    return "KOVASDTimeMachineFree(" + description + ")";
}
std::string stored(const std::string &description) {
    return "KOVASDTimeMachineSet(" + description + ")";
}

// The calls of a nested KOVAAFPTimeMachineGet that found the share list
// `shares` (as the fake prints it) with AFP on.
Lines nestedGetWithShareList(std::uint32_t flags, const std::string &shares) {
    // Init gets a zeroed record, the configuration is read into it, and the record is freed at the
    // end. The list is asked for entry 0 only, which is why the first share is the one reported.
    return {"KOVASDTimeMachineInit(zeroed)", "KOVASDTimeMachineGet()", "KORECSzListGet(list, 0)",
            freed(record(flags, shares))};
}
// With AFP off the list is not consulted, hence no KORECSzListGet, even though the record still
// holds the shares and prints them when freed.
Lines nestedGetAfpOff(std::uint32_t flags, const std::string &shares) {
    return {"KOVASDTimeMachineInit(zeroed)", "KOVASDTimeMachineGet()",
            freed(record(flags, shares))};
}

// Joins the pieces in the order given, which has to be the call order, as the result is compared
// element by element.
Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

using TimeMachineTest = TimeMachineFixture;

// ---------------------------------------------------------------- Get

struct BadBuffer {
    const char *name;
    bool nullBuffer;
    int size;
};

class TimeMachineGetBadArguments : public TimeMachineTest,
                                   public ::testing::WithParamInterface<BadBuffer> {};

TEST_P(TimeMachineGetBadArguments, RecordsBadArgumentThenLogsAndTouchesNothing) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    char *target = GetParam().nullBuffer ? nullptr : buffer;

    EXPECT_EQ(KOVAAFPTimeMachineGet(target, GetParam().size), -1);

    // The timeline holds recorded errors and log entries in one sequence, so it shows that the
    // error is set before the message is logged, and that no configuration call is made.
    EXPECT_THAT(fake::timeline(),
                ElementsAre("KORECErrSetEx(0xD00, afputil_time_machine_get, 24)",
                            "syslog <3> afputil_time_machine_get:25 bad parameters"))
        << fake::callLog();
    EXPECT_EQ(fake::lastError().timesSet, 1);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(8, '#'));
}

// INT_MIN minus 1 overflows an int, so the size has to be refused before the room for the NUL is
// subtracted.
INSTANTIATE_TEST_SUITE_P(, TimeMachineGetBadArguments,
                         ::testing::Values(BadBuffer{"NullBuffer", true, 8},
                                           BadBuffer{"SizeZero", false, 0},
                                           BadBuffer{"SizeNegative", false, -1},
                                           BadBuffer{"SizeMinimum", false, INT_MIN}),
                         CaseName());

struct GetCase {
    const char *name;
    // Negative fails, zero and positive go on: -2 ends the call before the configuration is read,
    // 1 does not.
    int initResult;
    fake::Reply configReply;
    // 1 when a share was written to the buffer, 0 when there is none, -1 on failure.
    int expectedResult;
    std::optional<std::string> expectedBuffer; // nullopt: left untouched
    Lines expectedCalls;
    Log expectedLog;
};

class TimeMachineGetOutcomes : public TimeMachineTest,
                               public ::testing::WithParamInterface<GetCase> {};

TEST_P(TimeMachineGetOutcomes, ResultBufferCallsAndLog) {
    const GetCase &c = GetParam();
    fake::push("KOVASDTimeMachineInit", fake::result(c.initResult));
    fake::push("KOVASDTimeMachineGet", c.configReply);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);

    EXPECT_EQ(KOVAAFPTimeMachineGet(buffer, sizeof buffer), c.expectedResult) << fake::callLog();

    if (c.expectedBuffer) {
        EXPECT_STREQ(buffer, c.expectedBuffer->c_str());
    } else {
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(16, '#'));
    }
    EXPECT_THAT(fake::platformSequence(), ElementsAreArray(c.expectedCalls)) << fake::callLog();
    EXPECT_THAT(fake::logEntries(), ElementsAreArray(c.expectedLog)) << fake::callLog();
    // These failures are logged but, unlike bad arguments, not recorded as the last error.
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

// A failing reply that still carries AFP on and a share. The ConfigReadFails row expects the freed
// record to print flags 0 and an empty list, so none of that content may show up there, nor in the
// caller's buffer.
fake::Reply failedConfig(int value) {
    fake::Reply reply = fake::timeMachine(kAfpOn, {"Backups"});
    reply.result = value;
    return reply;
}

// ShareWritten holds two shares and gets "Backups", the first. 0x7 has bit 0 set and counts as on;
// 0x6 has it clear, so "Backups" is ignored, the result is 0 and the buffer keeps its filler. The
// record is freed in the failing rows too: with a NULL list after a failed Init, with an empty one
// after a failed read.
INSTANTIATE_TEST_SUITE_P(
    , TimeMachineGetOutcomes,
    ::testing::Values(
        GetCase{"ShareWritten",
                0,
                fake::timeMachine(kAfpOn, {"Backups", "Second"}),
                1,
                std::string("Backups"),
                nestedGetWithShareList(kAfpOn, "[Backups,Second]"),
                {}},
        // Only bit 0 says on; a positive Init result is no failure.
        GetCase{"OtherFlagBitsAndPositiveInit",
                1,
                fake::timeMachine(0x7, {"Backups"}),
                1,
                std::string("Backups"),
                nestedGetWithShareList(0x7, "[Backups]"),
                {}},
        GetCase{"AfpOffIgnoresShares",
                0,
                fake::timeMachine(0x6, {"Backups"}),
                0,
                std::nullopt,
                nestedGetAfpOff(0x6, "[Backups]"),
                {}},
        GetCase{"AfpOnEmptyList",
                0,
                fake::timeMachine(kAfpOn, {}),
                0,
                std::nullopt,
                nestedGetWithShareList(kAfpOn, "[]"),
                {{7, "afputil_time_machine_get:54 No time machine share has been found"}}},
        GetCase{"InitFails",
                -2,
                fake::timeMachine(kAfpOn, {"Backups"}),
                -1,
                std::nullopt,
                {"KOVASDTimeMachineInit(zeroed)", freed(kZeroRecord)},
                {{3, "afputil_time_machine_get:36 KOVAAFPTimeMachineGet init time machine config "
                     "error"}}},
        GetCase{"ConfigReadFails",
                0,
                failedConfig(-1),
                -1,
                std::nullopt,
                {"KOVASDTimeMachineInit(zeroed)", "KOVASDTimeMachineGet()", freed(record(0, "[]"))},
                {{3, "afputil_time_machine_get:42 KOVAAFPTimeMachineGet get time machine config "
                     "failed."}}}),
    CaseName());

struct CutCase {
    const char *name;
    int size;
    const char *expected;
};

class TimeMachineGetCut : public TimeMachineTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(TimeMachineGetCut, WritesAtMostSizeMinusOneBytesAndStillFinds) {
    currentShares(kAfpOn, {"Backups"});
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);

    // A cut name still counts as found, so the result alone does not tell a caller that bytes are
    // missing.
    EXPECT_EQ(KOVAAFPTimeMachineGet(buffer, GetParam().size), 1) << fake::callLog();

    EXPECT_STREQ(buffer, GetParam().expected);
    // Nothing past the caller's size is written.
    const size_t size = static_cast<size_t>(GetParam().size);
    // With size 4 the call writes "Bac" and a NUL, and the 12 bytes behind them must still be
    // filler.
    EXPECT_EQ(std::string(buffer + size, sizeof buffer - size),
              std::string(sizeof buffer - size, '#'));
}

// "Backups" has 7 bytes: size 8 holds it with its NUL, size 7 loses the last letter, and size 1
// has room for the NUL alone.
INSTANTIATE_TEST_SUITE_P(, TimeMachineGetCut,
                         ::testing::Values(CutCase{"SizeOneGivesEmptyText", 1, ""},
                                           CutCase{"ShorterThanName", 4, "Bac"},
                                           CutCase{"NameWithoutRoomForNul", 7, "Backup"},
                                           CutCase{"ExactFit", 8, "Backups"}),
                         CaseName());

// ---------------------------------------------------------------- Set

TEST_F(TimeMachineTest, SetWithoutNewShareRecordsBadArgumentThenLogs) {
    // The cast gives both list elements one type; the range-based for could not deduce it from a
    // bare nullptr and a string literal.
    for (const char *oldShare : {static_cast<const char *>(nullptr), "Backups"}) {
        fake::reset();
        EXPECT_EQ(KOVAAFPTimeMachineSet(oldShare, nullptr), -1);
        EXPECT_THAT(fake::timeline(),
                    ElementsAre("KORECErrSetEx(0xD00, afputil_time_machine_set, 19)",
                                "syslog <3> afputil_time_machine_set:20 bad parameters"))
            << fake::callLog();
    }
}

struct OldShareCase {
    const char *name;
    std::uint32_t currentFlags;
    std::vector<std::string> currentList;
    // NULL replaces whatever is current. Other texts, the empty one included, are first compared
    // with the current share.
    const char *oldShare;
    std::optional<int> scriptedCompare; // the platform's verdict, when not its own
    Lines expectedCalls;
    Log expectedLog = {};
};

class TimeMachineSetOldShare : public TimeMachineTest,
                               public ::testing::WithParamInterface<OldShareCase> {};

TEST_P(TimeMachineSetOldShare, StoresOnlyWhenOldShareIsCurrent) {
    const OldShareCase &c = GetParam();
    currentShares(c.currentFlags, c.currentList);
    if (c.scriptedCompare) {
        // Queued only on request; the other rows go by the comparison the fake makes itself.
        fake::push("KORECUnicodeUTF8StrCaseCmp", fake::result(*c.scriptedCompare));
    }

    // 0 also for an old share that does not match. The result does not tell whether "New" was
    // stored; the recorded calls do.
    EXPECT_EQ(KOVAAFPTimeMachineSet(c.oldShare, "New"), 0) << fake::callLog();

    EXPECT_THAT(fake::platformSequence(), ElementsAreArray(c.expectedCalls)) << fake::callLog();
    EXPECT_THAT(fake::logEntries(), ElementsAreArray(c.expectedLog)) << fake::callLog();
    // Two records are in play, the one inside the nested Get and the one Set owns, and both are
    // freed even when nothing is stored.
    EXPECT_EQ(fake::callsOf("KOVASDTimeMachineFree").size(), 2u);
}

// A fresh record made the Time Machine share "New", AFP on, then freed.
const Lines kStoresNew = {"KOVASDTimeMachineInit(zeroed)", "KOVASDTimeMachineEnableAFP(1)",
                          "KOVASDTimeMachineAppendShare(New)", stored(record(kAfpOn, "[New]")),
                          freed(record(kAfpOn, "[New]"))};
// Set's own record is freed although Init was not called on it. It prints as all zero, so it has
// to be zeroed before the first way out of the function.
const Lines kStoresNothing = {freed(kZeroRecord)};

// When Get finds no share, Set compares with an empty text. "Backups" then differs and nothing is
// stored, even though the list holds that very name with AFP off; an empty old share matches and
// "New" is stored. The two scripted rows turn the natural verdict round: 0 accepts "DATEN-x"
// against "Daten", and -1 refuses "Daten" against itself.
INSTANTIATE_TEST_SUITE_P(, TimeMachineSetOldShare,
                         ::testing::Values(
                             // NULL skips the test, even though "New" is current already.
                             OldShareCase{
                                 "NullOldShareReplacesCurrent",
                                 kAfpOn,
                                 {"New"},
                                 nullptr,
                                 std::nullopt,
                                 concat({nestedGetWithShareList(kAfpOn, "[New]"), kStoresNew})},
                             OldShareCase{"OldShareIsCurrent",
                                          kAfpOn,
                                          {"Backups"},
                                          "Backups",
                                          std::nullopt,
                                          concat({nestedGetWithShareList(kAfpOn, "[Backups]"),
                                                  {"KORECUnicodeUTF8StrCaseCmp(Backups, Backups)"},
                                                  kStoresNew})},
                             OldShareCase{"OldShareInOtherLetterCase",
                                          kAfpOn,
                                          {"Backups"},
                                          "bACKUPS",
                                          std::nullopt,
                                          concat({nestedGetWithShareList(kAfpOn, "[Backups]"),
                                                  {"KORECUnicodeUTF8StrCaseCmp(bACKUPS, Backups)"},
                                                  kStoresNew})},
                             OldShareCase{"OldShareIsAnotherShare",
                                          kAfpOn,
                                          {"Backups"},
                                          "Backup",
                                          std::nullopt,
                                          concat({nestedGetWithShareList(kAfpOn, "[Backups]"),
                                                  {"KORECUnicodeUTF8StrCaseCmp(Backup, Backups)"},
                                                  kStoresNothing})},
                             OldShareCase{"NoCurrentShareRefusesNamedOldShare",
                                          0,
                                          {"Backups"},
                                          "Backups",
                                          std::nullopt,
                                          concat({nestedGetAfpOff(0, "[Backups]"),
                                                  {"KORECUnicodeUTF8StrCaseCmp(Backups, )"},
                                                  kStoresNothing})},
                             OldShareCase{"NoCurrentShareTakesEmptyOldShare",
                                          kAfpOn,
                                          {},
                                          "",
                                          std::nullopt,
                                          concat({nestedGetWithShareList(kAfpOn, "[]"),
                                                  {"KORECUnicodeUTF8StrCaseCmp(, )"},
                                                  kStoresNew}),
                                          {kNoShareNote}},
                             // The platform's UTF-8 comparison decides, not a byte comparison.
                             OldShareCase{"PlatformSaysEqual",
                                          kAfpOn,
                                          {"Daten"},
                                          "DATEN-x",
                                          0,
                                          concat({nestedGetWithShareList(kAfpOn, "[Daten]"),
                                                  {"KORECUnicodeUTF8StrCaseCmp(DATEN-x, Daten)"},
                                                  kStoresNew})},
                             OldShareCase{"PlatformSaysDifferentBelowZero",
                                          kAfpOn,
                                          {"Daten"},
                                          "Daten",
                                          -1,
                                          concat({nestedGetWithShareList(kAfpOn, "[Daten]"),
                                                  {"KORECUnicodeUTF8StrCaseCmp(Daten, Daten)"},
                                                  kStoresNothing})}),
                         CaseName());

// Get writes at most size minus one bytes, so 491 means that Set offers it 492. A name of 600
// bytes therefore does not match even itself, and the call returns 0 without storing.
TEST_F(TimeMachineTest, SetComparesWithTheCurrentShareCutTo491Bytes) {
    const std::string longShare(600, 'a');
    currentShares(kAfpOn, {longShare});

    EXPECT_EQ(KOVAAFPTimeMachineSet(longShare.c_str(), "New"), 0);

    auto compares = fake::callsOf("KORECUnicodeUTF8StrCaseCmp");
    ASSERT_EQ(compares.size(), 1u) << fake::callLog();
    EXPECT_EQ(compares[0].args[0], longShare);
    EXPECT_EQ(compares[0].args[1], std::string(491, 'a'));
    // The cut form differs, so nothing is stored.
    EXPECT_TRUE(fake::callsOf("KOVASDTimeMachineSet").empty()) << fake::callLog();
}

// Serves Set and Del alike. Functions a row does not name keep the fake's own answers, so the step
// it scripts is the one that fails.
struct StepFailure {
    const char *name;
    // Both the nested Get and its caller call KOVASDTimeMachineInit. {-1} hits Get's call, while
    // {0, -1} lets that one pass and fails the caller's.
    std::vector<std::pair<std::string, std::vector<int>>> script; // results in call order
    Lines expectedCalls;
    Log expectedLog;
};

class TimeMachineSetFailures : public TimeMachineTest,
                               public ::testing::WithParamInterface<StepFailure> {};

void applyScript(const StepFailure &failure) {
    for (const auto &[function, results] : failure.script) {
        for (int value : results) {
            fake::push(function, fake::result(value));
        }
    }
}

TEST_P(TimeMachineSetFailures, LogsOnceFreesOnceAndFails) {
    currentShares(kAfpOn, {"Backups"});
    // A default rather than a queued reply, since only the two rows where the nested Get fails ask
    // for the code. The value has to agree with the "ABC" handed to currentShareFailures.
    fake::setDefault("KORECErrGet", fake::result(0xABC));
    applyScript(GetParam());

    // NULL skips the comparison, so no comparison appears in the expected calls.
    EXPECT_EQ(KOVAAFPTimeMachineSet(nullptr, "New"), -1);

    EXPECT_THAT(fake::platformSequence(), ElementsAreArray(GetParam().expectedCalls))
        << fake::callLog();
    EXPECT_THAT(fake::logEntries(), ElementsAreArray(GetParam().expectedLog)) << fake::callLog();
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

// The nested Get's own two failures, which Set and Del report alike: Get's message,
// then the caller's with the core library's error code.
std::vector<StepFailure> currentShareFailures(const std::string &caller,
                                              const std::string &errorCode,
                                              std::vector<StepFailure> rest) {
    // Set and Del use the same wording here; just the function name and the code differ. The code
    // is the text form of what the test makes KORECErrGet answer.
    const std::string callerMessage =
        caller + ":27 Failed to get time machine share, errno=0x[" + errorCode + "]";
    // Two frees per row: first Get's record, then the caller's, which Init has not reached and so
    // prints as all zero. The error code is asked for between them, once Get has returned. In the
    // second row Get's record has been through Init, hence "[]" in place of NULL.
    std::vector<StepFailure> rows = {
        StepFailure{"CurrentShareInitFails",
                    {{"KOVASDTimeMachineInit", {-1}}},
                    {"KOVASDTimeMachineInit(zeroed)", freed(kZeroRecord), "KORECErrGet()",
                     freed(kZeroRecord)},
                    {{3, "afputil_time_machine_get:36 KOVAAFPTimeMachineGet init time machine "
                         "config error"},
                     {3, callerMessage}}},
        StepFailure{"CurrentShareReadFails",
                    {{"KOVASDTimeMachineGet", {-3}}},
                    {"KOVASDTimeMachineInit(zeroed)", "KOVASDTimeMachineGet()",
                     freed(record(0, "[]")), "KORECErrGet()", freed(kZeroRecord)},
                    {{3, "afputil_time_machine_get:42 KOVAAFPTimeMachineGet get time machine "
                         "config failed."},
                     {3, callerMessage}}}};
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

const Lines kSetReadsBackups = nestedGetWithShareList(kAfpOn, "[Backups]");

// The freed record shows how far Set came. After a failed Init it is all zero, after a failed
// enable it has flags 0 and an empty list, after a failed append flag 0x1 and an empty list, and
// after a failed store both the flag and "[New]". A step that fails ends the sequence except for
// the free, so a failed append is not followed by a store.
INSTANTIATE_TEST_SUITE_P(
    , TimeMachineSetFailures,
    ::testing::ValuesIn(currentShareFailures(
        "afputil_time_machine_set", "ABC",
        {StepFailure{
             "InitFails",
             {{"KOVASDTimeMachineInit", {0, -1}}},
             concat({kSetReadsBackups, {"KOVASDTimeMachineInit(zeroed)", freed(kZeroRecord)}}),
             {{3, "afputil_time_machine_set:39 Init time machine config failed."}}},
         StepFailure{"EnableFails",
                     {{"KOVASDTimeMachineEnableAFP", {-5}}},
                     concat({kSetReadsBackups,
                             {"KOVASDTimeMachineInit(zeroed)", "KOVASDTimeMachineEnableAFP(1)",
                              freed(record(0, "[]"))}}),
                     {{3, "afputil_time_machine_set:45 Enable AFP time machine failed."}}},
         StepFailure{"AppendFails",
                     {{"KOVASDTimeMachineAppendShare", {-1}}},
                     concat({kSetReadsBackups,
                             {"KOVASDTimeMachineInit(zeroed)", "KOVASDTimeMachineEnableAFP(1)",
                              "KOVASDTimeMachineAppendShare(New)", freed(record(kAfpOn, "[]"))}}),
                     {{3, "afputil_time_machine_set:51 Failed to append New to share list."}}},
         StepFailure{"StoreFails",
                     {{"KOVASDTimeMachineSet", {-2}}},
                     concat({kSetReadsBackups,
                             {"KOVASDTimeMachineInit(zeroed)", "KOVASDTimeMachineEnableAFP(1)",
                              "KOVASDTimeMachineAppendShare(New)", stored(record(kAfpOn, "[New]")),
                              freed(record(kAfpOn, "[New]"))}}),
                     {{3, "afputil_time_machine_set:56 Set time machine config failed."}}}})),
    CaseName());

TEST_F(TimeMachineTest, SetPrintsTheCoreErrorCodeInUpperCaseHex) {
    // Only one reply is queued, and it goes to the Init of the nested Get, which is the failure
    // that makes Set ask for the core error code.
    fake::push("KOVASDTimeMachineInit", fake::result(-1));
    // The value has its top bit set and becomes a negative int. It must be printed as 32 bits
    // unsigned, with neither a minus sign nor a sign extension to FFFFFFFFDEADBEEF.
    fake::push("KORECErrGet", fake::result(static_cast<int>(0xDEADBEEFu)));

    EXPECT_EQ(KOVAAFPTimeMachineSet("Backups", "New"), -1);

    ASSERT_EQ(fake::logEntries().size(), 2u) << fake::callLog();
    EXPECT_EQ(fake::logEntries()[1].text,
              "afputil_time_machine_set:27 Failed to get time machine share, errno=0x[DEADBEEF]");
}

// ---------------------------------------------------------------- Del

TEST_F(TimeMachineTest, DelWithoutShareRecordsBadArgumentThenLogs) {
    // NULL is refused here, whereas Set accepts it as an old share and takes it as no condition.
    EXPECT_EQ(KOVAAFPTimeMachineDel(nullptr), -1);
    EXPECT_THAT(fake::timeline(),
                ElementsAre("KORECErrSetEx(0xD00, afputil_time_machine_del, 19)",
                            "syslog <3> afputil_time_machine_del:20 bad parameters"))
        << fake::callLog();
}

struct DelCase {
    const char *name;
    std::uint32_t currentFlags;
    std::vector<std::string> currentList;
    const char *share;
    Lines expectedCalls;
    Log expectedLog = {};
};

class TimeMachineDelOutcomes : public TimeMachineTest,
                               public ::testing::WithParamInterface<DelCase> {};

TEST_P(TimeMachineDelOutcomes, SwitchesOffOnlyTheCurrentShare) {
    const DelCase &c = GetParam();
    currentShares(c.currentFlags, c.currentList);

    // 0 in all rows: having nothing to switch off, or another share being current, is no failure.
    EXPECT_EQ(KOVAAFPTimeMachineDel(c.share), 0) << fake::callLog();

    EXPECT_THAT(fake::platformSequence(), ElementsAreArray(c.expectedCalls)) << fake::callLog();
    EXPECT_THAT(fake::logEntries(), ElementsAreArray(c.expectedLog)) << fake::callLog();
}

// Del goes by Get's result before it compares. Set would accept an empty old share when none is
// current; Del stops there, so no comparison is made. In the last row the second share "Old" is
// dropped along with "Backups", because what is stored is a fresh record with an empty list, not
// the old one with an entry removed.
INSTANTIATE_TEST_SUITE_P(
    , TimeMachineDelOutcomes,
    ::testing::Values(
        // Not even compared: an empty share must not match an absent one.
        DelCase{"AfpOffNothingToDo",
                0,
                {"Backups"},
                "",
                concat({nestedGetAfpOff(0, "[Backups]"), {freed(kZeroRecord)}})},
        DelCase{"EmptyListNothingToDo",
                kAfpOn,
                {},
                "",
                concat({nestedGetWithShareList(kAfpOn, "[]"), {freed(kZeroRecord)}}),
                {kNoShareNote}},
        DelCase{"AnotherShareIsCurrent",
                kAfpOn,
                {"Backups"},
                "Photos",
                concat({nestedGetWithShareList(kAfpOn, "[Backups]"),
                        {"KORECUnicodeUTF8StrCaseCmp(Photos, Backups)", freed(kZeroRecord)}})},
        // A fresh record: AFP off and no share is what gets stored.
        DelCase{"CurrentShareInOtherLetterCase",
                kAfpOn,
                {"Backups", "Old"},
                "BACKUPS",
                concat({nestedGetWithShareList(kAfpOn, "[Backups,Old]"),
                        {"KORECUnicodeUTF8StrCaseCmp(BACKUPS, Backups)",
                         "KOVASDTimeMachineInit(zeroed)", "KOVASDTimeMachineEnableAFP(0)",
                         stored(record(0, "[]")), freed(record(0, "[]"))}})}),
    CaseName());

class TimeMachineDelFailures : public TimeMachineTest,
                               public ::testing::WithParamInterface<StepFailure> {};

TEST_P(TimeMachineDelFailures, LogsOnceFreesOnceAndFails) {
    currentShares(kAfpOn, {"Backups"});
    fake::setDefault("KORECErrGet", fake::result(0x1F));
    applyScript(GetParam());

    // Names the current share: with another one Del would return 0 before it reached the steps
    // that are to fail.
    EXPECT_EQ(KOVAAFPTimeMachineDel("Backups"), -1);

    EXPECT_THAT(fake::platformSequence(), ElementsAreArray(GetParam().expectedCalls))
        << fake::callLog();
    EXPECT_THAT(fake::logEntries(), ElementsAreArray(GetParam().expectedLog)) << fake::callLog();
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

// What precedes Del's own steps: a successful nested Get and a comparison that matches. The two
// shared rows do not use it, since there Get itself fails.
const Lines kDelMatchesBackups = concat({nestedGetWithShareList(kAfpOn, "[Backups]"),
                                         {"KORECUnicodeUTF8StrCaseCmp(Backups, Backups)"}});

// {0, -4} passes the nested Init and fails Del's own. Del appends no share, so the record it frees
// after a failed disable or store has flags 0 and an empty list, the same as the one it tries to
// store.
INSTANTIATE_TEST_SUITE_P(
    , TimeMachineDelFailures,
    ::testing::ValuesIn(currentShareFailures(
        "afputil_time_machine_del", "1F",
        {StepFailure{
             "InitFails",
             {{"KOVASDTimeMachineInit", {0, -4}}},
             concat({kDelMatchesBackups, {"KOVASDTimeMachineInit(zeroed)", freed(kZeroRecord)}}),
             {{3, "afputil_time_machine_del:39 Failed to init time machine config object."}}},
         StepFailure{"DisableFails",
                     {{"KOVASDTimeMachineEnableAFP", {-1}}},
                     concat({kDelMatchesBackups,
                             {"KOVASDTimeMachineInit(zeroed)", "KOVASDTimeMachineEnableAFP(0)",
                              freed(record(0, "[]"))}}),
                     {{3, "afputil_time_machine_del:45 Failed to disable AFP time machine"}}},
         StepFailure{"StoreFails",
                     {{"KOVASDTimeMachineSet", {-9}}},
                     concat({kDelMatchesBackups,
                             {"KOVASDTimeMachineInit(zeroed)", "KOVASDTimeMachineEnableAFP(0)",
                              stored(record(0, "[]")), freed(record(0, "[]"))}}),
                     {{3, "afputil_time_machine_del:51 Failed to cleanup time machine share"}}}})),
    CaseName());

} // namespace
