#include "tokenizer.h"

namespace kovaafp {
namespace {

enum ByteKind : unsigned char { kWordByte = 0, kSeparator = 1, kEndOfText = 2 };

// One table look-up per byte: the zone list runs this over every byte of a
// file that may hold a million lines.
struct ByteKinds {
    unsigned char kind[256] = {};
    constexpr ByteKinds() {
        kind[static_cast<unsigned char>(' ')] = kSeparator;
        kind[static_cast<unsigned char>('\t')] = kSeparator;
        kind[static_cast<unsigned char>('\n')] = kSeparator;
        kind[0] = kEndOfText;
    }
    unsigned char of(const char *byte) const noexcept { return kind[static_cast<unsigned char>(*byte)]; }
};
constexpr ByteKinds kByteKinds;

} // namespace

Token Tokenizer::next() noexcept {
    char *start = position_;
    while (kByteKinds.of(start) == kSeparator) {
        ++start;
    }
    if (*start == '\0') {
        position_ = start;
        return Token{};
    }
    char *end = start + 1;
    while (kByteKinds.of(end) == kWordByte) {
        ++end;
    }
    // Ending the word in place overwrites its separator, so step past it.
    position_ = *end == '\0' ? end : end + 1;
    *end = '\0';
    return Token{start, static_cast<std::size_t>(end - start)};
}

} // namespace kovaafp
