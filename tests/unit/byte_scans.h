// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The byte scans a test runs on this processor, named in test names and in
// failure messages.
#ifndef KOVAAFP_TESTS_BYTE_SCANS_H
#define KOVAAFP_TESTS_BYTE_SCANS_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tokenizer.h"

namespace kovaafp {

// The scan by its name in failure messages, not as bytes.
inline void PrintTo(ByteScan scan, std::ostream *out) {
    *out << (scan == ByteScan::kSse2 ? "Sse2" : "Portable");
}

namespace test {

// The portable scan always, SSE2 where the processor has it.
inline std::vector<ByteScan> scansOfThisProcessor() {
    std::vector<ByteScan> scans{ByteScan::kPortable};
    if (fastestByteScan() == ByteScan::kSse2) {
        scans.push_back(ByteScan::kSse2);
    }
    return scans;
}

inline std::string scanName(const testing::TestParamInfo<ByteScan> &info) {
    return testing::PrintToString(info.param);
}

} // namespace test
} // namespace kovaafp

#endif
