// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The few JSON pieces the command prints.
#ifndef KOVAAFP_TOOLS_JSON_TEXT_H
#define KOVAAFP_TOOLS_JSON_TEXT_H

#include <string>

namespace kovaafp_cli {

// text as a JSON string literal, quotes included. Control characters (a carriage
// return kept in a zone name, say) are escaped; other bytes pass unchanged.
std::string jsonString(const std::string &text);

inline const char *jsonBool(bool value) {
    return value ? "true" : "false";
}

} // namespace kovaafp_cli

#endif
