// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "reliability_support.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "kovacore.h"
#include "kovacore_dev.h"

namespace reliability {
namespace {

constexpr size_t kTemporarySuffixLength = 6; // mkostemp's XXXXXX

} // namespace

// An unset or empty variable gives the default. Otherwise the whole text must be a number from 1
// to 1000000: "12x" stops at the x and throws, as do "0" and "-3".
int settingFromEnvironment(const char *name, int smokeDefault) {
    const char *text = std::getenv(name);
    if (text == nullptr || text[0] == '\0') {
        return smokeDefault;
    }
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    // A number too large for long comes back as its limit, so the range check rejects it as well,
    // and the cast below always fits.
    if (*end != '\0' || value <= 0 || value > 1000000) {
        throw std::invalid_argument(std::string(name) + " must be a positive number");
    }
    return static_cast<int>(value);
}

ForkedProcess::ForkedProcess(const std::function<int()> &body) {
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    // The child leaves through _exit, so it runs neither the exit handlers nor the stream flushes
    // inherited from the parent. The death signal keeps it from outliving the parent.
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::_exit(body());
    }
}

// A child not yet waited for is killed and then reaped, so it leaves no zombie.
ForkedProcess::~ForkedProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

void ForkedProcess::kill(int signal) {
    ::kill(pid_, signal);
}

int ForkedProcess::wait() {
    // The status is kept because a process can be reaped only once; a second waitpid would fail.
    if (reaped_) {
        return status_;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    reaped_ = true;
    // An exit code is returned as it is, a death by signal as 128 plus its number: SIGKILL, 9,
    // gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

// For "afp.conf" this finds names such as ".afp.conf.a1B2c3". A folder that cannot be opened gives
// an empty list, and the order is that of the directory.
std::vector<std::string> temporariesOf(const std::string &folder, const std::string &baseName) {
    std::vector<std::string> found;
    const std::string prefix = "." + baseName + ".";
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return found;
    }
    while (const dirent *entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // The exact length rules out longer names that merely share the prefix: 10 characters of
        // ".afp.conf." plus 6 make 16.
        if (name.size() == prefix.size() + kTemporarySuffixLength &&
            name.compare(0, prefix.size(), prefix) == 0 &&
            std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
            found.push_back(name);
        }
    }
    ::closedir(dir);
    return found;
}

std::string lastErrorText() {
    char text[128];
    std::snprintf(text, sizeof text, "last error 0x%04X from %s:%d",
                  static_cast<unsigned>(KORECErrGet()),
                  KORECErrGetFile() != nullptr ? KORECErrGetFile() : "?", KORECErrGetLine());
    return text;
}

std::string describeDifference(const std::string &actual, const std::string &expected) {
    // Ends at the first differing byte, or at the shorter length when one text begins the other.
    // It never passes either size, so both substr calls stay in range. "abc" against "abd" gives
    // 2.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    std::ostringstream text;
    text << actual.size() << " bytes where " << expected.size()
         << " were expected, first difference at byte " << at << ": \"" << actual.substr(at, 40)
         << "\" instead of \"" << expected.substr(at, 40) << "\"";
    return text.str();
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace reliability
