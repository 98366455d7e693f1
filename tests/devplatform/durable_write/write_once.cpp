// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Makes one write through a stand-in writer, so that a tracer can watch its system calls:
//   write_once set-key-value PATH | set-line PATH | write-atomic PATH | time-machine-set
// Paths are taken under KOVA_ROOT. Exits 0 when the writer reported success.
#include <cstdio>
#include <cstring>
#include <string>

#include "kovacore.h"
#include "kovacore_dev.h"
#include "kovasdutils.h"

namespace {

constexpr const char *kWholeText = "whole\n";

int setTimeMachineShare() {
    TimeMachineConfig config = {};
    int result = -1;
    if (KOVASDTimeMachineInit(&config) == 0 && KOVASDTimeMachineEnableAFP(&config, 1) == 0 &&
        KOVASDTimeMachineAppendShare(&config, "TimeMachine") == 0) {
        result = KOVASDTimeMachineSet(config);
    }
    KOVASDTimeMachineFree(&config);
    return result;
}

int writeOnce(const std::string &writer, const char *path) {
    if (writer == "set-key-value" && path != nullptr) {
        return KORECFileSetKeyValue(path, "key", "2", "%s=%s\n");
    }
    if (writer == "set-line" && path != nullptr) {
        return KORECFileSetLine(path, "-nouservol", "new -nouservol\n", 0);
    }
    if (writer == "write-atomic" && path != nullptr) {
        return KORECFileWriteAtomic(path, kWholeText, std::strlen(kWholeText));
    }
    if (writer == "time-machine-set") {
        return setTimeMachineShare();
    }
    std::fprintf(stderr, "usage: write_once set-key-value|set-line|write-atomic PATH | "
                         "time-machine-set\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        return writeOnce("", nullptr);
    }
    int result = writeOnce(argv[1], argc > 2 ? argv[2] : nullptr);
    if (result == -1) {
        std::fprintf(stderr, "write_once %s: failed, last error 0x%04X\n", argv[1],
                     static_cast<unsigned>(KORECErrGet()));
        return 1;
    }
    return result;
}
