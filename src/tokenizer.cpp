#include "tokenizer.h"

#include <cstdint>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace kovaafp {
namespace {

// Setting bit 0x20 lowers a capital and leaves a small letter as it is.
constexpr unsigned char kCaseBit = 0x20;

// ---- a machine word at a time, on any processor ----

using Word = std::uintptr_t;
constexpr Word kEveryByte = ~Word{0} / 0xff;
constexpr Word kLowSevenBits = kEveryByte * 0x7f;
constexpr Word kHighBits = kEveryByte * 0x80;

// Every separator and the NUL are below this byte; other bytes below it (a
// carriage return, control characters) are rare and sorted out one by one.
constexpr unsigned char kFirstPlainByte = 0x21;

Word loadWord(const char *bytes) noexcept {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The high bit of each byte below kFirstPlainByte, exactly: no carry crosses a byte.
Word lowBytesOf(Word word) noexcept {
    constexpr Word kAddend = (0x80 - kFirstPlainByte) * kEveryByte;
    return ~(((word & kLowSevenBits) + kAddend) | word) & kHighBits;
}

// The high bit of each zero byte, exactly.
Word zeroBytesOf(Word word) noexcept {
    return ~(((word & kLowSevenBits) + kLowSevenBits) | word) & kHighBits;
}

// Index in memory order of the first byte marked in a non-zero mask.
std::size_t firstMarkedByte(Word mask) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<std::size_t>(__builtin_clzl(mask)) / 8;
#else
    return static_cast<std::size_t>(__builtin_ctzl(mask)) / 8;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// ---- sixteen bytes at a time with SSE2 ----
// Built for every x86 processor; a 32-bit build runs it only where
// fastestByteScan() found SSE2, hence the target attributes.

constexpr std::size_t kBlockBytes = 16;
static_assert(kBlockBytes <= kTokenizerReadAhead, "a block reaches at most the read-ahead");

__attribute__((target("sse2"))) __m128i loadBlock(const char *bytes) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

// One bit, in memory order, for each byte of the block that equals `byte`.
__attribute__((target("sse2"))) __m128i bytesEqual(__m128i block, char byte) noexcept {
    return _mm_cmpeq_epi8(block, _mm_set1_epi8(byte));
}

__attribute__((target("sse2"))) unsigned maskOf(__m128i marked) noexcept {
    return static_cast<unsigned>(_mm_movemask_epi8(marked));
}
#endif

} // namespace

char *wordEndPortable(char *byte) noexcept {
    for (;; byte += sizeof(Word)) {
        Word low = lowBytesOf(loadWord(byte));
        while (low != 0) {
            char *candidate = byte + firstMarkedByte(low);
            if (endsWord(*candidate)) {
                return candidate;
            }
            low &= low - 1;
        }
    }
}

char *letterOrNulPortable(char *byte, char smallLetter) noexcept {
    const Word letters = static_cast<unsigned char>(smallLetter) * kEveryByte;
    const Word caseBits = kCaseBit * kEveryByte;
    for (;; byte += sizeof(Word)) {
        Word word = loadWord(byte);
        Word marked = zeroBytesOf((word | caseBits) ^ letters) | zeroBytesOf(word);
        if (marked != 0) {
            return byte + firstMarkedByte(marked);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("sse2"))) char *wordEndSse2(char *byte) noexcept {
    for (;; byte += kBlockBytes) {
        const __m128i block = loadBlock(byte);
        const __m128i ends =
            _mm_or_si128(_mm_or_si128(bytesEqual(block, ' '), bytesEqual(block, '\t')),
                         _mm_or_si128(bytesEqual(block, '\n'), bytesEqual(block, '\0')));
        unsigned mask = maskOf(ends);
        if (mask != 0) {
            return byte + __builtin_ctz(mask);
        }
    }
}

__attribute__((target("sse2"))) char *letterOrNulSse2(char *byte, char smallLetter) noexcept {
    for (;; byte += kBlockBytes) {
        const __m128i block = loadBlock(byte);
        const __m128i lowered = _mm_or_si128(block, _mm_set1_epi8(static_cast<char>(kCaseBit)));
        unsigned mask =
            maskOf(_mm_or_si128(bytesEqual(lowered, smallLetter), bytesEqual(block, '\0')));
        if (mask != 0) {
            return byte + __builtin_ctz(mask);
        }
    }
}
#endif

} // namespace kovaafp
