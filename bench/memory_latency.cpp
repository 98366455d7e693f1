// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The machine's latency of dependent random loads from blocks of 4 and 16 MiB:
// what one cache miss of the zone hash costs at the time of a run. On a shared
// virtual machine it drifts with the neighbours' load, so bench/compare prints
// it before and after its measurements.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kLineBytes = 64;
constexpr std::size_t kSlotsPerLine = kLineBytes / sizeof(std::size_t);
constexpr long kLoads = 2000000;

// Nanoseconds per load of a chain that visits every cache line of the block once, in random order.
double nanosecondsPerLoad(std::size_t blockBytes) {
    const std::size_t lines = blockBytes / kLineBytes;
    std::vector<std::size_t> order(lines);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    std::vector<std::size_t> next(lines * kSlotsPerLine);
    for (std::size_t i = 0; i < lines; ++i) {
        next[order[i] * kSlotsPerLine] = order[(i + 1) % lines] * kSlotsPerLine;
    }
    std::size_t at = 0;
    auto start = std::chrono::steady_clock::now();
    for (long load = 0; load < kLoads; ++load) {
        at = next[at];
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    // The chain's end is printed nowhere but must not be optimised away.
    if (at == static_cast<std::size_t>(-1)) {
        std::puts("");
    }
    return std::chrono::duration<double, std::nano>(elapsed).count() / kLoads;
}

} // namespace

int main() {
    double small = nanosecondsPerLoad(std::size_t{4} << 20);
    double large = nanosecondsPerLoad(std::size_t{16} << 20);
    std::printf("random load latency: %.0f ns in 4 MiB, %.0f ns in 16 MiB\n", small, large);
    return 0;
}
