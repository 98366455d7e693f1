// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A set-id process ignores KOVA_ROOT: its caller's environment must not move
// the system's configuration files elsewhere. The probe is run once as it is
// and once as a set-gid copy, whose group differs from the caller's, so the
// kernel starts it with AT_SECURE.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "reliability_support.h"
#include "temp_root.h"

namespace reliability {
namespace {

constexpr gid_t kNogroup = 65534;

struct ProbeOutput {
    std::string atSecure;
    std::string core;
    std::string library;
};

bool runProbe(const std::string &program, ProbeOutput &output) {
    std::FILE *pipe = ::popen(("'" + program + "'").c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        std::string key = text.substr(0, text.find('='));
        std::string value = text.substr(text.find('=') + 1);
        (key == "at_secure" ? output.atSecure
         : key == "core"    ? output.core
                            : output.library) = value;
    }
    return ::pclose(pipe) == 0;
}

// A group this process may give a file and that is not its own: nogroup as
// root, else one of its supplementary groups.
bool otherGroup(gid_t &group) {
    if (::geteuid() == 0) {
        group = kNogroup;
        return true;
    }
    gid_t groups[64];
    int count = ::getgroups(64, groups);
    for (int i = 0; i < count; ++i) {
        if (groups[i] != ::getgid()) {
            group = groups[i];
            return true;
        }
    }
    return false;
}

// A set-gid copy of program in the sandbox: the kernel starts it with AT_SECURE.
// False (with the reason) where no such copy can be made here.
bool setGidCopy(const testing_support::TempRoot &root, const std::string &program,
                const std::string &copy, std::string &reason) {
    gid_t group = 0;
    if (!otherGroup(group)) {
        reason = "not root and no supplementary group: no set-gid copy can be made";
        return false;
    }
    {
        std::ifstream in(program, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    if (::chown(copy.c_str(), static_cast<uid_t>(-1), group) != 0 ||
        ::chmod(copy.c_str(), 02755) != 0) {
        reason = "the copy cannot be made set-gid";
        return false;
    }
    ::chmod(root.path().c_str(), 0755);
    return true;
}

TEST(SecureEnvironment, aSetIdProcessIgnoresKovaRoot) {
    testing_support::TempRoot root;
    ProbeOutput plain;
    ASSERT_TRUE(runProbe(KOVAAFP_SECURE_PROBE, plain));
    EXPECT_EQ(plain.atSecure, "0");
    EXPECT_EQ(plain.core, root.at("/etc/afp.conf")) << "without set-id the sandbox root applies";
    EXPECT_EQ(plain.library, root.at("/etc/afp.conf"));

    const std::string copy = root.at("/probe");
    std::string reason;
    if (!setGidCopy(root, KOVAAFP_SECURE_PROBE, copy, reason)) {
        GTEST_SKIP() << reason;
    }
    ProbeOutput secure;
    ASSERT_TRUE(runProbe(copy, secure));
    if (secure.atSecure != "1") {
        GTEST_SKIP() << "the sandbox's file system ignores set-gid bits (mounted nosuid)";
    }
    EXPECT_EQ(secure.core, "/etc/afp.conf");
    EXPECT_EQ(secure.library, "/etc/afp.conf");
}

// The libraries would ignore the sandbox there, so the command must not pretend
// to honour --root and act on the real system instead.
TEST(SecureEnvironment, aSetIdCommandRefusesRoot) {
    testing_support::TempRoot root;
    root.write("/etc/afp.conf", "[Global]\ndisconnect time = 0\n");
    const std::string probe = root.at("/probe");
    const std::string copy = root.at("/kovaafp");
    std::string reason;
    if (!setGidCopy(root, KOVAAFP_SECURE_PROBE, probe, reason) ||
        !setGidCopy(root, KOVAAFP_COMMAND, copy, reason)) {
        GTEST_SKIP() << reason;
    }
    ProbeOutput secure;
    ASSERT_TRUE(runProbe(probe, secure));
    if (secure.atSecure != "1") {
        GTEST_SKIP() << "the sandbox's file system ignores set-gid bits (mounted nosuid)";
    }
    const std::string command =
        "'" + copy + "' --root '" + root.path() + "' disconnect-quick get 2>&1";
    std::FILE *pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
        output += chunk;
    }
    int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_EQ(output, "kovaafp: --root is not available in a set-id process\n");
}

} // namespace
} // namespace reliability
