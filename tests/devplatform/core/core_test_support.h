// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Helpers shared by the core stand-in's tests.
#ifndef KOVACORE_TESTS_CORE_TEST_SUPPORT_H
#define KOVACORE_TESTS_CORE_TEST_SUPPORT_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace core_test {

// "0x0e02 from KORECFileSetLine": the calling thread's last error, for readable failures.
std::string lastError();
std::string errorText(int code, const std::string &entry);

// A test name made of a case's description: "first of two lines" -> "first_of_two_lines".
std::string caseName(const char *what);

// Runs a child process that does `work` and exits with its result (0-255); the result,
// or -1 when the child died otherwise.
template <typename Work> int inChild(Work work);
int waitForChild(pid_t child);

// A copy of the test daemon, started through a link named `name` in `folder`; SIGKILLed
// and reaped when it goes out of scope, if it still runs.
class Daemon {
  public:
    Daemon(const std::string &folder, const std::string &name,
           const std::vector<std::string> &options = {});
    ~Daemon();
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    pid_t pid() const { return pid_; }
    // Waits up to a few seconds for the daemon to end (reaping it); true when it did.
    bool ended();
    // True while it runs (a zombie counts as ended).
    bool running();

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Waits up to a few seconds until the file exists.
bool waitForFile(const std::string &path);

// A KOVA_ROOT unset for the scope (and put back after).
class HostScope {
  public:
    HostScope();
    ~HostScope();
    HostScope(const HostScope &) = delete;
    HostScope &operator=(const HostScope &) = delete;

  private:
    std::string root_;
    bool hadRoot_;
};

} // namespace core_test

#include <unistd.h>

template <typename Work> int core_test::inChild(Work work) {
    pid_t child = ::fork();
    if (child == 0) {
        ::_exit(work());
    }
    return waitForChild(child);
}

#endif
