// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Sixteen threads of one process and four more processes call the AppleTalk
// switch, the zone list, the zone writer, the key/value writer and the Time
// Machine share against one sandbox for a while. No call fails or outlasts
// its lock timeout, no update is lost, and every file and list stays well formed.
//
// The workers are this binary run again ("--worker"), so that each starts as
// a fresh single-threaded process; this process only reaps, then judges.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "reliability_support.h"
#include "stress_workload.h"
#include "temp_root.h"

extern char **environ;

namespace {

using reliability::Clock;
using testing_support::TempRoot;

constexpr int kThreads = 16;
constexpr int kProcesses = 4;
constexpr int kSmokeSeconds = 3;
// Beyond the run's own length: time for the last calls and the reports.
constexpr int kGraceSeconds = 60;

struct SpawnedWorker {
    std::string name;
    pid_t pid = -1;
    int status = -1;
    std::string report;
};

pid_t spawnWorker(const std::string &name, int threads, int seconds, const std::string &report) {
    std::vector<std::string> words = {
        "/proc/self/exe",        "--worker", name, std::to_string(threads),
        std::to_string(seconds), report};
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) == 0 ? pid
                                                                                              : -1;
}

// Waits for every worker, reaping the daemons that end meanwhile; kills the
// workers that are still there at the deadline.
void reapUntilDone(std::vector<SpawnedWorker> &workers, Clock::time_point deadline) {
    size_t running = workers.size();
    while (running > 0) {
        int status = 0;
        pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended <= 0) {
            if (Clock::now() > deadline) {
                for (SpawnedWorker &worker : workers) {
                    if (worker.status == -1) {
                        ::kill(worker.pid, SIGKILL);
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        for (SpawnedWorker &worker : workers) {
            if (worker.pid == ended) {
                worker.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                --running;
            }
        }
    }
}

// key=value lines of the counters file.
std::map<std::string, long> storedCounters(const TempRoot &root) {
    std::map<std::string, long> counters;
    std::string text = root.read(stress::kCountersFile);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos) {
            counters[line.substr(0, equals)] = std::strtol(line.c_str() + equals + 1, nullptr, 10);
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return counters;
}

TEST(Concurrency, threadsAndProcessesLoseNoUpdateAndLeaveEveryFileWellFormed) {
    const int seconds =
        reliability::settingFromEnvironment("KOVAAFP_STRESS_SECONDS", kSmokeSeconds);
    TempRoot root;
    stress::writeStressSandbox(root);
    ::mkdir(root.at("/reports").c_str(), 0755);
    testing_support::ChildReaper reaper;

    std::vector<SpawnedWorker> workers;
    workers.push_back({"threads", -1, -1, root.at("/reports/threads")});
    for (int process = 0; process < kProcesses; ++process) {
        std::string name = "process" + std::to_string(process);
        workers.push_back({name, -1, -1, root.at("/reports/" + name)});
    }
    for (SpawnedWorker &worker : workers) {
        worker.pid = spawnWorker(worker.name, worker.name == "threads" ? kThreads : 1, seconds,
                                 worker.report);
        ASSERT_GT(worker.pid, 0) << "cannot start " << worker.name;
    }
    reapUntilDone(workers, Clock::now() + std::chrono::seconds(seconds + kGraceSeconds));

    stress::Report total;
    for (const SpawnedWorker &worker : workers) {
        // 66 is what ThreadSanitizer exits with after a report.
        EXPECT_EQ(worker.status, 0) << worker.name << " ended badly (66: a sanitizer report)";
        stress::Report report;
        ASSERT_TRUE(stress::readReport(worker.report, report)) << worker.name << " wrote no report";
        for (const std::string &violation : report.violations) {
            ADD_FAILURE() << worker.name << violation;
        }
        for (int role = 0; role < stress::kRoleCount; ++role) {
            total.roles[role].ok += report.roles[role].ok;
            total.roles[role].failed += report.roles[role].failed;
            total.roles[role].slowestMs =
                std::max(total.roles[role].slowestMs, report.roles[role].slowestMs);
        }
        total.keys.insert(report.keys.begin(), report.keys.end());
    }

    EXPECT_EQ(root.read(stress::kViolationsFile), "<missing>")
        << "a program ran without the switch's lock";
    // Every apply ran exactly one program under the lock; a count lost means two ran at once.
    EXPECT_EQ(std::strtol(root.read(stress::kAppliesFile).c_str(), nullptr, 10),
              total.roles[stress::kSetZone].ok);
    EXPECT_EQ(storedCounters(root), total.keys) << "a key/value update was lost";

    std::printf("[stress] %d s, %d threads and %d processes:\n", seconds, kThreads, kProcesses);
    for (int role = 0; role < stress::kRoleCount; ++role) {
        const stress::RoleFigures &figures = total.roles[role];
        std::printf("[stress]   %-26s %6ld calls, %ld failed, slowest %.0f ms\n",
                    stress::roleName(role), figures.ok + figures.failed, figures.failed,
                    figures.slowestMs);
        EXPECT_GT(figures.ok, 0) << stress::roleName(role) << " never succeeded";
        EXPECT_EQ(figures.failed, 0) << stress::roleName(role);
        EXPECT_LT(figures.slowestMs, (stress::kLockTimeoutSeconds + 5) * 1000.0)
            << stress::roleName(role);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 6 && std::strcmp(argv[1], "--worker") == 0) {
        return stress::runWorker(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
