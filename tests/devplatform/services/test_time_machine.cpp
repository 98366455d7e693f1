// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The Time Machine stand-in: the record's life cycle and its settings in
// /etc/kova/timemachine.conf, which keeps everyone else's lines.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "case_names.h"
#include "kovacore_dev.h"
#include "kovasdutils.h"
#include "list_alloc_fault.h"
#include "table_rows.h"
#include "temp_root.h"

namespace {

using testing_support::TempRoot;

constexpr char kSettingsPath[] = "/etc/kova/timemachine.conf";
// The AFP switch is bit 0 of the record's flags; the tests use other bits to show that they are
// left alone.
constexpr uint32_t kAfpBit = 0x1;

// Copies the names into strings of their own, so the result outlives the record and its list.
std::vector<std::string> sharesOf(const TimeMachineConfig &config) {
    std::vector<std::string> shares;
    for (int i = 0; i < KORECSzListCount(config.shareList); ++i) {
        shares.emplace_back(KORECSzListGet(config.shareList, i));
    }
    return shares;
}

// A record that frees itself, for tests that are not about Free.
struct Record {
    // The destructor passes this record to Free even when Init failed or was not called, so it has
    // to start as the all-zero record that Free accepts.
    TimeMachineConfig config = {0, nullptr, 0};
    Record() = default;
    // A copy would share the list pointer and free the same list twice.
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    ~Record() { KOVASDTimeMachineFree(&config); }
};

// What a later Init and Get give back.
struct Stored {
    // Starts as a failure, so a load whose Init fails is not taken for an empty file.
    int result = -1;
    bool afpOn = false;
    std::vector<std::string> shares;
};

// Reads the file through a fresh record, so nothing held in memory by a writer can reach the
// result. When Get fails, the switch and shares are whatever Init gave, and `result` tells the
// caller not to rely on them.
Stored loadStored() {
    Record record;
    Stored stored;
    if (KOVASDTimeMachineInit(&record.config) != 0) {
        return stored;
    }
    stored.result = KOVASDTimeMachineGet(&record.config);
    stored.afpOn = (record.config.flags & kAfpBit) != 0;
    stored.shares = sharesOf(record.config);
    return stored;
}

// Builds a new record for each store, so the shares given here replace the stored ones and are not
// added to them. A name refused by AppendShare ends it with -1 before Set runs, leaving the file
// untouched.
int store(bool afpOn, const std::vector<std::string> &shares) {
    Record record;
    if (KOVASDTimeMachineInit(&record.config) != 0 ||
        KOVASDTimeMachineEnableAFP(&record.config, afpOn ? 1 : 0) != 0) {
        return -1;
    }
    for (const std::string &share : shares) {
        if (KOVASDTimeMachineAppendShare(&record.config, share.c_str()) != 0) {
            return -1;
        }
    }
    // Set gets the record by value and the destructor frees the list right after, so Set must
    // neither free the list nor keep it.
    return KOVASDTimeMachineSet(record.config);
}

// gtest makes a new fixture object for each test, so each starts with its own root and no settings
// file.
class TimeMachine : public ::testing::Test {
  protected:
    TempRoot root;
};

TEST_F(TimeMachine, InitGivesAFreshRecordWithAnEmptyShareList) {
    // The flags start with their bits set, so the zero expected below must have been written by
    // Init. The stale values also show that Init does not need a zeroed record.
    TimeMachineConfig config = {0xFFFFFFFFu, nullptr, 0xFFFFFFFFu};
    ASSERT_EQ(KOVASDTimeMachineInit(&config), 0);
    EXPECT_EQ(config.flags, 0U);
    ASSERT_NE(config.shareList, nullptr);
    EXPECT_EQ(KORECSzListCount(config.shareList), 0);
    EXPECT_EQ(KORECSzListGet(config.shareList, 0), nullptr);
    EXPECT_EQ(KOVASDTimeMachineFree(&config), 0);
}

TEST_F(TimeMachine, AMissingSettingsFileReadsAsAfpOffWithoutShares) {
    Record record;
    ASSERT_EQ(KOVASDTimeMachineInit(&record.config), 0);
    // Worked through: 0x101 goes in, the missing file means AFP is off, Get clears bit 0 and 0x100
    // remains.
    record.config.flags = kAfpBit | 0x100; // Get owns bit 0 only
    ASSERT_EQ(KOVASDTimeMachineGet(&record.config), 0);
    EXPECT_EQ(record.config.flags, 0x100U);
    EXPECT_TRUE(sharesOf(record.config).empty());
    EXPECT_FALSE(root.exists(kSettingsPath)) << "reading created the file";
}

TEST_F(TimeMachine, WhatSetStoresAGetGivesBack) {
    const std::vector<std::string> shares = {"Backups", "Zweite Sicherung \xC3\xBC",
                                             "\xE6\x97\xA5\xE6\x9C\xAC"};
    ASSERT_EQ(store(true, shares), 0);
    // The switch comes first and the shares follow in list order, one line each, with their UTF-8
    // bytes unescaped.
    EXPECT_EQ(root.read(kSettingsPath), "afp_enabled=yes\n"
                                        "afp_share=Backups\n"
                                        "afp_share=Zweite Sicherung \xC3\xBC\n"
                                        "afp_share=\xE6\x97\xA5\xE6\x9C\xAC\n");
    Stored stored = loadStored();
    EXPECT_EQ(stored.result, 0);
    EXPECT_TRUE(stored.afpOn);
    EXPECT_EQ(stored.shares, shares);

    // An empty list removes the share lines of the first store, but the switch is still written
    // out as "no" instead of being dropped.
    ASSERT_EQ(store(false, {}), 0);
    EXPECT_EQ(root.read(kSettingsPath), "afp_enabled=no\n");
    stored = loadStored();
    EXPECT_FALSE(stored.afpOn);
    EXPECT_TRUE(stored.shares.empty());
}

TEST_F(TimeMachine, EnableAfpSetsAndClearsBitZeroOnly) {
    Record record;
    ASSERT_EQ(KOVASDTimeMachineInit(&record.config), 0);
    record.config.flags = 0x80;
    ASSERT_EQ(KOVASDTimeMachineEnableAFP(&record.config, 1), 0);
    EXPECT_EQ(record.config.flags, 0x81U);
    // A value other than 0 means on and is not merged into the flags: 7 leaves 0x81, where or-ing
    // it in would give 0x87.
    ASSERT_EQ(KOVASDTimeMachineEnableAFP(&record.config, 7), 0);
    EXPECT_EQ(record.config.flags, 0x81U);
    ASSERT_EQ(KOVASDTimeMachineEnableAFP(&record.config, 0), 0);
    EXPECT_EQ(record.config.flags, 0x80U);
    EXPECT_EQ(KOVASDTimeMachineEnableAFP(nullptr, 1), -1);
}

// Get does not merge: the unsaved share is gone afterwards, so a caller has to call Get before it
// appends.
TEST_F(TimeMachine, GetReplacesTheRecordsListWithTheStoredOne) {
    ASSERT_EQ(store(true, {"Stored"}), 0);
    Record record;
    ASSERT_EQ(KOVASDTimeMachineInit(&record.config), 0);
    ASSERT_EQ(KOVASDTimeMachineAppendShare(&record.config, "Unsaved"), 0);
    ASSERT_EQ(KOVASDTimeMachineGet(&record.config), 0);
    EXPECT_EQ(sharesOf(record.config), std::vector<std::string>{"Stored"});
}

// `before` is the file's content, `afpOn` and `shares` are what is stored over it, and `after` is
// the whole file expected then.
struct MergeCase {
    const char *name;
    std::string before;
    bool afpOn;
    std::vector<std::string> shares;
    std::string after;
};

class SettingsMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(SettingsMerge, KeepsOtherLinesByteForByte) {
    TempRoot root;
    root.write(kSettingsPath, GetParam().before);
    ASSERT_EQ(store(GetParam().afpOn, GetParam().shares), 0);
    EXPECT_EQ(root.read(kSettingsPath), GetParam().after);
}

// Old switch and share lines are removed and the new block stands where the first of them stood,
// or at the end if there was none. In the scattered case "afp_share=Old1" is first, so
// "afp_enabled=no" takes the top and the later lines of ours vanish. A missing final newline is
// added only when our block must follow that line. A line with leading blanks, a '#' or no '=' is
// not ours. The carriage return goes with a replaced line but stays on the others.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsMerge,
    ::testing::Values(
        MergeCase{
            "ours_replaced_in_place",
            "# Time Machine\nsmb_enabled=no\nafp_enabled=no\nsize_limit_gb=500\n",
            true,
            {"TM"},
            "# Time Machine\nsmb_enabled=no\nafp_enabled=yes\nafp_share=TM\nsize_limit_gb=500\n"},
        MergeCase{"scattered_lines_gathered_at_the_first",
                  "afp_share=Old1\nsmb_share=S\nafp_enabled=yes\nafp_share=Old2\nsize_limit_gb=1\n",
                  false,
                  {},
                  "afp_enabled=no\nsmb_share=S\nsize_limit_gb=1\n"},
        MergeCase{"no_lines_of_ours_appended",
                  "smb_enabled=yes\n",
                  true,
                  {"A", "B"},
                  "smb_enabled=yes\nafp_enabled=yes\nafp_share=A\nafp_share=B\n"},
        MergeCase{"last_line_without_newline_kept_before_ours",
                  "size_limit_gb=5",
                  true,
                  {"A"},
                  "size_limit_gb=5\nafp_enabled=yes\nafp_share=A\n"},
        MergeCase{"last_line_without_newline_after_ours",
                  "afp_enabled=no\nsize_limit_gb=5",
                  true,
                  {"A"},
                  "afp_enabled=yes\nafp_share=A\nsize_limit_gb=5"},
        MergeCase{"odd_lines_kept_exactly",
                  "smb_share=Name with = and \\ \r\n\n  afp_share=not "
                  "ours\n#afp_enabled=yes\nafp_enabled\n\t\n",
                  true,
                  {"A"},
                  "smb_share=Name with = and \\ \r\n\n  afp_share=not "
                  "ours\n#afp_enabled=yes\nafp_enabled\n\t\n"
                  "afp_enabled=yes\nafp_share=A\n"},
        MergeCase{"crlf_line_of_ours_replaced",
                  "afp_enabled=no\r\nsmb_enabled=yes\r\n",
                  true,
                  {},
                  "afp_enabled=yes\nsmb_enabled=yes\r\n"},
        MergeCase{"empty_file", "", false, {"A"}, "afp_enabled=no\nafp_share=A\n"}),
    CaseName());

TEST_F(TimeMachine, TheBundledSandboxFileKeepsItsOtherSettings) {
    const std::string others = "# Time Machine backup targets, kept by the settings pages.\n"
                               "smb_enabled=no\n"
                               "size_limit_gb=500\n";
    root.write(kSettingsPath, others + "afp_enabled=no\n");
    // Two stores in a row: the second has to replace the first one's block in place, so the file
    // does not grow with repeated saves.
    ASSERT_EQ(store(true, {"TimeMachine"}), 0);
    EXPECT_EQ(root.read(kSettingsPath), others + "afp_enabled=yes\nafp_share=TimeMachine\n");
    ASSERT_EQ(store(false, {}), 0);
    EXPECT_EQ(root.read(kSettingsPath), others + "afp_enabled=no\n");
}

// The reading counterpart of MergeCase: the content goes straight into the file, so it can hold
// forms that Set would not write.
struct ParseCase {
    const char *name;
    std::string content;
    bool afpOn;
    std::vector<std::string> shares;
};

class StoredSettings : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StoredSettings, ReadAsExpected) {
    TempRoot root;
    root.write(kSettingsPath, GetParam().content);
    Stored stored = loadStored();
    EXPECT_EQ(stored.result, 0);
    EXPECT_EQ(stored.afpOn, GetParam().afpOn);
    EXPECT_EQ(stored.shares, GetParam().shares);
}

// Just the exact "yes" turns the switch on, and the last switch line counts. A carriage return at
// the line's end is dropped, but blanks after '=' belong to the name: "afp_share= A = B " gives "
// A = B ", split at the first '=' alone. A last line without a newline still counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredSettings,
    ::testing::Values(
        ParseCase{
            "on_with_shares", "afp_enabled=yes\nafp_share=A\nafp_share=B\n", true, {"A", "B"}},
        ParseCase{"crlf_line_ends", "afp_enabled=yes\r\nafp_share=A\r\n", true, {"A"}},
        ParseCase{"only_exact_yes_is_on", "afp_enabled=YES\nafp_share=A\n", false, {"A"}},
        ParseCase{"no_switch_line_is_off", "afp_share=A\n", false, {"A"}},
        ParseCase{"last_switch_line_counts", "afp_enabled=yes\nafp_enabled=no\n", false, {}},
        ParseCase{"others_lines_ignored", "smb_share=S\n afp_share=X\n#afp_share=Y\n", false, {}},
        ParseCase{"share_with_blanks_and_equals", "afp_share= A = B \n", false, {" A = B "}},
        ParseCase{"no_final_newline", "afp_enabled=yes\nafp_share=Last", true, {"Last"}}),
    CaseName());

TEST_F(TimeMachine, AStoredNameThatCannotBeReadBackFailsGetAndLeavesTheRecordAlone) {
    // The names are empty or hold a control character. The one with a NUL needs its length, 14
    // (ten for "afp_share=" and four more), because a plain C string would end at the NUL. The
    // split literal keeps 'b' from being read as part of the hex escape.
    for (const std::string &bad :
         {std::string("afp_share=\n"),
          std::string("afp_share=a\x01"
                      "b\n"),
          std::string("afp_share=a\0b\n", 14), std::string("afp_share=\xFF\x7F\n"),
          std::string("afp_share=\xFF\xC2\x85\n")}) { // DEL, or a C1, beside a byte not UTF-8
        root.write(kSettingsPath, "afp_enabled=yes\nafp_share=Good\n" + bad);
        Record record;
        ASSERT_EQ(KOVASDTimeMachineInit(&record.config), 0);
        ASSERT_EQ(KOVASDTimeMachineAppendShare(&record.config, "Mine"), 0);
        // Kept to show that the record still holds the very same list, not an equal one built
        // anew.
        KORECSzList *before = record.config.shareList;
        // The switch and a good share stand before the bad line, yet neither reaches the record:
        // Get takes over the settings together or not at all.
        EXPECT_EQ(KOVASDTimeMachineGet(&record.config), -1) << bad;
        EXPECT_EQ(KORECErrGet(), KORECDEV_ERR_READ);
        EXPECT_EQ(record.config.shareList, before);
        EXPECT_EQ(record.config.flags, 0U);
        EXPECT_EQ(sharesOf(record.config), std::vector<std::string>{"Mine"});
    }
}

// Names another program stored in an old encoding: Get hands their bytes back.
const std::vector<std::string> kNamesNotUtf8 = {
    "Time\xFFMachine", // no UTF-8 byte
    "Caf\x8E",         // Mac Roman, a stray continuation byte
    "\xC0\xAF",        // an overlong '/', kept as two bytes
    "cut \xE2\x82",    // a sequence cut short
    "\xED\xA0\x80",    // a surrogate
};

// Unlike the names with control characters above, bytes that are merely not UTF-8 don't fail the
// load. The share "B" behind them shows that reading goes on after such a line.
TEST_F(TimeMachine, GetHandsBackAStoredNameThatIsNotUtf8AsItsBytes) {
    for (const std::string &name : kNamesNotUtf8) {
        root.write(kSettingsPath, "afp_enabled=yes\nafp_share=" + name + "\nafp_share=B\n");
        Stored stored = loadStored();
        EXPECT_EQ(stored.result, 0) << name;
        EXPECT_TRUE(stored.afpOn);
        EXPECT_EQ(stored.shares, (std::vector<std::string>{name, "B"}));
    }
}

// A record filled by Get, changed, and stored again; what the file then holds.
struct WriteBackCase {
    const char *name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*change)(TimeMachineConfig &config);
    int result;
    // Empty means that the file must still hold what it held before Set.
    std::string file;
};

class StoredNameNotUtf8 : public ::testing::TestWithParam<WriteBackCase> {};

// Such a name may be written back because the file holds it now; a new one in the same state is
// refused. Get fills the record first, so the list holds the stored name before the case changes
// it.
TEST_P(StoredNameNotUtf8, IsWrittenBackOnlyAsItIsStoredNow) {
    TempRoot root;
    const std::string stored = "smb_share=S\nafp_enabled=yes\nafp_share=Caf\x8E\nafp_share=B\n";
    root.write(kSettingsPath, stored);
    Record record;
    ASSERT_EQ(KOVASDTimeMachineInit(&record.config), 0);
    ASSERT_EQ(KOVASDTimeMachineGet(&record.config), 0);
    GetParam().change(record.config);
    EXPECT_EQ(KOVASDTimeMachineSet(record.config), GetParam().result);
    // The last error is looked at only after a failure, since a successful Set makes no promise
    // about it here.
    if (GetParam().result != 0) {
        EXPECT_EQ(KORECErrGet(), KORECDEV_ERR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(root.read(kSettingsPath), GetParam().file.empty() ? stored : GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredNameNotUtf8,
    ::testing::Values(
        WriteBackCase{"switched_off_keeps_it",
                      [](TimeMachineConfig &config) { KOVASDTimeMachineEnableAFP(&config, 0); }, 0,
                      "smb_share=S\nafp_enabled=no\nafp_share=Caf\x8E\nafp_share=B\n"},
        WriteBackCase{
            "a_share_appended_keeps_it",
            [](TimeMachineConfig &config) { KOVASDTimeMachineAppendShare(&config, "New"); }, 0,
            "smb_share=S\nafp_enabled=yes\nafp_share=Caf\x8E\nafp_share=B\n"
            "afp_share=New\n"},
        WriteBackCase{"replaced_by_a_fresh_list",
                      [](TimeMachineConfig &config) {
                          // The record owns its list, so the old one is freed before its pointer
                          // is replaced; Free will later release the new one.
                          KORECSzListFree(config.shareList);
                          config.shareList = KORECSzListAlloc();
                          KOVASDTimeMachineAppendShare(&config, "Caf\xC3\xA9");
                      },
                      0, "smb_share=S\nafp_enabled=yes\nafp_share=Caf\xC3\xA9\n"},
        // Past AppendShare, a name not stored now is refused as a new one is.
        WriteBackCase{
            "another_name_not_utf8_is_refused",
            [](TimeMachineConfig &config) { KORECSzListAdd(&config.shareList, "Caf\x8F"); }, -1,
            ""},
        WriteBackCase{
            "a_control_character_is_refused",
            [](TimeMachineConfig &config) { KORECSzListAdd(&config.shareList, "Caf\x8E\n"); }, -1,
            ""}),
    CaseName());

// Set compares with the file at the time of the write, not with what Get once saw. "Caf\x8E" was
// legitimate when loaded, but the file now holds "Other", so the name counts as new and is
// refused, and the other writer's settings stay.
TEST_F(TimeMachine, ANameNotUtf8GoneFromTheFileIsNotWrittenBackByAStaleRecord) {
    root.write(kSettingsPath, "afp_enabled=yes\nafp_share=Caf\x8E\n");
    Record record;
    ASSERT_EQ(KOVASDTimeMachineInit(&record.config), 0);
    ASSERT_EQ(KOVASDTimeMachineGet(&record.config), 0);
    ASSERT_EQ(store(true, {"Other"}), 0); // another writer replaced it meanwhile
    EXPECT_EQ(KOVASDTimeMachineSet(record.config), -1);
    EXPECT_EQ(KORECErrGet(), KORECDEV_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(root.read(kSettingsPath), "afp_enabled=yes\nafp_share=Other\n");
}

TEST_F(TimeMachine, AnUnreadableSettingsFileFailsGetAndSet) {
    // Writing a file below the settings path makes that path a folder. Reading it then fails for a
    // reason other than absence, so it must not be taken for a missing file with AFP off.
    root.write(std::string(kSettingsPath) + "/placeholder", ""); // a folder in place of the file
    Stored stored = loadStored();
    EXPECT_EQ(stored.result, -1);
    // Set has to read the file to keep the lines of others, so it reports the read error instead
    // of writing a file without them.
    EXPECT_EQ(store(true, {"A"}), -1);
    EXPECT_EQ(KORECErrGet(), KORECDEV_ERR_READ);
}

TEST_F(TimeMachine, AFailedWriteLeavesTheFileAsItWas) {
    root.write(kSettingsPath, "smb_enabled=yes\nafp_enabled=no\n");
    // The fault is set right before the store, to hit its rename. The old content survives because
    // the new one replaces the file only through that last step.
    KORECDevInjectFault(KORECDEV_FAULT_RENAME, EIO);
    EXPECT_EQ(store(true, {"A"}), -1);
    EXPECT_EQ(root.read(kSettingsPath), "smb_enabled=yes\nafp_enabled=no\n");
}

class ShareName : public ::testing::TestWithParam<std::string> {};

// The refusal must come before the list is touched, so the count stays 0 and the record can still
// be used.
TEST_P(ShareName, ThatIsInvalidIsRefusedAndNotAppended) {
    TempRoot root;
    Record record;
    ASSERT_EQ(KOVASDTimeMachineInit(&record.config), 0);
    EXPECT_EQ(KOVASDTimeMachineAppendShare(&record.config, GetParam().c_str()), -1);
    EXPECT_EQ(KORECErrGet(), KORECDEV_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(KORECSzListCount(record.config.shareList), 0);
}

// Refused are the empty name, control characters (DEL and the C1 range included) and bytes that
// are not well-formed UTF-8. A newline would break the one-line-per-share format. Stored names are
// treated more leniently than these new ones: Get accepts ill-formed bytes that AppendShare does
// not.
INSTANTIATE_TEST_SUITE_P(Invalid, ShareName,
                         ::testing::Values(std::string(""), std::string("new\nline"),
                                           std::string("cr\r"), std::string("tab\tname"),
                                           std::string("\x01"), std::string("del\x7F"),
                                           std::string("c1 \xC2\x85"),  // NEXT LINE, a C1 control
                                           std::string("\xFF"),         // no UTF-8 byte
                                           std::string("\x80x"),        // stray continuation
                                           std::string("\xC0\xAF"),     // overlong '/'
                                           std::string("\xE0\x80\xAF"), // overlong, three bytes
                                           std::string("\xED\xA0\x80"), // surrogate
                                           std::string("\xF4\x90\x80\x80"), // above U+10FFFF
                                           std::string("cut \xE2\x82")),    // sequence cut short
                         case_names::fromText);

class ValidShareName : public ::testing::TestWithParam<std::string> {};

// Goes through both directions, so a name changed by either the writing or the reading is caught.
TEST_P(ValidShareName, IsAppendedAndStoredAsIs) {
    TempRoot root;
    ASSERT_EQ(store(true, {GetParam()}), 0);
    EXPECT_EQ(loadStored().shares, std::vector<std::string>{GetParam()});
}

// Several rows sit right beside a refused one: U+00A0 is the first character past the C1 range,
// and U+10FFFF is the last code point, where "\xF4\x90\x80\x80" is one too far. U+FFFD is a valid
// character in its own right and must not be mistaken for a decoding error. The blank at the end
// and the '=' must come back unchanged.
INSTANTIATE_TEST_SUITE_P(Valid, ValidShareName,
                         ::testing::Values(std::string("a"), std::string("With blanks "),
                                           std::string("x=y\\z"),
                                           std::string("Gr\xC3\xBC\xC3\x9F"
                                                       "e"),
                                           std::string("\xC2\xA0nbsp"), std::string("\xEF\xBF\xBD"),
                                           std::string("\xF0\x9F\x98\x80"),
                                           std::string("\xF4\x8F\xBF\xBF")),
                         case_names::fromText);

// The record is properly initialised, so the refusal of a null name can be put down to the name
// alone.
TEST_F(TimeMachine, NullArgumentsAreRefused) {
    Record record;
    ASSERT_EQ(KOVASDTimeMachineInit(&record.config), 0);
    EXPECT_EQ(KOVASDTimeMachineInit(nullptr), -1);
    EXPECT_EQ(KOVASDTimeMachineGet(nullptr), -1);
    EXPECT_EQ(KOVASDTimeMachineAppendShare(nullptr, "A"), -1);
    EXPECT_EQ(KOVASDTimeMachineAppendShare(&record.config, nullptr), -1);
    EXPECT_EQ(KOVASDTimeMachineFree(nullptr), -1);
    EXPECT_EQ(KORECSzListCount(record.config.shareList), 0);
}

// A null list means that Init has not run. Get and AppendShare refuse such a record and do not
// allocate a list for it, so the pointer stays null.
TEST_F(TimeMachine, ARecordWithoutInitCannotBeFilled) {
    TimeMachineConfig config = {0, nullptr, 0};
    EXPECT_EQ(KOVASDTimeMachineGet(&config), -1);
    EXPECT_EQ(KOVASDTimeMachineAppendShare(&config, "A"), -1);
    EXPECT_EQ(config.shareList, nullptr);
}

// Here Set differs from Get and AppendShare: it takes a null list as an empty one and drops the
// stored share. The record holds no list, so there is nothing to free at the end.
TEST_F(TimeMachine, SetOfARecordWithoutListStoresNoShares) {
    ASSERT_EQ(store(true, {"A"}), 0);
    TimeMachineConfig config = {kAfpBit, nullptr, 0};
    ASSERT_EQ(KOVASDTimeMachineSet(config), 0);
    EXPECT_EQ(root.read(kSettingsPath), "afp_enabled=yes\n");
}

TEST_F(TimeMachine, SetRefusesANameThatBypassedAppendShare) {
    root.write(kSettingsPath, "afp_enabled=no\n");
    Record record;
    ASSERT_EQ(KOVASDTimeMachineInit(&record.config), 0);
    // Written out as it is, this name would become two lines, and the second would turn the switch
    // on, as the last switch line counts. Set therefore checks the names itself and does not rely
    // on AppendShare having done so.
    ASSERT_EQ(KORECSzListAdd(&record.config.shareList, "evil\nafp_enabled=yes"), 0);
    EXPECT_EQ(KOVASDTimeMachineSet(record.config), -1);
    EXPECT_EQ(root.read(kSettingsPath), "afp_enabled=no\n");
}

TEST_F(TimeMachine, FreeReleasesAndZeroesTheRecord) {
    TimeMachineConfig config = {0, nullptr, 0};
    ASSERT_EQ(KOVASDTimeMachineInit(&config), 0);
    ASSERT_EQ(KOVASDTimeMachineEnableAFP(&config, 1), 0);
    ASSERT_EQ(KOVASDTimeMachineAppendShare(&config, "A"), 0);
    EXPECT_EQ(KOVASDTimeMachineFree(&config), 0);
    EXPECT_EQ(config.flags, 0U);
    EXPECT_EQ(config.shareList, nullptr);
    EXPECT_EQ(config.reserved, 0U);
    // Freeing twice works because the first call cleared the list pointer along with the flags.
    EXPECT_EQ(KOVASDTimeMachineFree(&config), 0) << "a freed record is an all-zero one";
}

// This is what lets Record's destructor run on a record that Init did not fill.
TEST_F(TimeMachine, FreeAcceptsAnAllZeroRecord) {
    TimeMachineConfig config = {0, nullptr, 0};
    EXPECT_EQ(KOVASDTimeMachineFree(&config), 0);
    EXPECT_EQ(config.shareList, nullptr);
}

TEST_F(TimeMachine, AFailedInitLeavesTheRecordAsItWasAndFreeAcceptsIt) {
    TimeMachineConfig config = {0, nullptr, 0};
    // The counter proves that the failure came from the injected fault: it must rise by exactly
    // one, for the list that Init tries to allocate.
    int callsBefore = list_alloc_fault::calls();
    list_alloc_fault::failNext(1);
    EXPECT_EQ(KOVASDTimeMachineInit(&config), -1);
    ASSERT_EQ(list_alloc_fault::calls(), callsBefore + 1) << "Init did not allocate its list";
    EXPECT_EQ(config.flags, 0U);
    EXPECT_EQ(config.shareList, nullptr);
    EXPECT_EQ(config.reserved, 0U);
    EXPECT_EQ(KOVASDTimeMachineFree(&config), 0);

    // With values other than zero, the test shows that a failed Init writes nothing; on the zeroed
    // record above, a reset before the failure would go unseen.
    TimeMachineConfig used = {kAfpBit, nullptr, 0x55};
    list_alloc_fault::failNext(1);
    EXPECT_EQ(KOVASDTimeMachineInit(&used), -1);
    EXPECT_EQ(used.flags, kAfpBit);
    EXPECT_EQ(used.reserved, 0x55U);
}

TEST_F(TimeMachine, AFailedAllocationInGetLeavesTheRecordAlone) {
    ASSERT_EQ(store(true, {"Stored"}), 0);
    Record record;
    ASSERT_EQ(KOVASDTimeMachineInit(&record.config), 0);
    ASSERT_EQ(KOVASDTimeMachineAppendShare(&record.config, "Mine"), 0);
    // Set after Init and AppendShare, so that the failing allocation is the one in Get. The record
    // keeps "Mine" and its flags, so Get has to build its new list before it lets go of the old
    // one.
    list_alloc_fault::failNext(1);
    EXPECT_EQ(KOVASDTimeMachineGet(&record.config), -1);
    EXPECT_EQ(record.config.flags, 0U);
    EXPECT_EQ(sharesOf(record.config), std::vector<std::string>{"Mine"});
}

// Writers (threads and processes) store their own share lists while a
// reader keeps loading: every load parses and shows one writer's whole list.
constexpr int kWriterThreads = 3;
constexpr int kWriterProcesses = 2;
// With three threads and two processes this makes 5 * 25 = 125 stores, a number the reader's loop
// competes with.
constexpr int kStoresPerWriter = 25;
// Holds no line of ours, so the stores put their block behind it and it must stay the file's
// beginning.
const std::string kOtherSettings = "# kept\nsmb_enabled=yes\nsize_limit_gb=500\n";

// The writer's name is in each share, so a list mixed from two writers, or cut short, equals none
// of the expected ones.
std::vector<std::string> writerShares(const std::string &writer) {
    return {writer + "-first", writer + "-second", writer + "-third"};
}

// WNOHANG makes waitid return 0 with si_pid still 0 while the child runs. WNOWAIT leaves an ended
// child to be collected, so it can be asked again and the waitpid at the end still gets its
// status.
bool stillRunning(pid_t child) {
    siginfo_t info = {};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

TEST_F(TimeMachine, ConcurrentSetsNeverTearTheFile) {
    root.write(kSettingsPath, kOtherSettings);
    // Begins with the empty list, which a load sees before the first store is done.
    std::vector<std::vector<std::string>> possible = {{}};
    std::vector<pid_t> children;
    // The processes are forked before the threads start: a child forked from a process with
    // several threads may hold locks whose owners do not exist in it.
    for (int p = 0; p < kWriterProcesses; ++p) {
        std::string writer = "process" + std::to_string(p);
        possible.push_back(writerShares(writer));
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // A failed expectation in the child would not reach the parent's results, so the child
        // reports through its exit status. It leaves with _exit, which skips the fixture's
        // destructor and the rest of the test run.
        if (child == 0) {
            bool ok = true;
            for (int i = 0; i < kStoresPerWriter && ok; ++i) {
                ok = store(true, writerShares(writer)) == 0;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    std::atomic<int> threadsRunning{kWriterThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriterThreads; ++t) {
        std::string writer = "thread" + std::to_string(t);
        // `possible` is changed and read by the main thread alone. The new thread gets its own
        // copy of `writer`, as the loop's string is gone after this pass.
        possible.push_back(writerShares(writer));
        writers.emplace_back([writer, &threadsRunning] {
            for (int i = 0; i < kStoresPerWriter; ++i) {
                EXPECT_EQ(store(true, writerShares(writer)), 0) << writer;
            }
            // Counted down after the last store, so 0 means that no thread will write again.
            --threadsRunning;
        });
    }

    int loads = 0;
    int failedLoads = 0;
    int mixedLoads = 0;
    for (bool writing = true; writing; ++loads) {
        // Asked before the load, not after it, so the loop ends with one load made when the
        // writers had finished.
        writing = threadsRunning > 0 || std::any_of(children.begin(), children.end(), stillRunning);
        Stored stored = loadStored();
        // Failures are counted and checked once after the loop, so a broken store gives one
        // message with the totals instead of one for each load.
        failedLoads += stored.result == 0 ? 0 : 1;
        mixedLoads +=
            std::find(possible.begin(), possible.end(), stored.shares) == possible.end() ? 1 : 0;
    }
    for (std::thread &writer : writers) {
        writer.join();
    }
    for (pid_t child : children) {
        int status = 0;
        // Collects the child that stillRunning left waiting; a crash fails the check as well,
        // because WIFEXITED is false then.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer process failed";
    }
    EXPECT_EQ(failedLoads, 0) << "of " << loads << " loads";
    EXPECT_EQ(mixedLoads, 0) << "of " << loads << " loads saw a list no writer stored";

    std::string content = root.read(kSettingsPath);
    ASSERT_EQ(content.compare(0, kOtherSettings.size(), kOtherSettings), 0) << content;
    Stored last = loadStored();
    EXPECT_TRUE(last.afpOn);
    // Skips the empty list at the front: after the stores, the file must show the shares of one of
    // the writers.
    EXPECT_NE(std::find(possible.begin() + 1, possible.end(), last.shares), possible.end());
    // Builds the text that belongs to the last loaded list. Comparing it with the rest of the file
    // shows that there is one block of ours, with nothing left over from the other stores.
    std::string expectedTail = "afp_enabled=yes\n";
    for (const std::string &share : last.shares) {
        expectedTail += "afp_share=" + share + "\n";
    }
    EXPECT_EQ(content.substr(kOtherSettings.size()), expectedTail);
}

} // namespace
