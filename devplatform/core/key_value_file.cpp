// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Key/value files: `key=value` lines among comments, sections and other lines.
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "file_access.h"
#include "kovacore_dev.h"
#include "last_error.h"
#include "mapped_path.h"
#include "text_lines.h"

namespace {

using kovadev::LineBounds;
using kovadev::LineCursor;

constexpr const char *kGetEntry = "KORECFileGetKeyValue";
constexpr const char *kSetEntry = "KORECFileSetKeyValue";

// Both members refer to the searched file text: offsets into it and a view of its bytes. A KeyLine
// is therefore usable only while that text lives unchanged.
struct KeyLine {
    LineBounds line;
    std::string_view value;
};

bool isCommentOrSection(std::string_view text) {
    size_t first = text.find_first_not_of(" \t");
    return first != std::string_view::npos && std::strchr("#;[", text[first]) != nullptr;
}

// Removes one pair at most. A lone quote is too short to be a pair, and a value quoted at one end
// only stays as it is.
std::string_view withoutOuterQuotes(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The first line that holds the key, and its value as read.
std::optional<KeyLine> findKeyLine(std::string_view fileText, std::string_view key) {
    LineCursor cursor(fileText);
    LineBounds line;
    while (cursor.next(line)) {
        // Stops at textEnd, so the line end never becomes part of the value.
        std::string_view text = fileText.substr(line.begin, line.textEnd - line.begin);
        // The first '=' splits the line, so a value may hold more of them: `a=b=c` gives key `a`
        // and value `b=c`.
        size_t equals = text.find('=');
        if (equals == std::string_view::npos || isCommentOrSection(text)) {
            continue;
        }
        if (kovadev::trimBlanks(text.substr(0, equals)) == key) {
            // Trimming comes before unquoting, so blanks inside the quotes survive: `k = " x "`
            // yields ` x ` with its blanks.
            return KeyLine{line, withoutOuterQuotes(kovadev::trimBlanks(text.substr(equals + 1)))};
        }
    }
    return std::nullopt;
}

// A key that can be found again: a Set of any other key would append a line per call.
bool isFindableKey(const char *key) {
    // Each refused character would defeat findKeyLine: it cuts the key at the first '=', reads
    // line by line, skips lines that begin like a comment or section, and trims blanks. The empty
    // key must be refused before strchr, which also matches the terminating NUL, and before the
    // last character is read below.
    if (key == nullptr || key[0] == '\0' || std::strpbrk(key, "=\r\n") != nullptr ||
        std::strchr("#;[ \t", key[0]) != nullptr) {
        return false;
    }
    char last = key[std::strlen(key) - 1];
    return last != ' ' && last != '\t';
}

// Exactly two "%s", any other '%' doubled, and at most one line end, at the end.
bool isLineFormat(const char *format) {
    if (format == nullptr) {
        return false;
    }
    std::string_view text = kovadev::splitTrailingLineEnd(format).text;
    if (!kovadev::isOneLine(text)) {
        return false;
    }
    int placeholders = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        // Refusing a lone '%' at the end is what lets fillLineFormat read the character after a
        // '%' without a bounds check.
        if (i + 1 >= text.size() || (text[i + 1] != 's' && text[i + 1] != '%')) {
            return false;
        }
        placeholders += text[i + 1] == 's' ? 1 : 0;
        // Steps over the second character of the pair, so `%%s` counts as a literal percent sign
        // followed by an `s`, not as a placeholder.
        ++i;
    }
    return placeholders == 2;
}

// The format's text with the key in its first "%s" and the value in its second; never printf.
std::string fillLineFormat(std::string_view format, std::string_view key, std::string_view value) {
    std::string filled;
    std::string_view fillers[] = {key, value};
    size_t nextFiller = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            filled += format[i];
        } else if (format[++i] == '%') {
            filled += '%';
        } else {
            // isLineFormat must have accepted the format: its count of exactly two keeps this
            // index within the array. `%s=%s` with `mode` and `fast` gives `mode=fast`, and a '%'
            // inside the key or value is copied as plain text.
            filled += fillers[nextFiller++];
        }
    }
    return filled;
}

std::string withKeyLine(std::string_view fileText, std::string_view key,
                        const std::string &lineText, std::string_view formatLineEnd) {
    // Only the first matching line is replaced. Later duplicates stay, which does no harm to a
    // Get, since it reads the first one too.
    std::optional<KeyLine> found = findKeyLine(fileText, key);
    if (found) {
        // The line keeps its own line end, and every byte around it stays.
        return std::string(fileText.substr(0, found->line.begin)) + lineText +
               std::string(fileText.substr(found->line.textEnd));
    }
    std::string appended(fileText);
    // Without this, the new line would run on from an unfinished last line: `a=1` plus `b=2` must
    // become two lines, not `a=1b=2`.
    if (!appended.empty() && appended.back() != '\n') {
        appended += '\n';
    }
    appended += lineText;
    // The format's own line end counts only here, for an appended line; a format without one gets
    // a newline.
    appended += formatLineEnd.empty() ? std::string_view("\n") : formatLineEnd;
    return appended;
}

} // namespace

// Returns 1 with the value copied, 0 when the file or the key is missing, and -1 on failure. With
// 0 the caller's buffer is left untouched, so the result must be checked before the buffer is
// read.
extern "C" int KORECFileGetKeyValue(const char *path, const char *key, char *value, int size,
                                    int flags) {
    kovacore::MappedPath file(path, kGetEntry);
    if (!file.ok()) {
        return -1;
    }
    if (!isFindableKey(key) || value == nullptr || size <= 0 || flags != 0) {
        return kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kGetEntry);
    }
    try {
        std::string fileText;
        switch (kovacore::readWholeFile(file.c_str(), fileText)) {
        case kovadev::ReadOutcome::Missing:
            return 0;
        case kovadev::ReadOutcome::Failed:
            return kovacore::fail(KORECDEV_ERR_READ, kGetEntry);
        case kovadev::ReadOutcome::Read:
            break;
        }
        std::optional<KeyLine> found = findKeyLine(fileText, key);
        if (!found) {
            return 0;
        }
        if (!kovadev::copyOut(found->value, value, size)) {
            // A value that does not fit is reported as an error with an empty buffer, never handed
            // over cut.
            value[0] = '\0';
            return kovacore::fail(KORECDEV_ERR_DOES_NOT_FIT, kGetEntry);
        }
        return 1;
    } catch (const std::exception &) {
        // Exceptions must not leave a C entry point, so a failed allocation becomes an error code
        // here.
        return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kGetEntry);
    }
}

extern "C" int KORECFileSetKeyValue(const char *path, const char *key, const char *value,
                                    const char *format) {
    kovacore::MappedPath file(path, kSetEntry);
    if (!file.ok()) {
        return -1;
    }
    // A line end in the value would add a line of the caller's choosing to system configuration.
    if (!isFindableKey(key) || value == nullptr || !kovadev::isOneLine(value) ||
        !isLineFormat(format)) {
        return kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kSetEntry);
    }
    try {
        kovadev::SplitLine formatParts = kovadev::splitTrailingLineEnd(format);
        const std::string lineText = fillLineFormat(formatParts.text, key, value);
        return kovacore::editFile(file.c_str(), kSetEntry, kovacore::MissingFile::Create,
                                  kovacore::CurrentText::Read,
                                  [&](const std::string *current, std::string &replacement) {
                                      // A missing file arrives as null and is treated as empty
                                      // text, so the file that gets created holds just the new
                                      // line.
                                      replacement = withKeyLine(current == nullptr ? "" : *current,
                                                                key, lineText, formatParts.lineEnd);
                                      return 0;
                                  });
    } catch (const std::exception &) {
        return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kSetEntry);
    }
}
