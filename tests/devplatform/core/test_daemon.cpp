// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A stand-in daemon for the process tests: named after the path it was started by,
// it writes its pid file under the sandbox root and waits to be ended.
//   --ignore-term   SIGTERM does not end it (only SIGKILL does)
//   --no-pid-file   no pid file: a host process as far as the sandbox can tell
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "kovacore_dev.h"

int main(int argc, char **argv) {
    bool writePidFile = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ignore-term") == 0) {
            std::signal(SIGTERM, SIG_IGN);
        } else if (std::strcmp(argv[i], "--no-pid-file") == 0) {
            writePidFile = false;
        }
    }
    if (writePidFile) {
        // Never the host's /run: without a sandbox root there is no pid file.
        const char *root = std::getenv("KOVA_ROOT");
        if (root == nullptr || root[0] == '\0') {
            std::fprintf(stderr, "KOVA_ROOT is not set\n");
            return 2;
        }
        const char *slash = std::strrchr(argv[0], '/');
        std::string pidFile =
            std::string("/run/") + (slash == nullptr ? argv[0] : slash + 1) + ".pid";
        std::string pid = std::to_string(::getpid()) + "\n";
        if (KORECFileWriteAtomic(pidFile.c_str(), pid.data(), pid.size()) != 0) {
            std::fprintf(stderr, "cannot write %s\n", pidFile.c_str());
            return 2;
        }
    }
    for (;;) {
        ::pause();
    }
}
