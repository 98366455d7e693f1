// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A sandbox root for one fuzzing process: every fixed path lands under it.
#ifndef KOVAAFP_FUZZ_SANDBOX_H
#define KOVAAFP_FUZZ_SANDBOX_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "test_files.h"

namespace fuzzing {

inline const std::string &sandboxRoot() {
    static const std::string root = [] {
        // tmpfs when there is one: the targets write a few files per input.
        std::string folder = testing_support::makeTemporaryFolder(
            "kova-fuzz",
            access("/dev/shm", W_OK) == 0 ? "/dev/shm" : testing_support::temporaryBase());
        if (folder.empty()) {
            std::perror("mkdtemp");
            std::abort();
        }
        setenv("KOVA_ROOT", folder.c_str(), 1);
        for (const char *fixedFolder :
             {"/etc", "/etc/kova", "/usr", "/usr/kova", "/usr/kova/etc", "/run"}) {
            mkdir((folder + fixedFolder).c_str(), 0755);
        }
        return folder;
    }();
    return root;
}

inline void writeFile(const std::string &fixedPath, const std::string &content) {
    std::string path = sandboxRoot() + fixedPath;
    if (!testing_support::writeFile(path, content)) {
        std::perror(path.c_str());
        std::abort();
    }
}

inline std::string readFile(const std::string &fixedPath) {
    return testing_support::readFile(sandboxRoot() + fixedPath, "");
}

} // namespace fuzzing

#endif
