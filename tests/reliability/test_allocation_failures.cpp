// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Every allocation of a call fails in turn: the k-th for k = 1, 2, ... until the
// call makes fewer than k. Each run gives the call's failure result, or its
// whole success; it leaks no block, holds no lock, and a failed write changes
// no file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kovaafp.h"
#include "kovacore.h"
#include "kovacore_dev.h"
#include "kovanetsdk.h"
#include "kovasdk.h"
#include "kovasdutils.h"
#include "kovasystemd.h"
#include "libc_faults.h"
#include "reliability_support.h"
#include "sandbox_snapshot.h"
#include "temp_root.h"

namespace reliability {
namespace {

using testing_support::TempRoot;

// noLockHeld shifts these into the argument of the lock calls: 0x18 becomes 0x1802 to lock and
// 0x1800 to unlock, the same resource that the CoreLock entry takes as 0x1806.
constexpr int kLockResources[] = {0x10, 0x18};
// Far more than any of these calls makes: a sweep that reaches it never ends.
constexpr long kAllocationLimit = 100000;
constexpr int kHashEntries = 40;
constexpr int kListEntries = 20;

// True when the calling thread can take every lock the library uses: none is held.
bool noLockHeld() {
    for (int resource : kLockResources) {
        if (KORECFileLock(resource << 8 | 0x02, 0) != 0 || KORECFileUnlock(resource << 8) != 0) {
            return false;
        }
    }
    return true;
}

// Other is a result that is neither: a wrong code, a success with wrong data, or a failure that
// touched its output. The sweep stops on it.
enum class Outcome { Failure, WholeSuccess, Other };

// What a failed run may have changed: nothing, or (for a call of several steps that
// undoes none) only the files it writes.
enum class Effects { None, OneWrite, Steps };

struct SweptCall {
    const char *label;
    // An allocation of the test's own would be numbered among those of the library, so results go
    // into the static buffers below, and judge does the work that allocates.
    std::function<int()> call; // runs while allocations fail; must not allocate itself
    std::function<Outcome(int result)> judge; // after the run, when allocating is fine again
    Effects effects;
    std::set<std::string> files; // the files a run of several steps may change
};

// GoogleTest finds this by its name and the argument's namespace and uses it to print the
// parameter in place of its raw bytes.
void PrintTo(const SweptCall &swept, std::ostream *out) {
    *out << swept.label;
}

std::function<Outcome(int)> resultIs(int success, int failure) {
    return [success, failure](int result) {
        return result == success   ? Outcome::WholeSuccess
               : result == failure ? Outcome::Failure
                                   : Outcome::Other;
    };
}

// Results that the call's judge reads once the run is over.
KOVAAppleZone zoneSentinel;
// The sentinel's address marks an output that the call has not set. A null pointer could not do
// that, as null also stands for an empty list.
KOVAAppleZone *zoneList = &zoneSentinel;
char textResult[512];
int numberResult;
KORENetInterfaceInfo interfaceRecords[32];

int listZones() {
    zoneList = &zoneSentinel;
    return KOVAAppleZoneGet(nullptr, &zoneList);
}

// A failure must leave zoneList at the sentinel. A success that left it there gives no names and
// so ends as Other, and the sentinel itself is not passed to KOVAAppleZoneFree. The list is freed
// here, before the sweep counts the live blocks, or it would look like a leak.
Outcome judgeZoneList(int result) {
    if (result == -1) {
        return zoneList == &zoneSentinel ? Outcome::Failure : Outcome::Other;
    }
    std::vector<std::string> names;
    for (const KOVAAppleZone *zone = zoneList == &zoneSentinel ? nullptr : zoneList;
         zone != nullptr; zone = zone->next) {
        names.push_back(zone->name);
    }
    if (zoneList != &zoneSentinel) {
        KOVAAppleZoneFree(zoneList);
    }
    return result == 0 && names == std::vector<std::string>{"Sales", "Lab"} ? Outcome::WholeSuccess
                                                                            : Outcome::Other;
}

// A hash filled, read and freed: 1 when every entry went in and reads back, 0 when the
// hash or an insert failed (a failed insert leaves the hash valid).
int fillHash() {
    // The hash is asked for with 4 and then given 40 entries. Inserts take the address of the
    // pointer and may change it, so the hash must be read and freed through this variable.
    KORECSzHash *hash = KORECSzHashAlloc(4);
    if (hash == nullptr) {
        return 0;
    }
    int whole = 1;
    char key[16];
    for (int i = 0; i < kHashEntries; ++i) {
        std::snprintf(key, sizeof key, "key%d", i);
        // The &= keeps a failure: one failed insert makes whole 0 for good, while the later
        // inserts still run on the hash it left behind. Reading back is skipped then. A value that
        // reads back wrong gives -2, which resultIs(1, 0) judges as Other.
        whole &= KORECSzHashSetValue(&hash, key, key) == 0 ? 1 : 0;
    }
    for (int i = 0; i < kHashEntries && whole == 1; ++i) {
        std::snprintf(key, sizeof key, "key%d", i);
        const char *value = KORECSzHashGetValue(hash, key);
        whole = value != nullptr && std::strcmp(value, key) == 0 ? 1 : -2;
    }
    KORECSzHashFree(hash);
    return whole;
}

int fillList() {
    KORECSzList *list = KORECSzListAlloc();
    if (list == nullptr) {
        return 0;
    }
    int whole = 1;
    char share[16];
    for (int i = 0; i < kListEntries && whole == 1; ++i) {
        std::snprintf(share, sizeof share, "share%d", i);
        // Unlike fillHash, this stops at the first failed add, and the list built so far is freed
        // below.
        whole = KORECSzListAdd(&list, share) == 0 ? 1 : 0;
    }
    if (whole == 1 && (KORECSzListCount(list) != kListEntries ||
                       std::strcmp(KORECSzListGet(list, 19), "share19") != 0)) {
        whole = -2;
    }
    KORECSzListFree(list);
    return whole;
}

// Returns 1 when the lowest bit of flags is set and the first share is Backup, as writeFullSandbox
// stored it, -2 for a record with other contents, and the library's own result when a step fails.
// The free runs on every path, also after a failed init, on a record that started zeroed.
int readTimeMachineRecord() {
    TimeMachineConfig config = {};
    int result = KOVASDTimeMachineInit(&config);
    if (result == 0) {
        result = KOVASDTimeMachineGet(&config);
    }
    if (result == 0) {
        const char *first = KORECSzListGet(config.shareList, 0);
        result = (config.flags & 1) != 0 && first != nullptr && std::strcmp(first, "Backup") == 0
                     ? 1
                     : -2;
    }
    KOVASDTimeMachineFree(&config);
    return result;
}

const std::vector<SweptCall> &sweptCalls() {
    // Static and built once, when the tests are registered, so the table's own allocations fall
    // outside the measured runs.
    static const std::vector<SweptCall> calls = {
        {"ZoneGet", listZones, judgeZoneList, Effects::None, {}},
        {"GetZoneValue",
         [] {
             // The marker shows whether a failed call wrote to the buffer: -1 passes only with the
             // marker intact, and 0 only with Old, the zone of the server line in the sandbox.
             std::strcpy(textResult, "untouched");
             return KOVAAppleGetZoneValue(textResult, 36);
         },
         [](int result) {
             return result == 0 && std::strcmp(textResult, "Old") == 0 ? Outcome::WholeSuccess
                    : result == -1 && std::strcmp(textResult, "untouched") == 0 ? Outcome::Failure
                                                                                : Outcome::Other;
         },
         Effects::None,
         {}},
        {"DisconnectQuickGet",
         [] {
             numberResult = 7;
             return KOVAAFPDisconnectQuickGet(&numberResult);
         },
         [](int result) {
             return result == 0 && numberResult == 0    ? Outcome::WholeSuccess
                    : result == -1 && numberResult == 7 ? Outcome::Failure
                                                        : Outcome::Other;
         },
         Effects::None,
         {}},
        {"TimeMachineGet",
         [] {
             std::strcpy(textResult, "untouched");
             return KOVAAFPTimeMachineGet(textResult, 492);
         },
         [](int result) {
             return result == 1 && std::strcmp(textResult, "Backup") == 0 ? Outcome::WholeSuccess
                    : result == -1 && std::strcmp(textResult, "untouched") == 0 ? Outcome::Failure
                                                                                : Outcome::Other;
         },
         Effects::None,
         {}},
        {"DisconnectQuickSet",
         [] { return KOVAAFPDisconnectQuickSet(1); },
         resultIs(0, -1),
         Effects::OneWrite,
         {}},
        {"SetZoneValue",
         [] { return KOVAAppleSetZoneValue("Lab"); },
         resultIs(0, -1),
         Effects::OneWrite,
         {}},
        // The zone is written before the switch's value, and neither is undone.
        {"SetZone",
         [] { return KOREAppleSetZone("no", "Lab"); },
         resultIs(0, -1),
         Effects::Steps,
         {"/usr/kova/etc/afpd.conf", "/etc/kovainfo.conf"}},
        {"TimeMachineSet",
         [] { return KOVAAFPTimeMachineSet(nullptr, "Other"); },
         resultIs(0, -1),
         Effects::OneWrite,
         {}},
        {"TimeMachineDel",
         [] { return KOVAAFPTimeMachineDel("Backup"); },
         resultIs(0, -1),
         Effects::OneWrite,
         {}},
        {"UISetAFP",
         [] { return KOVAUISetAFP(1, "Other"); },
         resultIs(0, -1),
         Effects::OneWrite,
         {}},
        // Enable, then start, then the event: a failed start leaves the unit enabled.
        {"UISetBonjourSupport",
         [] {
             // Success must raise this to 1, and a failure must leave it at 0.
             numberResult = 0;
             return KOVAUISetBonjourSupport(1, &numberResult);
         },
         [](int result) {
             return result == 0 && numberResult == 1    ? Outcome::WholeSuccess
                    : result == -1 && numberResult == 0 ? Outcome::Failure
                                                        : Outcome::Other;
         },
         Effects::Steps,
         {"/etc/kova/units/bonjour.state", "/var/log/kova/events.log"}},
        {"CoreGetKeyValue",
         [] { return KORECFileGetKeyValue("/etc/kovainfo.conf", "AppleTalk", textResult, 64, 0); },
         [](int result) {
             return result == 1 && std::strcmp(textResult, "yes") == 0 ? Outcome::WholeSuccess
                    : result == -1                                     ? Outcome::Failure
                                                                       : Outcome::Other;
         },
         Effects::None,
         {}},
        {"CoreSetKeyValue",
         [] { return KORECFileSetKeyValue("/etc/kovainfo.conf", "Bonjour", "yes", "%s=\"%s\"\n"); },
         resultIs(0, -1),
         Effects::OneWrite,
         {}},
        {"CoreSetLine",
         [] {
             return KORECFileSetLine("/usr/kova/etc/afpd.conf", "-nouservol", "new -nouservol\n",
                                     0);
         },
         resultIs(0, -1),
         Effects::OneWrite,
         {}},
        {"CoreWriteAtomic",
         [] { return KORECFileWriteAtomic("/etc/kova/blob", "x\n", 2); },
         resultIs(0, -1),
         Effects::OneWrite,
         {}},
        {"CoreLock",
         [] {
             // The unlock result is returned, so a failed unlock is judged too; noLockHeld then
             // checks separately that the lock is free.
             if (KORECFileLock(0x1806, 5) != 0) {
                 return -1;
             }
             return KORECFileUnlock(0x1800);
         },
         resultIs(0, -1),
         Effects::None,
         {}},
        {"CoreExec",
         [] { return KORECExec("/usr/kova/sbin/afpd", nullptr, nullptr, nullptr, nullptr); },
         resultIs(0, -1),
         Effects::None,
         {}},
        {"CoreKill", [] { return KORECKill("atalkd", 0); }, resultIs(0, -1), Effects::None, {}},
        {"CoreStringHash", fillHash, resultIs(1, 0), Effects::None, {}},
        {"CoreStringList", fillList, resultIs(1, 0), Effects::None, {}},
        // No failure result: the answer must stay right.
        {"CoreUnicodeCompare",
         [] {
             // The literal is split because a hex escape takes all hex digits that follow: without
             // the break, the e would be read as part of \x9F. The bytes C3 9F are the sharp s,
             // which full case folding turns into ss, so both texts compare equal. The 99 below
             // only fills the place of a failure result.
             return KORECUnicodeUTF8StrCaseCmp("Stra\xC3\x9F"
                                               "e",
                                               "STRASSE");
         },
         resultIs(0, 99),
         Effects::None,
         {}},
        {"NetInterfaces",
         [] {
             // Cleared so that eth0 from an earlier run cannot pass for this run's answer.
             std::memset(interfaceRecords, 0, sizeof interfaceRecords);
             return KORENetGetInterfaceInfo(interfaceRecords, 32, 2);
         },
         [](int result) {
             return result == 1 && std::strcmp(interfaceRecords[0].name, "eth0") == 0
                        ? Outcome::WholeSuccess
                    : result == -1 ? Outcome::Failure
                                   : Outcome::Other;
         },
         Effects::None,
         {}},
        {"TimeMachineRecord", readTimeMachineRecord, resultIs(1, -1), Effects::None, {}},
        {"EventLog",
         [] { return KOVALogSet1(2, 1, 5, "x", "", "", ""); },
         resultIs(0, -1),
         Effects::OneWrite,
         {}},
        {"ServiceStatus",
         [] { return KOVACSystemdEnableStatusGet("atalk"); },
         resultIs(1, -1),
         Effects::None,
         {}},
    };
    return calls;
}

// The files a failed run changed although it must not have.
std::string forbiddenChanges(const SweptCall &swept, const SandboxSnapshot &after,
                             const SandboxSnapshot &before) {
    if (swept.effects != Effects::Steps) {
        return differences(after, before);
    }
    // Files that the steps may change get their old contents back in this copy, so only other
    // differences remain. When SetZone fails after writing the zone, afpd.conf is put back here
    // and the result is empty. A listed file that was deleted or newly made is not excused, as it
    // needs an entry on both sides.
    SandboxSnapshot allowed = after;
    for (const std::string &file : swept.files) {
        auto found = before.find(file);
        if (found != before.end() && allowed.count(file) != 0) {
            allowed[file] = found->second;
        }
    }
    return differences(allowed, before);
}

class AllocationFailure : public ::testing::TestWithParam<SweptCall> {};

TEST_P(AllocationFailure, ofEachAllocationInTurnFailsCleanlyOrSucceedsWhole) {
    const SweptCall &swept = GetParam();
    {
        // One-time caches (the time zone the system log stamps with, ICU data, per-thread
        // state) fill here, not in a measured run.
        std::time_t now = std::time(nullptr);
        struct tm local;
        ::localtime_r(&now, &local);
        TempRoot warm;
        writeFullSandbox(warm);
        ASSERT_EQ(swept.judge(swept.call()), Outcome::WholeSuccess)
            << "the call fails without any fault";
    }
    long failures = 0, successes = 0;
    // For a call that makes 3 allocations, k = 1, 2 and 3 each fail one. At k = 4 none fails, the
    // result must be a whole success, and the loop ends with k - 1 = 3 printed.
    for (long k = 1; k < kAllocationLimit; ++k) {
        TempRoot root;
        writeFullSandbox(root);
        const SandboxSnapshot before = snapshotOf(root);
        // Taken after the snapshot, whose blocks stay live until the round ends and so cancel out
        // of the difference.
        const long liveBefore = libc_faults::liveBlocks();

        libc_faults::failAllocation(k);
        const int result = swept.call();
        libc_faults::stopFailing();
        const bool injected = libc_faults::allocationFailed();
        // The order matters: judge allocates, so it runs after stopFailing, and it frees a
        // returned zone list, so it runs before the live blocks are counted.
        const Outcome outcome = swept.judge(result);
        libc_faults::failAllocation(0);

        // Counted before noLockHeld and the second snapshot, so that nothing they allocate is
        // taken for a leak.
        const long leaked = libc_faults::liveBlocks() - liveBefore;
        const bool lockFree = noLockHeld();
        if (!injected) {
            EXPECT_EQ(outcome, Outcome::WholeSuccess) << "with no allocation failed";
            std::printf(
                "[alloc] %-20s %4ld allocations: %4ld runs failed cleanly, %4ld succeeded whole\n",
                swept.label, k - 1, failures, successes);
            break;
        }
        ASSERT_NE(outcome, Outcome::Other)
            << "allocation " << k << " failed: the result is " << result
            << ", neither the failure result nor a whole success";
        (outcome == Outcome::Failure ? failures : successes) += 1;
        ASSERT_EQ(leaked, 0) << "allocation " << k << " failed: blocks leaked";
        ASSERT_TRUE(lockFree) << "allocation " << k << " failed: a lock stayed held";
        // A whole success of a writing call changes files as it should, so its files are not
        // compared. A call that only reads must leave them alone whatever its result.
        if (outcome == Outcome::Failure || swept.effects == Effects::None) {
            ASSERT_EQ(forbiddenChanges(swept, snapshotOf(root), before), "")
                << "allocation " << k << " failed, yet files changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, AllocationFailure, ::testing::ValuesIn(sweptCalls()),
                         [](const ::testing::TestParamInfo<SweptCall> &tested) {
                             // GoogleTest needs each name to be unique and made of letters, digits
                             // or underscores, so the labels must be too.
                             return std::string(tested.param.label);
                         });

} // namespace
} // namespace reliability
