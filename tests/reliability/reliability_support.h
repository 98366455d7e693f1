// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Helpers shared by the reliability suites: forked and spawned processes, the
// reaping of sandbox daemons, leftover temporary files, and the knobs that turn
// a CI smoke run into a soak.
#ifndef KOVAAFP_RELIABILITY_SUPPORT_H
#define KOVAAFP_RELIABILITY_SUPPORT_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "child_processes.h"
#include "test_files.h"

namespace reliability {

// An integer from the environment (scripts/soak.sh raises these), or the smoke default.
int settingFromEnvironment(const char *name, int smokeDefault);

// A forked process that runs body and exits with its result. It dies with the
// test process, and is SIGKILLed and reaped on destruction if still there.
class ForkedProcess {
  public:
    explicit ForkedProcess(const std::function<int()> &body);
    ~ForkedProcess();
    ForkedProcess(const ForkedProcess &) = delete;
    ForkedProcess &operator=(const ForkedProcess &) = delete;

    pid_t pid() const { return pid_; }
    void kill(int signal);
    // The exit status, or 128 + signal for a process that died of one.
    int wait();

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

using testing_support::shortHostName;

// Entries of folder that are temporary files of a writer of baseName: ".<name>.XXXXXX".
std::vector<std::string> temporariesOf(const std::string &folder, const std::string &baseName);

// The calling thread's last error of the core library, for failure output.
std::string lastErrorText();

// Where two texts first differ, for failure output on megabyte files.
std::string describeDifference(const std::string &actual, const std::string &expected);

// The file's bytes, "<missing>" when it cannot be read.
using testing_support::readFile;

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start);

} // namespace reliability

#endif
