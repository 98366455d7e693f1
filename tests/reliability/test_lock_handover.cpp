// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A lock waiter sleeps in the kernel's own queue rather than polling, so it is woken the
// moment the holder lets go; a poller would lose to takers that come back at once until its
// time ran out. Both tests hold without a clock: the kernel lists a blocked flock waiter in
// /proc/locks ("->"), and takers that each take the lock a fixed number of times bound every
// wait by the others' work, far below the timeout, however loaded the machine is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "kovacore.h"
#include "temp_root.h"

namespace {

constexpr int kResource = 0x7E; // a resource of this test alone
constexpr int kExclusiveOneTry = kResource << 8 | 0x02;
constexpr int kExclusiveWaiting = kResource << 8 | 0x06;
constexpr int kRelease = kResource << 8;
constexpr char kLockFile[] = "/run/lock/kova/7e.lock";
// Only a guard against a hang: no wait here comes near it.
constexpr int kHangGuardSeconds = 120;

// Waiters the kernel has queued on the file's flock: "N: -> FLOCK ... maj:min:inode ...".
int blockedWaitersOn(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string inodeField = ":" + std::to_string(inode) + " ";
    int waiters = 0;
    for (std::string line; std::getline(locks, line);) {
        if (line.find("-> FLOCK") != std::string::npos &&
            line.find(inodeField) != std::string::npos) {
            ++waiters;
        }
    }
    return waiters;
}

TEST(LockHandover, aWaiterBlocksInTheKernelAndTakesTheLockWhenTheHolderLetsGo) {
    testing_support::TempRoot root;
    ASSERT_EQ(KORECFileLock(kExclusiveOneTry, 0), 0);
    struct stat lockFile;
    ASSERT_EQ(::stat(root.at(kLockFile).c_str(), &lockFile), 0);

    std::atomic<bool> returned{false};
    std::promise<int> waitResult;
    std::promise<void> mayRelease;
    std::thread waiter([&] {
        int result = KORECFileLock(kExclusiveWaiting, kHangGuardSeconds);
        returned = true;
        waitResult.set_value(result);
        mayRelease.get_future().wait();
        if (result == 0) {
            KORECFileUnlock(kRelease);
        }
    });
    // A poller never shows up in the kernel's queue: give up long after any scheduling delay.
    constexpr int kLooksBeforeGivingUp = 30000;
    int looks = 0;
    while (blockedWaitersOn(lockFile.st_ino) == 0 && !returned && ++looks < kLooksBeforeGivingUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(returned) << "the waiter returned while the lock was held";
    EXPECT_LT(looks, kLooksBeforeGivingUp) << "no waiter was queued in the kernel";

    ASSERT_EQ(KORECFileUnlock(kRelease), 0);
    EXPECT_EQ(waitResult.get_future().get(), 0) << "the waiter did not get the released lock";
    EXPECT_EQ(KORECFileLock(kExclusiveOneTry, 0), -1) << "the waiter does not hold the lock";
    mayRelease.set_value();
    waiter.join();
}

TEST(LockHandover, takersThatComeBackAtOnceAllGetTheLockInTurnAndAlone) {
    constexpr int kTakers = 4;
    constexpr int kTakesEach = 50;
    testing_support::TempRoot root;
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> takers;
    for (int i = 0; i < kTakers; ++i) {
        takers.emplace_back([&] {
            for (int take = 0; take < kTakesEach; ++take) {
                if (KORECFileLock(kExclusiveWaiting, kHangGuardSeconds) != 0) {
                    ++failures;
                    continue;
                }
                if (++holders != 1) {
                    ++overlaps;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                --holders;
                KORECFileUnlock(kRelease); // and straight back for the next take
            }
        });
    }
    for (std::thread &taker : takers) {
        taker.join();
    }
    EXPECT_EQ(failures, 0) << "a taker did not get the lock";
    EXPECT_EQ(overlaps, 0) << "two takers held the lock at once";
}

} // namespace
