// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A sandbox with AppleTalk configured and the two daemons running.
#ifndef KOVAAFP_INTEGRATION_ZONE_SANDBOX_H
#define KOVAAFP_INTEGRATION_ZONE_SANDBOX_H

#include <gtest/gtest.h>

#include <string>

#include "sandbox_processes.h"
#include "temp_root.h"

namespace integration {

constexpr char kAfpdConf[] = "/usr/kova/etc/afpd.conf";
constexpr char kAtalkdConf[] = "/usr/kova/etc/atalkd.conf";
constexpr char kKovaInfoConf[] = "/etc/kovainfo.conf";
constexpr char kAfpdStarts[] = "/var/log/afpd.starts";
constexpr char kRcAtalkRuns[] = "/var/log/rc.atalk.runs";

// The AFP configuration with its server line; the other lines must survive every rewrite.
inline std::string afpdConfWithServerName(const std::string &serverName) {
    // The server line stands between a comment and a second server, so a rewrite that touches the
    // wrong line changes the text around it.
    return "; AFP servers, one a line\n" + serverName +
           " -tcp -ddp -nouservol -uamlist uams_guest.so,uams_dhx2.so\n"
           "backup -tcp -port 549\n";
}

// AppleTalk starts as "yes": a test passing "yes" exercises the unchanged path, any other spelling
// the changed one.
constexpr char kKovaInfoBefore[] = "Model=\"N5\"\n"
                                   "AppleTalk=\"yes\"\n"
                                   "Bonjour=\"no\"\n";

class ZoneSandbox : public ::testing::Test {
  protected:
    // Configuration and programs are in place before the daemons are started. rc.atalk is only
    // installed, so a record of its runs can come only from the test itself.
    void SetUp() override {
        root_.write(kKovaInfoConf, kKovaInfoBefore);
        root_.write(kAfpdConf, afpdConfWithServerName("old:AFPServer@Old"));
        // wlan0 is left out here although atalkd.conf has a line for it, which lets tests check
        // that its zone is not listed.
        root_.write("/etc/kova/interfaces", "eth0\neth1\n");
        // Zones appear with and without quotes, and Lab on two interfaces, to cover both spellings
        // and duplicates.
        root_.write(kAtalkdConf, "# interfaces and their zones\n"
                                 "eth0 -phase 2 -net 0-65534 -zone \"Sales\" -zone Lab\n"
                                 "eth1 -zone Lab -zone Office\n"
                                 "wlan0 -zone Guests\n");
        installDaemon(root_, "/usr/kova/sbin/afpd", "afpd");
        installDaemon(root_, "/usr/kova/sbin/atalkd", "atalkd");
        installRcAtalk(root_);
        runProgram(root_, "/usr/kova/sbin/atalkd");
        runProgram(root_, "/usr/kova/sbin/afpd");
        afpdBefore_ = waitForDaemon(root_, "afpd");
        atalkdBefore_ = waitForDaemon(root_, "atalkd");
        // A fatal failure in SetUp keeps the test body from running, so no test works with an id
        // of -1.
        ASSERT_GT(afpdBefore_, 0);
        ASSERT_GT(atalkdBefore_, 0);
    }

    std::string afpdConfWithZone(const std::string &zone) const {
        // An empty zone leaves the bare host name. For a host called nas, "Lab" gives
        // "nas:AFPServer@Lab".
        std::string name = shortHostName() + (zone.empty() ? "" : ":AFPServer@" + zone);
        return afpdConfWithServerName(name);
    }

    testing_support::TempRoot root_;
    testing_support::ChildReaper reaper_; // after root_: the daemons end before their folder goes
    pid_t afpdBefore_ = -1;
    pid_t atalkdBefore_ = -1;
};

} // namespace integration

#endif
