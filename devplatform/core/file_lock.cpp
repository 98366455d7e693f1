// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Named locks shared by threads and processes: an flock on one file per resource.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "folders.h"
#include "kovacore_dev.h"
#include "last_error.h"
#include "unique_fd.h"

namespace {

constexpr const char *kLockEntry = "KORECFileLock";
constexpr const char *kUnlockEntry = "KORECFileUnlock";

// Lock value: resource in bits 8-15, mode in bits 0-7.
constexpr int kResourceShift = 8;
constexpr int kResourceCount = 256;
constexpr int kModeMask = 0xFF;
constexpr int kShared = 0x01;
constexpr int kExclusive = 0x02;
constexpr int kWait = 0x04;
constexpr int kKnownModeBits = kShared | kExclusive | kWait;

constexpr const char *kLockFolder = "/run/lock/kova";
constexpr mode_t kLockFolderMode = 0755;
constexpr mode_t kLockFileMode = 0644;
// 64 bits: a long holds only about 2 s of nanoseconds on 32-bit targets.
constexpr int64_t kNanosecondsPerSecond = 1000LL * 1000 * 1000;

// The locks the calling thread holds, one descriptor per resource. A thread that ends
// releases them, so a lock never outlives its holder.
class ThreadLocks {
  public:
    ThreadLocks() {
        for (int &fd : fds_) {
            fd = -1;
        }
    }
    ~ThreadLocks() {
        for (int fd : fds_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ThreadLocks(const ThreadLocks &) = delete;
    ThreadLocks &operator=(const ThreadLocks &) = delete;

    bool holds(int resource) const { return fds_[resource] >= 0; }
    void keep(int resource, kovadev::UniqueFd fd) { fds_[resource] = fd.release(); }
    kovadev::UniqueFd take(int resource) {
        kovadev::UniqueFd fd(fds_[resource]);
        fds_[resource] = -1;
        return fd;
    }

  private:
    int fds_[kResourceCount];
};

thread_local ThreadLocks threadLocks;

bool isLockValue(int value) {
    return value >= 0 && (value >> kResourceShift) < kResourceCount;
}

kovadev::UniqueFd openLockFile(const char *folder, int resource, bool shared) {
    char path[PATH_MAX];
    if (std::snprintf(path, sizeof path, "%s/%02x.lock", folder, static_cast<unsigned>(resource)) >=
        static_cast<int>(sizeof path)) {
        errno = ENAMETOOLONG;
        return kovadev::UniqueFd();
    }
    // Close-on-exec: a daemon started while the lock is held must not keep it. flock needs
    // no write access, so a reader's shared lock opens the file for reading only: a user
    // who may read the settings but not write them can still take it.
    const int access = shared ? O_RDONLY : O_RDWR;
    const int flags = access | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    kovadev::UniqueFd fd(::open(path, flags, kLockFileMode));
    // The folder is made only the first time, not on every lock.
    if (!fd.valid() && errno == ENOENT && kovadev::makeFolders(folder, kLockFolderMode)) {
        fd.reset(::open(path, flags, kLockFileMode));
    }
    return fd;
}

enum class Taken { Yes, TimedOut, Failed };

// What a waiting thread and the caller it waits for share.
struct BlockedWait {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool taken = false;
};

// A blocking flock, which the kernel hands on as soon as the holder lets go, with a deadline.
// It runs on a thread of its own through a second descriptor of the same open file, so the
// lock it takes is the caller's. If the caller gives up first and closes its descriptor, the
// late lock goes again with that thread's descriptor, the last one.
Taken waitBlocking(int fd, int operation, int64_t waitNanoseconds) {
    int waiterFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (waiterFd < 0) {
        return Taken::Failed;
    }
    auto wait = std::make_shared<BlockedWait>();
    try {
        std::thread([wait, waiterFd, operation] {
            int result;
            do {
                result = ::flock(waiterFd, operation);
            } while (result != 0 && errno == EINTR);
            ::close(waiterFd);
            std::lock_guard<std::mutex> hold(wait->mutex);
            wait->done = true;
            wait->taken = result == 0;
            wait->finished.notify_all();
        }).detach();
    } catch (...) {
        ::close(waiterFd);
        throw;
    }
    std::unique_lock<std::mutex> hold(wait->mutex);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::nanoseconds(waitNanoseconds);
    wait->finished.wait_until(hold, deadline, [&] { return wait->done; });
    if (!wait->done) {
        return Taken::TimedOut;
    }
    return wait->taken ? Taken::Yes : Taken::Failed;
}

Taken takeWithin(int fd, int operation, bool wait, int timeoutSeconds) {
    int result;
    do {
        result = ::flock(fd, operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return Taken::Yes;
    }
    if (errno != EWOULDBLOCK) {
        return Taken::Failed;
    }
    // A waiter that polled would lose to takers that come back at once, until its time ran out.
    if (!wait || timeoutSeconds == 0) {
        return Taken::TimedOut;
    }
    return waitBlocking(fd, operation,
                        static_cast<int64_t>(timeoutSeconds) * kNanosecondsPerSecond);
}

} // namespace

extern "C" int KORECFileLock(int lock, int timeout) {
    int mode = lock & kModeMask;
    int sharing = mode & (kShared | kExclusive);
    if (!isLockValue(lock) || (mode & ~kKnownModeBits) != 0 ||
        (sharing != kShared && sharing != kExclusive) || timeout < 0) {
        return kovacore::fail(KORECDEV_ERR_LOCK_MISUSE, kLockEntry);
    }
    int resource = lock >> kResourceShift;
    // flock would let the holder's second descriptor wait on itself until the timeout.
    if (threadLocks.holds(resource)) {
        return kovacore::fail(KORECDEV_ERR_LOCK_MISUSE, kLockEntry);
    }
    try {
        char folder[PATH_MAX];
        if (KORECDevResolvePath(kLockFolder, folder, sizeof folder) != 0) {
            return -1; // the mapping recorded why
        }
        kovadev::UniqueFd fd = openLockFile(folder, resource, sharing == kShared);
        if (!fd.valid()) {
            return kovacore::fail(KORECDEV_ERR_WRITE, kLockEntry);
        }
        switch (takeWithin(fd.get(), sharing == kShared ? LOCK_SH : LOCK_EX, (mode & kWait) != 0,
                           timeout)) {
        case Taken::Yes:
            threadLocks.keep(resource, std::move(fd));
            return 0;
        case Taken::TimedOut:
            return kovacore::fail(KORECDEV_ERR_LOCK_TIMEOUT, kLockEntry);
        case Taken::Failed:
            break;
        }
        return kovacore::fail(KORECDEV_ERR_WRITE, kLockEntry);
    } catch (const std::exception &) {
        return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kLockEntry);
    }
}

extern "C" int KORECFileUnlock(int release) {
    if (!isLockValue(release) || (release & kModeMask) != 0 ||
        !threadLocks.holds(release >> kResourceShift)) {
        return kovacore::fail(KORECDEV_ERR_LOCK_MISUSE, kUnlockEntry);
    }
    // Closing the thread's own descriptor ends its flock.
    threadLocks.take(release >> kResourceShift).reset();
    return 0;
}
