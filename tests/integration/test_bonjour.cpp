// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The Bonjour switch over the service-manager and event-log stand-ins.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kovaafp.h"
#include "sandbox_processes.h"
#include "temp_root.h"

namespace {

using testing_support::TempRoot;

constexpr char kUnitState[] = "/etc/kova/units/bonjour.state";
constexpr char kEventLog[] = "/var/log/kova/events.log";

// An entry without its time: "a b code text1 text2 text3 text4", tab-separated.
std::vector<std::string> eventsWithoutTime(const TempRoot &root) {
    std::vector<std::string> events;
    for (const std::string &line : integration::linesOf(root, kEventLog)) {
        // The time is the first field, so everything after the first tab is kept. A line without a
        // tab becomes a marked entry, which makes the comparison fail and shows the odd line
        // instead of dropping it.
        size_t tab = line.find('\t');
        events.push_back(tab == std::string::npos ? "<no fields: " + line + ">"
                                                  : line.substr(tab + 1));
    }
    return events;
}

TEST(Bonjour, OnThenOffSwitchesTheUnitAndLogsEachChangeOnce) {
    TempRoot root;
    root.write(kUnitState, "enabled=no\nactive=no\n");
    // The three unused texts still have their tabs, so each expected entry ends in three of them.
    const std::string switchedOn = "2\t1\t0x11800508\tBonjour Printer Broadcast\t\t\t";
    const std::string switchedOff = "2\t1\t0x11800509\tBonjour Printer Broadcast\t\t\t";

    int changed = 0;
    ASSERT_EQ(KOVAUISetBonjourSupport(1, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(root.read(kUnitState), "enabled=yes\nactive=yes\n");
    EXPECT_EQ(eventsWithoutTime(root), std::vector<std::string>{switchedOn});

    // Cleared so that the 1 left by the first call cannot pass for the result of the second.
    changed = 0;
    ASSERT_EQ(KOVAUISetBonjourSupport(1, &changed), 0) << "a second on";
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(root.read(kUnitState), "enabled=yes\nactive=yes\n");
    EXPECT_EQ(eventsWithoutTime(root), std::vector<std::string>{switchedOn});

    ASSERT_EQ(KOVAUISetBonjourSupport(0, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(root.read(kUnitState), "enabled=no\nactive=no\n");
    EXPECT_EQ(eventsWithoutTime(root), (std::vector<std::string>{switchedOn, switchedOff}));
}

// With enabled=yes and active=no, switching on must leave the unit stopped and log nothing, while
// switching off must still count as a change and log one event. Both calls pass a null change
// flag, so the flag is optional.
TEST(Bonjour, AnEnabledButStoppedUnitCountsAsOn) {
    TempRoot root;
    root.write(kUnitState, "enabled=yes\nactive=no\n");

    EXPECT_EQ(KOVAUISetBonjourSupport(1, nullptr), 0);
    EXPECT_EQ(root.read(kUnitState), "enabled=yes\nactive=no\n");
    // Checks for the file itself, because linesOf gives an empty list for a missing log and for an
    // empty one alike.
    EXPECT_FALSE(root.exists(kEventLog));

    EXPECT_EQ(KOVAUISetBonjourSupport(0, nullptr), 0);
    EXPECT_EQ(root.read(kUnitState), "enabled=no\nactive=no\n");
    EXPECT_EQ(eventsWithoutTime(root).size(), 1u);
}

} // namespace
