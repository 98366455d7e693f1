// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The event log (/var/log/kova/events.log under the root), shown readably.
#ifndef KOVAAFP_TOOLS_EVENT_LOG_VIEW_H
#define KOVAAFP_TOOLS_EVENT_LOG_VIEW_H

#include <optional>
#include <string>
#include <vector>

namespace kovaafp_cli {

// One line of the log: time, a, b, code, then four texts, separated by tabs.
struct EventEntry {
    std::string time;
    long a = 0;
    long b = 0;
    unsigned long code = 0;
    std::vector<std::string> texts; // as stored: backslash escapes still in place
};

// The entry of one line (without its newline), or nothing when it is none.
std::optional<EventEntry> parseEventLine(const std::string &line);

// The stored form of a text with its escapes (\\ \t \n \r \xHH) undone.
std::string unescapeEventText(const std::string &stored);

// Prints every entry; a missing log is an empty one. The exit status.
int printEventLog(bool json);

} // namespace kovaafp_cli

#endif
