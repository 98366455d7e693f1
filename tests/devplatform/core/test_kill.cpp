/*
 * Checks how processes are found and ended by name, first inside a temporary root, where a pid
 * file under /run leads to the daemon, and then on the host, where the name alone decides. The
 * SandboxKill fixture starts the processes, with or without a pid file, and HostKill reuses it for
 * tests that open a HostScope. A test starts its processes, calls KORECKill or
 * KORECDevProcessRuns, and then asks the same Daemon objects whether they still run.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core_test_support.h"
#include "kovacore_dev.h"
#include "temp_root.h"

namespace {

using core_test::Daemon;
using core_test::errorText;
using core_test::lastError;
using testing_support::TempRoot;

constexpr const char *kSandboxPrograms = "/usr/kova/sbin";

// Unique per test process: tests run in parallel, and a host-wide kill must hit only ours.
std::string uniqueName(const std::string &stem) {
    // The process id goes last, so in a long stem it lies beyond the part of the name that the
    // kernel keeps.
    return stem + std::to_string(::getpid());
}

class SandboxKill : public testing::Test {
  protected:
    // The folder must exist before a daemon can write its pid file there.
    SandboxKill() { ::mkdir(root_.at("/run").c_str(), 0755); }

    // A daemon of the sandbox: started from under the root, with its pid file there.
    Daemon &startSandboxDaemon(const std::string &name,
                               const std::vector<std::string> &options = {}) {
        daemons_.push_back(std::make_unique<Daemon>(root_.at(kSandboxPrograms), name, options));
        // Without this wait a test could call KORECKill before the pid file exists and find
        // nothing to end.
        EXPECT_TRUE(core_test::waitForFile(root_.at("/run/" + name + ".pid")));
        // The object lives on the heap, so the reference stays valid when the vector grows.
        return *daemons_.back();
    }
    // A process of the same name that the sandbox did not start.
    Daemon &startHostProcess(const std::string &name) {
        // Differs from a sandbox daemon in two ways: it starts from another folder, and no pid
        // file points to it.
        daemons_.push_back(std::make_unique<Daemon>(root_.at("/host"), name,
                                                    std::vector<std::string>{"--no-pid-file"}));
        return *daemons_.back();
    }

    TempRoot root_;
    // Declared after root_ and so destroyed before it, while the folders that the processes were
    // started from still exist.
    std::vector<std::unique_ptr<Daemon>> daemons_;
};

TEST_F(SandboxKill, endsTheSandboxDaemonAndRemovesItsPidFile) {
    Daemon &daemon = startSandboxDaemon("afpd");
    EXPECT_EQ(KORECKill("afpd", 0), 1) << lastError();
    EXPECT_TRUE(daemon.ended());
    EXPECT_FALSE(root_.exists("/run/afpd.pid"));
}

TEST_F(SandboxKill, neverEndsAHostProcessOfTheSameName) {
    Daemon &sandboxed = startSandboxDaemon("atalkd");
    Daemon &host = startHostProcess("atalkd");
    EXPECT_EQ(KORECKill("atalkd", 0), 1) << lastError();
    EXPECT_TRUE(sandboxed.ended());
    EXPECT_TRUE(host.running());
    EXPECT_EQ(KORECKill("atalkd", 0), 0) << "nothing of the sandbox runs any more";
    EXPECT_TRUE(host.running());
}

TEST_F(SandboxKill, noDaemonRunningEndsNothing) {
    EXPECT_EQ(KORECKill("afpd", 0), 0) << lastError();
}

TEST_F(SandboxKill, aStalePidFileIsRemovedAndItsPidSpared) {
    // The pid now names another process (here: one named differently).
    Daemon &other = startHostProcess("other");
    // The pid is a live one, so checking that it exists is not enough; the name of its process
    // must match too.
    root_.write("/run/afpd.pid", std::to_string(other.pid()) + "\n");
    EXPECT_EQ(KORECKill("afpd", 0), 0) << lastError();
    EXPECT_TRUE(other.running());
    EXPECT_FALSE(root_.exists("/run/afpd.pid"));

    // Content that is no number counts as stale as well: the result is 0, not an error, and the
    // file goes.
    root_.write("/run/afpd.pid", "not a pid\n");
    EXPECT_EQ(KORECKill("afpd", 0), 0);
    EXPECT_FALSE(root_.exists("/run/afpd.pid"));
}

// The read-only query finds what Kill would end, and leaves a stale pid file for Kill.
TEST_F(SandboxKill, processRunsSaysWhatKillWouldEnd) {
    EXPECT_EQ(KORECDevProcessRuns("afpd"), 0) << "no pid file";
    Daemon &other = startHostProcess("other");
    root_.write("/run/afpd.pid", std::to_string(other.pid()) + "\n");
    EXPECT_EQ(KORECDevProcessRuns("afpd"), 0) << "the pid names another process";
    EXPECT_TRUE(root_.exists("/run/afpd.pid")) << "a read removes nothing";
    EXPECT_EQ(KORECKill("afpd", 0), 0);

    // Started before the sandbox daemon, so that a matching name exists while no pid file for it
    // does.
    startHostProcess("atalkd");
    EXPECT_EQ(KORECDevProcessRuns("atalkd"), 0) << "a host process is not the sandbox's";
    Daemon &daemon = startSandboxDaemon("atalkd");
    EXPECT_EQ(KORECDevProcessRuns("atalkd"), 1) << lastError();
    EXPECT_TRUE(daemon.running()) << "a read signals nothing";
    EXPECT_EQ(KORECKill("atalkd", 0), 1);
    EXPECT_EQ(KORECDevProcessRuns("atalkd"), 0);

    // A name with a path in it gives -1, which keeps a bad argument apart from the 0 of a process
    // that does not run.
    EXPECT_EQ(KORECDevProcessRuns("../afpd"), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_INVALID_ARGUMENT, "KORECDevProcessRuns"));
}

TEST_F(SandboxKill, aDaemonThatIgnoresTermIsKilled) {
    Daemon &stubborn = startSandboxDaemon("afpd", {"--ignore-term"});
    // A steady clock, because a change of the system time must not alter the measured wait.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KORECKill("afpd", 0), 1) << lastError();
    EXPECT_TRUE(stubborn.ended());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6))
        << "the wait is bounded";
}

TEST_F(SandboxKill, refusesBadNames) {
    // The name becomes part of the pid file's path, so a slash could lead out of /run.
    for (const char *name : {"", "../afpd", "/usr/kova/sbin/afpd"}) {
        EXPECT_EQ(KORECKill(name, 0), -1) << name;
        EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_INVALID_ARGUMENT, "KORECKill"));
    }
    EXPECT_EQ(KORECKill(nullptr, 0), -1);
    // The name is valid here; the second argument must be 0.
    EXPECT_EQ(KORECKill("afpd", 1), -1);
}

class HostKill : public SandboxKill {
  protected:
    void startHostProcesses(const std::string &name, int count) {
        for (int i = 0; i < count; ++i) {
            startHostProcess(name);
        }
    }
};

TEST_F(HostKill, endsEveryProcessOfThatName) {
    const std::string name = uniqueName("kct");
    // Started first, so these two are daemons_[0] and daemons_[1] in the checks below.
    startHostProcesses(name, 2);
    Daemon &bystander = startHostProcess(uniqueName("kcu"));
    core_test::HostScope host;
    // The result counts the processes ended, so both must be included and the bystander not.
    EXPECT_EQ(KORECKill(name.c_str(), 0), 2) << lastError();
    EXPECT_TRUE(daemons_[0]->ended());
    EXPECT_TRUE(daemons_[1]->ended());
    EXPECT_TRUE(bystander.running());
}

TEST_F(HostKill, processRunsFindsAProcessOfThatNameOnTheHost) {
    const std::string name = uniqueName("kcr");
    Daemon &process = startHostProcess(name);
    core_test::HostScope host;
    EXPECT_EQ(KORECDevProcessRuns(uniqueName("kcq").c_str()), 0);
    EXPECT_EQ(KORECDevProcessRuns(name.c_str()), 1) << lastError();
    EXPECT_TRUE(process.running());
}

TEST_F(HostKill, aLongNameMustMatchBeyondTheKernelsCut) {
    // Both share the 15 bytes that the kernel keeps of a process name.
    const std::string name = uniqueName("kovacore-long-a-");
    // The names first differ in their 16th byte, - against +, so a comparison of the kernel's
    // short name alone would end both.
    const std::string sibling = uniqueName("kovacore-long-a+");
    Daemon &target = startHostProcess(name);
    Daemon &other = startHostProcess(sibling);
    core_test::HostScope host;
    EXPECT_EQ(KORECKill(name.c_str(), 0), 1) << lastError();
    EXPECT_TRUE(target.ended());
    EXPECT_TRUE(other.running());
}

TEST_F(HostKill, neverEndsItself) {
    const std::string name = uniqueName("kcs");
    // Done in a child because the test renames the process itself, and a wrong kill would
    // otherwise end the whole test program.
    int survived = core_test::inChild([&] {
        ::prctl(PR_SET_NAME, name.c_str());
        core_test::HostScope host;
        // The caller is the process that bears this name, so the right count is 0; getting as far
        // as the return shows that it survived.
        return KORECKill(name.c_str(), 0) == 0 ? 0 : 1;
    });
    EXPECT_EQ(survived, 0);
}

} // namespace
