// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core_test_support.h"
#include "kovacore_dev.h"
#include "temp_root.h"

namespace {

using core_test::errorText;
using core_test::lastError;
using testing_support::TempRoot;
using Clock = std::chrono::steady_clock;

// The high byte names the resource and its lock file, 0x18 for 18.lock. In the low byte 1 is
// shared, 2 is exclusive and 4 allows waiting, so 0x1806 is an exclusive lock that may wait; a low
// byte of 0 is for release.
constexpr int kExclusiveWait = 0x1806;
constexpr int kExclusiveTry = 0x1802;
constexpr int kRelease18 = 0x1800;
constexpr int kSharedTry18 = 0x1801;
constexpr int kSharedWait = 0x1005;
constexpr int kSharedTry = 0x1001;
constexpr int kExclusiveTry10 = 0x1002;
constexpr int kRelease10 = 0x1000;

// Releases what a test's thread still holds when an assertion ended it early, so that
// the next test in the same thread starts free.
class FileLock : public testing::Test {
  protected:
    // Runs before the root member is destroyed, so the sandbox still exists. Results are ignored,
    // since releasing a lock that is not held just fails.
    void TearDown() override {
        for (int release : {kRelease18, kRelease10}) {
            KORECFileUnlock(release);
        }
    }
    TempRoot root;
};

// What another thread gets when it tries the lock (and releases it again if taken).
int tryInOtherThread(int lock, int timeout = 0) {
    int result = 0;
    std::thread other([&] {
        result = KORECFileLock(lock, timeout);
        if (result == 0) {
            // Released in the same thread because a hold belongs to the thread that took it.
            // Masking turns a lock value into its release value: 0x1802 becomes 0x1800.
            KORECFileUnlock(lock & 0xFF00);
        }
    });
    other.join();
    return result;
}

TEST_F(FileLock, takesAndReleasesThroughALockFile) {
    ASSERT_EQ(KORECFileLock(kExclusiveWait, 5), 0) << lastError();
    EXPECT_TRUE(root.exists("/run/lock/kova/18.lock"));
    struct stat folder;
    ASSERT_EQ(::stat(root.at("/run/lock/kova").c_str(), &folder), 0);
    // The mask drops the file type and keeps the permission bits.
    EXPECT_EQ(folder.st_mode & 07777, 0755u);
    EXPECT_EQ(KORECFileUnlock(kRelease18), 0) << lastError();
    // The lock file's existence says nothing about a hold, so a second thread has to take the lock
    // to prove the release.
    EXPECT_EQ(tryInOtherThread(kExclusiveTry), 0) << "released";
}

TEST_F(FileLock, anExclusiveHoldExcludesOtherThreads) {
    ASSERT_EQ(KORECFileLock(kExclusiveWait, 5), 0);
    EXPECT_EQ(tryInOtherThread(kExclusiveTry), -1);
    EXPECT_EQ(tryInOtherThread(kSharedTry18), -1) << "shared waits for exclusive too";
    EXPECT_EQ(tryInOtherThread(kExclusiveTry10), 0) << "another resource is free";
    ASSERT_EQ(KORECFileUnlock(kRelease18), 0);
}

// Three seconds are more nanoseconds than a 32-bit long holds.
TEST_F(FileLock, aTimedOutWaitFailsAfterTheWholeTimeout) {
    ASSERT_EQ(KORECFileLock(kExclusiveWait, 5), 0);
    for (int timeoutSeconds : {1, 3}) {
        SCOPED_TRACE("timeout " + std::to_string(timeoutSeconds) + " s");
        int result = 0;
        std::string error;
        Clock::duration waited{};
        // The wait needs a second thread: taking the lock again in the holding thread would be
        // refused as misuse without any waiting.
        std::thread waiter([&] {
            Clock::time_point start = Clock::now();
            result = KORECFileLock(kExclusiveWait, timeoutSeconds);
            waited = Clock::now() - start;
            // Read inside the thread because the last error is kept per thread; the main thread
            // would see its own.
            error = lastError();
        });
        waiter.join();
        EXPECT_EQ(result, -1);
        EXPECT_EQ(error, errorText(KORECDEV_ERR_LOCK_TIMEOUT, "KORECFileLock"));
        // Allows 50 ms for clock differences, so a timeout of 3 has to last at least 2950 ms and
        // less than 5 s.
        EXPECT_GE(waited, std::chrono::milliseconds(timeoutSeconds * 1000 - 50));
        EXPECT_LT(waited, std::chrono::seconds(timeoutSeconds + 2));
    }
    ASSERT_EQ(KORECFileUnlock(kRelease18), 0);
}

TEST_F(FileLock, aTryWithoutTheWaitBitDoesNotWait) {
    ASSERT_EQ(KORECFileLock(kExclusiveWait, 5), 0);
    Clock::time_point start = Clock::now();
    // The timeout of 5 must have no effect, as 0x1802 lacks the wait bit.
    EXPECT_EQ(tryInOtherThread(kExclusiveTry, 5), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    ASSERT_EQ(KORECFileUnlock(kRelease18), 0);
}

TEST_F(FileLock, aWaiterGetsTheLockOnceReleased) {
    ASSERT_EQ(KORECFileLock(kExclusiveWait, 5), 0);
    // Neither 0 nor -1, so it shows that the waiter's call has not returned yet.
    int result = -2;
    std::thread waiter([&] {
        result = KORECFileLock(kExclusiveWait, 5);
        KORECFileUnlock(kRelease18);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(result, -2) << "the waiter must still be waiting";
    ASSERT_EQ(KORECFileUnlock(kRelease18), 0);
    waiter.join();
    EXPECT_EQ(result, 0);
}

TEST_F(FileLock, sharedHoldsCoexistButExcludeExclusive) {
    ASSERT_EQ(KORECFileLock(kSharedWait, 5), 0);
    EXPECT_EQ(tryInOtherThread(kSharedTry), 0);
    // The other thread's shared hold is gone by now, so it is this thread's own shared hold that
    // refuses the exclusive lock.
    EXPECT_EQ(tryInOtherThread(kExclusiveTry10), -1);
    ASSERT_EQ(KORECFileUnlock(kRelease10), 0);
    EXPECT_EQ(tryInOtherThread(kExclusiveTry10), 0);
}

// flock needs no write access: a user who may only read the lock file takes the shared
// lock, and only the exclusive one is refused.
TEST_F(FileLock, aSharedLockNeedsOnlyToReadItsFile) {
    ASSERT_EQ(KORECFileLock(kSharedWait, 5), 0) << lastError(); // makes the folder and the file
    ASSERT_EQ(KORECFileUnlock(kRelease10), 0);
    ASSERT_EQ(::chmod(root.at("/run/lock/kova/10.lock").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0); // the reader below may enter
    pid_t child = ::fork();
    if (child == 0) {
        // Root is not stopped by a file's mode: the reader is another user.
        constexpr uid_t kNobody = 65534;
        // The group has to change first: once the user is no longer root, setgid would be refused.
        // Exit status 2 marks a failed switch, apart from 1 for a wrong lock result.
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(2);
        }
        // The shared lock is released before the exclusive try; still held, it would make that try
        // fail as misuse and hide whether the file's mode was the reason.
        bool shared = KORECFileLock(kSharedTry, 0) == 0 && KORECFileUnlock(kRelease10) == 0;
        bool exclusiveRefused = KORECFileLock(kExclusiveTry10, 0) == -1;
        ::_exit(shared && exclusiveRefused ? 0 : 1);
    }
    EXPECT_EQ(core_test::waitForChild(child), 0);
}

TEST_F(FileLock, processesExcludeEachOther) {
    // One pipe carries the child's report that it holds the lock, the other the order to let go.
    // The blocking reads fix the order of steps without sleeps.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    pid_t child = ::fork();
    if (child == 0) {
        char signal = KORECFileLock(kExclusiveWait, 5) == 0 ? 'y' : 'n';
        (void)::write(toParent[1], &signal, 1);
        (void)::read(toChild[0], &signal, 1);
        ::_exit(KORECFileUnlock(kRelease18) == 0 ? 0 : 1);
    }
    char held = 0;
    ASSERT_EQ(::read(toParent[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    EXPECT_EQ(KORECFileLock(kExclusiveTry, 0), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_LOCK_TIMEOUT, "KORECFileLock"));
    EXPECT_EQ(KORECFileLock(kSharedTry18, 0), -1);

    char go = 'g';
    ASSERT_EQ(::write(toChild[1], &go, 1), 1);
    // Waits, because the child may not have released the lock yet when the write returns.
    EXPECT_EQ(KORECFileLock(kExclusiveWait, 5), 0) << "taken once the child let go";
    EXPECT_EQ(core_test::waitForChild(child), 0);
    EXPECT_EQ(KORECFileUnlock(kRelease18), 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
        ::close(fd);
    }
}

TEST_F(FileLock, aThreadThatEndsReleasesItsLocks) {
    // The thread ends without unlocking; the main thread then takes the lock without the wait bit,
    // so the release must be complete once join returns.
    std::thread holder([] { ASSERT_EQ(KORECFileLock(kExclusiveWait, 5), 0); });
    holder.join();
    EXPECT_EQ(KORECFileLock(kExclusiveTry, 0), 0) << lastError();
    EXPECT_EQ(KORECFileUnlock(kRelease18), 0);
}

TEST_F(FileLock, aStartedProgramDoesNotInheritTheLock) {
    // The script lists its own open descriptors with the files they point to, so an inherited lock
    // would appear as 18.lock.
    root.write("/usr/kova/etc/list-fds", "#!/bin/sh\nls -l /proc/$$/fd/ > \"$KOVA_ROOT/fds\"\n",
               0755);
    ASSERT_EQ(KORECFileLock(kExclusiveWait, 5), 0);
    ASSERT_EQ(KORECExec("/usr/kova/etc/list-fds", nullptr, nullptr, nullptr, nullptr), 0)
        << lastError();
    ASSERT_EQ(KORECFileUnlock(kRelease18), 0);
    std::string fds = root.read("/fds");
    // Without a listing the search below would find nothing and pass for the wrong reason.
    EXPECT_NE(fds, "<missing>");
    EXPECT_EQ(fds.find("18.lock"), std::string::npos) << fds;
}

struct Misuse {
    const char *what;
    int lock;
    int timeout;
};

// Combines the fixture, with its root and its clean-up, with one Misuse value per test.
class LockMisuse : public FileLock, public testing::WithParamInterface<Misuse> {};

TEST_P(LockMisuse, isRefused) {
    EXPECT_EQ(KORECFileLock(GetParam().lock, GetParam().timeout), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_LOCK_MISUSE, "KORECFileLock"));
    // A bad value is refused before a lock file is made. This also catches a resource cut to one
    // byte: 0x11806 would then pass for 0x1806 and create 18.lock.
    EXPECT_FALSE(root.exists("/run/lock/kova/18.lock"));
}

INSTANTIATE_TEST_SUITE_P(
    Values, LockMisuse,
    testing::Values(Misuse{"release value", 0x1800, 5}, Misuse{"shared and exclusive", 0x1803, 5},
                    Misuse{"wait bit alone", 0x1804, 5}, Misuse{"unknown mode bit", 0x180A, 5},
                    Misuse{"resource out of range", 0x11806, 5}, Misuse{"negative value", -1, 5},
                    Misuse{"negative timeout", 0x1806, -1}),
    [](const testing::TestParamInfo<Misuse> &tested) {
        return core_test::caseName(tested.param.what);
    });

TEST_F(FileLock, takingAHeldLockAgainIsMisuse) {
    ASSERT_EQ(KORECFileLock(kExclusiveWait, 5), 0);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(KORECFileLock(kExclusiveWait, 5), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "refused, not waited out";
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_LOCK_MISUSE, "KORECFileLock"));
    // 0x1805 is the shared lock with the wait bit on the same resource, so a hold can be neither
    // doubled nor changed to another mode.
    EXPECT_EQ(KORECFileLock(0x1805, 5), -1) << "shared on top of exclusive too";
    EXPECT_EQ(KORECFileUnlock(kRelease18), 0) << "the first hold is intact";
    EXPECT_EQ(tryInOtherThread(kExclusiveTry), 0);
}

TEST_F(FileLock, releasingWhatTheThreadDoesNotHoldIsMisuse) {
    EXPECT_EQ(KORECFileUnlock(kRelease18), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_LOCK_MISUSE, "KORECFileUnlock"));

    ASSERT_EQ(KORECFileLock(kExclusiveWait, 5), 0);
    int otherThread = 0;
    std::thread other([&] { otherThread = KORECFileUnlock(kRelease18); });
    other.join();
    EXPECT_EQ(otherThread, -1) << "a hold belongs to the thread that took it";
    // The value that took the lock still has mode bits set, and a release value has none.
    EXPECT_EQ(KORECFileUnlock(kExclusiveWait), -1) << "not a release value";
    // Cut to 16 bits this would be 0x1800 and release the lock held here; the successful release
    // on the next line shows that it did not.
    EXPECT_EQ(KORECFileUnlock(0x11800), -1);
    EXPECT_EQ(KORECFileUnlock(kRelease18), 0);
    EXPECT_EQ(KORECFileUnlock(kRelease18), -1) << "released twice";
}

} // namespace
