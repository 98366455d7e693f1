// Lists the zones once through KOVAAppleZoneGet, for the comparison with wc
// and awk: the list goes to standard output as "<flags>\t<name>" lines (the
// awk model's format), the cost of the call itself and the peak memory of the
// process to standard error, so that process start-up can be told apart.
//
//   kovaafp_bench_zones [--interface NAME] [--count-only]
//
// KOVA_ROOT must name the sandbox that holds atalkd.conf.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "kovaafp.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Options {
    const char *interfaceName = nullptr;
    bool countOnly = false;
};

bool parseOptions(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--interface") == 0 && i + 1 < argc) {
            options.interfaceName = argv[++i];
        } else if (std::strcmp(argv[i], "--count-only") == 0) {
            options.countOnly = true;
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
        std::fprintf(stderr, "usage: %s [--interface NAME] [--count-only]\n", argv[0]);
        return kExitUsage;
    }

    KOVAAppleZone *list = nullptr;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    int result = KOVAAppleZoneGet(options.interfaceName, &list);
    double callSeconds = secondsSince(start);
    if (result != 0) {
        std::fprintf(stderr, "KOVAAppleZoneGet failed: %d\n", result);
        return kExitFailure;
    }

    long records = 0;
    for (const KOVAAppleZone *zone = list; zone != nullptr; zone = zone->next) {
        ++records;
        if (!options.countOnly) {
            std::printf("%u\t%s\n", static_cast<unsigned>(zone->flags), zone->name);
        }
    }
    KOVAAppleZoneFree(list);
    std::fflush(stdout);
    std::fprintf(stderr, "records=%ld call_seconds=%.6f peak_rss_kib=%ld\n", records, callSeconds,
                 peakResidentKiB());
    return 0;
}
