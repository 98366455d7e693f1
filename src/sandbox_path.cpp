// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "sandbox_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kovaafp {

bool sandboxPath(const char *path, char *out, std::size_t size) {
    // secure_getenv: a set-uid caller must never be redirected by its user's environment.
    const char *root = secure_getenv("KOVA_ROOT");
    if (root == nullptr || root[0] == '\0' || path[0] != '/') {
        root = "";
    }
    int written = std::snprintf(out, size, "%s%s", root, path);
    return written >= 0 && static_cast<std::size_t>(written) < size;
}

} // namespace kovaafp
