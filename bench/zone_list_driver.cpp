// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Lists the zones through KOVAAppleZoneGet, for the comparison with wc and
// awk: the list goes to standard output as "<flags>\t<name>" lines (the awk
// model's format), the cost of the call itself and the peak memory of the
// process to standard error, so that process start-up can be told apart.
//
//   kovaafp_bench_zones [--interface NAME] [--count-only] [--repeat N]
//
// --repeat makes N calls (each list freed before the next) and reports the
// median call: the cost per line without the first call's cold caches and
// fresh heap pages, which would otherwise swamp a small file.
//
// KOVA_ROOT must name the sandbox that holds atalkd.conf.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "kovaafp.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Options {
    const char *interfaceName = nullptr;
    bool countOnly = false;
    long repeat = 1;
};

bool parseOptions(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--interface") == 0 && i + 1 < argc) {
            options.interfaceName = argv[++i];
        } else if (std::strcmp(argv[i], "--count-only") == 0) {
            options.countOnly = true;
        } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            char *end = nullptr;
            options.repeat = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || options.repeat < 1) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

double secondsSince(const timespec &start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) +
           static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--interface NAME] [--count-only] [--repeat N]\n", argv[0]);
        return kExitUsage;
    }

    KOVAAppleZone *list = nullptr;
    std::vector<double> callSeconds;
    for (long call = 0; call < options.repeat; ++call) {
        KOVAAppleZoneFree(list);
        list = nullptr;
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        int result = KOVAAppleZoneGet(options.interfaceName, &list);
        callSeconds.push_back(secondsSince(start));
        if (result != 0) {
            std::fprintf(stderr, "KOVAAppleZoneGet failed: %d\n", result);
            return kExitFailure;
        }
    }
    std::nth_element(callSeconds.begin(), callSeconds.begin() + callSeconds.size() / 2,
                     callSeconds.end());

    long records = 0;
    for (const KOVAAppleZone *zone = list; zone != nullptr; zone = zone->next) {
        ++records;
        if (!options.countOnly) {
            std::printf("%u\t%s\n", static_cast<unsigned>(zone->flags), zone->name);
        }
    }
    KOVAAppleZoneFree(list);
    std::fflush(stdout);
    std::fprintf(stderr, "records=%ld call_seconds=%.6f peak_rss_kib=%ld\n", records,
                 callSeconds[callSeconds.size() / 2], peakResidentKiB());
    return 0;
}
