// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Per-call cost of every export on a typical sandbox, one benchmark per
// scenario of export_scenarios.cpp. Calls that touch files go to the disk
// for real (fsync included), so the figures are those of this machine's
// file system.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "export_scenarios.h"
#include "typical_sandbox.h"

namespace {

using kovabench::ExportScenario;

void runScenario(benchmark::State &state, const ExportScenario *scenario) {
    if (!scenario->prepare()) {
        state.SkipWithError("the sandbox cannot be prepared for this call");
        return;
    }
    long callNumber = 0;
    for (auto _ : state) {
        if (scenario->beforeCall != nullptr) {
            state.PauseTiming();
            bool ready = scenario->beforeCall(callNumber);
            state.ResumeTiming();
            if (!ready) {
                state.SkipWithError("the state before the call cannot be set up");
                break;
            }
        }
        if (!scenario->call(callNumber)) {
            state.SkipWithError(
                ("call " + std::to_string(callNumber) + " gave an unexpected result").c_str());
            break;
        }
        ++callNumber;
    }
    if (callNumber > 0 && scenario->verify != nullptr && !scenario->verify(callNumber)) {
        state.SkipWithError("the calls returned success but did not leave the state they should");
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(callNumber), benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Made before any export runs and kept to the end: KOVA_ROOT points at it.
    std::unique_ptr<kovabench::TypicalSandbox> sandbox;
    try {
        sandbox = std::make_unique<kovabench::TypicalSandbox>();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    for (const ExportScenario &scenario : kovabench::exportScenarios()) {
        // Wall time: most of these calls wait for the disk or for a started program.
        benchmark::RegisterBenchmark(scenario.name, runScenario, &scenario)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
