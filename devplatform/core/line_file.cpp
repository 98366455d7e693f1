// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Line files: the first line that holds a pattern, read or replaced whole.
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

constexpr const char *kGetEntry = "KORECFileGetLine";
constexpr const char *kSetEntry = "KORECFileSetLine";

// An empty pattern would match the very first line, and one with a line end could match none,
// because findLine searches each line without its end.
bool isPattern(const char *pattern) {
    return pattern != nullptr && pattern[0] != '\0' && kovadev::isOneLine(pattern);
}

std::optional<LineBounds> findLine(std::string_view fileText, std::string_view pattern) {
    kovadev::LineCursor cursor(fileText);
    LineBounds line;
    while (cursor.next(line)) {
        // A plain, case-sensitive substring search: `port` also matches `# report`. Comment lines
        // are not skipped, unlike in the key/value lookup.
        if (fileText.substr(line.begin, line.textEnd - line.begin).find(pattern) !=
            std::string_view::npos) {
            return line;
        }
    }
    return std::nullopt;
}

} // namespace

// Returns 1 with the line copied, 0 when no line matches, and -1 on failure. A missing file is a
// failure here, whereas KORECFileGetKeyValue answers 0 for it.
extern "C" int KORECFileGetLine(const char *path, const char *pattern, char *line, int size,
                                int flags) {
    kovacore::MappedPath file(path, kGetEntry);
    if (!file.ok()) {
        return -1;
    }
    if (!isPattern(pattern) || line == nullptr || size <= 0 || flags != 0) {
        return kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kGetEntry);
    }
    // Done once size is known to be positive, so a missing file, a read error or no match leaves
    // the caller an empty string.
    line[0] = '\0';
    try {
        std::string fileText;
        switch (kovacore::readWholeFile(file.c_str(), fileText)) {
        case kovadev::ReadOutcome::Missing:
            return kovacore::fail(KORECDEV_ERR_NOT_FOUND, kGetEntry);
        case kovadev::ReadOutcome::Failed:
            return kovacore::fail(KORECDEV_ERR_READ, kGetEntry);
        case kovadev::ReadOutcome::Read:
            break;
        }
        std::optional<LineBounds> found = findLine(fileText, pattern);
        if (!found) {
            return 0;
        }
        // Whole or not at all: a cut server line written back would lose the server's options.
        if (!kovadev::copyOut(
                std::string_view(fileText).substr(found->begin, found->end - found->begin), line,
                size)) {
            line[0] = '\0';
            return kovacore::fail(KORECDEV_ERR_DOES_NOT_FIT, kGetEntry);
        }
        return 1;
    } catch (const std::exception &) {
        return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kGetEntry);
    }
}

// Replaces an existing line only: neither the file nor the line is created when it is missing.
extern "C" int KORECFileSetLine(const char *path, const char *pattern, const char *line,
                                int flags) {
    kovacore::MappedPath file(path, kSetEntry);
    if (!file.ok()) {
        return -1;
    }
    if (!isPattern(pattern) || line == nullptr || flags != 0) {
        return kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kSetEntry);
    }
    // Only the line's own end may close the new text; any other line end would add a line.
    std::string_view newText = kovadev::splitTrailingLineEnd(line).text;
    if (!kovadev::isOneLine(newText)) {
        return kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kSetEntry);
    }
    try {
        return kovacore::editFile(
            file.c_str(), kSetEntry, kovacore::MissingFile::Fail, kovacore::CurrentText::Read,
            [&](const std::string *current, std::string &replacement) {
                // MissingFile::Fail together with CurrentText::Read means the editor runs only
                // with text at hand, so current needs no null check.
                std::optional<LineBounds> found = findLine(*current, pattern);
                if (!found) {
                    // A nonzero code ends the edit before anything is put in place, and editFile
                    // records it. The cast gives both returns the type int, which the lambda's
                    // return type deduction requires.
                    return static_cast<int>(KORECDEV_ERR_NOT_FOUND);
                }
                // The old line end stays, whatever the new text ended with.
                replacement = current->substr(0, found->begin);
                // With the file `a\nport 1\nb\n`, pattern `port` and new line `port 2\n`, begin is
                // 2 and textEnd is 8: `a\n`, then `port 2`, then `\nb\n`. Passing `port 2` without
                // a line end gives the same file.
                replacement += newText;
                replacement.append(*current, found->textEnd, std::string::npos);
                return 0;
            });
    } catch (const std::exception &) {
        return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kSetEntry);
    }
}
