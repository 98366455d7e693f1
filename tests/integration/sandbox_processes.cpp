// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "sandbox_processes.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace integration {
namespace {

using testing_support::TempRoot;

using testing_support::childProcesses;
using testing_support::ProcessStat;
using testing_support::readStat;

} // namespace

std::vector<pid_t> runningChildrenNamed(const std::string &name) {
    std::vector<pid_t> pids;
    for (const ProcessStat &child : childProcesses()) {
        // An ended child keeps its comm until it is reaped, so without the zombie check a stopped
        // daemon would still be counted.
        if (child.comm == name && !child.isZombie()) {
            pids.push_back(child.pid);
        }
    }
    return pids;
}

bool isRunning(pid_t pid) {
    ProcessStat stat;
    // The sign test comes first, so the -1 that pidFromFile gives on failure is simply "not
    // running".
    return pid > 0 && readStat(pid, stat) && !stat.isZombie();
}

pid_t pidFromFile(const TempRoot &root, const std::string &name) {
    std::ifstream in(root.at("/run/" + name + ".pid"));
    long pid = -1;
    // A missing, empty or non-numeric file fails the extraction; with the sign test, each such
    // case gives the same -1.
    if (!(in >> pid) || pid <= 0) {
        return -1;
    }
    return static_cast<pid_t>(pid);
}

pid_t waitForDaemon(const TempRoot &root, const std::string &name,
                    std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The check comes before the clock test, so even a zero timeout looks once. A pid file left by
    // an ended daemon does not stop the polling.
    do {
        pid_t pid = pidFromFile(root, name);
        if (isRunning(pid)) {
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

// The pid file is written under a temporary name and renamed, so a reader never finds it half
// written. Opening the fifo for both reading and writing keeps the read from seeing end of file.
// The launching shell tries 500 times, 0.01 s apart, for its child's pid to appear, and otherwise
// exits with 1, which runProgram turns into an exception.
void installDaemon(const TempRoot &root, const std::string &programPath,
                   const std::string &processName) {
    // The daemon is a forked subshell of the program, so its comm is the
    // program's file name; it blocks in the read builtin, so it has no children
    // of its own, and the default action of SIGTERM ends it. Its output goes
    // nowhere, so it never holds the test runner's pipes open.
    std::string script =
        "#!/bin/bash\n"
        "root=${KOVA_ROOT:?}\n"
        "name=" +
        processName +
        "\n"
        "mkdir -p \"$root/run\" \"$root/var/log\"\n"
        "(\n"
        "    exec </dev/null >/dev/null 2>&1\n"
        "    line=$(grep -m1 -e -nouservol \"$root/usr/kova/etc/afpd.conf\")\n"
        "    echo \"$BASHPID $line\" >>\"$root/var/log/$name.starts\"\n"
        "    fifo=\"$root/run/$name.$BASHPID.fifo\"\n"
        "    mkfifo \"$fifo\"\n"
        "    echo \"$BASHPID\" >\"$root/run/$name.pid.$BASHPID\"\n"
        "    mv \"$root/run/$name.pid.$BASHPID\" \"$root/run/$name.pid\"\n"
        "    read -r _ <>\"$fifo\"\n"
        ") &\n"
        "# Return once the daemon is ready, as a forking daemon does, so that\n"
        "# ending it by name right after the start finds it.\n"
        "for _ in $(seq 500); do\n"
        "    [[ $(cat \"$root/run/$name.pid\" 2>/dev/null) == \"$!\" ]] && exit 0\n"
        "    sleep 0.01\n"
        "done\n"
        "exit 1\n";
    root.write(programPath, script, 0755);
}

void installRcAtalk(const TempRoot &root) {
    root.write(
        "/usr/kova/etc/rc.atalk",
        "#!/bin/bash\n"
        "root=${KOVA_ROOT:?}\n"
        "mkdir -p \"$root/var/log\"\n"
        "grep -m1 '^AppleTalk=' \"$root/etc/kovainfo.conf\" >>\"$root/var/log/rc.atalk.runs\"\n"
        "\"$root/usr/kova/sbin/atalkd\"\n"
        "\"$root/usr/kova/sbin/afpd\"\n",
        0755);
}

void runProgram(const TempRoot &root, const std::string &programPath) {
    std::string path = root.at(programPath);
    char *argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
        throw std::runtime_error("cannot start " + path);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The launcher exits while its daemon runs on in the background, so this status tells whether
    // the start worked, not how the daemon ended.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(path + " failed");
    }
}

std::vector<std::string> linesOf(const TempRoot &root, const std::string &fixedPath) {
    std::vector<std::string> lines;
    std::ifstream in(root.at(fixedPath));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace integration
