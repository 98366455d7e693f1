// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Sandbox daemons for the integration tests, and the cleanup of every process
// a test starts.
#ifndef KOVAAFP_INTEGRATION_SANDBOX_PROCESSES_H
#define KOVAAFP_INTEGRATION_SANDBOX_PROCESSES_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_processes.h"
#include "temp_root.h"

namespace integration {

using testing_support::shortHostName;

// Living (not zombie) children of this process whose comm is name.
std::vector<pid_t> runningChildrenNamed(const std::string &name);
// True while pid exists and is not a zombie.
bool isRunning(pid_t pid);
// The pid in root/run/<name>.pid, or -1.
pid_t pidFromFile(const testing_support::TempRoot &root, const std::string &name);
// Polls until the pid file names a running process; -1 on timeout.
pid_t waitForDaemon(const testing_support::TempRoot &root, const std::string &name,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Installs at programPath a program that detaches a daemon named processName:
// the daemon writes /run/<processName>.pid, appends the server line of
// afpd.conf it sees to /var/log/<processName>.starts, and runs until ended.
void installDaemon(const testing_support::TempRoot &root, const std::string &programPath,
                   const std::string &processName);

// Installs /usr/kova/etc/rc.atalk: it appends the stored AppleTalk line to
// /var/log/rc.atalk.runs and starts atalkd and afpd again, as the real script does.
void installRcAtalk(const testing_support::TempRoot &root);

// Starts programPath (mapped under root) and waits for it, as KORECExec would.
void runProgram(const testing_support::TempRoot &root, const std::string &programPath);

// The lines of a file under root; empty when it is missing.
std::vector<std::string> linesOf(const testing_support::TempRoot &root,
                                 const std::string &fixedPath);

} // namespace integration

#endif
