// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tokenizer.h"

#include <cstdint>
#include <cstring>

namespace kovaafp {
namespace {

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

} // namespace kovaafp
