// Threads that take a lock in turn, each coming back for it at once: a waiter
// gets it when the holder lets go, rather than losing to the holder's next take
// until its time runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kovacore.h"
#include "reliability_support.h"
#include "temp_root.h"

namespace {

using reliability::Clock;

constexpr int kLockExclusiveWaiting = 0x7E06; // a resource of this test alone
constexpr int kRelease = 0x7E00;
constexpr int kTimeoutSeconds = 1;
constexpr int kThreads = 4;
constexpr auto kHold = std::chrono::milliseconds(10);
constexpr auto kRun = std::chrono::seconds(3);

TEST(LockHandover, noTakerTimesOutWhileTheOthersTakeTheLockInTurn) {
    testing_support::TempRoot root;
    std::atomic<int> timeouts{0};
    std::atomic<long> takes{0};
    std::atomic<double> slowestMs{0};
    const Clock::time_point end = Clock::now() + kRun;
    std::vector<std::thread> takers;
    for (int i = 0; i < kThreads; ++i) {
        takers.emplace_back([&] {
            while (Clock::now() < end) {
                Clock::time_point asked = Clock::now();
                if (KORECFileLock(kLockExclusiveWaiting, kTimeoutSeconds) != 0) {
                    ++timeouts;
                    continue;
                }
                double waited = reliability::millisecondsSince(asked);
                double slowest = slowestMs;
                while (waited > slowest && !slowestMs.compare_exchange_weak(slowest, waited)) {
                }
                ++takes;
                std::this_thread::sleep_for(kHold);
                KORECFileUnlock(kRelease);
            }
        });
    }
    for (std::thread &taker : takers) {
        taker.join();
    }
    std::printf("[lock] %d takers, %ld takes, slowest wait %.0f ms, %d timeouts\n", kThreads,
                takes.load(), slowestMs.load(), timeouts.load());
    EXPECT_EQ(timeouts, 0);
    EXPECT_GT(takes, kRun / kHold / 2) << "the lock was not handed on promptly";
}

} // namespace
