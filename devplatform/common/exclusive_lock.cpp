// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "exclusive_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace kovadev {

// Takes flocks that wait without limit and start again when a signal interrupts them; the
// constructor opens its lock file and locks it through the same helper.
bool lockExclusive(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

ExclusiveFileLock::ExclusiveFileLock(const char *path, mode_t mode) noexcept
    : fd_(::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode)) {
    if (fd_.valid() && !lockExclusive(fd_.get())) {
        // Emptying fd_ makes held() false, as after a failed open.
        fd_.reset();
    }
}

} // namespace kovadev
