// Comparing UTF-8 texts without regard to case, by full Unicode case folding.
#include <cstdlib>
#include <cstring>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "kovacore_dev.h"

namespace {

// The UTF-16 form of a UTF-8 text, in a heap block of its own.
class Utf16Text {
  public:
    // valid() is false for ill-formed UTF-8 (or when there is no memory for the copy).
    explicit Utf16Text(const char *utf8) {
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(nullptr, 0, &length_, utf8, -1, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
            return;
        }
        units_ = static_cast<UChar *>(std::malloc((static_cast<size_t>(length_) + 1) * sizeof(UChar)));
        if (units_ == nullptr) {
            return;
        }
        status = U_ZERO_ERROR;
        u_strFromUTF8(units_, length_ + 1, &length_, utf8, -1, &status);
        valid_ = U_SUCCESS(status);
    }
    ~Utf16Text() { std::free(units_); }
    Utf16Text(const Utf16Text &) = delete;
    Utf16Text &operator=(const Utf16Text &) = delete;

    bool valid() const { return valid_; }
    const UChar *units() const { return units_; }
    int32_t length() const { return length_; }

  private:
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
