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

// Every separator and the NUL are below this byte; other bytes below it (a
// carriage return, control characters) are rare and sorted out one by one.
constexpr unsigned char kFirstPlainByte = 0x21;

// ---- a machine word at a time, on any processor ----

using Word = std::uintptr_t;
constexpr Word kEveryByte = ~Word{0} / 0xff;
constexpr Word kLowSevenBits = kEveryByte * 0x7f;
constexpr Word kHighBits = kEveryByte * 0x80;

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

// The first byte at or after `byte` that ends a word. The text's NUL stops it,
// so it never reads more than a word past that NUL.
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

// The first byte at or after `byte` that is `smallLetter` in either case, or the NUL.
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

// ---- sixteen bytes at a time with SSE2 ----
// Built for every x86 processor; a 32-bit build runs it only where
// fastestByteScan() found SSE2, hence the target attribute.

#if defined(__x86_64__) || defined(__i386__)
constexpr std::size_t kBlockBytes = 16;
static_assert(kBlockBytes <= kTokenizerReadAhead, "a block reaches at most the read-ahead");

__attribute__((target("sse2"))) char *wordEndSse2(char *byte) noexcept {
    const __m128i highestLow = _mm_set1_epi8(static_cast<char>(kFirstPlainByte - 1));
    for (;; byte += kBlockBytes) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(byte));
        auto low = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(block, highestLow), highestLow)));
        while (low != 0) {
            char *candidate = byte + __builtin_ctz(low);
            if (endsWord(*candidate)) {
                return candidate;
            }
            low &= low - 1;
        }
    }
}

__attribute__((target("sse2"))) char *letterOrNulSse2(char *byte, char smallLetter) noexcept {
    const __m128i caseBits = _mm_set1_epi8(static_cast<char>(kCaseBit));
    const __m128i letters = _mm_set1_epi8(smallLetter);
    const __m128i nuls = _mm_setzero_si128();
    for (;; byte += kBlockBytes) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(byte));
        const __m128i marked = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(block, caseBits), letters),
                                            _mm_cmpeq_epi8(block, nuls));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(marked));
        if (mask != 0) {
            return byte + __builtin_ctz(mask);
        }
    }
}
#endif

} // namespace

char *wordEnd(char *byte, ByteScan scan) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    if (scan == ByteScan::kSse2) {
        return wordEndSse2(byte);
    }
#endif
    (void)scan;
    return wordEndPortable(byte);
}

char *letterOrNul(char *byte, char smallLetter, ByteScan scan) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    if (scan == ByteScan::kSse2) {
        return letterOrNulSse2(byte, smallLetter);
    }
#endif
    (void)scan;
    return letterOrNulPortable(byte, smallLetter);
}

} // namespace kovaafp
