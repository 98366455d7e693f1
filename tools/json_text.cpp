// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "json_text.h"

#include <cstdio>

namespace kovaafp_cli {

std::string jsonString(const std::string &text) {
    std::string quoted = "\"";
    for (const char character : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below
        // 0x20; the unsigned value keeps it out of the escape branch.
        const auto byte = static_cast<unsigned char>(character);
        switch (character) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                quoted += escaped;
            } else {
                quoted += character;
            }
        }
    }
    quoted += '"';
    return quoted;
}

} // namespace kovaafp_cli
