// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// What the library relies on of the platform (platform/*.h), one table of cases
// run against both the scriptable fake and the stand-ins, so that the two
// readings of the headers cannot drift apart unseen.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovacore.h"
#include "kovanetsdk.h"
#include "kovasdk.h"
#include "kovasdutils.h"
#include "kovasystemd.h"
#include "platform_world.h"
#include "table_rows.h"

namespace {

using contract::World;

const std::string kAfpConf = "/etc/afp.conf";
const std::string kAfpdConf = "/usr/kova/etc/afpd.conf";
const std::string kAfpServerProgram = "/usr/kova/sbin/afpd";
// Put into a buffer before a read, so that a call that writes nothing can be told from one that
// writes an empty string.
constexpr const char *kUntouched = "untouched";

// One row of the table: given sets the state up through World, then check calls the platform and
// asserts. check gets no World, so it sees that state only through the platform's own functions,
// and the same row fits both worlds.
struct ContractCase {
    const char *name;
    std::function<void(World &)> given;
    std::function<void()> check;
};

// Returns the buffer whatever the call's result was, so a case can check both: with no key stored,
// result is 0 and the returned string is still "untouched".
std::string keyValueRead(int &result) {
    char value[1024];
    std::strcpy(value, kUntouched);
    result = KORECFileGetKeyValue(kAfpConf.c_str(), "disconnect time", value, sizeof value, 0);
    return value;
}

std::string lineRead(int &result) {
    char line[2048];
    std::strcpy(line, kUntouched);
    result = KORECFileGetLine(kAfpdConf.c_str(), "-nouservol", line, sizeof line, 0);
    return line;
}

// capacity is what the call is told, while the array behind it has 32 records, so capacity must
// not go above 32. A capacity of 2 leaves 30 spare records behind the ones the call may fill.
std::vector<std::string> interfacesListed(int capacity, int &result) {
    std::vector<KORENetInterfaceInfo> records(32);
    result = KORENetGetInterfaceInfo(records.data(), capacity, 2);
    std::vector<std::string> names;
    // Bounded by both numbers: a negative result gives an empty list, and a result above capacity
    // never makes the loop read records the call had no room to fill.
    for (int i = 0; i < result && i < capacity; ++i) {
        names.push_back(records[static_cast<size_t>(i)].name);
    }
    return names;
}

// The Time Machine record as the getter reads it: Init of a zeroed record, Get, Free.
struct StoredTimeMachine {
    int initResult = 0;
    int getResult = 0;
    bool afpOn = false;
    std::vector<std::string> shares; // up to the first null entry
    bool beyondLastIsNull = false;
};

// Copies all it needs into plain values before KOVASDTimeMachineFree, since the list's strings
// must not be read once the record is freed. The results of Init and Get are kept rather than
// asserted here, so each case decides which of them it checks.
StoredTimeMachine readTimeMachine() {
    StoredTimeMachine stored;
    TimeMachineConfig config{};
    stored.initResult = KOVASDTimeMachineInit(&config);
    stored.getResult = KOVASDTimeMachineGet(&config);
    // Only bit 0 tells whether AFP is on; the other bits are masked away, so flags of 3 read as on
    // and flags of 2 as off.
    stored.afpOn = (config.flags & 1u) != 0;
    int index = 0;
    // The list has no count: the first null ends it. With two shares the loop stops at index 2.
    for (const char *share; (share = KORECSzListGet(config.shareList, index)) != nullptr; ++index) {
        stored.shares.push_back(share);
    }
    // Asks one index past the null that ended the loop, index 3 for two shares, so the list must
    // answer null well beyond its end and not just at it.
    stored.beyondLastIsNull = KORECSzListGet(config.shareList, index + 1) == nullptr;
    KOVASDTimeMachineFree(&config);
    return stored;
}

// Rows with an empty given need no state beyond a fresh World. Each check has to hold for scripted
// replies as well as for files, so it asserts only what callers depend on, such as "not -1" where
// the exact success value does not matter.
const std::vector<ContractCase> kCases = {
    // ---- key/value files: above 0 found, 0 no key with nothing written, -1 failure ----
    {"aStoredKeyIsAboveZeroWithItsValue",
     [](World &world) { world.storedKey(kAfpConf, "disconnect time", "48"); },
     [] {
         int result = 0;
         std::string value = keyValueRead(result);
         EXPECT_GT(result, 0);
         EXPECT_EQ(value, "48");
     }},
    {"aMissingKeyIsZeroAndWritesNothing",
     [](World &world) { world.missingKey(kAfpConf, "disconnect time"); },
     [] {
         int result = -7;
         std::string value = keyValueRead(result);
         EXPECT_EQ(result, 0);
         // The prefilled text must survive: a caller may have put a default into the buffer before
         // the call.
         EXPECT_EQ(value, kUntouched);
     }},
    {"anUnreadableKeyFileIsMinusOne", [](World &world) { world.unreadableFile(kAfpConf); },
     [] {
         int result = 0;
         keyValueRead(result);
         EXPECT_EQ(result, -1);
     }},
    // ---- line files: the line with its end, -1 failure ----
    {"theLineThatHoldsThePatternIsReadWithItsEnd",
     [](World &world) { world.storedLine(kAfpdConf, "srv1:AFPServer@Sales -nouservol -tcp"); },
     [] {
         int result = -1;
         std::string line = lineRead(result);
         EXPECT_NE(result, -1);
         // The sandbox file has a comment line before this one, so there the read must search for
         // the pattern instead of taking the first line. The newline belongs to the result.
         EXPECT_EQ(line, "srv1:AFPServer@Sales -nouservol -tcp\n");
     }},
    {"aMissingLineFileIsMinusOne", [](World &world) { world.missingFile(kAfpdConf); },
     [] {
         int result = 0;
         lineRead(result);
         EXPECT_EQ(result, -1);
     }},
    // ---- locks: taken and released with the values the library passes ----
    {"theZoneListLockIsTakenAndReleased", [](World &) {},
     [] {
         // The release value is the lock value with its low byte cleared: 0x1005 is released with
         // 0x1000, and 0x1806 below with 0x1800.
         EXPECT_NE(KORECFileLock(0x1005, 5), -1);
         EXPECT_NE(KORECFileUnlock(0x1000), -1);
     }},
    {"theAppleTalkLockIsTakenAndReleased", [](World &) {},
     [] {
         EXPECT_NE(KORECFileLock(0x1806, 5), -1);
         EXPECT_NE(KORECFileUnlock(0x1800), -1);
     }},
    // ---- processes: exit status, negative when the program cannot run ----
    {"aProgramThatRunsGivesItsExitStatus",
     [](World &world) { world.program(kAfpServerProgram, 0); },
     [] {
         EXPECT_EQ(KORECExec(kAfpServerProgram.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
     }},
    {"aFailingProgramIsNoNegativeResult", [](World &world) { world.program(kAfpServerProgram, 3); },
     [] {
         // A status of 3 comes back as a positive 3, which keeps a program that ran and failed
         // apart from one that could not be started, whose result is negative.
         EXPECT_EQ(KORECExec(kAfpServerProgram.c_str(), nullptr, nullptr, nullptr, nullptr), 3);
     }},
    {"aMissingProgramIsNegative", [](World &world) { world.missingProgram(kAfpServerProgram); },
     [] {
         EXPECT_LT(KORECExec(kAfpServerProgram.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
     }},
    {"endingAProcessThatDoesNotRunIsNoFailure", [](World &) {},
     [] { EXPECT_NE(KORECKill("afpd", 0), -1); }},
    // ---- last error ----
    {"theRecordedLastErrorIsReadBack", [](World &) {},
     [] {
         KORECErrSetEx(0x0D00, "afputil_set_zone", 24);
         EXPECT_EQ(KORECErrGet(), 0x0D00);
     }},
    // ---- string hashes: own copies of the keys, a handle that may move ----
    {"aHashKeepsItsOwnCopiesWhereverItMoves", [](World &) {},
     [] {
         KORECSzHash *hash = KORECSzHashAlloc(512);
         ASSERT_NE(hash, nullptr);
         // One buffer serves as key and value for every entry, so a hash that stored pointers
         // instead of copies would have all its entries show the same text. The longest text,
         // "overwritten", needs 12 of the 16 bytes.
         char reused[16];
         for (int i = 0; i < 600; ++i) { // past the size hint, so a hash that grows has grown
             std::snprintf(reused, sizeof reused, "eth%d", i);
             // The handle goes in by address because setting a value may replace the hash; a copy
             // of the old pointer must not be used afterwards.
             ASSERT_NE(KORECSzHashSetValue(&hash, reused, reused), -1);
         }
         // Changes the buffer after the last insertion. A stored value pointing into it would now
         // read "overwritten" instead of "eth0", and a stored key would make the last lookup below
         // succeed.
         std::strcpy(reused, "overwritten");
         const char *value = KORECSzHashGetValue(hash, "eth0");
         ASSERT_NE(value, nullptr);
         EXPECT_STREQ(value, "eth0");
         EXPECT_NE(KORECSzHashGetValue(hash, "eth599"), nullptr);
         // The loop ends at i = 599, so this is the first key that was never set.
         EXPECT_EQ(KORECSzHashGetValue(hash, "eth600"), nullptr);
         EXPECT_EQ(KORECSzHashGetValue(hash, "overwritten"), nullptr);
         KORECSzHashFree(hash);
     }},
    // ---- Time Machine record and its share list ----
    {"theStoredSharesAreTheListInOrder",
     [](World &world) {
         world.timeMachine(true, {"Backups", "Other"});
     },
     [] {
         StoredTimeMachine stored = readTimeMachine();
         EXPECT_GE(stored.initResult, 0);
         EXPECT_GE(stored.getResult, 0);
         EXPECT_TRUE(stored.afpOn);
         EXPECT_EQ(stored.shares, (std::vector<std::string>{"Backups", "Other"}));
         EXPECT_TRUE(stored.beyondLastIsNull);
     }},
    {"timeMachineOverAfpOffIsBitZeroClear", [](World &world) { world.timeMachine(false, {}); },
     [] {
         StoredTimeMachine stored = readTimeMachine();
         EXPECT_GE(stored.getResult, 0);
         // Off and without shares still counts as a successful read: the result is not negative,
         // and only the flag and the empty list tell the state.
         EXPECT_FALSE(stored.afpOn);
         EXPECT_TRUE(stored.shares.empty());
     }},
    {"aNullListHasNoEntry", [](World &) {}, [] { EXPECT_EQ(KORECSzListGet(nullptr, 0), nullptr); }},
    {"freeTakesAZeroedRecordAndLeavesItZeroed", [](World &) {},
     [] {
         TimeMachineConfig config{};
         KOVASDTimeMachineFree(&config);
         EXPECT_EQ(config.flags, 0u);
         EXPECT_EQ(config.shareList, nullptr);
     }},
    {"aFreshRecordSwitchedOnHoldsTheAppendedShare", [](World &) {},
     [] {
         // Builds a record without reading stored settings: Init comes first, then the switch and
         // the share are set on the same record.
         TimeMachineConfig config{};
         EXPECT_GE(KOVASDTimeMachineInit(&config), 0);
         EXPECT_GE(KOVASDTimeMachineEnableAFP(&config, 1), 0);
         EXPECT_GE(KOVASDTimeMachineAppendShare(&config, "New"), 0);
         EXPECT_EQ(config.flags & 1u, 1u);
         const char *first = KORECSzListGet(config.shareList, 0);
         ASSERT_NE(first, nullptr);
         EXPECT_STREQ(first, "New");
         KOVASDTimeMachineFree(&config);
     }},
    // ---- network information, selector 2 ----
    {"theReportedInterfacesAreListedInOrder",
     [](World &world) {
         world.reportedInterfaces({"eth0", "eth1"});
     },
     [] {
         int result = 0;
         EXPECT_EQ(interfacesListed(32, result), (std::vector<std::string>{"eth0", "eth1"}));
         EXPECT_EQ(result, 2);
     }},
    {"aListLongerThanTheArrayFillsTheArray",
     [](World &world) {
         world.reportedInterfaces({"eth0", "eth1", "eth2"});
     },
     [] {
         int result = 0;
         EXPECT_EQ(interfacesListed(2, result), (std::vector<std::string>{"eth0", "eth1"}));
         // The result counts the records written, 2, not the 3 interfaces that exist, so a caller
         // cannot learn from it that the list was cut.
         EXPECT_EQ(result, 2);
     }},
    {"noInterfaceIsZero", [](World &world) { world.reportedInterfaces({}); },
     [] {
         int result = -1;
         interfacesListed(32, result);
         EXPECT_EQ(result, 0);
     }},
    // ---- service manager: exactly 1 is yes, switches are truth values ----
    {"anEnabledUnitIsOne", [](World &world) { world.unitEnabled("bonjour", true); },
     [] { EXPECT_EQ(KOVACSystemdEnableStatusGet("bonjour"), 1); }},
    {"aDisabledUnitIsNotOne", [](World &world) { world.unitEnabled("bonjour", false); },
     [] { EXPECT_NE(KOVACSystemdEnableStatusGet("bonjour"), 1); }},
    {"switchingAUnitOnAndOffSucceeds", [](World &world) { world.unitEnabled("bonjour", false); },
     [] {
         // Starts from a disabled unit and undoes its own steps in reverse order, stop before
         // disable. These results are truth values, unlike the enable status, where only 1 means
         // yes.
         EXPECT_TRUE(KOVACSystemdEnable("bonjour"));
         EXPECT_TRUE(KOVACSystemdStart("bonjour"));
         EXPECT_TRUE(KOVACSystemdStop("bonjour"));
         EXPECT_TRUE(KOVACSystemdDisable("bonjour"));
     }},
    // ---- UTF-8 comparison, event log ----
    {"sharesDifferingInLetterCaseCompareEqual", [](World &) {},
     [] {
         EXPECT_EQ(KORECUnicodeUTF8StrCaseCmp("Backups", "BACKUPS"), 0);
         // "Backup" is a prefix of "Backups", so a comparison that stopped at the end of the
         // shorter string would wrongly report them equal.
         EXPECT_NE(KORECUnicodeUTF8StrCaseCmp("Backups", "Backup"), 0);
     }},
    {"theBonjourEventIsWritten", [](World &) {},
     [] { EXPECT_EQ(KOVALogSet1(2, 1, 0x11800508u, "Bonjour Printer Broadcast", "", "", ""), 0); }},
};

class PlatformContract : public testing::TestWithParam<ContractCase> {};

TEST_P(PlatformContract, holds) {
    // Built anew for each row, which resets the fake or makes a new sandbox root, and alive until
    // check has finished, so no row sees the state of another.
    World world;
    GetParam().given(world);
    GetParam().check();
}

// The empty first argument leaves the test names without an instantiation prefix.
INSTANTIATE_TEST_SUITE_P(, PlatformContract, testing::ValuesIn(kCases), CaseName());

} // namespace
