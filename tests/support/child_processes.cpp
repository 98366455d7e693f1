// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "child_processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

// "pid (comm) state ppid ...": comm may hold blanks and parentheses.
bool readStat(pid_t pid, ProcessStat &stat) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // A process can exit between being listed and being read, so a failed open or read is an
    // ordinary false, not an error.
    if (!std::getline(in, text)) {
        return false;
    }
    size_t open = text.find('(');
    // The last ")" ends the name, since the fields after it hold none: in "42 (a) b) S 1" open is
    // 3 and close is 8, which gives the name "a) b".
    size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= text.size()) {
        return false;
    }
    stat.pid = pid;
    stat.comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    rest >> stat.state >> stat.parent;
    // True only when both the state and the parent parsed; pid and comm are already overwritten
    // when this is false.
    return static_cast<bool>(rest);
}

std::vector<ProcessStat> childProcesses() {
    std::vector<ProcessStat> found;
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    const pid_t self = ::getpid();
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        ProcessStat stat;
        // Names such as "self" stop strtol at once, so only all-digit entries get as far as having
        // their stat read.
        if (*end == '\0' && pid > 0 && readStat(static_cast<pid_t>(pid), stat) &&
            stat.parent == self) {
            found.push_back(stat);
        }
    }
    ::closedir(proc);
    return found;
}

ChildReaper::ChildReaper() {
    // Orphaned descendants are now handed to this process, so childProcesses() finds them by their
    // parent id.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        throw std::runtime_error("prctl(PR_SET_CHILD_SUBREAPER) failed");
    }
}

ChildReaper::~ChildReaper() {
    // A killed daemon may leave an orphan of its own for a moment: look until none is left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<ProcessStat> left = childProcesses();
        if (left.empty()) {
            break;
        }
        for (const ProcessStat &child : left) {
            // A zombie is already dead and needs only the waitpid below.
            if (!child.isZombie()) {
                ::kill(child.pid, SIGKILL);
            }
        }
        // With WNOHANG this ends both when the remaining children still run (0) and when there are
        // none (-1).
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

std::string shortHostName() {
    char host[256] = {};
    // The last byte is held back, so the zeroed buffer stays terminated even if a long name is
    // cut.
    if (::gethostname(host, sizeof host - 1) != 0) {
        throw std::runtime_error("gethostname failed");
    }
    std::string name = host;
    // Without a dot, find gives npos and the whole name is kept; "mac.lab.local" gives "mac".
    return name.substr(0, name.find('.'));
}

} // namespace testing_support
