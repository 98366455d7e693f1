// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The AppleTalk switch and the zone list over the stand-ins, with sandbox daemons.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "kovaafp.h"
#include "kovacore.h"
#include "zone_sandbox.h"

namespace integration {
namespace {

using Zones = std::vector<std::pair<std::string, unsigned>>;

// Copies names and flags in list order, so one comparison checks order, flags and the absence of
// extra zones. A null list gives an empty result. The list itself stays with the caller, who still
// has to free it.
Zones zonesOf(const KOVAAppleZone *list) {
    Zones zones;
    for (const KOVAAppleZone *zone = list; zone != nullptr; zone = zone->next) {
        zones.emplace_back(zone->name, zone->flags);
    }
    return zones;
}

// The lock of the switch is free again when this thread can take it itself.
bool switchLockIsFree() {
    constexpr int kTakeExclusiveNoWait = 0x1802;
    constexpr int kRelease = 0x1800;
    if (KORECFileLock(kTakeExclusiveNoWait, 0) == -1) {
        return false;
    }
    // The probe gives the lock back at once, since keeping it would block the next call that needs
    // it. A failed release also counts as not free.
    return KORECFileUnlock(kRelease) != -1;
}

using ZoneApply = ZoneSandbox;

TEST_F(ZoneApply, TheTypicalRequestSetsTheZoneThenListsItAsCurrent) {
    ASSERT_EQ(KOREAppleSetZone("yes", "Lab"), 0);
    EXPECT_EQ(root_.read(kAfpdConf), afpdConfWithZone("Lab"));

    KOVAAppleZone *list = nullptr;
    ASSERT_EQ(KOVAAppleZoneGet(nullptr, &list), 0);
    // The zones of eth0 (Sales, Lab) and eth1 (Lab, Office) are merged in file order with Lab
    // listed once. Guests is absent because wlan0 is not among the configured interfaces.
    EXPECT_EQ(
        zonesOf(list),
        (Zones{{"Sales", KOVA_APPLE_ZONE_FIRST}, {"Lab", KOVA_APPLE_ZONE_CURRENT}, {"Office", 0}}));
    KOVAAppleZoneFree(list);

    list = nullptr;
    // Limited to eth1, the list begins with Lab, which is also the zone just set, so that one
    // entry carries both flags.
    ASSERT_EQ(KOVAAppleZoneGet("eth1", &list), 0);
    EXPECT_EQ(zonesOf(list),
              (Zones{{"Lab", KOVA_APPLE_ZONE_FIRST | KOVA_APPLE_ZONE_CURRENT}, {"Office", 0}}));
    KOVAAppleZoneFree(list);
    EXPECT_TRUE(switchLockIsFree());
}

TEST_F(ZoneApply, ClearingTheZoneLeavesTheHostNameAndMarksTheFirstZoneCurrent) {
    ASSERT_EQ(KOVAAppleSetZoneValue("Office"), 0);
    // A zone is set first so that the clear has a ":AFPServer@Office" part to remove from the
    // server line.
    ASSERT_EQ(KOVAAppleClearZoneValue(), 0);
    EXPECT_EQ(root_.read(kAfpdConf), afpdConfWithZone(""));

    // Filled beforehand, so the empty string below can only come from the call having written it.
    char zone[36] = "unchanged";
    ASSERT_EQ(KOVAAppleGetZoneValue(zone, sizeof zone), 0);
    EXPECT_STREQ(zone, "");
    KOVAAppleZone *list = nullptr;
    ASSERT_EQ(KOVAAppleZoneGet(nullptr, &list), 0);
    // With no zone configured, the current mark falls to the first entry, so Sales holds both
    // flags and the others none.
    EXPECT_EQ(zonesOf(list), (Zones{{"Sales", KOVA_APPLE_ZONE_FIRST | KOVA_APPLE_ZONE_CURRENT},
                                    {"Lab", 0},
                                    {"Office", 0}}));
    KOVAAppleZoneFree(list);
}

TEST_F(ZoneApply, TheSameAppleTalkValueRestartsAfpdOnTheNewServerLineAndLeavesAtalkdAlone) {
    // The fixture already stores "yes", so only the zone differs and only afpd has to be replaced.
    ASSERT_EQ(KOREAppleSetZone("yes", "Sales"), 0);

    EXPECT_FALSE(isRunning(afpdBefore_)) << "the old afpd still runs";
    pid_t afpdAfter = waitForDaemon(root_, "afpd");
    ASSERT_GT(afpdAfter, 0) << "afpd was not started again";
    EXPECT_NE(afpdAfter, afpdBefore_);
    // Exactly one afpd may remain: a second entry would mean that a start was doubled or the old
    // process survived.
    EXPECT_EQ(runningChildrenNamed("afpd"), std::vector<pid_t>{afpdAfter});
    std::vector<std::string> starts = linesOf(root_, kAfpdStarts);
    // The first start is the fixture's own, the second the restart under test.
    ASSERT_EQ(starts.size(), 2u);
    // The start is logged as process id, blank, then the server line with its options. For id 42
    // and a host called nas it begins "42 nas:AFPServer@Sales -tcp".
    EXPECT_EQ(starts[1],
              std::to_string(afpdAfter) + " " + shortHostName() +
                  ":AFPServer@Sales -tcp -ddp -nouservol -uamlist uams_guest.so,uams_dhx2.so");

    EXPECT_TRUE(isRunning(atalkdBefore_));
    EXPECT_EQ(pidFromFile(root_, "atalkd"), atalkdBefore_);
    EXPECT_EQ(root_.read(kKovaInfoConf), kKovaInfoBefore);
    EXPECT_FALSE(root_.exists(kRcAtalkRuns)) << "rc.atalk ran although AppleTalk did not change";
    EXPECT_TRUE(switchLockIsFree());
}

TEST_F(ZoneApply, AChangedAppleTalkValueIsStoredAndRcAtalkRunsOnlyThen) {
    ASSERT_EQ(KOREAppleSetZone("no", "Lab"), 0);

    // Only the AppleTalk value is replaced; the lines before and after it keep their place and
    // text.
    EXPECT_EQ(root_.read(kKovaInfoConf), "Model=\"N5\"\n"
                                         "AppleTalk=\"no\"\n"
                                         "Bonjour=\"no\"\n");
    EXPECT_EQ(root_.read(kAfpdConf), afpdConfWithZone("Lab"));
    EXPECT_EQ(linesOf(root_, kRcAtalkRuns), std::vector<std::string>{"AppleTalk=\"no\""});
    EXPECT_FALSE(isRunning(atalkdBefore_)) << "the old atalkd still runs";
    EXPECT_FALSE(isRunning(afpdBefore_)) << "the old afpd still runs";
    // rc.atalk brought both up again; the library itself started no afpd.
    EXPECT_EQ(runningChildrenNamed("atalkd").size(), 1u);
    // Had the library started afpd in addition to rc.atalk, there would be two.
    EXPECT_EQ(runningChildrenNamed("afpd").size(), 1u);

    // Letter case counts: "No" is a change, then "No" again is not.
    ASSERT_EQ(KOREAppleSetZone("No", "Lab"), 0);
    // The zone changes while the AppleTalk value does not, so afpd.conf gets "Office" but rc.atalk
    // is not run. Three calls in this test therefore leave two recorded runs.
    ASSERT_EQ(KOREAppleSetZone("No", "Office"), 0);
    EXPECT_EQ(linesOf(root_, kRcAtalkRuns),
              (std::vector<std::string>{"AppleTalk=\"no\"", "AppleTalk=\"No\""}));
    EXPECT_EQ(root_.read(kAfpdConf), afpdConfWithZone("Office"));
    EXPECT_EQ(runningChildrenNamed("atalkd").size(), 1u);
    EXPECT_EQ(runningChildrenNamed("afpd").size(), 1u);
}

TEST_F(ZoneApply, AMissingAppleTalkKeyFailsBeforeAfpdIsEnded) {
    // Replaces the fixture's file with one that lacks the AppleTalk key, so the stored value
    // cannot be compared.
    root_.write(kKovaInfoConf, "Model=\"N5\"\n");

    EXPECT_EQ(KOREAppleSetZone("yes", "Lab"), -1);
    EXPECT_TRUE(isRunning(afpdBefore_));
    // The old server line shows that the failure comes before the zone is written, so nothing is
    // left half applied.
    EXPECT_EQ(root_.read(kAfpdConf), afpdConfWithServerName("old:AFPServer@Old"));
    EXPECT_EQ(root_.read(kKovaInfoConf), "Model=\"N5\"\n");
    // The failing path has to release the lock too, or later calls would find it taken.
    EXPECT_TRUE(switchLockIsFree());
}

TEST_F(ZoneApply, TheRunningTestFollowsTheAtalkUnit) {
    // Only the active line decides: an enabled but inactive unit counts as not running, and so
    // does a missing state file.
    const struct {
        const char *state;
        int running;
    } cases[] = {
        {"enabled=yes\nactive=yes\n", 1},
        {"enabled=yes\nactive=no\n", 0},
        {nullptr, 0},
    };
    for (const auto &unit : cases) {
        // The cases share one root, so the state file of the previous case has to be removed to
        // test its absence.
        if (unit.state != nullptr) {
            root_.write("/etc/kova/units/atalk.state", unit.state);
        } else {
            ::unlink(root_.at("/etc/kova/units/atalk.state").c_str());
        }
        EXPECT_EQ(KOVAAppleTestAppleRunning(), unit.running)
            << (unit.state ? unit.state : "no state file");
    }
}

} // namespace
} // namespace integration
