// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Command-line values the command refuses before any call, because no call could
// ever give the user what they asked for. The library's own refusals stay its own.
#ifndef KOVAAFP_TOOLS_INPUT_CHECKS_H
#define KOVAAFP_TOOLS_INPUT_CHECKS_H

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace kovaafp_cli {

// The "AppleTalk" setting: the start script reads "yes" as on and anything else as off,
// so "on" would switch AppleTalk off.
CLI::Validator appleTalkSwitchValue();

// A text value checked by the rules of field in data/value_rules.tsv, in the table's
// order, refused with the table's words.
CLI::Validator valueRules(const char *field);

// The table's words when zone would not fit the current server line, with the short
// host name, ":AFPServer@" and the rest of the line; nothing when it fits, or when the
// line cannot be read or split (the zone writer then reports that itself).
std::optional<std::string> serverLineRefusal(const std::string &zone);

} // namespace kovaafp_cli

#endif
