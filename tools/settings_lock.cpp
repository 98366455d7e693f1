// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later
#include "settings_lock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "call_report.h"
#include "sandbox_root.h"

namespace kovaafp_cli {

namespace {

constexpr const char *kLockFolders[] = {"/run", "/run/lock", "/run/lock/kova"};
constexpr const char *kLockFile = "/run/lock/kova/settings.lock";
// As long as the binding waits: a writer gives another one's change this long.
constexpr auto kLockWait = std::chrono::seconds(10);
// flock has no timeout of its own, so the wait is a poll.
constexpr auto kLockPoll = std::chrono::milliseconds(5);
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

class LockFile {
  public:
    explicit LockFile(const std::string &path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode)) {}
    ~LockFile() {
        if (fd_ >= 0) {
            ::close(fd_); // lets the lock go
        }
    }
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    bool opened() const { return fd_ >= 0; }
    // One try; false with errno EWOULDBLOCK while another holder has it.
    bool tryLock() const { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

  private:
    int fd_;
};

void makeLockFolders() {
    for (const char *folder : kLockFolders) {
        ::mkdir(underSandboxRoot(folder).c_str(), kFolderMode); // one that exists is fine
    }
}

} // namespace

int underSettingsLock(const std::function<int()> &work) {
    const std::string path = underSandboxRoot(kLockFile);
    makeLockFolders();
    LockFile lock(path);
    if (!lock.opened()) {
        std::fprintf(stderr, "kovaafp: cannot open the settings lock %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return kExitFailure;
    }
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (!lock.tryLock()) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            std::fprintf(stderr, "kovaafp: cannot take the settings lock %s: %s\n", path.c_str(),
                         std::strerror(errno));
            return kExitFailure;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr,
                         "kovaafp: another writer holds the settings lock %s: not taken within "
                         "%lld s; nothing changed\n",
                         path.c_str(), static_cast<long long>(kLockWait.count()));
            return kExitFailure;
        }
        std::this_thread::sleep_for(kLockPoll);
    }
    return work();
}

} // namespace kovaafp_cli
