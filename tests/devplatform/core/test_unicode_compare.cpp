// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <gtest/gtest.h>

#include "core_test_support.h"
#include "kovacore_dev.h"

namespace {

// Checks the caseless comparison of UTF-8 texts. Each row gives two texts and the sign expected
// for them; the test compares them in both directions, so one row also proves that swapping the
// arguments flips the sign. Null pointers have a test of their own.
struct CompareCase {
    const char *what;
    const char *a;
    const char *b;
    int sign; // -1, 0 or 1
};

// Only the sign of the result is relied on, not its size: -32 gives 0 - 1 = -1, and 7 gives 1 - 0
// = 1.
int signOf(int value) {
    return (value > 0) - (value < 0);
}

class UnicodeCaseCompare : public testing::TestWithParam<CompareCase> {};

TEST_P(UnicodeCaseCompare, foldsCaseFully) {
    const CompareCase &c = GetParam();
    EXPECT_EQ(signOf(KORECUnicodeUTF8StrCaseCmp(c.a, c.b)), c.sign);
    EXPECT_EQ(signOf(KORECUnicodeUTF8StrCaseCmp(c.b, c.a)), -c.sign) << "reversed";
}

// Valid texts are compared after full case folding, so one letter may match two: sharp s equals
// "SS". Invalid UTF-8 turns folding off: "A\xFF" sorts before "a\xFF" because 0x41 is below 0x61.
// The sharp s literal is split since the hex escape would otherwise take in the "e" after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeCaseCompare,
    testing::Values(CompareCase{"ascii letters", "TimeMachine", "timemachine", 0},
                    CompareCase{"umlaut", "\xC3\x84rger", "\xC3\xA4RGER", 0},
                    CompareCase{"sharp s folds to ss",
                                "Stra\xC3\x9F"
                                "e",
                                "STRASSE", 0},
                    CompareCase{"final sigma", "\xCE\xA3\xCE\x91\xCE\xA3",
                                "\xCF\x83\xCE\xB1\xCF\x82", 0},
                    CompareCase{"dotless i stays apart", "I", "\xC4\xB1", -1},
                    CompareCase{"different letters", "abc", "ABD", -1},
                    CompareCase{"prefix sorts first", "ab", "ABC", -1},
                    CompareCase{"empty texts", "", "", 0},
                    CompareCase{"empty before text", "", "a", -1},
                    CompareCase{"invalid identical", "share\xFF", "share\xFF", 0},
                    CompareCase{"invalid compares bytes", "A\xFF", "a\xFF", -1},
                    CompareCase{"invalid against valid", "\xFF", "a", 1},
                    CompareCase{"old encoding is not its UTF-8 form", "Caf\x8E", "Caf\xC3\xA9", -1},
                    CompareCase{"cut sequence", "\xC3", "\xC3\x84", -1},
                    CompareCase{"overlong slash is no slash", "\xC0\xAF", "/", 1},
                    CompareCase{"encoded surrogate is invalid", "\xED\xA0\x80", "\xED\xA0\x80", 0}),
    [](const testing::TestParamInfo<CompareCase> &tested) {
        return core_test::caseName(tested.param.what);
    });

TEST(UnicodeCaseCompareNull, nullSortsFirstAndEqualsOnlyNull) {
    EXPECT_EQ(KORECUnicodeUTF8StrCaseCmp(nullptr, nullptr), 0);
    // Null sorts even before the empty text, so the two are not the same.
    EXPECT_LT(KORECUnicodeUTF8StrCaseCmp(nullptr, ""), 0);
    EXPECT_GT(KORECUnicodeUTF8StrCaseCmp("a", nullptr), 0);
}

} // namespace
