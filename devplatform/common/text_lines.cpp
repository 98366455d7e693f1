// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "text_lines.h"

namespace kovadev {

// Cuts and trims text without copying it: lines come back as offsets and trimmed text as views, so
// the caller's text must outlive them. Only copyOut puts the bytes elsewhere.
bool LineCursor::next(LineBounds &line) {
    if (position_ >= text_.size()) {
        return false;
    }
    line.begin = position_;
    size_t newline = text_.find('\n', position_);
    if (newline == std::string_view::npos) {
        line.textEnd = text_.size();
        line.end = text_.size();
    } else {
        // The first test keeps the look-back inside this line. For "a\r\n" at position 0, textEnd
        // is 1 and end is 3.
        bool carriageReturn = newline > position_ && text_[newline - 1] == '\r';
        line.textEnd = carriageReturn ? newline - 1 : newline;
        line.end = newline + 1;
    }
    position_ = line.end;
    return true;
}

SplitLine splitTrailingLineEnd(std::string_view line) {
    size_t endLength = 0;
    // "\r\n" is tested first, as the "\n" case alone would leave the "\r" in the text.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
        endLength = 2;
    } else if (!line.empty() && line.back() == '\n') {
        endLength = 1;
    }
    return {line.substr(0, line.size() - endLength), line.substr(line.size() - endLength)};
}

bool isOneLine(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

std::string_view trim(std::string_view text, std::string_view characters) {
    size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        // Nothing but trimmed characters: the result is an empty view.
        return text.substr(0, 0);
    }
    size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

std::string_view trimBlanks(std::string_view text) {
    return trim(text, " \t");
}

bool copyOut(std::string_view text, char *buffer, int size) {
    // With >=, one byte stays free for the terminator: a size of 4 takes at most 3 characters.
    if (text.size() >= static_cast<size_t>(size) || text.find('\0') != std::string_view::npos) {
        return false;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    return true;
}

} // namespace kovadev
