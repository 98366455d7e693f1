// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// What a share name may be: see the choices at the top of time_machine.cpp.
#include "share_name.h"

#include <cstdint>

namespace kovasdutils {

// Strict UTF-8 without control characters; false for anything else.
bool isValidShareName(const char *name) {
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    const auto *cursor = reinterpret_cast<const unsigned char *>(name);
    while (*cursor != '\0') {
        unsigned char lead = *cursor;
        uint32_t codePoint;
        int continuation;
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
            return false; // stray continuation byte, overlong lead, or beyond U+10FFFF
        }
        ++cursor;
        for (int i = 0; i < continuation; ++i, ++cursor) {
            if ((*cursor & 0xC0u) != 0x80u) {
                return false; // includes the terminator cutting a sequence short
            }
            codePoint = (codePoint << 6) | (*cursor & 0x3Fu);
        }
        bool overlong =
            (continuation == 2 && codePoint < 0x800) || (continuation == 3 && codePoint < 0x10000);
        bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
        if (overlong || surrogate || codePoint > 0x10FFFF || control) {
            return false;
        }
    }
    return true;
}

} // namespace kovasdutils
