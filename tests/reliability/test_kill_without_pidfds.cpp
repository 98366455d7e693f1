// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Ending a sandbox daemon on a kernel without pidfds: the daemon is still ended,
// and a pid file that names another process still ends nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "kovacore.h"
#include "libc_faults.h"
#include "reliability_support.h"
#include "temp_root.h"

namespace reliability {
namespace {

// A child that names itself and waits to be ended.
int waitAs(const char *name) {
    ::prctl(PR_SET_NAME, name);
    for (;;) {
        ::pause();
    }
}

bool isAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

class WithoutPidfds : public ::testing::Test {
  protected:
    void SetUp() override { libc_faults::withoutPidfds(true); }
    void TearDown() override { libc_faults::withoutPidfds(false); }
    void writePidFile(const std::string &name, pid_t pid) {
        root_.write("/run/" + name + ".pid", std::to_string(pid) + "\n");
    }
    testing_support::TempRoot root_;
};

TEST_F(WithoutPidfds, theDaemonNamedByItsPidFileIsEnded) {
    ForkedProcess daemon([] { return waitAs("testd"); });
    while (readFile("/proc/" + std::to_string(daemon.pid()) + "/comm") != "testd\n") {
        ::usleep(1000);
    }
    writePidFile("testd", daemon.pid());
    EXPECT_EQ(KORECKill("testd", 0), 1) << lastErrorText();
    EXPECT_FALSE(isAlive(daemon.pid()));
    EXPECT_FALSE(root_.exists("/run/testd.pid"));
}

TEST_F(WithoutPidfds, aPidFileNamingAnotherProcessEndsNothing) {
    ForkedProcess other([] { return waitAs("otherd"); });
    while (readFile("/proc/" + std::to_string(other.pid()) + "/comm") != "otherd\n") {
        ::usleep(1000);
    }
    writePidFile("testd", other.pid());
    EXPECT_EQ(KORECKill("testd", 0), 0);
    EXPECT_TRUE(isAlive(other.pid()));
}

} // namespace
} // namespace reliability
