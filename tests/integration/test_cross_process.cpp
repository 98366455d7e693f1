// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Two processes at once: the switch's file lock, and whole-file replaces of afpd.conf.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kovaafp.h"
#include "kovacore.h"
#include "kovacore_dev.h"
#include "zone_sandbox.h"

namespace integration {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kSwitchLock = 0x1806; // exclusive, waiting
constexpr int kSwitchRelease = 0x1800;
constexpr int kLockTimeoutSeconds = 5; // what the switch waits for its lock
// Together with the file name, these are the error record the apply must leave when the lock wait
// runs out.
constexpr int kLockNotTaken = 0x0400;
constexpr int kLockNotTakenLine = 29;

// A forked process that runs body and exits with its result; killed and
// reaped on destruction if it is still there.
class ChildProcess {
  public:
    explicit ChildProcess(const std::function<int()> &body) {
        // The child leaves through _exit, so it runs no exit handlers and does not flush stdio
        // buffers copied from the test runner. The death signal ends it if the runner itself dies.
        // A failed fork leaves pid_ at -1, which started() reports as false.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::_exit(body());
        }
    }
    ~ChildProcess() {
        // A reaped pid may already belong to another process, so it must not be signalled.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Two copies would both kill and reap the same pid.
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status once the child has ended, or -1 while it runs.
    int poll() {
        // The child can be reaped only once, so its status is kept and later calls to poll() or
        // wait() return the stored value.
        if (reaped_) {
            return status_;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) {
            return -1;
        }
        reaped_ = true;
        // A child ended by a signal gives 128 plus the signal number, for example 137 for SIGKILL
        // (9), so it is neither success nor the -1 that means still running.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }
    int wait() {
        while (poll() == -1) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        return status_;
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

// Another process holding the switch's lock, until told or for a while.
class LockHolder {
  public:
    explicit LockHolder(milliseconds holdFor) {
        // Close-on-exec: a daemon started meanwhile must not keep the release pipe open.
        if (::pipe2(ready_, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0) {
            return;
        }
        // Each side closes the pipe ends it does not use. A write end of release_ left open in the
        // child would hide the end of file that tells it to let go, and a write end of ready_ left
        // open in the parent would keep holding() blocked if the child ended early.
        child_ = std::make_unique<ChildProcess>([this, holdFor] {
            ::close(ready_[0]);
            ::close(release_[1]);
            // Taken after the fork, so that the child and not the test process owns the lock.
            if (KORECFileLock(kSwitchLock, kLockTimeoutSeconds) == -1) {
                return 1;
            }
            char byte = 'L';
            if (::write(ready_[1], &byte, 1) != 1) {
                return 2;
            }
            // Held until the parent closes its end, or until holdFor has passed.
            struct timeval wait = {static_cast<time_t>(holdFor.count() / 1000),
                                   static_cast<suseconds_t>(holdFor.count() % 1000 * 1000)};
            // A holdFor of 1000 ms gives a wait of 1 s and 0 µs. If the parent closes its end
            // first, release_[0] becomes readable at end of file and select returns early.
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(release_[0], &readable);
            ::select(release_[0] + 1, &readable, nullptr, nullptr, &wait);
            // Sent before the unlock, so that whoever gets the lock next can rely on the byte
            // already being in the pipe. Sent afterwards, it could arrive too late for releasing()
            // to see.
            byte = 'R';
            if (::write(ready_[1], &byte, 1) != 1) {
                return 2;
            }
            return KORECFileUnlock(kSwitchRelease) == -1 ? 3 : 0;
        });
        ::close(ready_[1]);
        ::close(release_[0]);
    }
    ~LockHolder() {
        ::close(ready_[0]);
        ::close(release_[1]);
    }
    // True once the other process holds the lock.
    bool holding() {
        char byte = 0;
        // Blocks until the child reports. If the child ends without the lock, the pipe reaches end
        // of file and the result is false.
        return child_ && child_->started() && ::read(ready_[0], &byte, 1) == 1 && byte == 'L';
    }
    // True once the other process has said that it is about to release the lock.
    bool releasing() {
        char byte = 0;
        pollfd ready = {ready_[0], POLLIN, 0};
        // Does not wait, and expects that holding() has already consumed the 'L'.
        return ::poll(&ready, 1, 0) == 1 && ::read(ready_[0], &byte, 1) == 1 && byte == 'R';
    }
    // Releases the lock and gives the child's exit status (0: it held and released cleanly).
    int finish() {
        ::close(release_[1]);
        // Keeps the destructor from closing a descriptor number that may have been reused since.
        release_[1] = -1;
        return child_->wait();
    }

  private:
    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    std::unique_ptr<ChildProcess> child_;
};

// The core library's last error, for failure output.
std::string lastErrorText() {
    char text[96];
    std::snprintf(text, sizeof text, "last error 0x%04X from %s:%d",
                  static_cast<unsigned>(KORECErrGet()),
                  KORECErrGetFile() != nullptr ? KORECErrGetFile() : "?", KORECErrGetLine());
    return text;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using AppleTalkLock = ZoneSandbox;

TEST_F(AppleTalkLock, HeldByAnotherProcessTheApplyFailsAfterTheTimeoutAndChangesNothing) {
    // Far longer than the 5 s lock timeout, so the lock cannot come free while the apply waits.
    LockHolder holder(std::chrono::seconds(30));
    ASSERT_TRUE(holder.holding());

    Clock::time_point start = Clock::now();
    EXPECT_EQ(KOREAppleSetZone("yes", "Lab"), -1);
    // Half a second of slack: a wait of 4.5 s or more counts as the full timeout.
    EXPECT_GE(secondsSince(start), kLockTimeoutSeconds - 0.5)
        << "the apply did not wait for the lock";
    EXPECT_EQ(KORECErrGet(), kLockNotTaken);
    EXPECT_STREQ(KORECErrGetFile(), "afputil_set_zone");
    EXPECT_EQ(KORECErrGetLine(), kLockNotTakenLine);

    EXPECT_TRUE(isRunning(afpdBefore_)) << "afpd was ended without the lock";
    EXPECT_EQ(root_.read(kAfpdConf), afpdConfWithServerName("old:AFPServer@Old"));
    // Closing the release pipe ends the 30 s hold at once, so the test does not sit it out.
    EXPECT_EQ(holder.finish(), 0);
}

TEST_F(AppleTalkLock, TheApplyWaitsForAnotherProcessToReleaseIt) {
    LockHolder holder(milliseconds(1000));
    ASSERT_TRUE(holder.holding());

    Clock::time_point start = Clock::now();
    EXPECT_EQ(KOREAppleSetZone("yes", "Lab"), 0) << lastErrorText();
    // The apply has returned by now, so an 'R' in the pipe means the holder had begun to release
    // before that; no byte would mean the apply went ahead without the lock.
    EXPECT_TRUE(holder.releasing()) << "the apply ran while another process held the lock";
    EXPECT_LT(secondsSince(start), kLockTimeoutSeconds);
    EXPECT_EQ(root_.read(kAfpdConf), afpdConfWithZone("Lab"));
    EXPECT_EQ(holder.finish(), 0);
}

TEST_F(AppleTalkLock, TwoProcessesApplyingAtOnceEndWithOneAfpdAndAWholeFile) {
    constexpr int kAppliesEach = 3;
    auto applyRepeatedly = [](const char *zone) {
        return [zone] {
            for (int round = 0; round < kAppliesEach; ++round) {
                // A gtest failure recorded in the forked child would not reach the parent, so the
                // child reports on stderr and through its exit status.
                if (KOREAppleSetZone("yes", zone) != 0) {
                    std::fprintf(stderr, "apply of %s failed: %s\n", zone, lastErrorText().c_str());
                    return 1;
                }
            }
            return 0;
        };
    };
    // The only contents a reader may see: the file before the applies, or the complete result of
    // either zone.
    const std::set<std::string> wholeFiles = {afpdConfWithServerName("old:AFPServer@Old"),
                                              afpdConfWithZone("North"), afpdConfWithZone("South")};
    ChildProcess north(applyRepeatedly("North"));
    ChildProcess south(applyRepeatedly("South"));
    ASSERT_TRUE(north.started() && south.started());

    int partialReads = 0;
    // Reads go on until both children have ended, so they fall before, between and during the
    // replaces.
    while (north.poll() == -1 || south.poll() == -1) {
        partialReads += wholeFiles.count(root_.read(kAfpdConf)) == 0 ? 1 : 0;
    }
    EXPECT_EQ(north.wait(), 0);
    EXPECT_EQ(south.wait(), 0);
    EXPECT_EQ(partialReads, 0);
    std::string last = root_.read(kAfpdConf);
    // Which process applies last is left to chance, so either zone is accepted.
    EXPECT_TRUE(last == afpdConfWithZone("North") || last == afpdConfWithZone("South")) << last;

    // Under the lock each apply ends the afpd the one before it started.
    EXPECT_EQ(runningChildrenNamed("afpd").size(), 1u);
    // 7 lines in all: the start from before the applies, and one for each of the 2 * 3 applies.
    EXPECT_EQ(linesOf(root_, kAfpdStarts).size(), 1u + 2 * kAppliesEach);
}

using ServerLine = ZoneSandbox;

TEST_F(ServerLine, ConcurrentWritersInTwoProcessesNeverTearTheFile) {
    // Enough other text that a write in pieces would show.
    std::string padding;
    // The 400 lines add up to about 17 KB, several pages of text in front of the server line.
    for (int line = 0; line < 400; ++line) {
        padding += "; filler line " + std::to_string(line) + " of the AFP configuration\n";
    }
    // Both names have 200 characters, so the two results are equally long and only a comparison of
    // the whole content can tell a mixture from a complete file.
    const std::string longZoneA(200, 'a');
    const std::string longZoneB(200, 'b');
    const std::string before = padding + afpdConfWithServerName("old:AFPServer@Old");
    root_.write(kAfpdConf, before);
    const std::set<std::string> wholeFiles = {before, padding + afpdConfWithZone(longZoneA),
                                              padding + afpdConfWithZone(longZoneB)};

    constexpr int kWritesEach = 40;
    auto writeRepeatedly = [](const std::string &zone) {
        // The zone is captured by value, so the body does not depend on the argument of the outer
        // call.
        return [zone] {
            for (int round = 0; round < kWritesEach; ++round) {
                if (KOVAAppleSetZoneValue(zone.c_str()) != 0) {
                    return 1;
                }
            }
            return 0;
        };
    };
    ChildProcess writerA(writeRepeatedly(longZoneA));
    ChildProcess writerB(writeRepeatedly(longZoneB));
    ASSERT_TRUE(writerA.started() && writerB.started());

    int reads = 0;
    int partialReads = 0;
    while (writerA.poll() == -1 || writerB.poll() == -1) {
        partialReads += wholeFiles.count(root_.read(kAfpdConf)) == 0 ? 1 : 0;
        ++reads;
    }
    EXPECT_EQ(writerA.wait(), 0);
    EXPECT_EQ(writerB.wait(), 0);
    // The number of reads shows how much a clean run proves, since few reads could miss a torn
    // write.
    EXPECT_EQ(partialReads, 0) << "of " << reads << " reads";
    EXPECT_EQ(wholeFiles.count(root_.read(kAfpdConf)), 1u);
    // The check above would also accept the starting text; this one shows that a write took
    // effect.
    EXPECT_NE(root_.read(kAfpdConf), before);
}

} // namespace
} // namespace integration
