// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// An installed consumer written in C++17: <kovaafp.h> from the installed tree,
// libkovaafp.so.7, every export called against a copy of the bundled sandbox
// (KOVA_ROOT). The zone list is owned by a unique_ptr that frees it with
// KOVAAppleZoneFree. Exit status 0 when every check holds, 1 otherwise.
#include <kovaafp.h>

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <type_traits>

namespace {

// The C entries are declared noexcept for C++ callers and keep their C types.
static_assert(noexcept(KOVAAppleClearZoneValue()), "exports are noexcept in C++");
// The noexcept operator does not evaluate its operand, so no export is called while compiling.
static_assert(noexcept(KOVAAppleZoneFree(nullptr)), "exports are noexcept in C++");
// Since C++17 noexcept is part of a function's type, so this comparison fails when either the
// parameters or the exception promise change.
static_assert(
    std::is_same_v<decltype(&KOVAAppleZoneGet), int (*)(const char *, KOVAAppleZone **) noexcept>,
    "KOVAAppleZoneGet keeps its signature");
// offsetof is guaranteed for standard-layout types, so this check also supports the offset check
// that follows.
static_assert(std::is_standard_layout_v<KOVAAppleZone>, "the zone record is a C struct");
static_assert(offsetof(KOVAAppleZone, next) == 40, "next follows the 36-byte name");

constexpr int kShareSize = KOVAAFP_COMPARED_SHARE_SIZE;
constexpr int kZoneSize = KOVA_APPLE_ZONE_NAME_SIZE;
static_assert(kShareSize == 492 && kZoneSize == 36, "sizes a caller relies on");

// unique_ptr does not call its deleter for a null pointer, so an interface without zones leads to
// no free at all.
struct ZoneListFree {
    void operator()(KOVAAppleZone *list) const noexcept { KOVAAppleZoneFree(list); }
};
using ZoneList = std::unique_ptr<KOVAAppleZone, ZoneListFree>;

int failures = 0;

// One T is deduced from both values, so they must have the same type. This is why expected texts
// are wrapped in std::string: a bare literal next to a std::string would not compile.
template <typename T> void expect(const std::string &what, const T &got, const T &want) {
    if (!(got == want)) {
        std::cout << "FAIL: " << what << ": got \"" << got << "\", expected \"" << want << "\"\n";
        ++failures;
    }
}

// The list as "name:flags" items joined by commas.
std::string describe(const ZoneList &list) {
    std::string text;
    for (const KOVAAppleZone *zone = list.get(); zone != nullptr; zone = zone->next) {
        // The std::string in the middle turns the whole chain into string concatenation; the
        // separator and the colon alone are plain character pointers that cannot be added.
        text +=
            (text.empty() ? "" : ",") + std::string(zone->name) + ":" + std::to_string(zone->flags);
    }
    return text;
}

// The zone list, or "error" when the call fails.
std::string zonesOf(const char *interfaceName) {
    KOVAAppleZone *first = nullptr;
    if (KOVAAppleZoneGet(interfaceName, &first) != 0) {
        return "error";
    }
    // The temporary owner lives until the end of this statement, so the records are freed after
    // describe has copied their names into the returned string.
    return describe(ZoneList(first));
}

std::string serverZone() {
    char zone[kZoneSize] = "";
    // Both branches become character pointers, and the result is copied into the returned string
    // before the local buffer goes away.
    return KOVAAppleGetZoneValue(zone, kZoneSize) == 0 ? zone : "error";
}

// The Time Machine share, "(none)" without one, "error" on failure.
std::string timeMachineShare() {
    char share[kShareSize] = "";
    // The getter has three outcomes, 1, 0 and failure. Mapping each to its own text lets one
    // comparison check the result and the share together.
    switch (KOVAAFPTimeMachineGet(share, kShareSize)) {
    case 1:
        return share;
    case 0:
        return "(none)";
    default:
        return "error";
    }
}

void checkQuickDisconnect() {
    // 1, 0, 1 crosses the switch in both directions whatever the sandbox held at the start, and
    // leaves it on.
    for (int wanted : {1, 0, 1}) {
        expect("quick disconnect set " + std::to_string(wanted), KOVAAFPDisconnectQuickSet(wanted),
               0);
        // Set anew in each round to a value that is never wanted, so an answer from the round
        // before cannot satisfy the check.
        int quick = -1;
        expect("quick disconnect get", KOVAAFPDisconnectQuickGet(&quick), 0);
        expect("quick disconnect after set " + std::to_string(wanted), quick, wanted);
    }
}

void checkZones() {
    // Has to come before the table, whose rows overwrite or clear the bundled zone.
    expect("the sandbox server's zone", serverZone(), std::string("Engineering"));
    struct ZoneCase {
        const char *serverZone; // nullptr: clear it
        const char *interfaceName;
        const char *zones;
    };
    // Each row stores its own server zone, so no row builds on the one before. The first zone gets
    // 4 and the current one 1: Support on eth1 gives Marketing:4 and Support:1. Without a server
    // zone, the first zone on eth0 takes both, Engineering:5.
    const ZoneCase cases[] = {
        {"Engineering", nullptr, "Engineering:5,Sales:0,Lab:0,Marketing:0,Support:0"},
        {"Support", nullptr, "Engineering:4,Sales:0,Lab:0,Marketing:0,Support:1"},
        {"Support", "eth1", "Marketing:4,Sales:0,Support:1"},
        {nullptr, "eth0", "Engineering:5,Sales:0,Lab:0"},
        {"Warehouse", "eth2", ""}, // configured, not reported
    };
    for (const ZoneCase &zoneCase : cases) {
        int stored = zoneCase.serverZone ? KOVAAppleSetZoneValue(zoneCase.serverZone)
                                         : KOVAAppleClearZoneValue();
        // Checked on its own so that a failed store is not mistaken for a wrong list in the next
        // check.
        expect("store the server's zone", stored, 0);
        expect(std::string("zones of ") +
                   (zoneCase.interfaceName ? zoneCase.interfaceName : "all") +
                   " with server zone " + (zoneCase.serverZone ? zoneCase.serverZone : "(none)"),
               zonesOf(zoneCase.interfaceName), std::string(zoneCase.zones));
    }
    expect("zone list without a pointer", KOVAAppleZoneGet(nullptr, nullptr), -1);
}

void checkAppleTalk() {
    expect("apply AppleTalk off", KOREAppleSetZone("no", "Lab"), 0);
    expect("atalk after off", KOVAAppleTestAppleRunning(), 0);
    // The zone is stored even when the same call switches AppleTalk off.
    expect("server zone after apply", serverZone(), std::string("Lab"));
    expect("apply AppleTalk on", KOREAppleSetZone("yes", ""), 0);
    expect("atalk after on", KOVAAppleTestAppleRunning(), 1);
    // An empty zone is a valid argument that replaces the stored Lab with nothing.
    expect("server zone after apply without zone", serverZone(), std::string(""));
    expect("apply without a value", KOREAppleSetZone(nullptr, ""), -1);
}

void checkTimeMachine() {
    // Needs a sandbox in which no share has been set yet, so it comes before the first apply.
    expect("time machine share at first", timeMachineShare(), std::string("(none)"));
    expect("AFP page apply", KOVAUISetAFP(1, "TimeMachine"), 0);
    expect("share after the AFP page", timeMachineShare(), std::string("TimeMachine"));
    expect("set only over the current share", KOVAAFPTimeMachineSet("Other", "Projects"), 0);
    expect("share kept", timeMachineShare(), std::string("TimeMachine"));
    // Without an old share there is nothing to compare, so TimeMachine is replaced, unlike in the
    // call with "Other".
    expect("set without an old share", KOVAAFPTimeMachineSet(nullptr, "Projects"), 0);
    expect("share replaced", timeMachineShare(), std::string("Projects"));
    expect("del of the current share", KOVAAFPTimeMachineDel("projects"), 0);
    expect("share after del", timeMachineShare(), std::string("(none)"));
    expect("del without a share", KOVAAFPTimeMachineDel(nullptr), -1);
}

void checkBonjour() {
    struct BonjourCase {
        int enable;
        int changed;
    };
    // The rows depend on their order and on Bonjour being off at the start: the second row of each
    // pair repeats the state the first one left and therefore expects no change.
    const BonjourCase cases[] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    for (const BonjourCase &bonjourCase : cases) {
        // Starts at 0 in each round, so a row that expects 1 passes only when the call itself
        // writes it.
        int changed = 0;
        expect("bonjour " + std::to_string(bonjourCase.enable),
               KOVAUISetBonjourSupport(bonjourCase.enable, &changed), 0);
        expect("bonjour changed after " + std::to_string(bonjourCase.enable), changed,
               bonjourCase.changed);
    }
}

} // namespace

int main() {
    if (std::getenv("KOVA_ROOT") == nullptr) {
        std::cerr << "consumer: KOVA_ROOT must name a copy of the bundled sandbox\n";
        return 2;
    }
    // The groups share one sandbox and leave their settings behind.
    checkQuickDisconnect();
    checkZones();
    checkAppleTalk();
    checkTimeMachine();
    checkBonjour();
    if (failures != 0) {
        std::cout << "consumer (C++): " << failures << " check(s) failed\n";
        return 1;
    }
    std::cout << "consumer (C++): all checks passed\n";
    return 0;
}
