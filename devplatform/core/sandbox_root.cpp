// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "kovacore_dev.h"
#include "last_error.h"

namespace {

constexpr const char *kEntry = "KORECDevResolvePath";

// A relative root would follow the caller's current folder, and a missing one would be
// made by the first writer: either way the sandbox ends up somewhere nobody asked for.
bool isUsableRoot(const char *root) {
    if (root[0] != '/') {
        errno = EINVAL;
        return false;
    }
    struct stat info;
    if (::stat(root, &info) != 0) {
        return false; // stat's errno says why
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// The failure is recorded here, once, so every caller can pass it on as it is.
int refuse(int code) {
    int reason = errno;
    kovacore::fail(code, kEntry);
    errno = reason;
    return -1;
}

} // namespace

extern "C" int KORECDevResolvePath(const char *path, char *out, size_t size) {
    // secure_getenv: a set-uid program must never be redirected by its caller's environment.
    const char *root = secure_getenv("KOVA_ROOT");
    if (root == nullptr || root[0] == '\0' || path == nullptr || path[0] != '/') {
        root = "";
    } else if (!isUsableRoot(root)) {
        return refuse(KORECDEV_ERR_SANDBOX_ROOT);
    }
    int written = std::snprintf(out, size, "%s%s", root, path == nullptr ? "" : path);
    if (written < 0 || static_cast<size_t>(written) >= size) {
        errno = ENAMETOOLONG;
        return refuse(KORECDEV_ERR_INVALID_ARGUMENT);
    }
    return 0;
}
