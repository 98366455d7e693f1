// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "input_checks.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "kovaafp.h"
#include "kovacore.h"
#include "value_rules.h"

namespace kovaafp_cli {

namespace {

constexpr std::string_view kZoneField = "appletalk.server_zone";
constexpr const char *kAfpdConfPath = "/usr/kova/etc/afpd.conf";
constexpr const char *kServerLineMarker = "-nouservol";
constexpr const char *kServerLineDelimiters = " \t\n";
constexpr std::string_view kZoneMarker = ":AFPServer@";
// gethostname's room in the zone writer: 64 characters and the terminator.
constexpr int kHostNameSize = 65;

// The refusal of value by one rule, or the empty text when it passes.
std::string refusalByRule(const ValueRule &rule, const std::string &value) {
    if (rule.rule == "refused_bytes" &&
        value.find_first_of(rule.refusedBytes) != std::string::npos) {
        return rule.words;
    }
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
    throw std::logic_error("data/value_rules.tsv has no " + std::string(name) + " rule for " +
                           std::string(field));
}

// What the zone writer keeps of the server line behind the new server name.
std::optional<std::string> restOfServerLine() {
    char line[KOVAAFP_SERVER_LINE_SIZE] = {};
    if (KORECFileGetLine(kAfpdConfPath, kServerLineMarker, line, sizeof line, 0) == -1) {
        return std::nullopt;
    }
    line[sizeof line - 1] = '\0';
    const char *text = line + std::strspn(line, " \t");
    if (*text == '-') {
        return std::string(text); // no server name yet: the whole line is kept
    }
    const char *delimiter = std::strpbrk(text, kServerLineDelimiters);
    if (delimiter == nullptr) {
        return std::nullopt;
    }
    return std::string(delimiter + 1);
}

std::optional<std::string> shortHostName() {
    char host[kHostNameSize] = {};
    if (gethostname(host, sizeof host) == -1) {
        return std::nullopt;
    }
    host[sizeof host - 1] = '\0';
    return std::string(host, std::strcspn(host, "."));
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
    if (!rest || !host) {
        return std::nullopt;
    }
    const std::size_t serverName =
        host->size() + (zone.empty() ? 0 : kZoneMarker.size() + zone.size());
    const ValueRule &room = ruleOf(kZoneField, "line_room");
    if (serverName + 1 + rest->size() <= room.limit) {
        return std::nullopt;
    }
    return std::string(kZoneField) + ": " + room.words;
}

} // namespace kovaafp_cli
