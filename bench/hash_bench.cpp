// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The core library's string hash against std::unordered_map for what the
// zone list does with it: insert zone names (key and value the same text)
// and look them up, present and absent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "kovacore.h"

namespace {

constexpr int kHashSizeHint = 512; // what the library passes
constexpr unsigned kSeed = 1;

const char *const kWords[] = {"Sales",  "Marketing", "Engineering", "Lab",   "Library",
                              "Studio", "Print",     "Admin",       "Floor", "Twilight"};

// Zone-like names, "Word-Word-12345", distinct by their number; the misses
// share the shape but not the numbers.
std::vector<std::string> zoneNames(long count, long firstNumber) {
    std::mt19937 random(kSeed + static_cast<unsigned>(firstNumber));
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        std::string name = kWords[word(random)];
        if (random() % 2 == 0) {
            name += "-";
            name += kWords[word(random)];
        }
        names.push_back(name + "-" + std::to_string(firstNumber + i));
    }
    return names;
}

KORECSzHash *filledHash(const std::vector<std::string> &names) {
    KORECSzHash *hash = KORECSzHashAlloc(kHashSizeHint);
    for (const std::string &name : names) {
        KORECSzHashSetValue(&hash, name.c_str(), name.c_str());
    }
    return hash;
}

std::unordered_map<std::string, std::string> filledMap(const std::vector<std::string> &names) {
    std::unordered_map<std::string, std::string> map;
    for (const std::string &name : names) {
        map.emplace(name, name);
    }
    return map;
}

void KORECSzHashInsert(benchmark::State &state) {
    const std::vector<std::string> names = zoneNames(state.range(0), 0);
    for (auto _ : state) {
        KORECSzHash *hash = filledHash(names);
        if (hash == nullptr || KORECSzHashGetValue(hash, names.back().c_str()) == nullptr) {
            state.SkipWithError("the hash lost a name");
            KORECSzHashFree(hash);
            break;
        }
        KORECSzHashFree(hash);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void UnorderedMapInsert(benchmark::State &state) {
    const std::vector<std::string> names = zoneNames(state.range(0), 0);
    for (auto _ : state) {
        auto map = filledMap(names);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// range(1): 1 looks up the inserted names, 0 names that are absent.
void KORECSzHashLookup(benchmark::State &state) {
    const bool present = state.range(1) == 1;
    const std::vector<std::string> names = zoneNames(state.range(0), 0);
    const std::vector<std::string> probes =
        present ? names : zoneNames(state.range(0), state.range(0));
    KORECSzHash *hash = filledHash(names);
    for (auto _ : state) {
        long found = 0;
        for (const std::string &probe : probes) {
            found += KORECSzHashGetValue(hash, probe.c_str()) != nullptr;
        }
        if (found != (present ? state.range(0) : 0)) {
            state.SkipWithError("lookups gave the wrong answer");
            break;
        }
    }
    KORECSzHashFree(hash);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void UnorderedMapLookup(benchmark::State &state) {
    const bool present = state.range(1) == 1;
    const std::vector<std::string> names = zoneNames(state.range(0), 0);
    const std::vector<std::string> probes =
        present ? names : zoneNames(state.range(0), state.range(0));
    const auto map = filledMap(names);
    for (auto _ : state) {
        long found = 0;
        for (const std::string &probe : probes) {
            found += map.find(probe) != map.end();
        }
        if (found != (present ? state.range(0) : 0)) {
            state.SkipWithError("lookups gave the wrong answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Present names in random order, as a file names its zones, with range(1) steps
// of other work between two look-ups (a chain of dependent multiplications,
// about a nanosecond each), as the zone list splits words between them. When
// look-ups follow each other closely, the processor overlaps their cache misses;
// a little work between them is enough to make each miss wait alone.
void KORECSzHashLookupSpaced(benchmark::State &state) {
    const std::vector<std::string> names = zoneNames(state.range(0), 0);
    std::vector<std::string> probes = names;
    std::shuffle(probes.begin(), probes.end(), std::mt19937(kSeed));
    const long steps = state.range(1);
    KORECSzHash *hash = filledHash(names);
    for (auto _ : state) {
        long found = 0;
        std::uint64_t work = 1;
        for (const std::string &probe : probes) {
            found += KORECSzHashGetValue(hash, probe.c_str()) != nullptr;
            for (long step = 0; step < steps; ++step) {
                work = work * 0x9e3779b97f4a7c15ULL + static_cast<std::uint64_t>(step);
            }
            benchmark::DoNotOptimize(work);
        }
        if (found != state.range(0)) {
            state.SkipWithError("lookups gave the wrong answer");
            break;
        }
    }
    KORECSzHashFree(hash);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// 16: the interface hash; 1024: a large site; 200000: the 1M-line file's zones.
void insertSizes(benchmark::internal::Benchmark *benchmark) {
    benchmark->Arg(16)->Arg(1024)->Arg(200000)->Unit(benchmark::kMicrosecond);
}
void lookupSizes(benchmark::internal::Benchmark *benchmark) {
    benchmark->ArgNames({"names", "present"})
        ->ArgsProduct({{16, 1024, 200000}, {1, 0}})
        ->Unit(benchmark::kMicrosecond);
}

void spacedLookups(benchmark::internal::Benchmark *benchmark) {
    benchmark->ArgNames({"names", "steps"})
        ->ArgsProduct({{1024, 200000}, {0, 16, 64}})
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(KORECSzHashInsert)->Apply(insertSizes);
BENCHMARK(UnorderedMapInsert)->Apply(insertSizes);
BENCHMARK(KORECSzHashLookup)->Apply(lookupSizes);
BENCHMARK(UnorderedMapLookup)->Apply(lookupSizes);
BENCHMARK(KORECSzHashLookupSpaced)->Apply(spacedLookups);
