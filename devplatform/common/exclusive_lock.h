// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Exclusive flocks, for the stand-ins' files that several writers change.
#ifndef KOVADEV_EXCLUSIVE_LOCK_H
#define KOVADEV_EXCLUSIVE_LOCK_H

#include <sys/types.h>

#include "unique_fd.h"

namespace kovadev {

// flock(LOCK_EX) on fd, waiting as long as it takes; false on failure.
bool lockExclusive(int fd);

// An exclusive flock of a lock file on a descriptor of its own, so threads exclude
// each other too; released when the scope ends. The lock file is never a link:
// opening one with O_CREAT would make a file where it points.
class ExclusiveFileLock {
  public:
    ExclusiveFileLock(const char *path, mode_t mode) noexcept;
    bool held() const noexcept { return fd_.valid(); }

  private:
    UniqueFd fd_; // closing the descriptor drops the flock
};

} // namespace kovadev

#endif
