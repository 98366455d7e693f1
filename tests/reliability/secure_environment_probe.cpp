// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Prints where the core stand-in and the library map a fixed path, and whether
// the process runs with AT_SECURE (set-uid, set-gid or gained capabilities).
// It only maps paths; it opens no file.
#include <sys/auxv.h>

#include <climits>
#include <cstdio>

#include "kovacore_dev.h"
#include "sandbox_path.h"

int main() {
    char core[PATH_MAX] = {};
    char library[PATH_MAX] = {};
    if (KORECDevResolvePath("/etc/afp.conf", core, sizeof core) != 0 ||
        !kovaafp::sandboxPath("/etc/afp.conf", library, sizeof library)) {
        return 2;
    }
    std::printf("at_secure=%lu\ncore=%s\nlibrary=%s\n", getauxval(AT_SECURE), core, library);
    return 0;
}
