#include "tokenizer.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kovaafp {
namespace {

// The zone list runs this over every byte of a file that may hold a million
// lines, so a word's end is looked for eight bytes at a time.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kLowSevenBits = 0x7f7f7f7f7f7f7f7fULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
// Every separator and the NUL are below this byte; other bytes below it (a
// carriage return, control characters) are rare and sorted out one by one.
constexpr unsigned char kFirstPlainByte = 0x21;

bool isSeparator(char byte) noexcept {
    return byte == ' ' || byte == '\t' || byte == '\n';
}
bool endsWord(char byte) noexcept {
    return byte == '\0' || isSeparator(byte);
}

// The high bit of each byte below kFirstPlainByte, exactly: no carry crosses a byte.
std::uint64_t lowBytesOf(std::uint64_t word) noexcept {
    constexpr std::uint64_t kAddend = (0x80 - kFirstPlainByte) * kEveryByte;
    return ~(((word & kLowSevenBits) + kAddend) | word) & kHighBits;
}

// Index in memory order of the first byte marked in a non-zero mask.
std::size_t firstMarkedByte(std::uint64_t mask) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<std::size_t>(__builtin_clzll(mask)) / 8;
#else
    return static_cast<std::size_t>(__builtin_ctzll(mask)) / 8;
#endif
}

// The high bit of each zero byte, exactly.
std::uint64_t zeroBytesOf(std::uint64_t word) noexcept {
    return ~(((word & kLowSevenBits) + kLowSevenBits) | word) & kHighBits;
}

// Setting bit 0x20 lowers a capital and leaves a small letter as it is; of all
// bytes only the two cases of a letter end up as that small letter.
constexpr unsigned char kCaseBit = 0x20;
bool sameLetter(char byte, char smallLetter) noexcept {
    return static_cast<char>(byte | kCaseBit) == smallLetter;
}

#if defined(__SSE2__)
// Sixteen bytes at a time where the processor has SSE2 (every x86-64); a 32-bit
// build without it takes the eight-byte steps below alone.
constexpr std::ptrdiff_t kVectorBytes = 16;

__m128i load128(const char *bytes) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

// One bit, in memory order, for each byte below kFirstPlainByte.
unsigned lowBytesOf(__m128i bytes) noexcept {
    const __m128i highestLow = _mm_set1_epi8(static_cast<char>(kFirstPlainByte - 1));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, highestLow), highestLow)));
}

// One bit for each byte that is `smallLetter` in either case, or the NUL.
unsigned letterOrNulBytesOf(__m128i bytes, char smallLetter) noexcept {
    const __m128i lowered = _mm_or_si128(bytes, _mm_set1_epi8(static_cast<char>(kCaseBit)));
    const __m128i letter = _mm_cmpeq_epi8(lowered, _mm_set1_epi8(smallLetter));
    const __m128i nul = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letter, nul)));
}
#endif

// The first byte at or after `byte` that ends a word, or `end`.
char *wordEnd(char *byte, const char *end) noexcept {
#if defined(__SSE2__)
    while (end - byte >= kVectorBytes) {
        for (unsigned low = lowBytesOf(load128(byte)); low != 0; low &= low - 1) {
            char *candidate = byte + __builtin_ctz(low);
            if (endsWord(*candidate)) {
                return candidate;
            }
        }
        byte += kVectorBytes;
    }
#endif
    while (end - byte >= static_cast<std::ptrdiff_t>(sizeof(std::uint64_t))) {
        std::uint64_t word;
        std::memcpy(&word, byte, sizeof word);
        std::uint64_t low = lowBytesOf(word);
        if (low == 0) {
            byte += sizeof word;
            continue;
        }
        byte += firstMarkedByte(low);
        if (endsWord(*byte)) {
            return byte;
        }
        ++byte;
    }
    while (byte != end && !endsWord(*byte)) {
        ++byte;
    }
    return byte;
}

// The first byte at or after `byte` that is `smallLetter` in either case or the
// NUL, or `end`.
char *letterOrNul(char *byte, const char *end, char smallLetter) noexcept {
    const std::uint64_t letters = static_cast<unsigned char>(smallLetter) * kEveryByte;
    const std::uint64_t caseBits = kCaseBit * kEveryByte;
#if defined(__SSE2__)
    while (end - byte >= kVectorBytes) {
        unsigned marked = letterOrNulBytesOf(load128(byte), smallLetter);
        if (marked != 0) {
            return byte + __builtin_ctz(marked);
        }
        byte += kVectorBytes;
    }
#endif
    while (end - byte >= static_cast<std::ptrdiff_t>(sizeof(std::uint64_t))) {
        std::uint64_t word;
        std::memcpy(&word, byte, sizeof word);
        std::uint64_t marked = zeroBytesOf((word | caseBits) ^ letters) | zeroBytesOf(word);
        if (marked != 0) {
            return byte + firstMarkedByte(marked);
        }
        byte += sizeof word;
    }
    while (byte != end && *byte != '\0' && !sameLetter(*byte, smallLetter)) {
        ++byte;
    }
    return byte;
}

// Whether the `length` bytes at `text` are `option`: its first byte as it is,
// its letters in either case.
bool isOption(const char *text, const char *option, std::size_t length) noexcept {
    if (text[0] != option[0]) {
        return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!sameLetter(text[i], option[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

Token Tokenizer::nextOption(const char *option, std::size_t length) noexcept {
    // The search is for the option's first letter, and for the NUL that ends
    // the text; the word then begins one byte before the letter, at the start
    // of the text left or behind a separator.
    for (char *letter = position_; letter < end_; ++letter) {
        letter = letterOrNul(letter, end_, option[1]);
        if (letter == end_ || *letter == '\0') {
            break;
        }
        char *start = letter - 1;
        char *end = start + length;
        if (start < position_ || end > end_ || (start != position_ && !isSeparator(start[-1])) ||
            !endsWord(*end) || !isOption(start, option, length)) {
            continue;
        }
        position_ = end == end_ || *end == '\0' ? end_ : end + 1;
        *end = '\0';
        return Token{start, length};
    }
    position_ = end_;
    return Token{};
}

Token Tokenizer::next() noexcept {
    char *start = position_;
    while (start != end_ && isSeparator(*start)) {
        ++start;
    }
    if (start == end_ || *start == '\0') {
        position_ = end_;
        return Token{};
    }
    char *end = wordEnd(start + 1, end_);
    // Ending the word in place overwrites its separator, so step past it; a NUL
    // or the end of the text leaves nothing after the word.
    position_ = end == end_ || *end == '\0' ? end_ : end + 1;
    *end = '\0';
    return Token{start, static_cast<std::size_t>(end - start)};
}

} // namespace kovaafp
