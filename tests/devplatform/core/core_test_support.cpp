// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "core_test_support.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "kovacore_dev.h"

namespace core_test {
namespace {

// The upper limit of one wait. A condition that holds earlier ends the wait at the next poll, so
// only failures take this long.
constexpr auto kPatience = std::chrono::seconds(5);
constexpr auto kPollInterval = std::chrono::milliseconds(5);
// Linux keeps at most 15 bytes of a process name in comm, so longer daemon names are cut to this
// length before they are compared.
constexpr size_t kCommLength = 15;

// Gives an empty string when the process is gone, which matches no daemon name.
std::string commOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Tests the condition before the clock, so one that already holds succeeds at once. It is not
// called again after it was true, which matters for conditions that reap a child.
template <typename Condition> bool waitUntil(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

} // namespace

std::string errorText(int code, const std::string &entry) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(code));
    return std::string(text) + " from " + entry;
}

std::string caseName(const char *what) {
    std::string name;
    for (const char *p = what; *p != '\0'; ++p) {
        // The cast is needed because isalnum is undefined for negative char values; test names may
        // hold only letters, digits and underscores.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

std::string lastError() {
    return errorText(KORECErrGet(), KORECErrGetFile());
}

// A wait interrupted by a signal is started again; a child killed by a signal gives -1, as does a
// failed wait.
int waitForChild(pid_t child) {
    int status;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Daemon::Daemon(const std::string &folder, const std::string &name,
               const std::vector<std::string> &options) {
    std::string program = folder + "/" + name;
    // Makes each parent in turn, for "/a/b/c" first "/a", then "/a/b". Results are ignored because
    // folders may exist already; a folder that is really absent shows up when the link fails.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0755);
    }
    ::mkdir(folder.c_str(), 0755);
    ::unlink(program.c_str());
    // The link's name becomes the process name, as an installed daemon's would.
    if (::symlink(KOVACORE_TEST_DAEMON, program.c_str()) != 0) {
        throw std::runtime_error("cannot link " + program);
    }
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &option : options) {
        argv.push_back(const_cast<char *>(option.c_str()));
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive a crashed test
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // Until exec the child still bears the test's own process name, so the new name proves that
    // the program was started, not that it has written its pid file.
    if (pid_ < 0 || !waitUntil([&] { return commOf(pid_) == name.substr(0, kCommLength); })) {
        throw std::runtime_error("daemon " + name + " did not start");
    }
}

Daemon::~Daemon() {
    // A reaped pid may belong to another process by now, so it must not be signalled.
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitForChild(pid_);
    }
}

bool Daemon::ended() {
    if (!reaped_) {
        // The successful waitpid also reaps the daemon, so the outcome is remembered and later
        // calls return at once.
        reaped_ = waitUntil([&] {
            int status;
            return ::waitpid(pid_, &status, WNOHANG) == pid_;
        });
    }
    return reaped_;
}

bool Daemon::running() {
    if (reaped_) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The name may itself contain a parenthesis, so the last one counts. In "123 (afpd) S 1" it is
    // at 9 and the state letter at 11.
    size_t nameEnd = text.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] != 'Z';
}

bool waitForFile(const std::string &path) {
    return waitUntil([&] {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0;
    });
}

HostScope::HostScope() {
    const char *root = std::getenv("KOVA_ROOT");
    // Remembers unset apart from empty, so that the destructor restores exactly what was there.
    hadRoot_ = root != nullptr;
    root_ = hadRoot_ ? root : "";
    ::unsetenv("KOVA_ROOT");
}

HostScope::~HostScope() {
    if (hadRoot_) {
        ::setenv("KOVA_ROOT", root_.c_str(), 1);
    }
}

} // namespace core_test
