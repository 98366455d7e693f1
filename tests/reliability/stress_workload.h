// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The concurrent workload: the AppleTalk switch, the zone list, the zone
// writer, the key/value writer and the Time Machine share, called over and
// over against one sandbox. A worker process runs it on many threads or on
// one, checks every result and every file it touched, and writes a report.
#ifndef KOVAAFP_RELIABILITY_STRESS_WORKLOAD_H
#define KOVAAFP_RELIABILITY_STRESS_WORKLOAD_H

#include <map>
#include <string>
#include <vector>

#include "temp_root.h"

namespace stress {

enum Role { kSetZone, kZoneGet, kZoneValue, kKeyValue, kTimeMachine, kRoleCount };
const char *roleName(int role);

constexpr char kCountersFile[] = "/etc/kova/counters.conf";
constexpr char kAppliesFile[] = "/var/log/applies"; // one count per program run under the lock
constexpr char kViolationsFile[] = "/var/log/violations"; // what the programs found wrong
constexpr int kLockTimeoutSeconds = 5;                    // what the switch waits for its lock

// The sandbox: settings, zones, and the two programs the switch runs.
void writeStressSandbox(const testing_support::TempRoot &root);

// Runs the workload in this process: `threads` threads (16 for the threaded
// worker, 1 for each single-threaded one), keys named after `worker`. The
// report goes to reportPath. The exit status: 0 once the report is written.
int runWorker(const std::string &worker, int threads, int seconds, const std::string &reportPath);

struct RoleFigures {
    long ok = 0;
    long failed = 0;
    double slowestMs = 0;
};

struct Report {
    RoleFigures roles[kRoleCount];
    std::map<std::string, long> keys; // each key/value key and the last value this worker stored
    std::vector<std::string> violations;
};

bool readReport(const std::string &path, Report &report);

} // namespace stress

#endif
