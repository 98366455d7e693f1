// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "folders.h"

#include <cerrno>
#include <sys/stat.h>

namespace kovadev {

// Makes a path's missing folders from the top down, since mkdir needs the parent to exist, and
// stops at the first failure, leaving the folders made so far.
bool makeFolders(const std::string &folder, mode_t mode) {
    struct stat existing;
    if (::stat(folder.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return true;
    }
    // Starting at 1 skips the root slash: "/a/b" tries "/a", then, at npos, the whole "/a/b".
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), mode) == 0) {
            ::chmod(prefix.c_str(), mode);
        } else if (errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

} // namespace kovadev
