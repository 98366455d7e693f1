// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "sandbox_root.h"

#include <sys/auxv.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "call_report.h"

namespace kovaafp_cli {

namespace {

std::string chosenRoot;

// A set-id process never honours KOVA_ROOT: refuse rather than act on the real system
// while the user asked for a sandbox.
bool isSetId() {
    return getauxval(AT_SECURE) != 0;
}

// The stand-ins refuse the same roots; checking here names the reason before any call.
bool isUsableEnvironmentRoot(const char *root) {
    if (root[0] != '/') {
        std::fprintf(stderr, "kovaafp: KOVA_ROOT '%s' is not an absolute path\n", root);
        return false;
    }
    struct stat folder;
    int reason = ::stat(root, &folder) != 0 ? errno : S_ISDIR(folder.st_mode) ? 0 : ENOTDIR;
    if (reason != 0) {
        std::fprintf(stderr, "kovaafp: KOVA_ROOT '%s': %s\n", root, std::strerror(reason));
        return false;
    }
    return true;
}

} // namespace

int chooseSandboxRoot(const std::string &rootOption) {
    if (!rootOption.empty()) {
        if (isSetId()) {
            std::fprintf(stderr, "kovaafp: --root is not available in a set-id process\n");
            return kExitFailure;
        }
        // Absolute, so that programs the library starts in other folders map alike.
        char absolute[PATH_MAX];
        if (realpath(rootOption.c_str(), absolute) == nullptr ||
            setenv("KOVA_ROOT", absolute, 1) != 0) {
            std::perror("kovaafp: --root");
            return kExitFailure;
        }
        chosenRoot = absolute;
        return kExitSuccess;
    }
    const char *environmentRoot = std::getenv("KOVA_ROOT");
    if (environmentRoot == nullptr || environmentRoot[0] == '\0') {
        return kExitSuccess;
    }
    if (isSetId()) {
        std::fprintf(stderr, "kovaafp: KOVA_ROOT is not available in a set-id process\n");
        return kExitFailure;
    }
    if (!isUsableEnvironmentRoot(environmentRoot)) {
        return kExitUsage;
    }
    chosenRoot = environmentRoot;
    return kExitSuccess;
}

std::string underSandboxRoot(const char *fixedPath) {
    return chosenRoot + fixedPath;
}

} // namespace kovaafp_cli
