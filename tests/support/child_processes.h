// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// This process's children as /proc lists them, and the reaper of the daemons that
// tested calls leave behind; shared by the integration and reliability tests.
#ifndef KOVAAFP_TESTS_CHILD_PROCESSES_H
#define KOVAAFP_TESTS_CHILD_PROCESSES_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

struct ProcessStat {
    pid_t pid = -1;
    std::string comm;
    char state = '?';
    pid_t parent = -1;

    bool isZombie() const { return state == 'Z' || state == 'X'; }
};

// /proc/<pid>/stat of one process; false when it is gone or unreadable.
bool readStat(pid_t pid, ProcessStat &stat);

// Every child of this process, zombies included.
std::vector<ProcessStat> childProcesses();

// Makes this process the reaper of the daemons its calls start (they detach,
// so they would otherwise land on init, which may never reap them), and on
// destruction kills and reaps every child still there.
class ChildReaper {
  public:
    ChildReaper();
    ~ChildReaper();
    ChildReaper(const ChildReaper &) = delete;
    ChildReaper &operator=(const ChildReaper &) = delete;
};

// The machine's host name up to its first dot, as the zone writer stores it.
std::string shortHostName();

} // namespace testing_support

#endif
