// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A fixed path mapped under the sandbox root, in a buffer of its own.
#ifndef KOVACORE_MAPPED_PATH_H
#define KOVACORE_MAPPED_PATH_H

#include <climits>

#include "kovacore_dev.h"
#include "last_error.h"

namespace kovacore {

class MappedPath {
  public:
    // ok() is false for a null or empty path (recorded as an invalid argument of entry) or
    // one the mapping refuses (recorded by the mapping: a refused root, or no fit in PATH_MAX).
    MappedPath(const char *path, const char *entry) noexcept {
        if (path == nullptr || path[0] == '\0') {
            fail(KORECDEV_ERR_INVALID_ARGUMENT, entry);
            return;
        }
        ok_ = KORECDevResolvePath(path, mapped_, sizeof mapped_) == 0;
    }
    bool ok() const noexcept { return ok_; }
    const char *c_str() const noexcept { return mapped_; }

  private:
    char mapped_[PATH_MAX] = {};
    bool ok_ = false;
};

} // namespace kovacore

#endif
