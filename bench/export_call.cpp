// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Makes one export's calls for strace to count: builds the typical sandbox,
// prepares the scenario, then makes COUNT calls, each between two marker
// writes to descriptor -1 (they fail with EBADF and change nothing), so a
// trace shows where every call begins and ends.
//
//   kovaafp_bench_call SCENARIO COUNT [--skip-call] [--keep] [--no-verify]
//   kovaafp_bench_call --list
//
// --skip-call does everything but the calls themselves: strace -c of such a
// run, taken from one with the calls, leaves the calls' own system calls.
// --keep leaves the sandbox in place and prints its path, so that removing
// it (whose cost depends on what the calls left) is not counted; --no-verify
// leaves out the check after the last call, whose own calls would count too.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <unistd.h>

#include "export_scenarios.h"
#include "typical_sandbox.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kNoDescriptor = -1;
constexpr char kBeginMarker[] = "kovaafp-bench: call begins";
constexpr char kEndMarker[] = "kovaafp-bench: call ends";

void mark(const char *marker) {
    ssize_t ignored = write(kNoDescriptor, marker, std::strlen(marker));
    (void)ignored;
}

const kovabench::ExportScenario *findScenario(const char *name) {
    for (const kovabench::ExportScenario &scenario : kovabench::exportScenarios()) {
        if (std::strcmp(scenario.name, name) == 0) {
            return &scenario;
        }
    }
    return nullptr;
}

int usage(const char *program) {
    std::fprintf(
        stderr, "usage: %s SCENARIO COUNT [--skip-call] [--keep] [--no-verify]\n       %s --list\n",
        program, program);
    return kExitUsage;
}

struct Options {
    bool skipCall = false;
    bool keep = false;
    bool verify = true;
};

bool parseFlags(int argc, char **argv, Options &options) {
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--skip-call") == 0) {
            options.skipCall = true;
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            options.keep = true;
        } else if (std::strcmp(argv[i], "--no-verify") == 0) {
            options.verify = false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const kovabench::ExportScenario &scenario : kovabench::exportScenarios()) {
            std::printf("%s\n", scenario.name);
        }
        return 0;
    }
    Options options;
    if (argc < 3 || !parseFlags(argc, argv, options)) {
        return usage(argv[0]);
    }
    const kovabench::ExportScenario *scenario = findScenario(argv[1]);
    char *end = nullptr;
    long count = std::strtol(argv[2], &end, 10);
    if (scenario == nullptr || *end != '\0' || count < 0) {
        return usage(argv[0]);
    }
    const bool skipCall = options.skipCall;

    std::unique_ptr<kovabench::TypicalSandbox> sandbox;
    try {
        sandbox = std::make_unique<kovabench::TypicalSandbox>();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return kExitFailure;
    }
    if (options.keep) {
        sandbox->keep();
        std::printf("%s\n", sandbox->root().c_str());
        std::fflush(stdout);
    }
    if (!scenario->prepare()) {
        std::fprintf(stderr, "%s: the sandbox cannot be prepared\n", scenario->name);
        return kExitFailure;
    }
    for (long callNumber = 0; callNumber < count; ++callNumber) {
        if (scenario->beforeCall != nullptr && !scenario->beforeCall(callNumber)) {
            std::fprintf(stderr, "%s: the state before call %ld cannot be set up\n", scenario->name,
                         callNumber);
            return kExitFailure;
        }
        mark(kBeginMarker);
        bool asExpected = skipCall || scenario->call(callNumber);
        mark(kEndMarker);
        if (!asExpected) {
            std::fprintf(stderr, "%s: call %ld gave an unexpected result\n", scenario->name,
                         callNumber);
            return kExitFailure;
        }
    }
    if (!skipCall && options.verify && count > 0 && scenario->verify != nullptr &&
        !scenario->verify(count)) {
        std::fprintf(stderr, "%s: the calls did not leave the state they should\n", scenario->name);
        return kExitFailure;
    }
    return 0;
}
