// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Splits a line of a configuration file into words, in place.
#ifndef KOVAAFP_TOKENIZER_H
#define KOVAAFP_TOKENIZER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace kovaafp {

// One word of the text: NUL-terminated in place, with its length in bytes.
struct Token {
    char *text = nullptr;
    std::size_t length = 0;

    explicit operator bool() const noexcept { return text != nullptr; }
};

// Words are looked for a block of bytes at a time, and a block may reach past
// the text's NUL: this many bytes behind the NUL must be readable. Nothing
// past the NUL is written, and what those bytes hold changes no result.
constexpr std::size_t kTokenizerReadAhead = 16;

// How the bytes are searched: 16 at a time with SSE2, or a machine word at a
// time, which runs everywhere. Both give the same words.
enum class ByteScan { kPortable, kSse2 };

// SSE2 is part of every x86-64; a 32-bit x86 build cannot assume it, so it
// asks the processor (a load of what the compiler's start-up code found).
inline ByteScan fastestByteScan() noexcept {
#if defined(__SSE2__)
    return ByteScan::kSse2;
#elif defined(__i386__)
    return __builtin_cpu_supports("sse2") ? ByteScan::kSse2 : ByteScan::kPortable;
#else
    return ByteScan::kPortable;
#endif
}

// A blank, or one bit test for the tab and the newline: the tokenizer asks this
// of nearly every word's first and last byte.
inline bool isSeparator(char byte) noexcept {
    constexpr std::uint32_t kControlSeparators = std::uint32_t{1} << '\t' | std::uint32_t{1}
                                                                                << '\n';
    auto value = static_cast<unsigned char>(byte);
    return value == ' ' || (value < 32 && ((kControlSeparators >> value) & 1) != 0);
}
inline bool endsWord(char byte) noexcept {
    return byte == '\0' || isSeparator(byte);
}

// Setting bit 0x20 lowers a capital and leaves a small letter as it is; of all
// bytes only the two cases of a letter end up as that small letter.
constexpr unsigned char kCaseBit = 0x20;

// The block scans behind the tokenizer, one of each for either ByteScan. Each
// stops at the text's NUL and reads at most kTokenizerReadAhead bytes past it.
// The first byte at or after `byte` that ends a word: a separator or the NUL.
char *wordEndPortable(char *byte) noexcept;
// The first byte at or after `byte` that is `smallLetter` in either case, or the NUL.
char *letterOrNulPortable(char *byte, char smallLetter) noexcept;

#if defined(__x86_64__) || defined(__i386__)
// The SSE2 scans are inline so that an x86-64 build, where SSE2 is the
// baseline, folds them into the tokenizer's steps; a 32-bit build cannot inline
// them into code built without SSE2 and calls them instead, and `static` lets
// it pass their arguments in registers.
namespace sse2 {

constexpr std::size_t kBlockBytes = 16;
static_assert(kBlockBytes <= kTokenizerReadAhead, "a block reaches at most the read-ahead");

__attribute__((target("sse2"))) inline __m128i loadBlock(const char *bytes) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

// The bytes of the block that equal `byte`, as 0xff.
__attribute__((target("sse2"))) inline __m128i bytesEqual(__m128i block, char byte) noexcept {
    return _mm_cmpeq_epi8(block, _mm_set1_epi8(byte));
}

// One bit, in memory order, for each marked byte.
__attribute__((target("sse2"))) inline unsigned maskOf(__m128i marked) noexcept {
    return static_cast<unsigned>(_mm_movemask_epi8(marked));
}

} // namespace sse2

__attribute__((target("sse2"))) static inline char *wordEndSse2(char *byte) noexcept {
    // Every separator and the NUL are at most a blank; the other such bytes (a
    // carriage return, control characters) are rare and passed over one by one.
    const __m128i highestCandidate = _mm_set1_epi8(' ');
    for (;; byte += sse2::kBlockBytes) {
        const __m128i block = sse2::loadBlock(byte);
        unsigned candidates =
            sse2::maskOf(_mm_cmpeq_epi8(_mm_min_epu8(block, highestCandidate), block));
        for (; candidates != 0; candidates &= candidates - 1) {
            char *candidate = byte + __builtin_ctz(candidates);
            if (endsWord(*candidate)) {
                return candidate;
            }
        }
    }
}

__attribute__((target("sse2"))) static inline char *letterOrNulSse2(char *byte,
                                                                    char smallLetter) noexcept {
    const __m128i caseBits = _mm_set1_epi8(static_cast<char>(kCaseBit));
    for (;; byte += sse2::kBlockBytes) {
        const __m128i block = sse2::loadBlock(byte);
        const __m128i lowered = _mm_or_si128(block, caseBits);
        unsigned mask = sse2::maskOf(
            _mm_or_si128(sse2::bytesEqual(lowered, smallLetter), sse2::bytesEqual(block, '\0')));
        if (mask != 0) {
            return byte + __builtin_ctz(mask);
        }
    }
}

// The last `byte` among the `length` bytes at `text`, or null.
__attribute__((target("sse2"))) static inline char *lastByteSse2(char *text, std::size_t length,
                                                                 char byte) noexcept {
    char *last = nullptr;
    for (std::size_t offset = 0; offset < length; offset += sse2::kBlockBytes) {
        unsigned mask = sse2::maskOf(sse2::bytesEqual(sse2::loadBlock(text + offset), byte));
        std::size_t inText = length - offset;
        if (inText < sse2::kBlockBytes) {
            mask &= (1u << inText) - 1;
        }
        if (mask != 0) {
            last = text + offset + (31 - __builtin_clz(mask));
        }
    }
    return last;
}
#endif

// The last `byte` among the `length` bytes at `text`, or null. The block scan
// reads up to kTokenizerReadAhead bytes past them. It is taken on 32-bit x86
// only, where the C library's memrchr costs more than it; on x86-64 it does not.
inline char *lastByteOf(char *text, std::size_t length, char byte, ByteScan scan) noexcept {
#if defined(__i386__) && !defined(__SSE2__)
    if (scan == ByteScan::kSse2) {
        return lastByteSse2(text, length, byte);
    }
#endif
    (void)scan;
    return static_cast<char *>(memrchr(text, byte, length));
}

inline char *wordEnd(char *byte, ByteScan scan) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    if (scan == ByteScan::kSse2) {
        return wordEndSse2(byte);
    }
#endif
    (void)scan;
    return wordEndPortable(byte);
}

inline char *letterOrNul(char *byte, char smallLetter, ByteScan scan) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    if (scan == ByteScan::kSse2) {
        return letterOrNulSse2(byte, smallLetter);
    }
#endif
    (void)scan;
    return letterOrNulPortable(byte, smallLetter);
}

// An option word as the text may spell it: one byte that is no letter, then
// one to seven small ASCII letters ("-zone"), the letters in either case. It is
// compared as one 8-byte load, which kTokenizerReadAhead covers.
class OptionWord {
  public:
    template <std::size_t kSize>
    constexpr explicit OptionWord(const char (&spelling)[kSize]) noexcept
        : length_(kSize - 1), firstLetter_(spelling[1]) {
        static_assert(kSize >= 3 && kSize <= sizeof(std::uint64_t) + 1,
                      "a byte, then one to seven letters");
        for (std::size_t i = 0; i < length_; ++i) {
            pattern_ |= std::uint64_t{static_cast<unsigned char>(spelling[i])} << shiftOf(i);
            lengthMask_ |= std::uint64_t{0xff} << shiftOf(i);
            if (i > 0) {
                caseBits_ |= std::uint64_t{kCaseBit} << shiftOf(i);
            }
        }
    }

    std::size_t length() const noexcept { return length_; }
    char firstLetter() const noexcept { return firstLetter_; }

    // Whether the word at `text` is this option, ended by a separator or the NUL.
    bool isAt(const char *text) const noexcept {
        std::uint64_t bytes;
        std::memcpy(&bytes, text, sizeof bytes);
        return ((bytes | caseBits_) & lengthMask_) == pattern_ && endsWord(text[length_]);
    }

  private:
    // Where byte `index` of a load lies in the 64-bit value.
    static constexpr unsigned shiftOf(std::size_t index) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return static_cast<unsigned>(8 * (sizeof(std::uint64_t) - 1 - index));
#else
        return static_cast<unsigned>(8 * index);
#endif
    }

    std::size_t length_;
    char firstLetter_;
    std::uint64_t pattern_ = 0;
    std::uint64_t lengthMask_ = 0;
    std::uint64_t caseBits_ = 0;
};

// Words are separated by blanks, tabs and newlines; a run of them counts as one
// and those at the start are passed over, as strtok_r splits with " \t\n". A
// carriage return is no separator, so it stays in its word. The text ends at
// its first NUL. The position lives in the object, never in the library, so
// calls on other threads share nothing. The zone list splits every line of a
// large file with it, so its steps are inline.
class Tokenizer {
  public:
    // `text` is NUL-terminated, with kTokenizerReadAhead readable bytes behind
    // the NUL (the line reader leaves them). kSse2 only where the processor has it.
    explicit Tokenizer(char *text, ByteScan scan = fastestByteScan()) noexcept
        : position_(text), scan_(scan) {}

    // The next word, or an empty token when the text is used up.
    [[gnu::always_inline]] Token next() noexcept {
        char *start = position_;
        while (isSeparator(*start)) {
            ++start;
        }
        if (*start == '\0') {
            position_ = start;
            return Token{};
        }
        char *end = wordEnd(start + 1, scan_);
        return endWordAt(start, end);
    }

    // The next word that is `option`, passing over the words before it
    // unsplit; an empty token when there is none. The text is searched for the
    // option's first letter; the word begins one byte before it, at the start
    // of the text left or behind a separator.
    [[gnu::always_inline]] Token nextOption(const OptionWord &option) noexcept {
        char *letter = letterOrNul(position_, option.firstLetter(), scan_);
        for (; *letter != '\0'; letter = letterOrNul(letter + 1, option.firstLetter(), scan_)) {
            // The option's first byte lies before its letter, within the text left.
            if (letter > position_ && (letter - 1 == position_ || isSeparator(letter[-2])) &&
                option.isAt(letter - 1)) {
                return endWordAt(letter - 1, letter - 1 + option.length());
            }
        }
        position_ = letter;
        return Token{};
    }

  private:
    // Ending a word in place overwrites its separator, so the next search
    // starts behind it; a word ended by the NUL leaves the position on the NUL.
    Token endWordAt(char *start, char *end) noexcept {
        position_ = *end == '\0' ? end : end + 1;
        *end = '\0';
        return Token{start, static_cast<std::size_t>(end - start)};
    }

    char *position_;
    ByteScan scan_;
};

} // namespace kovaafp

#endif
