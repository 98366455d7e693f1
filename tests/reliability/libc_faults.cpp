// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Definitions that take the place of the C library's: the executable exports
// them, so the library, the stand-ins, libstdc++ and the C library itself all
// allocate through here. Nothing in here may allocate.
#include "libc_faults.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/pidfd.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *block);
}

namespace {

// Static TLS of the executable: reading it never allocates.
thread_local long armedAt = 0;
thread_local long askedSinceArmed = 0;
thread_local bool failedOne = false;
thread_local int appendError = 0;
thread_local bool interruptingReads = false;
thread_local bool lastReadInterrupted = false;
thread_local long interruptedReadCount = 0;
std::atomic<long> live{0};
std::atomic<bool> noPidfds{false};

// True when this allocation is the one to fail.
bool failsNow() {
    if (armedAt == 0) {
        return false;
    }
    if (++askedSinceArmed != armedAt) {
        return false;
    }
    failedOne = true;
    // For finding which allocation a run failed: its stack on standard error.
    if (std::getenv("KOVAAFP_ALLOCATION_BACKTRACE") != nullptr) {
        void *frames[32];
        backtrace_symbols_fd(frames, backtrace(frames, 32), STDERR_FILENO);
    }
    errno = ENOMEM;
    return true;
}

// backtrace() loads its unwinder on first use, allocating: done once at start, not in a run.
const bool kBacktraceReady = [] {
    if (std::getenv("KOVAAFP_ALLOCATION_BACKTRACE") != nullptr) {
        void *frame;
        backtrace(&frame, 1);
    }
    return true;
}();

void *counted(void *block) {
    if (block != nullptr) {
        live.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

} // namespace

namespace libc_faults {

void failAllocation(long k) {
    armedAt = k;
    askedSinceArmed = 0;
    failedOne = false;
}

void stopFailing() {
    armedAt = 0;
}
long allocationsSinceArmed() {
    return askedSinceArmed;
}
bool allocationFailed() {
    return failedOne;
}
long liveBlocks() {
    return live.load();
}
void failNextAppend(int error) {
    appendError = error;
}
void withoutPidfds(bool on) {
    noPidfds = on;
}
void interruptReads(bool on) {
    interruptingReads = on;
    lastReadInterrupted = false;
    interruptedReadCount = 0;
}
long interruptedReads() {
    return interruptedReadCount;
}

} // namespace libc_faults

extern "C" {

void *malloc(size_t size) noexcept {
    return failsNow() ? nullptr : counted(__libc_malloc(size));
}

void *calloc(size_t count, size_t size) noexcept {
    return failsNow() ? nullptr : counted(__libc_calloc(count, size));
}

void *realloc(void *block, size_t size) noexcept {
    if (block == nullptr) {
        return malloc(size);
    }
    if (size == 0) {
        free(block);
        return nullptr;
    }
    // A failed realloc leaves the block as it was.
    return failsNow() ? nullptr : __libc_realloc(block, size);
}

void free(void *block) noexcept {
    if (block != nullptr) {
        live.fetch_sub(1, std::memory_order_relaxed);
    }
    __libc_free(block);
}

void *memalign(size_t alignment, size_t size) noexcept {
    return failsNow() ? nullptr : counted(__libc_memalign(alignment, size));
}

void *aligned_alloc(size_t alignment, size_t size) noexcept {
    return memalign(alignment, size);
}

int posix_memalign(void **block, size_t alignment, size_t size) noexcept {
    void *aligned = memalign(alignment, size);
    if (aligned == nullptr) {
        return ENOMEM;
    }
    *block = aligned;
    return 0;
}

// The thread's armed append fails once; every other write is the system call itself.
ssize_t write(int fd, const void *data, size_t size) {
    if (appendError != 0 && (::fcntl(fd, F_GETFL) & O_APPEND) != 0) {
        errno = appendError;
        appendError = 0;
        return -1;
    }
    return syscall(SYS_write, fd, data, size);
}

// An armed thread's reads fail with EINTR every other time, as if a signal had come first.
ssize_t read(int fd, void *buffer, size_t size) {
    if (interruptingReads && !lastReadInterrupted) {
        lastReadInterrupted = true;
        ++interruptedReadCount;
        errno = EINTR;
        return -1;
    }
    lastReadInterrupted = false;
    return syscall(SYS_read, fd, buffer, size);
}

int pidfd_open(pid_t pid, unsigned int flags) noexcept {
    if (noPidfds) {
        errno = ENOSYS;
        return -1;
    }
    return static_cast<int>(syscall(SYS_pidfd_open, pid, flags));
}

} // extern "C"
