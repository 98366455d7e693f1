// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "input_checks.h"

#include <string>
#include <string_view>

#include "kovaafp.h"
#include "kovacore.h"
#include "server_line.h"
#include "value_rules.h"

namespace kovaafp_cli {

namespace {

// Checks command-line values against the kValueRules table before the library is called.
// valueRules and appleTalkSwitchValue build validators that look at the value alone and run during
// parsing. serverLineRefusal instead needs the current server line and the host name, so it reads
// both when it is called. In each case an empty result means no refusal.
constexpr std::string_view kZoneField = "appletalk.server_zone";

// The refusal of value by one rule, or the empty text when it passes.
std::string refusalByRule(const ValueRule &rule, const std::string &value) {
    // A rule of another kind, such as line_room, matches none of these tests and passes here;
    // serverLineRefusal deals with that one.
    if (rule.rule == "refused_bytes" &&
        value.find_first_of(rule.refusedBytes) != std::string::npos) {
        return rule.words;
    }
    // Both limits are inclusive and count bytes, not characters: with a limit of 3, a value of
    // exactly 3 bytes passes either test.
    if (rule.rule == "least_bytes" && value.size() < rule.limit) {
        return rule.words;
    }
    if (rule.rule == "most_bytes" && value.size() > rule.limit) {
        return std::string(rule.words) + " (this one has " + std::to_string(value.size()) + ")";
    }
    return {};
}

const ValueRule &ruleOf(std::string_view field, std::string_view name) {
    for (const ValueRule &rule : kValueRules) {
        if (rule.field == field && rule.rule == name) {
            return rule;
        }
    }
    // Reached only when the table lacks a rule the code asks for by name, which is an error in the
    // data and not in the user's input.
    throw std::logic_error("data/value_rules.tsv has no " + std::string(name) + " rule for " +
                           std::string(field));
}

// What the zone writer keeps of the server line behind the new server name.
std::optional<std::string> restOfServerLine() {
    char line[kovaafp::kServerLineSize] = {};
    if (KORECFileGetLine(kovaafp::kAfpdConfPath, kovaafp::kServerLineMarker, line, sizeof line,
                         0) == -1) {
        return std::nullopt;
    }
    // Ends the text inside the buffer whatever the call wrote, before keptOptions reads it as a C
    // string.
    line[sizeof line - 1] = '\0';
    const char *kept = kovaafp::keptOptions(line);
    if (kept == nullptr) {
        return std::nullopt;
    }
    return std::string(kept);
}

std::optional<std::string> shortHostName() {
    char host[kovaafp::kHostNameSize] = {};
    if (!kovaafp::readShortHostName(host)) {
        return std::nullopt;
    }
    return std::string(host);
}

} // namespace

CLI::Validator appleTalkSwitchValue() {
    return CLI::Validator(
        [](std::string &value) -> std::string {
            if (value == "yes" || value == "no") {
                return {};
            }
            return "the AppleTalk setting is yes or no, not '" + value + "'";
        },
        "yes|no");
}

CLI::Validator valueRules(const char *field) {
    return CLI::Validator(
        [field](std::string &value) -> std::string {
            // The first refusal ends the search, so the user sees one reason at a time. A field
            // without rules accepts every value.
            for (const ValueRule &rule : kValueRules) {
                if (rule.field != field) {
                    continue;
                }
                std::string refusal = refusalByRule(rule, value);
                if (!refusal.empty()) {
                    return std::string(field) + ": " + refusal;
                }
            }
            return {};
        },
        "");
}

std::optional<std::string> serverLineRefusal(const std::string &zone) {
    const std::optional<std::string> rest = restOfServerLine();
    const std::optional<std::string> host = shortHostName();
    // Without both parts the length cannot be worked out, so no refusal is made.
    if (!rest || !host) {
        return std::nullopt;
    }
    if (kovaafp::serverLineFits(*host, zone, *rest)) {
        return std::nullopt;
    }
    const ValueRule &room = ruleOf(kZoneField, "line_room");
    return std::string(kZoneField) + ": " + room.words;
}

} // namespace kovaafp_cli
