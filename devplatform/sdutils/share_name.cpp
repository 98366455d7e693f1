// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// What a share name may be: see the choices at the top of time_machine.cpp.
#include "share_name.h"

#include <cstdint>

namespace kovasdutils {
namespace {

// One step through a name: a well-formed UTF-8 sequence, or a single byte that
// does not start one (a stray continuation, a bad lead, a sequence cut short,
// an overlong form, a surrogate or anything above U+10FFFF).
struct NameStep {
    bool wellFormed = false;
    uint32_t codePoint = 0;
    int length = 1;
};

NameStep stepAt(const unsigned char *cursor) {
    NameStep step;
    unsigned char lead = cursor[0];
    int continuation;
    uint32_t codePoint;
    if (lead < 0x80) {
        codePoint = lead;
        continuation = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        codePoint = lead & 0x1Fu;
        continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        codePoint = lead & 0x0Fu;
        continuation = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        codePoint = lead & 0x07u;
        continuation = 3;
    } else {
        return step;
    }
    for (int i = 1; i <= continuation; ++i) {
        if ((cursor[i] & 0xC0u) != 0x80u) {
            return step; // includes the terminator cutting a sequence short
        }
        codePoint = (codePoint << 6) | (cursor[i] & 0x3Fu);
    }
    bool overlong =
        (continuation == 2 && codePoint < 0x800) || (continuation == 3 && codePoint < 0x10000);
    bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (overlong || surrogate || codePoint > 0x10FFFF) {
        return step;
    }
    step.wellFormed = true;
    step.codePoint = codePoint;
    step.length = continuation + 1;
    return step;
}

bool isControl(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// Walks name; a byte that is not UTF-8 is refused unless keepBytes.
bool isAcceptedName(const char *name, bool keepBytes) {
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    const auto *cursor = reinterpret_cast<const unsigned char *>(name);
    while (*cursor != '\0') {
        NameStep step = stepAt(cursor);
        if (!step.wellFormed && !keepBytes) {
            return false;
        }
        if (step.wellFormed && isControl(step.codePoint)) {
            return false;
        }
        cursor += step.length;
    }
    return true;
}

} // namespace

bool isValidShareName(const char *name) {
    return isAcceptedName(name, false);
}

bool isReadableShareName(const char *name) {
    return isAcceptedName(name, true);
}

} // namespace kovasdutils
