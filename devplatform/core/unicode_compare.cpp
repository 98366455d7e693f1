// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Comparing UTF-8 texts without regard to case, by full Unicode case folding.
#include <cstdlib>
#include <cstring>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "kovacore_dev.h"

namespace {

// Room for the share names of the Time Machine settings without a heap block: the
// comparison has no failure result, so running out of memory must not change its answer.
constexpr int32_t kInlineUnits = 512;

// The UTF-16 form of a UTF-8 text: inline when it fits, else in a heap block of its own.
class Utf16Text {
  public:
    // valid() is false for ill-formed UTF-8 (or when there is no memory for a long copy).
    explicit Utf16Text(const char *utf8) {
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(nullptr, 0, &length_, utf8, -1, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
            return;
        }
        if (length_ < kInlineUnits) {
            units_ = inline_;
        } else {
            heap_ = static_cast<UChar *>(
                std::malloc((static_cast<size_t>(length_) + 1) * sizeof(UChar)));
            units_ = heap_;
        }
        if (units_ == nullptr) {
            return;
        }
        status = U_ZERO_ERROR;
        u_strFromUTF8(units_, length_ + 1, &length_, utf8, -1, &status);
        valid_ = U_SUCCESS(status);
    }
    ~Utf16Text() { std::free(heap_); }
    Utf16Text(const Utf16Text &) = delete;
    Utf16Text &operator=(const Utf16Text &) = delete;

    bool valid() const { return valid_; }
    const UChar *units() const { return units_; }
    int32_t length() const { return length_; }

  private:
    UChar inline_[kInlineUnits];
    UChar *heap_ = nullptr;
    UChar *units_ = nullptr;
    int32_t length_ = 0;
    bool valid_ = false;
};

} // namespace

extern "C" int KORECUnicodeUTF8StrCaseCmp(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) {
        return (a != nullptr) - (b != nullptr);
    }
    Utf16Text first(a);
    Utf16Text second(b);
    if (!first.valid() || !second.valid()) {
        // Not text ICU can fold: only identical bytes are equal.
        return std::strcmp(a, b);
    }
    UErrorCode status = U_ZERO_ERROR;
    int result = u_strCaseCompare(first.units(), first.length(), second.units(), second.length(),
                                  U_FOLD_CASE_DEFAULT, &status);
    return U_SUCCESS(status) ? result : std::strcmp(a, b);
}
