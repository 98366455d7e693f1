// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "event_log_view.h"

#include <sys/types.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "call_report.h"
#include "event_codes.h"
#include "json_text.h"
#include "sandbox_root.h"

namespace kovaafp_cli {

namespace {

// Turns the tab-separated event log into a readable listing or a JSON array. printEventLog places
// the path under the sandbox root, readEventLog passes each finished line to parseEventLine, and
// printEntries prints what was collected. The whole log is read before anything is printed, so a
// read failure leaves stdout empty. Texts stay escaped inside EventEntry; only the JSON form
// undoes the escapes.
constexpr char kEventLogPath[] = "/var/log/kova/events.log";
constexpr size_t kEventHeadFieldCount = 4; // time, a, b, code
constexpr size_t kEventTextCount = 4;
constexpr size_t kEventFieldCount = kEventHeadFieldCount + kEventTextCount;

struct FileClose {
    // unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
    // fclose.
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileClose>;

// The buffer that getline grows; lines have no length limit.
struct LineBuffer {
    // A null text with zero capacity tells getline to allocate the buffer itself; later calls
    // reuse or enlarge it.
    char *text = nullptr;
    size_t capacity = 0;
    LineBuffer() = default;
    // A copy would own the same buffer and free it a second time.
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;
    ~LineBuffer() { std::free(text); }
};

// Empty fields are kept, so n tabs always give n + 1 fields: "a\t\tb" gives "a", "" and "b".
// parseEventLine relies on this to count fields and keep each text in its place.
std::vector<std::string> splitAtTabs(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// strtol/strtoul over the whole field, nothing left over.
bool parseWholeNumber(const std::string &field, int base, long &number) {
    // strtol turns an empty string into 0 and leaves end at the terminator, which would pass the
    // test below.
    if (field.empty()) {
        return false;
    }
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would look
    // like a bad number.
    errno = 0;
    number = std::strtol(field.c_str(), &end, base);
    return errno == 0 && *end == '\0';
}

// The 0x prefix is required, with something behind it: "0x1F" gives 31, while "1F" and "0x" are
// refused.
bool parseCode(const std::string &field, unsigned long &code) {
    if (field.size() < 3 || field.compare(0, 2, "0x") != 0) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    code = std::strtoul(field.c_str() + 2, &end, 16);
    return errno == 0 && *end == '\0';
}

// Returns null for a code that is not in the table; printReadable then prints the plain word
// "event".
const char *describeCode(unsigned long code) {
    for (const EventCode &known : kEventCodes) {
        if (known.code == code) {
            return known.words;
        }
    }
    return nullptr;
}

void printReadable(const EventEntry &entry) {
    const char *description = describeCode(entry.code);
    std::printf("%s  0x%08lX  %s", entry.time.c_str(), entry.code,
                description == nullptr ? "event" : description);
    for (const std::string &text : entry.texts) {
        // Empty texts are left out here, while the JSON form keeps them so that the position of a
        // text still tells which one it is.
        if (!text.empty()) {
            std::printf(": %s", text.c_str()); // still escaped, so it stays on one line
        }
    }
    std::printf("\n");
}

std::string entryAsJson(const EventEntry &entry) {
    char head[64];
    std::snprintf(head, sizeof head, ",\"a\":%ld,\"b\":%ld,\"code\":\"0x%08lX\"", entry.a, entry.b,
                  entry.code);
    std::string json = "{\"time\":" + jsonString(entry.time) + head + ",\"texts\":[";
    for (size_t i = 0; i < entry.texts.size(); ++i) {
        // The log's own escapes are undone before the JSON ones are added. In the other order a
        // stored \t would reach the reader as a backslash and a t instead of a tab.
        json += (i == 0 ? "" : ",") + jsonString(unescapeEventText(entry.texts[i]));
    }
    return json + "]}";
}

} // namespace

std::optional<EventEntry> parseEventLine(const std::string &line) {
    std::vector<std::string> fields = splitAtTabs(line);
    EventEntry entry;
    // The field count is tested first, so the indexes 0 to 3 used after it exist. A line needs
    // exactly seven tabs, even when its texts are empty.
    if (fields.size() != kEventFieldCount || fields[0].empty() ||
        !parseWholeNumber(fields[1], 10, entry.a) || !parseWholeNumber(fields[2], 10, entry.b) ||
        !parseCode(fields[3], entry.code)) {
        return std::nullopt;
    }
    entry.time = fields[0];
    entry.texts.assign(fields.begin() + kEventHeadFieldCount, fields.end());
    return entry;
}

std::string unescapeEventText(const std::string &stored) {
    std::string text;
    for (size_t i = 0; i < stored.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (stored[i] != '\\' || i + 1 == stored.size()) {
            text += stored[i];
            continue;
        }
        const char escape = stored[++i];
        switch (escape) {
        case 't':
            text += '\t';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        case 'x':
            // Here i stands on the x, so both digits must lie at i + 1 and i + 2. "\x41" becomes
            // "A"; "\x4" lacks a digit, so "\x" is put back and the 4 follows as ordinary text.
            if (i + 2 < stored.size() && std::isxdigit(static_cast<unsigned char>(stored[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(stored[i + 2]))) {
                text +=
                    static_cast<char>(std::strtol(stored.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            } else {
                text += "\\x";
            }
            break;
        default:
            text += escape;
            break; // "\\" and anything unknown: the character itself
        }
    }
    return text;
}

namespace {

// Reads every entry; a missing log is an empty one. false when it cannot be read.
bool readEventLog(const std::string &path, std::vector<EventEntry> &entries) {
    const UniqueFile log(std::fopen(path.c_str(), "re"));
    if (!log) {
        return errno == ENOENT;
    }
    LineBuffer line;
    ssize_t length = 0;
    for (int lineNumber = 1; (length = getline(&line.text, &line.capacity, log.get())) >= 0;
         ++lineNumber) {
        // Built from the length getline returned, so a zero byte inside the line does not cut it
        // short.
        std::string text(line.text, static_cast<size_t>(length));
        // Every entry ends with its newline: a last line without one is an entry
        // still being written, or torn by a killed writer, and the next append cuts it off.
        if (text.empty() || text.back() != '\n') {
            break;
        }
        text.pop_back();
        std::optional<EventEntry> entry = parseEventLine(text);
        if (entry) {
            entries.push_back(std::move(*entry));
        } else {
            std::fprintf(stderr, "kovaafp: %s:%d is not an event entry, passed over\n",
                         path.c_str(), lineNumber);
        }
    }
    // getline returns -1 both at the end of the file and on a read error; only ferror tells them
    // apart.
    return !std::ferror(log.get());
}

void printEntries(const std::vector<EventEntry> &entries, bool json) {
    if (json) {
        std::printf("[");
        for (size_t i = 0; i < entries.size(); ++i) {
            // The comma goes before every entry but the first, so none trails the last. An empty
            // log prints as "[]".
            std::printf("%s\n  %s", i == 0 ? "" : ",", entryAsJson(entries[i]).c_str());
        }
        std::printf("%s]\n", entries.empty() ? "" : "\n");
        return;
    }
    if (entries.empty()) {
        std::printf("(no events)\n");
    }
    for (const EventEntry &entry : entries) {
        printReadable(entry);
    }
}

} // namespace

int printEventLog(bool json) {
    const std::string path = underSandboxRoot(kEventLogPath);
    std::vector<EventEntry> entries;
    if (!readEventLog(path, entries)) {
        std::fprintf(stderr, "kovaafp: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return kExitFailure;
    }
    printEntries(entries, json);
    return kExitSuccess;
}

} // namespace kovaafp_cli
