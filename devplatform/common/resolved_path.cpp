// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "resolved_path.h"

#include <climits>

#include "kovacore_dev.h"

namespace kovadev {

// Maps a path through a stack buffer and copies it out only on success, so a refused path leaves
// resolved as it was.
bool resolvePath(const std::string &fixedPath, std::string &resolved) {
    char buffer[PATH_MAX];
    if (KORECDevResolvePath(fixedPath.c_str(), buffer, sizeof buffer) != 0) {
        return false;
    }
    resolved = buffer;
    return true;
}

} // namespace kovadev
