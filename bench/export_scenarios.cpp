// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "export_scenarios.h"

#include <cstring>

#include "kovaafp.h"

namespace kovabench {
namespace {

// The typical sandbox's atalkd.conf names five zones, two of them on bond0.
constexpr int kZonesOfAllInterfaces = 5;
// Lab and Print. Lab is on eth0 too, so the file's six -zone options make only five records for
// all interfaces. Both counts must follow kAtalkdConf in typical_sandbox.cpp.
constexpr int kZonesOfBond0 = 2;
// Holds 491 bytes of a share name and the terminator.
constexpr int kTimeMachineBufferSize = 492;
constexpr int kZoneBufferSize = 36;

// Call numbers start at 0, so the first call takes the even choice. The verify functions pass
// calls - 1, which is not negative because they run after at least one call.
bool even(long callNumber) {
    return callNumber % 2 == 0;
}

// Zone and share that call number n writes, alternating so that every call changes the file.
const char *zoneOfCall(long n) {
    return even(n) ? "Sales" : "Lab";
}
const char *shareOfCall(long n) {
    // backupsShare leaves "Backups", so call 0 already writes a different share.
    return even(n) ? "Archive" : "Backups";
}

// Needs a result of 0 as well as equal text, so a failed read does not count as a match.
bool serverZoneIs(const char *expected) {
    char zone[kZoneBufferSize] = {};
    return KOVAAppleGetZoneValue(zone, sizeof zone) == 0 && std::strcmp(zone, expected) == 0;
}

// 1 and the share, or 0 for none when expected is null.
bool timeMachineShareIs(const char *expected) {
    // Get has to return exactly 1 for a share and 0 for none; another result fails both checks.
    // The buffer is compared only when a share is expected.
    char share[kTimeMachineBufferSize] = {};
    int result = KOVAAFPTimeMachineGet(share, sizeof share);
    return expected == nullptr ? result == 0 : result == 1 && std::strcmp(share, expected) == 0;
}

// Takes over the list: the records are counted first because the walk needs their next pointers,
// and the caller's pointer must not be used afterwards.
int countAndFree(KOVAAppleZone *list) {
    int records = 0;
    for (const KOVAAppleZone *zone = list; zone != nullptr; zone = zone->next) {
        ++records;
    }
    KOVAAppleZoneFree(list);
    return records;
}

// A null interfaceName asks for the zones of all interfaces. Counting and freeing happen inside
// the scenario's call, so they are part of its measured cost.
bool zoneListHas(const char *interfaceName, int expectedRecords) {
    KOVAAppleZone *list = nullptr;
    if (KOVAAppleZoneGet(interfaceName, &list) != 0) {
        KOVAAppleZoneFree(list);
        return false;
    }
    return countAndFree(list) == expectedRecords;
}

// The list that the ZoneFree scenario releases; built outside the measurement.
KOVAAppleZone *pendingList = nullptr;

bool quickDisconnectOff() {
    return KOVAAFPDisconnectQuickSet(0) == 0;
}
bool serverZoneLab() {
    return KOVAAppleSetZoneValue("Lab") == 0;
}
// Starts from "yes", so "yes" is no change for the unchanged scenario, and the "no" of call 0 is
// one for the changed scenario.
bool appleTalkYes() {
    return KOREAppleSetZone("yes", "Sales") == 0;
}
// Also runs before each AFPTimeMachineDel call, since the previous call has deleted the share.
bool backupsShare() {
    return KOVAAFPTimeMachineSet(nullptr, "Backups") == 0;
}
bool bonjourOff() {
    return KOVAUISetBonjourSupport(0, nullptr) == 0;
}
// The runners call prepare without a null check, so a scenario with no setup still needs a
// function here.
bool nothingToPrepare() {
    return true;
}

// Each entry gives name, prepare, beforeCall, call and verify in that order. The lambdas must stay
// free of captures to convert to plain function pointers. Names must be unique, as the strace
// driver takes the first match. Verify works out the last value written from the call count: after
// 3 calls the last number is 2, so zoneOfCall gives "Sales".
const std::vector<ExportScenario> scenarios = {
    {"DisconnectQuickGet", quickDisconnectOff, nullptr,
     [](long) {
         // Starting at -1 makes a call that returns 0 without storing a value fail the check.
         int quick = -1;
         return KOVAAFPDisconnectQuickGet(&quick) == 0 && quick == 0;
     },
     nullptr},
    {"DisconnectQuickSet", nothingToPrepare, nullptr,
     [](long n) { return KOVAAFPDisconnectQuickSet(even(n) ? 1 : 0) == 0; },
     [](long calls) {
         int quick = -1;
         return KOVAAFPDisconnectQuickGet(&quick) == 0 && quick == (even(calls - 1) ? 1 : 0);
     }},
    {"AppleGetZoneValue", serverZoneLab, nullptr, [](long) { return serverZoneIs("Lab"); },
     nullptr},
    {"AppleSetZoneValue", nothingToPrepare, nullptr,
     [](long n) { return KOVAAppleSetZoneValue(zoneOfCall(n)) == 0; },
     [](long calls) { return serverZoneIs(zoneOfCall(calls - 1)); }},
    {"AppleClearZoneValue", serverZoneLab, nullptr,
     [](long) { return KOVAAppleClearZoneValue() == 0; }, [](long) { return serverZoneIs(""); }},
    {"AppleZoneGet/all", serverZoneLab, nullptr,
     [](long) { return zoneListHas(nullptr, kZonesOfAllInterfaces); }, nullptr},
    {"AppleZoneGet/bond0", serverZoneLab, nullptr,
     [](long) { return zoneListHas("bond0", kZonesOfBond0); }, nullptr},
    {"AppleZoneFree", serverZoneLab,
     [](long) { return KOVAAppleZoneGet(nullptr, &pendingList) == 0 && pendingList != nullptr; },
     [](long) {
         KOVAAppleZoneFree(pendingList);
         // Cleared so that the null check in the next beforeCall sees a new list and not the freed
         // one.
         pendingList = nullptr;
         return true;
     },
     nullptr},
    // Same AppleTalk value: afpd ended, server line written, afpd started.
    {"AppleSetZone/unchanged", appleTalkYes, nullptr,
     [](long n) { return KOREAppleSetZone("yes", zoneOfCall(n)) == 0; },
     [](long calls) { return serverZoneIs(zoneOfCall(calls - 1)); }},
    // Changed value on every call: the value stored, atalkd ended, rc.atalk run.
    {"AppleSetZone/changed", appleTalkYes, nullptr,
     [](long n) { return KOREAppleSetZone(even(n) ? "no" : "yes", zoneOfCall(n)) == 0; },
     [](long calls) { return serverZoneIs(zoneOfCall(calls - 1)); }},
    {"AppleTestAppleRunning", nothingToPrepare, nullptr,
     [](long) { return KOVAAppleTestAppleRunning() == 1; }, nullptr},
    {"AFPTimeMachineGet", backupsShare, nullptr, [](long) { return timeMachineShareIs("Backups"); },
     nullptr},
    {"AFPTimeMachineSet", backupsShare, nullptr,
     [](long n) { return KOVAAFPTimeMachineSet(nullptr, shareOfCall(n)) == 0; },
     [](long calls) { return timeMachineShareIs(shareOfCall(calls - 1)); }},
    {"AFPTimeMachineDel", nothingToPrepare, [](long) { return backupsShare(); },
     [](long) { return KOVAAFPTimeMachineDel("Backups") == 0; },
     [](long) { return timeMachineShareIs(nullptr); }},
    // The chosen share is the current one: read and compared, nothing stored.
    {"UISetAFP/unchanged", backupsShare, nullptr,
     [](long) { return KOVAUISetAFP(1, "Backups") == 0; }, nullptr},
    {"UISetAFP/changed", backupsShare, nullptr,
     [](long n) { return KOVAUISetAFP(1, shareOfCall(n)) == 0; },
     [](long calls) { return timeMachineShareIs(shareOfCall(calls - 1)); }},
    {"UISetBonjourSupport/unchanged", bonjourOff, nullptr,
     [](long) {
         int changed = 0;
         return KOVAUISetBonjourSupport(0, &changed) == 0 && changed == 0;
     },
     nullptr},
    {"UISetBonjourSupport/switch", bonjourOff, nullptr,
     [](long n) {
         // Starting at 0 makes a call that does not report its switch fail. Bonjour is off after
         // prepare, so call 0 asks for 1, call 1 for 0, and each one is a change.
         int changed = 0;
         return KOVAUISetBonjourSupport(even(n) ? 1 : 0, &changed) == 0 && changed == 1;
     },
     // Asking again for the state the last call set changes nothing.
     [](long calls) {
         // After 3 calls the last was number 2, which asked for 1; had that not taken effect,
         // asking for 1 again would report a change.
         int changed = 0;
         return KOVAUISetBonjourSupport(even(calls - 1) ? 1 : 0, &changed) == 0 && changed == 0;
     }},
};

} // namespace

// Callers keep pointers to the elements while they run, so this returns the one static vector, not
// a copy. It is filled during static initialisation, so initialisers in other source files must
// not rely on it.
const std::vector<ExportScenario> &exportScenarios() {
    return scenarios;
}

} // namespace kovabench
