// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// One call of each export on the typical sandbox, shared by the benchmarks and
// by the driver that strace watches, so both measure the same thing.
#ifndef KOVAAFP_BENCH_EXPORT_SCENARIOS_H
#define KOVAAFP_BENCH_EXPORT_SCENARIOS_H

#include <vector>

namespace kovabench {

struct ExportScenario {
    const char *name;
    // Once, after the sandbox is built; false when the sandbox cannot be set up.
    bool (*prepare)();
    // Before every call and outside the measurement; may be null.
    bool (*beforeCall)(long callNumber);
    // The call itself; false when its result is not the one this path gives,
    // so that a benchmark never times a call that fails early.
    bool (*call)(long callNumber);
    // After the last of `calls` calls (at least one): false when the state that
    // call should have left is not there, so a call that returns 0 and does
    // nothing is caught. May be null where the call checks its own result.
    bool (*verify)(long calls);
};

const std::vector<ExportScenario> &exportScenarios();

} // namespace kovabench

#endif
