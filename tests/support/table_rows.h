// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// How the tests' tables name their rows: each instantiated test after its
// row's name, and a failing row in gtest's output by its name, not its bytes.
// Both sit in an unnamed namespace, the one that holds each test file's rows:
// gtest finds the printer by argument-dependent lookup, in the rows' namespace.
#ifndef KOVAAFP_TESTS_TABLE_ROWS_H
#define KOVAAFP_TESTS_TABLE_ROWS_H

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Test names from the rows' own names.
struct CaseName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row> &testCase) const {
        return testCase.param.name;
    }
};

template <typename Row>
auto operator<<(std::ostream &out, const Row &row) -> decltype(row.name, out) {
    return out << row.name;
}

} // namespace

#endif
